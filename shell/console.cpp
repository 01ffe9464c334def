#include "shell/console.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "shell/charset.h"
#include "shell/format.h"
#include "shell/tokens.h"

namespace {

// Every escape sequence the program writes, in one place.
constexpr char kClearTerminal[] = "\x1b[H\x1b[2J\x1b[3J";  // home, erase screen, erase scrollback
constexpr char kClearRedirected[] = "\f";                   // what a redirected clear writes
constexpr char kPausePrompt[] = "请按任意键继续. . .";
constexpr char kRetryMessage[] = "输入有误，请重新输入！\n";

// How long the later bytes of one key may trail its first byte.
constexpr int kKeyTailMillis = 50;
// A token keeps this many bytes; a longer one is no number, and a text field
// keeps far fewer.
constexpr std::size_t kTokenKeep = 1024;

struct Console {
    bool in_terminal = false;
    bool out_terminal = false;
    bool convert_output = false;  // GB18030 -> UTF-8 on the way out
    bool convert_input = false;   // UTF-8 -> GBK for typed texts
    iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t from_utf8 = reinterpret_cast<iconv_t>(-1);
    std::string pending;  // output not yet written
    char in[65536];
    std::size_t in_pos = 0, in_len = 0;
    bool in_ended = false;
};

Console console;

// The terminal's settings while a pause has changed them; restored on every
// way out, from a signal handler too.
struct termios saved_termios;
struct termios pause_termios;  // the pause's own: no canonical mode, no echo
volatile sig_atomic_t termios_changed = 0;

bool is_gb_codeset(const char* codeset)
{
    return strcasecmp(codeset, "GBK") == 0 || strcasecmp(codeset, "GB2312") == 0 ||
           strcasecmp(codeset, "GB18030") == 0;
}

bool write_all(const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes out what is pending. When standard output is gone there is nobody
// to show it to, so what failed to go out is dropped and the run goes on.
void flush_output()
{
    if (console.pending.empty())
        return;
    if (console.convert_output) {
        std::string shown = convert_text(console.to_utf8, console.pending);
        write_all(shown.data(), shown.size());
    } else {
        write_all(console.pending.data(), console.pending.size());
    }
    console.pending.clear();
}

// Output is written out before every clear, pause and read of the input,
// and at the end. A token already buffered needs no read; on a terminal its
// prompt is written all the same, since somebody is watching.
void flush_on_terminal()
{
    if (console.out_terminal)
        flush_output();
}

// Reads what standard input has, up to size bytes. Waits for input that
// has not come yet, also when another program left the descriptor
// non-blocking. Returns the bytes read; 0 at the end of input, which a read
// of nothing or an error other than an interruption means.
ssize_t read_input(void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            struct pollfd p {STDIN_FILENO, POLLIN, 0};
            poll(&p, 1, -1);
        } else if (errno != EINTR) {
            return 0;
        }
    }
}

// ---- the terminal during a pause ------------------------------------------

void restore_terminal()
{
    if (termios_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        termios_changed = 0;
    }
}

void enter_pause_mode()
{
    termios_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &pause_termios) != 0)
        termios_changed = 0;
}

