// GBK text as UTF-8, for files that other programs read (the report's
// sheet and spreadsheet), the same on every platform: what the platform's
// code page conversion gives for each GBK character, and U+FFFD for each
// byte that starts none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/format.h"

// The GBK text as UTF-8; *replaced grows by one for each byte that became
// U+FFFD.
std::string gbk_text_to_utf8(std::string_view gbk, std::size_t* replaced);

// The platform's part: GBK text made only of ASCII and whole two-byte GBK
// characters, as UTF-8.
std::string platform_gbk_to_utf8(std::string_view gbk);

// Whether text is valid UTF-8 (no overlong form, no surrogate, nothing
// past U+10FFFF).
bool is_utf8(std::string_view text);

// Text whose encoding is not told (a settings file, a command line's
// argument): as it is where it is valid UTF-8, otherwise taken for GBK.
std::string utf8_or_gbk_to_utf8(std::string_view text);

// Which controls stay as they are: in a text of lines (a screen, typed
// answers), line ends and tabs; in a name (a file's, an argument's), none,
// so that a name can neither break nor overwrite the line it is shown in.
enum class LineEnds { kKept, kShown };

// Appends GBK text as a terminal, a sheet or a spreadsheet may be given it:
// a control character, which could move a terminal's cursor or garble a
// table, as ^X (DEL as ^?, a C1 control as M-^X), as a terminal echoes one
// typed.
void append_controls_shown(Text& out, std::string_view gbk, LineEnds line_ends = LineEnds::kKept);
