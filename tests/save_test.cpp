// A save never loses a good results file: whatever goes wrong half-way (a
// file-size limit, a kill at any system call, a second program saving at the
// same moment), the file holds exactly its old contents or the whole new
// ones, and the message says which.
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kFinal = edition_program("quelmorantis-final");
const std::string kEdition3 = edition_program("quelmorantis-3.0");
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

// The limit with SIGXFSZ as a shell leaves it: a write past it would end
// the program, unless the program ignores the signal. Under wine the
// signal is wine's, which no Windows program can ignore.
void limit_file_size()
{
    struct rlimit limit {kFileSizeLimit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
#ifdef QUELMORANTIS_UNDER_WINE
    std::signal(SIGXFSZ, SIG_IGN);
#else
    std::signal(SIGXFSZ, SIG_DFL);
#endif
}

constexpr uid_t kNobody = 65534;
constexpr uid_t kUserA = 4242, kUserB = 4343;  // two colleagues; no names needed

// A child setup that runs the program as uid with group gid and the extra
// groups, as root may; nothing when the tests are not root.
std::function<void()> as_user(uid_t uid, gid_t gid, std::vector<gid_t> groups = {})
{
    return [=] {
        if (geteuid() != 0)
            return;
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
    };
}

// Hands path to uid:gid where the tests are root, who may.
void give(const std::string& path, uid_t uid, gid_t gid)
{
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    }
}

// Makes *dir a fresh directory holding the old results file, both given to
// owner (where the tests are root) and set to these modes.
void make_owned_results(std::string* dir, uid_t owner, mode_t dir_mode, mode_t file_mode)
{
    *dir = make_temp_dir();
    std::string path = *dir + "/information.txt";
    write_file(path, kOldFile);
    give(*dir, owner, owner);
    give(path, owner, owner);
    ASSERT_EQ(chmod(path.c_str(), file_mode), 0);
    ASSERT_EQ(chmod(dir->c_str(), dir_mode), 0);
}

