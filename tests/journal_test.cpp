// A run on a terminal that is cut off loses nothing typed: the next start in
// the same directory offers it back, and the restored run is on the screen
// where it stood and ends as the run would have ended uninterrupted. A
// finished run, and a run off a terminal, leave nothing.
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dialogue.h"
#include "tests/journal_records.h"
#include "session/journal_rules.h"

namespace {

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string kOfferLine = utf8(u8"上次运行没有正常结束，录入的数据可以恢复。");
const std::string kOfferAfterQuitLine = utf8(u8"上次运行退出时还有没写入文件的数据，可以恢复。");
const std::string kKeptAtEndUtf8 = utf8(u8"还有没写入文件的数据，已保留；在这个文件夹再次运行本程序可以恢复。");
const std::string kDropUtf8 =
    utf8(u8"上次的数据里有没写入文件的内容，重新开始就会全部丢失。") + "\r\n" + utf8(u8"确定丢弃请输入1，返回请输入0：");
const std::string kOfferPrompt = utf8(u8"恢复上次的数据请输入1，重新开始请输入0：");
const std::string kRetryUtf8 = utf8(u8"输入有误，请重新输入！");
const std::string kNoJournalUtf8 = utf8(u8"注意：本次运行无法记录录入的数据，运行中断后将无法恢复。");
const std::string kStoppedUtf8 = utf8(u8"注意：录入的数据从此无法记录，运行中断后将无法恢复此后的内容。");
const std::string kInUseUtf8 = utf8(u8"原因：这个文件夹里另一个正在运行的本程序正在使用记录文件。");
const std::string kFolderClosedUtf8 = utf8(u8"原因：当前文件夹不允许新建文件，成绩很可能也无法写入information.txt，"
                                           u8"请换到可以写入的文件夹再运行。");
const std::string kReadOnlyUtf8 = utf8(u8"原因：当前文件夹所在的磁盘只能读不能写，成绩也无法写入information.txt，"
                                       u8"请换到可以写入的文件夹再运行。");
const std::string kDiskFullUtf8 = utf8(u8"原因：磁盘已满，记录写不进去。");

std::string not_own_reason(const std::string& journal)
{
    return utf8(u8"原因：同名的文件") + journal + utf8(u8"不是您的，或者别人也能改动它，为安全起见不使用它。");
}
std::string not_a_file_reason(const std::string& journal)
{
    return utf8(u8"原因：记录文件的名字") + journal + utf8(u8"已被链接、文件夹等不是普通文件的东西占用。");
}
std::string too_large_reason(const std::string& journal)
{
    return utf8(u8"原因：同名的文件") + journal + utf8(u8"太大，不是本程序的记录文件，本程序不改动它。");
}

struct Edition {
    std::string program;
    std::string count_prompt_end;  // the end of the first question of entry 1
    std::string quit;
    std::string journal;
};
const Edition kFinalEdition = {edition_program("quelmorantis-final"), utf8(u8"(不超过一百人）"), "8\n", ".quelmorantis-final.session"};
const Edition kEdition3 = {edition_program("quelmorantis-3.0"), utf8(u8"的选手的个数："), "7\n", ".quelmorantis-3.0.session"};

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

// Starts a run that keeps no journal: its first screen says so and why,
// and waits for a key; the menu comes once the key is typed.
Conversation start_unprotected(const Edition& e, const std::string& dir, const std::string& reason,
                               const std::vector<std::string>& argv_prefix = {},
                               const std::function<void()>& setup = {})
{
    std::vector<std::string> argv = argv_prefix;
    argv.push_back(e.program);
    Conversation run = start_command_on_pty(argv, dir, "C.UTF-8", setup);
    EXPECT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    EXPECT_EQ(run.seen.substr(run.seen.rfind(kClear) + kClear.size()),
              kNoJournalUtf8 + "\r\n" + reason + "\r\n" + kPauseUtf8);
    EXPECT_TRUE(settles_to(run, false));
    std::size_t mark = run.seen.size();
    type(run, "x");
    EXPECT_TRUE(wait_for(run, kChoiceUtf8, mark)) << run.seen.substr(mark);
    return run;
}

void quit(Conversation& run, const Edition& e)
{
    type(run, e.quit);
    int status = wait_end(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(run);
}

// Quits a run that keeps no journal with work unsaved: the quit asks
// first, 0 goes back to the menu, 1 quits.
void quit_confirmed(Conversation& run, const Edition& e)
{
    const std::string question = utf8(u8"还有没写入文件的数据，退出后将丢失。确定退出请输入1，返回请输入0：");
    std::size_t mark = run.seen.size();
    type(run, e.quit);
    ASSERT_TRUE(wait_for(run, question, mark)) << run.seen.substr(mark);
    mark = run.seen.size();
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark)) << run.seen.substr(mark);
    mark = run.seen.size();
    type(run, e.quit);
    ASSERT_TRUE(wait_for(run, question, mark)) << run.seen.substr(mark);
    Edition answered = e;
    answered.quit = "1\n";
    quit(run, answered);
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

// Quitting, and an end of input typed at the terminal (Ctrl-D, typed by
// accident as often as not), finish a run whose work is saved: the journal
// goes, and the next start offers nothing. With work that no save has
// written (a quick 8 typed after the 1 that ends a pause), both keep the
// journal and say so on the last line, and the next start offers it as a
// run that ended with unsaved work.
TEST(Journal, QuitAndEndOfInputKeepOnlyUnsavedWork)
{
    struct Case {
        std::size_t done;
        std::string end;
        bool kept;
    };
    for (const Case& c : {Case{6, kFinalEdition.quit, true}, Case{6, "\x04", true}, Case{13, kFinalEdition.quit, false},
                          Case{13, "\x04", false}}) {
        SCOPED_TRACE(std::to_string(c.done) + " steps, then " + (c.end == "\x04" ? "Ctrl-D" : "quit"));
        std::string dir = make_temp_dir();
        Conversation run = cut_after(kFinalEdition, dir, c.done);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(path_exists(dir + "/" + kFinalEdition.journal)) << "no journal while running";
        type(run, c.end);
        int status = wait_end(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(last_screen(run.seen), c.kept ? kKeptAtEndUtf8 + "\r\n" : "");
        hang_up(run);
        EXPECT_EQ(path_exists(dir + "/" + kFinalEdition.journal), c.kept);
        if (c.kept) {
            Conversation next = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
            ASSERT_TRUE(wait_for(next, kOfferPrompt)) << next.seen;
            EXPECT_EQ(last_screen(next.seen).substr(0, kOfferAfterQuitLine.size()), kOfferAfterQuitLine);
            play(next, {{"1\n", kChoiceUtf8}, {"6\n", kPauseUtf8}, {"x", kChoiceUtf8}}, 0, 3);
            quit(next, kFinalEdition);
        } else {
            Conversation next = start(kFinalEdition, dir);
            EXPECT_EQ(next.seen.find(kOfferPrompt), std::string::npos);
            quit(next, kFinalEdition);
        }
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
}

// The offer takes 0 or 1 as every numeric answer is taken; 0 starts empty
// and drops the journal for good.
TEST(Journal, OfferTakesZeroOrOneAndZeroStartsEmpty)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 6);
    cut_off(first, Cut::kKill);

    // The offer says when the journal was last written, in local time.
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + kFinalEdition.journal).c_str(), &st), 0);
    char written[32];
    std::strftime(written, sizeof written, "%Y-%m-%d %H:%M", std::localtime(&st.st_mtime));
    Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kOfferPrompt)) << run.seen;
    const std::string offer = kOfferLine + "\r\n" + utf8(u8"上次录入时间：") + written + "\r\n" +
                              utf8(u8"共 3 位选手，其中 0 位已打分；还没有写入过文件。") + "\r\n" + kOfferPrompt;
    EXPECT_EQ(last_screen(run.seen), offer);
    for (const char* bad : {"2\n", "x1\n", "-1\n"}) {
        std::size_t mark = run.seen.size();
        type(run, bad);
        ASSERT_TRUE(wait_for(run, kRetryUtf8 + "\r\n" + kOfferPrompt, mark)) << bad << ": " << run.seen.substr(mark);
    }
    // The work was never saved: 0 asks once more, and 0 then goes back to
    // the offer, as it was.
    std::size_t mark = run.seen.size();
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kDropUtf8, mark)) << run.seen.substr(mark);
    mark = run.seen.size();
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kOfferPrompt, mark)) << run.seen.substr(mark);
    EXPECT_EQ(last_screen(run.seen), offer);
    mark = run.seen.size();
    type(run, "0\n");
    ASSERT_TRUE(wait_for(run, kDropUtf8, mark));
    mark = run.seen.size();
    type(run, "1\n");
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
    type(again, "A B\nC D\n");
    ASSERT_TRUE(wait_for(again, kPauseUtf8));
    ASSERT_TRUE(settles_to(again, false));
    play(again, {{"x", kChoiceUtf8}, {"6\n", kPauseUtf8}, {"x", kChoiceUtf8}}, 0, 3);
    quit(again, kFinalEdition);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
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

    // The second copy is told who holds the journal, what two copies
    // saving in one folder do, and how a stopped copy comes back; it may
    // leave at once (0) or go on (1).
    const std::string other_copy =
        kNoJournalUtf8 + "\r\n" + kInUseUtf8 + "\r\n" + utf8(u8"另一个本程序（进程号 ") + std::to_string(first.pid) +
        utf8(u8"）正在这个文件夹里运行。两个程序都写入文件时，information.txt 里是最后写入的那一个的数据。") + "\r\n" +
        utf8(u8"如果那一个是按 Ctrl-Z 暂停的，请退出本程序，回到它的窗口输入 fg 让它继续运行。") + "\r\n" +
        utf8(u8"继续运行请输入1，退出请输入0：");
    Conversation leaving = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(leaving, utf8(u8"退出请输入0："))) << leaving.seen;
    EXPECT_EQ(last_screen(leaving.seen), other_copy);
    type(leaving, "0\n");
    int status = wait_end(leaving);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    hang_up(leaving);

    Conversation second = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(second, utf8(u8"退出请输入0："))) << second.seen;
    EXPECT_EQ(second.seen.find(kOfferPrompt), std::string::npos);
    type(second, "1\n");
    ASSERT_TRUE(wait_for(second, kChoiceUtf8));
    play(second, session(kFinalEdition), 0, 6);
    quit_confirmed(second, kFinalEdition);
    EXPECT_EQ(read_file(dir + "/" + kFinalEdition.journal), journal);
    EXPECT_FALSE(path_exists(dir + "/information.txt")) << "the second copy saved nothing";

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
    cut_off(third, Cut::kKill);
}

