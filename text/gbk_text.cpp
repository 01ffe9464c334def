/*
 * Bytes that pass a strict UTF-8 check are returned unchanged; others are read as GBK, with runs
 * of whole characters converted together and each byte that starts none becoming U+FFFD.
 */
#include "text/gbk_text.h"

#include "text/tokens.h"

namespace {

// The length of the GBK character that starts text: 1 for ASCII, 2 for a
// two-byte character, 0 for anything else (a four-byte GB18030 character
// is none of GBK's).
std::size_t gbk_length(std::string_view text)
{
    std::size_t size = gb_char_size(text);
    return size <= 2 ? size : 0;
}

}  // namespace

// Adds to *replaced without resetting it, so the count can run over several calls.
std::string gbk_text_to_utf8(std::string_view gbk, std::size_t* replaced)
{
    std::string out;
    while (!gbk.empty()) {
        std::size_t run = 0;
        while (run < gbk.size()) {
            std::size_t length = gbk_length(gbk.substr(run));
            if (length == 0)
                break;
            run += length;
        }
        out += platform_gbk_to_utf8(gbk.substr(0, run));
        gbk.remove_prefix(run);
        if (!gbk.empty()) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++*replaced;
            // Dropping one byte, not two, lets the next byte start a character of its own.
            gbk.remove_prefix(1);
        }
    }
    return out;
}

bool is_utf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char b = *p;
        std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || static_cast<std::size_t>(end - p) < length)
            return false;
        // The mask strips the length bits: E6 AF 94 gives 6, then 0x1AF, then 0x6BD4.
        unsigned long code = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // Indexed by length: C0 80 decodes to 0, below 0x80, so it is refused as overlong.
        constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

std::string utf8_or_gbk_to_utf8(std::string_view text)
{
    // UTF-8 goes first because its multibyte text can often pass as GBK pairs too.
    if (is_utf8(text))
        return std::string(text);
    std::size_t replaced = 0;
    return gbk_text_to_utf8(text, &replaced);
}
