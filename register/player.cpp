#include "register/player.h"

#include <cstring>

// Static storage: the whole table is zero at program start.
Player player[kTableCapacity + 1];

namespace {

// The table as the last successful save wrote it; zero, as the table
// starts, until then.
Player saved[kTableCapacity + 1];

}  // namespace

int entered_count()
{
    int count = 0;
    for (int k = 1; k <= kTableCapacity && occupied(player[k]); ++k)
        count = player[k].number;
    return count;
}

// Byte for byte: a score typed again as the same number is no change, and
// a -0 typed over a 0 is one (it is written as "-0.000"). Slot 0, which
// takes the scores of a contestant numbered 0, is never saved, so it is
// never work to save.
bool table_unsaved() { return std::memcmp(player + 1, saved + 1, sizeof player - sizeof player[0]) != 0; }

void table_saved() { std::memcpy(saved, player, sizeof player); }
