// What only a terminal shows: UTF-8 on a UTF-8 terminal, typed UTF-8 names
// kept as GBK, the pause waiting for one key, and the terminal's settings
// given back on every way out.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = edition_program("quelmorantis-final");

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";

TEST(Terminal, ShowsUtf8AndClearsWithEscapes)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    EXPECT_EQ(run.seen.find(kClear), 0u) << run.seen;
    EXPECT_NE(run.seen.find(utf8(u8"            ◇    7.查看所有选手信息     ◇\r\n")), std::string::npos)
        << run.seen;
    EXPECT_EQ(run.seen.find("\f"), std::string::npos);
    type(run, "8\n");
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
}

TEST(Terminal, TypedUtf8NameIsKeptAndSavedAsGbk)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    type(run, "1\n1\n" + utf8(u8"李四 月亮") + "\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    type(run, " ");
    std::size_t mark = run.seen.size();
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    type(run, "4\n2\n" + utf8(u8"李四") + "\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark)) << run.seen;
    EXPECT_NE(run.seen.find(utf8(u8"姓名：李四 演唱歌曲：月亮"), mark), std::string::npos) << run.seen;
    type(run, " 6\n");
    mark = run.seen.size();
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark)) << run.seen;
    type(run, " 8\n");
    ASSERT_EQ(wait_end(run), 0);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t李四\t月亮\t0.000\t0.000\t0") << shown(file);
    hang_up(run);
}

// A program under tmux, a real terminal emulator, for what the screen
// shows once the program's cursor moves are carried out.
struct Tmux {
    std::string socket;
    std::string dir;
};

RunResult tmux(const Tmux& t, std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/tmux", "-L", t.socket, "-f", "/dev/null"});
    return run_command(args, "", t.dir, 10, [] { unsetenv("TMUX"); });
}

// Ends the tmux server and the program in it however the test ends.
struct TmuxServer {
    const Tmux& t;
    ~TmuxServer() { tmux(t, {"kill-server"}); }
};

// The screen's lines, trailing blanks cut, once needle shows on it.
std::string tmux_screen_with(const Tmux& t, const std::string& needle)
{
    std::string screen;
    for (int i = 0; i < 200; ++i) {
        screen = tmux(t, {"capture-pane", "-p", "-t", "edit"}).output;
        if (screen.find(needle) != std::string::npos)
            break;
        usleep(25000);
    }
    return screen;
}

