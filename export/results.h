// The results file information.txt: every entered contestant, eleven lines
// each, written in the current directory and never read back.
#pragma once

#include <cstdio>

// The results file while a save is running; closed before the save returns.
extern std::FILE* fp;

// Saves every entered contestant, replacing the file.
void write();

// Saves with the given fopen mode ("w+" replaces, "a+" appends), clearing
// the screen first when asked.
void save_results(const char* open_mode, bool clear_first);