// Where each record of a journal starts, after its header line: a kind, a
// length of four bytes (little-endian), the payload and a checksum.
std::vector<std::size_t> record_starts(const std::string& journal)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = journal.find('\n') + 1; at + 5 <= journal.size();) {
        starts.push_back(at);
        std::size_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = length * 256 + static_cast<unsigned char>(journal[at + 1 + i]);
        at += 1 + 4 + length + 4;
    }
    return starts;
}

// The offer counts what the run had taken when it was cut off: a
// contestant is scored once all ten scores are in, one cut off half-way is
// named with the judge it stopped at, and a save cut off after the file
// took it (its outcome never journaled) counts as made.
TEST(Journal, OfferCountsWhatWasTaken)
{
    struct Case {
        const char* name;
        std::size_t done;
        bool cut_after_change;  // the journal cut back to end with the save's change
        const char8_t* told;
        const char8_t* restored_at;  // the end of the screen the restore shows
    };
    const Case cases[] = {
        {"mid-scoring", 9, false,
         u8"共 3 位选手，其中 0 位已打分；还没有写入过文件。\r\n1 号选手打分到第 6 位评委时中断，恢复后从这里继续。\r\n",
         u8"第6位评委："},
        {"scored", 11, false, u8"共 3 位选手，其中 1 位已打分；还没有写入过文件。\r\n", u8"请选择您需要的操作："},
        {"save made, outcome lost", 13, true, u8"共 3 位选手，其中 1 位已打分；最后一次写入文件在 ",
         u8"信息录入成功！请按任意键继续. . ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        Conversation first = cut_after(kFinalEdition, dir, c.done);
        ASSERT_FALSE(HasFatalFailure());
        cut_off(first, Cut::kKill);
        std::string path = dir + "/" + kFinalEdition.journal;
        if (c.cut_after_change) {
            std::string journal = read_file(path);
            std::vector<std::size_t> starts = record_starts(journal);
            auto change = std::find_if(starts.begin(), starts.end(), [&](std::size_t at) { return journal[at] == 'C'; });
            ASSERT_NE(change, starts.end());
            ASSERT_EQ(journal[*(change + 1)], 'S');
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(*(change + 1))), 0);
        }
        Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
        ASSERT_TRUE(wait_for(run, kOfferPrompt)) << run.seen;
        std::string offer = last_screen(run.seen);
        EXPECT_NE(offer.find(utf8(c.told)), std::string::npos) << offer;
        if (c.cut_after_change) {
            EXPECT_NE(offer.find(utf8(u8"，此后没有改动。")), std::string::npos) << offer;
        }
        EXPECT_EQ(offer.find(utf8(u8"中断，恢复后")) != std::string::npos, c.done == 9) << offer;
        type(run, "1\n");
        std::size_t mark = run.seen.size();
        ASSERT_TRUE(wait_for(run, utf8(c.restored_at), mark)) << run.seen.substr(mark);
        cut_off(run, Cut::kKill);
    }
}

// The second copy names the process that holds the journal it could not
// lock, also when the name is pointed at another locked file right after:
// the holder is looked up by the descriptor that failed, not by the name.
TEST(Journal, SecondCopyNamesTheHolderOfTheFileItFailedToLock)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = make_temp_dir();
    Conversation first = start(kFinalEdition, dir);
    ASSERT_FALSE(HasFailure());
    std::string other = dir + "/other";
    write_file(other, "");
    int held = open(other.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);  // locked by this test's process
    Conversation second = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                                                "-e", "inject=flock:delay_exit=1500000:when=1", kFinalEdition.program},
                                               dir, "C.UTF-8", without_leak_check);
    usleep(500000);  // the second copy's lock has failed and waits to return
    ASSERT_EQ(rename(other.c_str(), (dir + "/" + kFinalEdition.journal).c_str()), 0);
    ASSERT_TRUE(wait_for(second, utf8(u8"退出请输入0："), 0, 10000)) << second.seen;
    EXPECT_NE(second.seen.find(utf8(u8"进程号 ") + std::to_string(first.pid) + utf8(u8"）")), std::string::npos)
        << second.seen;
    EXPECT_EQ(second.seen.find(utf8(u8"进程号 ") + std::to_string(getpid())), std::string::npos) << second.seen;
    type(second, "0\n");
    EXPECT_EQ(wait_end(second), 0);
    hang_up(second);
    close(held);
    cut_off(first, Cut::kKill);
}

// Beside a running 3.0, whose saves are appended, a second copy is told
// that both copies' saves end up in the file.
TEST(Journal, SecondCopyOfTheAppendingEditionIsToldBothSavesStay)
{
    std::string dir = make_temp_dir();
    Conversation first = start(kEdition3, dir);
    Conversation second = start_on_pty(kEdition3.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(second, utf8(u8"退出请输入0："))) << second.seen;
    EXPECT_NE(second.seen.find(utf8(u8"两个程序写入的数据都追加在 information.txt 末尾，成绩单只用最后一次写入的。")),
              std::string::npos)
        << second.seen;
    EXPECT_EQ(second.seen.find(utf8(u8"最后写入的那一个的数据")), std::string::npos);
    type(second, "0\n");
    EXPECT_EQ(wait_end(second), 0);
    hang_up(second);
    cut_off(first, Cut::kKill);
}

// A record is replayed whole or not at all. A journal written by another
// version in the same format is offered as any; one of another format is
// never emptied: it is moved aside, bytes and all, under a name that says
// which version wrote it, and the run keeps a new journal.
TEST(Journal, TornLastRecordIsDroppedAndAnotherFormatIsMovedAside)
{
    std::string dir = make_temp_dir();
    Conversation first = cut_after(kFinalEdition, dir, 3);
    cut_off(first, Cut::kKill);
    std::string path = dir + "/" + kFinalEdition.journal;
    std::string journal = read_file(path);
    // The last record is what the table held as the program waited (kind,
    // length, eight bytes, checksum); the answers record before it is torn.
    constexpr std::size_t kWorkRecord = 1 + 4 + 8 + 4;
    ASSERT_EQ(journal[journal.size() - kWorkRecord], 'W');
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(journal.size() - kWorkRecord - 2)), 0);
    Conversation torn = take_offer(kFinalEdition, dir, "1\n", entry_prompt(1));
    drain(torn, 50);
    EXPECT_EQ(torn.seen.find(entry_prompt(2)), std::string::npos) << "the torn answer was replayed";
    cut_off(torn, Cut::kKill);

    std::string version = std::string(" ") + QUELMORANTIS_VERSION + " ";
    journal = read_file(path);
    std::size_t at = journal.find(version);
    ASSERT_NE(at, std::string::npos);
    journal.replace(at, version.size(), " 0.9.0 ");
    write_file(path, journal);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Conversation other_version = take_offer(kFinalEdition, dir, "1\n", entry_prompt(1));
    cut_off(other_version, Cut::kKill);

    std::string old_format = std::string("quelmorantis-final 0.9.0 session journal\n") + "A\x02\0\0\0" + "1\n";
    write_file(path, old_format);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Conversation run = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    EXPECT_EQ(last_screen(run.seen),
              utf8(u8"注意：上次运行留下的记录文件是另一个版本的本程序写的，无法恢复，已改名保存为") +
                  kFinalEdition.journal + ".0.9.0" + utf8(u8"。") + "\r\n" + kPauseUtf8);
    ASSERT_TRUE(settles_to(run, false));
    std::size_t mark = run.seen.size();
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
    EXPECT_EQ(read_file(path + ".0.9.0"), old_format);
    play(run, session(kFinalEdition), 0, 3);
    cut_off(run, Cut::kKill);
    Conversation next = take_offer(kFinalEdition, dir, "1\n", entry_prompt(2));
    cut_off(next, Cut::kKill);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{kFinalEdition.journal, kFinalEdition.journal + ".0.9.0"}));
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

