#include "shell/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int kMaxExactDecimals = 6;

void append_unsigned(std::string& out, std::uint64_t value, int min_digits)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (end - p < min_digits)
        *--p = '0';
    out.append(p, static_cast<std::size_t>(end - p));
}

void append_int(std::string& out, int value)
{
    std::int64_t wide = value;
    if (wide < 0) {
        out.push_back('-');
        wide = -wide;
    }
    append_unsigned(out, static_cast<std::uint64_t>(wide), 1);
}

// The conversion spec at format (just after '%'): how many decimals for a
// floating-point conversion (-1 for none), and its length in bytes, or 0
// when it is none of those this formatter knows.
std::size_t parse_spec(const char* spec, char* kind, int* decimals)
{
    const char* p = spec;
    *decimals = -1;
    if (*p == '.' && p[1] >= '0' && p[1] <= '9' && (p[2] == 'l' || p[2] == 'f')) {
        *decimals = p[1] - '0';
        p += 2;
    }
    if (*p == 'l' && p[1] == 'f')
        ++p;
    if (*p != 'd' && *p != 's' && *p != 'f' && *p != '%')
        return 0;
    if (*p != 'f' && *decimals >= 0)
        return 0;
    *kind = *p;
    return static_cast<std::size_t>(p - spec) + 1;
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals)
{
    if (decimals < 0)
        decimals = 6;  // printf takes a negative precision as none given
    double magnitude = std::fabs(value);
    // Beyond 2^53 a double has no fraction, and beyond six decimals the
    // arithmetic below could overflow: leave those rare cases to printf,
    // into as much room as it says it needs.
    if (!(magnitude < 9007199254740992.0) || decimals > kMaxExactDecimals) {
        int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
        if (n <= 0)
            return;
        std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, "%.*f", decimals, value);
        out.resize(at + static_cast<std::size_t>(n));
        return;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits >> 63)
        out.push_back('-');
    // magnitude = mantissa * 2^-shift exactly; scale by 10^decimals and
    // round the exact quotient to nearest, ties to even, as printf does.
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0)
        mantissa |= std::uint64_t{1} << 52;
    int shift = 1075 - (biased != 0 ? biased : 1);
    u128 scaled = static_cast<u128>(mantissa) * kPowersOfTen[decimals];
    u128 rounded = 0;
    if (shift <= 0) {
        rounded = scaled << -shift;
    } else if (shift < 127) {
        rounded = scaled >> shift;
        u128 rest = scaled & ((static_cast<u128>(1) << shift) - 1);
        u128 half = static_cast<u128>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    }
    // Below 2^64 (every score a judge gives) a plain division does.
    std::uint64_t units, decimal_digits;
    if ((rounded >> 64) == 0) {
        auto narrow = static_cast<std::uint64_t>(rounded);
        units = narrow / kPowersOfTen[decimals];
        decimal_digits = narrow % kPowersOfTen[decimals];
    } else {
        units = static_cast<std::uint64_t>(rounded / kPowersOfTen[decimals]);
        decimal_digits = static_cast<std::uint64_t>(rounded % kPowersOfTen[decimals]);
    }
    append_unsigned(out, units, 1);
    if (decimals > 0) {
        out.push_back('.');
        append_unsigned(out, decimal_digits, decimals);
    }
}

void append_format(std::string& out, const char* format, va_list args)
{
    for (const char* p = format; *p != '\0';) {
        const char* percent = std::strchr(p, '%');
        if (percent == nullptr) {
            out.append(p);
            return;
        }
        out.append(p, static_cast<std::size_t>(percent - p));
        char kind = '%';
        int decimals;
        std::size_t length = parse_spec(percent + 1, &kind, &decimals);
        p = percent + 1 + length;
        switch (length == 0 ? '%' : kind) {
        case 'd': append_int(out, va_arg(args, int)); break;
        case 's': out.append(va_arg(args, const char*)); break;
        case 'f': append_fixed(out, va_arg(args, double), decimals < 0 ? 6 : decimals); break;
        default: out.push_back('%'); break;
        }
    }
}

void append_formatted(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append_format(out, format, args);
    va_end(args);
}
