// The Windows programs on a console: under wine in a pseudo-terminal, whose
// console shows UTF-8 in a UTF-8 locale. The menu shows in Chinese, the
// pause takes exactly one key press, a Chinese name typed at the console is
// saved as GBK, Ctrl-Z then Enter ends the program as quitting does, and a
// run cut off is offered back at the next start.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = edition_program("quelmorantis-final");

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

// Wine's console takes the terminal out of canonical mode once the program
// first reads; keys typed before that would be cooked by the terminal (an
// Enter turned into a line feed) and lost to the console. True once it has,
// as the terminal's own settings show; never a fixed delay.
bool console_takes_keys(const Conversation& run) { return settles_to(run, false); }

// Types the first keys of a run once the console takes them. Wine's console
// can still drop keys that come just as it takes the terminal, all of them
// or none: when nothing of them shows within a few seconds, none was taken,
// and they are typed again.
void type_first(Conversation& run, const std::string& keys)
{
    ASSERT_TRUE(console_takes_keys(run));
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::size_t mark = run.seen.size();
        type(run, keys);
        for (int waited = 0; waited < 3000 && run.seen.size() == mark; waited += 100)
            drain(run, 100);
        if (run.seen.size() > mark)
            return;
    }
}

// The text without the escape sequences (ESC [ ... final byte) in it.
std::string without_escapes(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7e))
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

TEST(WineConsole, MenuPauseAndTypedNameOnTheConsole)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    EXPECT_NE(run.seen.find(utf8(u8"7.查看所有选手信息")), std::string::npos) << run.seen;

    type_first(run, "1\r1\r" + utf8(u8"张三 月亮") + "\r");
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
    ASSERT_TRUE(console_takes_keys(run));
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
    type_first(first, "1\r1\r" + utf8(u8"张三 月亮") + "\r");
    ASSERT_TRUE(wait_for(first, kPauseUtf8, 0, 10000)) << first.seen;
    kill(first.pid, SIGKILL);
    wait_end(first, 20000);
    hang_up(first);
    ASSERT_TRUE(path_exists(dir + "/.quelmorantis-final.session"));

    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, offer, 0, 20000)) << run.seen;
    std::size_t mark = run.seen.size();
    type_first(run, "1\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark, 10000)) << run.seen.substr(mark);
    EXPECT_NE(run.seen.find(utf8(u8"请输入1号选手姓名及演唱歌曲：张三 月亮"), mark), std::string::npos)
        << run.seen.substr(mark);
    ASSERT_TRUE(console_takes_keys(run));
    mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << run.seen.substr(mark);
    type(run, "6\r");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"), mark, 10000)) << run.seen.substr(mark);
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, run.seen.rfind(utf8(u8"信息录入成功！")), 10000));
    ASSERT_TRUE(console_takes_keys(run));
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

// Starts program in dir and enters one contestant at its console; the run
// is back at the menu after the entry's pause.
Conversation one_entered(const std::string& program, const std::string& dir, const std::string& entry)
{
    Conversation run = start_on_pty(program, dir, "C.UTF-8");
    EXPECT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    type_first(run, "1\r1\r" + entry + "\r");
    EXPECT_TRUE(wait_for(run, kPauseUtf8, 0, 10000)) << run.seen;
    EXPECT_TRUE(console_takes_keys(run));
    std::size_t mark = run.seen.size();
    type(run, "x");
    EXPECT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000));
    EXPECT_TRUE(console_takes_keys(run));
    return run;
}