// Left, Right, Home, End, Delete and Backspace move and delete by whole
// characters, full-width ones two columns wide; Ctrl-U drops the line; the
// escape sequences of other keys (Up, F1, Alt-x, a mouse report, the marks
// of a bracketed paste) never become part of it. The name and song saved
// are what the screen showed.
TEST(Terminal, EditingKeysEditTheLineAsTheScreenShowsIt)
{
    if (access("/usr/bin/tmux", X_OK) != 0)
        GTEST_SKIP() << "no tmux here";
    Tmux t = {"quelmorantis-test-" + std::to_string(getpid()), make_temp_dir()};
    ASSERT_EQ(tmux(t, {"new-session", "-d", "-s", "edit", "-x", "120", "-y", "40",
                       "cd '" + t.dir + "' && exec env LC_ALL=C.UTF-8 '" + kProgram + "'"})
                  .exit_code,
              0);
    TmuxServer server{t};
    auto keys = [&](std::vector<std::string> k) {
        k.insert(k.begin(), {"send-keys", "-t", "edit"});
        return tmux(t, k).exit_code;
    };
    auto text = [&](const std::string& typed) { return keys({"-l", typed}); };
    const std::string prompt = utf8(u8"请输入1号选手姓名及演唱歌曲：");
    ASSERT_NE(tmux_screen_with(t, kChoiceUtf8).find(kChoiceUtf8), std::string::npos);
    keys({"1", "Enter"});
    ASSERT_NE(tmux_screen_with(t, utf8(u8"(不超过一百人）")).find(utf8(u8"(不超过一百人）")), std::string::npos);
    keys({"1", "Enter"});
    ASSERT_NE(tmux_screen_with(t, prompt).find(prompt), std::string::npos);
    text("wrong");
    keys({"C-u"});
    text(utf8(u8"张三"));
    keys({"Left"});
    text(utf8(u8"李"));          // 张李三
    keys({"End", "BSpace"});      // 张李
    keys({"Home", "DC"});         // 李
    keys({"Up", "F1", "M-x"});
    text("\x1b[M !!\x1b[200~");  // a mouse report, a paste's opening mark
    keys({"Right"});
    text(utf8(u8"四 星") + "\x1b[201~");
    keys({"Left", "Left", "Left"});  // before the space
    text("x");
    keys({"BSpace", "End"});
    text(utf8(u8"月"));
    keys({"Left", "BSpace", "End"});  // 李四 月
    text(utf8(u8"亮"));
    std::string typed = utf8(u8"李四 月亮");
    std::string screen = tmux_screen_with(t, prompt + typed + "\n");
    EXPECT_NE(screen.find(prompt + typed + "\n"), std::string::npos) << screen;
    keys({"Enter"});
    ASSERT_NE(tmux_screen_with(t, kPauseUtf8).find(kPauseUtf8), std::string::npos);
    keys({"x"});
    ASSERT_NE(tmux_screen_with(t, kChoiceUtf8).find(kChoiceUtf8), std::string::npos);
    keys({"6", "Enter"});
    tmux_screen_with(t, utf8(u8"信息录入成功！"));
    std::string file = read_file(t.dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t李四\t月亮\t0.000\t0.000\t0") << shown(file);
}

// Only one of the two standard streams a terminal: the other a file. The
// terminal side still speaks UTF-8: the menu shown as UTF-8 with answers
// from a file, and a name typed as UTF-8 saved as GBK with the output going
// to a file (as through tee).
TEST(Terminal, OneStreamATerminalStillSpeaksUtf8)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/answers.txt", "8\n");
    Conversation from_file = start_on_pty(kProgram, dir, "C.UTF-8", [&] {
        int answers = open((dir + "/answers.txt").c_str(), O_RDONLY);
        if (answers < 0 || dup2(answers, STDIN_FILENO) < 0)
            _exit(126);
    });
    EXPECT_EQ(wait_end(from_file), 0);
    drain(from_file, 50);
    EXPECT_NE(from_file.seen.find(utf8(u8"◇    7.查看所有选手信息     ◇")), std::string::npos) << shown(from_file.seen);
    hang_up(from_file);

    Conversation to_file = start_on_pty(kProgram, dir, "C.UTF-8", [&] {
        int transcript = open((dir + "/transcript.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (transcript < 0 || dup2(transcript, STDOUT_FILENO) < 0)
            _exit(126);
    });
    type(to_file, "1\n1\n" + utf8(u8"李四 月亮") + "\nx6\nx8\n");  // x: the key of each pause
    EXPECT_EQ(wait_end(to_file), 0);
    hang_up(to_file);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t李四\t月亮\t0.000\t0.000\t0") << shown(file);
}

// One key ends a pause, whatever bytes it sends; the terminal is without
// canonical mode and echo for the whole run (the program edits the lines
// typed), and as it was once the run is over.
TEST(Terminal, PauseWaitsForExactlyOneKey)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    EXPECT_TRUE(settles_to(run, false));
    // An arrow, Ctrl with an arrow (parameters before the final byte), F1
    // as SS3 sends it, a Chinese character, Escape alone, a letter.
    for (const std::string& key : {std::string("\x1b[A"), std::string("\x1b[1;5C"), std::string("\x1bOP"), utf8(u8"中"),
                                   std::string("\x1b"), std::string("x")}) {
        type(run, "7\n");
        std::size_t mark = run.seen.size();
        ASSERT_TRUE(wait_for(run, kPauseUtf8, mark)) << run.seen;
        drain(run, 200);
        EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 0u) << "the pause did not wait";
        EXPECT_TRUE(settles_to(run, false));
        type(run, key);
        ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
        drain(run, 200);
        EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 1u) << "a key was read as more than one: " << run.seen;
    }
    type(run, "8\n");
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status)) << run.seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(canonical_with_echo(run));
    hang_up(run);
}

