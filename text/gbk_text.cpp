/*
 * Turns GBK text into UTF-8 and makes control characters visible in output. Text of unknown
 * encoding goes through is_utf8 first and is converted as GBK when that check fails. The
 * conversion cuts the input into runs of well-formed characters, which platform_gbk_to_utf8
 * handles whole, and puts U+FFFD between them. Showing controls is separate: it stays in the
 * program's own encoding and walks by character, so that a trail byte is not taken for a control.
 */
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

// Adds to *replaced without resetting it, so the caller sets the start value. A well-formed pair
// that iconv cannot map becomes '?' in convert_text and is not counted.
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
            // One byte is dropped, not two: the byte after a bad lead may itself start a
            // character.
            gbk.remove_prefix(1);
        }
    }
    return out;
}

bool is_utf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char b = *p;
        std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || static_cast<std::size_t>(end - p) < length)
            return false;
        unsigned long code = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // The least code point for each length rejects overlong forms: C0 80 decodes to 0, below
        // 0x80.
        constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

std::string utf8_or_gbk_to_utf8(std::string_view text)
{
    // Bytes valid in both encodings count as UTF-8.
    if (is_utf8(text))
        return std::string(text);
    std::size_t replaced = 0;
    return gbk_text_to_utf8(text, &replaced);
}

namespace {

// The C1 control that a four-byte GB18030 character stands for (U+0080 to
// U+009F come first among them), or -1 for any other character.
int c1_control(std::string_view c)
{
    if (c.size() != 4 || static_cast<unsigned char>(c[0]) != 0x81 || c[1] != 0x30)
        return -1;
    // The last byte runs through ten digits, so 81 30 84 31 gives 3 * 10 + 1 = 31, which is
    // U+009F.
    int index = (static_cast<unsigned char>(c[2]) - 0x81) * 10 + (c[3] - 0x30);
    return index < 32 ? index : -1;
}

}  // namespace

void append_controls_shown(Text& out, std::string_view text, LineEnds line_ends)
{
    bool kept = line_ends == LineEnds::kKept;
    while (!text.empty()) {
        std::size_t length = gb_char_length(text);
        unsigned char b = static_cast<unsigned char>(text[0]);
        int c1 = c1_control(text.substr(0, length));
        if (b < 0x20 && !(kept && (b == '\n' || b == '\r' || b == '\t'))) {
            // Adding 0x40 gives caret notation: 0x1B becomes "^[".
            char shown[] = {'^', static_cast<char>(b + 0x40)};
            append_bytes(out, shown, 2);
        } else if (b == 0x7F) {
            append_text(out, "^?");
        } else if (c1 >= 0) {
            char shown[] = {'M', '-', '^', static_cast<char>(c1 + 0x40)};
            append_bytes(out, shown, 4);
        } else {
            append_bytes(out, text.data(), length);
        }
        // The loop ends because length is at least 1, even for a malformed byte; gb_char_length
        // has to keep to that.
        text.remove_prefix(length);
    }
}
