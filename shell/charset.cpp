/*
 * Drives iconv over a text through a 1024-byte buffer, restarting one byte further on wherever the
 * input stops it.
 */
#include "shell/charset.h"

#include <cerrno>

std::string convert_text(iconv_t cd, const std::string& text, bool keep_bad)
{
    std::string out;
    out.reserve(text.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (in_left > 0) {
        char chunk[1024];
        char* outp = chunk;
        std::size_t out_left = sizeof chunk;
        std::size_t done = iconv(cd, &in, &in_left, &outp, &out_left);
        out.append(chunk, static_cast<std::size_t>(outp - chunk));
        // E2BIG only means chunk is full, so the loop goes on; a character cut short at the end of
        // text (EINVAL) counts as bad input.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out.push_back(keep_bad ? *in : '?');
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}