// Where no journal can be made, the run says so before its first menu,
// and goes on as it always did.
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
    Conversation run = start_on_pty(program_for_anyone(kFinalEdition.program), dir, "C.UTF-8", [as_root] {
        if (as_root && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
    });
    bool started = wait_for(run, kPauseUtf8);
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(started) << run.seen;
    EXPECT_EQ(last_screen(run.seen), kNoJournalUtf8 + "\r\n" + kFolderClosedUtf8 + "\r\n" + kPauseUtf8);
    ASSERT_TRUE(settles_to(run, false));
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    play(run, session(kFinalEdition), 0, 6);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
    cut_off(run, Cut::kKill);
    Conversation next = start(kFinalEdition, dir);
    EXPECT_EQ(next.seen.find(kOfferPrompt), std::string::npos);
    quit(next, kFinalEdition);
}

// The lines of a log strace wrote, one call each.
std::vector<std::string> log_lines(const std::string& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The system calls of a run on a terminal as strace saw them, with the
// files their descriptors stand for; empty where strace cannot run here.
std::vector<std::string> traced_terminal_run(const std::string& dir, std::size_t steps,
                                             const std::string& trace = "trace=read,write,fdatasync")
{
    if (access("/usr/bin/strace", X_OK) != 0)
        return {};
    std::string log = make_temp_dir() + "/trace";
    Conversation run = start_command_on_pty(
        {"/usr/bin/strace", "-qq", "-y", "-o", log, "-e", trace, kFinalEdition.program}, dir, "C.UTF-8",
        without_leak_check);
    if (!wait_for(run, kChoiceUtf8))
        return {};
    play(run, session(kFinalEdition), 0, steps);
    quit(run, kFinalEdition);
    return log_lines(log);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Each read of answers is in the journal and on the disk before anything
// more reaches the screen. A pause's end is journaled with no sync of its
// own: the next answers' sync carries it (lost with the power, it only
// brings the pause back).
TEST(Journal, EveryAnswerIsSyncedBeforeTheScreenChanges)
{
    std::string dir = make_temp_dir();
    std::vector<std::string> calls = traced_terminal_run(dir, 13);
    if (calls.empty())
        GTEST_SKIP() << "strace cannot trace here";
    const std::string journal = "/" + kFinalEdition.journal + ">";
    int answers = 0, pauses = 0;
    bool answers_unsynced = false, pause_alone = false;
    for (const std::string& call : calls) {
        bool to_journal = call.find(journal) != std::string::npos;
        if (starts_with(call, "write(") && to_journal) {
            std::size_t quote = call.find('"');
            char kind = quote == std::string::npos ? '?' : call[quote + 1];
            if (kind == 'A') {
                ++answers;
                answers_unsynced = true;
                pause_alone = false;
            } else if (kind == 'P') {
                ++pauses;
                pause_alone = !answers_unsynced;
            }
        } else if (starts_with(call, "fdatasync(") && to_journal) {
            EXPECT_FALSE(pause_alone) << "a pause record was synced on its own";
            answers_unsynced = pause_alone = false;
        } else if (starts_with(call, "write(1<")) {
            EXPECT_FALSE(answers_unsynced) << "shown before the journal was synced: " << call;
        }
    }
    EXPECT_GE(answers, 10);
    EXPECT_GE(pauses, 3);
}

// Everything a typed session syncs: each line the operator types once, the
// journal's folder once when it is made and once when it is removed, and a
// save three times (the new file, the announced change, the folder). A
// save's outcome and a pause's end ride on the next line's sync.
TEST(Journal, TypedSessionSyncsOncePerLineAndThreeTimesPerSave)
{
    std::string dir = make_temp_dir();
    std::vector<Step> steps = session(kFinalEdition);
    std::vector<std::string> calls = traced_terminal_run(dir, steps.size(), "trace=fsync,fdatasync,syncfs");
    if (calls.empty())
        GTEST_SKIP() << "strace cannot trace here";
    int lines = 0, saves = 0;
    for (const Step& step : steps) {
        lines += static_cast<int>(std::count(step.keys.begin(), step.keys.end(), '\n'));
        saves += step.keys == "6\n";
    }
    lines += static_cast<int>(std::count(kFinalEdition.quit.begin(), kFinalEdition.quit.end(), '\n'));
    ASSERT_EQ(saves, 2);
    int syncs = static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return starts_with(call, "fsync(") || starts_with(call, "fdatasync(") || starts_with(call, "syncfs(");
    }));
    EXPECT_EQ(syncs, lines + 3 * saves + 2) << lines << " lines typed";
}

// The one rule both platforms judge a journal by. On a volume that keeps
// no owners (a FAT stick on Windows), owner and permissions tell nothing
// and are not held against it; everything else still is.
TEST(Journal, JudgementOfAJournalsFile)
{
    constexpr std::uint64_t kMax = 8u << 20;
    const JournalFacts own = {true, true, true, true, false, false, 100};
    struct Case {
        const char* name;
        JournalFacts facts;
        JournalTrouble expected;
    };
    auto with = [&](auto change) {
        JournalFacts f = own;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"the operator's own", own, JournalTrouble::kNone},
        {"no plain file", with([](JournalFacts& f) { f.plain_file = false; }), JournalTrouble::kNotAFile},
        {"a second name", with([](JournalFacts& f) { f.one_name = false; }), JournalTrouble::kNotOwn},
        {"another's", with([](JournalFacts& f) { f.operators_own = false; }), JournalTrouble::kNotOwn},
        {"others may read", with([](JournalFacts& f) { f.others_may_read = true; }), JournalTrouble::kNotOwn},
        {"others may change", with([](JournalFacts& f) { f.others_may_change = true; }), JournalTrouble::kNotOwn},
        {"too large", with([&](JournalFacts& f) { f.size = kMax + 1; }), JournalTrouble::kTooLarge},
        {"the largest", with([&](JournalFacts& f) { f.size = kMax; }), JournalTrouble::kNone},
        {"a stick: owner unknown, open to all",
         with([](JournalFacts& f) {
             f.owners_kept = false;
             f.operators_own = false;
             f.others_may_read = f.others_may_change = true;
         }),
         JournalTrouble::kNone},
        {"a stick: a second name", with([](JournalFacts& f) {
             f.owners_kept = false;
             f.one_name = false;
         }),
         JournalTrouble::kNotOwn},
        {"a stick: no plain file", with([](JournalFacts& f) {
             f.owners_kept = false;
             f.plain_file = false;
         }),
         JournalTrouble::kNotAFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_journal(c.facts, kMax), c.expected) << c.name;
}

// ---- journals made by hand ------------------------------------------------

std::string header(const Edition& e)
{
    return journal_header(e.journal.substr(1, e.journal.size() - 1 - std::string(".session").size()));
}

void plant_journal(const std::string& dir, const Edition& e, const std::string& contents)
{
    std::string path = dir + "/" + e.journal;
    write_file(path, contents);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
}

// What a name stands for, to see that nothing touched it: its kind, owner,
// mode, links, size, time and, for a file, its bytes.
std::string state_of(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    std::string state;
    for (long long field : {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_uid),
                            static_cast<long long>(st.st_nlink), static_cast<long long>(st.st_size),
                            static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec)})
        state.append(std::to_string(field)).append(" ");
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20))
        state.append(read_file(path));
    return state;
}

constexpr uid_t kOtherUser = 12345;  // a user of the test's own: no name needed to own a file
constexpr gid_t kOtherGroup = 12345;

