// A journal fuzzer: real session journals, mutated (bits flipped, cut short,
// records spliced in, repeated, dropped, or given other payloads with their
// lengths and checksums made to pass), planted and restored on a terminal.
// However made, a journal must not crash the program, hang it, or draw a
// sanitizer report; the restored run must end cleanly when its terminal
// goes away.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/dialogue.h"
#include "tests/journal_records.h"

namespace {

constexpr int kShards = 6;
constexpr int kCasesPerShard = 30;

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string kOfferPrompt = utf8(u8"恢复上次的数据请输入1，重新开始请输入0：");

struct Edition {
    const char* name;
    std::string program;
    std::string journal;
    std::string session;  // answers typed, one read each
};

// Sessions typed at a terminal, one answers record per line, with pauses
// ended in between; the journal a cut-off leaves after them is a seed.
const Edition kEditions[] = {
    {"final", QUELMORANTIS_FINAL, ".quelmorantis-final.session",
     "1\n|3\n|Li Moon\n|Wang Sun\n|Zhang Star\n|P|2\n|1\n|9 8 7 6 5 4 3 2 1 10\n|P|3\n|P|6\n|P|4\n|1\n|2\n|P|7\n"},
    {"v3", QUELMORANTIS_3_0, ".quelmorantis-3.0.session",
     "1\n|2\n|Li Moon\n|Wang Sun\n|P|2\n|2\n|9 8 7 6 5 4 3 2 1 10\n|P|6\n|P|3\n|P|6\n"},
    {"v2", QUELMORANTIS_2_0, ".quelmorantis-2.0.session", "1\n|2\n|Li Moon\n|Wang Sun\n|P|2\n|1\n|1 2 3 4 5 6 7 8 9 10\n|P|4\n|1\n|1\n"},
};

struct Record {
    char kind;
    std::string payload;
};

// The seed: the session's answers and pause ends, with a successful save's
// outcome after every "6" of an edition that saves.
std::vector<Record> seed(const Edition& e)
{
    std::vector<Record> records;
    std::string answers = e.session;
    for (std::size_t at = 0; at < answers.size();) {
        std::size_t bar = answers.find('|', at);
        std::string piece = answers.substr(at, bar - at);
        at = bar == std::string::npos ? answers.size() : bar + 1;
        if (piece == "P") {
            records.push_back({'P', ""});
        } else {
            records.push_back({'A', piece});
            if (piece == "6\n" && std::string(e.name) != "v2") {
                records.push_back({'C', std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8)});
                records.push_back({'S', "\x02"});
            }
        }
    }
    return records;
}

struct Mutator {
    std::mt19937_64 random;

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); }

    std::string payload()
    {
        static const char* const kPayloads[] = {"", "1\n", "6\n", "abc", "x", "99999999999\n", "\x1b[2J", "\xff\xfe",
                                                "\x81\x30\x81\x30", "8\n", "2\n0\n", "-1\n"};
        if (below(6) == 0) {
            std::string bytes(below(4) == 0 ? 60000 + below(10000) : below(300), '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            return bytes;
        }
        return kPayloads[below(std::size(kPayloads))];
    }

    char kind()
    {
        static const char kKinds[] = {'A', 'A', 'A', 'P', 'C', 'S', 'Z', '\0'};
        return kKinds[below(sizeof kKinds)];
    }

    // Whole records changed: every one still passes its checksum.
    void mutate_records(std::vector<Record>& records)
    {
        std::size_t n = records.size();
        switch (below(5)) {
        case 0:  // spliced in from elsewhere
            records.insert(records.begin() + static_cast<long>(below(n + 1)), records[below(n)]);
            break;
        case 1: {  // repeated
            Record r = records[below(n)];
            records.insert(records.begin() + static_cast<long>(below(n + 1)), 1 + below(50), r);
            break;
        }
        case 2:  // dropped
            records.erase(records.begin() + static_cast<long>(below(n)));
            break;
        case 3:  // another payload
            records[below(n)].payload = payload();
            break;
        default:  // a new record of any kind
            records.insert(records.begin() + static_cast<long>(below(n + 1)), Record{kind(), payload()});
            break;
        }
    }

    std::string make(const Edition& e)
    {
        std::vector<Record> records = seed(e);
        for (std::size_t m = 1 + below(3); m > 0 && !records.empty(); --m)
            mutate_records(records);
        std::string journal = journal_header(e.journal.substr(1, e.journal.find(".session") - 1));
        for (const Record& r : records)
            journal += record(r.kind, r.payload);
        // Damage that no checksum hides: a flipped bit, a cut.
        if (below(4) == 0)
            journal[below(journal.size())] ^= static_cast<char>(1 << below(8));
        if (below(4) == 0)
            journal.resize(below(journal.size() + 1));
        return journal;
    }
};

