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

struct Record {
    char kind;
    std::string payload;
};

// The seed: a session typed at a terminal, one answers record per line,
// with pauses ended in between and a successful save's outcome after the
// save; the journal a cut-off leaves after it. Built from the edition's
// menu: three contestants entered, one marked, the ranking and the save
// where the edition has them, a query by number, the listing.
std::vector<Record> seed(const EditionUnderTest& e)
{
    const EditionMenu& m = menu_of(e);
    std::vector<Record> records;
    auto answer = [&](const std::string& line) { records.push_back({'A', line + "\n"}); };
    auto pause = [&] { records.push_back({'P', ""}); };
    auto choose = [&](int choice) { answer(std::to_string(choice)); };
    choose(m.record);
    for (const char* line : {"3", "Li Moon", "Wang Sun", "Zhang Star"})
        answer(line);
    pause();
    choose(m.mark);
    answer("1");
    answer("9 8 7 6 5 4 3 2 1 10");
    pause();
    if (m.grade != 0) {
        choose(m.grade);
        pause();
    }
    if (m.write != 0) {
        choose(m.write);
        records.push_back({'C', std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8)});
        records.push_back({'S', std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 15)});
        pause();
    }
    choose(m.search);
    answer("1");
    answer("2");
    pause();
    if (m.look != 0)
        choose(m.look);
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
        static const char kKinds[] = {'A', 'A', 'A', 'P', 'C', 'S', 'W', 'Q', 'Z', '\0'};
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

    std::string make(const EditionUnderTest& e)
    {
        std::vector<Record> records = seed(e);
        for (std::size_t m = 1 + below(3); m > 0 && !records.empty(); --m)
            mutate_records(records);
        std::string journal = journal_header(e.name);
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

class JournalFuzz : public ::testing::TestWithParam<EditionShard> {};

void ignore_hang_up() { std::signal(SIGHUP, SIG_IGN); }

// Plants journal, starts the program on a terminal, takes the offer where
// there is one and waits for the restored screen; then the terminal goes
// away. Why the run was not clean, or "".
std::string restore_fault(const EditionUnderTest& e, const std::string& journal)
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
    const EditionUnderTest& e = edition_of(GetParam());
    Mutator mutator{std::mt19937_64(shard_seed(GetParam(), 7919))};
    for (int n = 0; n < kCasesPerShard; ++n) {
        std::string journal = mutator.make(e);
        std::string fault = restore_fault(e, journal);
        ASSERT_EQ(fault, "") << "case " << n << ", replay in an empty folder on a terminal, answering 1:\n"
                             << shell_printf(journal) << " > " << e.journal << " && chmod 600 " << e.journal
                             << " && " << e.program;
    }
}

// The seeds are sessions the editions really have: restored unchanged,
// each comes back to a menu or a pause with the contestants it entered,
// which a query then finds.
TEST(JournalSeeds, RestoreAsSessions)
{
    for (const EditionUnderTest& e : editions_under_test()) {
        std::string journal = journal_header(e.name);
        for (const Record& r : seed(e))
            journal += record(r.kind, r.payload);
        std::string dir = make_temp_dir();
        write_file(dir + "/" + e.journal, journal);
        chmod((dir + "/" + e.journal).c_str(), 0600);
        Conversation run = start_on_pty(e.program, dir, "C.UTF-8", ignore_hang_up);
        ASSERT_TRUE(wait_for(run, kOfferPrompt, 0, 10000)) << e.name << "\n" << run.seen;
        std::size_t mark = run.seen.size();
        type(run, "1\n");
        auto settled = [&] {
            return wait_for(run, kChoiceUtf8, mark, 200) || run.seen.find(kPauseUtf8, mark) != std::string::npos;
        };
        for (int waited = 0; waited < 10000 && !settled(); waited += 200) {
        }
        if (run.seen.find(kChoiceUtf8, mark) == std::string::npos) {
            mark = run.seen.size();
            type(run, "x");
        }
        ASSERT_TRUE(wait_for(run, kChoiceUtf8, mark, 10000)) << e.name << " restored to no menu:\n" << run.seen;
        mark = run.seen.size();
        type(run, std::to_string(menu_of(e).search) + "\n1\n3\n");
        EXPECT_TRUE(wait_for(run, "Zhang", mark, 10000)) << e.name << ": contestant 3 not found\n" << run.seen;
        hang_up(run);
        wait_end(run, 5000);
        remove_tree(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Journals, JournalFuzz, ::testing::ValuesIn(edition_shards(kShards)),
                         [](const ::testing::TestParamInfo<EditionShard>& info) { return shard_name(info.param); });

}  // namespace
