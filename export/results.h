// The results file information.txt: every entered contestant, eleven lines
// each, written in the current directory and never read back.
#pragma once

namespace quelmorantis {

// Saves every entered contestant, replacing the file.
void write();

enum class SaveMode { kReplace, kAppend };

// Saves every entered contestant, replacing the file or appending to it,
// clearing the screen first when asked. Either way the file ends up whole:
// the old contents after a failure, the new ones after a success.
void save_results(SaveMode mode, bool clear_first);

}  // namespace quelmorantis
