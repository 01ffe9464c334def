// GBK text as UTF-8, for files that other programs read (the report's
// sheet and spreadsheet), the same on every platform: what the platform's
// code page conversion gives for each GBK character, and U+FFFD for each
// byte that starts none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The GBK text as UTF-8; *replaced grows by one for each byte that became
// U+FFFD.
std::string gbk_text_to_utf8(std::string_view gbk, std::size_t* replaced);

// The platform's part: GBK text made only of ASCII and whole two-byte GBK
// characters, as UTF-8.
std::string platform_gbk_to_utf8(std::string_view gbk);
