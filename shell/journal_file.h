// The journal's file, the platform's part: one file in the current
// directory, held locked from the start of a run to its end, so that a
// second program never reads, writes or removes a running one's journal.
#pragma once

#include <cstddef>
#include <string>

// Opens the file name, making it where it is missing, and locks it. False
// where there is none to keep: the directory takes no file, the name stands
// for something that is no plain file, or a running program holds it.
bool journal_file_open(const char* name);

// Everything the file holds.
bool journal_file_read(std::string* contents);

// Appends bytes at the end of the file and makes them durable before it
// returns; false when either failed.
bool journal_file_append(const std::string& bytes);

// Cuts the file to its first size bytes, durably.
bool journal_file_cut(std::size_t size);

// Removes the file for good, durably, and lets it go.
void journal_file_remove();
