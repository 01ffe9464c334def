// The contest's rules, as pure functions over scores: which two judges'
// scores are dropped, the final score, and the places. The programs and the
// report both use them, so a sheet can never rank otherwise than the
// program did.
#pragma once

#include <cstdint>

#include "register/player.h"

// Of the scores of every judge: the middle eight count.
inline constexpr int kKeptScores = kJudges - 2;

// The judges whose scores are dropped: the last of the highest and the last
// of the lowest, two different judges even when all ten agree.
struct Dropped {
    int highest;
    int lowest;
};
Dropped dropped_judges(const double (&score)[kJudges + 1]);

// The total of the eight kept scores: the running sum of all ten less the
// dropped two, rid of the rounding noise that adding decimals in binary
// leaves behind. It is rounded to twelve significant digits of the largest
// score (scores below 10: eleven decimals), so the same scores give the
// same total in whatever order the judges gave them, and 8.1 + 8.2 totals
// as 8.0 + 8.3 does; otherwise the noise decides how a final score such as
// 8.9875 is rounded for showing.
double kept_total(const double (&score)[kJudges + 1], double sum, Dropped dropped);

// The final score of a total of the kept scores.
inline double final_score(double total) { return total / kKeptScores; }

// Final scores compared as every screen, file and sheet shows them, with
// three decimals: two that show alike are equal, whatever noise the double
// arithmetic left below the third decimal (9.075 and 9.075000000000001 are
// one score to a person checking by hand). Less than 0, 0 or more than 0
// as a shows below, alike or above b.
int compare_shown(double a, double b);

// A final score as shown, worked out once for a ranking's many comparisons.
struct ShownScore {
    bool exact;                // below 2^53, where it has decimals to round
    std::int64_t thousandths;  // as printed, when exact
    double value;              // otherwise the double, a whole number or an infinity
};
ShownScore shown_score(double final);
int compare_shown(const ShownScore& a, const ShownScore& b);

// Ranking order: a higher final score as shown first; equal ones keep the
// order they come in (by number).
inline bool ranks_before(double final_a, double final_b) { return compare_shown(final_a, final_b) > 0; }

// Whether two final scores share a place: they show alike.
inline bool same_place(double final_a, double final_b) { return compare_shown(final_a, final_b) == 0; }

// Competition places ("1, 2, 2, 4"): the place of the one at index (from 0)
// in ranking order, given the final score and place of the one before.
inline int competition_place(int index, double final, double final_before, int place_before)
{
    return index > 0 && same_place(final, final_before) ? place_before : index + 1;
}