// Edition 3.0 appends at every save. A run cut off after its save's rename
// and before the save's outcome reached the journal (its outcome record
// taken away here) is restored without appending again: the replay finds
// the save at the end of the file, after what the file held before.
TEST(WineConsole, AppendCutOffBeforeItsOutcomeIsFoundAtTheFilesEnd)
{
    const std::string program = edition_program("quelmorantis-3.0");
    const std::string journal = "/.quelmorantis-3.0.session";
    const std::string old = "1\told\tresults\t1.000\t1.000\t1\r\n";
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", old);
    Conversation first = one_entered(program, dir, "A B");
    ASSERT_FALSE(HasFailure());
    std::size_t mark = first.seen.size();
    type(first, "6\r");
    ASSERT_TRUE(wait_for(first, utf8(u8"信息录入成功！"), mark, 10000)) << first.seen.substr(mark);
    kill(first.pid, SIGKILL);
    wait_end(first, 20000);
    hang_up(first);
    std::string saved = read_file(dir + "/information.txt");
    ASSERT_GT(saved.size(), old.size());
    ASSERT_EQ(saved.substr(0, old.size()), old);

    // The journal up to the save's outcome record: the frames are a kind, a
    // length of four bytes, the payload and a checksum of four.
    std::string records = read_file(dir + journal);
    std::size_t at = records.find('\n') + 1;
    while (at + 9 <= records.size() && records[at] != 'S') {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::uint32_t>(static_cast<unsigned char>(records[at + 1 + i])) << (8 * i);
        at += 9 + length;
    }
    ASSERT_LT(at, records.size()) << "no outcome record";
    ASSERT_EQ(truncate((dir + journal).c_str(), static_cast<off_t>(at)), 0);

    Conversation run = start_on_pty(program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, utf8(u8"恢复上次的数据请输入1，重新开始请输入0："), 0, 20000)) << run.seen;
    mark = run.seen.size();
    type_first(run, "1\r");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！"), mark, 10000)) << run.seen.substr(mark);
    kill(run.pid, SIGKILL);
    wait_end(run, 20000);
    hang_up(run);
    EXPECT_TRUE(read_file(dir + "/information.txt") == saved) << "appended again";
}