TEST(Terminal, InterruptDuringPauseRestoresTheTerminal)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8));
    ASSERT_TRUE(settles_to(run, false));
    type(run, "\x03");  // Ctrl-C
    int status = wait_end(run);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(canonical_with_echo(run));
    hang_up(run);
}

// A launcher that ignores Ctrl-C means the contest to survive it: also
// during a pause, Ctrl-C changes nothing, and a key still ends the pause.
TEST(Terminal, InterruptIgnoredAtStartStaysIgnoredDuringPause)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8", [] { std::signal(SIGINT, SIG_IGN); });
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8));
    ASSERT_TRUE(settles_to(run, false));
    std::size_t mark = run.seen.size();
    type(run, "\x03");  // Ctrl-C
    drain(run, 200);
    EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 0u) << "Ctrl-C ended the pause";
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark)) << "the program did not survive Ctrl-C";
    type(run, "8\n");
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
}

const std::string kCountQuestion = utf8(u8"请输入你要录入信息的选手的个数：(不超过一百人）");

// The program as a job of a small shell (see start_job_on_pty), at entry
// 1's first question.
Conversation job_at_the_count_question(int* resume)
{
    Conversation run = start_job_on_pty(kProgram, make_temp_dir(), "C.UTF-8", resume);
    EXPECT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    type(run, "1\n");
    EXPECT_TRUE(wait_for(run, kCountQuestion)) << run.seen;
    return run;
}

// Ctrl-Z during a pause gives the shell its terminal back as it was; after
// fg the pause shows its prompt again and waits for one key without echo.
// Ctrl-Z at a question, then fg: the shell wrote over the screen meanwhile,
// so the question's line is shown again, and the answer is taken as ever.
TEST(Terminal, StopAtAQuestionShowsItAgainWhenContinued)
{
    int resume = -1;
    Conversation run = job_at_the_count_question(&resume);
    ASSERT_FALSE(HasFailure());
    const std::string& question = kCountQuestion;
    std::size_t mark = run.seen.size();
    type(run, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_for(run, kStoppedMarker, mark)) << "the program did not stop: " << run.seen.substr(mark);
    std::size_t stopped = run.seen.size();
    ASSERT_EQ(write(resume, "c", 1), 1);  // fg
    EXPECT_TRUE(wait_for(run, question, stopped)) << "the question not shown again: " << run.seen.substr(stopped);
    type(run, "1\nA B\n");
    EXPECT_TRUE(wait_for(run, kPauseUtf8, stopped)) << run.seen.substr(stopped);
    ASSERT_TRUE(settles_to(run, false));
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, stopped));
    type(run, "8\n");
    EXPECT_EQ(wait_end(run), 0);
    close(resume);
    hang_up(run);
}

// Stopped in a pause by a signal it cannot catch (SIGSTOP), the terminal
// given back to line mode meanwhile, as a shell does: continued, the pause
// takes the terminal out of line mode again and waits for one key.
TEST(Terminal, PauseTakesTheTerminalAgainAfterSigstop)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8));
    ASSERT_TRUE(settles_to(run, false));
    ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
    int terminal = open(run.terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &t) == 0);
    t.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &t), 0);
    close(terminal);
    ASSERT_TRUE(settles_to(run, true));
    ASSERT_EQ(kill(run.pid, SIGCONT), 0);
    EXPECT_TRUE(settles_to(run, false)) << "the pause stayed in line mode";
    std::size_t mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    type(run, "8\n");
    EXPECT_EQ(wait_end(run), 0);
    hang_up(run);
}

TEST(Terminal, StopDuringPauseRestoresTheTerminalUntilContinued)
{
    int resume = -1;
    Conversation run = start_job_on_pty(kProgram, make_temp_dir(), "C.UTF-8", &resume);
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8));
    ASSERT_TRUE(settles_to(run, false));
    std::size_t mark = run.seen.size();
    type(run, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_for(run, kStoppedMarker, mark)) << "the program did not stop: " << run.seen.substr(mark);
    EXPECT_TRUE(canonical_with_echo(run)) << "stopped with the terminal still changed";
    std::size_t stopped = run.seen.size();
    ASSERT_EQ(write(resume, "c", 1), 1);  // fg
    EXPECT_TRUE(settles_to(run, false)) << "continued in canonical mode";
    EXPECT_TRUE(wait_for(run, kPauseUtf8, stopped)) << "no prompt after fg: " << run.seen.substr(stopped);
    drain(run, 100);
    EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 0u) << "the pause ended without a key";
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    drain(run, 100);
    EXPECT_EQ(count(run.seen, kChoiceUtf8, mark), 1u);
    type(run, "8\n");
    EXPECT_EQ(wait_end(run), 0);
    EXPECT_TRUE(canonical_with_echo(run));
    close(resume);
    hang_up(run);
}