// A journal another user could have left: three contestants entered, and
// a save chosen but not yet made.
std::string planted_session(const Edition& e)
{
    return header(e) + record('A', "1\n") + record('A', "3\n") + record('A', "Her One\n") +
           record('A', "Her Two\n") + record('A', "Her Three\n") + record('P', "") + record('A', "6\n");
}

struct Refused {
    const char* name;
    bool needs_root;
    // Puts something under the journal's name in dir; gives the reason
    // line the program must show, and the path whose state must not change.
    std::function<std::string(const std::string& dir, const std::string& journal, std::string* watched)> plant;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedJournal : public testing::TestWithParam<Refused> {};

// Nothing but the operator's own plain file, with one name, that nobody
// else may change, is a journal. Anything else under its name is never
// read, written, cut or removed, nothing it names is touched, no offer is
// made from it and the start does not hang; the operator is told that this
// run keeps no journal, and why.
TEST_P(RefusedJournal, IsLeftAloneAndTheOperatorIsTold)
{
    const Refused& c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const Edition& e = kFinalEdition;
    std::string dir = make_temp_dir();
    std::string watched;
    std::string reason = c.plant(dir, e.journal, &watched);
    std::string where = watched.substr(0, watched.rfind('/'));
    std::string journal_path = where + "/" + e.journal;
    std::string before = state_of(watched), name_before = state_of(journal_path);

    std::function<void()> setup;
    if (std::string(c.name) == "too_large") {
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space
        setup = [] {
            struct rlimit limit {1u << 30, 1u << 30};
            setrlimit(RLIMIT_AS, &limit);
        };
#endif
    }
    Conversation run = start_unprotected(e, where, reason, {}, setup);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.seen.find(kOfferPrompt), std::string::npos);
    play(run, session(e), 0, 6);
    quit_confirmed(run, e);
    EXPECT_EQ(state_of(watched), before);
    EXPECT_EQ(state_of(journal_path), name_before);
    EXPECT_FALSE(path_exists(where + "/information.txt")) << "a planted session was replayed";
}

std::string own_file(const std::string& path, const std::string& contents, mode_t mode)
{
    write_file(path, contents);
    chmod(path.c_str(), mode);
    return path;
}

// A folder others may write, where the journal is planted: sticky like
// /tmp, or a group's setgid folder.
std::string shared_folder(const std::string& dir, mode_t mode)
{
    std::string shared = dir + "/shared";
    mkdir(shared.c_str(), 0700);
    EXPECT_EQ(chown(shared.c_str(), 0, kOtherGroup), 0);
    chmod(shared.c_str(), mode);
    return shared;
}

std::string planted_by_other(const std::string& shared, const std::string& journal, const std::string& contents,
                             mode_t mode)
{
    std::string path = own_file(shared + "/" + journal, contents, mode);
    EXPECT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
    chmod(path.c_str(), mode);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Journal, RefusedJournal,
    testing::Values(
        Refused{"fifo", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = dir + "/" + journal;
                    mkfifo(watched->c_str(), 0600);
                    return not_a_file_reason(journal);
                }},
        Refused{"directory", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = dir + "/" + journal;
                    mkdir(watched->c_str(), 0700);
                    return not_a_file_reason(journal);
                }},
        Refused{"dangling_link", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = dir + "/" + journal;
                    EXPECT_EQ(symlink("nowhere", watched->c_str()), 0);
                    return not_a_file_reason(journal);
                }},
        Refused{"link_to_a_file", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = own_file(dir + "/thesis.txt", "my thesis\n", 0600);
                    EXPECT_EQ(symlink("thesis.txt", (dir + "/" + journal).c_str()), 0);
                    return not_a_file_reason(journal);
                }},
        Refused{"hard_link_to_own_file", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = own_file(dir + "/thesis.txt", "my thesis\n", 0600);
                    EXPECT_EQ(link(watched->c_str(), (dir + "/" + journal).c_str()), 0);
                    return not_own_reason(journal);
                }},
        Refused{"own_file_others_may_change", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = own_file(dir + "/" + journal, planted_session(kFinalEdition), 0666);
                    return not_own_reason(journal);
                }},
        Refused{"own_file_others_may_read", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = own_file(dir + "/" + journal, planted_session(kFinalEdition), 0644);
                    return not_own_reason(journal);
                }},
        Refused{"too_large", false,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = own_file(dir + "/" + journal, "", 0600);
                    EXPECT_EQ(truncate(watched->c_str(), off_t{2} << 30), 0);  // sparse: 2 GiB that take no room
                    return too_large_reason(journal);
                }},
        Refused{"other_users_session_in_sticky_folder", true,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = planted_by_other(shared_folder(dir, 01777), journal, planted_session(kFinalEdition),
                                                0666);
                    return not_own_reason(journal);
                }},
        Refused{"other_users_session_in_group_folder", true,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = planted_by_other(shared_folder(dir, 02770), journal, planted_session(kFinalEdition),
                                                0660);
                    return not_own_reason(journal);
                }},
        Refused{"other_users_private_session", true,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = planted_by_other(shared_folder(dir, 02770), journal, planted_session(kFinalEdition),
                                                0600);
                    return not_own_reason(journal);
                }},
        Refused{"other_users_empty_file", true,
                [](const std::string& dir, const std::string& journal, std::string* watched) {
                    *watched = planted_by_other(shared_folder(dir, 01777), journal, "", 0666);
                    return not_own_reason(journal);
                }}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// strace, to make the file system fail where a test cannot make it so, for
// the journal in dir alone (named as the program names it, and as its
// descriptor stands for it); empty where there is none.
std::vector<std::string> strace_injecting(const std::string& dir, const std::string& injection)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        return {};
    const std::string& journal = kFinalEdition.journal;
    return {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", journal, "-P", dir + "/" + journal,
            "-e", "inject=" + injection};
}

// The final edition started in dir on a terminal under strace_injecting,
// its menu shown; false where there is no strace here.
bool start_injected(const std::string& dir, const std::string& injection, Conversation* run)
{
    std::vector<std::string> strace = strace_injecting(dir, injection);
    if (strace.empty())
        return false;
    strace.push_back(kFinalEdition.program);
    *run = start_command_on_pty(strace, dir, "C.UTF-8", without_leak_check);
    EXPECT_TRUE(wait_for(*run, kChoiceUtf8)) << run->seen;
    return true;
}

// A journal that cannot be kept from the start, for each reason a disk
// gives: the notice, with a reason that says whether the results file is in
// danger too; and no journal left behind.
TEST(Journal, NoJournalFromTheStartIsToldWithItsReason)
{
    struct Case {
        const char* injection;
        std::string reason;
    };
    for (const Case& c : {Case{"openat:error=EACCES", kFolderClosedUtf8}, Case{"openat:error=EROFS", kReadOnlyUtf8},
                          Case{"openat:error=ENOSPC", kDiskFullUtf8}, Case{"write:error=ENOSPC", kDiskFullUtf8}}) {
        SCOPED_TRACE(c.injection);
        std::string dir = make_temp_dir();
        std::vector<std::string> strace = strace_injecting(dir, c.injection);
        if (strace.empty())
            GTEST_SKIP() << "no strace here";
        Conversation run = start_unprotected(kFinalEdition, dir, c.reason, strace, without_leak_check);
        ASSERT_FALSE(HasFatalFailure());
        play(run, session(kFinalEdition), 0, 6);
        quit_confirmed(run, kFinalEdition);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
    }
}

// The disk fills in the middle of a run: the operator is told once, at the
// next pause, and the journal keeps what it held; a cut-off later restores
// that much.
TEST(Journal, JournalStoppingMidRunIsToldOnceAndWhatItHeldComesBack)
{
    std::string dir = make_temp_dir();
    // The journal's start costs no fdatasync (a new file's folder is synced
    // with fsync); syncs 1 and 2 are the first two answers.
    Conversation run;
    if (!start_injected(dir, "fdatasync:error=ENOSPC:when=3", &run))
        GTEST_SKIP() << "no strace here";
    ASSERT_FALSE(HasFailure());
    std::vector<Step> steps = session(kFinalEdition);
    play(run, steps, 0, 5);
    ASSERT_FALSE(HasFatalFailure());
    std::string screen = last_screen(run.seen);
    std::string tail = "Wang Sun\r\n\r\n" + kStoppedUtf8 + "\r\n" + utf8(u8"原因：磁盘已满，记录写不进去。") + "\r\n" + kPauseUtf8;
    EXPECT_EQ(screen.substr(screen.size() - std::min(screen.size(), tail.size())), tail);
    play(run, steps, 5, 11);
    EXPECT_EQ(count(run.seen, kStoppedUtf8), 1u);
    cut_off(run, Cut::kKill);

    Conversation restored = take_offer(kFinalEdition, dir, "1\n", entry_prompt(1));
    drain(restored, 50);
    EXPECT_EQ(restored.seen.find(entry_prompt(2)), std::string::npos);
    cut_off(restored, Cut::kKill);
}

