// The console: output gathered and written out at the right moments, the
// answers read as tokens, the numeric questions and the pause. Every
// operation prints and reads through it; what the terminal does with the
// bytes is terminal.h's.
//
// Texts handed to it, and texts it hands back, are GBK bytes. The platform's
// part (terminal.h) shows them as the terminal needs: as UTF-8 on a Linux
// terminal whose locale is not a GB one, as UTF-16 on a Windows console;
// off a terminal the bytes pass unchanged.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "text/format.h"

// Looks at standard input and output, before anything is printed; once.
void console_open();

// Where the console's answers come from: the terminal by default, or what
// the layer above it hands over at the start (the session, which replays
// a journal and keeps one).
// The most bytes one read of answers holds: a whole paste at once.
inline constexpr std::size_t kAnswersReadMax = 65536;

struct InputSource {
    // One read of answers into buffer, waiting for them; 0 at the end of
    // input.
    std::size_t (*read)(char* buffer, std::size_t size);
    // The pause's key, prompt shown; false at the end of input.
    bool (*wait_key)(std::string_view prompt);
    // Called as a pause begins, before its prompt: a notice may be printed.
    void (*before_pause)();
    // Called before the console shows what it printed and waits for the
    // operator (a read or a pause).
    void (*before_wait)();
    // Called as the run ends, before the last screen is cleared: the line
    // that screen then shows, or nullptr.
    const char* (*at_end)();
    // Every whole line already typed and not read yet, without waiting (a
    // paste read a line at a time); 0 for none.
    std::size_t (*read_waiting)(char* buffer, std::size_t size);
};
void console_set_source(const InputSource& source);

// True on a terminal (standard input is one): somebody is typing, the
// journal is kept, and the guards against an operator's slips are on.
// Off a terminal every screen stays as it always was.
bool guarding_typed_work();

// Holds the output back (a replay: nobody sees the screens it passes
// through) until show_held_screen, which draws the screen as it then stands:
// everything printed since its last clear.
void hold_output();
void show_held_screen();

// Prints answers as the terminal showed them when they were typed: their
// echo, with control characters shown as ^X.
void print_echo(std::string_view typed);

// Prints prompt and reads 0 or 1, asking again after anything else; the
// rest of the answer's line is dropped.
int ask_zero_or_one(std::string_view prompt);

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

// A file's name or an argument as the command line gave it, ready to be
// put into the program's texts: in GBK, its control characters (line ends
// included) as ^X, so that a name can neither garble the message, break
// its line, nor move the cursor.
std::string shown_name(std::string_view name);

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

// Drops the line that words_on_line_ahead judged, and every line read
// behind it (a paste, whose lines would otherwise answer the wrong
// prompts). Gives how many of those further lines held words.
int drop_line_ahead_and_behind();

// Reads one text token into a NUL-terminated field, cut after the last whole
// character that fits; the rest of the token is discarded. True when the
// token was cut so.
bool read_text(char* field, std::size_t field_size);

// Ends the program, at the quit entry or at the end of input: clears the
// screen, writes out what is pending and exits with status 0. The source's
// at_end is called first, and its line shown on the last screen.
[[noreturn]] void end_session();
