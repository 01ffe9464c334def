// Whether an opened file may be this run's journal, judged once for both
// platforms from what each platform can tell of it.
#pragma once

#include <cstdint>

#include "session/journal.h"

// What is known of the file under the journal's name.
struct JournalFacts {
    bool plain_file;       // a regular file on a disk: no link, junction, FIFO or folder
    bool one_name;         // no other name (hard link) leads to it
    bool owners_kept;      // the volume keeps owners and permissions (not a FAT stick)
    bool operators_own;    // owned by the user running the program
    bool others_may_read;  // anyone else may read it (POSIX: group or other bits)
    bool others_may_change;  // anyone else may write it, delete it or change its permissions
    std::uint64_t size;
};

// kNone when the file may be the journal, else why not. Where the volume
// keeps no owners, the owner and the permissions tell nothing and are not
// judged: such a journal is protected from no other user of the disk.
JournalTrouble judge_journal(const JournalFacts& facts, std::uint64_t max_size);