// A quit after the journal stopped says that only what it held up to then
// is kept.
TEST(Journal, QuitAfterTheJournalStoppedSaysWhatIsKept)
{
    std::string dir = make_temp_dir();
    Conversation run;
    if (!start_injected(dir, "fdatasync:error=ENOSPC:when=3", &run))
        GTEST_SKIP() << "no strace here";
    ASSERT_FALSE(HasFailure());
    play(run, session(kFinalEdition), 0, 6);
    ASSERT_FALSE(HasFatalFailure());
    quit(run, kFinalEdition);
    EXPECT_EQ(last_screen(run.seen), utf8(u8"注意：还有没写入文件的数据；记录在运行中途停止了，只保留了停止之前录入的内容，"
                                          u8"在这个文件夹再次运行本程序可以恢复这些；停止之后录入的没有保留下来。") +
                                         "\r\n");
}

// A finished run whose journal cannot be removed empties it instead, and
// the next start offers nothing; where it can be neither removed nor
// emptied, the last line says so.
TEST(Journal, JournalThatCannotBeRemovedIsEmptiedOrTold)
{
    struct Case {
        const char* injection;
        bool told;
    };
    for (const Case& c : {Case{"unlink,unlinkat:error=EPERM", false},
                          Case{"unlink,unlinkat,ftruncate:error=EPERM", true}}) {
        SCOPED_TRACE(c.injection);
        std::string dir = make_temp_dir();
        Conversation run;
        if (!start_injected(dir, c.injection, &run))
            GTEST_SKIP() << "no strace here";
        ASSERT_FALSE(HasFailure());
        play(run, {{"1\n", kFinalEdition.count_prompt_end}, {"1\n", entry_prompt(1)}, {"A B\n", kPauseUtf8},
                   {"x", kChoiceUtf8}, {"6\n", kPauseUtf8}, {"x", kChoiceUtf8}},
             0, 6);
        ASSERT_FALSE(HasFatalFailure());
        quit(run, kFinalEdition);
        std::string told = utf8(u8"注意：记录文件无法删除，也无法清空；下次在这个文件夹运行本程序时会提示恢复，"
                                u8"这时选0重新开始即可，没有数据会丢失。") + "\r\n";
        EXPECT_EQ(last_screen(run.seen), c.told ? told : "");
        ASSERT_TRUE(path_exists(dir + "/" + kFinalEdition.journal)) << "the injection took no effect";
        Conversation next = start_on_pty(kFinalEdition.program, dir, "C.UTF-8");
        ASSERT_TRUE(wait_for(next, c.told ? kOfferPrompt : kChoiceUtf8)) << next.seen;
        if (c.told)
            type(next, "0\n");
        else
            EXPECT_EQ(next.seen.find(kOfferPrompt), std::string::npos);
        cut_off(next, Cut::kKill);
    }
}

// A closed window is never taken for a typed end of input: its journal is
// kept, even right after a save, with SIGHUP at its default or ignored.
TEST(Journal, ClosedTerminalNeverLosesTheJournal)
{
    constexpr int kCloses = 150;
    for (bool ignored : {false, true}) {
        int lost = 0;
        for (int i = 0; i < kCloses; ++i) {
            std::string dir = make_temp_dir();
            Conversation run = start(kFinalEdition, dir, ignored ? ignore_hang_up : std::function<void()>());
            std::size_t mark = run.seen.size();
            type(run, "6\n");
            ASSERT_TRUE(wait_for(run, kPauseUtf8, mark));
            ASSERT_TRUE(settles_to(run, false));
            mark = run.seen.size();
            type(run, "x");
            ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark));
            cut_off(run, Cut::kClosedTerminal);
            lost += path_exists(dir + "/" + kFinalEdition.journal) ? 0 : 1;
            remove_tree(dir);
        }
        EXPECT_EQ(lost, 0) << "of " << kCloses << " closes, SIGHUP " << (ignored ? "ignored" : "at its default");
    }
}

// A read of the terminal that fails (EIO, as for a background job or a
// terminal whose other side went) is a lost terminal even while the
// terminal still answers tcgetattr: the journal is kept, though everything
// was saved, and restores the run; it is no Ctrl-D typed.
TEST(Journal, FailedTerminalReadKeepsTheJournalEvenWithEverythingSaved)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    const Edition& e = kFinalEdition;
    const std::vector<Step> steps = {{"1\n", e.count_prompt_end}, {"1\n", entry_prompt(1)},
                                     {"Li Moon\n", kPauseUtf8},   {"x", kChoiceUtf8},
                                     {"6\n", kPauseUtf8},         {"x", kChoiceUtf8}};
    // The reads of the terminal up to the menu after the save, counted in a
    // run that quits there: the next one is the read made to fail.
    auto traced = [&](const std::string& dir, const std::string& log, const std::string& inject) {
        std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", log, "-P", "/dev/stdin", "-e", "trace=read"};
        if (!inject.empty())
            argv.insert(argv.end(), {"-e", inject});
        argv.push_back(e.program);
        return start_command_on_pty(argv, dir, "C.UTF-8", without_leak_check);
    };
    std::string log = make_temp_dir() + "/trace";
    Conversation counted = traced(make_temp_dir(), log, "");
    ASSERT_TRUE(wait_for(counted, kChoiceUtf8));
    play(counted, steps, 0, steps.size());
    std::vector<std::string> lines = log_lines(log);  // the read now waiting is there too, unfinished
    int reads = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" = ") != std::string::npos;
    }));
    quit(counted, e);
    ASSERT_GE(reads, 6);

    std::string dir = make_temp_dir();
    Conversation run = traced(dir, "/dev/null", "inject=read:error=EIO:when=" + std::to_string(reads + 1));
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    play(run, steps, 0, steps.size());
    int status = wait_end(run);
    EXPECT_TRUE(WIFEXITED(status)) << status << last_screen(run.seen);
    hang_up(run);
    EXPECT_EQ(read_file(dir + "/information.txt").substr(0, 10), "1\tLi\tMoon\t");
    ASSERT_TRUE(path_exists(dir + "/" + e.journal)) << "taken for a Ctrl-D: " << last_screen(run.seen);
    Conversation restored = take_offer(e, dir, "1\n", kChoiceUtf8);
    cut_off(restored, Cut::kKill);
}

// A journal replaced between this run's open and its lock (a run that
// finished removed it, another made a new one) is not the one this run
// keeps: it opens the name again and finds the new journal, not the old
// file nobody will ever find again.
TEST(Journal, JournalReplacedBeforeItsLockIsOpenedAgain)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    const Edition& e = kFinalEdition;
    std::string dir = make_temp_dir();
    auto session_of = [&](const std::string& name) {
        return header(e) + record('A', "1\n") + record('A', "1\n") + record('A', name + " Song\n");
    };
    plant_journal(dir, e, session_of("Old"));
    std::string fresh = dir + "/fresh";
    write_file(fresh, session_of("New"));
    ASSERT_EQ(chmod(fresh.c_str(), 0600), 0);
    Conversation run = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                                             "inject=flock:delay_enter=1500000:when=1", e.program},
                                            dir, "C.UTF-8", without_leak_check);
    usleep(500000);  // the run waits at its first lock now
    ASSERT_EQ(rename(fresh.c_str(), (dir + "/" + e.journal).c_str()), 0);
    ASSERT_TRUE(wait_for(run, kOfferPrompt, 0, 10000)) << run.seen;
    std::size_t mark = run.seen.size();
    type(run, "1\n");
    ASSERT_TRUE(wait_for(run, kPauseUtf8, mark)) << run.seen.substr(mark);
    EXPECT_NE(run.seen.find("New", mark), std::string::npos) << run.seen.substr(mark);
    EXPECT_EQ(run.seen.find("Old", mark), std::string::npos) << run.seen.substr(mark);
    cut_off(run, Cut::kKill);
}

// A name's control characters (in a journal an earlier version kept of
// keys typed with Ctrl-V) reach the screen as ^X, never as the escape
// sequences they would start; the results file keeps them as typed.
TEST(Journal, ControlCharactersInNamesAreShownAsCarets)
{
    std::string dir = make_temp_dir();
    plant_journal(dir, kFinalEdition,
                  header(kFinalEdition) + record('A', "1\n") + record('A', "1\n") + record('A', "a\x1b[31m\x07 b\n"));

    Conversation restored = take_offer(kFinalEdition, dir, "1\n", kPauseUtf8);
    ASSERT_TRUE(settles_to(restored, false));
    play(restored, {{"x", kChoiceUtf8}, {"7\n", kPauseUtf8}}, 0, 2);
    std::string listing = last_screen(restored.seen);
    EXPECT_NE(listing.find("a^[[31m^G"), std::string::npos) << listing;
    EXPECT_EQ(listing.find('\x1b'), std::string::npos) << listing;
    EXPECT_EQ(listing.find('\x07'), std::string::npos) << listing;
    play(restored, {{"x", kChoiceUtf8}, {"6\n", kPauseUtf8}, {"x", kChoiceUtf8}}, 0, 3);
    quit(restored, kFinalEdition);
    const std::string kept = "1\ta\x1b[31m\x07\tb\t";
    EXPECT_EQ(read_file(dir + "/information.txt").substr(0, kept.size()), kept);
}

