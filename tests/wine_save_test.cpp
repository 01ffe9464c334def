// The Windows programs' saves where other programs and odd files meet them,
// under wine: a results file that another program holds, a linked results
// file, and what a save killed at the wrong moment may leave beside it.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kOld = "1\told\tresults\t1.000\t1.000\t1\r\n";
const std::string kOneSaved = file_record(1, "A", "B", "0.000", "0.000", 0, kFileUnscored);

struct Edition {
    std::string program, quit;
    bool appends;
};
const Edition kEditions[] = {{edition_program("quelmorantis-final"), "8\n", false}, {edition_program("quelmorantis-3.0"), "7\n", true}};

// While another program holds the results file with no sharing (an editor,
// a spreadsheet), a save waits a little, then says "File open error!": the
// file as it was, nothing left beside it, and the contestants kept, so that
// the save goes through once the other program lets go.
TEST(WineSave, FileHeldByAnotherProgramIsWaitedOnThenRefused)
{
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt";
        write_file(path, kOld);
        Conversation holder = start_command_on_pipes({QUELMORANTIS_TEST_HOLD, "information.txt"}, dir);
        ASSERT_TRUE(wait_for(holder, "held", 0, 20000)) << holder.seen;
        Conversation run = start_on_pipes(e.program, dir);
        type(run, "1\n1\nA B\n6\n");
        ASSERT_TRUE(wait_for(run, "File open error!\n" + kPause, 0, 30000)) << e.program << "\n" << shown(run.seen);
        EXPECT_EQ(read_file(path), kOld) << e.program;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << e.program;
        hang_up(holder);
        wait_end(holder, 20000);
        std::size_t mark = run.seen.size();
        type(run, "6\n" + e.quit);
        EXPECT_EQ(wait_end(run, 30000), 0);
        hang_up(run);
        EXPECT_NE(run.seen.find(kSaved + kPause, mark), std::string::npos) << shown(run.seen.substr(mark));
        EXPECT_EQ(read_file(path), e.appends ? kOld + kOneSaved : kOneSaved) << e.program;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << e.program;
    }
}

// The calls into kernel32 of a run under wine's relay trace: "Call" and
// "Ret" lines, in the order they were made.
std::vector<std::string> relayed_calls(const std::string& program, const std::string& input, const std::string& dir)
{
    RunResult run = run_program(program, input, dir, 60, [] { setenv("QUELMORANTIS_WINEDEBUG", "+relay", 1); });
    std::vector<std::string> calls;
    for (const std::string& line : split(run.errors, '\n'))
        if (line.find(":Call KERNEL32.") != std::string::npos || line.find(":Ret  KERNEL32.") != std::string::npos)
            calls.push_back(line.substr(line.find(':') + 1));
    return calls;
}

// The handle a "Ret" line returned.
std::string returned(const std::string& ret)
{
    std::size_t at = ret.find("retval=");
    return at == std::string::npos ? "" : ret.substr(at + 7, 8);
}

// A save over an old file replaces it with ReplaceFileW, which keeps the
// old file's permissions, owner, streams and creation time, then flushes
// the folder that holds it, so that the new file is there after a power
// cut.
TEST(WineSave, OldFileIsReplacedWholeAndItsFolderFlushed)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", kOld);
    std::vector<std::string> calls = relayed_calls(edition_program("quelmorantis-final"), "1\n1\nA B\n6\n8\n", dir);
    EXPECT_EQ(read_file(dir + "/information.txt"), kOneSaved);
    auto replaced = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("Call KERNEL32.ReplaceFileW(", 0) == 0 && c.find("information.txt\"") != std::string::npos;
    });
    ASSERT_NE(replaced, calls.end()) << calls.size() << " calls, no ReplaceFileW";
    // Then the folder is opened (a CreateFileW of a name without a file's)
    // and that handle flushed.
    std::string folder_handle;
    bool flushed = false;
    for (auto c = replaced; c != calls.end() && !flushed; ++c) {
        if (c->rfind("Call KERNEL32.CreateFileW(", 0) == 0 && c->find(".txt") == std::string::npos &&
            c + 1 != calls.end() && (c + 1)->rfind("Ret  KERNEL32.CreateFileW(", 0) == 0)
            folder_handle = returned(*(c + 1));
        else if (!folder_handle.empty() && c->rfind("Call KERNEL32.FlushFileBuffers(" + folder_handle + ")", 0) == 0)
            flushed = true;
    }
    EXPECT_FALSE(folder_handle.empty()) << "the folder was never opened after the replace";
    EXPECT_TRUE(flushed) << "the folder was never flushed after the replace";
}

