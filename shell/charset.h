// Converting text between the program's GBK/GB18030 and a terminal's UTF-8.
#pragma once

#include <iconv.h>
#include <string>

// Converts text with cd (from iconv_open). A byte that does not convert
// becomes '?', or stays as it is with keep_bad, and the rest still converts.
std::string convert_text(iconv_t cd, const std::string& text, bool keep_bad);
