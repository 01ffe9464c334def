// The results file information.txt: every entered contestant, eleven lines
// each, written in the current directory. The programs never read it back
// (the report does, and a restore looks at its end to tell a save made).
#pragma once

#include <cstdint>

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

// Completes the results file where a save into it in place was cut off.
void complete_interrupted_save();

// When the results file, of size bytes, was last changed (seconds since
// 1970); 0 when it has another size or is missing.
long long results_changed_at(std::uint64_t size);

}  // namespace quelmorantis