// Runs program on input with its output through a pipe, which, unlike a
// file, takes output past a file-size limit.
RunResult run_on_pipes(const std::string& program, const std::string& input, const std::string& dir,
                       const std::function<void()>& setup)
{
    Conversation run = start_on_pipes(program, dir, setup);
    type(run, input);
    int status = wait_end(run, 20000);
    hang_up(run);
    RunResult result;
    result.output = run.seen;
    result.exited = status != -1 && WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

#define SKIP_UNLESS_ROOT()                                                                \
    do {                                                                                  \
        if (geteuid() != 0)                                                               \
            GTEST_SKIP() << "not root: this case runs the program as other users";        \
    } while (false)

// One of the kernel's fs.protected_* rules, set for a test and put back as
// it was when the test ends.
struct KernelRule {
    std::string path, was;
    explicit KernelRule(const char* name) : path(std::string("/proc/sys/fs/") + name), was(read_file(path)) {}
    ~KernelRule()
    {
        if (read_file(path) != was)
            write_file(path, was);
    }
    // Sets the rule to value ("0\n" or "1\n"); false where it cannot be set.
    bool set(const std::string& value)
    {
        if (read_file(path) != value)
            write_file(path, value);
        return read_file(path) == value;
    }
};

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
        // The order that makes it whole: the temporary on the disk, then the
        // rename, then the directory that holds the new name.
        std::size_t renamed = 0;
        while (renamed < calls.size() && calls[renamed] != "renameat*")
            ++renamed;
        ASSERT_LT(renamed, calls.size()) << e.program << ": no rename";
        std::size_t made = renamed;
        while (made > 0 && calls[made] != "openat*")
            --made;
        EXPECT_NE(std::find(calls.begin() + static_cast<long>(made), calls.begin() + static_cast<long>(renamed),
                            "fsync"),
                  calls.begin() + static_cast<long>(renamed))
            << e.program << ": the temporary is not synced before the rename";
        EXPECT_NE(std::find(calls.begin() + static_cast<long>(renamed), calls.end(), "fsync"), calls.end())
            << e.program << ": the directory is not synced after the rename";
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

// Starts program in dir as reached through another path to it, a link to
// the directory: on Windows another spelling of the same directory, as a
// junction, subst or a network path gives one.
Conversation start_by_another_path(const std::string& program, const std::string& dir)
{
    std::string alias = make_temp_dir() + "/alias";
    if (symlink(dir.c_str(), alias.c_str()) != 0)
        std::abort();
#ifdef QUELMORANTIS_UNDER_WINE
    std::string spelt = "Z:" + alias;
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    return start_command_on_pipes({QUELMORANTIS_TEST_LAUNCH, "--cd", spelt, program}, dir);
#else
    return start_on_pipes(program, alias);
#endif
}

// Edition 3.0 copies the old contents into the new file inside the kernel:
// a 64 MiB results file costs a handful of reads and writes, not thousands.
// Where the kernel cannot copy (injected errors, as across file systems),
// the program copies it itself; a copy that fails (a full disk) fails the
// save. Either way the file is byte for byte the old contents and then the
// new block, or the old file as it was.
TEST(Save, AppendCopiesTheOldFileInsideTheKernel)
{
    SKIP_UNDER_WINE("strace sees wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const std::string block = scored_file(2);
    const std::string cannot = "inject=ioctl:error=EOPNOTSUPP";
    struct Case {
        std::size_t old_size;
        std::vector<std::string> injections;
        bool saved;
        std::size_t min_calls, max_calls;  // reads and writes in all
    } cases[] = {
        {64u << 20, {}, true, 0, 200},
        {1u << 20, {cannot, "inject=copy_file_range:error=EXDEV"}, true, 64, 100000},
        {1u << 20, {cannot, "inject=copy_file_range:error=ENOSPC"}, false, 0, 100000},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt", log = make_temp_dir() + "/trace";
        std::string old;
        while (old.size() < c.old_size)
            old += kOldFile;
        write_file(path, old);
        std::vector<std::string> argv = {"/usr/bin/strace", "-qq", "-o", log};
        for (const std::string& injection : c.injections) {
            argv.push_back("-e");
            argv.push_back(injection);
        }
        argv.push_back(kEdition3);
        RunResult run = run_command(argv, scored_script(2) + "6\n7\n", dir, 60, without_leak_check);
        ASSERT_TRUE(run.exited) << run.errors;
        if (run.exit_code != 0)
            GTEST_SKIP() << "strace cannot trace here: " << run.errors;
        std::size_t calls = 0;
        for (const std::string& line : split(read_file(log), '\n'))
            calls += line.rfind("read(", 0) == 0 || line.rfind("write(", 0) == 0;
        std::string label = std::to_string(c.old_size) + " bytes, " + std::to_string(c.injections.size()) +
                            " injections";
        EXPECT_NE(run.output.find((c.saved ? kSaved : "信息录入不成功！") + kPause), std::string::npos) << label;
        EXPECT_TRUE(read_file(path) == (c.saved ? old + block : old)) << label;
        EXPECT_GE(calls, c.min_calls) << label;
        EXPECT_LE(calls, c.max_calls) << label;
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << label;
    }
}

// On a file system that shares blocks between files (XFS, in a file
// mounted for the test), the old file is cloned into the new one and the
// append goes on after it, not over its start.
TEST(Save, AppendAfterABlockSharingCloneGoesAtTheEnd)
{
    SKIP_UNDER_WINE("block sharing is Linux's");
    SKIP_UNLESS_ROOT();
    if (access("/usr/sbin/mkfs.xfs", X_OK) != 0)
        GTEST_SKIP() << "no mkfs.xfs here";
    std::string where = make_temp_dir(), image = where + "/xfs.img", dir = where + "/mounted";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(truncate((write_file(image, ""), image).c_str(), off_t{320} << 20), 0);  // sparse
    RunResult made = run_command({"/usr/sbin/mkfs.xfs", "-q", "-m", "reflink=1", image}, "", where, 60);
    ASSERT_EQ(made.exit_code, 0) << made.errors;
    RunResult mounted = run_command({"/usr/bin/mount", "-o", "loop", image, dir}, "", where, 60);
    if (mounted.exit_code != 0)
        GTEST_SKIP() << "no loop mount here: " << mounted.errors;
    std::string old;
    while (old.size() < (256u << 10))
        old += kOldFile;
    write_file(dir + "/information.txt", old);
    RunResult run = run_program(kEdition3, scored_script(2) + "6\n7\n", dir);
    std::string saved = read_file(dir + "/information.txt");
    run_command({"/usr/bin/umount", dir}, "", where, 60);
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    EXPECT_TRUE(saved == old + scored_file(2)) << saved.size() << " bytes";
}

// Two programs saving into one directory at the same moment, one of them
// through another path to it, take turns: every save is whole, never
// interleaved with the other's.
TEST(Save, TwoProgramsSavingAtOnceEachSaveWhole)
{
    constexpr int kRounds = 40;
    for (const Edition& e : kEditions) {
        std::string dir = make_temp_dir();
        const std::string blocks[2] = {scored_file(60), scored_file(100)};  // saves of many writes each
        Conversation runs[2] = {start_on_pipes(e.program, dir), start_by_another_path(e.program, dir)};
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

// A results file that is a FIFO is refused before it is opened for
// writing, with or without a reader (a colleague could keep its pipe full
// and never read, and hang the save): at once, never claiming a success,
// the FIFO left as it was. On a terminal the reason names it.
TEST(Save, FifoIsRefusedAndNeverWaitedOn)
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
        ASSERT_FALSE(read.timed_out) << e.program << " hung on a FIFO with a reader";
        EXPECT_NE(read.output.find("File open error!\n" + kPause), std::string::npos) << shown(read.output);
        char buffer[4096];
        EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "something was written into the FIFO";
        close(reader);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkfifo((dir + "/information.txt").c_str(), 0600), 0);
    Conversation typed = start_on_pty(kFinal, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(typed, kChoiceUtf8, 0, 10000)) << typed.seen;
    type(typed, "6\n");
    EXPECT_TRUE(wait_for(typed, utf8(u8"原因：information.txt 不是普通文件。"), 0, 5000)) << typed.seen;
    kill(typed.pid, SIGKILL);
    wait_end(typed);
    hang_up(typed);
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

// A results file mounted in its place (a bind mount, as a container or a
// shared folder sets up) cannot be renamed over: each save writes it where
// it stands, the file it shows gets the contents, and the mount stays.
TEST(Save, BindMountedFileIsWrittenInPlace)
{
    SKIP_UNDER_WINE("bind mounts are Linux's");
    SKIP_UNLESS_ROOT();
    for (const Edition& e : kEditions) {
        SCOPED_TRACE(e.program);
        std::string dir = make_temp_dir(), elsewhere = make_temp_dir();
        std::string path = dir + "/information.txt", source = elsewhere + "/results.txt";
        write_file(path, "");
        write_file(source, kOldFile);
        if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
        RunResult first = run_program(e.program, scored_script(2) + "6\n" + e.quit, dir);
        RunResult second = run_program(e.program, scored_script(3) + "6\n" + e.quit, dir);
        std::string shown_through_mount = read_file(path);
        bool still_mounted = umount2(path.c_str(), MNT_DETACH) == 0;
        EXPECT_TRUE(still_mounted);
        EXPECT_NE(first.output.find(kSaved + kPause), std::string::npos) << shown(first.output);
        EXPECT_NE(second.output.find(kSaved + kPause), std::string::npos) << shown(second.output);
        std::string expected = e.saved(e.saved(kOldFile, scored_file(2)), scored_file(3));
        EXPECT_EQ(read_file(source), expected);
        EXPECT_EQ(shown_through_mount, expected);
        EXPECT_EQ(read_file(path), "");  // the file under the mount, never touched
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
}

// A linked results file stays a link, and the file at the end of its chain
// gets the contents, each link read from where it lies; a replaced file
// keeps its permission bits whatever the umask, and a new one takes them
// from the umask, as fopen gives them.
TEST(Save, LinkStaysALinkAndModeIsKept)
{
    SKIP_UNDER_WINE("symbolic links and permission bits are POSIX ones");
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/kept").c_str(), 0755), 0);
    write_file(dir + "/kept/results.txt", kOldFile);
    write_file(dir + "/results.txt", kOldFile);  // where a link read from the wrong place would lead
    ASSERT_EQ(chmod((dir + "/kept/results.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("kept/link", (dir + "/information.txt").c_str()), 0);
    ASSERT_EQ(symlink("results.txt", (dir + "/kept/link").c_str()), 0);
    RunResult run = run_program(kFinal, scored_script(2) + "6\n8\n", dir, 20, [] { umask(077); });
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/information.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir + "/kept/results.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file(dir + "/kept/results.txt"), scored_file(2));
    EXPECT_EQ(read_file(dir + "/results.txt"), kOldFile);
    EXPECT_EQ(list_dir(dir + "/kept"), (std::vector<std::string>{"link", "results.txt"}));

    std::string fresh = make_temp_dir();
    run = run_program(kFinal, scored_script(2) + "6\n8\n", fresh, 20, [] { umask(027); });
    ASSERT_EQ(stat((fresh + "/information.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// In a directory where no file can be made, a writable results file is
// written in place; a failed append there is cut back to the old contents.
// A file the operator may not write stays as it is.
TEST(Save, UnwritableDirectoryWritesInPlace)
{
    SKIP_UNDER_WINE("directory permission bits are POSIX ones");
    struct Case {
        const Edition* edition;
        mode_t file_mode;
        bool limited;
        std::string message, file;
    } cases[] = {
        {&kEditions[0], 0644, false, kSaved, scored_file(5)},
        {&kEditions[1], 0644, true, "信息录入不成功！", kOldFile},
        {&kEditions[0], 0444, false, "File open error!\n", kOldFile},
    };
    for (const Case& c : cases) {
        // Root may write anywhere: run as nobody then, who owns both.
        std::string dir;
        ASSERT_NO_FATAL_FAILURE(make_owned_results(&dir, kNobody, 0555, c.file_mode));
        std::string path = dir + "/information.txt";
        std::function<void()> nobody = as_user(kNobody, kNobody);
        RunResult run = run_on_pipes(program_for_anyone(c.edition->program), scored_script(5) + "6\n" + c.edition->quit, dir, [&] {
            nobody();
            if (c.limited)
                limit_file_size();
        });
        chmod(dir.c_str(), 0755);
        EXPECT_NE(run.output.find(c.message + kPause), std::string::npos) << shown(run.output);
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
        EXPECT_EQ(read_file(path), c.file);
    }
}

// Another user's link is not followed in any folder, whatever the kernel's
// own rule (fs.protected_symlinks, which covers sticky world-writable
// folders alone) says: in /tmp-like folders, in a group's folder, in a
// colleague's own folder. The save says "File open error!" and neither the
// file the link points to nor the one it would make is touched. A link of
// the saver's own, or of root's, is followed anywhere.
TEST(Save, AnotherUsersLinkIsNotFollowedInAnyFolder)
{
    SKIP_UNDER_WINE("symbolic links are POSIX ones");
    SKIP_UNLESS_ROOT();
    struct Case {
        uid_t link_owner, saver;
        bool dangling, followed;
    } cases[] = {
        {kUserA, 0, false, false},       // planted by A, root saves: any file on the system
        {kUserA, kUserB, false, false},  // planted by A against B's results
        {kUserA, kUserB, true, false},   // planted by A, dangling: would make a file in B's folder
        {kUserB, kUserB, false, true},   // B's own link
        {0, kUserB, false, true},        // root's link
    };
    KernelRule rule("protected_symlinks");
    for (const char* setting : {"0\n", "1\n"}) {
        if (!rule.set(setting))
            continue;  // the rule cannot be set here: the setting it has is tried
        for (mode_t folder_mode : {mode_t{01777}, mode_t{02775}, mode_t{0755}}) {
            for (const Case& c : cases) {
                std::string dir = make_temp_dir();
                ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
                std::string shared = dir + "/shared", victim = dir + "/victim";
                ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
                give(shared, kUserA, kUserA);  // A's folder; in the group one, B is in A's group
                ASSERT_EQ(chmod(shared.c_str(), folder_mode), 0);
                ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
                give(victim, kUserB, kUserB);
                std::string name = c.dangling ? "new.txt" : "results.txt";
                std::string target = victim + "/" + name;
                if (!c.dangling) {
                    write_file(target, kOldFile);
                    give(target, kUserB, kUserB);
                }
                // Relative, so that other users need not pass through the
                // tests' temporary directory, which may be the tester's own.
                ASSERT_EQ(symlink(("../victim/" + name).c_str(), (shared + "/information.txt").c_str()), 0);
                give(shared + "/information.txt", c.link_owner, c.link_owner);
                RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20,
                                            as_user(c.saver, c.saver, {static_cast<gid_t>(kUserA)}));
                std::string label = "protected_symlinks=" + std::string(setting, 1) + ", folder " +
                                    std::to_string(folder_mode) + ", link of " + std::to_string(c.link_owner) +
                                    ", saved by " + std::to_string(c.saver);
                EXPECT_NE(run.output.find((c.followed ? kSaved : "File open error!\n") + kPause), std::string::npos)
                    << label << "\n" << shown(run.output);
                std::string left = c.followed ? scored_file(2) : c.dangling ? "" : kOldFile;
                EXPECT_EQ(path_exists(target), !left.empty()) << label;
                EXPECT_EQ(read_file(target), left) << label;
                EXPECT_EQ(list_dir(shared), std::vector<std::string>{"information.txt"}) << label;
            }
        }
    }
}

// A save keeps the file as whose it was and what it was: root saving a
// user's file leaves it the user's. Where a rename could not keep that (a
// colleague's file in a group-shared folder, another user's file in a
// sticky folder, a file with a second name), it is written in place, as
// fopen would, and keeps owner, group, mode and every name.
TEST(Save, OwnerGroupAndOtherNamesAreKept)
{
    SKIP_UNDER_WINE("owners and links are POSIX ones");
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        uid_t saver;
        mode_t dir_mode, file_mode;
        bool second_name;
        gid_t group;  // the file's group
    } cases[] = {
        {"root saves A's file", 0, 0755, 0640, false, kUserA},
        {"B saves A's file in their group's folder", kUserB, 02775, 0664, false, kUserA},
        {"B saves A's file in their group's sticky folder", kUserB, 03775, 0664, false, kUserA},
        {"A saves a file with a second name", kUserA, 0755, 0644, true, kUserA},
        {"A saves her file of another of her groups", kUserA, 0755, 0640, false, kUserB},
    };
    for (const Case& c : cases) {
        std::string dir;
        ASSERT_NO_FATAL_FAILURE(make_owned_results(&dir, kUserA, c.dir_mode, c.file_mode));
        std::string path = dir + "/information.txt";
        give(path, kUserA, c.group);
        ASSERT_EQ(chmod(path.c_str(), c.file_mode), 0);
        if (c.second_name) {
            ASSERT_EQ(link(path.c_str(), (dir + "/copy.txt").c_str()), 0);
        }
        RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", dir, 20,
                                    as_user(c.saver, c.saver, {static_cast<gid_t>(kUserA), c.group}));
        EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << c.name << "\n" << shown(run.output);
        EXPECT_EQ(read_file(path), scored_file(2)) << c.name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUserA) << c.name;
        EXPECT_EQ(st.st_gid, c.group) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.file_mode) << c.name;
        if (c.second_name) {
            EXPECT_EQ(read_file(dir + "/copy.txt"), scored_file(2)) << c.name;
        }
        EXPECT_EQ(list_dir(dir).size(), c.second_name ? 2u : 1u) << c.name << ": something left beside";
    }
}

// A folder that may be written but not read (0333) still gets a temporary
// file and a rename, under the hidden lock file beside the results file,
// which goes with the save: a save that fails keeps the old file whole.
TEST(Save, UnreadableFolderStillSavesWholeOrNotAtAll)
{
    SKIP_UNDER_WINE("directory permission bits are POSIX ones");
    std::string dir;
    ASSERT_NO_FATAL_FAILURE(make_owned_results(&dir, kNobody, 0333, 0644));
    std::string path = dir + "/information.txt";
    std::function<void()> nobody = as_user(kNobody, kNobody);
    RunResult failed = run_on_pipes(program_for_anyone(kFinal), scored_script(5) + "6\n8\n", dir, [&] {
        nobody();
        limit_file_size();
    });
    RunResult saved = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", dir, 20, nobody);
    chmod(dir.c_str(), 0755);
    EXPECT_NE(failed.output.find("信息录入不成功！" + kPause), std::string::npos) << shown(failed.output);
    EXPECT_NE(saved.output.find(kSaved + kPause), std::string::npos) << shown(saved.output);
    EXPECT_EQ(read_file(path), scored_file(2));
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
}

// A save lock that another saver holds and does not let go (a saver
// stopped half-way) makes the save give up after a few seconds with "File
// open error!", the contestants kept: once the lock is free, the same run
// saves them, and the lock file goes with the save. A lock on the folder
// itself, which anybody who may read it can take, stops nothing.
TEST(Save, HeldLockGivesUpAndALaterSaveSucceeds)
{
    SKIP_UNDER_WINE("flock is POSIX's; Windows has its own lock");
    std::string dir = make_temp_dir();
    std::string path = dir + "/information.txt";
    write_file(path, kOldFile);
    int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    int held = open((dir + "/.information.txt.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Conversation run = start_on_pipes(kFinal, dir);
    type(run, scored_script(2) + "6\n");
    EXPECT_TRUE(wait_for(run, "File open error!\n" + kPause, 0, 20000)) << shown(run.seen);
    EXPECT_EQ(read_file(path), kOldFile);
    close(held);
    std::size_t mark = run.seen.size();
    type(run, "6\n");
    EXPECT_TRUE(wait_for(run, kSaved + kPause, mark, 1000)) << shown(run.seen.substr(mark));
    type(run, "8\n");
    EXPECT_EQ(wait_end(run), 0);
    hang_up(run);
    close(folder);
    EXPECT_EQ(read_file(path), scored_file(2));
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
}

// Standard output that another program left non-blocking, with a reader
// that comes late: every byte still arrives, none is dropped.
TEST(Save, NonBlockingOutputIsWaitedOn)
{
    SKIP_UNDER_WINE("non-blocking descriptors are POSIX ones");
    const std::string script = scored_script(100) + "7\n8\n";
    RunResult whole = run_program(kFinal, script, make_temp_dir());
    ASSERT_GT(whole.output.size(), 100000u) << "not enough output to fill a pipe";
    Conversation run = start_on_pipes(kFinal, make_temp_dir(), [] {
        fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    });
    type(run, script);
    usleep(500000);  // the reader comes late
    EXPECT_EQ(wait_end(run, 20000), 0);
    hang_up(run);
    EXPECT_EQ(run.seen.size(), whole.output.size());
    EXPECT_TRUE(run.seen == whole.output);
}

// The folder shared with the other users: sticky, or a group's setgid
// folder, inside a directory of the test's own that they may pass through.
std::string shared_folder(mode_t mode, gid_t group)
{
    std::string dir = make_temp_dir();
    chmod(dir.c_str(), 0755);
    std::string shared = dir + "/shared";
    mkdir(shared.c_str(), 0700);
    give(shared, 0, group);
    chmod(shared.c_str(), mode);
    return shared;
}

// A colleague swaps information.txt, in a sticky folder, between a file of
// two names (written in place) and a link to a file of the operator's, as
// fast as she can while the operator saves again and again: the file the
// operator writes is the file that was checked, so the decoy is never
// written, whatever the kernel's rule for links in sticky folders.
TEST(Save, NameSwappedDuringTheSaveNeverSendsItElsewhere)
{
    SKIP_UNDER_WINE("the race is POSIX's");
    SKIP_UNLESS_ROOT();
    KernelRule rule("protected_symlinks");
    if (!rule.set("0\n"))
        GTEST_SKIP() << "fs.protected_symlinks cannot be turned off here";
    std::string shared = shared_folder(01777, 0);
    std::string home = shared + "/../home";
    mkdir(home.c_str(), 0700);
    write_file(home + "/decoy.txt", "the operator's own\n");
    std::string decoy = home + "/decoy.txt";
    int folder = open(shared.c_str(), O_RDONLY | O_DIRECTORY);
    pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(kUserA) != 0 || setuid(kUserA) != 0 || fchdir(folder) != 0)
            _exit(1);
        int f = open("f", O_WRONLY | O_CREAT, 0666);
        if (f < 0 || write(f, "hers\n", 5) != 5)
            _exit(1);
        fchmod(f, 0666);
        for (;;) {
            if (link("f", "h") == 0)
                rename("h", "information.txt");
            if (symlink(decoy.c_str(), "s") == 0)
                rename("s", "information.txt");
        }
    }
    close(folder);
    std::string saves;
    for (int i = 0; i < 300; ++i)
        saves += "6\n";
    RunResult run = run_program(kFinal, scored_script(2) + saves + "8\n", shared, 30);
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(decoy), "the operator's own\n");
}

// True once strace, logging to log, has let the program into its third
// look at the name (the check before the open, whose return it holds):
// strace writes a call's name as the call begins.
bool held_in_the_check(const std::string& log)
{
    for (int waited = 0; waited < 10000; waited += 5) {
        std::vector<std::string> lines = split(read_file(log), '\n');
        if (std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("newfstatat(", 0) == 0; }) >= 3) {
            usleep(100000);  // the call itself is done by now; strace holds its return
            return true;
        }
        usleep(5000);
    }
    return false;
}

// The file a save writes in place is the one it checked. Whatever comes
// under the name between the check and the open (a dangling link, another
// of the operator's files, a file of the same number on another file
// system) is refused: nothing it leads to is made or written.
TEST(Save, InPlaceOpenIsTheFileThatWasChecked)
{
    SKIP_UNDER_WINE("the race is POSIX's");
    SKIP_UNLESS_ROOT();
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* name;
        // Puts something else under path; gives the file that must stay as
        // it was (or missing).
        std::function<std::string(const std::string& dir, const std::string& path)> swap;
    };
    auto swap_in = [](const std::string& dir, const std::string& path, const std::function<int(const char*)>& make) {
        std::string spare = dir + "/spare";
        EXPECT_EQ(make(spare.c_str()), 0);
        EXPECT_EQ(rename(spare.c_str(), path.c_str()), 0);
    };
    std::vector<std::string> mounts;
    const Case cases[] = {
        {"dangling_link",
         [&](const std::string& dir, const std::string& path) {
             std::string target = dir + "/planted.txt";
             swap_in(dir, path, [&](const char* at) { return symlink(target.c_str(), at); });
             return target;
         }},
        {"another_file",
         [&](const std::string& dir, const std::string& path) {
             std::string notes = dir + "/notes.txt";
             write_file(notes, "my notes\n");
             swap_in(dir, path, [&](const char* at) { return link(notes.c_str(), at); });
             return notes;
         }},
        {"same_number_on_another_file_system",
         [&](const std::string&, const std::string& path) {
             // dir is a fresh file system whose first file is the results
             // file; another fresh one's first file has its number.
             std::string other = make_temp_dir();
             EXPECT_EQ(mount("none", other.c_str(), "tmpfs", 0, nullptr), 0);
             mounts.push_back(other);
             std::string notes = other + "/notes.txt";
             write_file(notes, "my notes\n");
             struct stat a, b;
             EXPECT_EQ(stat(path.c_str(), &a), 0);
             EXPECT_EQ(stat(notes.c_str(), &b), 0);
             EXPECT_EQ(a.st_ino, b.st_ino) << "the two file systems number their files apart";
             EXPECT_EQ(mount(notes.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
             mounts.insert(mounts.begin(), path);
             return notes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        bool own_file_system = std::string(c.name) == "same_number_on_another_file_system";
        if (own_file_system && mount("none", dir.c_str(), "tmpfs", 0, "mode=0700") != 0)
            continue;  // no mounts here: that case cannot be made
        if (own_file_system)
            mounts.push_back(dir);
        std::string path = dir + "/information.txt";
        write_file(path, kOldFile);
        ASSERT_EQ(link(path.c_str(), (dir + "/copy.txt").c_str()), 0);  // a second name: written in place
        // The fourth look at the name is the check before the open (the
        // first is the start's, for a save cut off in place): the swap
        // comes while it returns.
        std::string log = make_temp_dir() + "/trace";
        Conversation run = start_command_on_pipes(
            {"/usr/bin/strace", "-qq", "-o", log, "-P", "information.txt", "-P", path, "-e", "trace=newfstatat,openat", "-e",
             "inject=newfstatat:delay_exit=1500000:when=4", kFinal},
            dir, without_leak_check);
        type(run, scored_script(2) + "6\n8\n");
        ASSERT_TRUE(held_in_the_check(log)) << "the save never reached its check";
        std::string watched = c.swap(dir, path);
        std::string before = path_exists(watched) ? read_file(watched) : "missing";
        wait_end(run, 10000);
        hang_up(run);
        EXPECT_EQ(run.seen.find(kSaved + kPause), std::string::npos) << shown(run.seen);
        EXPECT_EQ(path_exists(watched) ? read_file(watched) : "missing", before);
        EXPECT_EQ(read_file(dir + "/copy.txt"), kOldFile);
        for (const std::string& m : mounts)
            umount2(m.c_str(), MNT_DETACH);
        mounts.clear();
    }
}

// The lock a save holds is the one under the lock's name: a lock removed
// by the save that finished, and made again by a third, between this
// save's open and its flock, is no lock of this save's. It tries the name
// again and waits for the third, here for good, so it gives up.
TEST(Save, LockReplacedBeforeItsFlockIsNotHeld)
{
    SKIP_UNDER_WINE("the race is POSIX's");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    std::string dir = make_temp_dir(), lock = dir + "/.information.txt.lock";
    write_file(dir + "/information.txt", kOldFile);
    Conversation run = start_command_on_pipes({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                                               "inject=flock:delay_enter=1000000:when=1", kFinal},
                                              dir, without_leak_check);
    type(run, scored_script(2) + "6\n8\n");
    for (int i = 0; i < 500 && !path_exists(lock); ++i)
        usleep(5000);
    ASSERT_TRUE(path_exists(lock)) << "no save began";
    ASSERT_EQ(unlink(lock.c_str()), 0);
    int third = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(third, 0);
    ASSERT_EQ(flock(third, LOCK_EX), 0);
    wait_end(run, 15000);
    hang_up(run);
    close(third);
    EXPECT_NE(run.seen.find("File open error!"), std::string::npos) << shown(run.seen);
    EXPECT_EQ(read_file(dir + "/information.txt"), kOldFile);
}

// In a sticky folder that every user may write (as /tmp), a file another
// user made under the results file's name receives nothing, whatever
// fs.protected_regular says: he could read and change it afterwards. In a
// folder others may write, a file with a second name (a colleague's hard
// link to the operator's notes, with fs.protected_hardlinks=0) is not
// written either. On a terminal the reason names the file and its owner.
TEST(Save, StrangersFileAndSecondNamesInSharedFoldersAreRefused)
{
    SKIP_UNDER_WINE("owners and links are POSIX ones");
    SKIP_UNLESS_ROOT();
    KernelRule rule("protected_hardlinks");
    if (!rule.set("0\n"))
        GTEST_SKIP() << "fs.protected_hardlinks cannot be turned off here";
    std::string sticky = shared_folder(01777, 0);
    write_file(sticky + "/information.txt", "his\n");
    give(sticky + "/information.txt", kUserA, kUserA);
    ASSERT_EQ(chmod((sticky + "/information.txt").c_str(), 0666), 0);
    RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", sticky, 20,
                                as_user(kUserB, kUserB));
    EXPECT_NE(run.output.find("File open error!\n" + kPause), std::string::npos) << shown(run.output);
    EXPECT_EQ(read_file(sticky + "/information.txt"), "his\n");

    std::string group = shared_folder(02775, kUserA);
    std::string home = group + "/../home-b";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    give(home, kUserB, kUserB);
    write_file(home + "/notes.txt", "B's notes\n");
    give(home + "/notes.txt", kUserB, kUserB);
    // A's link to B's notes, which fs.protected_hardlinks=0 lets A make.
    ASSERT_EQ(link((home + "/notes.txt").c_str(), (group + "/information.txt").c_str()), 0);
    give(group + "/information.txt", kUserB, kUserB);
    Conversation typed = start_on_pty(program_for_anyone(kFinal), group, "C.UTF-8", as_user(kUserB, kUserB, {kUserA}));
    ASSERT_TRUE(wait_for(typed, kChoiceUtf8, 0, 10000)) << typed.seen;
    type(typed, "1\n1\nN1 S1\n");
    ASSERT_TRUE(wait_for(typed, kPauseUtf8, 0, 10000)) << typed.seen;
    std::size_t mark = typed.seen.size();
    type(typed, "x6\n");
    EXPECT_TRUE(wait_for(typed, utf8(u8"还有别的名字（硬链接）"), mark, 10000)) << typed.seen.substr(mark);
    kill(typed.pid, SIGKILL);
    wait_end(typed);
    hang_up(typed);
    EXPECT_EQ(read_file(home + "/notes.txt"), "B's notes\n");
}

// Another user's file under a temporary's old fixed name, in a sticky
// folder where the saver cannot remove it, stops no save: temporaries have
// names nobody can guess, and a save removes only its own user's leftovers.
TEST(Save, PlantedTemporaryStopsNoSave)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    std::string shared = shared_folder(01777, 0);
    std::string planted = shared + "/.information.txt.tmp";
    write_file(planted, "hers\n");
    give(planted, kUserA, kUserA);
    RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20, as_user(kUserB, kUserB));
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    EXPECT_EQ(read_file(shared + "/information.txt"), scored_file(2));
    EXPECT_EQ(read_file(planted), "hers\n");
    EXPECT_EQ(list_dir(shared), (std::vector<std::string>{".information.txt.tmp", "information.txt"}));
}

// In a group's folder, where a colleague could remove it, a temporary of
// another user's save (one that may still be writing it) is left alone;
// and a link under the lock's name leads the save to make nothing.
TEST(Save, ColleaguesTemporaryAndALinkedLockAreLeftAlone)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    const gid_t kGroup = kUserA;
    std::string shared = shared_folder(02775, kGroup);
    std::string hers = shared + "/.information.txt.0123456789ab.tmp";
    write_file(hers, "hers, still being written\n");
    give(hers, kUserA, kGroup);
    ASSERT_EQ(chmod(hers.c_str(), 0664), 0);
    RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20,
                                as_user(kUserB, kUserB, {kGroup}));
    EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
    EXPECT_EQ(read_file(hers), "hers, still being written\n");

    std::string dir = make_temp_dir();
    std::string target = dir + "/made-through-the-lock";
    ASSERT_EQ(symlink(target.c_str(), (dir + "/.information.txt.lock").c_str()), 0);
    run_program(kFinal, scored_script(1) + "6\n8\n", dir, 20);
    EXPECT_FALSE(path_exists(target));
}

// Seconds on a clock that only goes forward.
double seconds_now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Whatever a colleague or a stranger left under the lock's name that no
// saver of B's could hold (a lock of A's that only A may open, a folder, a
// dangling link, a FIFO, and in a folder every user may write a stranger's
// file) stops no save and delays it by no wait: the results file itself is
// locked, the save is whole, and what was there stays as it was. Off a
// terminal the screens are as ever; on one a line names what was in the
// way and whose it is.
TEST(Save, AnythingUnderTheLocksNameStopsNoSave)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    struct Planted {
        const char* name;
        mode_t folder;
        std::function<void(const std::string& lock)> plant;
        bool colleagues_file = false;  // information.txt is A's: written in place, to stay A's
    };
    auto file = [](mode_t mode) {
        return [mode](const std::string& lock) {
            write_file(lock, "");
            give(lock, kUserA, kUserA);
            chmod(lock.c_str(), mode);
        };
    };
    auto directory = [](const std::string& lock) {
        mkdir(lock.c_str(), 0700);
        give(lock, kUserA, kUserA);
    };
    auto dangling = [](const std::string& lock) {
        EXPECT_EQ(symlink("nowhere", lock.c_str()), 0);
        give(lock, kUserA, kUserA);
    };
    auto fifo = [](const std::string& lock) {
        mkfifo(lock.c_str(), 0600);
        give(lock, kUserA, kUserA);
    };
    const Planted cases[] = {
        {"A's lock only A may open, in a group's folder", 02775, file(0600)},
        {"A's lock only A may open, in a sticky folder", 01777, file(0600)},
        {"a stranger's open file, in a sticky folder", 01777, file(0666)},
        {"a folder, in a group's folder", 02775, directory},
        {"a folder, in a sticky folder", 01777, directory},
        {"a dangling link, in a group's folder", 02775, dangling},
        {"a dangling link, in a sticky folder", 01777, dangling},
        {"a FIFO, in a group's folder", 02775, fifo},
        {"a FIFO, in a sticky folder", 01777, fifo},
        // The results file itself is locked then: the in-place write must
        // not wait for that very lock.
        {"a folder, over a colleague's file written in place", 02775, directory, true},
        {"a dangling link, over a colleague's file written in place", 02775, dangling, true},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shared = shared_folder(c.folder, kUserA);
        std::string lock = shared + "/.information.txt.lock";
        c.plant(lock);
        struct stat before;
        ASSERT_EQ(lstat(lock.c_str(), &before), 0);
        if (c.colleagues_file) {
            write_file(shared + "/information.txt", "A's\n");
            give(shared + "/information.txt", kUserA, kUserA);
            chmod((shared + "/information.txt").c_str(), 0664);
        }
        double start = seconds_now();
        RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20,
                                    as_user(kUserB, kUserB, {kUserA}));
        EXPECT_LT(seconds_now() - start, 2.0) << "the save waited for what was in the way";
        EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
        EXPECT_EQ(read_file(shared + "/information.txt"), scored_file(2));
        if (c.colleagues_file) {
            struct stat results;
            ASSERT_EQ(stat((shared + "/information.txt").c_str(), &results), 0);
            EXPECT_EQ(results.st_uid, kUserA) << "not written in place";
        }
        struct stat after;
        ASSERT_EQ(lstat(lock.c_str(), &after), 0);
        EXPECT_TRUE(after.st_ino == before.st_ino && after.st_mode == before.st_mode && after.st_uid == kUserA);
    }

    // On a terminal the operator is told.
    std::string shared = shared_folder(02775, kUserA);
    directory(shared + "/.information.txt.lock");
    Conversation typed = start_on_pty(program_for_anyone(kFinal), shared, "C.UTF-8", as_user(kUserB, kUserB, {kUserA}));
    ASSERT_TRUE(wait_for(typed, kChoiceUtf8, 0, 10000)) << typed.seen;
    type(typed, "6\n");
    EXPECT_TRUE(wait_for(typed, utf8(u8"信息录入成功！\r\n注意：.information.txt.lock 不是本程序的锁，是用户 4242 的东西"), 0,
                         10000))
        << typed.seen;
    kill(typed.pid, SIGKILL);
    wait_end(typed);
    hang_up(typed);
}

