// A run on a terminal that is cut off loses nothing typed: the next start in
// the same directory offers it back, and the restored run is on the screen
// where it stood and ends as the run would have ended uninterrupted. A
// finished run, and a run off a terminal, leave nothing.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string kOfferLine = utf8(u8"上次运行没有正常结束，录入的数据可以恢复。");
const std::string kOfferPrompt = utf8(u8"恢复上次的数据请输入1，重新开始请输入0：");
const std::string kRetryUtf8 = utf8(u8"输入有误，请重新输入！");

struct Edition {
    std::string program;
    std::string count_prompt_end;  // the end of the first question of entry 1
    std::string quit;
    std::string journal;
};
const Edition kFinalEdition = {QUELMORANTIS_FINAL, utf8(u8"(不超过一百人）"), "8\n", ".quelmorantis-final.session"};
const Edition kEdition3 = {QUELMORANTIS_3_0, utf8(u8"的选手的个数："), "7\n", ".quelmorantis-3.0.session"};

// One step of a session: what the operator types, and the text the program
// then shows last as it waits for the next answer or key.
struct Step {
    std::string keys;
    std::string then;
};

std::string entry_prompt(int k)
{
    std::string prompt = std::to_string(k);
    return prompt.append(utf8(u8"号选手姓名及演唱歌曲："));
}

// A session of whole operations with both editions' entries: three
// contestants entered, two scored, a save, one more scored, a ranking and a
// save. Step n leaves the program where a cut after n steps finds it.
std::vector<Step> session(const Edition& e)
{
    const std::string mark = utf8(u8"请输入评委打分选手的编号：");
    return {
        {"1\n", e.count_prompt_end},
        {"3\n", entry_prompt(1)},
        {utf8(u8"张三 月亮\n"), entry_prompt(2)},  // 3: in the middle of an entry
        {utf8(u8"李四 星星\n"), entry_prompt(3)},
        {"Wang Sun\n", kPauseUtf8},  // 5: in a pause
        {"x", kChoiceUtf8},
        {"2\n", mark},
        {"1\n", utf8(u8"第1位评委：")},
        {"9 8 7 6 5\n", utf8(u8"第6位评委：")},  // 9: in the middle of a scoring
        {"4 3 2 1 10\n", kPauseUtf8},
        {"x", kChoiceUtf8},
        {"6\n", kPauseUtf8},  // 12: in the pause after a save
        {"x", kChoiceUtf8},   // 13: at the menu after a save
        {"2\n", mark},
        {"3\n", utf8(u8"第1位评委：")},
        {"8.5 9 9.5 7 6 8 8 9 10 7.5\n", kPauseUtf8},
        {"x", kChoiceUtf8},
        {"3\n", kPauseUtf8},
        {"x", kChoiceUtf8},
        {"6\n", kPauseUtf8},
        {"x", kChoiceUtf8},
    };
}

// What the screen shows: everything since the last clear.
std::string last_screen(const std::string& seen)
{
    std::size_t at = seen.rfind(kClear);
    return at == std::string::npos ? seen : seen.substr(at + kClear.size());
}

// Types steps [from, to), each once the program waits for it; a key ending
// a pause only once the pause has taken the terminal.
void play(Conversation& run, const std::vector<Step>& steps, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i) {
        std::size_t mark = run.seen.size();
        type(run, steps[i].keys);
        ASSERT_TRUE(wait_for(run, steps[i].then, mark)) << "step " << i << ": " << run.seen.substr(mark);
        if (steps[i].then == kPauseUtf8) {
            ASSERT_TRUE(settles_to(run, false)) << "step " << i;
        }
    }
}

Conversation start(const Edition& e, const std::string& dir, const std::function<void()>& setup = {})
{
    Conversation run = start_on_pty(e.program, dir, "C.UTF-8", setup);
    EXPECT_TRUE(wait_for(run, kChoiceUtf8) || run.seen.find(kOfferPrompt) != std::string::npos) << run.seen;
    return run;
}