// A signal that ends the program during a pause must not leave the terminal
// without echo: restore it, then let the signal do what it always does.
void restore_and_reraise(int sig)
{
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Ctrl-Z during a pause: the shell gets its terminal back as it was, and
// once the program is continued the pause waits for one key again.
void restore_and_stop(int sig)
{
    int saved_errno = errno;
    restore_terminal();
    std::signal(sig, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    std::raise(sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
    std::signal(sig, restore_and_stop);
    enter_pause_mode();
    errno = saved_errno;
}

// Continued after a stop that was not the program's own (SIGSTOP): whoever
// had the terminal meanwhile may have changed it back.
void resume_pause(int)
{
    int saved_errno = errno;
    if (termios_changed)
        tcsetattr(STDIN_FILENO, TCSANOW, &pause_termios);
    errno = saved_errno;
}

struct Guard {
    int signal;
    void (*handler)(int);
};
constexpr Guard kGuards[] = {
    {SIGINT, restore_and_reraise}, {SIGQUIT, restore_and_reraise}, {SIGTERM, restore_and_reraise},
    {SIGHUP, restore_and_reraise}, {SIGTSTP, restore_and_stop},    {SIGCONT, resume_pause},
};

// Guards the pause against the signals that could leave the terminal
// changed. A signal the program was started with ignored stays ignored: a
// launcher that ignores Ctrl-C means the contest to survive it.
void guard_signals(struct sigaction* previous)
{
    for (std::size_t i = 0; i < std::size(kGuards); ++i) {
        sigaction(kGuards[i].signal, nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction guard {};
        guard.sa_handler = kGuards[i].handler;
        sigemptyset(&guard.sa_mask);
        sigaction(kGuards[i].signal, &guard, nullptr);
    }
}

void unguard_signals(const struct sigaction* previous)
{
    for (std::size_t i = 0; i < std::size(kGuards); ++i)
        sigaction(kGuards[i].signal, &previous[i], nullptr);
}

// Reads one byte of a key. With a timeout, gives up when none comes in time.
// Returns the byte, -1 at the end of input, -2 on a timeout.
int read_key_byte(int timeout_millis)
{
    for (;;) {
        if (timeout_millis >= 0) {
            struct pollfd p {STDIN_FILENO, POLLIN, 0};
            int ready = poll(&p, 1, timeout_millis);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return -2;
        }
        unsigned char byte;
        return read_input(&byte, 1) == 1 ? byte : -1;
    }
}

// Reads the rest of an escape sequence: CSI (ESC [ params final), SS3
// (ESC O x), or an Alt-modified key (ESC x).
void read_escape_tail()
{
    int second = read_key_byte(kKeyTailMillis);
    if (second == 'O') {
        read_key_byte(kKeyTailMillis);
    } else if (second == '[') {
        for (int i = 0; i < 32; ++i) {
            int b = read_key_byte(kKeyTailMillis);
            if (b < 0x20 || b > 0x3F)  // a final byte, or nothing more
                break;
        }
    }
}

// How many bytes follow the first byte c of one multi-byte character.
int trailing_bytes(int c, bool gb)
{
    if (gb)
        return c >= 0x81 && c <= 0xFE ? 1 : 0;
    if (c >= 0xC0 && c <= 0xDF)
        return 1;
    if (c >= 0xE0 && c <= 0xEF)
        return 2;
    if (c >= 0xF0 && c <= 0xF7)
        return 3;
    return 0;
}

void read_character_tail(int first, bool gb)
{
    int tail = trailing_bytes(first, gb);
    for (int i = 0; i < tail; ++i) {
        int b = read_key_byte(kKeyTailMillis);
        if (b < 0)
            return;
        if (gb && i == 0 && b >= 0x30 && b <= 0x39)
            tail = 3;  // a four-byte GB18030 character
    }
}

// Waits for one key with canonical mode and echo off and reads every byte
// that key sent. Bytes typed after it stay for the token reader. Returns
// false at the end of input.
bool wait_for_key()
{
    if (tcgetattr(STDIN_FILENO, &saved_termios) != 0)
        return true;
    pause_termios = saved_termios;
    pause_termios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    pause_termios.c_cc[VMIN] = 1;
    pause_termios.c_cc[VTIME] = 0;
    struct sigaction previous[std::size(kGuards)];
    guard_signals(previous);
    enter_pause_mode();
    if (!termios_changed) {
        unguard_signals(previous);
        return true;
    }
    int first = read_key_byte(-1);
    if (first == 0x1b)
        read_escape_tail();
    else if (first >= 0)
        read_character_tail(first, !console.convert_input);
    restore_terminal();
    unguard_signals(previous);
    return first >= 0;
}

// ---- reading answers --------------------------------------------------------

bool refill()
{
    if (console.in_ended)
        return false;
    flush_output();
    ssize_t n = read_input(console.in, sizeof console.in);
    if (n <= 0) {
        console.in_ended = true;
        return false;
    }
    console.in_pos = 0;
    console.in_len = static_cast<std::size_t>(n);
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
    // With nobody reading the output any more, the run goes on with its
    // answers and can still save: a failed write is dropped, not fatal.
    std::signal(SIGPIPE, SIG_IGN);
    console.in_terminal = isatty(STDIN_FILENO) == 1;
    console.out_terminal = isatty(STDOUT_FILENO) == 1;
    if (!console.in_terminal && !console.out_terminal)
        return;
    std::setlocale(LC_CTYPE, "");
    if (is_gb_codeset(nl_langinfo(CODESET)))
        return;
    if (console.out_terminal) {
        console.to_utf8 = iconv_open("UTF-8", "GB18030");
        console.convert_output = console.to_utf8 != reinterpret_cast<iconv_t>(-1);
    }
    if (console.in_terminal) {
        console.from_utf8 = iconv_open("GBK", "UTF-8");
        console.convert_input = console.from_utf8 != reinterpret_cast<iconv_t>(-1);
    }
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
    print_text(console.out_terminal ? kClearTerminal : kClearRedirected);
}

void pause_screen()
{
    print_text(kPausePrompt);
    flush_output();
    if (console.in_terminal) {
        if (!wait_for_key())
            end_session();
    }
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
    if (console.convert_input)
        token = utf8_to_gbk(console.from_utf8, token);
    std::size_t kept = gb_fit(token, field_size - 1);
    std::memcpy(field, token.data(), kept);
    std::memset(field + kept, 0, field_size - kept);
}

void end_session()
{
    restore_terminal();
    clear_screen();
    flush_output();
    std::exit(0);
}