// In a folder everybody may write, nobody else can stop or delay the
// operator's save: a stranger's shared lock on the results file (which
// anybody may read) with or without something planted at the operator's
// lock's name, whose lock is named with the operator's number and open to
// the operator alone, also when a save killed half way leaves it behind.
TEST(Save, StrangerStopsNoSaveInAFolderOpenToAll)
{
    SKIP_UNDER_WINE("owners and locks are POSIX ones");
    SKIP_UNLESS_ROOT();
    for (bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "with a stranger's folder at the lock's name" : "a shared lock alone");
        std::string shared = shared_folder(01777, 0);
        std::string results = shared + "/information.txt";
        write_file(results, kOldFile);
        give(results, kUserA, kUserA);
        ASSERT_EQ(chmod(results.c_str(), 0644), 0);
        std::string lock = shared + "/.information.txt." + std::to_string(kUserA) + ".lock";
        if (planted) {
            for (const std::string& name : {lock, shared + "/.information.txt.lock"}) {
                ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
                give(name, kUserB, kUserB);
            }
        }
        int reader = open(results.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(flock(reader, LOCK_SH), 0);  // as any reader may
        double start = seconds_now();
        RunResult run = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20,
                                    as_user(kUserA, kUserA));
        EXPECT_LT(seconds_now() - start, 2.0) << "the save waited for a stranger";
        EXPECT_NE(run.output.find(kSaved + kPause), std::string::npos) << shown(run.output);
        EXPECT_EQ(read_file(results), scored_file(2));
        close(reader);
        struct stat st;
        EXPECT_EQ(lstat(lock.c_str(), &st) == 0, planted) << "the lock stays only where it was planted";
    }

    // Killed at its rename, a save leaves its lock: the operator's alone.
    if (access("/usr/bin/strace", X_OK) != 0)
        return;
    std::string shared = shared_folder(01777, 0);
    RunResult killed = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "inject=rename,renameat,renameat2:signal=KILL",
                                    program_for_anyone(kFinal)},
                                   scored_script(1) + "6\n8\n", shared, 20, [] {
                                       without_leak_check();
                                       as_user(kUserA, kUserA)();
                                   });
    struct stat st;
    std::string lock = shared + "/.information.txt." + std::to_string(kUserA) + ".lock";
    ASSERT_EQ(lstat(lock.c_str(), &st), 0) << "no lock left by the save killed at its rename";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, kUserA);
}

