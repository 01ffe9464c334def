// The Windows programs on a console: under wine in a pseudo-terminal, whose
// console shows UTF-8 in a UTF-8 locale. The menu shows in Chinese, the
// pause takes exactly one key press, a Chinese name typed at the console is
// saved as GBK, Ctrl-Z then Enter ends the program as quitting does, and a
// run cut off is offered back at the next start.
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = QUELMORANTIS_FINAL;

// Wine's console leaves the terminal's signal keys on, so that Ctrl-Z
// would stop wine instead of reaching the program, as it does on a
// Windows console: they go off here.
void signal_keys_off(const Conversation& run)
{
    int terminal = open(run.terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &t) == 0);
    t.c_lflag &= static_cast<tcflag_t>(~ISIG);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    close(terminal);
}

TEST(WineConsole, MenuPauseAndTypedNameOnTheConsole)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    EXPECT_NE(run.seen.find(utf8(u8"7.查看所有选手信息")), std::string::npos) << run.seen;

    drain(run, 500);  // wine's console takes the terminal once the program reads
    type(run, "1\r1\r" + utf8(u8"张三 月亮") + "\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, 0, 10000)) << run.seen;
    drain(run, 300);
    std::size_t mark = run.seen.size();
    EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 0u) << "the pause did not wait";
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << run.seen.substr(mark);
    drain(run, 300);
    EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 1u) << "one key was taken for more: " << run.seen.substr(mark);

    mark = run.seen.size();
    type(run, "6\r");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"), mark, 10000)) << run.seen.substr(mark);
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000));
    drain(run, 300);
    signal_keys_off(run);
    type(run, "\x1a\r");  // Ctrl-Z, Enter: the end of input, which quits
    int status = wait_end(run, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

// A run killed in a pause leaves its journal; the next start offers it,
// and restored, the run is in that pause with the name typed, saves it, and
// leaves nothing behind once it ends.
TEST(WineConsole, RunCutOffIsRestored)
{
    const std::string offer = utf8(u8"恢复上次的数据请输入1，重新开始请输入0：");
    std::string dir = make_temp_dir();
    Conversation first = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(first, kChoiceUtf8, 0, 20000)) << first.seen;
    drain(first, 500);
    type(first, "1\r1\r" + utf8(u8"张三 月亮") + "\r");
    ASSERT_TRUE(wait_for(first, kPauseUtf8, 0, 10000)) << first.seen;
    kill(first.pid, SIGKILL);
    wait_end(first, 20000);
    hang_up(first);
    ASSERT_TRUE(path_exists(dir + "/.quelmorantis-final.session"));

    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, offer, 0, 20000)) << run.seen;
    drain(run, 500);
    std::size_t mark = run.seen.size();
    type(run, "1\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark, 10000)) << run.seen.substr(mark);
    EXPECT_NE(run.seen.find(utf8(u8"请输入1号选手姓名及演唱歌曲：张三 月亮"), mark), std::string::npos)
        << run.seen.substr(mark);
    drain(run, 300);
    mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << run.seen.substr(mark);
    type(run, "6\r");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"), mark, 10000)) << run.seen.substr(mark);
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, run.seen.rfind(utf8(u8"信息录入成功！")), 10000));
    drain(run, 300);
    signal_keys_off(run);
    type(run, "\x1a\r");
    int status = wait_end(run, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

}  // namespace