// A launcher that left the console with no line input and no echo: the
// program sets them, so answers show as typed and a refused answer ends
// with its line, and gives the launcher its mode back at the end.
TEST(WineConsole, RawConsoleModeIsSetAndGivenBack)
{
    std::string dir = make_temp_dir();
    Conversation run = start_command_on_pty({QUELMORANTIS_TEST_LAUNCH, "--mode", "0", kProgram}, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    std::size_t mark = run.seen.size();
    type_first(run, "abc\r");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << "a refused answer swallowed the keys: " << run.seen;
    EXPECT_NE(run.seen.find("abc", mark), std::string::npos) << "no echo: " << run.seen.substr(mark);
    mark = run.seen.size();
    type(run, "1\r1\rLi Moon\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark, 10000)) << run.seen.substr(mark);
    EXPECT_NE(run.seen.find("Li Moon", mark), std::string::npos) << "no echo: " << run.seen.substr(mark);
    ASSERT_TRUE(console_takes_keys(run));
    mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000));
    ASSERT_TRUE(console_takes_keys(run));
    type(run, "8\r");
    // Wine's console draws what other programs write a character at a time,
    // between escape sequences.
    int status = wait_end(run, 20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
    EXPECT_NE(without_escapes(run.seen.substr(mark)).find("mode=0"), std::string::npos)
        << "the launcher's mode was not given back: " << run.seen.substr(mark);
}

// A launcher that left the console without processed output and with
// DISABLE_NEWLINE_AUTO_RETURN on: the program sets the output mode the
// screens need, so the menu shows line by line as in a plain console, and
// gives the launcher its mode back at the end.
TEST(WineConsole, OutputModeIsSetAndGivenBack)
{
    Conversation run =
        start_command_on_pty({QUELMORANTIS_TEST_LAUNCH, "--output-mode", "8", kProgram}, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    type_first(run, "8\r");
    int status = wait_end(run, 20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
    std::string screen;
    for (char c : without_escapes(run.seen))
        if (c != '\r')
            screen.push_back(c);
    for (const std::string& line : {utf8(u8"            ◇    1.录入选手信息         ◇\n"),
                                    utf8(u8"            ◎                           ◎\n"), "\n" + kChoiceUtf8})
        EXPECT_NE(screen.find(line), std::string::npos) << "not a line of its own: " << line << "\n" << screen;
    EXPECT_NE(screen.find("output-mode=8"), std::string::npos) << "the launcher's mode was not given back: " << screen;
}

// A character outside the basic plane, an emoji, is one key at the pause,
// as on Linux: its second half does not leak into the next answer.
TEST(WineConsole, EmojiAtThePauseIsOneKey)
{
    Conversation run = start_on_pty(kProgram, make_temp_dir(), "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    type_first(run, "7\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, 0, 10000)) << run.seen;
    ASSERT_TRUE(console_takes_keys(run));
    std::size_t mark = run.seen.size();
    type(run, utf8(u8"😀"));
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << run.seen.substr(mark);
    ASSERT_TRUE(console_takes_keys(run));
    type(run, "8\r");
    int status = wait_end(run, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the quit was not taken: " << run.seen.substr(mark);
    hang_up(run);
}

const std::string kNoJournal = utf8(u8"注意：本次运行无法记录录入的数据，运行中断后将无法恢复。");

// Quits from the menu shown last and waits for the program's end.
void quit_from_menu(Conversation& run)
{
    ASSERT_TRUE(console_takes_keys(run));
    type(run, "8\r");
    int status = wait_end(run, 20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
}

// Dismisses the notice that this run keeps no journal.
void dismiss_notice(Conversation& run)
{
    ASSERT_TRUE(wait_for(run, kPauseUtf8, 0, 20000)) << run.seen;
    EXPECT_NE(run.seen.find(kNoJournal), std::string::npos) << run.seen;
    std::size_t mark = run.seen.size();
    type_first(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << run.seen.substr(mark);
}

// A link, or a second name (a hard link), under the journal's name is not
// the run's own journal: what it leads to is neither emptied, nor written,
// nor moved, nor deleted at quit, and the operator is told why this run
// keeps no journal.
TEST(WineConsole, LinkOrSecondNameUnderTheJournalsNameIsRefused)
{
    struct Planted {
        const char* name;
        int (*make)(const char* target, const char* at);
        std::string reason;
    };
    const Planted cases[] = {
        {"symbolic link", symlink, utf8(u8"原因：记录文件的名字.quelmorantis-final.session已被链接")},
        {"hard link", link, utf8(u8"原因：同名的文件.quelmorantis-final.session不是您的")},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        write_file(dir + "/thesis.txt", "my thesis\n");
        std::string target = c.make == symlink ? "thesis.txt" : dir + "/thesis.txt";
        ASSERT_EQ(c.make(target.c_str(), (dir + "/.quelmorantis-final.session").c_str()), 0);
        Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
        dismiss_notice(run);
        EXPECT_NE(run.seen.find(c.reason), std::string::npos) << run.seen;
        quit_from_menu(run);
        EXPECT_EQ(read_file(dir + "/thesis.txt"), "my thesis\n");
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{".quelmorantis-final.session", "thesis.txt"}));
        if (c.make == symlink) {
            char pointed[64] = {};
            EXPECT_EQ(readlink((dir + "/.quelmorantis-final.session").c_str(), pointed, sizeof pointed - 1), 10);
        }
    }
}

// Double-clicked, a program is alone on its console, whose window would
// close the moment it ends: it ends with "请按任意键关闭窗口" under its last
// screen and waits for a key. Started from a console's shell, it ends at
// once. The report does the same.
TEST(WineConsole, AloneOnItsConsoleTheLastScreenWaitsForAKey)
{
    const std::string kHold = utf8(u8"请按任意键关闭窗口");
    struct Started {
        const char* how;
        std::string program;
        std::string keys;  // what ends it
        bool alone;
    };
    const std::string report = QUELMORANTIS_REPORT;
    for (const Started& c : {Started{"double-clicked", kProgram, "8\r", true},
                             Started{"from a console", kProgram, "8\r", false},
                             Started{"the report, double-clicked", report, "", true}}) {
        SCOPED_TRACE(c.how);
        std::string dir = make_temp_dir();
        Conversation run = start_on_pty(c.program, dir, "C.UTF-8", [&] {
            if (c.alone)
                setenv("QUELMORANTIS_OWN_CONSOLE", "1", 1);
        });
        if (!c.keys.empty()) {
            ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
            type_first(run, c.keys);
        }
        if (!c.alone) {
            EXPECT_TRUE(WIFEXITED(wait_end(run, 20000)));
            EXPECT_EQ(run.seen.find(kHold), std::string::npos);
            hang_up(run);
            continue;
        }
        ASSERT_TRUE(wait_for(run, kHold, 0, 20000)) << run.seen;
        drain(run, 500);
        int status;
        EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the window closed before a key";
        type(run, "x");
        EXPECT_TRUE(WIFEXITED(wait_end(run, 20000)));
        hang_up(run);
    }
}

// Opened from inside a zip, a program runs in the system's folder for
// temporary files, which is emptied later: the menu says where the results
// file goes, that it will be lost, and to unzip first.
TEST(WineConsole, RunInTheTemporaryFolderIsWarned)
{
    struct passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    std::string temp = std::string(QUELMORANTIS_WINE_PREFIX) + "/drive_c/users/" + user->pw_name + "/Temp";
    std::string dir = temp + "/quelmorantis-zip-XXXXXX";
    if (!path_exists(temp) || mkdtemp(dir.data()) == nullptr)
        GTEST_SKIP() << "no temporary folder in the prefix: " << temp;
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 20000)) << run.seen;
    drain(run, 300);
    // The console draws a long line in pieces: the words are looked for
    // with its escape sequences taken out.
    std::string shown = without_escapes(run.seen);
    EXPECT_NE(shown.find(utf8(u8"以后会被系统删除")), std::string::npos) << shown;
    EXPECT_NE(shown.find(utf8(u8"请先把压缩包解压")), std::string::npos) << shown;
    quit_from_menu(run);
    remove_tree(dir);
}

// A list of 100 contestants pasted at the console, which the program reads
// a line at a time, is flushed to the disk a few times, not once a line:
// a line's record waits for the next sync while the next line is already
// typed. Killed at the entry's pause, the run comes back with all 100.
TEST(WineConsole, PastedListIsFlushedAFewTimesAndComesBackWhole)
{
    std::string dir = make_temp_dir(), log = make_temp_dir() + "/relay";
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8", [&] {
        setenv("QUELMORANTIS_WINEDEBUG", "+relay", 1);
        setenv("QUELMORANTIS_WINEDEBUG_LOG", log.c_str(), 1);
    });
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 60000)) << run.seen;
    std::string paste = "1\r100\r";
    for (int k = 1; k <= 100; ++k)
        paste += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\r";
    type_first(run, paste);
    ASSERT_TRUE(wait_for(run, kPauseUtf8, 0, 120000)) << run.seen.substr(run.seen.size() - 300);
    kill(run.pid, SIGKILL);
    wait_end(run, 20000);
    hang_up(run);
    std::size_t flushes = count(read_file(log), "Call KERNEL32.FlushFileBuffers(");
    EXPECT_LE(flushes, 3u) << "the journal's making and the paste, at most";

    Conversation restored = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(restored, utf8(u8"恢复上次的数据请输入1，重新开始请输入0："), 0, 20000)) << restored.seen;
    std::size_t mark = restored.seen.size();
    type_first(restored, "1\r");
    ASSERT_TRUE(wait_for(restored, kPauseUtf8, mark, 20000)) << restored.seen.substr(mark);
    EXPECT_NE(without_escapes(restored.seen.substr(mark)).find("Singer100 Song100"), std::string::npos);
    kill(restored.pid, SIGKILL);
    wait_end(restored, 20000);
    hang_up(restored);
}

