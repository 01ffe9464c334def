#include "tests/harness.h"

#include "shell/charset.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string temp_root()
{
    const char* t = std::getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

void write_file(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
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
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            *timed_out = true;
            return status;
        }
        meanwhile();
    }
}

}  // namespace

std::string make_temp_dir()
{
    std::string pattern = temp_root() + "/quelmorantis-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

RunResult run_program(const std::string& program, const std::string& input, const std::string& dir,
                      int timeout_seconds, const std::function<void()>& child_setup)
{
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
        if (child_setup)
            child_setup();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = wait_with_deadline(pid, timeout_seconds * 1000, &result.timed_out,
                                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    result.exited = WIFEXITED(status);
    result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.output = read_file(io + "/stdout");
    result.errors = read_file(io + "/stderr");
    for (const char* name : {"/stdin", "/stdout", "/stderr"})
        unlink((io + name).c_str());
    rmdir(io.c_str());
    return result;
}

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
    return lstat(path.c_str(), &st) == 0;
}

std::string shown(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    std::string text = convert_text(cd, gbk);
    iconv_close(cd);
    return text;
}

Conversation start_on_pty(const std::string& program, const std::string& dir, const std::string& locale)
{
    Conversation run;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("LC_ALL", locale.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    run.pid = pid;
    run.to_program = master;
    run.from_program = master;
    run.terminal = ptsname(master);
    return run;
}

Conversation start_on_pipes(const std::string& program, const std::string& dir,
                            const std::function<void()>& child_setup)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        std::abort();
    Conversation run;
    run.pid = fork();
    if (run.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        if (child_setup)
            child_setup();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    run.to_program = in[1];
    run.from_program = out[0];
    return run;
}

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
    while (run.seen.find(needle, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(run, static_cast<int>(left.count())))
            return run.seen.find(needle, from) != std::string::npos;
    }
    return true;
}

void drain(Conversation& run, int quiet_ms)
{
    while (read_some(run, quiet_ms)) {
    }
}

void type(Conversation& run, const std::string& keys)
{
    if (write(run.to_program, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        std::abort();
}

int wait_end(Conversation& run, int timeout_ms)
{
    bool timed_out = false;
    // Keep reading so that the program never blocks on a full terminal.
    int status = wait_with_deadline(run.pid, timeout_ms, &timed_out, [&] { read_some(run, 5); });
    drain(run, 20);
    return timed_out ? -1 : status;
}

void hang_up(Conversation& run)
{
    close(run.to_program);
    if (run.from_program != run.to_program)
        close(run.from_program);
    run.to_program = run.from_program = -1;
}
