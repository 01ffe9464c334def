// The console's shared part, the same on every platform: output gathered
// and written out at the right moments, the token reader, the numeric
// questions and their retries, texts cut to their fields, and the session
// journal that lets a run cut off on a terminal be brought back. What the
// platform does with the bytes is in terminal.h.
#include "console/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "text/format.h"
#include "session/journal.h"
#include "terminal/terminal.h"
#include "text/tokens.h"

namespace {

constexpr char kPausePrompt[] = "请按任意键继续. . .";
constexpr char kRetryMessage[] = "输入有误，请重新输入！\n";
constexpr char kRestoreOffer[] = "上次运行没有正常结束，录入的数据可以恢复。\n";
constexpr char kRestoreOfferAfterQuit[] = "上次运行退出时还有没写入文件的数据，可以恢复。\n";
constexpr char kRestorePrompt[] = "恢复上次的数据请输入1，重新开始请输入0：";
constexpr char kDropWarning[] = "上次的数据里有没写入文件的内容，重新开始就会全部丢失。\n";
constexpr char kDropPrompt[] = "确定丢弃请输入1，返回请输入0：";
constexpr char kKeptAtEnd[] = "还有没写入文件的数据，已保留；在这个文件夹再次运行本程序可以恢复。\n";
constexpr char kLostAtEnd[] = "注意：还有没写入文件的数据；本次运行没有记录，这些数据没有保留下来。\n";
constexpr char kOtherCopyPrompt[] = "继续运行请输入1，退出请输入0：";
constexpr char kNoJournal[] = "注意：本次运行无法记录录入的数据，运行中断后将无法恢复。\n";
constexpr char kJournalStopped[] = "\n注意：录入的数据从此无法记录，运行中断后将无法恢复此后的内容。\n";

// A token keeps this many bytes; a longer one is no number, and a text field
// keeps far fewer.
constexpr std::size_t kTokenKeep = 1024;

struct Console {
    Text pending;  // output not yet written
    char in[kJournalAnswersMax];
    std::size_t in_pos = 0, in_len = 0;
    bool in_ended = false;
    Work work = {};            // what the table holds, as the program tells it
    std::string work_journaled;  // the last work record written
    // Replaying a journal: output is held back and nothing waits, until
    // the journal is used up and the screen as it stood is shown.
    bool replaying = false;
    bool opened = false;
    std::string joined_token;  // a token that runs on from one read into the next, put together
};

Console console;

// Writes out what is pending. When standard output is gone there is nobody
// to show it to, so what failed to go out is dropped and the run goes on.
bool flush_output()
{
    if (console.pending.size == 0 || console.replaying)
        return true;
    bool written = terminal_write(text_view(console.pending));
    clear_text(console.pending);
    return written;
}

// Output is written out before every clear, pause and read of the input,
// and at the end. A token already buffered needs no read; on a terminal its
// prompt is written all the same, since somebody is watching.
void flush_on_terminal()
{
    if (output_is_terminal())
        flush_output();
}

// ---- the replay of a journal -----------------------------------------------

// The C1 control that a four-byte GB18030 character stands for (U+0080 to
// U+009F come first among them), or -1 for any other character.
int c1_control(std::string_view c)
{
    if (c.size() != 4 || static_cast<unsigned char>(c[0]) != 0x81 || c[1] != 0x30)
        return -1;
    int index = (static_cast<unsigned char>(c[2]) - 0x81) * 10 + (c[3] - 0x30);
    return index < 32 ? index : -1;
}

// Appends text as a terminal may be given it: a control character, which
// could move the cursor or change the terminal, as ^X (DEL as ^?, a C1
// control as M-^X), as the terminal echoes one typed; line ends and tabs as
// they are.
void append_shown(Text& out, std::string_view text)
{
    while (!text.empty()) {
        std::size_t length = gb_char_length(text);
        unsigned char b = static_cast<unsigned char>(text[0]);
        int c1 = c1_control(text.substr(0, length));
        if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') {
            char shown[] = {'^', static_cast<char>(b + 0x40)};
            append_bytes(out, shown, 2);
        } else if (b == 0x7F) {
            append_text(out, "^?");
        } else if (c1 >= 0) {
            char shown[] = {'M', '-', '^', static_cast<char>(c1 + 0x40)};
            append_bytes(out, shown, 4);
        } else {
            append_bytes(out, text.data(), length);
        }
        text.remove_prefix(length);
    }
}

// What the terminal showed as it echoed answers typed.
void echo_answers(const std::string& typed) { append_shown(console.pending, typed); }

// The replay is over: the screen is shown as it stood when the run was cut
// off, everything printed since its last clear with the answers typed on
// it, and the run goes on live from there.
void show_restored_screen()
{
    console.replaying = false;
    std::string screen(text_view(console.pending));
    clear_text(console.pending);
    append_text(console.pending, terminal_clear());
    append_text(console.pending, screen);
    flush_output();
}

// In a replay, takes the journal's next record of kind. False once the
// replay is over, which then shows the restored screen.
bool replay(JournalRecord kind, std::string* payload)
{
    if (!console.replaying)
        return false;
    if (journal_replay(kind, payload))
        return true;
    show_restored_screen();
    return false;
}

// ---- reading answers --------------------------------------------------------

// Journals what the table holds as the program waits for the operator,
// when it changed since the last time: the offer after a cut-off tells it.
// It needs no sync of its own: the answers that follow carry it to the disk.
void journal_work()
{
    if (console.work.entered == nullptr || !input_is_terminal())
        return;
    int entered = console.work.entered(), scored = console.work.scored();
    char work[kJournalWorkSize] = {
        static_cast<char>(entered & 0xFF), static_cast<char>(entered >> 8), static_cast<char>(scored & 0xFF),
        static_cast<char>(scored >> 8), static_cast<char>(console.work.unsaved() ? 1 : 0),
    };
    if (console.work_journaled.compare(0, std::string::npos, work, sizeof work) == 0)
        return;
    console.work_journaled.assign(work, sizeof work);
    journal_append(JournalRecord::kWork, work, sizeof work, Durability::kWithNext);
}

// An input method's full-width space (U+3000, GBK A1 A1) separates words as
// a space does: it becomes two spaces, which take its two columns on the
// screen, so that the journal and a replay see what the reader sees.
void ideographic_spaces_to_ascii(char* bytes, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        std::size_t length = gb_char_length(std::string_view(bytes + at, size - at));
        if (length == 2 && static_cast<unsigned char>(bytes[at]) == 0xA1 &&
            static_cast<unsigned char>(bytes[at + 1]) == 0xA1)
            bytes[at] = bytes[at + 1] = ' ';
        at += length;
    }
}

bool refill()
{
    if (console.in_ended)
        return false;
    std::string answers;
    if (replay(JournalRecord::kAnswers, &answers)) {
        // The journal holds no empty answers record, nor one over the buffer.
        answers.copy(console.in, sizeof console.in);
        console.in_pos = 0;
        console.in_len = std::min(answers.size(), sizeof console.in);
        echo_answers(answers);
        return console.in_len > 0;
    }
    journal_work();  // before the question shows: a cut-off while it is asked finds it
    flush_output();
    std::size_t n = terminal_read(console.in, sizeof console.in);
    if (n == 0) {
        console.in_ended = true;
        return false;
    }
    if (guarding_typed_work())
        ideographic_spaces_to_ascii(console.in, n);
    // On the disk before the program acts on any answer in it.
    journal_append(JournalRecord::kAnswers, console.in, n);
    console.in_pos = 0;
    console.in_len = n;
    return true;
}

// The next input byte without taking it; -1 at the end of input.
int peek_byte()
{
    if (console.in_pos >= console.in_len && !refill())
        return -1;
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

// The bytes that separate tokens: space, and tab to carriage return. Most
// bytes are above the space and need one comparison.
bool is_blank(unsigned char c) { return c <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r')); }

unsigned char byte_at(std::size_t at) { return static_cast<unsigned char>(console.in[at]); }

// Where the stretch of token bytes that starts at from ends in the buffer.
std::size_t token_end(std::size_t from)
{
    while (from < console.in_len && !is_blank(byte_at(from)))
        ++from;
    return from;
}

// Where the blanks that start at from end in the buffer.
std::size_t blanks_end(std::size_t from)
{
    while (from < console.in_len && is_blank(byte_at(from)))
        ++from;
    return from;
}


// The token that starts at start and reaches the end of what was read: it
// goes on in the next read, or ends with the input.
[[gnu::noinline]] std::string_view join_token(std::size_t start, bool* cut)
{
    std::size_t end = console.in_len;
    console.in_pos = end;
    console.joined_token.assign(console.in + start, std::min(end - start, kTokenKeep));
    *cut = end - start > kTokenKeep;
    while (refill() && !is_blank(byte_at(console.in_pos))) {
        start = console.in_pos;
        end = token_end(start);
        std::size_t kept = std::min(end - start, kTokenKeep - console.joined_token.size());
        console.joined_token.append(console.in + start, kept);
        *cut = *cut || kept < end - start;
        console.in_pos = end;
        if (end < console.in_len)
            break;
    }
    return console.joined_token;
}

// Reads the next whitespace-delimited token, keeping its first kTokenKeep
// bytes; *cut tells whether more were dropped. Ends the session at the end
// of input. The token is seen where it lies in the input buffer, valid
// until the next read of input; only one that runs on into the next read
// is copied, a stretch at a time.
std::string_view next_token(bool* cut);

// What was read holds nothing but blanks: the next token comes after the
// next read.
[[gnu::noinline]] std::string_view next_token_after_refill(bool* cut)
{
    console.in_pos = console.in_len;
    if (!refill())
        end_session();
    return next_token(cut);
}

std::string_view next_token(bool* cut)
{
    flush_on_terminal();
    *cut = false;
    std::size_t start = blanks_end(console.in_pos), end = token_end(start);
    if (end == console.in_len)
        return start == end ? next_token_after_refill(cut) : join_token(start, cut);
    console.in_pos = end;
    std::size_t kept = std::min(end - start, kTokenKeep);
    *cut = kept < end - start;
    return std::string_view(console.in + start, kept);
}

}  // namespace

void discard_line()
{
    int c;
    while ((c = peek_byte()) >= 0) {
        ++console.in_pos;
        if (c == '\n')
            return;
    }
}

namespace {

// A numeric answer as the parse takes it: on a terminal, the full-width
// digits, point and signs of an input method as their ASCII forms.
std::string_view numeric_answer(std::string_view token)
{
    if (!guarding_typed_work())
        return token;
    static std::string ascii;
    ascii = ascii_digits(token);
    return ascii;
}

// Reads one numeric token with parse; on a refused token drops the rest of
// the line, says so, prints the prompt again and reads again.
template <typename Number, typename Parse>
Number ask_number(std::string_view prompt, Parse parse)
{
    for (;;) {
        append_text(console.pending, prompt);
        bool cut;
        std::string_view token = next_token(&cut);
        Number value;
        if (!cut && parse(numeric_answer(token), &value))
            return value;
        discard_line();
        print_text(kRetryMessage);
    }
}

}  // namespace

void console_open()
{
    if (console.opened)
        return;
    console.opened = true;
    terminal_open();
}

void console_open_for_usage()
{
    console.opened = true;
    terminal_open_for_usage();
}

namespace {

bool parse_offer_answer(std::string_view token, int* answer)
{
    return parse_int(token, answer) && (*answer == 0 || *answer == 1);
}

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
        print_text("两个程序都写入文件时，information.txt 里是最后写入的那一个的数据。\n");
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

// Asks prompt until 0 or 1 is answered; the rest of the answer's line is
// no menu choice.
int ask_zero_or_one(const char* prompt)
{
    int answer = ask_number<int>(prompt, parse_offer_answer);
    console.in_pos = console.in_len;
    return answer;
}

// A screen of its own, before the first menu, that the operator must see:
// this run is not protected as they expect. Beside another run of the
// program in the same folder, the operator may rather leave.
void show_notice(const std::string& first_line, JournalTrouble why, const std::string& name)
{
    clear_screen();
    print_text(first_line);
    print_trouble(why, name);
    if (why == JournalTrouble::kInUse) {
        if (ask_zero_or_one(kOtherCopyPrompt) == 0)
            end_session();
        return;
    }
    pause_screen();
}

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

// What the journal would bring back, as its last run waited for the
// operator: contestants, scores, and whether they are in the file.
void print_summary(const JournalSummary& summary)
{
    if (!summary.work_known)
        return;
    print_format<"共 %d 位选手，其中 %d 位已打分；">(summary.entered, summary.scored);
    if (summary.saved_at == 0)
        print_text("还没有写入过文件。\n");
    else if (summary.unsaved)
        print_format<"最后一次写入文件在 %s，此后又有改动。\n">(shown_time(summary.saved_at).c_str());
    else
        print_format<"最后一次写入文件在 %s，此后没有改动。\n">(shown_time(summary.saved_at).c_str());
}

// Offers to bring back the run that was cut off; true when taken. Work
// that no save has written is dropped only on a second answer.
bool offer_restore()
{
    const JournalSummary& summary = journal_summary();
    for (;;) {
        clear_screen();
        print_text(summary.ended_unsaved ? kRestoreOfferAfterQuit : kRestoreOffer);
        print_format<"上次录入时间：%s\n">(journal_written_at().c_str());
        print_summary(summary);
        if (ask_zero_or_one(kRestorePrompt) == 1)
            return true;
        if (!summary.unsaved)
            return false;
        print_text(kDropWarning);
        if (ask_zero_or_one(kDropPrompt) == 1)
            return false;
    }
}

}  // namespace

void start_session(const char* program, const Work& work)
{
    console.work = work;
    console_open();
    if (!input_is_terminal())
        return;
    std::string name = std::string(".") + program + ".session";
    JournalTrouble why = journal_open(program, QUELMORANTIS_VERSION);
    if (!journal_moved_aside().empty()) {
        std::string moved = "注意：上次运行留下的记录文件是另一个版本的本程序写的，无法恢复，已改名保存为" +
                            journal_moved_aside() + "。\n";
        show_notice(moved, why, name);
    }
    if (why == JournalTrouble::kNone && journal_can_restore() && offer_restore()) {
        journal_start_replay();
        console.replaying = true;
        return;
    }
    if (why == JournalTrouble::kNone)
        why = journal_start_afresh();
    if (why != JournalTrouble::kNone)
        show_notice(kNoJournal, why, name);
}

bool session_replaying() { return console.replaying; }

bool guarding_typed_work() { return input_is_terminal(); }

void announce_change(std::string_view change)
{
    journal_append(JournalRecord::kChange, change.data(), change.size());
}

namespace {

// An outcome as the journal keeps it: outcome, reason, error (four bytes)
// and, for a success, its time (eight bytes); little-endian.
std::string outcome_record(const StepOutcome& result, long long saved_at)
{
    std::string record;
    record.push_back(static_cast<char>(result.outcome));
    record.push_back(static_cast<char>(result.reason));
    auto error = static_cast<std::uint32_t>(result.error);
    auto when = static_cast<std::uint64_t>(saved_at);
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<char>((error >> (8 * i)) & 0xFF));
    for (int i = 0; i < 8; ++i)
        record.push_back(static_cast<char>((when >> (8 * i)) & 0xFF));
    return record;
}

StepOutcome outcome_of_record(const std::string& record)
{
    std::uint32_t error = 0;
    for (int i = 0; i < 4; ++i)
        error |= static_cast<std::uint32_t>(static_cast<unsigned char>(record[2 + i])) << (8 * i);
    return {static_cast<unsigned char>(record[0]), static_cast<unsigned char>(record[1]), static_cast<int>(error)};
}

}  // namespace

StepOutcome lasting_step(const std::function<StepOutcome()>& step,
                         const std::function<bool(std::string_view)>& made, int success)
{
    // A step cut off after it announced its change and before its outcome
    // was journaled may have made the change: done again, a save would be
    // there twice. Every announcement replayed, the last one counts.
    std::string change, outcome;
    bool announced = false;
    while (journal_next_is(JournalRecord::kChange) && replay(JournalRecord::kChange, &change))
        announced = true;
    if (replay(JournalRecord::kOutcome, &outcome))
        return outcome_of_record(outcome);
    StepOutcome result = announced && made(change) ? StepOutcome{success, 0, 0} : step();
    long long saved_at = result.outcome == success ? static_cast<long long>(std::time(nullptr)) : 0;
    std::string record = outcome_record(result, saved_at);
    journal_append(JournalRecord::kOutcome, record.data(), record.size());
    return result;
}

bool flush_console() { return flush_output(); }

bool print_error(std::string_view text) { return flush_output() && terminal_write_error(text); }

bool write_bytes(std::string_view bytes) { return flush_output() && terminal_write_bytes(bytes); }

void print_text(std::string_view text) { append_text(console.pending, text); }

Text& pending_output() { return console.pending; }

void show_safely_from(std::size_t from)
{
    if (!output_is_terminal() || from >= console.pending.size)
        return;
    std::string_view added = text_view(console.pending).substr(from);
    bool plain = std::none_of(added.begin(), added.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b == 0x7F || b == 0x81;
    });
    if (plain)
        return;
    std::string copy(added);
    console.pending.size = from;
    append_shown(console.pending, copy);
}

