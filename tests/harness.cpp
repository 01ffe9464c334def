/*
 * Runs programs under test as child processes and hands back what they did. run_command feeds a
 * whole input from a file and collects the output once the program has ended. The start_ functions
 * instead fork it on a pseudo-terminal or on pipes and return a Conversation: type writes to it,
 * while wait_for, drain and wait_end read and append to run.seen. A conversation ends with
 * wait_end, which reaps the child, and then hang_up, which closes its descriptors. Scratch
 * directories go on a process-wide list that an exit handler removes.
 */
#include "tests/harness.h"

#include "text/charset.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

std::string temp_root()
{
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the directories made from it would land in "/".
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

// Waits for pid with a deadline, running meanwhile between looks; kills it
// when the deadline passes.
int wait_with_deadline(pid_t pid, int timeout_ms, bool* timed_out, const std::function<void()>& meanwhile)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        // The child is looked at before the clock, so one that has already ended keeps its own
        // status even past the deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child. timed_out is written only here, so the caller must set it to
            // false beforehand.
            waitpid(pid, &status, 0);
            *timed_out = true;
            return status;
        }
        // This call paces the loop: run_command sleeps 1 ms in it, wait_end waits up to 5 ms for
        // output.
        meanwhile();
    }
}

// Starts program with args in place of this process. A Windows program
// (.exe) starts through the runner the tests were built with (wine).
[[noreturn]] void exec_program(std::vector<std::string> argv)
{
#ifdef QUELMORANTIS_RUNNER
    // The size test keeps size() - 4 from wrapping below zero.
    if (argv[0].size() > 4 && argv[0].compare(argv[0].size() - 4, 4, ".exe") == 0)
        argv.insert(argv.begin(), QUELMORANTIS_RUNNER);
#endif
    // The pointers borrow from argv's strings, so argv must not change from here on.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv searches no PATH: argv[0] must be a path, and a relative one counts from the directory
    // the child has changed to.
    execv(args[0], args.data());
    // _exit, not exit: a forked child must not run the tester's exit handlers or flush its copied
    // stdio buffers.
    _exit(127);
}

}  // namespace

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting lets tests compare whole lists. A directory that
    // cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

void remove_tree(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link is itself unlinked and its target stays.
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);  // a test may have taken its write permission
        for (const std::string& name : list_dir(path))
            remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

namespace {

std::vector<std::string> temp_dirs;
// The process that registered the exit handler, or -1 before the first directory. A forked child
// inherits this value and the list, but its own pid differs.
pid_t temp_dirs_owner = -1;

void remove_temp_dirs()
{
    if (getpid() != temp_dirs_owner)
        return;  // a forked child leaving: the directories are its parent's
    for (const std::string& dir : temp_dirs)
        remove_tree(dir);
}

}  // namespace

std::string make_temp_dir()
{
    std::string pattern = temp_root() + "/quelmorantis-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    // Registers the handler at a process's first directory; later calls find their own pid here.
    if (temp_dirs_owner != getpid()) {
        temp_dirs_owner = getpid();
        std::atexit(remove_temp_dirs);
    }
    temp_dirs.push_back(pattern);
    return pattern;
}

std::string program_for_anyone(const std::string& program)
{
#ifdef QUELMORANTIS_RUNNER
    return program;  // the runner starts it as the tester
#else
    // One copy per program path for the life of the process; later calls return the same one.
    static std::map<std::string, std::string> copies;
    auto known = copies.find(program);
    if (known != copies.end())
        return known->second;
    // Not under TMPDIR, which may be a folder of the tester's own.
    std::string dir = "/tmp/quelmorantis-program-XXXXXX";
    // mkdtemp makes the directory 0700; another user needs 0755 to reach the copy inside.
    if (mkdtemp(dir.data()) == nullptr || chmod(dir.c_str(), 0755) != 0)
        std::abort();
    if (temp_dirs_owner != getpid()) {
        temp_dirs_owner = getpid();
        std::atexit(remove_temp_dirs);
    }
    temp_dirs.push_back(dir);
    std::string copy = dir + "/" + program.substr(program.rfind('/') + 1);
    write_file(copy, read_file(program));
    // write_file creates the copy without execute permission.
    if (chmod(copy.c_str(), 0755) != 0)
        std::abort();
    return copies.emplace(program, copy).first->second;
#endif
}

RunResult run_program(const std::string& program, const std::string& input, const std::string& dir,
                      int timeout_seconds, const std::function<void()>& child_setup)
{
    return run_command({program}, input, dir, timeout_seconds, child_setup);
}

