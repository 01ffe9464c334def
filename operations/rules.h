// The contest's rules, as pure functions over scores: which two judges'
// scores are dropped, the final score, and the places. The programs and the
// report both use them, so a sheet can never rank otherwise than the
// program did.
#pragma once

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

// The final score of a total of the kept scores.
inline double final_score(double total) { return total / kKeptScores; }

// Ranking order: a higher final score first; equal ones keep the order
// they come in (by number).
inline bool ranks_before(double final_a, double final_b) { return final_a > final_b; }

// Competition places ("1, 2, 2, 4"): the place of the one at index (from 0)
// in ranking order, given the final score and place of the one before.
inline int competition_place(int index, double final, double final_before, int place_before)
{
    return index > 0 && final == final_before ? place_before : index + 1;
}