// A colleague's link to a folder on the way is judged as one to the file:
// with the operator's own link information.txt -> ../g/contest/information.txt,
// a colleague renames contest and puts his link contest -> the operator's
// private folder; the operator's next save, and the report, are refused
// with the reason, and the private folder's file stays as it was.
TEST(Save, ColleaguesFolderLinkOnTheWayIsNotFollowed)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    std::string base = make_temp_dir();
    chmod(base.c_str(), 0755);
    std::string group = base + "/g", contest = group + "/contest", priv = base + "/private", work = base + "/work";
    for (const std::string& d : {group, contest, priv, work})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    give(group, kUserA, kUserA);
    chmod(group.c_str(), 02775);
    give(contest, kUserA, kUserA);
    chmod(contest.c_str(), 02775);
    give(priv, kUserB, kUserB);
    give(work, kUserB, kUserB);
    write_file(priv + "/information.txt", kOldFile);
    give(priv + "/information.txt", kUserB, kUserB);
    ASSERT_EQ(symlink("../g/contest/information.txt", (work + "/information.txt").c_str()), 0);
    give(work + "/information.txt", kUserB, kUserB);
    // The colleague's move.
    ASSERT_EQ(rename(contest.c_str(), (group + "/old").c_str()), 0);
    ASSERT_EQ(symlink(priv.c_str(), contest.c_str()), 0);
    give(contest, kUserA, kUserA);

    RunResult run = run_program(program_for_anyone(kFinal), scored_script(1) + "6\n8\n", work, 20,
                                as_user(kUserB, kUserB, {kUserA}));
    EXPECT_NE(run.output.find("File open error!"), std::string::npos) << shown(run.output);
    EXPECT_EQ(read_file(priv + "/information.txt"), kOldFile) << "the save went into the private folder";
    RunResult report = run_command({program_for_anyone(QUELMORANTIS_REPORT)}, "", work, 20,
                                   as_user(kUserB, kUserB, {kUserA}));
    EXPECT_EQ(report.exit_code, 1) << report.errors;
    EXPECT_NE(report.errors.find("4242"), std::string::npos) << report.errors;
    EXPECT_EQ(list_dir(priv), std::vector<std::string>{"information.txt"});

    // The operator's own link to a folder is followed as ever.
    ASSERT_EQ(unlink(contest.c_str()), 0);
    ASSERT_EQ(rename((group + "/old").c_str(), contest.c_str()), 0);
    std::string own = work + "/mine";
    ASSERT_EQ(symlink("../g/contest", own.c_str()), 0);  // relative: the tests' own folder is private
    give(own, kUserB, kUserB);
    ASSERT_EQ(unlink((work + "/information.txt").c_str()), 0);
    ASSERT_EQ(symlink("mine/information.txt", (work + "/information.txt").c_str()), 0);
    give(work + "/information.txt", kUserB, kUserB);
    RunResult saved = run_program(program_for_anyone(kFinal), scored_script(1) + "6\n8\n", work, 20,
                                  as_user(kUserB, kUserB, {kUserA}));
    EXPECT_NE(saved.output.find(kSaved), std::string::npos) << shown(saved.output);
    EXPECT_EQ(read_file(contest + "/information.txt"), scored_file(1));
}