// A program that opens every new file as it appears (a virus scanner, an
// indexer, a sync client), sharing nothing for a moment, delays a save
// only as long as it holds the temporary: every save is still made.
TEST(WineSave, TemporaryOpenedByAWatcherStillSaves)
{
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", kOld);
        Conversation watcher = start_command_on_pipes({QUELMORANTIS_TEST_WATCH, "."}, dir);
        ASSERT_TRUE(wait_for(watcher, "watching", 0, 20000)) << watcher.seen;
        std::string saves;
        for (int i = 0; i < 3; ++i)
            saves += "6\n";
        RunResult run = run_program(e.program, "1\n1\nA B\n" + saves + e.quit, dir, 60);
        hang_up(watcher);
        wait_end(watcher, 20000);
        EXPECT_EQ(count(run.output, kSaved + kPause), 3u) << e.program << "\n" << shown(run.output);
        EXPECT_EQ(run.output.find("File open error!"), std::string::npos) << e.program;
        std::string expected = e.appends ? kOld + kOneSaved + kOneSaved + kOneSaved : kOneSaved;
        EXPECT_EQ(read_file(dir + "/information.txt"), expected) << e.program;
    }
}

// Every program carries a manifest (run as the user, Windows 7 to 11,
// long paths) and a version resource whose Chinese block comes first, as
// Windows reads them back.
TEST(WineSave, ProgramsCarryTheirManifestAndAChineseVersionFirst)
{
    struct Program {
        std::string path, chinese;
    };
    for (const Program& p : {Program{edition_program("quelmorantis-final"), utf8(u8"歌唱比赛计分程序，最终版")},
                             Program{edition_program("quelmorantis-3.0"), utf8(u8"歌唱比赛计分程序，3.0 版")},
                             Program{QUELMORANTIS_REPORT, utf8(u8"歌唱比赛成绩单和电子表格")}}) {
        RunResult read = run_command({QUELMORANTIS_TEST_RESOURCES, p.path}, "", make_temp_dir(), 60);
        EXPECT_EQ(read.exit_code, 0) << p.path << read.errors;
        for (const char* part : {"level=\"asInvoker\"", "<ws2:longPathAware>true</ws2:longPathAware>",
                                 "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            EXPECT_NE(read.output.find(part), std::string::npos) << p.path << ": " << part;
        std::size_t chinese = read.output.find("0804: " + p.chinese + "\r\n");  // a Windows text stream
        std::size_t english = read.output.find("0409: ");
        EXPECT_NE(chinese, std::string::npos) << read.output;
        EXPECT_LT(chinese, english) << read.output;
    }
}

// On a Chinese Windows (code page 936, here wine under a zh_CN locale) a
// results file with a Chinese name, in a folder with a Chinese name, as
// dragging it from there gives (the whole path), is reported beside it
// under Chinese names; a title reaches the page whole, also what the code
// page lacks.
TEST(WineSave, ChineseFileNamesInAChineseFolderAreReported)
{
    std::string locales = make_temp_dir();
    if (run_command({"/usr/bin/localedef", "-i", "zh_CN", "-f", "UTF-8", locales + "/zh_CN.UTF-8"}, "", locales, 60)
            .exit_code != 0)
        GTEST_SKIP() << "no zh_CN locale can be made here";
    auto chinese = [&] {
        setenv("LOCPATH", locales.c_str(), 1);
        setenv("LC_ALL", "zh_CN.UTF-8", 1);
    };
    std::string dir = make_temp_dir() + "/" + utf8(u8"比赛");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string name = utf8(u8"决赛.txt");
    write_file(dir + "/" + name, kOneSaved);
    std::string title = utf8(u8"春季决赛 🎤");
    RunResult run = run_command({QUELMORANTIS_REPORT, "-t", title, name}, "", dir, 60, chinese);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{utf8(u8"决赛.csv"), utf8(u8"决赛.html"), name}));
    EXPECT_EQ(run.output, "\xd2\xd1\xd0\xb4\xc8\xeb \xbe\xf6\xc8\xfc.html\n"
                          "\xd2\xd1\xd0\xb4\xc8\xeb \xbe\xf6\xc8\xfc.csv\n");  // 已写入 决赛: GBK, off a console
    EXPECT_NE(read_file(dir + "/" + utf8(u8"决赛.html")).find("<title>" + title + "</title>"), std::string::npos);

    std::string elsewhere = make_temp_dir();
    RunResult dragged = run_command({QUELMORANTIS_REPORT, "--csv", dir + "/" + name}, "", elsewhere, 60, chinese);
    EXPECT_EQ(dragged.exit_code, 0) << dragged.errors;
    EXPECT_TRUE(list_dir(elsewhere).empty());
}