void quit(Conversation& run, const Edition& e)
{
    type(run, e.quit);
    int status = wait_end(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
}

// Ends the input with Ctrl-D, which finishes the run wherever it stands.
void end_input(Conversation& run)
{
    type(run, "\x04");
    int status = wait_end(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
}

// The whole session without interruption: the results file it leaves.
std::string uninterrupted(const Edition& e)
{
    std::string dir = make_temp_dir();
    Conversation run = start(e, dir);
    play(run, session(e), 0, session(e).size());
    quit(run, e);
    return read_file(dir + "/information.txt");
}

enum class Cut { kKill, kTerminate, kHangUpSignal, kClosedTerminal, kClosedTerminalHangUpIgnored };

void ignore_hang_up() { std::signal(SIGHUP, SIG_IGN); }

// Cuts the run off; returns its wait status.
int cut_off(Conversation& run, Cut cut)
{
    switch (cut) {
    case Cut::kKill:
        kill(run.pid, SIGKILL);
        break;
    case Cut::kTerminate:
        kill(run.pid, SIGTERM);
        break;
    case Cut::kHangUpSignal:
        kill(run.pid, SIGHUP);
        break;
    case Cut::kClosedTerminal:
    case Cut::kClosedTerminalHangUpIgnored:
        hang_up(run);
        break;
    }
    int status = wait_end(run);
    hang_up(run);
    return status;
}

// Starts on a new terminal in dir, takes the offer with answer, and waits
// for the screen to end in then.
Conversation take_offer(const Edition& e, const std::string& dir, const std::string& answer, const std::string& then)
{
    Conversation run = start_on_pty(e.program, dir, "C.UTF-8");
    EXPECT_TRUE(wait_for(run, kOfferPrompt)) << run.seen;
    std::size_t mark = run.seen.size();
    type(run, answer);
    EXPECT_TRUE(wait_for(run, then, mark)) << run.seen.substr(mark);
    return run;
}

// A session cut off after `done` steps, run ready to be cut.
Conversation cut_after(const Edition& e, const std::string& dir, std::size_t done,
                       const std::function<void()>& setup = {})
{
    Conversation run = start(e, dir, setup);
    play(run, session(e), 0, done);
    return run;
}

struct CutCase {
    const char* name;
    const Edition* edition;
    std::size_t done;
    Cut cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutOff : public testing::TestWithParam<CutCase> {};

// The restored run shows the screen as it stood, answers typed on it
// included, and goes on to the same results file as an uninterrupted run.
// Edition 3.0 appends at every save, so a save replayed as done again would
// show in its file.
TEST_P(CutOff, RestoredRunEndsAsTheUninterruptedOne)
{
    const CutCase& c = GetParam();
    const Edition& e = *c.edition;
    std::vector<Step> steps = session(e);
    std::string expected = uninterrupted(e);
    ASSERT_FALSE(expected.empty());

    std::string dir = make_temp_dir();
    Conversation first = cut_after(e, dir, c.done, c.cut == Cut::kClosedTerminalHangUpIgnored ? ignore_hang_up
                                                                                             : std::function<void()>());
    ASSERT_FALSE(HasFatalFailure());
    std::string screen = last_screen(first.seen);
    int status = cut_off(first, c.cut);
    if (c.cut == Cut::kClosedTerminalHangUpIgnored)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    else
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_TRUE(path_exists(dir + "/" + e.journal));

    Conversation second = take_offer(e, dir, "1\n", steps[c.done - 1].then);
    drain(second, 50);
    EXPECT_EQ(last_screen(second.seen), screen);
    if (steps[c.done - 1].then == kPauseUtf8) {
        ASSERT_TRUE(settles_to(second, false));
    }
    play(second, steps, c.done, steps.size());
    quit(second, e);
    EXPECT_EQ(read_file(dir + "/information.txt"), expected) << shown(read_file(dir + "/information.txt"));
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Journal, CutOff,
    testing::Values(CutCase{"final_entry_kill", &kFinalEdition, 3, Cut::kKill},
                    CutCase{"final_scoring_term", &kFinalEdition, 9, Cut::kTerminate},
                    CutCase{"final_pause_hup", &kFinalEdition, 5, Cut::kHangUpSignal},
                    CutCase{"final_menu_closed", &kFinalEdition, 13, Cut::kClosedTerminal},
                    CutCase{"final_saved_pause_closed_hup_ignored", &kFinalEdition, 12,
                            Cut::kClosedTerminalHangUpIgnored},
                    CutCase{"v3_saved_pause_kill", &kEdition3, 12, Cut::kKill},
                    CutCase{"v3_saved_menu_term", &kEdition3, 13, Cut::kTerminate},
                    CutCase{"v3_entry_closed", &kEdition3, 3, Cut::kClosedTerminal},
                    CutCase{"v3_scoring_closed_hup_ignored", &kEdition3, 9, Cut::kClosedTerminalHangUpIgnored}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Quitting, and an end of input typed at the terminal, finish a run: its
// journal goes, and the next start offers nothing.
TEST(Journal, FinishedRunLeavesNothing)
{
    for (const std::string& end : {kFinalEdition.quit, std::string("\x04")}) {
        std::string dir = make_temp_dir();
        Conversation run = cut_after(kFinalEdition, dir, 6);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(path_exists(dir + "/" + kFinalEdition.journal)) << "no journal while running";
        type(run, end);
        int status = wait_end(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        hang_up(run);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
        Conversation next = start(kFinalEdition, dir);
        EXPECT_EQ(next.seen.find(kOfferPrompt), std::string::npos);
        quit(next, kFinalEdition);
    }
}

// The offer takes 0 or 1 as every numeric answer is taken; 0 starts empty
// and drops the journal for good.
TEST(Journal, OfferTakesZeroOrOneAndZeroStartsEmpty)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 6);
    cut_off(first, Cut::kKill);

    Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kOfferPrompt)) << run.seen;
    EXPECT_EQ(last_screen(run.seen), kOfferLine + "\r\n" + kOfferPrompt);
    for (const char* bad : {"2\n", "x1\n", "-1\n"}) {
        std::size_t mark = run.seen.size();
        type(run, bad);
        ASSERT_TRUE(wait_for(run, kRetryUtf8 + "\r\n" + kOfferPrompt, mark)) << bad << ": " << run.seen.substr(mark);
    }
    std::size_t mark = run.seen.size();
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    type(run, "7\n");
    ASSERT_TRUE(wait_for(run, utf8(u8"没有录入选手信息！"), mark)) << run.seen.substr(mark);
    ASSERT_TRUE(settles_to(run, false));
    mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    quit(run, kFinalEdition);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}

// The end of input at the offer ends the program and keeps the journal, to
// be offered again.
TEST(Journal, EndOfInputAtTheOfferKeepsTheJournal)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 3);
    cut_off(first, Cut::kKill);
    std::string journal = read_file(dir + "/" + kFinalEdition.journal);

    Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kOfferPrompt)) << run.seen;
    type(run, "\x04");
    int status = wait_end(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
    EXPECT_EQ(read_file(dir + "/" + kFinalEdition.journal), journal);

    Conversation again = take_offer(kFinalEdition, dir, "1\n", entry_prompt(2));
    end_input(again);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}

