#include "operations/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "text/format.h"
#include "text/tokens.h"

Dropped dropped_judges(const double (&score)[kJudges + 1])
{
    Dropped d = {1, 1};
    for (int j = 2; j <= kJudges; ++j) {
        if (score[j] >= score[d.highest])
            d.highest = j;
        if (score[j] <= score[d.lowest])
            d.lowest = j;
    }
    if (d.lowest == d.highest)
        d.lowest = d.highest == 1 ? 2 : 1;
    return d;
}

double shown_final(double final)
{
    // An infinity (a total that ran over) shows as itself.
    if (!std::isfinite(final))
        return final;
    // The very text the screens print, read back: the nearest double to it,
    // the same for every value that prints alike, in the same order.
    Text shown;
    append_format<"%.3lf">(shown, final);
    double value = final;
    parse_score(text_view(shown), &value);
    return value;
}

double kept_total(const double (&score)[kJudges + 1], double sum, Dropped dropped)
{
    double total = sum - score[dropped.highest] - score[dropped.lowest];
    double largest = 0.0;
    for (int j = 1; j <= kJudges; ++j)
        largest = std::max(largest, std::fabs(score[j]));
    if (!std::isfinite(total) || largest == 0.0)
        return total;
    // Twelve significant digits of the largest score: with scores below 10,
    // eleven decimals. A score as large as 10^12 keeps no decimal at all.
    int decimals = std::clamp(11 - static_cast<int>(std::floor(std::log10(largest))), 0, 340);
    char rounded[400];  // 10^308 has 309 digits; a subnormal score 340 decimals
    int n = std::snprintf(rounded, sizeof rounded, "%.*f", decimals, total);
    double value = total;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof rounded)
        parse_score(std::string_view(rounded, static_cast<std::size_t>(n)), &value);
    return value;
}
