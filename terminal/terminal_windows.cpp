// The console's Windows part. On a console window, text goes out as UTF-16
// through WriteConsoleW whatever the console's code page, typed text comes
// in through ReadConsoleW and is kept as GBK, the screen is cleared through
// the console's own buffer, and the pause waits for one key press. Off a
// console (a pipe or a file) the bytes pass unchanged, as on every platform.
#include "terminal/terminal.h"

#include "text/gbk_text.h"
#include "sysio/windows_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <windows.h>

#include <cstdlib>

namespace {

constexpr UINT kGbk = 936;  // the program's code page
constexpr char kClearRedirected[] = "\f";
constexpr wchar_t kEndOfInput = 0x1A;  // Ctrl-Z, as the first character of a line
// UTF-16 units written to the console at once: older consoles refuse more.
constexpr std::size_t kConsoleChunk = 8192;

struct Terminal {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    bool in_console = false;
    bool out_console = false;
    wchar_t pending_high = 0;  // the first half of a surrogate pair that a read cut off
    bool utf8_off_console = false;  // the usage texts, where the system's code page is not GBK
};

Terminal terminal;

// Set when the console went away: its window closed, the user logged off,
// or a read of it failed. Set from the console's control handler thread.
volatile LONG input_lost = 0;

// The console's modes as the launcher left them, given back at the end.
struct LauncherModes {
    DWORD in = 0, out = 0;
    bool in_changed = false, out_changed = false;
};
LauncherModes launcher;

// The modes the dialogue needs: whole lines, echoed as typed, Ctrl-C taken
// by the system; no escape sequences for keys.
constexpr DWORD kLineModes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
constexpr DWORD kVirtualTerminalInput = 0x0200;  // ENABLE_VIRTUAL_TERMINAL_INPUT
// The output modes the screens need: a line feed moves to the start of the
// next line, and a long line wraps.
constexpr DWORD kOutputModes = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD kNoNewlineReturn = 0x0008;  // DISABLE_NEWLINE_AUTO_RETURN

void restore_mode()
{
    if (launcher.in_changed)
        SetConsoleMode(terminal.in, launcher.in);
    if (launcher.out_changed)
        SetConsoleMode(terminal.out, launcher.out);
}

// Sets the console handle's mode to what launcher_mode becomes with set
// and without clear; true when that changed it.
bool adjust_mode(HANDLE h, DWORD* launcher_mode, DWORD set, DWORD clear)
{
    if (!GetConsoleMode(h, launcher_mode))
        return false;
    DWORD mode = (*launcher_mode | set) & ~clear;
    return mode != *launcher_mode && SetConsoleMode(h, mode);
}

bool is_console(HANDLE h)
{
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::wstring gbk_to_wide(std::string_view gbk)
{
    int n = MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(kGbk, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
    return wide;
}

// Appends text as GBK. Each character that GBK lacks becomes one '?', as the
// console itself stores what its code page cannot hold: a character outside
// the basic plane (a surrogate pair, or half of one) included.
void append_gbk(std::string& out, const wchar_t* text, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j < n && !is_high_surrogate(text[j]) && !is_low_surrogate(text[j]))
            ++j;
        if (j > i) {
            int run = static_cast<int>(j - i);
            int size = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, text + i, run, nullptr, 0, "?", nullptr);
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(size > 0 ? size : 0));
            if (size > 0)
                WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, text + i, run, out.data() + at, size, "?", nullptr);
        }
        if (j < n) {
            out.push_back('?');
            j += is_high_surrogate(text[j]) && j + 1 < n && is_low_surrogate(text[j + 1]) ? 2 : 1;
        }
        i = j;
    }
}

