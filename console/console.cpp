// The console's shared part, the same on every platform: output gathered
// and written out at the right moments, the token reader, the numeric
// questions and their retries, texts cut to their fields. Its answers come
// from one source, the terminal unless the session above hands over its
// own. What the platform does with the bytes is in terminal.h.
#include "console/console.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/terminal.h"
#include "text/format.h"
#include "text/gbk_text.h"
#include "text/tokens.h"

namespace {

constexpr char kPausePrompt[] = "请按任意键继续. . .";
constexpr char kRetryMessage[] = "输入有误，请重新输入！\n";

// A token keeps this many bytes; a longer one is no number, and a text field
// keeps far fewer.
constexpr std::size_t kTokenKeep = 1024;

struct Console {
    Text pending;  // output not yet written
    char in[kAnswersReadMax];
    std::size_t in_pos = 0, in_len = 0;
    bool in_ended = false;
    InputSource source = {terminal_read, terminal_wait_key, nullptr, nullptr, nullptr, terminal_read_waiting};
    // Output held back (a replay), until the screen as it stands is shown.
    bool held = false;
    bool opened = false;
    std::string joined_token;  // a token that runs on from one read into the next, put together
};

Console console;

// Writes out what is pending. When standard output is gone there is nobody
// to show it to, so what failed to go out is dropped and the run goes on.
bool flush_output()
{
    if (console.pending.size == 0 || console.held)
        return true;
    bool written = terminal_write(text_view(console.pending));
    clear_text(console.pending);
    return written;
}


}  // namespace

std::string shown_name(std::string_view name)
{
    Text out;
    append_controls_shown(out, terminal_name_to_gbk(name), LineEnds::kShown);
    return std::string(text_view(out));
}

namespace {

// ---- reading answers --------------------------------------------------------

// Before the console waits for the operator: the source's own step, then
// everything printed goes out.
void wait_for_operator()
{
    if (console.source.before_wait != nullptr)
        console.source.before_wait();
    flush_output();
}

// Output is written out before every clear, pause and read of the input,
// and at the end. A token already buffered needs no read; on a terminal its
// prompt is written all the same, since somebody is watching, and the
// source's step comes first, as before any wait: what the session records
// of the table is on file before the question shows.
void flush_on_terminal()
{
    if (output_is_terminal() && console.pending.size > 0)
        wait_for_operator();
}

bool refill()
{
    if (console.in_ended)
        return false;
    wait_for_operator();
    std::size_t n = console.source.read(console.in, sizeof console.in);
    if (n == 0) {
        console.in_ended = true;
        return false;
    }
    console.in_pos = 0;
    console.in_len = std::min(n, sizeof console.in);
    return true;
}

// The next input byte without taking it; -1 at the end of input.
int peek_byte()
{
    if (console.in_pos >= console.in_len && !refill())
        return -1;
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

// The bytes that separate tokens: space, and tab to carriage return. Most
// bytes are above the space and need one comparison.
// The bytes that separate tokens: space and \t to \r, as isspace in the C
// locale. One look-up a byte, since every pasted byte is tested.
constexpr auto kBlank = [] {
    std::array<bool, 256> blank{};
    for (unsigned c : {' ', '\t', '\n', '\v', '\f', '\r'})
        blank[c] = true;
    return blank;
}();

bool is_blank(unsigned char c) { return kBlank[c]; }

unsigned char byte_at(std::size_t at) { return static_cast<unsigned char>(console.in[at]); }

// Where the stretch of token bytes that starts at from ends in the buffer.
// The buffer's end is read once: a pasted list passes here for every token.
std::size_t token_end(std::size_t from)
{
    const std::size_t end = console.in_len;
    while (from < end && !is_blank(byte_at(from)))
        ++from;
    return from;
}

// Where the blanks that start at from end in the buffer.
std::size_t blanks_end(std::size_t from)
{
    const std::size_t end = console.in_len;
    while (from < end && is_blank(byte_at(from)))
        ++from;
    return from;
}


// The token that starts at start and reaches the end of what was read: it
// goes on in the next read, or ends with the input.
[[gnu::noinline]] std::string_view join_token(std::size_t start, bool* cut)
{
    std::size_t end = console.in_len;
    console.in_pos = end;
    console.joined_token.assign(console.in + start, std::min(end - start, kTokenKeep));
    *cut = end - start > kTokenKeep;
    while (refill() && !is_blank(byte_at(console.in_pos))) {
        start = console.in_pos;
        end = token_end(start);
        std::size_t kept = std::min(end - start, kTokenKeep - console.joined_token.size());
        console.joined_token.append(console.in + start, kept);
        *cut = *cut || kept < end - start;
        console.in_pos = end;
        if (end < console.in_len)
            break;
    }
    return console.joined_token;
}

// Reads the next whitespace-delimited token, keeping its first kTokenKeep
// bytes; *cut tells whether more were dropped. Ends the session at the end
// of input. The token is seen where it lies in the input buffer, valid
// until the next read of input; only one that runs on into the next read
// is copied, a stretch at a time.
std::string_view next_token(bool* cut);

// What was read holds nothing but blanks: the next token comes after the
// next read.
[[gnu::noinline]] std::string_view next_token_after_refill(bool* cut)
{
    console.in_pos = console.in_len;
    if (!refill())
        end_session();
    return next_token(cut);
}

std::string_view next_token(bool* cut)
{
    flush_on_terminal();
    *cut = false;
    std::size_t start = blanks_end(console.in_pos), end = token_end(start);
    if (end == console.in_len)
        return start == end ? next_token_after_refill(cut) : join_token(start, cut);
    console.in_pos = end;
    std::size_t kept = std::min(end - start, kTokenKeep);
    *cut = kept < end - start;
    return std::string_view(console.in + start, kept);
}

// Drops the rest of the line the next answer is on, line feed included.
void discard_line()
{
    int c;
    while ((c = peek_byte()) >= 0) {
        ++console.in_pos;
        if (c == '\n')
            return;
    }
}

// A numeric answer as the parse takes it: on a terminal, the full-width
// digits, point and signs of an input method as their ASCII forms.
// The conversion is kept out of line: off a terminal, where every pasted
// score passes here, the answer then costs a test and a return.
[[gnu::noinline]] std::string_view typed_numeric_answer(std::string_view token)
{
    static std::string ascii;
    ascii = ascii_digits(token);
    return ascii;
}

std::string_view numeric_answer(std::string_view token)
{
    return guarding_typed_work() ? typed_numeric_answer(token) : token;
}

// Reads one numeric token with parse; on a refused token drops the rest of
// the line, says so, prints the prompt again and reads again.
template <typename Number, typename Parse>
Number ask_number(std::string_view prompt, Parse parse)
{
    for (;;) {
        append_text(console.pending, prompt);
        bool cut;
        std::string_view token = next_token(&cut);
        Number value;
        if (!cut && parse(numeric_answer(token), &value))
            return value;
        discard_line();
        print_text(kRetryMessage);
    }
}

}  // namespace

void console_open()
{
    if (console.opened)
        return;
    console.opened = true;
    terminal_open();
}

void console_open_for_usage()
{
    console.opened = true;
    terminal_open_for_usage();
}

namespace {

bool parse_zero_or_one(std::string_view token, int* answer)
{
    return parse_int(token, answer) && (*answer == 0 || *answer == 1);
}

}  // namespace

int ask_zero_or_one(std::string_view prompt)
{
    int answer = ask_number<int>(prompt, parse_zero_or_one);
    console.in_pos = console.in_len;
    return answer;
}

void console_set_source(const InputSource& source) { console.source = source; }

bool guarding_typed_work() { return input_is_terminal(); }

void hold_output() { console.held = true; }

void show_held_screen()
{
    if (!console.held)
        return;
    console.held = false;
    std::string screen(text_view(console.pending));
    clear_text(console.pending);
    append_text(console.pending, terminal_clear());
    append_text(console.pending, screen);
    flush_output();
}

void print_echo(std::string_view typed) { append_controls_shown(console.pending, typed); }

bool flush_console() { return flush_output(); }

bool print_error(std::string_view text) { return flush_output() && terminal_write_error(text); }

bool write_bytes(std::string_view bytes) { return flush_output() && terminal_write_bytes(bytes); }

void print_text(std::string_view text) { append_text(console.pending, text); }

Text& pending_output() { return console.pending; }

void show_safely_from(std::size_t from)
{
    if (!output_is_terminal() || from >= console.pending.size)
        return;
    std::string_view added = text_view(console.pending).substr(from);
    bool plain = std::none_of(added.begin(), added.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n' && b != '\r' && b != '\t') || b == 0x7F || b == 0x81;
    });
    if (plain)
        return;
    std::string copy(added);
    console.pending.size = from;
    append_controls_shown(console.pending, copy);
}

void clear_screen()
{
    if (console.held) {
        clear_text(console.pending);  // a screen nobody sees; the last one is shown when the replay is over
        return;
    }
    flush_output();
    append_text(console.pending, terminal_clear());
}