// An output that a spreadsheet program holds open with no sharing (Excel,
// WPS) is named, with what to do, after the store's wait; and the other
// output is not replaced either, so the two never tell of different saves.
TEST(WineSave, ReportOutputHeldOpenIsNamed)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", kOneSaved);
    write_file(dir + "/information.csv", "older\r\n");
    write_file(dir + "/information.html", "older sheet\r\n");
    Conversation holder = start_command_on_pipes({QUELMORANTIS_TEST_HOLD, "information.csv"}, dir);
    ASSERT_TRUE(wait_for(holder, "held", 0, 20000)) << holder.seen;
    RunResult run = run_command({QUELMORANTIS_REPORT}, "", dir, 60);
    hang_up(holder);
    wait_end(holder, 20000);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors, utf8(u8"quelmorantis-report: information.csv 被别的程序打开了（例如 Excel），请关闭后再运行。\n"));
    EXPECT_EQ(read_file(dir + "/information.csv"), "older\r\n");
    EXPECT_EQ(read_file(dir + "/information.html"), "older sheet\r\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.csv", "information.html", "information.txt"}));
}

// A linked results file stays a link, and the file it points to gets the
// contents, as on Linux.
TEST(WineSave, LinkStaysALinkAndItsTargetGetsTheContents)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/kept").c_str(), 0755), 0);
    write_file(dir + "/kept/results.txt", kOld);
    ASSERT_EQ(symlink("kept/results.txt", (dir + "/information.txt").c_str()), 0);
    RunResult run = run_program(edition_program("quelmorantis-final"), "1\n1\nA B\n6\n8\n", dir, 30);
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/information.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir + "/kept/results.txt"), kOneSaved);
    EXPECT_EQ(list_dir(dir + "/kept"), std::vector<std::string>{"results.txt"});
}

// What a save killed at the wrong moment may leave in the temporary file's
// place, a directory or a read-only file, is cleared away: the save still
// goes through a temporary file and a move, not in place.
TEST(WineSave, StaleTemporaryOfAnyKindIsClearedAway)
{
    for (bool as_directory : {true, false}) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt", temp = dir + "/.information.txt.tmp";
        write_file(path, kOld);
        if (as_directory) {
            ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
        } else {
            write_file(temp, "left over");
            ASSERT_EQ(chmod(temp.c_str(), 0444), 0);  // read-only, as wine shows it
        }
        struct stat before, after;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        RunResult run = run_program(edition_program("quelmorantis-final"), "1\n1\nA B\n6\n8\n", dir, 30);
        EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
        EXPECT_EQ(read_file(path), kOneSaved);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    }
}

// A results file with a second name (a hard link) is written in place, as
// on Linux: both names show the new contents, for either edition.
TEST(WineSave, FileWithASecondNameIsWrittenInPlace)
{
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt";
        write_file(path, kOld);
        ASSERT_EQ(link(path.c_str(), (dir + "/copy.txt").c_str()), 0);
        RunResult run = run_program(e.program, "1\n1\nA B\n6\n" + e.quit, dir, 30);
        EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
        std::string saved = e.appends ? kOld + kOneSaved : kOneSaved;
        EXPECT_EQ(read_file(path), saved) << e.program;
        EXPECT_EQ(read_file(dir + "/copy.txt"), saved) << e.program;
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"copy.txt", "information.txt"})) << e.program;
    }
}

}  // namespace
