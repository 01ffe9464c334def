// A save never loses a good results file: whatever goes wrong half-way (a
// file-size limit, a kill at any system call, a second program saving at the
// same moment), the file holds exactly its old contents or the whole new
// ones, and the message says which.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kFinal = QUELMORANTIS_FINAL;
const std::string kEdition3 = QUELMORANTIS_3_0;
const std::string kOldFile = "1\told\tresults\t1.000\t1.000\t1\r\n";

// Contestants first..last entered and each scored k.5 by every judge.
std::string scored_script(int count)
{
    std::string script = "1\n" + std::to_string(count) + "\n" + contestants(1, count);
    for (int k = 1; k <= count; ++k)
        script += "2\n" + std::to_string(k) + "\n" + ten(std::to_string(k) + ".5");
    return script;
}

// What a save of scored_script(count) writes.
std::string scored_file(int count)
{
    std::string file;
    for (int k = 1; k <= count; ++k) {
        std::string score = std::to_string(k) + ".500";
        file += file_record(k, 'N' + std::to_string(k), 'S' + std::to_string(k), std::to_string(8 * k + 4) + ".000",
                            score, 0, std::vector<std::string>(10, score));
    }
    return file;
}

struct Edition {
    std::string program, quit;
    bool appends;
    // What the file holds after a save of block over old.
    std::string saved(const std::string& old, const std::string& block) const { return appends ? old + block : block; }
};
const Edition kEditions[] = {{kFinal, "8\n", false}, {kEdition3, "7\n", true}};

// Five scored contestants make about 500 bytes, far more than the limit.
constexpr rlim_t kFileSizeLimit = 200;

