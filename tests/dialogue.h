// Shared pieces of the dialogue tests: the texts every dialogue repeats,
// and the check that runs one scripted dialogue and compares it screen by
// screen.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

inline const std::string kPause = "请按任意键继续. . .\n";
inline const std::string kRetry = "输入有误，请重新输入！\n";

// One scripted dialogue: what the operator types, every screen the program
// shows (split at the clears), and the results file it leaves, if any.
struct Dialogue {
    std::string name;
    std::string input;
    std::vector<std::string> screens;
    std::optional<std::string> file;  // nullopt: no results file at all
    std::string existing_file = {};   // written before the run when not empty
};

// Runs program on d's input in a fresh directory and checks every screen,
// the results file and the exit status.
void check_dialogue(const std::string& program, const Dialogue& d);

// "请输入k号选手姓名及演唱歌曲：" for k = first..last.
std::string entry_prompts(int first, int last);

// Ten "第j位评委："-style prompts for judge_format.
std::string judge_prompts(const char* judge_format);

// n contestants named N1.. with song S1.., one per line.
std::string contestants(int first, int last);

// Names a dialogue in test listings, instead of a dump of its bytes.
inline void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }
