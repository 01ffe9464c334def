// The session's run: the source of answers it hands the console (a replay
// of the journal, then the terminal with every read journaled), the offer
// and the notices at the start, the end of the run, and the lasting steps.
#include "session/session.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "console/console.h"
#include "session/journal.h"
#include "terminal/terminal.h"
#include "text/tokens.h"

namespace {

constexpr char kRestoreOffer[] = "上次运行没有正常结束，录入的数据可以恢复。\n";
constexpr char kRestorePrompt[] = "恢复上次的数据请输入1，重新开始请输入0：";
constexpr char kDropPrompt[] = "确定丢弃请输入1，返回请输入0：";
constexpr char kNotRemoved[] =
    "注意：记录文件无法删除，也无法清空；下次在这个文件夹运行本程序时会提示恢复，"
    "这时选0重新开始即可，没有数据会丢失。\n";
constexpr char kOtherCopyPrompt[] = "继续运行请输入1，退出请输入0：";
constexpr char kNoJournal[] = "注意：本次运行无法记录录入的数据，运行中断后将无法恢复。\n";
constexpr char kJournalStopped[] = "\n注意：录入的数据从此无法记录，运行中断后将无法恢复此后的内容。\n";

struct Session {
    Work work = {};              // what the table holds, as the program tells it
    const WorkWords* words = nullptr;  // what is said of it
    std::string work_journaled;  // the last work record written
    std::string name;            // the journal's file name
    // Replaying a journal: nothing waits, until the journal is used up and
    // the screen as it stood is shown.
    bool replaying = false;
    // Answers records journaled since the last sync without one of their
    // own: lines of a paste, each with the next already typed.
    int deferred = 0;
};

Session session;

// ---- the notices -------------------------------------------------------------

// The line that says why this run keeps no journal; name is the journal's.
void print_trouble(JournalTrouble why, const std::string& name)
{
    switch (why) {
    case JournalTrouble::kNone:
        break;
    case JournalTrouble::kFolderClosed:
        print_text("原因：当前文件夹不允许新建文件，成绩很可能也无法写入information.txt，"
                   "请换到可以写入的文件夹再运行。\n");
        break;
    case JournalTrouble::kReadOnlyDisk:
        print_text("原因：当前文件夹所在的磁盘只能读不能写，成绩也无法写入information.txt，"
                   "请换到可以写入的文件夹再运行。\n");
        break;
    case JournalTrouble::kDiskFull:
        print_text("原因：磁盘已满，记录写不进去。\n");
        break;
    case JournalTrouble::kNotOwn:
        print_format<"原因：同名的文件%s不是您的，或者别人也能改动它，为安全起见不使用它。\n">(name.c_str());
        break;
    case JournalTrouble::kNotAFile:
        print_format<"原因：记录文件的名字%s已被链接、文件夹等不是普通文件的东西占用。\n">(name.c_str());
        break;
    case JournalTrouble::kInUse:
        print_text("原因：这个文件夹里另一个正在运行的本程序正在使用记录文件。\n");
        if (long pid = journal_holder(); pid > 0)
            print_format<"另一个本程序（进程号 %d）正在这个文件夹里运行。">(static_cast<int>(pid));
        else
            print_text("另一个本程序正在这个文件夹里运行。");
        print_text(session.words->two_copies);
        if (terminal_has_job_control())
            print_text("如果那一个是按 Ctrl-Z 暂停的，请退出本程序，回到它的窗口输入 fg 让它继续运行。\n");
        break;
    case JournalTrouble::kTooLarge:
        print_format<"原因：同名的文件%s太大，不是本程序的记录文件，本程序不改动它。\n">(name.c_str());
        break;
    case JournalTrouble::kUnusable:
        print_format<"原因：记录文件%s无法使用。\n">(name.c_str());
        break;
    }
}

// A screen of its own, before the first menu, that the operator must see:
// this run is not protected as they expect. Beside another run of the
// program in the same folder, the operator may rather leave.
void show_notice(const std::string& first_line, JournalTrouble why)
{
    clear_screen();
    print_text(first_line);
    print_trouble(why, session.name);
    if (why == JournalTrouble::kInUse) {
        if (ask_zero_or_one(kOtherCopyPrompt) == 0)
            end_session();
        return;
    }
    pause_screen();
}

// ---- the offer ---------------------------------------------------------------

// A time of the journal's as the offer shows it: the hour alone today.
std::string shown_time(long long seconds)
{
    std::time_t when = static_cast<std::time_t>(seconds), now = std::time(nullptr);
    std::tm then = *std::localtime(&when), today = *std::localtime(&now);
    bool same_day = then.tm_year == today.tm_year && then.tm_yday == today.tm_yday;
    char text[32];
    std::strftime(text, sizeof text, same_day ? "%H:%M" : "%Y-%m-%d %H:%M", &then);
    return text;
}

// What the journal holds, as the offer tells it: a save cut off after it
// announced its change counts as made when the results file has the size
// it announced (the replay then takes it as made too), and with no answer
// after it, nothing has changed since.
JournalSummary told_summary()
{
    JournalSummary summary = journal_summary();
    if (!summary.change_unconfirmed || session.work.results_changed_at == nullptr)
        return summary;
    if (long long at = session.work.results_changed_at(summary.change_size); at != 0) {
        summary.saved_at = at;
        if (!summary.answers_after_change)
            summary.unsaved = false;
    }
    return summary;
}

// What the journal would bring back, as its last run waited for the
// operator: contestants, scores, and whether they are in the file.
void print_summary(const JournalSummary& summary)
{
    if (!summary.work_known)
        return;
    print_format<"共 %d 位选手，其中 %d 位已打分">(summary.entered, summary.scored);
    if (session.words->never_saved == nullptr)
        print_text("。\n");
    else if (summary.saved_at == 0)
        print_text(std::string("；").append(session.words->never_saved));
    else if (summary.unsaved)
        print_format<"；最后一次写入文件在 %s，此后又有改动。\n">(shown_time(summary.saved_at).c_str());
    else
        print_format<"；最后一次写入文件在 %s，此后没有改动。\n">(shown_time(summary.saved_at).c_str());
    if (summary.scoring_judge > 0)
        print_format<"%d 号选手打分到第 %d 位评委时中断，恢复后从这里继续。\n">(summary.scoring_number,
                                                                               summary.scoring_judge);
}

// Offers to bring back the run that was cut off; true when taken. Work
// that no save has written is dropped only on a second answer.
bool offer_restore()
{
    const JournalSummary summary = told_summary();
    for (;;) {
        clear_screen();
        print_text(summary.ended_unsaved ? session.words->offer_after_quit : kRestoreOffer);
        print_format<"上次录入时间：%s\n">(journal_written_at().c_str());
        print_summary(summary);
        if (ask_zero_or_one(kRestorePrompt) == 1)
            return true;
        if (!summary.unsaved)
            return false;
        print_text(session.words->drop_warning);
        if (ask_zero_or_one(kDropPrompt) == 1)
            return false;
    }
}

// ---- the source of answers ------------------------------------------------------

// In a replay, takes the journal's next record of kind. False once the
// replay is over: the journal keeps this run's events from there on, and
// the screen is shown as it stood when the run was cut off, everything
// printed since its last clear with the answers typed on it.
bool replay(JournalRecord kind, std::string* payload)
{
    if (!session.replaying)
        return false;
    if (journal_take(kind, payload))
        return true;
    journal_end_replay();
    session.replaying = false;
    show_held_screen();
    return false;
}

// Journals what the table holds as the program waits for the operator,
// when it changed since the last time: the offer after a cut-off tells it.
// It needs no sync of its own: the answers that follow carry it to the disk.
void journal_work()
{
    if (session.replaying || session.work.entered == nullptr)
        return;
    WorkShown shown = {session.work.entered(), session.work.scored(), session.work.unsaved()};
    if (session.work.scoring != nullptr)
        session.work.scoring(&shown.scoring_number, &shown.scoring_judge);
    std::string work = work_payload(shown);
    if (work == session.work_journaled)
        return;
    session.work_journaled = work;
    journal_append(JournalRecord::kWork, work.data(), work.size(), Durability::kWithNext);
}

// Answers records journaled without a sync of their own: lines of a paste
// that the console gives one at a time, each with the next already there.
// Everything typed is on the disk before the program waits for the
// operator, before a save's change, and every kMostDeferred records.
constexpr int kMostDeferred = 64;

void sync_deferred()
{
    if (session.deferred > 0)
        journal_sync();
    session.deferred = 0;
}

// Before the console waits for the operator (or reads a line already
// typed): the work journaled, and, where nothing typed is waiting, the
// deferred answers made durable.
void before_wait()
{
    journal_work();
    if (!session.replaying && !terminal_line_waiting())
        sync_deferred();
}

// What the console does before it waits for the operator, for a wait that
// begins as the replay ends: the work journaled, the screen written out.
void wait_starts()
{
    before_wait();
    flush_console();
}

std::size_t read_answers(char* buffer, std::size_t size)
{
    std::string answers;
    bool was_replaying = session.replaying;
    if (replay(JournalRecord::kAnswers, &answers)) {
        // The journal holds no empty answers record, nor one over the buffer.
        std::size_t n = answers.copy(buffer, size);
        print_echo(std::string_view(answers).substr(0, n));
        return n;
    }
    // The replay just ended: what the console does before it waits (live,
    // done already) is done now.
    if (was_replaying)
        wait_starts();
    std::size_t n = terminal_read(buffer, size);
    if (n == 0)
        return 0;
    // Before it is journaled, so that a replay sees what the reader saw.
    ideographic_spaces_to_ascii(buffer, n);
    // On the disk before the program acts on any answer in it, or, with a
    // whole line more already typed, before it next waits for the operator.
    bool more = session.deferred < kMostDeferred && terminal_line_waiting();
    journal_append(JournalRecord::kAnswers, buffer, n, more ? Durability::kWithNext : Durability::kNow);
    session.deferred = more ? session.deferred + 1 : 0;
    return n;
}

// The lines already typed behind a refused one, which the console drops:
// journaled only where there were some, and synced, since a replay must
// drop the same lines. A journal without such a record (none waited, or
// an earlier version wrote it) has nothing to drop there.
std::size_t read_waiting_answers(char* buffer, std::size_t size)
{
    std::string dropped;
    if (session.replaying) {
        if (!journal_next_is(JournalRecord::kDropped) || !replay(JournalRecord::kDropped, &dropped))
            return 0;
        std::size_t n = dropped.copy(buffer, size);
        print_echo(std::string_view(dropped).substr(0, n));
        return n;
    }
    std::size_t n = terminal_read_waiting(buffer, size);
    if (n > 0)
        journal_append(JournalRecord::kDropped, buffer, n);
    return n;
}

// A pause record needs no sync of its own: lost with the power, it only
// brings the pause back, and the next answers' sync carries it.
bool wait_key(std::string_view prompt)
{
    std::string none;
    bool was_replaying = session.replaying;
    if (replay(JournalRecord::kPauseEnded, &none))
        return true;
    if (was_replaying)
        wait_starts();
    if (!terminal_wait_key(prompt))
        return false;
    journal_append(JournalRecord::kPauseEnded, "", 0, Durability::kWithNext);
    return true;
}

void tell_journal_stopped()
{
    if (JournalTrouble why = journal_stopped_untold(); why != JournalTrouble::kNone) {
        journal_stop_told();
        print_text(kJournalStopped);
        print_trouble(why, session.name);
    }
}

// Quitting, and an end of input typed at the terminal, finish the run,
// unless the table holds work that no save has written: a quick 8, a
// Ctrl-D or a Ctrl-Z are typed by accident, and the journal then offers
// that work back, saying so. A terminal that went away always leaves the
// journal to be offered, as a run cut off.
const char* end_run()
{
    bool lost = terminal_input_lost();
    bool unsaved = session.work.unsaved != nullptr && session.work.unsaved() && !session.replaying;
    sync_deferred();
    bool kept = journal_kept(), stopped = journal_stopped();
    if (unsaved && !lost)
        journal_append(JournalRecord::kEndedUnsaved, "", 0);
    bool closed = journal_close(!lost && !unsaved ? JournalEnd::kRemove : JournalEnd::kKeep);
    if (unsaved && !lost)
        return !kept ? session.words->lost_at_end
               : stopped ? session.words->kept_until_stopped
                         : session.words->kept_at_end;
    return closed ? nullptr : kNotRemoved;
}

}  // namespace

void start_session(const char* program, const Work& work, const WorkWords& words)
{
    session.work = work;
    session.words = &words;
    console_open();
    if (!input_is_terminal())
        return;
    console_set_source({read_answers, wait_key, tell_journal_stopped, before_wait, end_run, read_waiting_answers});
    session.name = std::string(".") + program + ".session";
    JournalTrouble why = journal_open(program, QUELMORANTIS_VERSION);
    if (!journal_moved_aside().empty()) {
        std::string moved = "注意：上次运行留下的记录文件是另一个版本的本程序写的，无法恢复，已改名保存为" +
                            journal_moved_aside() + "。\n";
        show_notice(moved, why);
    }
    if (why == JournalTrouble::kNone && journal_can_restore() && offer_restore()) {
        journal_start_replay();
        session.replaying = true;
        hold_output();
        return;
    }
    if (why == JournalTrouble::kNone)
        why = journal_start_afresh();
    if (why != JournalTrouble::kNone)
        show_notice(kNoJournal, why);
}

bool session_replaying() { return session.replaying; }

bool session_journaled() { return journal_kept(); }

StepReplay replay_lasting_step(StepOutcome* outcome, std::uint64_t* size)
{
    // A step cut off after it announced its change and before its outcome
    // was journaled may have made the change: done again, a save would be
    // there twice. Every announcement replayed, the last one counts.
    std::string change, payload;
    bool announced = false;
    while (journal_next_is(JournalRecord::kChange) && replay(JournalRecord::kChange, &change))
        announced = true;
    if (replay(JournalRecord::kOutcome, &payload)) {
        *outcome = outcome_of_payload(payload);
        return StepReplay::kOutcomeKnown;
    }
    if (!announced)
        return StepReplay::kNotDone;
    *size = size_of_change_payload(change);
    return StepReplay::kAnnounced;
}

void announce_change(std::uint64_t size)
{
    std::string payload = change_payload(size);
    journal_append(JournalRecord::kChange, payload.data(), payload.size());  // with the answers deferred
    session.deferred = 0;
}

void journal_outcome(const StepOutcome& outcome, StepEnd end)
{
    long long saved_at = end == StepEnd::kSucceeded ? static_cast<long long>(std::time(nullptr)) : 0;
    std::string payload = outcome_payload(outcome, saved_at);
    // A success needs no sync of its own: lost with a power cut, it is found
    // again by the replay, which sees the announced change in the file. A
    // failure is synced, so that the replay never makes a save the operator
    // was told had failed.
    Durability durability = end == StepEnd::kSucceeded ? Durability::kWithNext : Durability::kNow;
    journal_append(JournalRecord::kOutcome, payload.data(), payload.size(), durability);
}
