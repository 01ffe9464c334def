// The console's platform part: what the standard streams are, how bytes
// reach the screen and come from the keyboard, how the screen is cleared
// and one key awaited. Everything above it deals in GBK bytes only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Looks at the standard streams and sets the platform up; once, at start.
void terminal_open();

// The same for the usage and version texts alone, which go out in the
// locale's character set whether or not the output is a terminal: GBK
// under a GB locale, UTF-8 otherwise.
void terminal_open_for_usage();

// Where the program runs, in GBK, when that is inside the system's folder
// for temporary files (a program opened from inside a zip runs there, and
// what it writes is deleted later); empty anywhere else, and on POSIX.
std::string terminal_temporary_folder();

// True when the console already holds a whole line typed ahead (a paste
// read a line at a time, on Windows): the program will not wait for the
// operator before it reads that line. False on POSIX, whose reads take
// every whole line the terminal holds.
bool terminal_line_waiting();

// True when standard output is a terminal: somebody is watching.
bool output_is_terminal();

// True when standard input is a terminal: somebody is typing.
bool input_is_terminal();

// A name as the command line gave it (in the locale's character set; on
// Windows, UTF-8 from the command line's UTF-16) in GBK, to be shown among
// the program's texts: what GBK lacks as '?'.
std::string terminal_name_to_gbk(std::string_view name);

// Shows GBK bytes, converted where the terminal speaks another character
// set. False when not all of them went out: the output is gone.
bool terminal_write(std::string_view gbk);

// The same on standard error, in the same character set as standard
// output.
bool terminal_write_error(std::string_view gbk);

// Writes bytes to standard output unchanged (a file's contents sent there).
bool terminal_write_bytes(std::string_view bytes);

// Reads up to size bytes of input, waiting for them; 0 at the end of input.
// What was typed at a terminal comes as GBK, whatever the terminal speaks.
// From a POSIX terminal, one read gives the line typed and every further
// whole line the terminal already holds (a paste); a Windows console gives
// one line, as it draws a line's echo only when the line is read.
std::size_t terminal_read(char* buffer, std::size_t size);

// Reads every whole line already typed and not read yet (the rest of a
// paste), without waiting: on Windows, whose reads take one line each. 0
// where there is none, and always on POSIX, whose reads take them all.
std::size_t terminal_read_waiting(char* buffer, std::size_t size);

// After the end of input: true when the terminal went away (a hang-up, a
// closed console) rather than the operator ending the input.
bool terminal_input_lost();

// Empties the screen, pending output having been written: at once on a
// console that clears itself, giving ""; or gives what clears it when
// written, to be appended to the pending output.
const char* terminal_clear();

// Waits for one key on a terminal; off a terminal returns at once. False at
// the end of input. prompt, already shown, is shown again where the program
// was stopped and continued in the pause.
bool terminal_wait_key(std::string_view prompt);

// Gives back whatever the pause changed, before the program ends.
void terminal_close();

// True where a program can be stopped from its terminal and continued
// (Ctrl-Z, then fg): a copy of the program may then wait unseen.
bool terminal_has_job_control();
