#include "register/player.h"

// Static storage: the whole table is zero at program start.
Player player[kTableCapacity + 1];

int entered_count()
{
    int count = 0;
    for (int k = 1; k <= kTableCapacity && occupied(player[k]); ++k)
        count = player[k].number;
    return count;
}
