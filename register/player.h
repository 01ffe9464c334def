// The contestant register: one fixed table of plain records, indexed by
// contestant number. Slot 0 never holds a contestant, so number == slot.
#pragma once

// Every contestant is scored by ten judges.
constexpr int kJudges = 10;

struct Player {
    int number;        // 0 marks an empty slot; otherwise equal to the slot index
    char name[20];     // one token, at most 19 bytes, GBK as typed
    char song[24];     // one token, at most 23 bytes
    double score[kJudges + 1];  // score[j] is judge j's score, j = 1..10; score[0] unused
    double total;      // sum of the eight middle scores
    double average;    // total / 8, the final score
    int rank;          // place given by the last ranking, 0 until ranked
};

// Slots 0..100: at most 100 contestants, numbered 1 to 100.
constexpr int kTableCapacity = 100;
extern Player player[kTableCapacity + 1];

// A slot is occupied exactly when its number is set.
inline bool occupied(const Player& p) { return p.number != 0; }

// Length of the unbroken run of occupied slots from slot 1 upward; never
// looks beyond slot 100.
int entered_count();

// True when the table differs from what the last save that succeeded
// wrote; before any save, from the empty table the run started with. In an
// edition that never saves, whatever was entered or scored.
bool table_unsaved();

// The table as it stands now is what the results file holds.
void table_saved();
