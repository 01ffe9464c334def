/*
 * Scans the scores once, tracking both extremes by judge number.
 */
#include "operations/rules.h"

Dropped dropped_judges(const double (&score)[kJudges + 1])
{
    Dropped d = {1, 1};
    for (int j = 2; j <= kJudges; ++j) {
        if (score[j] >= score[d.highest])
            d.highest = j;
        if (score[j] <= score[d.lowest])
            d.lowest = j;
    }
    // Ten equal scores leave both at 10; lowest becomes 1.
    if (d.lowest == d.highest)
        d.lowest = d.highest == 1 ? 2 : 1;
    return d;
}
