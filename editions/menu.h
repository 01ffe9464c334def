// The main loop: draw the menu box, read a choice, run that entry's
// operation, again, until an operation ends the program.
#pragma once

using Operation = void (*)();

// One menu entry: its full line in the box, and what it runs (nullptr for an
// entry that does nothing).
struct MenuEntry {
    const char* line;
    Operation operation;
};

// Clears the screen, draws the box with these entries and reads a choice.
// A choice that is no number comes back as 0, which no entry has.
int menu(const MenuEntry* entries, int count);

// Runs the menu loop, the session started; only an operation ends it.
[[noreturn]] void run_menu(const MenuEntry* entries, int count);

struct About;
struct WorkWords;

// An edition's whole program: its command line, then its menu loop, its
// session saying words of the work it keeps.
[[noreturn]] void run_edition(int argc, char** argv, const About& about, const WorkWords& words,
                              const MenuEntry* entries, int count);

namespace quelmorantis {

// Clears the screen and ends the program with status 0. Nothing is saved.
// Passed over in the replay of a run that was cut off.
void quit();

}  // namespace quelmorantis
