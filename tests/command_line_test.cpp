// The command line, the same for the three programs: --help and --version
// answer and end, anything else is refused; none of them shows the menu or
// touches the results file.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

// The final edition given argument under the GBK locale built in locales.
RunResult final_under_gbk(const std::string& argument, const std::string& locales)
{
    return run_command({edition_program("quelmorantis-final"), argument}, "", make_temp_dir(), 10, [&] {
        setenv("LOCPATH", locales.c_str(), 1);
        setenv("LC_ALL", "zh_CN.GBK", 1);
    });
}

const std::string kExisting = "1\tkept\tas is\t0.000\t0.000\t0\r\n";


// The refusals, in UTF-8; $ is the program's name.
std::string unknown(const std::string& argument)
{
    return utf8(u8"$: 不认识的参数“") + argument + utf8(u8"”；请参看“$ --help”。\n");
}
std::string alone(const std::string& option, const std::string& extra)
{
    return "$: " + option + utf8(u8" 只能单独使用，之后不能再有参数“") + extra + utf8(u8"”；请参看“$ --help”。\n");
}

TEST(CommandLine, AnswersOrRefusesWithoutStartingTheContest)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        // What standard output starts with and standard error is; $ is the
        // program's name.
        std::string out, err;
    } cases[] = {
        {{"--help"}, 0, utf8(u8"用法：$ [--help | --version]\n"), ""},
        {{"--version"}, 0, "$ " QUELMORANTIS_VERSION "\n", ""},
        {{"--helps"}, 2, "", unknown("--helps")},
        {{"-h"}, 2, "", unknown("-h")},
        {{""}, 2, "", unknown("")},
        {{"6", "8"}, 2, "", unknown("6")},
        {{"--version", "extra"}, 2, "", alone("--version", "extra")},
        {{"--help", "--version"}, 2, "", alone("--help", "--version")},
        // A file name a colleague made, given by a pattern: its controls
        // (an escape, a bell, a line feed, a carriage return) shown as ^X.
        {{"-\x1b]2;OWNED\x07\x1b[2J\n\r.txt"}, 2, "", unknown("-^[]2;OWNED^G^[[2J^J^M.txt")},
        {{"--version", "\x1b[2J\n"}, 2, "", alone("--version", "^[[2J^J")},
    };
    auto named = [](std::string text, const std::string& name) {
        for (std::size_t at; (at = text.find('$')) != std::string::npos;)
            text.replace(at, 1, name);
        return text;
    };
    for (const EditionUnderTest& p : editions_under_test()) {
        for (const Case& c : cases) {
            std::string dir = make_temp_dir();
            write_file(dir + "/information.txt", kExisting);
            std::vector<std::string> argv = {p.program};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            // Were the contest started, these answers would save and quit.
            RunResult run = run_command(argv, "1\n1\nA B\n6\n8\n7\n", dir, 10, utf8_locale);
            std::string label = p.name + " " + (c.args.empty() ? "" : c.args[0]);
            ASSERT_TRUE(run.exited) << label;
            EXPECT_EQ(run.exit_code, c.status) << label;
            std::string out = named(c.out, p.name);
            EXPECT_EQ(run.output.substr(0, out.size()), out) << label << "\n" << shown(run.output);
            if (c.status != 0) {
                EXPECT_EQ(run.output, "") << label;
            }
            EXPECT_EQ(run.output.find('\f'), std::string::npos) << label << ": the screen was cleared";
            EXPECT_EQ(run.errors, named(c.err, p.name)) << label;
            EXPECT_EQ(read_file(dir + "/information.txt"), kExisting) << label;
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << label;
        }
    }
}

