// Shared pieces of the dialogue tests: the texts every dialogue repeats,
// and the check that runs one scripted dialogue and compares it screen by
// screen.
#pragma once

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/editions.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

// Skips a test of what only the POSIX build does (a POSIX file system's
// special files, strace, signals), when the programs under test are the
// Windows ones, run under wine.
#ifdef QUELMORANTIS_UNDER_WINE
#define SKIP_UNDER_WINE(why) GTEST_SKIP() << "not for the Windows programs: " << why
#else
#define SKIP_UNDER_WINE(why) static_cast<void>(0)
#endif

inline const std::string kPause = "请按任意键继续. . .\n";

// The literal's UTF-8 bytes, whatever the tests' own character set: what a
// UTF-8 terminal shows and sends.
inline std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// A child setup: the program runs under a UTF-8 locale.
inline void utf8_locale() { setenv("LC_ALL", "C.UTF-8", 1); }

inline const std::string kChoiceUtf8 = utf8(u8"请选择您需要的操作：");
inline const std::string kPauseUtf8 = utf8(u8"请按任意键继续. . .");

// How often needle occurs in text from position from on.
inline std::size_t count(const std::string& text, const std::string& needle, std::size_t from = 0)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
inline const std::string kRetry = "输入有误，请重新输入！\n";

