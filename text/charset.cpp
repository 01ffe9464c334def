#include "text/charset.h"

#include "text/gbk_text.h"

#include <cerrno>

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Converts text with cd, calling skip at each place where iconv stops on
// bytes it cannot take; skip appends what stands for them and returns how
// many bytes it passed over.
template <typename Skip>
std::string convert_with(iconv_t cd, std::string_view text, Skip skip)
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
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            std::size_t passed = skip(out, static_cast<std::size_t>(in - text.data()));
            in += passed;
            in_left -= passed;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Length of the valid UTF-8 character that starts text at at, or 0 when
// none starts there (a stray, overlong or cut-off sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t at)
{
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    unsigned char lead = b(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - at < length || b(1) < low || b(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!continuation(b(k)))
            return 0;
    return length;
}

}  // namespace

std::string convert_text(iconv_t cd, std::string_view text)
{
    return convert_with(cd, text, [](std::string& out, std::size_t) {
        out.push_back('?');
        return std::size_t{1};
    });
}

std::string utf8_to_gbk(iconv_t cd, std::string_view text)
{
    return convert_with(cd, text, [&text](std::string& out, std::size_t at) {
        out.push_back('?');
        std::size_t length = utf8_char_length(text, at);
        if (length != 0)
            return length;  // a whole character that GBK lacks
        std::size_t end = at + 1;
        while (end < text.size() && utf8_char_length(text, end) == 0)
            ++end;
        return end - at;  // a run of bytes that are no character
    });
}

std::string platform_gbk_to_utf8(std::string_view gbk)
{
    static iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(gbk);
    return convert_text(cd, gbk);
}
