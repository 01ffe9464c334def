#include "text/tokens.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Advances i over a run of digits; returns how many there were.
std::size_t skip_digits(std::string_view s, std::size_t& i)
{
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i]))
        ++i;
    return i - start;
}

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The powers of ten a common score divides by: every one an exact double.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common score in one pass: an optional sign, then at most 15 digits
// (leading zeros counted too) with at most one decimal point, no exponent.
// Such a number and its power of ten are exact doubles, so one division
// rounds as strtod does. False for any other token, which the general path
// then reads or refuses.
bool read_plain_decimal(std::string_view token, double* value)
{
    const char* p = token.data();
    const char* end = p + token.size();
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    const char* first = p;
    const char* point = nullptr;
    std::uint64_t digits = 0;
    for (; p < end; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (d < 10)
            digits = digits * 10 + d;
        else if (*p == '.' && point == nullptr)
            point = p;
        else
            return false;
    }
    std::size_t count = static_cast<std::size_t>(end - first) - (point != nullptr);
    if (count == 0 || count > 15)
        return false;
    double magnitude = static_cast<double>(digits);
    if (point != nullptr)
        magnitude /= kExactPowersOfTen[end - point - 1];
    *value = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace

bool parse_int(std::string_view token, int* value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    if (i == token.size())
        return false;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (!is_digit(token[i]))
            return false;
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

namespace {

// Any other finite decimal number: an exponent, more digits.
[[gnu::noinline]] bool parse_long_score(std::string_view token, double* value)
{
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    std::size_t digits = skip_digits(token, i);
    if (i < token.size() && token[i] == '.') {
        ++i;
        digits += skip_digits(token, i);
    }
    if (digits == 0)
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (skip_digits(token, i) == 0)
            return false;
    }
    if (i != token.size())
        return false;
    // The syntax is checked above, so strtod reads exactly this token; the
    // C numeric locale is never changed, so the decimal point is '.'.
    std::string text(token);
    double parsed = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

}  // namespace

bool parse_score(std::string_view token, double* value)
{
    return read_plain_decimal(token, value) || parse_long_score(token, value);
}

bool gb_lead_byte(unsigned char b) { return in_range(b, 0x81, 0xFE); }

std::size_t gb_char_size(std::string_view text)
{
    if (text.empty())
        return 0;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (b(0) < 0x80)
        return 1;
    if (!gb_lead_byte(b(0)) || text.size() < 2)
        return 0;
    if (in_range(b(1), 0x30, 0x39))
        return text.size() >= 4 && gb_lead_byte(b(2)) && in_range(b(3), 0x30, 0x39) ? 4 : 0;
    return in_range(b(1), 0x40, 0xFE) && b(1) != 0x7F ? 2 : 0;
}

std::size_t gb_char_length(std::string_view text)
{
    if (text.empty())
        return 0;
    std::size_t size = gb_char_size(text);
    return size == 0 ? 1 : size;
}

std::size_t gb_fit(std::string_view text, std::size_t max_bytes)
{
    // Every character's length stays within the text, so a text that fits
    // is kept whole.
    if (text.size() <= max_bytes)
        return text.size();
    std::size_t kept = 0;
    while (kept < text.size()) {
        std::size_t next = kept + gb_char_length(text.substr(kept));
        if (next > max_bytes)
            break;
        kept = next;
    }
    return kept;
}

std::string ascii_digits(std::string_view token)
{
    std::string ascii;
    ascii.reserve(token.size());
    while (!token.empty()) {
        std::size_t length = gb_char_length(token);
        unsigned char lead = static_cast<unsigned char>(token[0]);
        unsigned char trail = length == 2 ? static_cast<unsigned char>(token[1]) : 0;
        if (lead == 0xA3 && trail >= 0xB0 && trail <= 0xB9)
            ascii.push_back(static_cast<char>('0' + (trail - 0xB0)));
        else if ((lead == 0xA3 && trail == 0xAE) || (lead == 0xA1 && trail == 0xA3))
            ascii.push_back('.');
        else if (lead == 0xA3 && trail == 0xAB)
            ascii.push_back('+');
        else if (lead == 0xA3 && trail == 0xAD)
            ascii.push_back('-');
        else
            ascii.append(token.substr(0, length));
        token.remove_prefix(length);
    }
    return ascii;
}

void ideographic_spaces_to_ascii(char* bytes, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        std::size_t length = gb_char_length(std::string_view(bytes + at, size - at));
        if (length == 2 && static_cast<unsigned char>(bytes[at]) == 0xA1 &&
            static_cast<unsigned char>(bytes[at + 1]) == 0xA1)
            bytes[at] = bytes[at + 1] = ' ';
        at += length;
    }
}