// Typed bytes that are no UTF-8 (what Backspace over half a character leaves
// on a terminal without IUTF8) and characters that GBK lacks are each kept
// as one '?', so the saved names stay plain GBK.
TEST(Terminal, TypedTextGbkCannotHoldIsKeptAsQuestionMarks)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    type(run, "1\n3\n" + utf8(u8"张") + "\xe4\xb8" + utf8(u8"四 月") + "\n");
    type(run, utf8(u8"A😀B 歌\xff\xfe\xc0\x80") + "\n" + utf8(u8"𠀀 €") + "\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    type(run, " 6\n");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"))) << run.seen;
    type(run, " 8\n");
    ASSERT_EQ(wait_end(run), 0);
    hang_up(run);
    std::vector<std::string> lines = split(read_file(dir + "/information.txt"), '\n');
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_EQ(lines[0], "1\t张?四\t月\t0.000\t0.000\t0\r") << shown(lines[0]);
    EXPECT_EQ(lines[11], "2\tA?B\t歌?\t0.000\t0.000\t0\r") << shown(lines[11]);
    EXPECT_EQ(lines[22], "3\t?\t\x80\t0.000\t0.000\t0\r") << shown(lines[22]);
}

TEST(Terminal, EndOfInputEndsTheProgram)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    type(run, "\x04");  // Ctrl-D at the menu
    int status = wait_end(run);
    ASSERT_TRUE(WIFEXITED(status)) << run.seen;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    hang_up(run);
}

// A run on a new GBK terminal (zh_CN.GBK, made with localedef) in dir, at
// its first menu; false where no such locale can be made here.
bool start_on_gbk_terminal(const std::string& dir, Conversation* run)
{
    std::string locales = make_temp_dir();
    if (!build_gbk_locale(locales))
        return false;
    setenv("LOCPATH", locales.c_str(), 1);
    *run = start_on_pty(kProgram, dir, "zh_CN.GBK");
    unsetenv("LOCPATH");
    EXPECT_TRUE(wait_for(*run, "请选择您需要的操作：")) << shown(run->seen);
    return true;
}

