#include "operations/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "text/format.h"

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

ShownScore shown_score(double final)
{
    std::int64_t thousandths = 0;
    bool exact = thousandths_as_printed(final, &thousandths);
    return {exact, thousandths, final};
}

int compare_shown(const ShownScore& a, const ShownScore& b)
{
    if (a.exact && b.exact)
        return (a.thousandths > b.thousandths) - (a.thousandths < b.thousandths);
    // Beyond 2^53 a double shows as the whole number it is; an infinity (a
    // total that ran over) as itself.
    return (a.value > b.value) - (a.value < b.value);
}

int compare_shown(double a, double b) { return compare_shown(shown_score(a), shown_score(b)); }

double kept_total(const double (&score)[kJudges + 1], double sum, Dropped dropped)
{
    // The decimal quantum's powers of ten, exact as doubles.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double total = sum - score[dropped.highest] - score[dropped.lowest];
    double largest = 0.0;
    for (int j = 1; j <= kJudges; ++j)
        largest = std::max(largest, std::fabs(score[j]));
    if (!std::isfinite(total) || largest == 0.0)
        return total;
    // Twelve significant digits of the largest score. Scores of 10^12 and
    // more have no decimals to keep, and scores below 10^-11 none that
    // anybody types; both are left as they are.
    int decimals = 11 - static_cast<int>(std::floor(std::log10(largest)));
    if (decimals < 0 || decimals > 22)
        return total;
    // An integer below 2^53 (a total is at most eight times the largest
    // score) divided by an exact power of ten: the double nearest to the
    // decimal, as reading it back would give.
    double scale = kPowers[decimals];
    return std::nearbyint(total * scale) / scale;
}
