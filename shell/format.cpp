#include "shell/format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int kMaxExactDecimals = 6;

// Writes value in decimal, at least min_digits long, ending at end; returns
// where it starts. Two digits at a time.
char* write_unsigned(char* end, std::uint64_t value, int min_digits)
{
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (value >= 100) {
        std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (value >= 10) {
        *--p = kPairs[value * 2 + 1];
        *--p = kPairs[value * 2];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    while (end - p < min_digits)
        *--p = '0';
    return p;
}

// How many digits value has in decimal.
std::size_t decimal_length(std::uint64_t value)
{
    std::size_t n = 1;
    for (; value >= 100; value /= 100)
        n += 2;
    return n + (value >= 10);
}

}  // namespace

void append_int(Text& out, int value)
{
    std::int64_t wide = value;
    std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    std::size_t length = (wide < 0) + decimal_length(magnitude);
    char* p = write_unsigned(text_room(out, length) + length, magnitude, 1);
    if (wide < 0)
        *--p = '-';
    out.size += length;
}

namespace {

// True where the exact arithmetic below gives what printf gives: below 2^53
// (a double with a fraction) and with at most six decimals.
bool exact_path(double value, int decimals)
{
    return std::fabs(value) < 9007199254740992.0 && decimals >= 0 && decimals <= kMaxExactDecimals;
}

// mantissa * 2^-shift * 10^decimals rounded to the nearest whole number,
// ties to even, as printf rounds, in the unsigned type Wide, which holds
// the scaled mantissa; split into units and the digits after the point.
template <typename Wide>
void round_scaled(std::uint64_t mantissa, int shift, int decimals, std::uint64_t* units,
                  std::uint64_t* decimal_digits)
{
    constexpr int kBits = 8 * sizeof(Wide);
    Wide scaled = static_cast<Wide>(mantissa) * kPowersOfTen[decimals];
    Wide rounded = 0;
    if (shift <= 0) {
        rounded = scaled << -shift;
    } else if (shift < kBits) {
        rounded = scaled >> shift;
        Wide rest = scaled & ((static_cast<Wide>(1) << shift) - 1);
        Wide half = static_cast<Wide>(1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0))
            ++rounded;
    }  // from 2^kBits on, scaled is below half of one unit: it rounds to 0
    *units = static_cast<std::uint64_t>(rounded / kPowersOfTen[decimals]);
    *decimal_digits = static_cast<std::uint64_t>(rounded % kPowersOfTen[decimals]);
}

// value with decimals rounded as printf rounds, on the exact path: the
// units, the digits after the point, and the sign.
void fixed_parts(double value, int decimals, std::uint64_t* units, std::uint64_t* decimal_digits, bool* negative)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    *negative = (bits >> 63) != 0;
    // magnitude = mantissa * 2^-shift exactly.
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != 0)
        mantissa |= std::uint64_t{1} << 52;
    int shift = 1075 - (biased != 0 ? biased : 1);
    // Up to three decimals 64 bits hold it all: mantissa < 2^53 and
    // 10^3 < 2^10, and below 2^53 the scaled magnitude stays below 2^63.
    if (decimals <= 3)
        round_scaled<std::uint64_t>(mantissa, shift, decimals, units, decimal_digits);
    else
        round_scaled<u128>(mantissa, shift, decimals, units, decimal_digits);
}

// Writes value with decimals on the exact path at at; returns how many
// bytes it wrote, at most kFixedRoom.
std::size_t write_fixed(char* at, double value, int decimals)
{
    std::uint64_t units, decimal_digits;
    bool negative;
    fixed_parts(value, decimals, &units, &decimal_digits, &negative);
    std::size_t length = negative + decimal_length(units) + (decimals > 0 ? 1 + decimals : 0);
    char* p = at + length;
    if (decimals == 2 || decimals == 3) {
        // The usual case, written out digit by digit without loops.
        if (decimals == 3) {
            *--p = static_cast<char>('0' + decimal_digits % 10);
            decimal_digits /= 10;
        }
        *--p = static_cast<char>('0' + decimal_digits % 10);
        *--p = static_cast<char>('0' + decimal_digits / 10);
        *--p = '.';
    } else if (decimals > 0) {
        p = write_unsigned(p, decimal_digits, decimals);
        *--p = '.';
    }
    if (units < 10)
        *--p = static_cast<char>('0' + units);
    else
        p = write_unsigned(p, units, 1);
    if (negative)
        *--p = '-';
    return length;
}

// The most write_fixed writes: sign, 16 digits below 2^53, point, decimals.
constexpr std::size_t kFixedRoom = 1 + 16 + 1 + kMaxExactDecimals;

}  // namespace

void append_fixed(Text& out, double value, int decimals)
{
    if (decimals < 0)
        decimals = 6;  // printf takes a negative precision as none given
    // Beyond 2^53 a double has no fraction, and beyond six decimals the
    // exact arithmetic could overflow: leave those rare cases to printf,
    // into as much room as it says it needs.
    if (!exact_path(value, decimals)) {
        int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
        if (n <= 0)
            return;
        std::size_t length = static_cast<std::size_t>(n);
        std::snprintf(text_room(out, length + 1), length + 1, "%.*f", decimals, value);
        out.size += length;
        return;
    }
    out.size += write_fixed(text_room(out, kFixedRoom), value, decimals);
}

void grow_text(Text& text, std::size_t more)
{
    // Doubling keeps the copies of a growing text to about its own length.
    std::size_t capacity = std::max({text.size + more, 2 * text.capacity, std::size_t{4096}});
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (text.size > 0)
        std::memcpy(bigger.get(), text.room.get(), text.size);
    text.room = std::move(bigger);
    text.capacity = capacity;
}

