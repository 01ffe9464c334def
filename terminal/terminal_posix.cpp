// The console's POSIX part: a terminal or the standard streams as they
// come, UTF-8 conversion on a terminal whose locale is not a GB one, and the
// terminal's settings during a pause, restored on every way out.
#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include "text/charset.h"
#include "sysio/posix_io.h"
#include "text/tokens.h"

namespace {

// Every escape sequence the program writes, in one place.
constexpr char kClearTerminal[] = "\x1b[H\x1b[2J\x1b[3J";  // home, erase screen, erase scrollback
constexpr char kClearRedirected[] = "\f";                   // what a redirected clear writes

// How long the later bytes of one key may trail its first byte.
constexpr int kKeyTailMillis = 50;

struct Terminal {
    bool in_terminal = false;
    bool out_terminal = false;
    bool convert_output = false;  // GB18030 -> UTF-8 on the way out
    bool convert_input = false;   // UTF-8 -> GBK for typed texts
    bool input_failed = false;    // a read failed: the terminal is gone
    bool end_pending = false;     // an end of input (Ctrl-D) came after lines taken ahead
    iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t from_utf8 = reinterpret_cast<iconv_t>(-1);
};

Terminal terminal;

// The pause's state, which signal handlers read too: the terminal's
// settings while a pause has changed them, restored on every way out.
struct Pause {
    struct termios saved;
    struct termios own;  // no canonical mode, no echo
    volatile sig_atomic_t changed = 0;
};

Pause pause_state;

// The screen as the terminal shows it: everything written since the last
// clearing of the screen, and the answers typed on it as the terminal
// echoed them. When the program is continued after a stop (Ctrl-Z, then
// fg), the shell has written over the screen, so the screen is drawn again
// whole, the answers already typed included, as a restore draws it. Kept
// ready for the signal handler, which may only write bytes; a screen larger
// than the room keeps its last part, as a terminal scrolls.
struct Screen {
    char shown[64 * 1024];
    volatile sig_atomic_t size = 0;
};

Screen screen_state;

// Adds bytes to the kept screen, a clear in them starting it afresh.
void keep_screen(std::string_view shown)
{
    std::size_t clear = shown.rfind(kClearTerminal);
    std::size_t size = static_cast<std::size_t>(screen_state.size);
    if (clear != std::string_view::npos) {
        size = 0;
        shown.remove_prefix(clear + sizeof kClearTerminal - 1);
    }
    constexpr std::size_t kRoom = sizeof screen_state.shown;
    if (shown.size() >= kRoom) {
        shown.remove_prefix(shown.size() - kRoom / 2);
        size = 0;
    } else if (size + shown.size() > kRoom) {
        std::size_t keep = kRoom / 2 > shown.size() ? kRoom / 2 - shown.size() : 0;
        screen_state.size = 0;  // the handler sees no screen while it moves
        std::memmove(screen_state.shown, screen_state.shown + size - keep, keep);
        size = keep;
    }
    screen_state.size = static_cast<sig_atomic_t>(size);
    std::memcpy(screen_state.shown + size, shown.data(), shown.size());
    screen_state.size = static_cast<sig_atomic_t>(size + shown.size());
}

// Adds what the terminal echoed of the bytes typed: a control character as
// ^X, as the terminal shows it.
void keep_echo(const char* typed, std::size_t size)
{
    std::string echo;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = static_cast<unsigned char>(typed[i]);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F) {
            echo.push_back('^');
            echo.push_back(b == 0x7F ? '?' : static_cast<char>(b + 0x40));
        } else {
            echo.push_back(static_cast<char>(b));
        }
    }
    keep_screen(echo);
}

// Draws the kept screen again after a stop.
void show_screen_again()
{
    int saved_errno = errno;
    std::size_t size = static_cast<std::size_t>(screen_state.size);
    if (size > 0 && (::write(STDOUT_FILENO, kClearTerminal, sizeof kClearTerminal - 1) < 0 ||
                     ::write(STDOUT_FILENO, screen_state.shown, size) < 0)) {
        // nobody to show it to
    }
    errno = saved_errno;
}

// Continued after a stop at a question (Ctrl-Z, then fg).
void show_question_again(int) { show_screen_again(); }

void show_prompt_again() { show_screen_again(); }

bool is_gb_codeset(const char* codeset)
{
    return strcasecmp(codeset, "GBK") == 0 || strcasecmp(codeset, "GB2312") == 0 ||
           strcasecmp(codeset, "GB18030") == 0;
}

// Reads what standard input has, up to size bytes. Waits for input that
// has not come yet, also when another program left the descriptor
// non-blocking. Returns the bytes read; 0 at the end of input, which a read
// of nothing or an error other than an interruption means. A failed read
// is noted: a terminal whose other side closed fails (EIO), and that is no
// end typed by the operator.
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
            terminal.input_failed = true;
            return 0;
        }
    }
}

// ---- the terminal during a pause ------------------------------------------

void restore_terminal()
{
    if (pause_state.changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.saved);
        pause_state.changed = 0;
    }
}

void enter_pause_mode()
{
    pause_state.changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.own) != 0)
        pause_state.changed = 0;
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
    bool in_pause_mode = pause_state.changed != 0;  // not when the pause was just ending
    restore_terminal();
    std::signal(sig, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    std::raise(sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
    std::signal(sig, restore_and_stop);
    if (in_pause_mode) {
        enter_pause_mode();
        show_prompt_again();
    }
    errno = saved_errno;
}

// Continued after a stop that was not the program's own (SIGSTOP): whoever
// had the terminal meanwhile may have changed it back.
void resume_pause(int)
{
    int saved_errno = errno;
    if (pause_state.changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &pause_state.own);
        show_prompt_again();
    }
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
        return gb_lead_byte(static_cast<unsigned char>(c)) ? 1 : 0;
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
    if (tcgetattr(STDIN_FILENO, &pause_state.saved) != 0)
        return true;
    pause_state.own = pause_state.saved;
    pause_state.own.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    pause_state.own.c_cc[VMIN] = 1;
    pause_state.own.c_cc[VTIME] = 0;
    struct sigaction previous[std::size(kGuards)];
    guard_signals(previous);
    enter_pause_mode();
    if (!pause_state.changed) {
        unguard_signals(previous);
        return true;
    }
    int first = read_key_byte(-1);
    if (first == 0x1b)
        read_escape_tail();
    else if (first >= 0)
        read_character_tail(first, !terminal.convert_input);
    restore_terminal();
    unguard_signals(previous);
    return first >= 0;
}

// True when the locale's character set is a GB one: GBK passes unchanged.
bool gb_locale()
{
    std::setlocale(LC_CTYPE, "");
    return is_gb_codeset(nl_langinfo(CODESET));
}

void convert_output_to_utf8()
{
    terminal.to_utf8 = iconv_open("UTF-8", "GB18030");
    terminal.convert_output = terminal.to_utf8 != reinterpret_cast<iconv_t>(-1);
}

}  // namespace

void terminal_open()
{
    // Before the journal, the lock or a folder is opened: none of them may
    // become a standard stream that the screens are written to.
    guard_standard_descriptors();
    // With nobody reading the output any more, the run goes on with its
    // answers and can still save: a failed write is dropped, not fatal. A
    // file-size limit fails the save's write (EFBIG) instead of ending the
    // run and losing the contest.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    terminal.in_terminal = isatty(STDIN_FILENO) == 1;
    terminal.out_terminal = isatty(STDOUT_FILENO) == 1;
    if (terminal.in_terminal && terminal.out_terminal) {
        struct sigaction again {};
        again.sa_handler = show_question_again;
        sigemptyset(&again.sa_mask);
        again.sa_flags = SA_RESTART;  // the read of the answer goes on
        sigaction(SIGCONT, &again, nullptr);
    }
    if (!terminal.in_terminal && !terminal.out_terminal)
        return;
    if (gb_locale())
        return;
    if (terminal.out_terminal)
        convert_output_to_utf8();
    if (terminal.in_terminal) {
        if (terminal.from_utf8 == reinterpret_cast<iconv_t>(-1))
            terminal.from_utf8 = iconv_open("GBK", "UTF-8");
        terminal.convert_input = terminal.from_utf8 != reinterpret_cast<iconv_t>(-1);
    }
}

void terminal_open_for_usage()
{
    std::signal(SIGPIPE, SIG_IGN);  // a reader gone is a write error, and said so
    terminal.out_terminal = isatty(STDOUT_FILENO) == 1;
    if (!gb_locale())
        convert_output_to_utf8();
}

