#include "text/gbk_text.h"

#include "text/tokens.h"

namespace {

// The length of the GBK character that starts text: 1 for ASCII, 2 for a
// two-byte character, 0 for anything else (a four-byte GB18030 character
// is none of GBK's).
std::size_t gbk_length(std::string_view text)
{
    std::size_t size = gb_char_size(text);
    return size <= 2 ? size : 0;
}

}  // namespace

std::string gbk_text_to_utf8(std::string_view gbk, std::size_t* replaced)
{
    std::string out;
    while (!gbk.empty()) {
        std::size_t run = 0;
        while (run < gbk.size()) {
            std::size_t length = gbk_length(gbk.substr(run));
            if (length == 0)
                break;
            run += length;
        }
        out += platform_gbk_to_utf8(gbk.substr(0, run));
        gbk.remove_prefix(run);
        if (!gbk.empty()) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++*replaced;
            gbk.remove_prefix(1);
        }
    }
    return out;
}
