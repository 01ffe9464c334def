// The results file information.txt: every entered contestant, eleven lines
// each, written in the current directory and never read back.
#pragma once

namespace quelmorantis {

// Saves every entered contestant, replacing the file.
void write();

enum class SaveMode { kReplace, kAppend };

// Whether the save's screen starts empty or goes on below what is shown.
enum class SaveScreen { kClearFirst, kBelow };

// Saves every entered contestant, replacing the file or appending to it.
// Either way the file ends up whole: the old contents after a failure, the
// new ones after a success.
void save_results(SaveMode mode, SaveScreen screen);

}  // namespace quelmorantis