// A second run beside a running one is offered nothing and leaves the
// running one's journal alone; a run off a terminal beside a journal keeps
// none of its own, leaves the journal as it was, and gives its usual bytes.
TEST(Journal, OtherRunsBesideAJournalLeaveItAlone)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 3);
    ASSERT_FALSE(HasFatalFailure());
    std::string journal = read_file(dir + "/" + kFinalEdition.journal);

    Conversation second = start(kFinalEdition, dir);
    EXPECT_EQ(second.seen.find(kOfferPrompt), std::string::npos);
    play(second, session(kFinalEdition), 0, 6);
    quit(second, kFinalEdition);
    EXPECT_EQ(read_file(dir + "/" + kFinalEdition.journal), journal);

    cut_off(first, Cut::kKill);
    std::string script = "1\n1\nA B\n6\n8\n";
    RunResult piped = run_program(kFinalEdition.program, script, dir);
    std::string fresh_dir = make_temp_dir();
    RunResult fresh = run_program(kFinalEdition.program, script, fresh_dir);
    EXPECT_EQ(piped.output, fresh.output);
    EXPECT_EQ(list_dir(fresh_dir), std::vector<std::string>{"information.txt"});
    EXPECT_EQ(read_file(dir + "/" + kFinalEdition.journal), journal);

    Conversation third = take_offer(kFinalEdition, dir, "1\n", entry_prompt(2));
    EXPECT_NE(third.seen.find(utf8(u8"请输入1号选手姓名及演唱歌曲：张三 月亮\r\n")), std::string::npos)
        << third.seen;
    end_input(third);
}

// A record is replayed whole or not at all, and a journal written by
// another version is never replayed.
TEST(Journal, TornLastRecordIsDroppedAndAnotherVersionIsNotOffered)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 3);
    cut_off(first, Cut::kKill);
    std::string path = dir + "/" + kFinalEdition.journal;
    std::string journal = read_file(path);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(journal.size() - 2)), 0);
    Conversation torn = take_offer(kFinalEdition, dir, "1\n", entry_prompt(1));
    drain(torn, 50);
    EXPECT_EQ(torn.seen.find(entry_prompt(2)), std::string::npos) << "the torn answer was replayed";
    cut_off(torn, Cut::kKill);

    std::string version = std::string(" ") + QUELMORANTIS_VERSION + " ";
    journal = read_file(path);
    std::size_t at = journal.find(version);
    ASSERT_NE(at, std::string::npos);
    journal.replace(at, version.size(), " 0.0.0 ");
    write_file(path, journal);
    Conversation other = start(kFinalEdition, dir);
    EXPECT_EQ(other.seen.find(kOfferPrompt), std::string::npos);
    quit(other, kFinalEdition);
}