void limit_file_size()
{
    struct rlimit limit {kFileSizeLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The save hits the limit half-way: it says so, the old file is untouched,
// and the contest is still there; once the limit is lifted, the retry saves
// everybody exactly once.
TEST(Save, FailingHalfWayKeepsTheOldFileAndARetrySavesWhole)
{
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", kOldFile);
        Conversation run = start_on_pipes(e.program, dir, limit_file_size);
        type(run, scored_script(5) + "6\n");
        ASSERT_TRUE(wait_for(run, "信息录入不成功！" + kPause)) << e.program << "\n" << shown(run.seen);
        EXPECT_EQ(read_file(dir + "/information.txt"), kOldFile) << e.program;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << e.program;
        struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
        ASSERT_EQ(prlimit(run.pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
        std::size_t failed = run.seen.size();
        type(run, "6\n");
        ASSERT_TRUE(wait_for(run, kSaved + kPause, failed)) << e.program << "\n" << shown(run.seen.substr(failed));
        type(run, e.quit);
        int status = wait_end(run);
        hang_up(run);
        ASSERT_TRUE(WIFEXITED(status)) << e.program << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(read_file(dir + "/information.txt"), e.saved(kOldFile, scored_file(5))) << e.program;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << e.program;
    }
}

// The system calls of one run, by name, in order, as strace saw them; empty
// where strace cannot run here.
std::vector<std::string> traced_calls(const std::string& program, const std::string& input, const std::string& dir)
{
    std::string log = make_temp_dir() + "/trace";
    RunResult run = run_command({"/usr/bin/strace", "-qq", "-o", log, program}, input, dir, 20, without_leak_check);
    std::vector<std::string> calls;
    if (!run.exited || run.exit_code != 0)
        return calls;
    for (const std::string& line : split(read_file(log), '\n')) {
        std::size_t paren = line.find('(');
        if (paren != std::string::npos && paren > 0 && line[0] != '-' && line[0] != '+')
            calls.push_back(line.substr(0, paren) + (line.find("information.txt") != std::string::npos ? "*" : ""));
    }
    return calls;
}

// Killed at each system call from the first that touches the results file
// to the end of the run, the save leaves the old file or the whole new one;
// a later save that runs to its end leaves no temporary file behind.
TEST(Save, KilledAtAnySystemCallLeavesOldOrNew)
{
    SKIP_UNDER_WINE("strace sees wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt";
        const std::string input = scored_script(3) + "6\n";
        write_file(path, kOldFile);
        std::vector<std::string> calls = traced_calls(e.program, input, dir);
        if (calls.empty())
            GTEST_SKIP() << "strace cannot trace here";
        const std::string fresh = e.saved(kOldFile, scored_file(3));
        ASSERT_EQ(read_file(path), fresh) << e.program;
        std::size_t first = 0;
        while (first < calls.size() && calls[first].back() != '*')
            ++first;
        ASSERT_LT(first, calls.size()) << "the save never named the results file";
        int kills = 0;
        for (std::size_t i = first; i < calls.size(); ++i) {
            std::string name = calls[i].substr(0, calls[i].find('*'));
            int nth = 0;
            for (std::size_t k = 0; k <= i; ++k)
                nth += calls[k].substr(0, calls[k].find('*')) == name;
            write_file(path, kOldFile);
            RunResult run = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                         "inject=" + name + ":signal=KILL:when=" + std::to_string(nth), e.program},
                                        input, dir, 20, without_leak_check);
            kills += run.signal == SIGKILL || (run.exited && run.exit_code != 0);
            std::string got = read_file(path);
            EXPECT_TRUE(got == kOldFile || got == fresh)
                << e.program << " killed at " << name << " #" << nth << " left:\n" << shown(got);
        }
        EXPECT_GT(kills, 0) << "no run was killed";
        RunResult clean = run_program(e.program, input, dir);
        EXPECT_EQ(clean.exit_code, 0);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << e.program;
    }
}

// Two programs saving into one directory at the same moment take turns:
// every save is whole, never interleaved with the other's.
TEST(Save, TwoProgramsSavingAtOnceEachSaveWhole)
{
    constexpr int kRounds = 40;
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        const std::string blocks[2] = {scored_file(60), scored_file(100)};  // saves of many writes each
        Conversation runs[2] = {start_on_pipes(e.program, dir), start_on_pipes(e.program, dir)};
        const int counts[2] = {60, 100};
        for (int r = 0; r < 2; ++r) {
            type(runs[r], scored_script(counts[r]));
            const std::string last_scored = "最后得分：" + std::to_string(counts[r]) + ".500\n";
            ASSERT_TRUE(wait_for(runs[r], last_scored, 0, 10000));
            ASSERT_TRUE(wait_for(runs[r], "请选择您需要的操作：", runs[r].seen.find(last_scored)));
        }
        for (int round = 0; round < kRounds; ++round) {
            std::size_t marks[2] = {runs[0].seen.size(), runs[1].seen.size()};
            type(runs[0], "6\n");
            type(runs[1], "6\n");
            for (int r = 0; r < 2; ++r)
                ASSERT_TRUE(wait_for(runs[r], kSaved + kPause, marks[r])) << shown(runs[r].seen.substr(marks[r]));
            std::string got = read_file(dir + "/information.txt");
            if (!e.appends) {
                EXPECT_TRUE(got == blocks[0] || got == blocks[1]) << "round " << round << ":\n" << shown(got);
                continue;
            }
            // Appending: a run of whole blocks, two for every round so far.
            int whole = 0;
            for (std::size_t at = 0; at < got.size(); ++whole) {
                std::size_t before = at;
                for (const std::string& b : {blocks[1], blocks[0]})  // the longer first: 0 starts 1
                    if (got.compare(at, b.size(), b) == 0) {
                        at += b.size();
                        break;
                    }
                ASSERT_NE(at, before) << "round " << round << ": not a whole block at byte " << at;
            }
            EXPECT_EQ(whole, 2 * (round + 1));
        }
        for (Conversation& run : runs) {
            type(run, e.quit);
            EXPECT_EQ(wait_end(run), 0);
            hang_up(run);
        }
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
}

// With nobody reading the output (a pipe whose reader is gone), the run goes
// on with its answers and still saves.
TEST(Save, ClosedOutputStillSaves)
{
    std::string dir = make_temp_dir();
    RunResult run = run_program(kFinal, scored_script(2) + "6\n8\n", dir, 20, [] {
        int p[2];
        if (pipe(p) == 0) {
            close(p[0]);
            dup2(p[1], STDOUT_FILENO);
        }
    });
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(dir + "/information.txt"), scored_file(2));
}