RunResult run_command(const std::vector<std::string>& argv, const std::string& input, const std::string& dir,
                      int timeout_seconds, const std::function<void()>& child_setup)
{
    // Files rather than pipes: the program cannot block on a full pipe while the parent only
    // waits. They lie outside dir, so a listing of dir does not show them.
    std::string io = make_temp_dir();
    write_file(io + "/stdin", input);
    RunResult result;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((io + "/stdin").c_str(), O_RDONLY);
        int out = open((io + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((io + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Runs last before the program, so a setup that changes user does so with the files
        // already open and the directory entered.
        if (child_setup)
            child_setup();
        exec_program(argv);
    }
    int status = wait_with_deadline(pid, timeout_seconds * 1000, &result.timed_out,
                                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    result.exited = WIFEXITED(status);
    // After a death by signal exit_code is -1 and signal holds the number; after a normal exit
    // signal is 0.
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = read_file(io + "/stdout");
    result.errors = read_file(io + "/stderr");
    remove_tree(io);
    return result;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<std::string> screens(const std::string& output) { return split(output, '\f'); }

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool path_exists(const std::string& path)
{
    struct stat st;
    // lstat lets a link count as existing even when its target is gone.
    return lstat(path.c_str(), &st) == 0;
}

std::string shell_printf(const std::string& bytes)
{
    std::string text = "printf '";
    for (unsigned char c : bytes) {
        // A quote would end the shell's string, and printf itself would interpret a backslash or a
        // percent sign.
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\' && c != '%') {
            text.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            // Three digits each time, so a digit that follows is not absorbed: a newline and "7"
            // become \0127, whereas \127 would print "W".
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            text += escaped;
        }
    }
    return text + "'";
}

std::string shown(const std::string& gbk)
{
    // GB18030 contains GBK, so GBK bytes decode unchanged.
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    std::string text = convert_text(cd, gbk);
    iconv_close(cd);
    return text;
}

namespace {

// Starts on a new pseudo-terminal, in dir with LC_ALL=locale, whatever
// in_child runs; it never returns.
Conversation fork_on_pty(const std::string& dir, const std::string& locale, const std::function<void()>& in_child)
{
    Conversation run;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("LC_ALL", locale.c_str(), 1);
        setenv("TERM", "xterm", 1);
        in_child();
        _exit(127);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);  // a program started later must not keep this terminal open
    run.pid = pid;
    // One descriptor serves both directions; hang_up relies on this to close it once.
    run.to_program = master;
    run.from_program = master;
    // Lets canonical_with_echo open the program's side by name and read its modes.
    run.terminal = ptsname(master);
    return run;
}

// The child of the job-control shell: a process group of its own, made the
// terminal's foreground, then the program.
[[noreturn]] void exec_as_job(const std::string& program)
{
    setpgid(0, 0);
    // Setting the foreground group from a background one raises SIGTTOU, which would stop the
    // child. The default is put back because an ignored signal stays ignored across exec.
    std::signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    std::signal(SIGTTOU, SIG_DFL);
    exec_program({program});
}

// The job-control shell: reports every stop of its job and continues the
// job when told to; ends as the job ended.
[[noreturn]] void run_job_shell(const std::string& program, int resume)
{
    pid_t job = fork();
    if (job == 0) {
        close(resume);
        exec_as_job(program);
    }
    // Parent and child both set the group, so it exists whichever runs first; a late call here may
    // fail harmlessly.
    setpgid(job, job);
    for (;;) {
        int status;
        // WUNTRACED makes waitpid return for a stop too, not only for the end.
        if (waitpid(job, &status, WUNTRACED) != job)
            _exit(126);
        if (WIFEXITED(status))
            _exit(WEXITSTATUS(status));
        // The shells' convention: a job killed by SIGKILL, 9, ends as 137.
        if (WIFSIGNALED(status))
            _exit(128 + WTERMSIG(status));
        if (write(STDOUT_FILENO, kStoppedMarker, sizeof kStoppedMarker - 1) < 0)
            _exit(126);
        char byte;
        // Blocks until the test writes a byte. If the test closes its end instead, read returns 0
        // and the shell leaves.
        if (read(resume, &byte, 1) != 1)
            _exit(126);
        // The shell never took the foreground from the job, so a signal is enough to continue it.
        kill(job, SIGCONT);
    }
}

}  // namespace

Conversation start_on_pty(const std::string& program, const std::string& dir, const std::string& locale,
                          const std::function<void()>& child_setup)
{
    return start_command_on_pty({program}, dir, locale, child_setup);
}

Conversation start_command_on_pty(const std::vector<std::string>& argv, const std::string& dir,
                                  const std::string& locale, const std::function<void()>& child_setup)
{
    // Capturing by reference holds because the child runs this before fork_on_pty could return.
    return fork_on_pty(dir, locale, [&] {
        if (child_setup)
            child_setup();
        exec_program(argv);
    });
}

Conversation start_job_on_pty(const std::string& program, const std::string& dir, const std::string& locale,
                              int* resume)
{
    int p[2];
    if (pipe(p) != 0)
        std::abort();
    Conversation run = fork_on_pty(dir, locale, [&] {
        // While the shell held this end open, the test's closing of its own would not show as end
        // of input.
        close(p[1]);
        run_job_shell(program, p[0]);
    });
    // Only the write end stays with the tester; the caller owns it through resume and closes it.
    close(p[0]);
    *resume = p[1];
    return run;
}

Conversation start_on_pipes(const std::string& program, const std::string& dir,
                            const std::function<void()>& child_setup)
{
    return start_command_on_pipes({program}, dir, child_setup);
}

Conversation start_command_on_pipes(const std::vector<std::string>& argv, const std::string& dir,
                                    const std::function<void()>& child_setup)
{
    int in[2], out[2];
    // Close-on-exec: a program started later must not hold this one's ends,
    // or closing them would never reach it as the end of its input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    Conversation run;
    run.pid = fork();
    if (run.pid == 0) {
        // The copies dup2 makes are not close-on-exec, so 0 and 1 survive into the program and the
        // original ends do not.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (child_setup)
            child_setup();
        exec_program(argv);
    }
    close(in[0]);
    // With this end still open here, reading would never reach the end of the output.
    close(out[1]);
    run.to_program = in[1];
    run.from_program = out[0];
    return run;
}

// Appends one chunk of at most 4096 bytes to run.seen. Silence, end of output and errors all give
// false; a Linux terminal whose program has gone reports an error rather than an end.
static bool read_some(Conversation& run, int timeout_ms)
{
    struct pollfd p {run.from_program, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return false;
    char buf[4096];
    ssize_t n = read(run.from_program, buf, sizeof buf);
    if (n <= 0)
        return false;
    run.seen.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool wait_for(Conversation& run, const std::string& needle, std::size_t from, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Searches again from the same place, because the needle may arrive split over two reads. Text
    // already seen counts, so a caller wanting fresh text passes the earlier size as from.
    while (run.seen.find(needle, from) == std::string::npos) {
        // Only the time left is waited, so a program that keeps writing cannot stretch the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(run, static_cast<int>(left.count())))
            return run.seen.find(needle, from) != std::string::npos;
    }
    return true;
}

void drain(Conversation& run, int quiet_ms)
{
    // The quiet time starts afresh after each chunk.
    while (read_some(run, quiet_ms)) {
    }
}

void type(Conversation& run, const std::string& keys)
{
    // A program that ended early must fail the test, not kill it.
    std::signal(SIGPIPE, SIG_IGN);
    if (write(run.to_program, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::fprintf(stderr, "the program took no more input\n");
}

int wait_end(Conversation& run, int timeout_ms)
{
    bool timed_out = false;
    // Keep reading so that the program never blocks on a full terminal.
    int status = wait_with_deadline(run.pid, timeout_ms, &timed_out, [&] { read_some(run, 5); });
    // Output written just before the end may still be waiting in the terminal or pipe.
    drain(run, 20);
    // -1 is no exit status: both WIFEXITED and WIFSIGNALED are false for it.
    return timed_out ? -1 : status;
}

void hang_up(Conversation& run)
{
    close(run.to_program);
    if (run.from_program != run.to_program)
        close(run.from_program);
    run.to_program = run.from_program = -1;
}

bool canonical_with_echo(const Conversation& run)
{
    // O_NOCTTY keeps this terminal from becoming the tester's controlling one.
    int terminal = open(run.terminal.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    bool got = terminal >= 0 && tcgetattr(terminal, &t) == 0;
    if (terminal >= 0)
        close(terminal);
    // Also false when there is no terminal to open, as with a conversation on pipes.
    return got && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

bool settles_to(const Conversation& run, bool canonical)
{
    // 200 looks 10 ms apart, about two seconds. A prompt can show before the program has switched
    // modes, and keys typed between would meet the old mode.
    for (int i = 0; i < 200; ++i) {
        if (canonical_with_echo(run) == canonical)
            return true;
        usleep(10000);
    }
    return false;
}

bool build_gbk_locale(const std::string& dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("localedef", "localedef", "-i", "zh_CN", "-f", "GBK", (dir + "/zh_CN.GBK").c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    // False as well when localedef is not installed, since the child then exits with 127.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void without_leak_check()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    // Appended last, since a later option overrides an earlier one, and the rest are kept.
    // Programs started afterwards read it as they start.
    setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":detect_leaks=0").c_str(), 1);
}
