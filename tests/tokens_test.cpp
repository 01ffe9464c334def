// The rules for what a typed answer is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "text/tokens.h"

namespace {

template <typename Number>
struct Case {
    const char* token;
    bool taken;
    Number value;
};

// Each token is taken or refused as the table says, and a taken one reads
// as its value.
template <typename Number, std::size_t N>
void check_table(const Case<Number> (&cases)[N], bool (*parse)(std::string_view, Number*))
{
    for (const Case<Number>& c : cases) {
        Number value = 12345;
        EXPECT_EQ(parse(c.token, &value), c.taken) << "token '" << c.token << "'";
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.token;
        }
    }
}

TEST(Tokens, Integers)
{
    const Case<int> cases[] = {
        {"0", true, 0},           {"8", true, 8},           {"-1", true, -1},
        {"+7", true, 7},          {"007", true, 7},         {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},             {"2147483648", false, 0},
        {"99999999999", false, 0}, {"-2147483649", false, 0}, {"12abc", false, 0},
        {"abc", false, 0},        {"", false, 0},           {"-", false, 0},
        {"+", false, 0},          {"1.0", false, 0},        {"0x10", false, 0},
        {"1e3", false, 0},        {"--1", false, 0},        {" 1", false, 0},
    };
    check_table(cases, parse_int);
}

TEST(Tokens, Scores)
{
    const Case<double> cases[] = {
        {"9.5", true, 9.5},   {"10", true, 10.0},    {"-3", true, -3.0},  {"+2.25", true, 2.25},
        {".5", true, 0.5},    {"5.", true, 5.0},     {"1e2", true, 100.0}, {"2.5E-1", true, 0.25},
        {"1e+1", true, 10.0}, {"1e-400", true, 0.0}, {"nan", false, 0},   {"inf", false, 0},
        {"-inf", false, 0},   {"infinity", false, 0}, {"1e999", false, 0}, {"0x10", false, 0},
        {"12abc", false, 0},  {".", false, 0},       {"e5", false, 0},    {"1e", false, 0},
        {"1e+", false, 0},    {"1..2", false, 0},    {"", false, 0},      {"9,5", false, 0},
    };
    check_table(cases, parse_score);
}

// Every well-formed score reads as the same double as strtod gives, short
// and long, with and without exponents.
TEST(Tokens, ScoresReadAsStrtodReadsThem)
{
    std::mt19937_64 random(7);
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>('0' + random() % 10));
        return s;
    };
    for (int i = 0; i < 100000; ++i) {
        std::string token = random() % 4 == 0 ? "-" : "";
        token += digits(static_cast<int>(random() % 12));
        if (random() % 2 != 0 || token.empty() || token == "-") {
            token += '.';
            token += digits(1 + static_cast<int>(random() % 12));
        }
        if (random() % 4 == 0) {
            token += 'e';
            token += std::to_string(static_cast<int>(random() % 60) - 30);
        }
        double ours = 0;
        ASSERT_TRUE(parse_score(token, &ours)) << token;
        double theirs = std::strtod(token.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&ours, &theirs, sizeof ours), 0) << token << ": " << ours << " vs " << theirs;
    }
}

TEST(Tokens, EmbeddedNulIsNoNumber)
{
    int i;
    double d;
    EXPECT_FALSE(parse_int(std::string("1\0" "2", 3), &i));
    EXPECT_FALSE(parse_score(std::string("1\0" "2", 3), &d));
}

TEST(Tokens, CutAtWholeCharacters)
{
    // 中 is D6 D0 in GBK; 𠀀 (U+20000) is the four-byte GB18030 95 32 82 36.
    const std::string zhong = "\xD6\xD0";
    const std::string four = "\x95\x32\x82\x36";
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t kept;
    } cases[] = {
        {"abcdef", 4, 4},
        {"abc", 19, 3},
        {"a" + zhong, 2, 1},               // the two-byte character does not fit
        {"a" + zhong, 3, 3},
        {zhong + zhong + zhong, 5, 4},
        {"ab" + four, 5, 2},               // four-byte character kept whole or not at all
        {"ab" + four, 6, 6},
        {"\x81", 19, 1},                   // a lone lead byte counts as one byte
        {"\x81\x7F", 1, 1},                // 7F is no trail byte
        {"\x81\x30\x81", 2, 2},            // a broken four-byte sequence: single bytes
        {std::string(30, 'x'), 19, 19},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gb_fit(c.text, c.limit), c.kept) << "limit " << c.limit << " text size " << c.text.size();
}

// What a Chinese input method types for a number reads as the number;
// bytes that only look like a full-width digit across two characters stay.
TEST(Tokens, FullWidthDigitsAsAscii)
{
    struct Case {
        std::string typed, ascii;
    } cases[] = {
        {"９．５", "9.5"},
        {"－１", "-1"},
        {"＋１２３４５６７８９０", "+1234567890"},
        {"９。２５", "9.25"},           // the ideographic full stop of Chinese punctuation
        {"8.5", "8.5"},
        {"９x", "9x"},                 // still no number
        {"\xB0\xA3\xB0\xA1", "\xB0\xA3\xB0\xA1"},  // two characters, A3 B0 across them
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii_digits(c.typed), c.ascii) << "typed " << c.typed.size() << " bytes";
    double score;
    EXPECT_TRUE(parse_score(ascii_digits("９．５"), &score) && score == 9.5);
}

}  // namespace
