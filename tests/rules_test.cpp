// The contest's rules on final scores as people read them: two that show
// alike with three decimals are one score.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "operations/rules.h"
#include "text/format.h"

namespace {

// The final score as the plain arithmetic gives it: the scores added in
// the order given, the dropped two taken away, divided by eight.
double plain_final(const double (&score)[kJudges + 1])
{
    double sum = 0.0;
    for (int j = 1; j <= kJudges; ++j)
        sum += score[j];
    Dropped d = dropped_judges(score);
    return final_score(sum - score[d.highest] - score[d.lowest]);
}

// The final score as scoring works it out.
double final_of(const double (&score)[kJudges + 1])
{
    double sum = 0.0;
    for (int j = 1; j <= kJudges; ++j)
        sum += score[j];
    return final_score(kept_total(score, sum, dropped_judges(score)));
}

std::string shown(double final) { return formatted<"%.3lf", double>(final); }

// Score lists with two decimals, each against the same scores typed in
// the reverse order, and against other scores with the same total (one
// judge's score a hundredth up, another's a hundredth down). The plain
// arithmetic gives different doubles for a good share of them, some of
// which even show differently (8.987 against 8.988 for 71.90 / 8): scoring
// gives one final score, and the doubles that differ only by noise still
// share a place.
TEST(Rules, TheSameTotalIsOneFinalScore)
{
    std::mt19937 random(20270104);
    std::uniform_int_distribution<int> hundredths(700, 999);
    int noisy = 0, shown_apart = 0;
    for (int trial = 0; trial < 5000; ++trial) {
        int h[kJudges + 1] = {};
        for (int j = 1; j <= kJudges; ++j)
            h[j] = hundredths(random);
        double score[kJudges + 1] = {}, reversed[kJudges + 1] = {}, moved[kJudges + 1] = {};
        for (int j = 1; j <= kJudges; ++j) {
            score[j] = h[j] / 100.0;
            reversed[j] = h[kJudges + 1 - j] / 100.0;
        }
        // Two judges between the dropped ones move a hundredth each way:
        // the same eight kept scores' total.
        Dropped d = dropped_judges(score);
        int up = 0, down = 0;
        for (int j = 1; j <= kJudges; ++j) {
            if (j == d.highest || j == d.lowest)
                continue;
            if (up == 0 && h[j] + 1 < h[d.highest])
                up = j;
            else if (down == 0 && h[j] - 1 > h[d.lowest])
                down = j;
        }
        for (int j = 1; j <= kJudges; ++j)
            moved[j] = (h[j] + (j == up) - (j == down)) / 100.0;
        if (up == 0 || down == 0)
            continue;
        double a = final_of(score);
        EXPECT_EQ(a, final_of(reversed)) << shown(a);
        EXPECT_EQ(a, final_of(moved)) << shown(a);
        double plain_a = plain_final(score), plain_b = plain_final(reversed);
        if (plain_a == plain_b)
            continue;
        ++noisy;
        if (shown(plain_a) != shown(plain_b)) {
            ++shown_apart;
            continue;
        }
        EXPECT_TRUE(same_place(plain_a, plain_b)) << shown(plain_a);
        EXPECT_FALSE(ranks_before(plain_a, plain_b)) << shown(plain_a);
        EXPECT_FALSE(ranks_before(plain_b, plain_a)) << shown(plain_a);
        EXPECT_EQ(competition_place(1, plain_b, plain_a, 1), 1);
    }
    EXPECT_GT(noisy, 100) << "the search found too few noisy pairs to show anything";
    EXPECT_GT(shown_apart, 0) << "no pair that the plain arithmetic shows apart";
}

// Scores that show differently keep their order; a negative zero is zero.
TEST(Rules, OrderIsThatOfTheShownScores)
{
    struct Case {
        double higher, lower;
    };
    const Case apart[] = {{8.5, 8.4994}, {9.0755, 9.074}, {0.001, 0.0}, {0.0, -0.001}, {1e300, 1e299}, {HUGE_VAL, 1e308}};
    for (const Case& c : apart) {
        EXPECT_TRUE(ranks_before(c.higher, c.lower)) << c.higher << " " << c.lower;
        EXPECT_FALSE(ranks_before(c.lower, c.higher)) << c.higher << " " << c.lower;
        EXPECT_FALSE(same_place(c.higher, c.lower));
        EXPECT_EQ(competition_place(1, c.lower, c.higher, 1), 2);
    }
    const Case alike[] = {{8.5, 8.4996}, {-0.0001, 0.0}, {-0.0, 0.0}, {68.00000000000001 / 8, 68.0 / 8}};
    for (const Case& c : alike) {
        EXPECT_TRUE(same_place(c.higher, c.lower)) << c.higher << " " << c.lower;
        EXPECT_FALSE(ranks_before(c.higher, c.lower));
        EXPECT_FALSE(ranks_before(c.lower, c.higher));
    }
}

}  // namespace
