// The journal's file, the platform's part: one file in the current
// directory, held locked from the start of a run to its end, so that a
// second program never reads, writes or removes a running one's journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session/journal.h"

// Opens the file name, making it, for its owner alone, where it is missing,
// and locks it. Refused, and left as it is, unless it is a plain file of the
// operator's own, with no other name, that nobody else may change, and of
// at most max_size bytes; refused too while a running program holds it.
JournalTrouble journal_file_open(const char* name, std::size_t max_size);

// Reads up to size bytes from offset at into buffer; *got is how many came
// (fewer at the end of the file). False when the read failed.
bool journal_file_read_at(std::uint64_t at, char* buffer, std::size_t size, std::size_t* got);

// Appends bytes at the end of the file; with kNow makes them, and every
// byte appended before, durable before it returns. False when either failed.
bool journal_file_append(std::string_view bytes, Durability durability);

// After journal_file_open refused a file in use: the process number of the
// program holding the very file that could not be locked (as its
// descriptor saw it), where the system tells; 0 otherwise.
long journal_file_holder();

// The file's size now; 0 where it cannot be told.
std::uint64_t journal_file_size();

// Cuts the file to its first size bytes, durably.
bool journal_file_cut(std::size_t size);

// Why the last open, append or cut failed.
JournalTrouble journal_file_trouble();

// When the file was last written, in local time, as "YYYY-MM-DD HH:MM".
std::string journal_file_written_at();

// Moves the open file, name, aside under name.suffix (or name.suffix.2 and
// so on where that is taken) and lets it go; *moved is the new name. A file
// that appears under a new name meanwhile is never replaced. False when it
// stays where it is (it is let go all the same).
bool journal_file_move_aside(const char* name, const std::string& suffix, std::string* moved);

// Lets the file go as it is.
void journal_file_release();

// Removes the file for good, durably, and lets it go. Where it cannot be
// removed, it is cut to nothing and synced instead: an empty journal is
// never offered. False when that failed too.
bool journal_file_remove();