void clear_screen()
{
    if (console.replaying) {
        clear_text(console.pending);  // a screen nobody sees; the last one is shown when the replay is over
        return;
    }
    flush_output();
    append_text(console.pending, terminal_clear());
}

namespace {

// How many bytes the key at the start of text takes: an escape sequence
// (CSI, SS3, or an Alt-modified key), or one character.
std::size_t key_length(std::string_view text)
{
    if (text[0] != '\x1b' || text.size() == 1)
        return gb_char_length(text);
    if (text[1] == 'O')
        return std::min<std::size_t>(3, text.size());
    if (text[1] != '[')
        return 2;
    std::size_t at = 2;
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
           static_cast<unsigned char>(text[at]) <= 0x3F)
        ++at;
    return std::min(at + 1, text.size());
}

// A pause with lines typed ahead of it in the input buffer, read from the
// terminal together with the line before them: its key is the first one
// typed ahead, as the terminal would have given it, and the rest of that
// line is the next answer. The rest of the line being read stays first.
// True when a key was taken so; a replay takes it the same way.
bool take_key_ahead()
{
    if (!input_is_terminal())
        return false;  // off a terminal the pause takes no key at all
    std::size_t at = console.in_pos;
    if (at > 0 && console.in[at - 1] != '\n') {
        const void* end = std::memchr(console.in + at, '\n', console.in_len - at);
        at = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - console.in) + 1 : console.in_len;
    }
    if (at >= console.in_len)
        return false;
    std::size_t length = key_length(std::string_view(console.in + at, console.in_len - at));
    std::memmove(console.in + at, console.in + at + length, console.in_len - at - length);
    console.in_len -= length;
    return true;
}

}  // namespace

void pause_screen()
{
    if (journal_stopped())
        print_text(kJournalStopped);
    print_text(kPausePrompt);
    std::string none;
    if (!take_key_ahead() && !replay(JournalRecord::kPauseEnded, &none)) {
        journal_work();
        flush_output();
        if (!terminal_wait_key(kPausePrompt))
            end_session();
        journal_append(JournalRecord::kPauseEnded, "", 0);
    }
    print_text("\n");
}

int ask_int(std::string_view prompt) { return ask_number<int>(prompt, parse_int); }

double ask_score(std::string_view prompt) { return ask_number<double>(prompt, parse_score); }

bool read_choice(int* choice)
{
    bool cut;
    std::string_view token = next_token(&cut);
    if (!cut && parse_int(numeric_answer(token), choice))
        return true;
    discard_line();
    return false;
}

int words_on_line_ahead()
{
    if (!guarding_typed_work())
        return 0;
    flush_on_terminal();
    std::size_t start = blanks_end(console.in_pos);
    while (start == console.in_len) {
        console.in_pos = console.in_len;
        if (!refill())
            end_session();
        start = blanks_end(0);
    }
    // Only blanks between the line's start and the word: a read starts a
    // line, as a terminal gives whole lines.
    for (std::size_t at = start; at > 0 && console.in[at - 1] != '\n'; --at) {
        if (!is_blank(byte_at(at - 1)))
            return 0;
    }
    int words = 0;
    for (std::size_t at = start; at < console.in_len && console.in[at] != '\n';) {
        ++words;
        at = token_end(at);
        while (at < console.in_len && console.in[at] != '\n' && is_blank(byte_at(at)))
            ++at;
    }
    return words;
}

void read_text(char* field, std::size_t field_size)
{
    bool cut;
    std::string_view token = next_token(&cut);
    std::size_t kept = gb_fit(token, field_size - 1);
    std::memcpy(field, token.data(), kept);
    std::memset(field + kept, 0, field_size - kept);
}

void end_session()
{
    // Quitting, and an end of input typed at the terminal, finish the run,
    // unless the table holds work that no save has written: a quick 8, a
    // Ctrl-D or a Ctrl-Z are typed by accident, and the journal then offers
    // that work back, saying so. A terminal that went away always leaves
    // the journal to be offered, as a run cut off.
    bool lost = terminal_input_lost();
    bool unsaved = console.work.unsaved != nullptr && console.work.unsaved() && !console.replaying;
    bool kept = journal_kept();
    if (unsaved && !lost)
        journal_append(JournalRecord::kEndedUnsaved, "", 0);
    journal_close(!lost && !unsaved);
    terminal_close();
    clear_screen();
    if (unsaved && !lost && guarding_typed_work())
        print_text(kept ? kKeptAtEnd : kLostAtEnd);
    flush_output();
    std::exit(0);
}