// One scripted dialogue: what the operator types, every screen the program
// shows (split at the clears), and the results file it leaves, if any.
struct Dialogue {
    std::string name;
    std::string input;
    std::vector<std::string> screens;
    std::optional<std::string> file = std::nullopt;  // nullopt: no results file at all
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

// The menu box with these entry lines, the empty line and the choice prompt.
std::string menu_box(const std::vector<std::string>& entry_lines);

// The screens of a whole dialogue: the empty start, the menu before each
// operation's screen, and the empty screen that quitting leaves.
std::vector<std::string> session_with(const std::string& menu, const std::vector<std::string>& operation_screens);

// ---- the texts of the final edition, which edition 3.0 shares ----
inline const std::string kAddPrompt = "请输入你要录入信息的选手的个数：";
inline const std::string kFull = "录入人数已满！";
inline const std::string kMarkPrompt = "请输入评委打分选手的编号：";
inline const std::string kWhat = "请输入你要查找的选手信息：";
inline const std::string kNotFound = "无此选手信息！\n";
inline const std::string kSaved = "信息录入成功！";

using Scores = std::vector<std::string>;
inline const Scores kUnscored(10, "0.00");
inline const Scores kOneToTen = {"1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00", "10.00"};

inline std::string display(int number, const std::string& name, const std::string& song, const std::string& total,
                    const std::string& average, int rank, const Scores& scores, bool in_line)
{
    std::string text = "编号：" + std::to_string(number) + "号 姓名：" + name + " 演唱歌曲：" + song +
                       " 总分：" + total + " 平均分：" + average + " 名次：" + std::to_string(rank) +
                       "\n十位评委所给分数依次为:\n";
    for (const std::string& s : scores)
        text += s + (in_line ? " " : "\n");
    return text + "\n";
}

inline std::string blank(int number, const std::string& name, const std::string& song)
{
    return display(number, name, song, "0.000", "0.000", 0, kUnscored, true);
}

inline std::string mark_screen(const std::string& highest, const std::string& lowest, const std::string& total,
                        const std::string& average)
{
    return kMarkPrompt + "请十位评委打分：\n" + judge_prompts("第%d位评委：") + "最高分：" + highest +
           " 最低分：" + lowest + "\n总分：" + total + " 最后得分：" + average + "\n" + kPause;
}

inline std::string file_record(int number, const std::string& name, const std::string& song,
                        const std::string& total, const std::string& average, int rank,
                        const std::vector<std::string>& scores)
{
    std::string text = std::to_string(number) + "\t" + name + "\t" + song + "\t" + total + "\t" + average +
                       "\t" + std::to_string(rank) + "\r\n";
    for (const std::string& s : scores)
        text += s + "\t\r\n";
    return text;
}

inline const std::vector<std::string> kFileUnscored(10, "0.000");
inline const std::vector<std::string> kFileOneToTen = {"1.000", "2.000", "3.000", "4.000", "5.000",
                                                "6.000", "7.000", "8.000", "9.000", "10.000"};

inline std::string ten(const std::string& score)
{
    std::string s;
    for (int j = 0; j < 10; ++j)
        s += score + " ";
    return s + "\n";
}

// Four contestants A to D whose final scores tie two by two as every screen
// and file shows them (8.500 and 9.075), while the doubles the scoring
// arithmetic gives differ below the third decimal (68.0 against
// 68.00000000000001 for the totals of A and B).
struct NoisyTie {
    std::string scores;       // the ten scores as typed
    std::string highest, lowest, total, average;
    std::vector<std::string> file_scores;
};
inline const NoisyTie kNoisyTies[] = {
    {"9.5 8.6 9.9 7.0 9.0 8.1 7.7 8.9 8.3 7.9", "9.90", "7.00", "68.000", "8.500",
     {"9.500", "8.600", "9.900", "7.000", "9.000", "8.100", "7.700", "8.900", "8.300", "7.900"}},
    {"7.5 7.0 9.0 8.0 8.7 9.8 9.1 8.9 8.9 7.9", "9.80", "7.00", "68.000", "8.500",
     {"7.500", "7.000", "9.000", "8.000", "8.700", "9.800", "9.100", "8.900", "8.900", "7.900"}},
    {"9.87 8.57 9.7 8.91 8.7 8.66 8.93 9.64 8.75 9.31", "9.87", "8.57", "72.600", "9.075",
     {"9.870", "8.570", "9.700", "8.910", "8.700", "8.660", "8.930", "9.640", "8.750", "9.310"}},
    {"8.6 9.54 8.86 8.73 8.62 9.68 9.72 9.44 8.89 8.84", "9.72", "8.60", "72.600", "9.075",
     {"8.600", "9.540", "8.860", "8.730", "8.620", "9.680", "9.720", "9.440", "8.890", "8.840"}},
};

// Entering A to D (answers to the count prompt on) and scoring each.
inline std::string noisy_ties_input()
{
    std::string input = "4\nA a\nB b\nC c\nD d\n";
    for (int k = 1; k <= 4; ++k)
        input += "2\n" + std::to_string(k) + "\n" + kNoisyTies[k - 1].scores + "\n";
    return input;
}

// The ranking: C and D share the first place, A and B the third.
inline const std::string kNoisyTiesRanked =
    "第1名： 3号 C 分数；9.075\n第1名： 4号 D 分数；9.075\n第3名： 1号 A 分数；8.500\n第3名： 2号 B 分数；8.500\n";

// The screens of the entry (after count_prompt), the four scorings and the
// ranking.
inline std::vector<std::string> noisy_ties_screens(const std::string& count_prompt)
{
    std::vector<std::string> screens = {count_prompt + entry_prompts(1, 4) + kPause};
    for (const NoisyTie& t : kNoisyTies)
        screens.push_back(mark_screen(t.highest, t.lowest, t.total, t.average));
    screens.push_back(kNoisyTiesRanked + kPause);
    return screens;
}

// A to D in the results file, with the places the ranking gave.
inline std::string noisy_ties_file()
{
    const int place[] = {3, 3, 1, 1};
    std::string file;
    for (int k = 1; k <= 4; ++k) {
        const NoisyTie& t = kNoisyTies[k - 1];
        std::string name(1, static_cast<char>('A' + k - 1)), song(1, static_cast<char>('a' + k - 1));
        file += file_record(k, name, song, t.total, t.average, place[k - 1], t.file_scores);
    }
    return file;
}

// Names a dialogue in test listings, instead of a dump of its bytes.
inline void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }
