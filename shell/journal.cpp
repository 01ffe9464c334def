// The session journal's format and its replay, the same on every platform;
// the file itself is the platform's (journal_file.h).
#include "shell/journal.h"

#include <cstdint>

#include "shell/journal_file.h"

namespace {

enum class State {
    kNone,       // no journal in this run
    kHeld,       // opened and locked, what it holds not yet decided on
    kReplaying,  // its records are being replayed
    kKeeping,    // this run's events go in
};

struct Journal {
    State state = State::kNone;
    bool held = false;     // the file is open and locked
    bool started = false;  // this run's events began to go in (or to be replayed)
    std::string header;    // the line that names the program and its version
    std::string contents;  // what the file held when it was opened
    std::size_t valid = 0;  // the end of its last whole record
    bool has_answers = false;  // one of its whole records is a read of answers
    std::size_t next = 0;   // during a replay: where the next record starts
    std::size_t size = 0;   // while keeping: the bytes in the file
};

Journal journal;

// A record: kind (1 byte), payload length (4 bytes), payload, checksum of
// the three before it (4 bytes); numbers little-endian.
constexpr std::size_t kFrame = 1 + 4 + 4;
constexpr std::size_t kMaxPayload = 1 << 20;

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

std::uint32_t get_u32(const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

bool is_kind(char c)
{
    return c == static_cast<char>(JournalRecord::kAnswers) || c == static_cast<char>(JournalRecord::kPauseEnded) ||
           c == static_cast<char>(JournalRecord::kOutcome);
}

// The length of the whole record that starts at at, or 0 when none does:
// the file ends inside it, or its checksum does not match.
std::size_t record_at(const std::string& in, std::size_t at)
{
    if (in.size() - at < kFrame || !is_kind(in[at]))
        return 0;
    std::size_t length = get_u32(in, at + 1);
    if (length > kMaxPayload || in.size() - at - kFrame < length)
        return 0;
    std::size_t body = 1 + 4 + length;
    return crc32(in.data() + at, body) == get_u32(in, at + body) ? body + 4 : 0;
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

// Keeping from here on, the file cut to its first size bytes.
void keep_from(std::size_t size)
{
    journal.contents.clear();
    journal.contents.shrink_to_fit();
    if (journal_file_cut(size)) {
        journal.size = size;
        journal.state = State::kKeeping;
    } else {
        journal.state = State::kNone;
    }
}

}  // namespace

bool journal_open(const char* program, const char* version)
{
    std::string name = ".";
    name.append(program).append(".session");
    if (!journal_file_open(name.c_str()))
        return false;
    journal.header = std::string(program) + " " + version + " session journal\n";
    if (!journal_file_read(&journal.contents))
        journal.contents.clear();
    journal.valid = 0;
    journal.has_answers = false;
    if (journal.contents.compare(0, journal.header.size(), journal.header) == 0) {
        std::size_t at = journal.header.size();
        while (std::size_t length = record_at(journal.contents, at)) {
            if (journal.contents[at] == static_cast<char>(JournalRecord::kAnswers))
                journal.has_answers = true;
            at += length;
        }
        journal.valid = at;
    }
    journal.state = State::kHeld;
    journal.held = true;
    return true;
}

bool journal_can_restore() { return journal.state == State::kHeld && journal.has_answers; }

void journal_start_afresh()
{
    if (journal.state != State::kHeld)
        return;
    journal.started = true;
    // The header goes in after the cut, so that a cut-off in between
    // leaves a journal that names no program: one never offered.
    keep_from(0);
    if (journal.state == State::kKeeping && journal_file_append(journal.header)) {
        journal.size = journal.header.size();
        return;
    }
    // What the last run left must not come back: without a journal then.
    journal.state = State::kNone;
    journal_file_remove();
    journal.held = false;
}

void journal_start_replay()
{
    if (journal.state != State::kHeld)
        return;
    journal.started = true;
    journal.next = journal.header.size();
    journal.state = State::kReplaying;
}

bool journal_replay(JournalRecord kind, std::string* payload)
{
    if (journal.state != State::kReplaying)
        return false;
    if (journal.next < journal.valid && journal.contents[journal.next] == static_cast<char>(kind)) {
        std::size_t length = record_at(journal.contents, journal.next);
        payload->assign(journal.contents, journal.next + 1 + 4, length - kFrame);
        journal.next += length;
        return true;
    }
    keep_from(journal.next);
    return false;
}

void journal_append(JournalRecord kind, const char* data, std::size_t size)
{
    if (journal.state != State::kKeeping)
        return;
    std::string record = encode(kind, data, size);
    if (journal_file_append(record)) {
        journal.size += record.size();
    } else {
        // Whatever part of the record got in is cut off again; the run goes
        // on as it would without a journal.
        journal_file_cut(journal.size);
        journal.state = State::kNone;
    }
}

void journal_close(bool finished)
{
    // A journal not yet taken up (the end came at the offer) stays as the
    // run that was cut off left it.
    if (journal.held && journal.started && finished)
        journal_file_remove();
    journal.held = false;
    journal.state = State::kNone;
}