// A pasted list with a bad line in it, which the console gives a line at a
// time: the refusal shows once, the lines pasted behind the bad one are
// dropped and counted, and every contestant keeps the number its prompt
// showed, also in the restore of the run killed afterwards.
TEST(WineConsole, PastedLinesBehindARefusedOneAreDropped)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, 0, 60000)) << run.seen;
    type_first(run, "1\r3\rJia Song1\rYi Bing Ding\rWu Song2\r");
    const std::string dropped = utf8(u8"之后粘贴的 1 行没有录入，请从 2 号起重新粘贴。");
    ASSERT_TRUE(wait_for(run, dropped, 0, 20000)) << without_escapes(run.seen);
    drain(run, 300);
    // Counted before anything more is typed: wine's console draws the line
    // being read again as keys come.
    EXPECT_EQ(count(without_escapes(run.seen), utf8(u8"这一行有3个词")), 1u) << without_escapes(run.seen);
    ASSERT_TRUE(console_takes_keys(run));
    type(run, "Yi Song3\rWu Song2\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, 0, 20000)) << without_escapes(run.seen);
    kill(run.pid, SIGKILL);
    wait_end(run, 20000);
    hang_up(run);

    Conversation restored = start_on_pty(kProgram, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(restored, utf8(u8"恢复上次的数据请输入1，重新开始请输入0："), 0, 20000)) << restored.seen;
    std::size_t mark = restored.seen.size();
    type_first(restored, "1\r");
    ASSERT_TRUE(wait_for(restored, kPauseUtf8, mark, 20000)) << without_escapes(restored.seen.substr(mark));
    EXPECT_NE(without_escapes(restored.seen.substr(mark)).find(dropped), std::string::npos);
    ASSERT_TRUE(console_takes_keys(restored));
    mark = restored.seen.size();
    type(restored, "x");
    ASSERT_TRUE(wait_for(restored, kChoiceUtf8, mark, 10000));
    ASSERT_TRUE(console_takes_keys(restored));
    mark = restored.seen.size();
    type(restored, "6\r");
    ASSERT_TRUE(wait_for(restored, kPauseUtf8, mark, 10000));
    kill(restored.pid, SIGKILL);
    wait_end(restored, 20000);
    hang_up(restored);
    std::string file = read_file(dir + "/information.txt");
    std::size_t at = 0;
    for (const char* line : {"1\tJia\tSong1\t", "2\tYi\tSong3\t", "3\tWu\tSong2\t"}) {
        at = file.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in " << file;
    }
}

