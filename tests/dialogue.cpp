/*
 * Plays a dialogue's input into a program in its own temporary directory, cuts the output into
 * screens and compares them, then the results file, with the texts the dialogue expects. The other
 * functions are pure string builders: contestants makes typed input, the rest make expected
 * output, and session_with puts the menu between the operation screens that the builders helped to
 * make.
 */
#include "tests/dialogue.h"

#include <gtest/gtest.h>

void check_dialogue(const std::string& program, const Dialogue& d)
{
    std::string dir = make_temp_dir();
    if (!d.existing_file.empty())
        write_file(dir + "/information.txt", d.existing_file);
    RunResult run = run_program(program, d.input, dir);
    // ASSERT returns from this function, so a run that timed out is not compared any further; the
    // EXPECT checks below all report.
    ASSERT_FALSE(run.timed_out) << d.name;
    EXPECT_TRUE(run.exited) << d.name << " signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0) << d.name;
    EXPECT_EQ(run.errors, "") << d.name;
    std::vector<std::string> got = screens(run.output);
    // Going to the larger count makes a surplus or missing screen fail against the placeholder:
    // with 3 screens got and 2 wanted, screen 2 is compared with "<no such screen>".
    for (std::size_t i = 0; i < std::max(got.size(), d.screens.size()); ++i) {
        std::string want_screen = i < d.screens.size() ? d.screens[i] : "<no such screen>";
        std::string got_screen = i < got.size() ? got[i] : "<no such screen>";
        EXPECT_TRUE(got_screen == want_screen)
            << d.name << ": screen " << i << " of " << got.size() << "\nwanted:\n"
            << shown(want_screen) << "\ngot:\n" << shown(got_screen);
    }
    std::string file = dir + "/information.txt";
    // An empty string and nullopt differ: "" wants empty contents, nullopt wants no file at the
    // path.
    if (d.file) {
        std::string got_file = read_file(file);
        EXPECT_TRUE(got_file == *d.file) << d.name << "\nwanted file:\n" << shown(*d.file) << "\ngot file:\n"
                                         << shown(got_file);
    } else {
        EXPECT_FALSE(path_exists(file)) << d.name << " left a results file";
    }
}

std::string entry_prompts(int first, int last)
{
    std::string text;
    for (int k = first; k <= last; ++k)
        text += "请输入" + std::to_string(k) + "号选手姓名及演唱歌曲：";
    return text;
}

std::string judge_prompts(const char* judge_format)
{
    std::string text;
    for (int j = 1; j <= 10; ++j) {
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, judge_format, j);
        text += prompt;
    }
    return text;
}

std::string contestants(int first, int last)
{
    std::string text;
    for (int k = first; k <= last; ++k)
        text += 'N' + std::to_string(k) + " S" + std::to_string(k) + "\n";
    return text;
}

std::string menu_box(const std::vector<std::string>& entry_lines)
{
    const std::string border = "            ◎                           ◎\n";
    std::string box = border + "            ◇      Quelmorantis         ◇\n";
    for (const std::string& line : entry_lines)
        box += "            ●                           ●\n" + line + "\n";
    return box + border + "\n请选择您需要的操作：";
}

std::vector<std::string> session_with(const std::string& menu, const std::vector<std::string>& operation_screens)
{
    // n operations give 2n + 3 screens: one operation gives "", menu, its screen, menu, "".
    std::vector<std::string> all = {""};
    for (const std::string& s : operation_screens) {
        all.push_back(menu);
        all.push_back(s);
    }
    all.push_back(menu);
    all.push_back("");
    return all;
}
