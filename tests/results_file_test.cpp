// A results file that cannot be written must never lose the contest or be
// reported as saved.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = edition_program("quelmorantis-final");
const std::string kEdition3 = edition_program("quelmorantis-3.0");

const std::string kTwo = "1\n2\nLi Moon\nWang Sun\n";
const std::string kListing = blank(1, "Li", "Moon") + blank(2, "Wang", "Sun");
const std::string kSavedTwo = file_record(1, "Li", "Moon", "0.000", "0.000", 0, kFileUnscored) +
                              file_record(2, "Wang", "Sun", "0.000", "0.000", 0, kFileUnscored);

// Runs program in dir with information.txt a directory: enters two
// contestants and saves, which cannot open the file; types between; then
// removes the directory and types after. Returns the transcript.
std::string save_blocked_then_freed(const std::string& program, const std::string& dir, const std::string& between,
                                    const std::string& after)
{
    EXPECT_EQ(mkdir((dir + "/information.txt").c_str(), 0755), 0);
    Conversation run = start_on_pipes(program, dir);
    type(run, kTwo + "6\n");
    EXPECT_TRUE(wait_for(run, "File open error!\n" + kPause)) << shown(run.seen);
    type(run, between);
    drain(run, 100);
    EXPECT_EQ(rmdir((dir + "/information.txt").c_str()), 0);
    type(run, after);
    int status = wait_end(run);
    hang_up(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return run.seen;
}

// The save fails to open the file, says so, and returns to the menu with
// everybody kept; once the cause is gone, the next save writes everyone.
TEST(ResultsFile, UnopenableFileKeepsTheContest)
{
    std::string dir = make_temp_dir();
    std::vector<std::string> got = screens(save_blocked_then_freed(kProgram, dir, "7\n", "6\n8\n"));
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(got[4], "File open error!\n" + kPause);
    EXPECT_EQ(got[6], kListing + kPause);
    EXPECT_EQ(got[8], "信息录入成功！" + kPause);
    EXPECT_EQ(read_file(dir + "/information.txt"), kSavedTwo);
}

// A folder on a disk that is full: a small tmpfs filled up (as root), or,
// for the Windows programs under wine, a results file linked to /dev/full.
// False where neither can be had.
struct FullDisk {
    std::string dir;
    bool mounted = false;
    ~FullDisk()
    {
        if (mounted)
            umount2(dir.c_str(), MNT_DETACH);
    }
};

bool make_full(FullDisk* disk)
{
    disk->dir = make_temp_dir();
#ifdef QUELMORANTIS_UNDER_WINE
    return symlink("/dev/full", (disk->dir + "/information.txt").c_str()) == 0;
#else
    if (geteuid() != 0 || mount("results-test", disk->dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        return false;
    disk->mounted = true;
    int filler = open((disk->dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'x');
    while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    return true;
#endif
}

// A full disk lets the file open and then refuses the bytes: that save is
// reported as failed, and the table is still whole afterwards. Edition 3.0
// reports under its menu.
TEST(ResultsFile, FullDeviceIsReportedAsFailure)
{
    struct Case {
        std::string program, input, failure, afterwards;
    } cases[] = {
        {kProgram, kTwo + "6\n7\n8\n", "\f信息录入不成功！" + kPause, "\f" + kListing + kPause},
        {kEdition3, kTwo + "6\n4\n1\n2\n7\n", "请选择您需要的操作：信息录入不成功！" + kPause,
         "编号：2号 姓名：Wang 演唱歌曲：Sun 总分：0.000 平均分：0.000 名次：0\n"},
    };
    for (const Case& c : cases) {
        FullDisk disk;
        if (!make_full(&disk))
            GTEST_SKIP() << "no full disk here (a tmpfs mount needs root)";
        RunResult run = run_program(c.program, c.input, disk.dir);
        ASSERT_TRUE(run.exited) << c.program;
        EXPECT_EQ(run.exit_code, 0) << c.program;
        std::size_t failed = run.output.find(c.failure);
        EXPECT_NE(failed, std::string::npos) << shown(run.output);
        EXPECT_NE(run.output.find(c.afterwards, failed), std::string::npos) << shown(run.output);
    }
}

// Edition 3.0 saves under its menu, without clearing it, and appends.
TEST(ResultsFile, Edition3UnopenableFileKeepsTheContest)
{
    std::string dir = make_temp_dir();
    std::vector<std::string> got = screens(save_blocked_then_freed(kEdition3, dir, "", "6\n7\n"));
    ASSERT_EQ(got.size(), 7u);
    const std::string choice = "请选择您需要的操作：";
    EXPECT_EQ(got[3].substr(got[3].find(choice) + choice.size()), "File open error!\n" + kPause);
    EXPECT_EQ(got[4].substr(got[4].find(choice) + choice.size()), "信息录入成功！" + kPause);
    EXPECT_EQ(read_file(dir + "/information.txt"), kSavedTwo);
}

}  // namespace
