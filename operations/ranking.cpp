// Ranking: places by final score, highest first, stored in each record.
// The table itself is never reordered.
#include <algorithm>

#include "console/console.h"
#include "operations/operations.h"
#include "operations/rules.h"

namespace quelmorantis {

namespace {

// What the last ranking ranked: every slot's final score at that moment.
struct Places {
    bool ranked = false;
    double final[kTableCapacity + 1];
};

Places places;

}  // namespace

bool places_stale()
{
    if (!places.ranked)
        return false;
    for (int k = 1; k <= kTableCapacity; ++k)  // slot 0 is in no file
        if (!same_place(player[k].average, places.final[k]))
            return true;
    return false;
}

void rank_leading(bool (*taken)(const Player&))
{
    clear_screen();
    int n = 0;
    while (n < kTableCapacity && taken(player[n + 1]))
        ++n;
    // Slots in order of place, then of slot number.
    int order[kTableCapacity];
    for (int i = 0; i < n; ++i)
        order[i] = i + 1;
    // Each final score as shown, once; equal ones keep the order of their
    // numbers.
    ShownScore shown[kTableCapacity + 1];
    for (int k = 1; k <= n; ++k)
        shown[k] = shown_score(player[k].average);
    std::sort(order, order + n, [&shown](int a, int b) {
        int c = compare_shown(shown[a], shown[b]);
        return c > 0 || (c == 0 && a < b);
    });
    int place = 0;
    for (int i = 0; i < n; ++i) {
        Player& p = player[order[i]];
        place = competition_place(i, p.average, i > 0 ? player[order[i - 1]].average : 0, place);
        p.rank = place;
        print_format<"第%d名： %d号 %s 分数；%.3lf\n">(place, p.number, p.name, p.average);
    }
    places.ranked = true;
    for (int k = 1; k <= kTableCapacity; ++k)
        places.final[k] = player[k].average;
    pause_screen();
}

void grade() { rank_leading(occupied); }

}  // namespace quelmorantis
