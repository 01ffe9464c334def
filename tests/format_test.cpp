// The program's own formatter must write exactly what printf writes.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "text/format.h"

namespace {

std::string printf_fixed(double value, int decimals)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Appends through the formatter's instance for decimals, as a format such
// as "%.3lf" picks it when the program is compiled.
void append_ours(Text& out, double value, int decimals)
{
    switch (decimals) {
    case 0: append_fixed<0>(out, value); break;
    case 1: append_fixed<1>(out, value); break;
    case 2: append_fixed<2>(out, value); break;
    case 3: append_fixed<3>(out, value); break;
    case 4: append_fixed<4>(out, value); break;
    case 5: append_fixed<5>(out, value); break;
    case 6: append_fixed<6>(out, value); break;
    default: ADD_FAILURE() << decimals << " decimals: the formatter has no such instance";
    }
}

std::string ours(double value, int decimals)
{
    Text out;
    append_ours(out, value, decimals);
    return std::string(text_view(out));
}

TEST(Format, FixedEdgesMatchPrintf)
{
    const double values[] = {0.0, -0.0, 0.125, 0.375, 2.5, 3.5, 8.3125, 0.0005, 0.0015, -0.001, 9.995,
                             1e-7, 5e-7, 4.9999999e-7, 1.0000005, 123456.5, 9007199254740991.0,
                             9007199254740992.0, 1e16, 1e300, -1e308, DBL_MAX, DBL_MIN, 4.9e-324, 44.0, 5.5,
                             66.5 / 8, 0.1, 0.2, 0.3, 1.005, 2.675, 1e15 + 0.5, 562949953421311.5,
                             1.0 / 3, HUGE_VAL, -HUGE_VAL};
    for (double v : values)
        for (int d : {0, 1, 2, 3, 4, 5, 6})
            EXPECT_EQ(ours(v, d), printf_fixed(v, d)) << v << " with " << d << " decimals";
}

// Numbers whose text is longer than any fixed room (up to 316 bytes for
// DBL_MAX with six decimals), each grown into a text that already holds
// bytes, for every number of decimals.
TEST(Format, FixedLongTextsMatchPrintf)
{
    for (double v : {DBL_MAX, -DBL_MAX, -1e300, 1e200 / 3, 9007199254740992.0 * 1024})
        for (int d = 0; d <= 6; ++d) {
            Text out;
            append_text(out, "x");
            std::string expected = std::string("x").append(printf_fixed(v, d));
            append_ours(out, v, d);
            EXPECT_EQ(text_view(out), expected) << v << " with " << d << " decimals";
        }
}

// Random doubles over many magnitudes, and random values on exact halfway
// points between two printable decimals, where the rounding rule shows.
TEST(Format, FixedRandomMatchesPrintf)
{
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int> exponent(-40, 60);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 3) {
        case 0: v = std::ldexp(unit(random), exponent(random)); break;
        case 1: v = static_cast<double>(bits(random) % 2000000) / 64.0 - 15000.0; break;  // halves, quarters ...
        default: {
            std::uint64_t raw = bits(random);
            std::memcpy(&v, &raw, sizeof v);
            if (!std::isfinite(v))
                v = 1.0;
        }
        }
        for (int d : {2, 3, 6})
            ASSERT_EQ(ours(v, d), printf_fixed(v, d)) << v << " with " << d << " decimals";
    }
}

TEST(Format, ConversionsOfTheProgramsTexts)
{
    EXPECT_EQ((formatted<"%d|%d|%s|%.2lf|%.3lf|%lf|%%|%.0f|%f">(INT_MIN, 42, "名字", 10.0, 44.0, 5.5, 2.5, -0.0)),
              "-2147483648|42|名字|10.00|44.000|5.500000|%|2|-0.000000");
    EXPECT_EQ(formatted<"">(), "");
    EXPECT_EQ(formatted<"%%%d%%">(7), "%7%");
}

// Text grows as it is appended to, keeping what it held, from empty to far
// beyond its first room, in pieces that cross each growth.
TEST(Format, TextKeepsEveryByteAsItGrows)
{
    Text out;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        append_format<"%d:%s;">(out, i, i % 7 == 0 ? "一段较长的文字，跨过缓冲的边界" : "x");
        expected += std::to_string(i) + ":" + (i % 7 == 0 ? "一段较长的文字，跨过缓冲的边界" : "x") + ";";
    }
    ASSERT_EQ(text_view(out), expected);
    clear_text(out);
    append_fixed<2>(out, 1e300);  // longer than any number on the exact path
    EXPECT_EQ(text_view(out), printf_fixed(1e300, 2));
}

}  // namespace