// A journal of the operator's own that everybody may change (an ACE that
// lets Everyone write it, as a file open to all gets) is not offered back:
// its answers may not be the operator's. The operator is told why.
TEST(WineConsole, JournalOthersMayChangeIsRefused)
{
    std::string dir = make_temp_dir();
    Conversation first = one_entered(kProgram, dir, "Li Moon");
    ASSERT_FALSE(HasFailure());
    kill(first.pid, SIGKILL);
    wait_end(first, 20000);
    hang_up(first);
    std::string journal = dir + "/.quelmorantis-final.session";
    ASSERT_TRUE(path_exists(journal));
    std::string before = read_file(journal);
    ASSERT_EQ(chmod(journal.c_str(), 0666), 0);
    Conversation run = start_on_pty(kProgram, dir, "C.UTF-8");
    dismiss_notice(run);
    EXPECT_NE(run.seen.find(utf8(u8"或者别人也能改动它")), std::string::npos) << run.seen;
    quit_from_menu(run);
    EXPECT_EQ(read_file(journal), before);
}

// On the console a failed save says why under "File open error!": here a
// results file made read-only.
TEST(WineConsole, ReadOnlyResultsFileIsToldOnTheConsole)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", "old\r\n");
    ASSERT_EQ(chmod((dir + "/information.txt").c_str(), 0444), 0);
    Conversation run = one_entered(kProgram, dir, "Li Moon");
    ASSERT_FALSE(HasFailure());
    std::size_t mark = run.seen.size();
    type(run, "6\r");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark, 20000)) << run.seen.substr(mark);
    std::string shown = without_escapes(run.seen.substr(mark));
    EXPECT_NE(shown.find("File open error!"), std::string::npos) << shown;
    EXPECT_NE(shown.find(utf8(u8"原因：information.txt 是只读文件，不能改写。")), std::string::npos) << shown;
    kill(run.pid, SIGKILL);
    wait_end(run, 20000);
    hang_up(run);
    EXPECT_EQ(read_file(dir + "/information.txt"), "old\r\n");
}

// Ctrl-Z then Enter, "undo" to every Windows user, ends the program, but
// answers typed since the last save stay in the journal, offered back at
// the next start.
TEST(WineConsole, EndOfInputWithUnsavedAnswersKeepsTheJournal)
{
    std::string dir = make_temp_dir();
    Conversation run = one_entered(kProgram, dir, "Li Moon");
    ASSERT_FALSE(HasFailure());
    signal_keys_off(run);
    type(run, "\x1a\r");
    int status = wait_end(run, 20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
    EXPECT_TRUE(path_exists(dir + "/.quelmorantis-final.session"));

    Conversation next = start_on_pty(kProgram, dir, "C.UTF-8");
    EXPECT_TRUE(wait_for(next, utf8(u8"恢复上次的数据请输入1，重新开始请输入0："), 0, 20000)) << next.seen;
    kill(next.pid, SIGKILL);
    wait_end(next, 20000);
    hang_up(next);
}

// A folder that takes no new file, not even root's (sysfs), is met at the
// start with the notice, not after the contest at the first save.
TEST(WineConsole, FolderTakingNoFileGivesTheNotice)
{
    const std::string folder = "/sys/kernel";
    int probe = open((folder + "/.quelmorantis-probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (probe >= 0) {
        close(probe);
        unlink((folder + "/.quelmorantis-probe").c_str());
        GTEST_SKIP() << folder << " takes new files here";
    }
    Conversation run = start_on_pty(kProgram, folder, "C.UTF-8");
    dismiss_notice(run);
    quit_from_menu(run);
}

}  // namespace