// The usage says what each program is, where its results go, how to end
// it and where its journal lies, in the program's own texts.
// --help says what the edition does with information.txt (as a save is
// seen to do), which menu entry quits, and where the journal lies.
TEST(CommandLine, HelpNamesTheResultsFileTheQuitEntryAndTheJournal)
{
    for (const EditionUnderTest& e : editions_under_test()) {
        const EditionMenu& menu = menu_of(e);
        std::string results = menu.write == 0 ? utf8(u8"本版本不写成绩文件")
                              : saves_append(e) ? utf8(u8"information.txt 的末尾")
                                                : utf8(u8"information.txt，替换其原有内容");
        std::string quit = utf8(u8"选择菜单第 ") + std::to_string(menu.quit) + utf8(u8" 项“退出系统”");
        RunResult run = run_command({e.program, "--help"}, "", make_temp_dir(), 10, utf8_locale);
        std::string kept = utf8(u8"记录文件保留下来，在同一目录再次启动时");
        for (const std::string& want : {results, quit, std::string(" ").append(e.journal).append(utf8(u8"；")), kept})
            EXPECT_NE(run.output.find(want), std::string::npos) << e.name << ": no " << want << "\n" << run.output;
        EXPECT_EQ(run.output.find(utf8(u8"未保存的数据随之丢失")), std::string::npos) << e.name;
    }
}

// Columns of a line of UTF-8 text, every character beyond ASCII counted as
// two: the Chinese characters and their punctuation.
std::size_t columns(const std::string& line)
{
    std::size_t n = 0;
    for (unsigned char c : line)
        n += c < 0x80 ? 1 : c >= 0xC0 ? 2 : 0;
    return n;
}

// The usage and the version follow the locale's character set off a
// terminal too (GBK under a GB locale, UTF-8 otherwise), and the usage fits
// 80 columns.
TEST(CommandLine, UsageFollowsTheLocaleAndFitsEightyColumns)
{
    for (const EditionUnderTest& p : editions_under_test()) {
        RunResult run = run_command({p.program, "--help"}, "", make_temp_dir(), 10, utf8_locale);
        ASSERT_EQ(run.output.compare(0, utf8(u8"用法：").size(), utf8(u8"用法：")), 0) << p.name << run.output;
        for (const std::string& line : split(run.output, '\n'))
            EXPECT_LE(columns(line), 80u) << p.name << ": " << line;
    }
    std::string locales = make_temp_dir();
    if (!build_gbk_locale(locales))
        GTEST_SKIP() << "no localedef or zh_CN sources here";
    RunResult gbk = final_under_gbk("--help", locales);
    EXPECT_EQ(gbk.output.compare(0, std::string("用法：").size(), "用法："), 0) << shown(gbk.output);
}

// A refusal is said as the usage is: in Chinese, GBK under a GB locale and
// UTF-8 under any other, the C locale included.
TEST(CommandLine, RefusalFollowsTheLocale)
{
    for (const char* locale : {"C.UTF-8", "C"}) {
        RunResult run = run_command({edition_program("quelmorantis-final"), "--bogus"}, "", make_temp_dir(), 10,
                                    [locale] { setenv("LC_ALL", locale, 1); });
        EXPECT_EQ(run.errors, utf8(u8"quelmorantis-final: 不认识的参数“--bogus”；请参看“quelmorantis-final --help”。\n"))
            << locale;
    }
    std::string locales = make_temp_dir();
    if (!build_gbk_locale(locales))
        GTEST_SKIP() << "no localedef or zh_CN sources here";
    RunResult gbk = final_under_gbk("--bogus", locales);
    EXPECT_EQ(gbk.errors, "quelmorantis-final: 不认识的参数“--bogus”；请参看“quelmorantis-final --help”。\n")
        << shown(gbk.errors);
}

// A usage or version that cannot be written (a full disk) is an error, said
// in one line on standard error, with status 1.
TEST(CommandLine, FailedWriteIsAnError)
{
    for (const char* option : {"--help", "--version"}) {
        RunResult run = run_command({edition_program("quelmorantis-final"), option}, "", make_temp_dir(), 10, [] {
            int full = open("/dev/full", O_WRONLY);
            if (full >= 0)
                dup2(full, STDOUT_FILENO);
        });
        EXPECT_EQ(run.exit_code, 1) << option;
        EXPECT_EQ(run.errors.rfind("quelmorantis-final: write error", 0), 0u) << option << ": " << run.errors;
        EXPECT_EQ(count(run.errors, "\n"), 1u) << option << ": " << run.errors;
    }
}

}  // namespace
