// A dialogue fuzzer: scripts that mix valid answers with hostile ones, run
// against each program. Every run must end by itself with status 0 and no
// sanitizer report, and leave a results file that is whole, or none.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/editions.h"
#include "tests/harness.h"

namespace {

// Each shard is a test of its own, so the totals in the comments below are eight times the number
// per shard.
constexpr int kShards = 8;
#ifdef QUELMORANTIS_UNDER_WINE
constexpr int kScriptsPerShard = 25;  // 200 scripts per program: a wine start is slow
#else
constexpr int kScriptsPerShard = 250;  // 2000 scripts per program
#endif
constexpr int kRunSeconds = 5;

enum class Op { Record, Mark, Grade, Search, Add, Write, Look, Quit, Nothing };

struct Edition {
    std::string program;
    std::vector<Op> menu;  // what choices 1, 2, ... do
    // When false, finding information.txt after a run is itself a fault.
    bool writes_file;
    bool appends;
};

// What the fuzzer needs of an edition, learnt from the program: its menu's
// entries (the ones that do nothing as Nothing) and how it saves.
Edition fuzzed(const EditionUnderTest& e)
{
    const EditionMenu& m = menu_of(e);
    Edition edition{e.program, std::vector<Op>(static_cast<std::size_t>(m.entries), Op::Nothing), m.write != 0,
                    saves_append(e)};
    // A choice of 0 means the edition lacks that operation. Any other lands at index choice - 1,
    // so 3 goes to element 2, and it may not exceed m.entries.
    const std::pair<int, Op> choices[] = {{m.record, Op::Record}, {m.mark, Op::Mark}, {m.grade, Op::Grade},
                                          {m.search, Op::Search}, {m.add, Op::Add},   {m.write, Op::Write},
                                          {m.look, Op::Look},     {m.quit, Op::Quit}};
    for (auto [choice, op] : choices)
        if (choice != 0)
            edition.menu[static_cast<std::size_t>(choice - 1)] = op;
    return edition;
}

// Writes hostile and valid answers.
struct ScriptWriter {
    // Runs on from script to script, so an extra draw anywhere changes all that follows it.
    std::mt19937_64 random;
    std::string script;