// The journal holds what the table is built from: a name typed on a UTF-8
// terminal comes back the same on a GBK terminal.
TEST(Journal, RestoredTableDoesNotDependOnTheTerminalsCharacterSet)
{
    std::string locales = make_temp_dir();
    if (!build_gbk_locale(locales))
        GTEST_SKIP() << "no localedef or zh_CN sources here";
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 5);
    cut_off(first, Cut::kKill);

    setenv("LOCPATH", locales.c_str(), 1);
    Conversation run = start_on_pty(kFinalEdition.program, dir, "zh_CN.GBK");
    unsetenv("LOCPATH");
    ASSERT_TRUE(wait_for(run, "恢复上次的数据请输入1，重新开始请输入0：")) << shown(run.seen);
    type(run, "1\n");
    ASSERT_TRUE(wait_for(run, "请按任意键继续. . .")) << shown(run.seen);
    EXPECT_NE(run.seen.find("请输入1号选手姓名及演唱歌曲：张三 月亮"), std::string::npos) << shown(run.seen);
    ASSERT_TRUE(settles_to(run, false));
    std::size_t mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, "请选择您需要的操作：", mark));
    type(run, "6\n");
    ASSERT_TRUE(wait_for(run, "信息录入成功！", mark)) << shown(run.seen);
    ASSERT_TRUE(settles_to(run, false));
    type(run, "x");
    quit(run, kFinalEdition);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\t张三\t月亮\t0.000\t0.000\t0") << shown(file);
}

// Where no journal can be made, the run goes on as it always did, without
// a message.
TEST(Journal, NoneWhereTheDirectoryTakesNoFile)
{
    std::string dir = make_temp_dir();
    // Root may write into any directory: run as nobody then, who owns it.
    constexpr uid_t kNobody = 65534;
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8", [as_root] {
        if (as_root && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
    });
    bool started = wait_for(run, kChoiceUtf8);
    chmod(dir.c_str(), 0755);
    if (!started)
        GTEST_SKIP() << "the built programs lie where nobody may not run them";
    EXPECT_EQ(run.seen.find(kOfferPrompt), std::string::npos);
    play(run, session(kFinalEdition), 0, 6);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
    cut_off(run, Cut::kKill);
    Conversation next = start(kFinalEdition, dir);
    EXPECT_EQ(next.seen.find(kOfferPrompt), std::string::npos);
    quit(next, kFinalEdition);
}

// The system calls of a run on a terminal as strace saw them, with the
// files their descriptors stand for; empty where strace cannot run here.
std::vector<std::string> traced_terminal_run(const std::string& dir, std::size_t steps)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        return {};
    std::string log = make_temp_dir() + "/trace";
    Conversation run = start_command_on_pty(
        {"/usr/bin/strace", "-qq", "-y", "-o", log, "-e", "trace=read,write,fdatasync", kFinalEdition.program}, dir,
        "C.UTF-8", without_leak_check);
    if (!wait_for(run, kChoiceUtf8))
        return {};
    play(run, session(kFinalEdition), 0, steps);
    quit(run, kFinalEdition);
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Each read of answers, and each pause's end, is in the journal and on the
// disk before anything more reaches the screen.
TEST(Journal, EveryAnswerIsSyncedBeforeTheScreenChanges)
{
    std::string dir = make_temp_dir();
    std::vector<std::string> calls = traced_terminal_run(dir, 13);
    if (calls.empty())
        GTEST_SKIP() << "strace cannot trace here";
    const std::string journal = "/" + kFinalEdition.journal + ">";
    int answers = 0;
    bool written = false, synced = true;
    for (const std::string& call : calls) {
        bool to_journal = call.find(journal) != std::string::npos;
        if (starts_with(call, "read(0<") && call.find(") = 0") == std::string::npos) {
            ++answers;
            written = synced = false;
        } else if (starts_with(call, "write(") && to_journal) {
            written = true;
        } else if (starts_with(call, "fdatasync(") && to_journal) {
            synced = written;
        } else if (starts_with(call, "write(1<")) {
            EXPECT_TRUE(synced) << "shown before the journal was synced: " << call;
        }
    }
    EXPECT_GE(answers, 13);
}

}  // namespace