bool write_console(HANDLE out, const std::wstring& text)
{
    for (std::size_t at = 0; at < text.size();) {
        DWORD chunk = static_cast<DWORD>(std::min(kConsoleChunk, text.size() - at));
        DWORD written = 0;
        if (!WriteConsoleW(out, text.data() + at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
    }
    return true;
}

// The GBK text as UTF-8.
std::string gbk_to_utf8(std::string_view gbk)
{
    std::wstring wide = gbk_to_wide(gbk);
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// Reads one line typed at the console, as GBK. A line that starts with
// Ctrl-Z is the end of input, as the C runtime takes it on a console.
std::size_t read_console(char* buffer, std::size_t size)
{
    // Each UTF-16 unit becomes at most two GBK bytes.
    wchar_t wide[4096];
    std::size_t room = std::min(std::size(wide) - 1, size / 2);
    for (;;) {
        std::size_t have = 0;
        if (terminal.pending_high != 0) {
            wide[have++] = terminal.pending_high;
            terminal.pending_high = 0;
        }
        DWORD got = 0;
        if (!ReadConsoleW(terminal.in, wide + have, static_cast<DWORD>(room - have), &got, nullptr)) {
            InterlockedExchange(&input_lost, 1);
            return 0;
        }
        have += got;
        if (have == 0)
            continue;  // interrupted by Ctrl-C or Ctrl-Break: its handler decides
        if (wide[0] == kEndOfInput)
            return 0;
        if (is_high_surrogate(wide[have - 1]) && have > 1)
            terminal.pending_high = wide[--have];  // its other half comes with the next read
        std::string gbk;
        append_gbk(gbk, wide, have);
        std::memcpy(buffer, gbk.data(), gbk.size());
        return gbk.size();
    }
}

// A key that only modifies others: alone it is no key press.
bool is_modifier(WORD key)
{
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL:
    case VK_RCONTROL: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// A closed console window, a log-off or a shut-down ends the program as
// Windows always does (the handler passes it on); it only marks the input
// as lost first, so that a read failing meanwhile is not taken for the
// operator's end of input.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        InterlockedExchange(&input_lost, 1);
    restore_mode();  // the program ends now: the launcher gets its console back as it was
    return FALSE;
}

// Reads the next input record without taking it; false when none comes
// within millis.
bool peek_record(INPUT_RECORD* record, DWORD millis)
{
    DWORD got = 0;
    if (!PeekConsoleInputW(terminal.in, record, 1, &got))
        return false;
    if (got == 1)
        return true;
    return WaitForSingleObject(terminal.in, millis) == WAIT_OBJECT_0 &&
           PeekConsoleInputW(terminal.in, record, 1, &got) && got == 1;
}

// A character outside the basic plane (an emoji) comes as two key records,
// one for each half of its surrogate pair: after the first half, the
// second, and the releases between, are part of the same key.
void take_second_half()
{
    INPUT_RECORD record;
    while (peek_record(&record, 50) && record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        bool second_half = key.bKeyDown && is_low_surrogate(key.uChar.UnicodeChar);
        if (key.bKeyDown && !second_half)
            return;  // the next key: it stays for the token reader
        DWORD got = 0;
        ReadConsoleInputW(terminal.in, &record, 1, &got);
        if (second_half)
            return;
    }
}

// Reads the console's input up to one key press, into *key: a key going
// down that is not a modifier alone; key releases, mouse and window events
// are passed over. False when the console's input failed.
bool read_key_press(INPUT_RECORD* key)
{
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleInputW(terminal.in, key, 1, &got))
            return false;
        if (got == 1 && key->EventType == KEY_EVENT && key->Event.KeyEvent.bKeyDown &&
            !is_modifier(key->Event.KeyEvent.wVirtualKeyCode))
            return true;
    }
}

// A program alone on its console (double-clicked, or a file dragged onto
// it) takes its window with it when it ends, before its last screen can be
// read: it ends with a line asking for a key instead. Started from a
// console, whose shell shares it, it ends at once.
void hold_window_at_exit()
{
    DWORD processes[2];
    if (!terminal.in_console || !terminal.out_console || GetConsoleProcessList(processes, 2) != 1)
        return;
    FlushConsoleInputBuffer(terminal.in);  // keys typed before the end do not close it
    write_console(terminal.out, gbk_to_wide("\r\n请按任意键关闭窗口"));
    // One key, not a line: the launcher's modes are back by now.
    DWORD mode = 0;
    bool own_mode = GetConsoleMode(terminal.in, &mode) &&
                    SetConsoleMode(terminal.in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    INPUT_RECORD key;
    read_key_press(&key);
    if (own_mode)
        SetConsoleMode(terminal.in, mode);
}

// The C runtime's streams in binary mode: no CR added before a line feed,
// no Ctrl-Z taken for the end; bytes pass as on every platform. The window
// is held at the end from here on, however the program ends.
void open_streams()
{
    static bool held = std::atexit(hold_window_at_exit) == 0;
    (void)held;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    terminal.in = GetStdHandle(STD_INPUT_HANDLE);
    terminal.out = GetStdHandle(STD_OUTPUT_HANDLE);
    terminal.in_console = is_console(terminal.in);
    terminal.out_console = is_console(terminal.out);
}

}  // namespace

std::string platform_gbk_to_utf8(std::string_view gbk) { return gbk_to_utf8(gbk); }

void terminal_open_for_usage()
{
    open_streams();
    terminal.utf8_off_console = GetACP() != kGbk;
}

void terminal_open()
{
    open_streams();
    if (terminal.in_console || terminal.out_console)
        SetConsoleCtrlHandler(on_console_event, TRUE);
    // A launcher may have left the console without line input or echo
    // (answers would not show, and a line would never end), or without
    // processed output (the menu smeared into one line) or with line feeds
    // that do not return to the line's start.
    if (terminal.in_console)
        launcher.in_changed = adjust_mode(terminal.in, &launcher.in, kLineModes, kVirtualTerminalInput);
    if (terminal.out_console)
        launcher.out_changed = adjust_mode(terminal.out, &launcher.out, kOutputModes, kNoNewlineReturn);
}

// Names reach the program as UTF-8, converted from the command line's
// UTF-16: shown in GBK, a character GBK lacks as '?'.
std::string terminal_name_to_gbk(std::string_view name)
{
    int wide_size = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), wide_size);
    int size = WideCharToMultiByte(kGbk, 0, wide.data(), wide_size, nullptr, 0, "?", nullptr);
    std::string gbk(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(kGbk, 0, wide.data(), wide_size, gbk.data(), size, "?", nullptr);
    return gbk;
}

