// The console: the one place that knows about the terminal, the character
// set and the standard streams. Every operation prints and reads through it.
//
// Texts handed to it, and texts it hands back, are GBK bytes. The platform's
// part (terminal.h) shows them as the terminal needs: as UTF-8 on a Linux
// terminal whose locale is not a GB one, as UTF-16 on a Windows console;
// off a terminal the bytes pass unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>

#include "text/format.h"

// Looks at standard input and output, before anything is printed; once.
void console_open();

// What the run's table holds, as the session tells the operator of it:
// handed over by the program, which knows the table, at its start.
struct Work {
    bool (*unsaved)();  // the table holds a change that no save has written
    int (*entered)();   // contestants entered
    int (*scored)();    // of them, those given scores
};

// Starts the run of program. On a terminal it keeps a journal of what is
// typed, and when the last run here was cut off, it first offers to bring
// that run back: restored, the run replays it silently and goes on from the
// screen where it stood.
void start_session(const char* program, const Work& work);

// True on a terminal (standard input is one): somebody is typing, the
// journal is kept, and the guards against an operator's slips are on.
// Off a terminal every screen stays as it always was.
bool guarding_typed_work();

// True while a run that was cut off is being replayed.
bool session_replaying();

// A lasting step's outcome, why it failed and the system's error (errno,
// or GetLastError), as the step gives them and the journal keeps them.
struct StepOutcome {
    int outcome;
    int reason;
    int error;
};

// Runs step, whose effect outlives the run (a save), and gives its outcome;
// success is the outcome of a step that did what it should. step calls
// announce_change just before it makes its change. In a replay, a step
// whose outcome the run that was cut off had already learned is not done
// again: that outcome is given instead. Nor is one that was cut off after
// its announcement when made, given that announcement, finds the change
// made: success is given then.
StepOutcome lasting_step(const std::function<StepOutcome()>& step,
                         const std::function<bool(std::string_view)>& made, int success);

// Journals, durably, what the lasting step under way is about to change,
// for made to check after a cut-off.
void announce_change(std::string_view change);

// For the usage and version texts alone, in place of console_open: they
// go out in the locale's character set, on a terminal or not.
void console_open_for_usage();

// Writes out everything printed so far; false when the output failed.
bool flush_console();

// Writes text (GBK) to standard error at once, after what was printed so
// far, in the character set the output is shown in; false when it failed.
bool print_error(std::string_view text);

// Writes bytes to standard output unchanged, after what was printed so
// far: a file's contents sent there. False when the output failed.
bool write_bytes(std::string_view bytes);

// Prints text unchanged.
void print_text(std::string_view text);

// The output not yet written, where print_format puts its text.
Text& pending_output();

// On a terminal, shows the control characters in the output not yet
// written from offset from on as ^X, so that a name or song (typed, or
// from a journal) cannot drive the terminal.
void show_safely_from(std::size_t from);

// Prints with the C formatted-output rules, the format F taken apart when
// the program is compiled (see format.h). Texts in the arguments are shown
// safely.
template <Format F, typename... Arguments>
void print_format(Arguments... arguments)
{
    std::size_t from = pending_output().size;
    append_format<F>(pending_output(), arguments...);
    if constexpr ((std::is_pointer_v<Arguments> || ...))
        show_safely_from(from);
}

// Leaves an empty screen: escape sequences on a terminal, a form feed off one.
void clear_screen();

// Prints the pause prompt, waits for one key on a terminal, then a line feed.
void pause_screen();

// Prints prompt and reads one integer. A token that is no integer is refused
// with a message and the prompt is printed again.
int ask_int(std::string_view prompt);

// The same for one score, a finite decimal number.
double ask_score(std::string_view prompt);

// Reads the menu choice. False when the token is no integer; the rest of its
// line is then discarded.
bool read_choice(int* choice);

// On a terminal, when the next answer is the first word of its line: how
// many words that line holds (the line waited for when none is read yet).
// 0 when it is not, and always off a terminal.
int words_on_line_ahead();

// Drops the rest of the line the next answer is on, line feed included.
void discard_line();

// Reads one text token into a NUL-terminated field, cut after the last whole
// character that fits; the rest of the token is discarded.
void read_text(char* field, std::size_t field_size);

// Ends the program, at the quit entry or at the end of input: clears the
// screen, writes out what is pending and exits with status 0. The journal
// goes unless the table holds work that no save has written, which the
// last line then says is kept for the next start; a terminal that went
// away always leaves it.
[[noreturn]] void end_session();