// In a folder that may not be read (0300: write and search only), a save
// killed at its rename leaves its temporary; the next save finds it by the
// name it knows, without listing the folder, and removes it.
TEST(Save, TemporaryLeftInAFolderThatMayNotBeReadIsRemoved)
{
    SKIP_UNDER_WINE("permission bits are POSIX ones");
    SKIP_UNLESS_ROOT();
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string base = make_temp_dir();
    chmod(base.c_str(), 0755);
    std::string dir = base + "/closed";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    give(dir, kUserA, kUserA);
    ASSERT_EQ(chmod(dir.c_str(), 0300), 0);
    RunResult killed = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                    "inject=rename,renameat,renameat2:signal=KILL", program_for_anyone(kFinal)},
                                   scored_script(1) + "6\n8\n", dir, 20, [] {
                                       without_leak_check();
                                       as_user(kUserA, kUserA)();
                                   });
    ASSERT_GT(list_dir(dir).size(), 0u) << "the killed save left nothing";
    RunResult saved = run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", dir, 20,
                                  as_user(kUserA, kUserA));
    EXPECT_NE(saved.output.find(kSaved), std::string::npos) << shown(saved.output);
    EXPECT_EQ(read_file(dir + "/information.txt"), scored_file(2));
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
}

// The folder part of path, without its final '/'.
std::string directory_of_path(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The colleague A's results file, holding contents, in a group's folder
// both may write; gives its path.
std::string colleagues_file(const std::string& contents)
{
    std::string results = shared_folder(02775, kUserA) + "/information.txt";
    write_file(results, contents);
    give(results, kUserA, kUserA);
    chmod(results.c_str(), 0664);
    return results;
}

// Runs program as B on script beside results, killed at its nth write into
// results (a save written in place there, to keep A's ownership).
RunResult killed_writing(const std::string& program, const std::string& script, const std::string& results, int nth)
{
    return run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-P", results, "-e",
                        "inject=write:signal=KILL:when=" + std::to_string(nth), program},
                       script, directory_of_path(results), 20, [] {
                           without_leak_check();
                           as_user(kUserB, kUserB, {kUserA})();
                       });
}

