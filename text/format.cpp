#include "text/format.h"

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

// The rare path of the number appenders below: the text grows by room,
// then Append appends. They leave by a tail call to it, so that their
// common case does its work in the registers a call may use, with nothing
// to save across a call.
template <typename Value, void (*Append)(Text&, Value), std::size_t Room>
[[gnu::noinline]] void grow_and_append(Text& out, Value value)
{
    grow_text(out, Room);
    Append(out, value);
}

// The most append_int writes: a sign and ten digits.
constexpr std::size_t kIntRoom = 11;

}  // namespace

void append_int(Text& out, int value)
{
    if (text_short_of(out, kIntRoom))
        return grow_and_append<int, append_int, kIntRoom>(out, value);
    std::int64_t wide = value;
    std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    std::size_t length = (wide < 0) + decimal_length(magnitude);
    char* p = write_unsigned(out.room.get() + out.size + length, magnitude, 1);
    if (wide < 0)
        *--p = '-';
    out.size += length;
}

namespace {

// True where the exact arithmetic below gives what printf gives: below 2^53,
// where a double can have a fraction.
bool exact_path(double value) { return std::fabs(value) < 9007199254740992.0; }

// mantissa * 2^-shift * 10^Decimals rounded to the nearest whole number,
// ties to even, as printf rounds, in the unsigned type Wide, which holds
// the scaled mantissa; split into units and the digits after the point.
template <int Decimals, typename Wide>
void round_scaled(std::uint64_t mantissa, int shift, std::uint64_t* units, std::uint64_t* decimal_digits)
{
    constexpr int kBits = 8 * sizeof(Wide);
    constexpr std::uint64_t kScale = kPowersOfTen[Decimals];
    Wide scaled = static_cast<Wide>(mantissa) * kScale;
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
    *units = static_cast<std::uint64_t>(rounded / kScale);
    *decimal_digits = static_cast<std::uint64_t>(rounded % kScale);
}

// value with Decimals rounded as printf rounds, on the exact path: the
// units, the digits after the point, and the sign.
template <int Decimals>
void fixed_parts(double value, std::uint64_t* units, std::uint64_t* decimal_digits, bool* negative)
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
    if constexpr (Decimals <= 3)
        round_scaled<Decimals, std::uint64_t>(mantissa, shift, units, decimal_digits);
    else
        round_scaled<Decimals, u128>(mantissa, shift, units, decimal_digits);
}

// The most the exact path writes: sign, 16 digits below 2^53, point, decimals.
constexpr std::size_t kFixedRoom = 1 + 16 + 1 + kMaxExactDecimals;

// Appends what printf writes for value with decimals, into as much room as
// it says it needs: beyond 2^53, where a double has no fraction and the
// text may run to 300 digits and more.
[[gnu::noinline]] void append_printed(Text& out, double value, int decimals)
{
    int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (n <= 0)
        return;
    std::size_t length = static_cast<std::size_t>(n);
    std::snprintf(text_room(out, length + 1), length + 1, "%.*f", decimals, value);
    out.size += length;
}

}  // namespace

template <int Decimals>
void append_fixed(Text& out, double value)
{
    static_assert(Decimals >= 0 && Decimals <= kMaxExactDecimals);
    // Both rare cases are left by a tail call, as in append_int.
    if (!exact_path(value))
        return append_printed(out, value, Decimals);
    if (text_short_of(out, kFixedRoom))
        return grow_and_append<double, append_fixed<Decimals>, kFixedRoom>(out, value);
    char* at = out.room.get() + out.size;
    std::uint64_t units, decimal_digits;
    bool negative;
    fixed_parts<Decimals>(value, &units, &decimal_digits, &negative);
    std::size_t length = negative + decimal_length(units) + (Decimals > 0 ? 1 + Decimals : 0);
    char* p = at + length;
    if constexpr (Decimals > 0) {
        for (int d = 0; d < Decimals; ++d) {
            *--p = static_cast<char>('0' + decimal_digits % 10);
            decimal_digits /= 10;
        }
        *--p = '.';
    }
    if (units < 10)
        *--p = static_cast<char>('0' + units);
    else
        p = write_unsigned(p, units, 1);
    if (negative)
        *--p = '-';
    out.size += length;
}

bool thousandths_as_printed(double value, std::int64_t* thousandths)
{
    if (!exact_path(value))
        return false;
    std::uint64_t units, decimal_digits;
    bool negative;
    fixed_parts<3>(value, &units, &decimal_digits, &negative);
    // Below 2^53 units * 1000 stays below 2^63.
    std::int64_t magnitude = static_cast<std::int64_t>(units * 1000 + decimal_digits);
    *thousandths = negative ? -magnitude : magnitude;
    return true;
}

template void append_fixed<0>(Text&, double);
template void append_fixed<1>(Text&, double);
template void append_fixed<2>(Text&, double);
template void append_fixed<3>(Text&, double);
template void append_fixed<4>(Text&, double);
template void append_fixed<5>(Text&, double);
template void append_fixed<6>(Text&, double);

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