std::string terminal_name_to_gbk(std::string_view name)
{
    if (gb_locale())
        return std::string(name);
    // The converter of typed input, opened here where the start did not open
    // it (the report's, and any run off a terminal).
    if (terminal.from_utf8 == reinterpret_cast<iconv_t>(-1))
        terminal.from_utf8 = iconv_open("GBK", "UTF-8");
    if (terminal.from_utf8 == reinterpret_cast<iconv_t>(-1))
        return std::string(name);
    return utf8_to_gbk(terminal.from_utf8, name);
}

bool terminal_line_waiting() { return false; }

// A POSIX system's temporary folder is chosen, not stumbled into.
std::string terminal_temporary_folder() { return {}; }

bool output_is_terminal() { return terminal.out_terminal; }

bool input_is_terminal() { return terminal.in_terminal; }

namespace {

bool write_to(int fd, std::string_view gbk)
{
    std::string converted;
    std::string_view shown = gbk;
    if (terminal.convert_output) {
        converted = convert_text(terminal.to_utf8, gbk);
        shown = converted;
    }
    if (fd == STDOUT_FILENO && terminal.out_terminal && terminal.in_terminal)
        keep_screen(shown);
    return write_all(fd, shown.data(), shown.size());
}

}  // namespace

bool terminal_write(std::string_view gbk) { return write_to(STDOUT_FILENO, gbk); }

bool terminal_write_error(std::string_view gbk) { return write_to(STDERR_FILENO, gbk); }

bool terminal_write_bytes(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes.data(), bytes.size()); }

namespace {

// The longest line a terminal in canonical mode holds (Linux: 4095 bytes
// and its line feed): with this much room left, a read takes a whole line.
constexpr std::size_t kLineRoom = 4096;

// Takes every further whole line that the terminal already holds, without
// waiting, while a whole line still fits: a pasted list comes in a few
// reads, not one per line. An end of input among them is kept for its turn.
std::size_t take_lines_ahead(char* buffer, std::size_t got, std::size_t size)
{
    while (size - got >= kLineRoom) {
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0)
            break;
        ssize_t n = ::read(STDIN_FILENO, buffer + got, size - got);
        if (n == 0)
            terminal.end_pending = true;
        if (n <= 0)
            break;  // a failed read is met again by the next one
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

// A terminal in canonical mode gives one whole line per read, so no
// character is split between two reads; GBK never takes more bytes than
// UTF-8 for the same text.
std::size_t terminal_read(char* buffer, std::size_t size)
{
    if (terminal.end_pending) {
        terminal.end_pending = false;
        return 0;
    }
    ssize_t n = read_input(buffer, size);
    if (n <= 0)
        return 0;
    std::size_t got = static_cast<std::size_t>(n);
    if (terminal.in_terminal)
        got = take_lines_ahead(buffer, got, size);
    if (terminal.in_terminal && terminal.out_terminal)
        keep_echo(buffer, got);
    if (!terminal.convert_input)
        return got;
    std::string gbk = utf8_to_gbk(terminal.from_utf8, std::string_view(buffer, got));
    got = std::min(gbk.size(), size);
    std::memcpy(buffer, gbk.data(), got);
    return got;
}

// A hung-up terminal reads as the end of input, also when SIGHUP is
// ignored: its read fails, or, once the hang-up is through, gives nothing
// and fails tcgetattr. Only a read of nothing on a terminal that still
// answers is a Ctrl-D typed.
bool terminal_input_lost()
{
    struct termios t;
    return terminal.in_terminal && (terminal.input_failed || tcgetattr(STDIN_FILENO, &t) != 0);
}

const char* terminal_clear() { return terminal.out_terminal ? kClearTerminal : kClearRedirected; }

// The prompt is on the kept screen, which a stop in the pause draws again.
bool terminal_wait_key(std::string_view)
{
    if (!terminal.in_terminal)
        return true;
    if (terminal.end_pending) {
        terminal.end_pending = false;  // an end of input typed after lines taken ahead: its turn
        return false;
    }
    return wait_for_key();
}

void terminal_close() { restore_terminal(); }

bool terminal_has_job_control() { return true; }