    // Gives 0 to n - 1, so n has to be at least 1; zero would be a division by zero.
    int below(int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    void separator()
    {
        // The line feed stands twice to be drawn twice as often, 2 times in 9.
        static const char* const kSeparators[] = {" ", "\n", "\n", "\t", "\r\n", "  \n", "\v", "\f", "\n\n"};
        script += kSeparators[below(static_cast<int>(std::size(kSeparators)))];
    }

    void hostile_token()
    {
        static const char* const kTokens[] = {
            "abc", "12abc", "nan", "inf", "-inf", "99999999999", "-99999999999", "2147483648", "0x10", "1e999",
            "--1", "+", "-", ".", "1..2", "1e", "\xff\xfe", "\x81", "\xe4\xb8", "\xd6\xd0\xce\xc4", "\x01\x02",
            "\x1b[A", "%s%n%d", "1,5", "\xc0\x80",
        };
        // Of 100 hostile tokens about 15 are random bytes, 8.5 (a tenth of the other 85) hold a
        // NUL, and the rest come from the table.
        if (chance(15)) {
            int n = 1 + below(300);  // an over-long token of random bytes
            for (int i = 0; i < n; ++i)
                script.push_back(static_cast<char>(chance(50) ? 'a' + below(26) : below(256)));
        } else if (chance(10)) {
            // The length 3 is needed because a string built from the literal alone would stop at
            // the NUL.
            script += std::string("a\0b", 3);
        } else {
            script += kTokens[below(static_cast<int>(std::size(kTokens)))];
        }
    }

    void integer(int lo, int hi)
    {
        // About 81 answers in 100 fall between lo and hi, both included; hi may not be below lo.
        // The smallest int is written as a subtraction because 2147483648 does not fit an int.
        if (chance(15))
            hostile_token();
        else if (chance(5))
            script += std::to_string(chance(50) ? 2147483647 : -2147483647 - 1);
        else
            script += std::to_string(lo + below(hi - lo + 1));
        separator();
    }

    void score()
    {
        static const char* const kScores[] = {"1e308", "-1e308", "1e-400", "0", "-0", ".5", "5.", "1e2", "10"};
        if (chance(10))
            hostile_token();
        else if (chance(10))
            script += kScores[below(static_cast<int>(std::size(kScores)))];
        else
            script += std::to_string(below(100)) + "." + std::to_string(below(100));
        separator();
    }

    void text()
    {
        static const char* const kNames[] = {"Li", "Wang", "\xd5\xc5\xc8\xfd", "\xe5\xbc\xa0", "A", "B",
                                             "abcdefghijklmnopqrstuvwxyz0123456789"};
        if (chance(20))
            hostile_token();
        else
            script += kNames[below(static_cast<int>(std::size(kNames)))];
        separator();
    }

    // Writes the answers an operation reads when all goes well. A hostile token can put script and
    // program out of step, so that a name meets the menu; the run must still end cleanly.
    void answers(Op op)
    {
        switch (op) {
        case Op::Record:
        case Op::Add: {
            // Usually 0 to 5 contestants, but one time in ten 90 to 104, on both sides of a
            // hundred. Twice 104 is 208 answers, within the cap of 210.
            int n = chance(10) ? 90 + below(15) : below(6);
            integer(n, n);
            for (int i = 0; i < 2 * n && i < 210; ++i)
                text();
            break;
        }
        case Op::Mark:
            integer(chance(10) ? -2 : 0, chance(10) ? 102 : 6);
            for (int j = 0; j < 10; ++j)
                score();
            break;
        case Op::Search:
            integer(0, 3);
            // The kind of answer is drawn apart from the mode, so a number may meet a search by
            // name and the other way round.
            if (chance(50))
                integer(-1, 102);
            else
                text();
            break;
        default:
            break;
        }
    }

    std::string make(const Edition& edition)
    {
        script.clear();
        int turns = 1 + below(25);
        for (int t = 0; t < turns; ++t) {
            // With eight entries this gives 0 to 9, of which 0 and 9 are not on the menu and get
            // no answers.
            int choice = below(static_cast<int>(edition.menu.size()) + 2);  // sometimes none
            if (chance(5)) {
                hostile_token();
                separator();
                continue;
            }
            script += std::to_string(choice);
            separator();
            if (choice >= 1 && choice <= static_cast<int>(edition.menu.size()))
                answers(edition.menu[static_cast<std::size_t>(choice - 1)]);
        }
        // Cuts at a random byte, possibly inside a token or down to an empty script. No quit is
        // added at the end, so a program must also stop when its input runs out.
        if (chance(15))
            script.resize(static_cast<std::size_t>(below(static_cast<int>(script.size()) + 1)));
        return script;
    }
};

// A number of the results file: three decimals, or an infinity for a total
// that overflowed.
bool is_fixed3(const std::string& s, bool may_be_infinite)
{
    std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    if (may_be_infinite && s.substr(i) == "inf")
        return true;
    std::size_t dot = s.find('.');
    // In 44.000 the dot is at 2 and 6 - 2 = 4, the dot and three digits; .500 fails for lack of a
    // digit in front.
    if (dot == std::string::npos || dot == i || s.size() - dot != 4)
        return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (k != dot && (s[k] < '0' || s[k] > '9'))
            return false;
    return true;
}

bool is_natural(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Why the results file is not whole, or "" when it is: eleven CR LF lines
// per contestant, numbers 1, 2, 3 ... in order (starting again at 1 for
// each appended save).
std::string results_file_fault(const std::string& file, bool appends)
{
    if (file.empty())
        return "";
    if (file.size() < 2 || file.substr(file.size() - 2) != "\r\n")
        return "does not end in CR LF";
    // Only the last line feed is cut, so no empty piece follows it and the last line keeps its CR
    // like the others.
    std::vector<std::string> lines = split(file.substr(0, file.size() - 1), '\n');
    if (lines.size() % 11 != 0)
        return "line count " + std::to_string(lines.size()) + " is no multiple of 11";
    int expected = 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (line.empty() || line.back() != '\r')
            return "line " + std::to_string(i + 1) + " does not end in CR LF";
        line.pop_back();
        if (i % 11 == 0) {
            // Number, name, song, total, average and place. Only total and average may be
            // infinite; the marks in the ten lines below may not.
            std::vector<std::string> f = split(line, '\t');
            if (f.size() != 6 || !is_natural(f[0]) || !is_fixed3(f[3], true) || !is_fixed3(f[4], true) ||
                !is_natural(f[5]) || f[1].find('\r') != std::string::npos || f[2].find('\r') != std::string::npos)
                return "line " + std::to_string(i + 1) + " is no contestant line";
            int number = std::stoi(f[0]);
            // With appending, 1 2 1 2 3 is two saves and passes; without it the second 1 is out of
            // order.
            if (appends && number == 1)
                expected = 1;
            if (number != expected++)
                return "contestant " + f[0] + " out of order at line " + std::to_string(i + 1);
        } else if (line.size() < 2 || line.back() != '\t' || !is_fixed3(line.substr(0, line.size() - 1), false)) {
            return "line " + std::to_string(i + 1) + " is no score line";
        }
    }
    return "";
}

// The script as a shell command that replays it.
std::string replay(const std::string& script, const std::string& program)
{
    return shell_printf(script) + " | " + program;
}

class DialogueFuzz : public ::testing::TestWithParam<EditionShard> {};

TEST_P(DialogueFuzz, EveryScriptEndsCleanly)
{
    const Edition edition = fuzzed(edition_of(GetParam()));
    ScriptWriter writer{std::mt19937_64(shard_seed(GetParam(), 1000)), {}};
    for (int n = 0; n < kScriptsPerShard; ++n) {
        std::string script = writer.make(edition);
        // A fresh directory for each script, so the file judged can only come from this run.
        std::string dir = make_temp_dir();
        RunResult run = run_program(edition.program, script, dir, kRunSeconds);
        std::string file_path = dir + "/information.txt";
        std::string fault;
        // The first fault found is the one reported, and the results file is judged only after a
        // run that ended by itself, with status 0 and no error output.
        if (run.timed_out)
            fault = "did not end within " + std::to_string(kRunSeconds) + " s";
        else if (!run.exited || run.exit_code != 0)
            fault = "ended with status " + std::to_string(run.exit_code) + " signal " + std::to_string(run.signal);
        else if (!run.errors.empty())
            fault = "wrote to standard error: " + run.errors.substr(0, 2000);
        else if (!edition.writes_file && path_exists(file_path))
            fault = "wrote a results file";
        else if (std::string why = results_file_fault(read_file(file_path), edition.appends); !why.empty())
            fault = "results file: " + why;
        // Done before the assertion, which leaves the test on failure. The file goes first because
        // remove deletes only an empty directory.
        std::remove(file_path.c_str());
        std::remove(dir.c_str());
        ASSERT_EQ(fault, "") << "script " << n << ", replay with:\n" << replay(script, edition.program);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DialogueFuzz, ::testing::ValuesIn(edition_shards(kShards)),
                         [](const ::testing::TestParamInfo<EditionShard>& info) { return shard_name(info.param); });

}  // namespace