// A save written in place into a colleague's file (to keep its owner) is
// all or nothing for whoever comes next: killed after it cut the file, it
// leaves its finished copy beside it, and the next run of any edition in
// that folder (the colleague's, quitting at once) completes the file from
// it. A save that ends leaves no copy.
TEST(Save, InPlaceSaveCutOffIsCompletedByWhoeverComesNext)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string results = colleagues_file(kOldFile);
    std::string shared = directory_of_path(results);
    RunResult killed = killed_writing(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", results, 1);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.errors;
    ASSERT_NE(read_file(results), scored_file(2));
    ASSERT_TRUE(path_exists(shared + "/.information.txt.inplace")) << "no finished copy was left";
    RunResult next = run_program(program_for_anyone(kFinal), "8\n", shared, 20, as_user(kUserA, kUserA));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(read_file(results), scored_file(2)) << "the file was not completed";
    struct stat st;
    ASSERT_EQ(stat(results.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUserA);
    EXPECT_FALSE(path_exists(shared + "/.information.txt.inplace"));

    RunResult whole = run_program(program_for_anyone(kFinal), scored_script(1) + "6\n8\n", shared, 20,
                                  as_user(kUserB, kUserB, {kUserA}));
    EXPECT_NE(whole.output.find(kSaved), std::string::npos) << shown(whole.output);
    EXPECT_EQ(read_file(results), scored_file(1));
    EXPECT_EQ(list_dir(shared), std::vector<std::string>{"information.txt"});
}

// The same for 3.0's append into a colleague's file: killed half way (its
// second write), the torn append is completed by the next start from its
// finished copy, so the file is a run of whole saves for everyone.
TEST(Save, TornAppendInPlaceIsCompletedByWhoeverComesNext)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    const std::string edition3 = program_for_anyone(edition_program("quelmorantis-3.0"));
    const std::string script = "1\n40\n" + contestants(1, 40) + "6\n7\n";  // a save of some 5 KiB: two writes
    std::string fresh = make_temp_dir();
    ASSERT_EQ(run_program(edition3, script, fresh).exit_code, 0);
    const std::string save = read_file(fresh + "/information.txt");
    ASSERT_GT(save.size(), 4096u);

    std::string results = colleagues_file(scored_file(1));
    std::string shared = directory_of_path(results);
    RunResult killed = killed_writing(edition3, script, results, 2);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.errors;
    std::string torn = read_file(results);
    ASSERT_GT(torn.size(), scored_file(1).size());
    ASSERT_LT(torn.size(), scored_file(1).size() + save.size()) << "the append was not torn";
    RunResult next = run_program(edition3, "7\n", shared, 20, as_user(kUserA, kUserA));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(read_file(results), scored_file(1) + save) << "the torn append was not completed";
    EXPECT_FALSE(path_exists(shared + "/.information.txt.append"));  // the killed save's lock stays for the next
}

