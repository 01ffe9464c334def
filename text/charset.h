// Converting text between the program's GBK and a terminal's UTF-8.
#pragma once

#include <iconv.h>
#include <string>
#include <string_view>

// Converts text with cd (from iconv_open); each byte that does not convert
// becomes '?' and the rest still converts. For showing text.
std::string convert_text(iconv_t cd, std::string_view text);

// Converts typed UTF-8 text to GBK with cd (iconv_open("GBK", "UTF-8")).
// Each character that GBK lacks, and each run of bytes that is not valid
// UTF-8, becomes one '?', as a console stores what its code page cannot
// hold; so what is stored is always plain GBK.
std::string utf8_to_gbk(iconv_t cd, std::string_view text);