// A results file that is a FIFO is written in place. Without a reader the
// save cannot open it and says so at once, instead of waiting for ever or
// claiming a success; with a reader, the reader gets the whole contents.
TEST(Save, FifoIsWrittenInPlaceAndNeverWaitedOn)
{
    SKIP_UNDER_WINE("a FIFO is a POSIX special file");
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        RunResult lonely = run_program(e.program, scored_script(1) + "6\n" + e.quit, dir, 10);
        ASSERT_FALSE(lonely.timed_out) << e.program << " waited for a reader";
        EXPECT_NE(lonely.output.find("File open error!\n" + kPause), std::string::npos) << shown(lonely.output);
        EXPECT_EQ(lonely.output.find(kSaved), std::string::npos);

        int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        RunResult read = run_program(e.program, scored_script(2) + "6\n" + e.quit, dir, 10);
        EXPECT_NE(read.output.find(kSaved + kPause), std::string::npos) << shown(read.output);
        char buffer[4096];
        ssize_t n = ::read(reader, buffer, sizeof buffer);
        close(reader);
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), scored_file(2)) << e.program;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
}

// Standard input left non-blocking by another program, with the answers
// coming late: the program waits for them instead of taking the pause in
// the input for its end.
TEST(Save, NonBlockingInputIsWaitedFor)
{
    std::string dir = make_temp_dir();
    Conversation run = start_on_pipes(kFinal, dir, [] { fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK); });
    type(run, "1\n2\nN1 S1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    type(run, "N2 S2\n2\n1\n" + ten("1.5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    type(run, "2\n2\n" + ten("2.5") + "6\n8\n");
    EXPECT_EQ(wait_end(run), 0) << shown(run.seen);
    hang_up(run);
    EXPECT_EQ(read_file(dir + "/information.txt"), scored_file(2));
}

// A linked results file stays a link, and the file it points to gets the
// contents; a replaced file keeps its permission bits.
TEST(Save, LinkStaysALinkAndModeIsKept)
{
    SKIP_UNDER_WINE("symbolic links and permission bits are POSIX ones");
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/kept").c_str(), 0755), 0);
    write_file(dir + "/kept/results.txt", kOldFile);
    ASSERT_EQ(chmod((dir + "/kept/results.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("kept/results.txt", (dir + "/information.txt").c_str()), 0);
    RunResult run = run_program(kFinal, scored_script(2) + "6\n8\n", dir);
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/information.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir + "/kept/results.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file(dir + "/kept/results.txt"), scored_file(2));
    EXPECT_EQ(list_dir(dir + "/kept"), std::vector<std::string>{"results.txt"});
}

// In a directory where no file can be made, a writable results file is
// written in place.
TEST(Save, UnwritableDirectoryWritesInPlace)
{
    SKIP_UNDER_WINE("directory permission bits are POSIX ones");
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", kOldFile);
    // Root may write into any directory: run as nobody then, who owns both.
    constexpr uid_t kNobody = 65534;
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(chown((dir + "/information.txt").c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    RunResult run = run_program(kFinal, scored_script(2) + "6\n8\n", dir, 20, [as_root] {
        if (as_root && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
    });
    chmod(dir.c_str(), 0755);
    if (as_root && run.exit_code == 127)
        GTEST_SKIP() << "the built programs lie where nobody may not run them";
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    EXPECT_EQ(read_file(dir + "/information.txt"), scored_file(2));
}

}  // namespace