// A journal whose records all carry good checksums can still hold records
// the program never writes; damaged ones must not pass either. Each ends
// the replay where it stands: what comes before it is restored, the start
// neither crashes nor hangs, and the run goes on from there.
TEST(Journal, DamagedOrImpossibleRecordsEndTheReplayThere)
{
    const Edition& e = kFinalEdition;
    std::string entered = record('A', "1\n") + record('A', "3\n");
    std::string third = record('A', utf8(u8"张三 月亮\n"));
    std::string flipped = third;
    flipped[7] ^= 0x01;
    std::string long_length = record('A', "x\n");
    long_length[3] = 0x10;  // about 1 MB
    struct Case {
        const char* name;
        std::string records;
        std::string screen_ends;  // the restored screen's last words
    };
    for (const Case& c :
         {Case{"checksum", entered + flipped + record('A', utf8(u8"李四 星星\n")), entry_prompt(1)},
          Case{"length", entered + long_length + third, entry_prompt(1)},
          Case{"empty_answers_after_a_refused_token", record('A', "abc") + record('A', ""), kChoiceUtf8 + "abc"},
          Case{"over_long", entered + record('A', std::string(70000, 'x')), entry_prompt(1)},
          Case{"unknown_kind", entered + record('Z', "1\n") + third, entry_prompt(1)},
          Case{"pause_with_a_key", entered + third + record('P', "x"), entry_prompt(2)}}) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        plant_journal(dir, e, header(e) + c.records);
        Conversation run = take_offer(e, dir, "1\n", c.screen_ends);
        drain(run, 50);
        std::string screen = last_screen(run.seen);
        EXPECT_EQ(screen.substr(screen.size() - std::min(screen.size(), c.screen_ends.size())), c.screen_ends);
        EXPECT_EQ(run.seen.find("Sanitizer"), std::string::npos) << run.seen;
        cut_off(run, Cut::kKill);
    }
}

// After a restore, what the journal held beyond its last whole record is
// gone, so that answers typed afterwards follow the restored ones and come
// back after the next cut-off too.
TEST(Journal, AnswersTypedAfterARestoreComeBackAfterTheNextCutOff)
{
    const Edition& e = kFinalEdition;
    std::string dir = make_temp_dir();
    std::string torn = record('A', utf8(u8"张三 月亮\n"));
    plant_journal(dir, e, header(e) + record('A', "1\n") + record('A', "3\n") + torn.substr(0, torn.size() - 2));
    Conversation first = take_offer(e, dir, "1\n", entry_prompt(1));
    std::vector<Step> steps = session(e);
    play(first, steps, 2, 4);
    cut_off(first, Cut::kKill);
    Conversation second = take_offer(e, dir, "1\n", entry_prompt(3));
    cut_off(second, Cut::kKill);
}

// A journal far longer than one read of the file is restored whole.
TEST(Journal, LongJournalIsRestoredWhole)
{
    const Edition& e = kFinalEdition;
    std::string dir = make_temp_dir();
    std::string records;
    for (int i = 0; i < 40; ++i)
        records += record('A', std::string(1000, 'z') + "\n");  // refused choices: the menu again
    records += record('A', "1\n") + record('A', "2\n") + record('A', "Li Moon\n");
    plant_journal(dir, e, header(e) + records);
    Conversation run = take_offer(e, dir, "1\n", entry_prompt(2));
    cut_off(run, Cut::kKill);
}

// A journal of exactly the largest size a journal may have, of answers
// records as long as one read can be, is restored whole; one byte more and
// it is no journal of this program.
TEST(Journal, JournalOfTheLargestSizeIsRestoredAndOneByteMoreIsNot)
{
    const Edition& e = kFinalEdition;
    constexpr std::size_t kLargest = 8u << 20, kRecordFrame = 9, kFullRead = 65536;
    const std::string tail = record('A', "1\n") + record('A', "2\n") + record('A', "Li Moon\n");
    std::string full = record('A', std::string(kFullRead - 1, 'z') + "\n");  // a refused choice
    std::string journal = header(e);
    while (journal.size() + full.size() + kRecordFrame + 2 + tail.size() <= kLargest)
        journal += full;
    std::size_t filler = kLargest - journal.size() - tail.size() - kRecordFrame;
    std::string last = journal + record('A', std::string(filler - 1, 'z') + "\n") + tail;
    ASSERT_EQ(last.size(), kLargest);

    std::string dir = make_temp_dir();
    plant_journal(dir, e, last);
    Conversation run = take_offer(e, dir, "1\n", entry_prompt(2));
    cut_off(run, Cut::kKill);

    std::string over = make_temp_dir();
    plant_journal(over, e, journal + record('A', std::string(filler, 'z') + "\n") + tail);
    Conversation refused = start_unprotected(e, over, too_large_reason(e.journal));
    quit(refused, e);
}

// A change record is eight bytes, the size the save announced. One of
// seven bytes, however whole its frame, ends the replay: the save it
// belongs to is made again (a new file under the name), never taken as
// made on a size read past the record's end.
TEST(Journal, ChangeRecordOfAnotherLengthIsNotTakenAsTheSavesAnnouncement)
{
    const Edition& e = kFinalEdition;
    std::string session_to_save = planted_session(e);
    std::string made = make_temp_dir();
    plant_journal(made, e, session_to_save);
    Conversation first = take_offer(e, made, "1\n", utf8(u8"信息录入成功！") + kPauseUtf8);
    cut_off(first, Cut::kKill);
    std::string results = read_file(made + "/information.txt");
    ASSERT_FALSE(results.empty());
    std::string size8;
    for (int i = 0; i < 8; ++i)
        size8.push_back(static_cast<char>((results.size() >> (8 * i)) & 0xFF));
    for (std::size_t length : {std::size_t{8}, std::size_t{7}}) {
        SCOPED_TRACE(length);
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", results);
        struct stat before;
        ASSERT_EQ(stat((dir + "/information.txt").c_str(), &before), 0);
        plant_journal(dir, e, session_to_save + record('C', size8.substr(0, length)));
        Conversation run = take_offer(e, dir, "1\n", utf8(u8"信息录入成功！") + kPauseUtf8);
        cut_off(run, Cut::kKill);
        struct stat after;
        ASSERT_EQ(stat((dir + "/information.txt").c_str(), &after), 0);
        EXPECT_EQ(read_file(dir + "/information.txt"), results);
        EXPECT_EQ(after.st_ino == before.st_ino, length == 8) << "taken as made, or made again";
    }
}

// The journal's new name is on the disk before anything goes into it.
TEST(Journal, FolderIsSyncedAfterTheJournalIsMade)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = make_temp_dir();
    std::string log = make_temp_dir() + "/trace";
    Conversation run = start_command_on_pty(
        {"/usr/bin/strace", "-qq", "-y", "-o", log, "-e", "trace=openat,fsync,write", kFinalEdition.program}, dir,
        "C.UTF-8", without_leak_check);
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    quit(run, kFinalEdition);
    std::vector<std::string> calls = log_lines(log);
    auto made = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return starts_with(c, "openat(") && c.find(kFinalEdition.journal) != std::string::npos &&
               c.find("O_EXCL") != std::string::npos && c.find("= -1") == std::string::npos;
    });
    ASSERT_NE(made, calls.end());
    auto header_written = std::find_if(made, calls.end(), [](const std::string& c) {
        return starts_with(c, "write(") && c.find(kFinalEdition.journal) != std::string::npos;
    });
    bool synced = std::any_of(made, header_written, [&](const std::string& c) {
        return starts_with(c, "fsync(") && c.find(dir + ">") != std::string::npos;
    });
    EXPECT_TRUE(synced && header_written != calls.end())
        << "no fsync of the folder between the journal's creation and its header";
}

