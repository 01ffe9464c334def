// Running the built programs as an operator would: a scripted standard
// input, the transcript split into screens, the results file read back;
// and a pseudo-terminal for what only a terminal shows.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    std::string output;  // everything written to standard output
    std::string errors;  // standard error (sanitizer reports land here)
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
};

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the test process ends.
std::string make_temp_dir();

// A copy of program that every user may run, in a folder of /tmp open to
// all, removed when the test process ends: the tests that run a program as
// another user run it, as the build may lie where only its owner can reach.
std::string program_for_anyone(const std::string& program);

// Removes path and everything below it.
void remove_tree(const std::string& path);

// Runs program in dir with input as standard input and standard output and
// error sent to files. child_setup, when given, runs in the child just
// before the program starts.
RunResult run_program(const std::string& program, const std::string& input, const std::string& dir,
                      int timeout_seconds = 20, const std::function<void()>& child_setup = {});

// The same for a command line: argv[0] is the program to start.
RunResult run_command(const std::vector<std::string>& argv, const std::string& input, const std::string& dir,
                      int timeout_seconds = 20, const std::function<void()>& child_setup = {});

// The names in directory dir, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

// text cut at every byte at, the pieces without it.
std::vector<std::string> split(const std::string& text, char at);

// The transcript cut at every form feed: what each cleared screen showed.
std::vector<std::string> screens(const std::string& output);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool path_exists(const std::string& path);

// A shell command that writes bytes, byte for byte: printf with every byte
// that is not plain ASCII escaped, for a failure's replay command.
std::string shell_printf(const std::string& bytes);

// GBK bytes as UTF-8, for readable failure messages.
std::string shown(const std::string& gbk);

// A program running while the test talks to it: through a pseudo-terminal,
// or through two pipes.
struct Conversation {
    pid_t pid = -1;
    int to_program = -1;
    int from_program = -1;
    std::string terminal;  // on a terminal: its path, to look at its settings
    std::string seen;  // everything the program has written so far
};

// Starts program in dir on a new pseudo-terminal with LC_ALL=locale.
// child_setup, when given, runs in the child just before the program starts.
Conversation start_on_pty(const std::string& program, const std::string& dir, const std::string& locale,
                          const std::function<void()>& child_setup = {});

// The same for a command line: argv[0] is the program to start.
Conversation start_command_on_pty(const std::vector<std::string>& argv, const std::string& dir,
                                  const std::string& locale, const std::function<void()>& child_setup = {});

// Starts program on a new pseudo-terminal under a small job-control shell,
// as a job of its own in the terminal's foreground, so that Ctrl-Z stops it.
// Whenever the program stops, the shell writes kStoppedMarker to the
// terminal and continues it (as fg does) once a byte is written to
// *resume. The conversation's pid is the shell's, which ends with the
// program's exit status.
inline constexpr char kStoppedMarker[] = "<stopped>";
Conversation start_job_on_pty(const std::string& program, const std::string& dir, const std::string& locale,
                              int* resume);

// Starts program in dir with pipes for its standard input and output.
// child_setup, when given, runs in the child just before the program starts.
Conversation start_on_pipes(const std::string& program, const std::string& dir,
                            const std::function<void()>& child_setup = {});

// The same for a command line: argv[0] is the program to start.
Conversation start_command_on_pipes(const std::vector<std::string>& argv, const std::string& dir,
                                    const std::function<void()>& child_setup = {});

// Reads until needle has appeared after position from in run.seen, or the
// time is up. Returns whether it appeared.
bool wait_for(Conversation& run, const std::string& needle, std::size_t from = 0, int timeout_ms = 5000);

// Reads whatever arrives within quiet_ms.
void drain(Conversation& run, int quiet_ms);

void type(Conversation& run, const std::string& keys);

// Waits for the program to end; returns its wait status, or -1 on time out
// (the program is then killed). The test's ends stay open.
int wait_end(Conversation& run, int timeout_ms = 5000);

// Closes the test's ends of the conversation.
void hang_up(Conversation& run);

// Whether the terminal of run is in canonical mode with echo, as between
// pauses, looked at through a handle of the test's own, which also works
// once the program has ended.
bool canonical_with_echo(const Conversation& run);

// Waits until the terminal's settings are (or are not) canonical with echo;
// false when they never come to be so.
bool settles_to(const Conversation& run, bool canonical);

// For a child about to run under a tracer (strace): a sanitizer's leak
// check cannot run there, so it is turned off.
void without_leak_check();

// Builds a GBK locale zh_CN.GBK into dir with localedef, for LOCPATH; false
// where the machine lacks the tool or the locale sources.
bool build_gbk_locale(const std::string& dir);