namespace {

// path in its long form, ending with a backslash, for comparing folders.
std::wstring long_folder(const std::wstring& path)
{
    std::wstring full(32768, L'\0');
    DWORD n = GetLongPathNameW(path.c_str(), full.data(), static_cast<DWORD>(full.size()));
    full.resize(n > 0 && n < full.size() ? n : 0);
    if (full.empty())
        full = path;
    if (full.back() != L'\\')
        full.push_back(L'\\');
    return full;
}

}  // namespace

// A key-down Enter among what the console holds: the key-up events of a
// paste are there too, so their number alone tells nothing.
bool terminal_line_waiting()
{
    if (!terminal.in_console)
        return false;
    INPUT_RECORD records[512];
    DWORD got = 0;
    if (!PeekConsoleInputW(terminal.in, records, static_cast<DWORD>(std::size(records)), &got))
        return false;
    for (DWORD i = 0; i < got; ++i) {
        const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
        if (records[i].EventType == KEY_EVENT && key.bKeyDown &&
            (key.wVirtualKeyCode == VK_RETURN || key.uChar.UnicodeChar == L'\r'))
            return true;
    }
    return false;
}

std::string terminal_temporary_folder()
{
    wchar_t temp[MAX_PATH + 2];
    DWORD temp_size = GetTempPathW(MAX_PATH + 2, temp);
    DWORD here_size = GetCurrentDirectoryW(0, nullptr);
    if (temp_size == 0 || temp_size > MAX_PATH + 1 || here_size == 0)
        return {};
    std::wstring here(here_size, L'\0');
    here.resize(GetCurrentDirectoryW(here_size, here.data()));
    std::wstring tmp = long_folder(temp), cwd = long_folder(here);
    if (cwd.size() < tmp.size() ||
        CompareStringOrdinal(cwd.c_str(), static_cast<int>(tmp.size()), tmp.c_str(), static_cast<int>(tmp.size()),
                             TRUE) != CSTR_EQUAL)
        return {};
    std::string gbk;
    append_gbk(gbk, here.c_str(), here.size());
    return gbk;
}

bool output_is_terminal() { return terminal.out_console; }

bool input_is_terminal() { return terminal.in_console; }

namespace {

// Shows GBK text on out: through the console, or as the bytes off one.
bool write_to(HANDLE out, bool console, std::string_view gbk)
{
    if (console)
        return write_console(out, gbk_to_wide(gbk));
    if (terminal.utf8_off_console) {
        std::string utf8 = gbk_to_utf8(gbk);
        return write_all(out, utf8.data(), utf8.size());
    }
    return write_all(out, gbk.data(), gbk.size());
}

}  // namespace

bool terminal_write(std::string_view gbk) { return write_to(terminal.out, terminal.out_console, gbk); }

bool terminal_write_error(std::string_view gbk)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return write_to(error, is_console(error), gbk);
}

bool terminal_write_bytes(std::string_view bytes) { return write_all(terminal.out, bytes.data(), bytes.size()); }

std::size_t terminal_read(char* buffer, std::size_t size)
{
    // One line at a time, also when more are waiting (a paste): the console
    // draws a line's echo as the program reads it, so lines read ahead
    // would show before the prompts they answer.
    if (terminal.in_console)
        return read_console(buffer, size);
    DWORD got = 0;
    if (!ReadFile(terminal.in, buffer, static_cast<DWORD>(size), &got, nullptr))
        return 0;  // a pipe whose writer is gone, or no input at all
    return got;
}

std::size_t terminal_read_waiting(char* buffer, std::size_t size)
{
    // One line of the console's takes at most 8190 GBK bytes.
    constexpr std::size_t kLineRoom = 8192;
    std::size_t got = 0;
    while (terminal.in_console && size - got >= kLineRoom && terminal_line_waiting()) {
        std::size_t n = read_console(buffer + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// As the console's own clear command does: every character cell blank with
// the current colours, the cursor home.
const char* terminal_clear()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!terminal.out_console || !GetConsoleScreenBufferInfo(terminal.out, &info))
        return kClearRedirected;
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home = {0, 0};
    DWORD done;
    FillConsoleOutputCharacterW(terminal.out, L' ', cells, home, &done);
    FillConsoleOutputAttribute(terminal.out, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(terminal.out, home);
    return "";
}

// One key press: a key going down that is not a modifier alone. Key
// releases, mouse and window events are passed over.
// A console program is never stopped, so its prompt stays where it is.
bool terminal_wait_key(std::string_view)
{
    if (!terminal.in_console)
        return true;
    INPUT_RECORD key;
    if (!read_key_press(&key)) {
        InterlockedExchange(&input_lost, 1);
        return false;
    }
    if (is_high_surrogate(key.Event.KeyEvent.uChar.UnicodeChar))
        take_second_half();
    return true;
}

bool terminal_input_lost() { return terminal.in_console && InterlockedCompareExchange(&input_lost, 0, 0) != 0; }

// The launcher's console modes, as they were before the program set its own.
void terminal_close() { restore_mode(); }

bool terminal_has_job_control() { return false; }