// On a GBK terminal nothing is converted: the texts go out as GBK, typed GBK
// names are kept as typed, and a two-byte character is one key.
TEST(Terminal, GbkTerminalGetsGbkUnchanged)
{
    std::string dir = make_temp_dir();
    Conversation run;
    if (!start_on_gbk_terminal(dir, &run))
        GTEST_SKIP() << "no localedef or zh_CN sources here";
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(run.seen.find(kChoiceUtf8), std::string::npos);
    type(run, "1\n1\n张三 月亮\n");
    ASSERT_TRUE(wait_for(run, "请按任意键继续. . .")) << shown(run.seen);
    std::size_t mark = run.seen.size();
    type(run, "中");
    ASSERT_TRUE(wait_for(run, "请选择您需要的操作：", mark));
    drain(run, 200);
    EXPECT_EQ(count(run.seen, "请选择您需要的操作：", mark), 1u) << shown(run.seen.substr(mark));
    type(run, "6\n");
    ASSERT_TRUE(wait_for(run, "信息录入成功！", mark)) << shown(run.seen);
    type(run, " 8\n");
    ASSERT_EQ(wait_end(run), 0);
    hang_up(run);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

// The same keys on a GBK terminal, where a character is one or two bytes
// (and a four-byte GB18030 one is one character too): the name saved is the
// one edited.
TEST(Terminal, EditingKeysOnAGbkTerminalTakeWholeCharacters)
{
    std::string dir = make_temp_dir();
    Conversation run;
    if (!start_on_gbk_terminal(dir, &run))
        GTEST_SKIP() << "no localedef or zh_CN sources here";
    ASSERT_FALSE(HasFailure());
    type(run, "1\n1\n");
    ASSERT_TRUE(wait_for(run, "请输入1号选手姓名及演唱歌曲：")) << shown(run.seen);
    const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~";
    // 张三, Left, 李 (张李三); End, Backspace (张李); Home, Delete (李);
    // Right, 四 (李四); then a song with a four-byte character deleted.
    type(run, "张三" + left + "李" + end + "\x7f" + home + del + right + "四 月\x81\x30\x81\x30" + "\x7f" + "亮\n");
    ASSERT_TRUE(wait_for(run, "请按任意键继续. . .")) << shown(run.seen);
    type(run, " 6\n");
    ASSERT_TRUE(wait_for(run, "信息录入成功！")) << shown(run.seen);
    type(run, " 8\n");
    ASSERT_EQ(wait_end(run), 0);
    hang_up(run);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t李四\t月亮\t0.000\t0.000\t0") << shown(file);
}

// Stopped (Ctrl-Z) with half a line typed, then continued: the screen is
// drawn again with the half line on it, and the line goes on from there.
TEST(Terminal, StopWithHalfALineTypedShowsItAgain)
{
    int resume = -1;
    std::string dir = make_temp_dir();
    Conversation run = start_job_on_pty(kProgram, dir, "C.UTF-8", &resume);
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    type(run, "1\n1\n");
    const std::string prompt = utf8(u8"请输入1号选手姓名及演唱歌曲：");
    ASSERT_TRUE(wait_for(run, prompt));
    std::size_t mark = run.seen.size();
    type(run, utf8(u8"张三 月"));
    ASSERT_TRUE(wait_for(run, utf8(u8"月"), mark));
    mark = run.seen.size();
    type(run, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_for(run, kStoppedMarker, mark)) << run.seen.substr(mark);
    std::size_t stopped = run.seen.size();
    ASSERT_EQ(write(resume, "c", 1), 1);  // fg
    EXPECT_TRUE(wait_for(run, prompt + utf8(u8"张三 月"), stopped)) << run.seen.substr(stopped);
    type(run, utf8(u8"亮") + "\n");
    EXPECT_TRUE(wait_for(run, kPauseUtf8, stopped)) << run.seen.substr(stopped);
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, stopped));
    type(run, "6\n");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"), stopped));
    type(run, "x8\n");
    EXPECT_EQ(wait_end(run), 0);
    close(resume);
    hang_up(run);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

// A screen longer than the room kept for a redraw (more than 64 KiB since
// its clear) is drawn again after a stop from a whole line: never from the
// middle of a character.
TEST(Terminal, LongScreenIsDrawnAgainFromAWholeLine)
{
    int resume = -1;
    Conversation run = job_at_the_count_question(&resume);
    ASSERT_FALSE(HasFailure());
    const std::string& question = kCountQuestion;
    std::string refused;
    for (int i = 0; i < 800; ++i)
        refused += "x\n";
    std::size_t mark = run.seen.size();
    type(run, refused);
    for (int i = 0; i < 100 && count(run.seen, question, mark) < 800; ++i)
        drain(run, 50);
    ASSERT_EQ(count(run.seen, question, mark), 800u);
    mark = run.seen.size();
    type(run, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_for(run, kStoppedMarker, mark)) << run.seen.substr(mark);
    std::size_t stopped = run.seen.size();
    ASSERT_EQ(write(resume, "c", 1), 1);  // fg
    ASSERT_TRUE(wait_for(run, kClear, stopped));
    ASSERT_TRUE(wait_for(run, question + "\r\n", run.seen.find(kClear, stopped)));
    std::string redrawn = run.seen.substr(run.seen.find(kClear, stopped) + kClear.size());
    std::string first = redrawn.substr(0, redrawn.find("\r\n"));
    EXPECT_TRUE(first == "x" || first == question || first == utf8(u8"输入有误，请重新输入！")) << shown(first);
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, stopped));
    type(run, "x8\n");
    EXPECT_EQ(wait_end(run), 0);
    close(resume);
    hang_up(run);
}

}  // namespace
