#include "text/gbk_text.h"

namespace {

// The length of the GBK character that starts text: 1 for ASCII, 2 for a
// lead byte and a trail byte, 0 for a byte that starts no character.
std::size_t gbk_length(std::string_view text)
{
    unsigned char lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    if (lead < 0x81 || lead > 0xFE || text.size() < 2)
        return 0;
    unsigned char trail = static_cast<unsigned char>(text[1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 0;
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
