// The console's shared part, the same on every platform: output gathered
// and written out at the right moments, the token reader, the numeric
// questions and their retries, and texts cut to their fields. What the
// platform does with the bytes is in terminal.h.
#include "shell/console.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/format.h"
#include "shell/terminal.h"
#include "shell/tokens.h"

namespace {

constexpr char kPausePrompt[] = "请按任意键继续. . .";
constexpr char kRetryMessage[] = "输入有误，请重新输入！\n";

// A token keeps this many bytes; a longer one is no number, and a text field
// keeps far fewer.
constexpr std::size_t kTokenKeep = 1024;

struct Console {
    std::string pending;  // output not yet written
    char in[65536];
    std::size_t in_pos = 0, in_len = 0;
    bool in_ended = false;
};

Console console;

// Writes out what is pending. When standard output is gone there is nobody
// to show it to, so what failed to go out is dropped and the run goes on.
void flush_output()
{
    if (console.pending.empty())
        return;
    terminal_write(console.pending);
    console.pending.clear();
}

// Output is written out before every clear, pause and read of the input,
// and at the end. A token already buffered needs no read; on a terminal its
// prompt is written all the same, since somebody is watching.
void flush_on_terminal()
{
    if (output_is_terminal())
        flush_output();
}

// ---- reading answers --------------------------------------------------------

bool refill()
{
    if (console.in_ended)
        return false;
    flush_output();
    std::size_t n = terminal_read(console.in, sizeof console.in);
    if (n == 0) {
        console.in_ended = true;
        return false;
    }
    console.in_pos = 0;
    console.in_len = n;
    return true;
}

// The next input byte without taking it; -1 at the end of input.
int peek_byte()
{
    if (console.in_pos == console.in_len && !refill())
        return -1;
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the next whitespace-delimited token, keeping its first kTokenKeep
// bytes; *cut tells whether more were dropped. Ends the session at the end
// of input.
void next_token(std::string& token, bool* cut)
{
    flush_on_terminal();
    token.clear();
    *cut = false;
    int c;
    while ((c = peek_byte()) >= 0 && is_blank(c))
        ++console.in_pos;
    if (c < 0)
        end_session();
    while ((c = peek_byte()) >= 0 && !is_blank(c)) {
        if (token.size() < kTokenKeep)
            token.push_back(static_cast<char>(c));
        else
            *cut = true;
        ++console.in_pos;
    }
}

// After a refused token: drop the rest of its line, line feed included.
void discard_line()
{
    int c;
    while ((c = peek_byte()) >= 0) {
        ++console.in_pos;
        if (c == '\n')
            return;
    }
}

// Reads one numeric token with parse; on a refused token drops the rest of
// the line, says so, prints the prompt again and reads again.
template <typename Number, typename Parse>
Number ask_number(const char* prompt, Parse parse)
{
    std::string token;
    for (;;) {
        print_text(prompt);
        bool cut;
        next_token(token, &cut);
        Number value;
        if (!cut && parse(token, &value))
            return value;
        discard_line();
        print_text(kRetryMessage);
    }
}

}  // namespace

void console_open()
{
    static bool opened = false;
    if (opened)
        return;
    opened = true;
    terminal_open();
}

void flush_console() { flush_output(); }

void print_text(const char* text) { console.pending.append(text); }

void print_format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    append_format(console.pending, format, args);
    va_end(args);
}

void clear_screen()
{
    flush_output();
    terminal_clear(console.pending);
}

void pause_screen()
{
    print_text(kPausePrompt);
    flush_output();
    if (!terminal_wait_key())
        end_session();
    print_text("\n");
}

int ask_int(const char* prompt) { return ask_number<int>(prompt, parse_int); }

double ask_score(const char* prompt) { return ask_number<double>(prompt, parse_score); }

bool read_choice(int* choice)
{
    std::string token;
    bool cut;
    next_token(token, &cut);
    if (!cut && parse_int(token, choice))
        return true;
    discard_line();
    return false;
}

void read_text(char* field, std::size_t field_size)
{
    std::string token;
    bool cut;
    next_token(token, &cut);
    token = typed_text(token);
    std::size_t kept = gb_fit(token, field_size - 1);
    std::memcpy(field, token.data(), kept);
    std::memset(field + kept, 0, field_size - kept);
}

void end_session()
{
    terminal_close();
    clear_screen();
    flush_output();
    std::exit(0);
}
