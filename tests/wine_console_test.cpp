// The Windows programs on a console: under wine in a pseudo-terminal, whose
// console shows UTF-8 in a UTF-8 locale. The menu shows in Chinese, the
// pause takes exactly one key press, a Chinese name typed at the console is
// saved as GBK, and Ctrl-Z then Enter ends the program as quitting does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = QUELMORANTIS_FINAL;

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
    // Wine's console leaves the terminal's signal keys on, so that Ctrl-Z
    // would stop wine instead of reaching the program, as it does on a
    // Windows console: they go off here.
    int terminal = open(run.terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &t) == 0);
    t.c_lflag &= static_cast<tcflag_t>(~ISIG);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    close(terminal);
    type(run, "\x1a\r");  // Ctrl-Z, Enter: the end of input, which quits
    int status = wait_end(run, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

}  // namespace