// The report's outputs in a group's setgid folder, which gives new files
// the folder's group: made of a results file its group may read, they take
// that group (the colleague who may write the folder but is not in it
// cannot read them); where the input's group cannot be given, the outputs
// have no group bits at all.
TEST(Save, ReportOutputsAreReadByNoGroupTheInputKeepsOut)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        gid_t input_group;
        bool group_kept;
    };
    for (const Case& c : {Case{"the input's group is the reader's own", kUserB, true},
                          Case{"the input's group is one the reader is not in", kNobody, false}}) {
        SCOPED_TRACE(c.name);
        std::string shared = shared_folder(02775, kUserA);
        std::string input = shared + "/information.txt";
        write_file(input, scored_file(2));
        give(input, kUserB, c.input_group);
        ASSERT_EQ(chmod(input.c_str(), 0640), 0);
        RunResult run = run_command({program_for_anyone(QUELMORANTIS_REPORT)}, "", shared, 20,
                                    as_user(kUserB, kUserB, {kUserA}));
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        for (const char* output : {"/information.html", "/information.csv"}) {
            struct stat st;
            ASSERT_EQ(stat((shared + output).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07, 0u) << output;
            if (c.group_kept) {
                EXPECT_EQ(st.st_gid, kUserB) << output;
                EXPECT_EQ(st.st_mode & 0777, 0640u) << output;
            } else {
                EXPECT_EQ(st.st_mode & 070, 0u) << output << " is open to group " << st.st_gid;
            }
        }
    }
}

