// The session journal's format and its replay, the same on every platform;
// the file itself is the platform's (journal_file.h). The file is read as a
// stream, a window at a time, so that memory stays bounded whatever it
// holds.
#include "session/journal.h"

#include <algorithm>
#include <cstdint>

#include "session/journal_file.h"

namespace {

enum class State {
    kNone,       // no journal in this run
    kHeld,       // opened and locked, what it holds not yet decided on
    kReplaying,  // its records are being replayed
    kKeeping,    // this run's events go in
    kStopped,    // taken up, but no more events go in: a write failed
};

// The journal's format, named in its header: a journal of another format is
// moved aside, never read as this one.
constexpr char kFormat[] = "4";

// A window on the file: the bytes from start on.
struct Window {
    std::uint64_t start = 0;
    std::string bytes;
};

struct Journal {
    State state = State::kNone;
    JournalTrouble stopped_why = JournalTrouble::kNone;  // why the keeping stopped, until told
    std::string header;     // the line that names the program, its version and the format
    std::string moved_aside;
    Window window;
    std::uint64_t valid = 0;    // the end of its last whole record
    bool has_answers = false;   // one of its whole records is a read of answers
    std::uint64_t next = 0;     // during a replay: where the next record starts
    std::uint64_t size = 0;     // while keeping: the bytes in the file
    JournalSummary summary;     // what the journal of the last run holds
    long holder = 0;            // the process holding the journal, when in use
};

Journal journal;

// A record: kind (1 byte), payload length (4 bytes), payload, checksum of
// the three before it (4 bytes); numbers little-endian.
constexpr std::size_t kFrame = 1 + 4 + 4;
constexpr std::size_t kWindowSize = 2 * (kFrame + kJournalAnswersMax);
// A header line is short; a longer first line is no header of ours.
constexpr std::size_t kHeaderMax = 128;

std::uint32_t crc32(const char* data, std::size_t size)
{
    static std::uint32_t table[256];
    if (table[1] == 0) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const char* in)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

// The bytes [at, at + size) of the file, read into the window where they
// are not in it yet; nullptr where the file ends before (or a read failed).
const char* bytes_at(std::uint64_t at, std::size_t size)
{
    Window& w = journal.window;
    if (at < w.start || at + size > w.start + w.bytes.size()) {
        w.start = at;
        w.bytes.resize(std::max(size, kWindowSize));
        std::size_t got = 0;
        if (!journal_file_read_at(at, w.bytes.data(), w.bytes.size(), &got))
            got = 0;
        w.bytes.resize(got);
        if (got < size)
            return nullptr;
    }
    return w.bytes.data() + (at - w.start);
}

// The length of the whole record that starts at at, or 0 when none does:
// the file ends inside it, its checksum does not match, or it is none the
// program could have written.
std::size_t record_at(std::uint64_t at)
{
    const char* frame = bytes_at(at, 1 + 4);
    if (frame == nullptr)
        return 0;
    std::size_t length = get_u32(frame + 1);
    if (!record_fits(frame[0], length))
        return 0;
    std::size_t body = 1 + 4 + length;
    const char* record = bytes_at(at, body + 4);
    return record != nullptr && crc32(record, body) == get_u32(record + body) ? body + 4 : 0;
}

std::string encode(JournalRecord kind, const char* data, std::size_t size)
{
    std::string record;
    record.reserve(kFrame + size);
    record.push_back(static_cast<char>(kind));
    put_u32(record, static_cast<std::uint32_t>(size));
    record.append(data, size);
    put_u32(record, crc32(record.data(), record.size()));
    return record;
}

// No more events go in from here on; the journal on the disk stays as it
// is, to be offered if the run is cut off.
void stop_keeping()
{
    journal.state = State::kStopped;
    journal.stopped_why = journal_file_trouble();
    if (journal.stopped_why == JournalTrouble::kNone)
        journal.stopped_why = JournalTrouble::kUnusable;
}

// Keeping from here on, the file cut to its first size bytes.
void keep_from(std::uint64_t size)
{
    journal.window = Window();
    if (journal_file_cut(static_cast<std::size_t>(size))) {
        journal.size = size;
        journal.state = State::kKeeping;
    } else {
        stop_keeping();
    }
}

enum class Kind {
    kOurs,          // this program's journal, in this format: its records count
    kOtherFormat,   // this program's journal, of another format or version of it
    kNotAJournal,   // anything else: what it holds counts for nothing
};

// A version as a header names it: short, and of the characters a file name
// may take anywhere.
bool is_version(const std::string& v)
{
    return !v.empty() && v.size() <= 32 &&
           std::all_of(v.begin(), v.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                      c == '-' || c == '+' || c == '_';
           });
}

// What the file holds, from its first line: "<program> <version> session
// journal, format <n>" (the first format named none). *version is the
// version it names, *header_size the length of that line.
Kind classify(const char* program, std::string* version, std::size_t* header_size)
{
    std::size_t got = 0;
    char head[kHeaderMax];
    if (!journal_file_read_at(0, head, sizeof head, &got))
        return Kind::kNotAJournal;
    std::string line(head, got);
    std::size_t end = line.find('\n');
    std::string start = std::string(program) + " ";
    if (end == std::string::npos || line.compare(0, start.size(), start) != 0)
        return Kind::kNotAJournal;
    line.resize(end + 1);
    std::size_t space = line.find(' ', start.size());
    if (space == std::string::npos)
        return Kind::kNotAJournal;
    *version = line.substr(start.size(), space - start.size());
    if (!is_version(*version) || line.compare(space, 16, " session journal") != 0)
        return Kind::kNotAJournal;
    *header_size = line.size();
    return line.compare(space, std::string::npos, std::string(" session journal, format ") + kFormat + "\n") == 0
               ? Kind::kOurs
               : Kind::kOtherFormat;
}

// Checks the records of a journal of ours once, at opening, from the end
// of its header: where the whole ones end, and whether one of them is a
// read of answers.
void scan_records(std::uint64_t at)
{
    journal.next = at;
    JournalSummary& summary = journal.summary;
    summary = JournalSummary();
    while (std::size_t length = record_at(at)) {
        const char* r = bytes_at(at, length);
        auto kind = static_cast<JournalRecord>(r[0]);
        std::string_view payload(r + 1 + 4, length - kFrame);
        if (kind == JournalRecord::kAnswers) {
            journal.has_answers = true;
            summary.answers_after_change = true;
        }
        if (kind == JournalRecord::kWork) {
            WorkShown work = work_of_payload(payload);
            summary.work_known = true;
            summary.entered = work.entered;
            summary.scored = work.scored;
            summary.unsaved = work.unsaved;
            summary.scoring_number = work.scoring_number;
            summary.scoring_judge = work.scoring_judge;
        }
        if (kind == JournalRecord::kChange) {
            summary.change_unconfirmed = true;
            summary.change_size = size_of_change_payload(payload);
            summary.answers_after_change = false;
        }
        if (kind == JournalRecord::kOutcome) {
            summary.change_unconfirmed = false;
            if (long long saved_at = saved_at_of_payload(payload); saved_at != 0)
                summary.saved_at = saved_at;
        }
        summary.ended_unsaved = kind == JournalRecord::kEndedUnsaved;
        at += length;
    }
    journal.valid = at;
}

// During a replay: passes over the records that only tell the offer what
// the journal holds.
void skip_work_records()
{
    while (journal.next < journal.valid) {
        const char* at = bytes_at(journal.next, 1);
        if (at == nullptr || *at != static_cast<char>(JournalRecord::kWork))
            return;
        journal.next += record_at(journal.next);
    }
}

// A failure to keep the journal from the start: what the last run left
// must not come back, so the file goes.
JournalTrouble give_up_afresh()
{
    JournalTrouble why = journal_file_trouble();
    journal_file_remove();
    journal.state = State::kNone;
    return why == JournalTrouble::kNone ? JournalTrouble::kUnusable : why;
}

}  // namespace

JournalTrouble journal_open(const char* program, const char* version)
{
    std::string name = ".";
    name.append(program).append(".session");
    journal.header = std::string(program) + " " + version + " session journal, format " + kFormat + "\n";
    // At most twice: a journal of another format moved aside leaves the
    // name free for a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        JournalTrouble trouble = journal_file_open(name.c_str(), kJournalMaxSize);
        if (trouble == JournalTrouble::kInUse)
            journal.holder = journal_file_holder();
        if (trouble != JournalTrouble::kNone)
            return trouble;
        journal.window = Window();
        std::string written_by;
        std::size_t header_size = 0;
        Kind kind = classify(program, &written_by, &header_size);
        if (kind == Kind::kOtherFormat) {
            if (!journal_file_move_aside(name.c_str(), written_by, &journal.moved_aside))
                return JournalTrouble::kUnusable;
            continue;
        }
        journal.valid = 0;
        journal.has_answers = false;
        if (kind == Kind::kOurs)
            scan_records(header_size);
        journal.state = State::kHeld;
        return JournalTrouble::kNone;
    }
    journal_file_release();
    return JournalTrouble::kUnusable;
}

const std::string& journal_moved_aside() { return journal.moved_aside; }

bool journal_can_restore() { return journal.state == State::kHeld && journal.has_answers; }

std::string journal_written_at() { return journal_file_written_at(); }

const JournalSummary& journal_summary() { return journal.summary; }

long journal_holder() { return journal.holder; }

JournalTrouble journal_start_afresh()
{
    if (journal.state != State::kHeld)
        return JournalTrouble::kNone;
    // The header goes in after the cut, so that a cut-off in between
    // leaves a journal that names no program: one never offered.
    // The header needs no sync of its own: a journal cut off before the
    // first answers record's sync holds nothing to offer either way. A
    // journal just made is empty already, and costs no cut.
    journal.window = Window();
    bool empty = journal_file_size() == 0;
    if ((!empty && !journal_file_cut(0)) || !journal_file_append(journal.header, Durability::kWithNext))
        return give_up_afresh();
    journal.size = journal.header.size();
    journal.state = State::kKeeping;
    return JournalTrouble::kNone;
}

void journal_start_replay()
{
    if (journal.state == State::kHeld)
        journal.state = State::kReplaying;
}

bool journal_next_is(JournalRecord kind)
{
    if (journal.state != State::kReplaying)
        return false;
    skip_work_records();
    if (journal.next >= journal.valid)
        return false;
    const char* at = bytes_at(journal.next, 1);
    return at != nullptr && *at == static_cast<char>(kind);
}

bool journal_take(JournalRecord kind, std::string* payload)
{
    std::size_t length = journal_next_is(kind) ? record_at(journal.next) : 0;
    if (length == 0)
        return false;
    payload->assign(bytes_at(journal.next, length) + 1 + 4, length - kFrame);
    journal.next += length;
    return true;
}

void journal_end_replay()
{
    if (journal.state == State::kReplaying)
        keep_from(journal.next);
}

namespace {

// After a failed append or sync: whatever part of a record got in is cut
// off again; the journal keeps what it held up to here, and the run goes
// on without adding to it. A cut that fails too leaves a torn last record,
// which no replay takes: its checksum fails. The first failure's reason is
// the one told.
void stop_after_failure()
{
    JournalTrouble why = journal_file_trouble();
    if (!journal_file_cut(static_cast<std::size_t>(journal.size)))
        why = why == JournalTrouble::kNone ? journal_file_trouble() : why;
    stop_keeping();
    if (why != JournalTrouble::kNone)
        journal.stopped_why = why;
}

}  // namespace

void journal_append(JournalRecord kind, const char* data, std::size_t size, Durability durability)
{
    if (journal.state != State::kKeeping)
        return;
    std::string record = encode(kind, data, size);
    if (journal_file_append(record, durability)) {
        journal.size += record.size();
        return;
    }
    stop_after_failure();
}

void journal_sync()
{
    if (journal.state == State::kKeeping && !journal_file_append({}, Durability::kNow))
        stop_after_failure();
}

bool journal_kept() { return journal.state == State::kKeeping || journal.state == State::kStopped; }

bool journal_stopped() { return journal.state == State::kStopped; }

JournalTrouble journal_stopped_untold() { return journal.stopped_why; }

void journal_stop_told() { journal.stopped_why = JournalTrouble::kNone; }

bool journal_close(JournalEnd end)
{
    if (journal.state == State::kNone)
        return true;
    bool gone = true;
    if (end == JournalEnd::kRemove && journal.state != State::kHeld)
        gone = journal_file_remove();
    else
        journal_file_release();
    journal.state = State::kNone;
    return gone;
}
