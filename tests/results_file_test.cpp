// A results file that cannot be written must never lose the contest or be
// reported as saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = QUELMORANTIS_FINAL;
const std::string kEdition3 = QUELMORANTIS_3_0;

const std::string kTwo = "1\n2\nLi Moon\nWang Sun\n";
const std::string kListing =
    "编号：1号 姓名：Li 演唱歌曲：Moon 总分：0.000 平均分：0.000 名次：0\n十位评委所给分数依次为:\n"
    "0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 \n"
    "编号：2号 姓名：Wang 演唱歌曲：Sun 总分：0.000 平均分：0.000 名次：0\n十位评委所给分数依次为:\n"
    "0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 \n";

std::string zeros_file(int number, const char* name, const char* song)
{
    std::string text = std::to_string(number) + "\t" + name + "\t" + song + "\t0.000\t0.000\t0\r\n";
    for (int j = 0; j < 10; ++j)
        text += "0.000\t\r\n";
    return text;
}

// information.txt is a directory: the save fails to open it, says so, and
// returns to the menu with everybody kept; once the directory is gone, the
// next save writes everyone.
TEST(ResultsFile, UnopenableFileKeepsTheContest)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/information.txt").c_str(), 0755), 0);
    Conversation run = start_on_pipes(kProgram, dir);
    type(run, kTwo + "6\n");
    ASSERT_TRUE(wait_for(run, "File open error!\n" + kPause)) << shown(run.seen);
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, kListing + kPause)) << shown(run.seen);
    ASSERT_EQ(rmdir((dir + "/information.txt").c_str()), 0);
    type(run, "6\n8\n");
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> got = screens(run.seen);
    ASSERT_EQ(got.size(), 11u) << shown(run.seen);
    EXPECT_EQ(got[4], "File open error!\n" + kPause);
    EXPECT_EQ(got[8], "信息录入成功！" + kPause);
    EXPECT_EQ(read_file(dir + "/information.txt"), zeros_file(1, "Li", "Moon") + zeros_file(2, "Wang", "Sun"));
    hang_up(run);
}

// A full device lets the file open and then refuses the bytes: that save is
// reported as failed, and the table is still whole afterwards.
TEST(ResultsFile, FullDeviceIsReportedAsFailure)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(symlink("/dev/full", (dir + "/information.txt").c_str()), 0);
    RunResult run = run_program(kProgram, kTwo + "6\n7\n8\n", dir);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> got = screens(run.output);
    ASSERT_EQ(got.size(), 9u) << shown(run.output);
    EXPECT_EQ(got[4], "信息录入不成功！" + kPause);
    EXPECT_EQ(got[6], kListing + kPause);
}

// Edition 3.0 saves under its menu and appends; a file that cannot be
// opened is handled as in the final edition.
TEST(ResultsFile, Edition3UnopenableFileKeepsTheContest)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/information.txt").c_str(), 0755), 0);
    Conversation run = start_on_pipes(kEdition3, dir);
    type(run, kTwo + "6\n");
    ASSERT_TRUE(wait_for(run, "File open error!\n" + kPause)) << shown(run.seen);
    ASSERT_EQ(rmdir((dir + "/information.txt").c_str()), 0);
    type(run, "6\n7\n");
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> got = screens(run.seen);
    ASSERT_EQ(got.size(), 7u) << shown(run.seen);
    const std::string choice = "请选择您需要的操作：";
    EXPECT_EQ(got[3].substr(got[3].find(choice) + choice.size()), "File open error!\n" + kPause);
    EXPECT_EQ(got[4].substr(got[4].find(choice) + choice.size()), "信息录入成功！" + kPause);
    EXPECT_EQ(read_file(dir + "/information.txt"), zeros_file(1, "Li", "Moon") + zeros_file(2, "Wang", "Sun"));
    hang_up(run);
}

TEST(ResultsFile, Edition3FullDeviceIsReportedAsFailure)
{
    std::string dir = make_temp_dir();
    ASSERT_EQ(symlink("/dev/full", (dir + "/information.txt").c_str()), 0);
    RunResult run = run_program(kEdition3, kTwo + "6\n7\n", dir);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find("请选择您需要的操作：信息录入不成功！" + kPause), std::string::npos) << shown(run.output);
}

}  // namespace
