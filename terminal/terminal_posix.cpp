// The console's POSIX part: a terminal or the standard streams as they
// come, UTF-8 conversion on a terminal whose locale is not a GB one, and the
// terminal's settings during a pause, restored on every way out.
#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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
constexpr char kCursorLeft = 'D';   // ESC [ n D: the cursor n columns left
constexpr char kCursorRight = 'C';  // ESC [ n C: the cursor n columns right

// The longest line the line editor takes, as a terminal in canonical mode
// holds at most 4095 bytes and its line feed.
constexpr std::size_t kLineMax = 4095;

// Appends the escape that moves the cursor columns to the left or right
// (direction kCursorLeft or kCursorRight) to out, which has room for it;
// nothing for 0. Async-signal-safe: a redraw after a stop uses it too.
std::size_t cursor_move(char* out, int columns, char direction)
{
    if (columns <= 0)
        return 0;
    char digits[12];
    int n = 0;
    for (; columns > 0; columns /= 10)
        digits[n++] = static_cast<char>('0' + columns % 10);
    std::size_t at = 0;
    out[at++] = '\x1b';
    out[at++] = '[';
    while (n > 0)
        out[at++] = digits[--n];
    out[at++] = direction;
    return at;
}

// How long the later bytes of one key may trail its first byte.
constexpr int kKeyTailMillis = 50;

struct Terminal {
    bool in_terminal = false;
    bool out_terminal = false;
    bool convert_output = false;  // GB18030 -> UTF-8 on the way out
    bool convert_input = false;   // UTF-8 -> GBK for typed texts
    bool input_failed = false;    // a read failed: the terminal is gone
    bool end_pending = false;     // an end of input (Ctrl-D) came after lines taken ahead
    // The program edits the lines typed itself (keys read one at a time,
    // without the terminal's echo, for the whole run): on a terminal that
    // is both input and output, where its settings could be changed.
    bool editing = false;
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
    // The line being edited, not yet entered, and how many columns of it
    // lie after the cursor: drawn again after the kept screen.
    char editing[kLineMax];
    volatile sig_atomic_t editing_size = 0;
    volatile sig_atomic_t editing_back = 0;
};

Screen screen_state;

// Where the last part of a screen that is kept may start: after a line
// feed, which is never part of a character in UTF-8 or GBK, so that a
// redraw starts at a whole character and a whole line. Where the part
// holds no line feed, after the continuation bytes of a UTF-8 character.
std::size_t whole_start(std::string_view part)
{
    std::size_t line = part.find('\n');
    if (line != std::string_view::npos)
        return line + 1;
    std::size_t at = 0;
    while (at < part.size() && (static_cast<unsigned char>(part[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

// Adds bytes to the kept screen, a clear in them starting it afresh. A
// screen larger than the room keeps its last part, from a whole line.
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
        shown.remove_prefix(whole_start(shown));
        size = 0;
    } else if (size + shown.size() > kRoom) {
        std::size_t keep = kRoom / 2 > shown.size() ? kRoom / 2 - shown.size() : 0;
        const char* kept = screen_state.shown + size - keep;
        std::size_t start = whole_start(std::string_view(kept, keep));
        screen_state.size = 0;  // the handler sees no screen while it moves
        std::memmove(screen_state.shown, kept + start, keep - start);
        size = keep - start;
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
    std::size_t editing = static_cast<std::size_t>(screen_state.editing_size);
    char back[16];
    std::size_t back_size = cursor_move(back, screen_state.editing_back, kCursorLeft);
    if (size > 0 && (::write(STDOUT_FILENO, kClearTerminal, sizeof kClearTerminal - 1) < 0 ||
                     ::write(STDOUT_FILENO, screen_state.shown, size) < 0 ||
                     ::write(STDOUT_FILENO, screen_state.editing, editing) < 0 ||
                     ::write(STDOUT_FILENO, back, back_size) < 0)) {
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

// Bytes typed and read from the terminal but not taken yet: a paste comes
// in a few large reads and is then taken key by key. Only the line editor
// reads ahead; a pause between lines read in canonical mode reads single
// bytes, so that nothing it leaves is missed by the next line's read.
struct Typed {
    char bytes[4096];
    std::size_t pos = 0, len = 0;
};

Typed typed;

// Waits up to timeout_millis (-1: for ever) for input; false when none
// came in time.
bool input_ready(int timeout_millis)
{
    for (;;) {
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, timeout_millis);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

// Reads what the terminal has after the bytes not yet taken; false at the
// end of input.
bool read_more_typed()
{
    if (typed.pos > 0) {
        std::memmove(typed.bytes, typed.bytes + typed.pos, typed.len - typed.pos);
        typed.len -= typed.pos;
        typed.pos = 0;
    }
    std::size_t room = terminal.editing ? sizeof typed.bytes - typed.len : std::min<std::size_t>(1, sizeof typed.bytes - typed.len);
    if (room == 0)
        return true;
    ssize_t n = read_input(typed.bytes + typed.len, room);
    if (n <= 0)
        return false;
    typed.len += static_cast<std::size_t>(n);
    return true;
}

// Reads one byte of a key. With a timeout, gives up when none comes in time.
// Returns the byte, -1 at the end of input, -2 on a timeout.
int read_key_byte(int timeout_millis)
{
    if (typed.pos == typed.len) {
        if (timeout_millis >= 0 && !input_ready(timeout_millis))
            return -2;
        if (!read_more_typed() || typed.pos == typed.len)
            return -1;
    }
    return static_cast<unsigned char>(typed.bytes[typed.pos++]);
}

// True when a whole line of plain text, typed or pasted, is there to be
// taken without waiting: characters and an Enter among the bytes not yet
// taken, after whatever the terminal already has is read. A line with an
// editing key or an escape sequence in it waits for its turn, so that a
// key typed ahead of a pause is taken whole by the pause, as it came. A
// Ctrl-D that follows the lines is an end of input that waits for its turn.
bool line_typed_ahead()
{
    for (;;) {
        if (typed.pos < typed.len && typed.bytes[typed.pos] == 0x04) {
            ++typed.pos;
            terminal.end_pending = true;
            return false;
        }
        for (std::size_t at = typed.pos; at < typed.len; ++at) {
            unsigned char b = static_cast<unsigned char>(typed.bytes[at]);
            if (b == '\n' || b == '\r')
                return true;
            if ((b < 0x20 && b != '\t') || b == 0x7F)
                return false;
        }
        if (typed.len - typed.pos == sizeof typed.bytes || !input_ready(0) || !read_more_typed())
            return false;
    }
}

// ---- keys ---------------------------------------------------------------------

// What one key press does at a question.
enum class KeyKind {
    kText,        // a character, in text
    kEnter,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kHome,
    kLineEnd,
    kKillLine,    // Ctrl-U: the line typed so far goes
    kEndOfFile,   // Ctrl-D: the end of input on an empty line
    kOther,       // anything else (arrows up and down, function keys, mouse reports): nothing
    kInputEnded,  // no key: the input ended
};

struct Key {
    KeyKind kind;
    std::string text;
};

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

// The character whose first byte is first, with the bytes that follow it.
std::string read_character(int first, bool gb)
{
    std::string text(1, static_cast<char>(first));
    int tail = trailing_bytes(first, gb);
    for (int i = 0; i < tail; ++i) {
        int b = read_key_byte(kKeyTailMillis);
        if (b < 0)
            break;
        text.push_back(static_cast<char>(b));
        if (gb && i == 0 && b >= 0x30 && b <= 0x39)
            tail = 3;  // a four-byte GB18030 character
    }
    return text;
}

// The key an escape sequence stands for, its first byte read: CSI (ESC [
// parameters final, and a mouse report's three bytes after ESC [ M), SS3
// (ESC O x), or an Alt-modified key (ESC x). Every byte of it is taken, so
// that none becomes part of an answer.
KeyKind read_escape_key()
{
    int second = read_key_byte(kKeyTailMillis);
    int final = -1;
    std::string parameters;
    if (second == 'O') {
        final = read_key_byte(kKeyTailMillis);
    } else if (second == '[') {
        for (int i = 0; i < 32; ++i) {
            int b = read_key_byte(kKeyTailMillis);
            if (b < 0x20 || b > 0x3F) {  // a final byte, or nothing more
                final = b;
                break;
            }
            parameters.push_back(static_cast<char>(b));
        }
        if (final == 'M' && parameters.empty()) {
            for (int i = 0; i < 3; ++i)
                read_key_byte(kKeyTailMillis);
            return KeyKind::kOther;
        }
    }
    switch (final) {
    case 'D':
        return KeyKind::kLeft;
    case 'C':
        return KeyKind::kRight;
    case 'H':
        return KeyKind::kHome;
    case 'F':
        return KeyKind::kLineEnd;
    case '~': {
        std::string first = parameters.substr(0, parameters.find(';'));
        if (first == "1" || first == "7")
            return KeyKind::kHome;
        if (first == "4" || first == "8")
            return KeyKind::kLineEnd;
        if (first == "3")
            return KeyKind::kDelete;
        return KeyKind::kOther;
    }
    default:
        return KeyKind::kOther;
    }
}

// Reads one key press, every byte it sent.
Key read_key()
{
    int first = read_key_byte(-1);
    switch (first) {
    case -1:
        return {KeyKind::kInputEnded, {}};
    case 0x1b:
        return {read_escape_key(), {}};
    case '\n':
    case '\r':
        return {KeyKind::kEnter, {}};
    case 0x7F:
    case 0x08:
        return {KeyKind::kBackspace, {}};
    case 0x15:
        return {KeyKind::kKillLine, {}};
    case 0x04:
        return {KeyKind::kEndOfFile, {}};
    case 0x01:  // Ctrl-A, Ctrl-E, Ctrl-B, Ctrl-F, as in a shell
        return {KeyKind::kHome, {}};
    case 0x05:
        return {KeyKind::kLineEnd, {}};
    case 0x02:
        return {KeyKind::kLeft, {}};
    case 0x06:
        return {KeyKind::kRight, {}};
    case '\t':
        return {KeyKind::kText, " "};  // a blank, as it separates words
    default:
        if (first < 0x20)
            return {KeyKind::kOther, {}};
        return {KeyKind::kText, read_character(first, !terminal.convert_input)};
    }
}

// Waits for one key with canonical mode and echo off and reads every byte
// that key sent. Bytes typed after it stay for the token reader. Returns
// false at the end of input.
bool wait_for_key()
{
    if (terminal.editing)
        return read_key().kind != KeyKind::kInputEnded;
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
    bool ended = read_key().kind == KeyKind::kInputEnded;
    restore_terminal();
    unguard_signals(previous);
    return !ended;
}

// ---- the line editor ------------------------------------------------------------

// Columns the character at the start of text takes on the screen: two for
// a full-width one (CJK, Hangul, full-width forms), one for any other.
int columns_of(std::string_view text, bool gb)
{
    unsigned char b = static_cast<unsigned char>(text[0]);
    if (gb)
        return b < 0x80 ? 1 : 2;
    if (b < 0xE0)
        return 1;
    std::uint32_t c = 0;
    int tail = trailing_bytes(b, false);
    c = b & (0x3F >> tail);
    for (int i = 1; i <= tail && static_cast<std::size_t>(i) < text.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// Length in bytes of the character at the start of text.
std::size_t length_of(std::string_view text, bool gb)
{
    if (gb)
        return std::min(text.size(), gb_char_length(text));
    return std::min<std::size_t>(text.size(), 1 + trailing_bytes(static_cast<unsigned char>(text[0]), false));
}

// A line being typed, in the terminal's character set, and the cursor, a
// byte offset at a character's start.
struct Edited {
    std::string line;
    std::size_t cursor = 0;
    bool gb = false;
    std::string echo;  // what the screen is to show of it, written before the next wait
};

// Writes out the echo gathered: before the editor waits for a key, and
// once the lines are taken, so that a paste goes out in a few writes.
void write_echo(Edited& e)
{
    if (!e.echo.empty())
        write_all(STDOUT_FILENO, e.echo.data(), e.echo.size());
    e.echo.clear();
}

int columns_between(const Edited& e, std::size_t from, std::size_t to)
{
    int columns = 0;
    while (from < to) {
        std::string_view at = std::string_view(e.line).substr(from);
        columns += columns_of(at, e.gb);
        from += length_of(at, e.gb);
    }
    return columns;
}

// Where the character before the cursor starts.
std::size_t character_before(const Edited& e)
{
    std::size_t at = 0, before = 0;
    while (at < e.cursor) {
        before = at;
        at += length_of(std::string_view(e.line).substr(at), e.gb);
    }
    return before;
}

// Shows the line from the cursor on, blank columns after it (where
// characters went), and brings the cursor back.
void draw_from_cursor(Edited& e, int blanks)
{
    e.echo.append(e.line, e.cursor, std::string::npos);
    e.echo.append(static_cast<std::size_t>(blanks), ' ');
    char move[16];
    e.echo.append(move, cursor_move(move, columns_between(e, e.cursor, e.line.size()) + blanks, kCursorLeft));
}

void move_cursor(Edited& e, int columns, char direction)
{
    char move[16];
    e.echo.append(move, cursor_move(move, columns, direction));
}

// The line as a redraw after a stop shows it.
void keep_editing(const Edited& e)
{
    screen_state.editing_size = 0;
    std::size_t size = std::min(e.line.size(), sizeof screen_state.editing);
    std::memcpy(screen_state.editing, e.line.data(), size);
    screen_state.editing_back = columns_between(e, e.cursor, e.line.size());
    screen_state.editing_size = static_cast<sig_atomic_t>(size);
}

// Edits one line at the cursor, as typed: characters go in at the cursor;
// Left, Right, Home, End, Delete and Backspace move and delete by whole
// characters, Ctrl-U drops the line. No escape sequence ever becomes part
// of it. False at the end of input: Ctrl-D on an empty line, or the input
// gone.
bool edit_line(Edited& e)
{
    e.line.clear();
    e.cursor = 0;
    for (;;) {
        keep_editing(e);
        if (typed.pos == typed.len)
            write_echo(e);  // about to wait for the operator
        Key key = read_key();
        switch (key.kind) {
        case KeyKind::kInputEnded:
            return false;
        case KeyKind::kEndOfFile:
            if (e.line.empty())
                return false;
            break;
        case KeyKind::kEnter: {
            move_cursor(e, columns_between(e, e.cursor, e.line.size()), kCursorRight);
            e.echo.push_back('\n');
            screen_state.editing_size = 0;
            keep_screen(e.line + "\n");
            return true;
        }
        case KeyKind::kText:
            if (e.line.size() + key.text.size() > kLineMax)
                break;
            e.line.insert(e.cursor, key.text);
            e.echo.append(key.text);
            e.cursor += key.text.size();
            draw_from_cursor(e, 0);
            break;
        case KeyKind::kBackspace:
            if (e.cursor > 0) {
                std::size_t before = character_before(e);
                int columns = columns_between(e, before, e.cursor);
                e.line.erase(before, e.cursor - before);
                e.cursor = before;
                move_cursor(e, columns, kCursorLeft);
                draw_from_cursor(e, columns);
            }
            break;
        case KeyKind::kDelete:
            if (e.cursor < e.line.size()) {
                std::size_t length = length_of(std::string_view(e.line).substr(e.cursor), e.gb);
                int columns = columns_between(e, e.cursor, e.cursor + length);
                e.line.erase(e.cursor, length);
                draw_from_cursor(e, columns);
            }
            break;
        case KeyKind::kLeft:
            if (e.cursor > 0) {
                std::size_t before = character_before(e);
                move_cursor(e, columns_between(e, before, e.cursor), kCursorLeft);
                e.cursor = before;
            }
            break;
        case KeyKind::kRight:
            if (e.cursor < e.line.size()) {
                std::size_t after = e.cursor + length_of(std::string_view(e.line).substr(e.cursor), e.gb);
                move_cursor(e, columns_between(e, e.cursor, after), kCursorRight);
                e.cursor = after;
            }
            break;
        case KeyKind::kHome:
            move_cursor(e, columns_between(e, 0, e.cursor), kCursorLeft);
            e.cursor = 0;
            break;
        case KeyKind::kLineEnd:
            move_cursor(e, columns_between(e, e.cursor, e.line.size()), kCursorRight);
            e.cursor = e.line.size();
            break;
        case KeyKind::kKillLine: {
            int columns = columns_between(e, 0, e.line.size());
            move_cursor(e, columns_between(e, 0, e.cursor), kCursorLeft);
            e.line.clear();
            e.cursor = 0;
            draw_from_cursor(e, columns);
            break;
        }
        case KeyKind::kOther:
            break;
        }
    }
}

// The lines the operator types, edited: the first one waited for, then
// every further whole line already typed (a paste), while a whole line
// still fits. An end of input after lines taken waits for its turn.
std::size_t read_edited_lines(char* buffer, std::size_t size)
{
    Edited e;
    e.gb = !terminal.convert_input;
    std::size_t got = 0;
    do {
        if (!edit_line(e)) {
            if (got > 0)
                terminal.end_pending = true;
            break;
        }
        e.line.push_back('\n');
        std::memcpy(buffer + got, e.line.data(), e.line.size());
        got += e.line.size();
    } while (size - got > kLineMax && line_typed_ahead());
    write_echo(e);
    return got;
}

// The signals' handlers before the run's own mode guarded them.
struct sigaction run_guards[std::size(kGuards)];

// On a terminal that is input and output: keys are read one at a time and
// without the terminal's echo for the whole run, so that the program edits
// the lines typed (and a key typed while it works is never echoed twice);
// the signals that could leave the terminal so are guarded until the end.
// Where the settings cannot be changed, the terminal's own line mode
// stays, and a stop at a question draws the screen again when continued.
void start_editing()
{
    if (tcgetattr(STDIN_FILENO, &pause_state.saved) == 0) {
        pause_state.own = pause_state.saved;
        pause_state.own.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        pause_state.own.c_cc[VMIN] = 1;
        pause_state.own.c_cc[VTIME] = 0;
        guard_signals(run_guards);
        enter_pause_mode();
        if (pause_state.changed) {
            terminal.editing = true;
            std::atexit([] { restore_terminal(); });  // also on a way out that is not the run's end
            return;
        }
        unguard_signals(run_guards);
    }
    struct sigaction again {};
    again.sa_handler = show_question_again;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;  // the read of the answer goes on
    sigaction(SIGCONT, &again, nullptr);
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
    if (terminal.in_terminal && terminal.out_terminal)
        start_editing();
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

std::size_t terminal_read_waiting(char*, std::size_t) { return 0; }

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
    std::size_t got = 0;
    if (terminal.editing) {
        got = read_edited_lines(buffer, size);
    } else {
        ssize_t n = read_input(buffer, size);
        if (n > 0)
            got = static_cast<std::size_t>(n);
        if (got > 0 && terminal.in_terminal)
            got = take_lines_ahead(buffer, got, size);
        if (terminal.in_terminal && terminal.out_terminal)
            keep_echo(buffer, got);
    }
    if (got == 0)
        return 0;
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

void terminal_close()
{
    restore_terminal();
    if (terminal.editing) {
        unguard_signals(run_guards);
        terminal.editing = false;
    }
}

bool terminal_has_job_control() { return true; }
