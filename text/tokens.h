// What an answer typed at the console may be: the rules for numeric tokens
// and for cutting an over-long text token at a character boundary. Pure
// functions over bytes, so the console and the tests share one definition.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// An optional sign and decimal digits, the whole token, within 32 bits.
bool parse_int(std::string_view token, int* value);

// A finite decimal number, the whole token: optional sign, digits with an
// optional decimal point, an optional exponent. No hexadecimal, no nan/inf.
bool parse_score(std::string_view token, double* value);

// True for a byte that starts a two- or four-byte GBK/GB18030 character.
bool gb_lead_byte(unsigned char b);

// Length in bytes of the GBK/GB18030 character that starts text: 1 for
// ASCII, 2 or 4 for the others, 0 where the bytes start no valid character.
std::size_t gb_char_size(std::string_view text);

// The same, but 1 for a byte that starts no valid character: how far a
// reader steps over it.
std::size_t gb_char_length(std::string_view text);

// The number of bytes of the longest prefix of text that holds only whole
// characters and is at most max_bytes long.
std::size_t gb_fit(std::string_view text, std::size_t max_bytes);

// A numeric answer typed through a Chinese input method, as ASCII: the
// full-width digits ０ to ９, the full-width point ． (and the ideographic
// full stop 。, which the same key gives in Chinese punctuation), plus ＋ and
// minus － become 0 to 9, '.', '+' and '-'; every other byte stays as it is.
std::string ascii_digits(std::string_view token);

// An input method's full-width space (U+3000, GBK A1 A1) separates words as
// a space does: each one in the size bytes at bytes becomes two spaces,
// which take its two columns on the screen.
void ideographic_spaces_to_ascii(char* bytes, std::size_t size);