// Edition 3.0 appends at every save: a save done again by a restore would
// be in the file twice. Killed at each system call from its rename to the
// journaling of its outcome, and restored, the run ends with the file of
// the uninterrupted run.
TEST(Journal, SaveCutOffBeforeItsOutcomeIsJournaledIsMadeOnce)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    const Edition& e = kEdition3;
    std::vector<Step> steps = session(e);
    // Step 19 types the second save's choice: the file then holds the first
    // save, so what the replay checks is the end of the file.
    constexpr std::size_t kSave = 19;
    std::string expected = uninterrupted(e);

    std::string log = make_temp_dir() + "/trace";
    Conversation traced = start_command_on_pty({"/usr/bin/strace", "-qq", "-y", "-o", log, e.program},
                                               make_temp_dir(), "C.UTF-8", without_leak_check);
    ASSERT_TRUE(wait_for(traced, kChoiceUtf8));
    play(traced, steps, 0, steps.size());
    quit(traced, e);
    std::vector<std::string> lines = log_lines(log), calls;
    for (const std::string& line : lines)
        calls.push_back(line.substr(0, line.find('(')));
    auto is_rename = [](const std::string& l) {
        return starts_with(l, "renameat(") && l.find("\"information.txt\"") != std::string::npos;
    };
    auto renamed = std::find_if(std::find_if(lines.begin(), lines.end(), is_rename) + 1, lines.end(), is_rename);
    ASSERT_NE(renamed, lines.end());
    auto outcome = std::find_if(renamed, lines.end(), [&](const std::string& l) {
        return starts_with(l, "write(") && l.find(e.journal + ">") != std::string::npos;
    });
    ASSERT_NE(outcome, lines.end());
    std::size_t rename_at = static_cast<std::size_t>(renamed - lines.begin());
    std::size_t outcome_at = static_cast<std::size_t>(outcome - lines.begin());

    // The rename and every call after it up to the journal's write of the
    // outcome: the folder's sync, the closes, the lock's removal, the seek.
    for (std::size_t at = rename_at; at <= outcome_at; ++at) {
        std::string call = calls[at];
        long nth = std::count(calls.begin(), calls.begin() + static_cast<long>(at) + 1, call);
        SCOPED_TRACE("killed entering " + call + " #" + std::to_string(nth));
        std::string dir = make_temp_dir();
        Conversation run = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                                 "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(nth),
                                                 e.program},
                                                dir, "C.UTF-8", without_leak_check);
        ASSERT_TRUE(wait_for(run, kChoiceUtf8));
        play(run, steps, 0, kSave);
        type(run, steps[kSave].keys);
        EXPECT_NE(wait_end(run), -1) << "not killed";
        hang_up(run);
        Conversation restored = take_offer(e, dir, "1\n", steps[kSave].then);
        EXPECT_NE(last_screen(restored.seen).find(utf8(u8"信息录入成功！")), std::string::npos)
            << last_screen(restored.seen);
        ASSERT_TRUE(settles_to(restored, false));
        play(restored, steps, kSave + 1, steps.size());
        quit(restored, e);
        EXPECT_EQ(read_file(dir + "/information.txt"), expected);
    }
}

// Edition 3.0 appends in place to a colleague's file in a group's folder
// (a rename would lose her ownership). Cut off inside the append, with a
// part of the save written after the file's old end, the next start
// completes the append from its finished copy (or, without one, the
// restore cuts the part away before it appends again): the file is a run
// of whole saves, which the report reads.
TEST(Journal, AppendInPlaceCutOffHalfWayIsRepairedByTheRestore)
{
    if (geteuid() != 0 || access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs root, to act as two colleagues, and strace";
    const Edition& e = kEdition3;
    constexpr uid_t kHer = 4242, kOperator = 4343;
    std::string ten = "1\n10\n";
    for (int k = 1; k <= 10; ++k)
        ten += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\n";
    // What the save appends: the same entry saved into no file.
    std::string alone = make_temp_dir();
    RunResult reference = run_program(e.program, ten + "6\n7\n", alone);
    std::string block = read_file(alone + "/information.txt");
    ASSERT_GT(block.size(), 512u);

    std::string top = make_temp_dir();
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);
    std::string dir = top + "/shared";
    ASSERT_EQ(mkdir(dir.c_str(), 0775), 0);
    ASSERT_EQ(chown(dir.c_str(), kHer, kHer), 0);
    ASSERT_EQ(chmod(dir.c_str(), 02775), 0);
    std::string old;
    while (old.size() < 6000)  // more than a page
        old += block;
    std::string path = dir + "/information.txt";
    write_file(path, old);
    ASSERT_EQ(chown(path.c_str(), kHer, kHer), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    auto as_operator = [] {
        gid_t groups[] = {kHer};
        if (setgroups(1, groups) != 0 || setgid(kOperator) != 0 || setuid(kOperator) != 0)
            _exit(126);
    };
    // Killed as it syncs the appended file (the fourth fsync of the run: the
    // first is the new journal's folder, the next two the append's finished
    // copy and its folder): the append is written, not synced.
    Conversation cut = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                             "inject=fsync:signal=KILL:when=4", program_for_anyone(e.program)},
                                            dir, "C.UTF-8", [&] {
                                                as_operator();
                                                without_leak_check();
                                            });
    ASSERT_TRUE(wait_for(cut, kChoiceUtf8)) << cut.seen;
    play(cut, {{ten, kPauseUtf8}, {"x", kChoiceUtf8}}, 0, 2);
    type(cut, "6\n");
    wait_end(cut);
    hang_up(cut);
    ASSERT_TRUE(read_file(path) == old + block) << "not killed at the append's sync";
    // The power went before the sync: only the first 512 bytes made it.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(old.size() + 512)), 0);

    Conversation restored = start_on_pty(program_for_anyone(e.program), dir, "C.UTF-8", as_operator);
    ASSERT_TRUE(wait_for(restored, kOfferPrompt)) << restored.seen;
    std::size_t mark = restored.seen.size();
    type(restored, "1\n");
    ASSERT_TRUE(wait_for(restored, utf8(u8"信息录入成功！"), mark)) << restored.seen.substr(mark);
    cut_off(restored, Cut::kKill);
    EXPECT_TRUE(read_file(path) == old + block) << read_file(path).size() << " bytes, not " << old.size() + block.size();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kHer);
    RunResult report = run_command({QUELMORANTIS_REPORT, "--csv", "--stdout"}, "", dir, 60);
    EXPECT_EQ(report.exit_code, 0) << report.errors;
}

// A folder the operator may write but not read (0300) cannot be opened to
// be synced: its file system is synced instead (syncfs), for the new
// journal before the first screen and for a save before its success is
// shown, so that what the program reports as done outlives a power cut.
TEST(Journal, FolderThatMayNotBeReadIsSyncedThroughItsFileSystem)
{
    if (geteuid() != 0 || access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs root, to be a user the folder's modes bind, and strace";
    constexpr uid_t kOperator = 4343;
    std::string top = make_temp_dir();
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);
    std::string dir = top + "/closed";
    ASSERT_EQ(mkdir(dir.c_str(), 0300), 0);
    ASSERT_EQ(chown(dir.c_str(), kOperator, kOperator), 0);
    // The log in the folder itself, which the operator may write: the way to
    // it may be closed to her.
    std::string log = dir + "/trace";
    Conversation run = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "trace", "-e", "trace=syncfs,renameat,write",
                                             program_for_anyone(kFinalEdition.program)},
                                            dir, "C.UTF-8", [] {
                                                if (setgroups(0, nullptr) != 0 || setgid(kOperator) != 0 ||
                                                    setuid(kOperator) != 0)
                                                    _exit(126);
                                                without_leak_check();
                                            });
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    play(run, {{"6\n", kPauseUtf8}, {"x", kChoiceUtf8}}, 0, 2);
    EXPECT_NE(run.seen.find(utf8(u8"信息录入成功！")), std::string::npos) << run.seen;
    quit(run, kFinalEdition);
    std::vector<std::string> calls = log_lines(log);
    auto first_screen = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return starts_with(c, "write(1,"); });
    EXPECT_NE(std::find_if(calls.begin(), first_screen, [](const std::string& c) { return starts_with(c, "syncfs("); }),
              first_screen)
        << "the new journal's name was not synced before the first screen";
    auto renamed = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return starts_with(c, "renameat(") && c.find("\"information.txt\"") != std::string::npos;
    });
    ASSERT_NE(renamed, calls.end());
    auto shown = std::find_if(renamed, calls.end(), [](const std::string& c) { return starts_with(c, "write(1,"); });
    EXPECT_NE(std::find_if(renamed, shown, [](const std::string& c) { return starts_with(c, "syncfs("); }), shown)
        << "the save was shown as made before its new name was synced";
}