// Colleagues who may all write the folder save the same file in turn, also
// after one of them was killed half-way through a save: at its rename (its
// lock and its temporary left behind), or at any call from the making of
// its lock to the lock's final mode and name. No lock is ever under its
// name without its final mode; the other still saves at once, and the one
// killed clears away its own leftovers at its next save.
TEST(Save, ColleaguesTakeTurnsAfterASaveKilledHalfWay)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    SKIP_UNLESS_ROOT();
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const gid_t kGroup = kUserA;
    // Colleagues who share their files: each may write the other's.
    std::function<void()> a = [&] {
        umask(0);
        as_user(kUserA, kGroup)();
    };
    std::function<void()> b = [&] {
        umask(0);
        as_user(kUserB, kUserB, {kGroup})();
    };
    for (mode_t mode : {mode_t{02775}, mode_t{03770}}) {
        for (const char* call : {"renameat", "fchmod", "linkat", "unlinkat"}) {
            SCOPED_TRACE(std::string(mode == 02775 ? "a group's folder" : "a group's sticky folder") +
                         ", killed at " + call);
            std::string shared = shared_folder(mode, kGroup);
            RunResult killed = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                            std::string("trace=") + call, "-e",
                                            std::string("inject=") + call + ":signal=KILL:when=1",
                                            program_for_anyone(kFinal)},
                                           scored_script(1) + "6\n8\n", shared, 20, [&] {
                                               a();
                                               without_leak_check();
                                           });
            ASSERT_GE(list_dir(shared).size(), 1u) << "nothing left: not killed half-way";
            struct stat lock;
            if (lstat((shared + "/.information.txt.lock").c_str(), &lock) == 0) {
                EXPECT_EQ(lock.st_mode & 07777, 0660u) << "a lock under its name without its final mode";
            }
            double start = seconds_now();
            RunResult colleague =
                run_program(program_for_anyone(kFinal), scored_script(2) + "6\n8\n", shared, 20, b);
            EXPECT_LT(seconds_now() - start, 2.0);
            EXPECT_NE(colleague.output.find(kSaved + kPause), std::string::npos) << shown(colleague.output);
            EXPECT_EQ(read_file(shared + "/information.txt"), scored_file(2));
            RunResult again = run_program(program_for_anyone(kFinal), scored_script(3) + "6\n8\n", shared, 20, a);
            EXPECT_NE(again.output.find(kSaved + kPause), std::string::npos) << shown(again.output);
            EXPECT_EQ(read_file(shared + "/information.txt"), scored_file(3));
            EXPECT_EQ(list_dir(shared), std::vector<std::string>{"information.txt"});
        }
    }
}

// What a user meets where a fault would hide in the middle of the table or
// of the input: the highest and the lowest score dropped wherever they lie
// (judge 2 included), the last contestant found by name, and a token that
// runs across a full read of a long script.
TEST(Save, ScoresNamesAndTokensAtTheEdges)
{
    struct Scoring {
        std::string scores, shown;
    };
    for (const Scoring& c : {Scoring{"5 10 5 5 5 5 5 5 5 1", "最高分：10.00 最低分：1.00\n总分：40.000 最后得分：5.000\n"},
                             Scoring{"5 1 5 5 5 5 5 5 5 10", "最高分：10.00 最低分：1.00\n总分：40.000 最后得分：5.000\n"},
                             Scoring{"1 9 2 3 4 5 6 7 8 0", "最高分：9.00 最低分：0.00\n总分：36.000 最后得分：4.500\n"}}) {
        RunResult run = run_program(kFinal, "1\n1\nA B\n2\n1\n" + c.scores + "\n8\n", make_temp_dir());
        EXPECT_NE(run.output.find(c.shown), std::string::npos) << c.scores << "\n" << shown(run.output);
    }
    struct Last {
        std::string program;
        int capacity;
    };
    for (const Last& e : {Last{kFinal, 100}, Last{edition_program("quelmorantis-2.0"), 99}}) {
        std::string n = std::to_string(e.capacity);
        RunResult run = run_program(e.program, "1\n" + n + "\n" + contestants(1, e.capacity) + "4\n2\nN" + n + "\n8\n7\n",
                                    make_temp_dir());
        EXPECT_NE(run.output.find("编号：" + n + "号 姓名：N" + n + " "), std::string::npos)
            << e.program << ": the last contestant not found by name";
    }
    // Blanks up to one byte before the end of the first full read, then a
    // name and a song that begin there.
    std::string script = "1\n1\n";
    script += std::string(65536 - script.size() - 1, ' ') + "Longname Song\n6\n8\n";
    std::string dir = make_temp_dir();
    RunResult run = run_program(kFinal, script, dir);
    EXPECT_EQ(run.exit_code, 0);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\tLongname\tSong\t0.000\t0.000\t0");
}

// A save written in place (here a file with a second name) is on the disk
// before it says so: the file itself is synced before the message.
TEST(Save, InPlaceSaveIsSyncedBeforeItSaysSo)
{
    SKIP_UNDER_WINE("strace sees wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", kOldFile);
    ASSERT_EQ(link((dir + "/information.txt").c_str(), (dir + "/copy.txt").c_str()), 0);
    std::string log = make_temp_dir() + "/trace";
    RunResult run = run_command({"/usr/bin/strace", "-qq", "-y", "-s", "256", "-o", log, "-e", "trace=fsync,fdatasync,write", kFinal},
                                scored_script(2) + "6\n8\n", dir, 20, without_leak_check);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(read_file(dir + "/copy.txt"), scored_file(2));
    bool synced = false, said = false;
    for (const std::string& line : split(read_file(log), '\n')) {
        if ((line.rfind("fsync(", 0) == 0 || line.rfind("fdatasync(", 0) == 0) &&
            line.find("/information.txt>") != std::string::npos)
            synced = true;
        // 信息录入成 in GBK, as strace writes the bytes
        if (line.rfind("write(1", 0) == 0 && line.find("\\320\\305\\317\\242\\302\\274\\310\\353\\263\\311") != std::string::npos) {
            EXPECT_TRUE(synced) << "said before the file was synced";
            said = true;
        }
    }
    EXPECT_TRUE(said) << "no success message seen";
    EXPECT_TRUE(synced);
}

}  // namespace

// Each step of a save whose failure the system reports fails the save, and
// nothing is left behind: the in-place open's flags (a hard-linked file is
// written in place), the new lock's mode, the new file's sync, the folder's
// sync. Each failure is injected with strace. The file stays as it was,
// but for the folder's sync, which comes after the rename: the new file is
// there, but not yet safe from a power cut, and the save says so.
TEST(Save, EveryFailedStepFailsTheSave)
{
    SKIP_UNDER_WINE("strace injects into wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* name;
        std::string injection;
        bool hard_linked;
        std::string said;
        bool old_stays;
    } cases[] = {
        {"fcntl of the file written in place", "inject=fcntl:error=EIO", true, "File open error!\n", true},
        {"fchmod of a new lock", "inject=fchmod:error=EIO", false, "File open error!\n", true},
        {"fsync of the new file", "inject=fsync:error=EIO:when=1", false, "信息录入不成功！", true},
        {"fsync of the folder", "inject=fsync:error=EIO:when=2", false, "信息录入不成功！", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir();
        std::string path = dir + "/information.txt";
        write_file(path, kOldFile);
        if (c.hard_linked) {
            ASSERT_EQ(link(path.c_str(), (dir + "/copy.txt").c_str()), 0);
        }
        RunResult run = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", c.injection, kFinal},
                                    scored_script(2) + "6\n8\n", dir, 20, without_leak_check);
        ASSERT_TRUE(run.exited) << run.errors;
        if (run.exit_code != 0) {
            GTEST_SKIP() << "strace cannot inject here: " << run.errors;
        }
        EXPECT_NE(run.output.find(c.said + "请按任意键继续. . ."), std::string::npos) << shown(run.output);
        EXPECT_EQ(read_file(path), c.old_stays ? kOldFile : scored_file(2));
        std::vector<std::string> left = c.hard_linked ? std::vector<std::string>{"copy.txt", "information.txt"}
                                                      : std::vector<std::string>{"information.txt"};
        EXPECT_EQ(list_dir(dir), left);
    }
}