namespace {

// How many bytes the key at the start of text takes: an escape sequence
// (CSI, SS3, or an Alt-modified key), or one character.
std::size_t key_length(std::string_view text)
{
    if (text[0] != '\x1b' || text.size() == 1)
        return gb_char_length(text);
    if (text[1] == 'O')
        return std::min<std::size_t>(3, text.size());
    if (text[1] != '[')
        return 2;
    std::size_t at = 2;
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 &&
           static_cast<unsigned char>(text[at]) <= 0x3F)
        ++at;
    return std::min(at + 1, text.size());
}

// A pause with lines typed ahead of it in the input buffer, read from the
// terminal together with the line before them: its key is the first one
// typed ahead, as the terminal would have given it, and the rest of that
// line is the next answer. The rest of the line being read stays first.
// True when a key was taken so; a replay takes it the same way.
bool take_key_ahead()
{
    if (!input_is_terminal())
        return false;  // off a terminal the pause takes no key at all
    std::size_t at = console.in_pos;
    if (at > 0 && console.in[at - 1] != '\n') {
        const void* end = std::memchr(console.in + at, '\n', console.in_len - at);
        at = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - console.in) + 1 : console.in_len;
    }
    if (at >= console.in_len)
        return false;
    std::size_t length = key_length(std::string_view(console.in + at, console.in_len - at));
    std::memmove(console.in + at, console.in + at + length, console.in_len - at - length);
    console.in_len -= length;
    return true;
}

}  // namespace

void pause_screen()
{
    if (console.source.before_pause != nullptr)
        console.source.before_pause();
    print_text(kPausePrompt);
    if (!take_key_ahead()) {
        wait_for_operator();
        if (!console.source.wait_key(kPausePrompt))
            end_session();
    }
    print_text("\n");
}

int ask_int(std::string_view prompt) { return ask_number<int>(prompt, parse_int); }

double ask_score(std::string_view prompt) { return ask_number<double>(prompt, parse_score); }

bool read_choice(int* choice)
{
    bool cut;
    std::string_view token = next_token(&cut);
    if (!cut && parse_int(numeric_answer(token), choice))
        return true;
    discard_line();
    return false;
}

int words_on_line_ahead()
{
    if (!guarding_typed_work())
        return 0;
    flush_on_terminal();
    std::size_t start = blanks_end(console.in_pos);
    while (start == console.in_len) {
        console.in_pos = console.in_len;
        if (!refill())
            end_session();
        start = blanks_end(0);
    }
    // Only blanks between the line's start and the word: a read starts a
    // line, as a terminal gives whole lines.
    for (std::size_t at = start; at > 0 && console.in[at - 1] != '\n'; --at) {
        if (!is_blank(byte_at(at - 1)))
            return 0;
    }
    int words = 0;
    for (std::size_t at = start; at < console.in_len && console.in[at] != '\n';) {
        ++words;
        at = token_end(at);
        while (at < console.in_len && console.in[at] != '\n' && is_blank(byte_at(at)))
            ++at;
    }
    return words;
}

namespace {

// The lines that hold words in the buffer from at on, all taken.
int take_lines_with_words(std::size_t at)
{
    int lines = 0;
    bool words = false;
    for (; at < console.in_len; ++at) {
        if (console.in[at] == '\n') {
            lines += words;
            words = false;
        } else if (!is_blank(byte_at(at))) {
            words = true;
        }
    }
    console.in_pos = console.in_len;
    return lines + words;
}

}  // namespace

int drop_line_ahead_and_behind()
{
    // words_on_line_ahead left the line it judged in the buffer; its first
    // word is the first that is not blank.
    std::size_t at = blanks_end(console.in_pos);
    const void* end = std::memchr(console.in + at, '\n', console.in_len - at);
    at = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - console.in) + 1 : console.in_len;
    int behind = take_lines_with_words(at);
    // A console read a line at a time still holds the rest of a paste.
    if (console.source.read_waiting != nullptr) {
        console.in_len = console.source.read_waiting(console.in, sizeof console.in);
        behind += take_lines_with_words(0);
    }
    return behind;
}

bool read_text(char* field, std::size_t field_size)
{
    bool cut;
    std::string_view token = next_token(&cut);
    std::size_t kept = gb_fit(token, field_size - 1);
    std::memcpy(field, token.data(), kept);
    std::memset(field + kept, 0, field_size - kept);
    return cut || kept < token.size();
}

void end_session()
{
    const char* last_line = console.source.at_end != nullptr ? console.source.at_end() : nullptr;
    terminal_close();
    clear_screen();
    if (last_line != nullptr)
        print_text(last_line);
    flush_output();
    std::exit(0);
}