struct Shard {
    const Edition* edition;
    int index;
};

void PrintTo(const Shard& shard, std::ostream* os) { *os << shard.edition->name << " " << shard.index; }

class JournalFuzz : public ::testing::TestWithParam<Shard> {};

void ignore_hang_up() { std::signal(SIGHUP, SIG_IGN); }

// Plants journal, starts the program on a terminal, takes the offer where
// there is one and waits for the restored screen; then the terminal goes
// away. Why the run was not clean, or "".
std::string restore_fault(const Edition& e, const std::string& journal)
{
    std::string dir = make_temp_dir();
    std::string path = dir + "/" + e.journal;
    write_file(path, journal);
    chmod(path.c_str(), 0600);
    Conversation run = start_on_pty(e.program, dir, "C.UTF-8", ignore_hang_up);
    std::string fault;
    auto started = [&] {
        return run.seen.find(kOfferPrompt) != std::string::npos || run.seen.find(kChoiceUtf8) != std::string::npos ||
               run.seen.find(kPauseUtf8) != std::string::npos;
    };
    for (int waited = 0; waited < 10000 && !started(); waited += 20)
        wait_for(run, kOfferPrompt, 0, 20);
    if (!started())
        fault = "no offer, menu or notice";
    if (fault.empty() && run.seen.find(kOfferPrompt) != std::string::npos) {
        std::size_t mark = run.seen.size();
        type(run, "1\n");
        if (!wait_for(run, kClear, mark, 20000))
            fault = "no restored screen";
    }
    hang_up(run);
    int status = wait_end(run, 20000);
    if (fault.empty() && status == -1)
        fault = "did not end once its terminal was gone";
    else if (fault.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        fault = "ended with status " + std::to_string(status);
    if (run.seen.find("Sanitizer") != std::string::npos || run.seen.find("runtime error") != std::string::npos)
        fault = "sanitizer report: " + run.seen.substr(run.seen.find_first_of("=r"), 2000);
    remove_tree(dir);
    return fault;
}

TEST_P(JournalFuzz, EveryJournalRestoresCleanly)
{
    const Edition& e = *GetParam().edition;
    Mutator mutator{std::mt19937_64(static_cast<std::uint64_t>(7919 * GetParam().index + e.name[1]))};
    for (int n = 0; n < kCasesPerShard; ++n) {
        std::string journal = mutator.make(e);
        std::string fault = restore_fault(e, journal);
        ASSERT_EQ(fault, "") << "case " << n << ", replay in an empty folder on a terminal, answering 1:\n"
                             << shell_printf(journal) << " > " << e.journal << " && chmod 600 " << e.journal
                             << " && " << e.program;
    }
}

std::vector<Shard> all_shards()
{
    std::vector<Shard> shards;
    for (const Edition& e : kEditions)
        for (int i = 0; i < kShards; ++i)
            shards.push_back({&e, i});
    return shards;
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalFuzz, ::testing::ValuesIn(all_shards()),
                         [](const ::testing::TestParamInfo<Shard>& info) {
                             return std::string(info.param.edition->name) + "_" + std::to_string(info.param.index);
                         });

}  // namespace
