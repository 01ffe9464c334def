// A save whose writes fail half-way, because the file may not grow past a
// size limit, is reported as failed and loses nothing in memory.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

#include "tests/dialogue.h"

namespace {

// Five scored contestants make a results file of about 500 bytes.
constexpr rlim_t kFileSizeLimit = 200;

void limit_file_size()
{
    struct rlimit limit {kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string five_scored()
{
    std::string script = "1\n5\n" + contestants(1, 5);
    for (int k = 1; k <= 5; ++k)
        script += "2\n" + std::to_string(k) + "\n" + ten(std::to_string(k) + ".5");
    return script;
}

TEST(SaveFault, WritesFailingHalfWayAreReportedAndLoseNothing)
{
    struct Case {
        std::string program, after_save, quit;
    } cases[] = {
        {QUELMORANTIS_FINAL, "7\n", "8\n"},
        {QUELMORANTIS_3_0, "4\n1\n1\n4\n1\n5\n", "7\n"},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        Conversation run = start_on_pipes(c.program, dir, limit_file_size);
        type(run, five_scored() + "6\n");
        ASSERT_TRUE(wait_for(run, "信息录入不成功！" + kPause)) << c.program << "\n" << shown(run.seen);
        std::size_t failed = run.seen.size();
        type(run, c.after_save + c.quit);
        int status = wait_end(run);
        hang_up(run);
        ASSERT_TRUE(WIFEXITED(status)) << c.program << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LE(read_file(dir + "/information.txt").size(), kFileSizeLimit);
        // Contestant 1 and contestant 5 with every score, after the failure.
        EXPECT_NE(run.seen.find("编号：1号 姓名：N1 演唱歌曲：S1 总分：12.000 平均分：1.500", failed), std::string::npos)
            << shown(run.seen.substr(failed));
        EXPECT_NE(run.seen.find("编号：5号 姓名：N5 演唱歌曲：S5 总分：44.000 平均分：5.500", failed), std::string::npos);
        EXPECT_NE(run.seen.find("5.50 5.50 5.50 5.50 5.50 5.50 5.50 5.50 5.50 5.50 \n", failed), std::string::npos);
    }
}

}  // namespace