// A journal the program made and then cannot use (its lock refused, as a
// network share without locks refuses it) goes at once: left under the
// name, it would stand in the way of every later start. The run says that
// it keeps no journal.
TEST(Journal, JournalMadeAndRefusedIsRemoved)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    const Edition& e = kFinalEdition;
    std::string dir = make_temp_dir();
    // The run's first flock is the journal's.
    Conversation run = start_command_on_pty({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                                             "inject=flock:error=ENOLCK:when=1", e.program},
                                            dir, "C.UTF-8", without_leak_check);
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    EXPECT_NE(run.seen.find(kNoJournalUtf8), std::string::npos) << run.seen;
    EXPECT_FALSE(path_exists(dir + "/" + e.journal)) << "the journal made was left";
    cut_off(run, Cut::kKill);
}

// The syncs of the journal in a run, under strace: the run's calls as
// strace saw them are in log.
int journal_syncs(const std::string& log)
{
    std::vector<std::string> lines = log_lines(log);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return starts_with(l, "fdatasync("); }));
}

// A list pasted at the terminal is journaled in a few synced records, not
// one per line, and still comes back whole after a cut-off; the key that
// ends a pause is the first one pasted ahead of it, as the terminal gives
// it, also in a restore.
TEST(Journal, PastedListCostsAFewSyncsAndComesBackWhole)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = make_temp_dir();
    std::string log = make_temp_dir() + "/trace";
    Conversation run = start_command_on_pty(
        {"/usr/bin/strace", "-qq", "-o", log, "-e", "trace=fdatasync", kFinalEdition.program}, dir, "C.UTF-8",
        without_leak_check);
    ASSERT_TRUE(wait_for(run, kChoiceUtf8));
    int before = journal_syncs(log);
    std::string paste = "1\n40\n";
    for (int k = 1; k <= 40; ++k)
        paste += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\n";
    std::size_t mark = run.seen.size();
    type(run, paste + "x6\n");
    ASSERT_TRUE(wait_for(run, utf8(u8"信息录入成功！") + kPauseUtf8, mark)) << run.seen.substr(mark);
    EXPECT_LE(journal_syncs(log) - before, 4) << "the paste, and the save's outcome";
    cut_off(run, Cut::kKill);

    Conversation restored = take_offer(kFinalEdition, dir, "1\n", utf8(u8"信息录入成功！") + kPauseUtf8);
    ASSERT_TRUE(settles_to(restored, false));
    play(restored, {{"x", kChoiceUtf8}}, 0, 1);
    quit(restored, kFinalEdition);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(count(file, "\r\n"), 40u * 11) << "saved once, every pasted contestant in it";
    EXPECT_EQ(file.substr(file.rfind("40\tSinger40"), 17), "40\tSinger40\tSong4");
}

// Pasted ahead of the pause that ends an entry, "x8" ends the pause with x
// and quits with 8; an end of input (Ctrl-D) pasted after the lines waits
// for its turn, and keeps the answers before it for the next start.
TEST(Journal, KeysPastedAheadKeepTheirMeaning)
{
    // A key is a letter, or an escape sequence taken whole: Ctrl with an
    // arrow (parameters before the final byte), F1 as SS3 sends it.
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"x", "x"}, {"\x1b[1;5C", "\x1bOP"}}) {
        SCOPED_TRACE(shown(first));
        std::string dir = make_temp_dir();
        Conversation run = start(kFinalEdition, dir);
        type(run, "1\n1\n" + utf8(u8"甲 一") + "\n" + first + "6\n" + second + "8\n");
        int status = wait_end(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.seen;
        hang_up(run);
        EXPECT_EQ(read_file(dir + "/information.txt").substr(0, 8), "1\t甲\t一\t");
        EXPECT_FALSE(path_exists(dir + "/" + kFinalEdition.journal));
    }

    std::string other = make_temp_dir();
    Conversation ended = start(kFinalEdition, other);
    type(ended, "1\n2\nA B\nC D\n\x04");
    int status = wait_end(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(ended.seen.find(kPauseUtf8), std::string::npos) << "the entry ended before the end of input";
    hang_up(ended);
    // Restored, the run is on the screen where it ended: the entry's, the
    // paste's echo having gone with the menu's screen.
    Conversation next = take_offer(kFinalEdition, other, "1\n", kPauseUtf8);
    EXPECT_EQ(last_screen(next.seen), last_screen(ended.seen.substr(0, ended.seen.rfind(kClear))));
    ASSERT_TRUE(settles_to(next, false));
    play(next, {{"x", kChoiceUtf8}, {"7\n", kPauseUtf8}}, 0, 2);
    EXPECT_NE(last_screen(next.seen).find("C"), std::string::npos) << last_screen(next.seen);
    cut_off(next, Cut::kKill);
}

}  // namespace

// With standard output closed, the journal must not become descriptor 1:
// the screens would be written into it. The run keeps a journal that
// restores what was typed.
TEST(Journal, RunWithStandardOutputClosedKeepsAJournalThatRestores)
{
    std::string dir = make_temp_dir();
    Conversation blind = start_on_pty(kFinalEdition.program, dir, "C.UTF-8", [] { close(STDOUT_FILENO); });
    drain(blind, 300);
    type(blind, "1\n2\nLi Lei\n");
    drain(blind, 300);
    type(blind, "Han Meimei\n");
    drain(blind, 300);
    cut_off(blind, Cut::kKill);
    std::string journal = read_file(dir + "/" + kFinalEdition.journal);
    EXPECT_EQ(journal.find("\x1b["), std::string::npos) << "screens were written into the journal";
    Conversation restored = take_offer(kFinalEdition, dir, "1\n", kPauseUtf8);
    EXPECT_NE(last_screen(restored.seen).find("Han Meimei"), std::string::npos) << restored.seen;
    cut_off(restored, Cut::kKill);
}

// A journal of another format is moved aside without replacing anything:
// a file that takes the first name at the last moment (strace makes the
// name look free to every check) is left as it was, and the journal goes
// under the next name.
TEST(Journal, MovingAsideNeverReplacesAFileMadeAtTheLastMoment)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = make_temp_dir();
    std::string path = dir + "/" + kFinalEdition.journal;
    std::string old_format = std::string("quelmorantis-final 0.9.0 session journal\n") + "A\x02\0\0\0" + "1\n";
    write_file(path, old_format);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    write_file(path + ".0.9.0", "made at the last moment");
    std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", path + ".0.9.0",
                                     "-e", "inject=stat,lstat,newfstatat,statx,access,faccessat,faccessat2:error=ENOENT",
                                     kFinalEdition.program};
    Conversation run = start_command_on_pty(argv, dir, "C.UTF-8", without_leak_check);
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    EXPECT_NE(last_screen(run.seen).find(kFinalEdition.journal + ".0.9.0.2"), std::string::npos) << run.seen;
    EXPECT_EQ(read_file(path + ".0.9.0"), "made at the last moment");
    EXPECT_EQ(read_file(path + ".0.9.0.2"), old_format);
    cut_off(run, Cut::kKill);
}

// The journal's new name is on the disk before anything else happens: the
// folder is synced after the move, before the new journal is made.
TEST(Journal, MovedAsideJournalsFolderIsSyncedAtOnce)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = make_temp_dir(), log = make_temp_dir() + "/trace";
    std::string path = dir + "/" + kFinalEdition.journal;
    write_file(path, std::string("quelmorantis-final 0.9.0 session journal\n") + "A\x02\0\0\0" + "1\n");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Conversation run = start_command_on_pty({"/usr/bin/strace", "-qq", "-y", "-o", log, "-e",
                                             "trace=renameat2,rename,link,fsync,openat,write", kFinalEdition.program},
                                            dir, "C.UTF-8", without_leak_check);
    ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
    cut_off(run, Cut::kKill);
    bool moved = false, synced = false;
    for (const std::string& call : log_lines(log)) {
        if ((starts_with(call, "renameat2(") || starts_with(call, "rename(") || starts_with(call, "link(")) &&
            call.find(" = 0") != std::string::npos)
            moved = true;
        else if (moved && starts_with(call, "fsync("))
            synced = true;
        else if (moved && starts_with(call, "openat(") && call.find(kFinalEdition.journal + "\", ") != std::string::npos)
            break;  // the new journal
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(synced) << "the new journal was made before the folder's sync";
}

// A journal write that takes nothing and reports no error (a full disk on
// some file systems) stops the journal for that reason, not for whatever
// error an earlier call left behind.
TEST(Journal, WriteThatTakesNothingIsToldAsAFullDisk)
{
    std::string dir = make_temp_dir();
    Conversation run;
    if (!start_injected(dir, "write:retval=0:when=3", &run))
        GTEST_SKIP() << "no strace here";
    ASSERT_FALSE(HasFailure());
    play(run, session(kFinalEdition), 0, 5);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(run.seen.find(kStoppedUtf8 + "\r\n" + kDiskFullUtf8), std::string::npos) << run.seen;
    cut_off(run, Cut::kKill);
}
