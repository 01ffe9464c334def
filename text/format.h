// Formatted output into a byte buffer, with the C formatted-output rules for
// the conversions the program's texts use: %d, %s, %lf and %.Nlf. Numbers come
// out exactly as printf writes them, digit for digit, only without printf's
// cost, which would be most of a contest session's work.
//
// A format is a template argument, written where the text is printed:
//
//     append_format<"总分：%.3lf 最后得分：%.3lf\n">(out, p.total, p.average);
//
// It is taken apart when the program is compiled, so printing it is a run of
// copies of its literal pieces and of numbers, and a conversion whose
// argument has the wrong type, or a count of arguments that does not match,
// is a compile error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// Bytes put together for output: the screen's text not yet written, a
// results file's contents. The first `size` of the `capacity` bytes at
// `room` are the text; the rest is room already there, so that a small
// append is a copy.
struct Text {
    std::unique_ptr<char[]> room;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// value as "%.3lf" prints it, in thousandths ("-0.000" is 0); false beyond
// 2^53, where a double has no fraction and prints as the whole number it is.
bool thousandths_as_printed(double value, std::int64_t* thousandths);

// Makes room for at least more bytes after the text.
void grow_text(Text& text, std::size_t more);

// True when the text must grow before n more bytes are written. It must also
// when none would be left over, so that even an empty append to a new text
// has room to point at, as memcpy needs.
inline bool text_short_of(const Text& text, std::size_t n) { return text.capacity - text.size <= n; }

// Where n more bytes can be written, just after the text.
inline char* text_room(Text& text, std::size_t n)
{
    if (text_short_of(text, n))
        grow_text(text, n);
    return text.room.get() + text.size;
}

inline void append_bytes(Text& text, const char* bytes, std::size_t n)
{
    std::memcpy(text_room(text, n), bytes, n);
    text.size += n;
}

inline void append_text(Text& text, std::string_view bytes) { append_bytes(text, bytes.data(), bytes.size()); }

// The text; never a null pointer, which the C library's calls refuse even
// for no bytes.
inline std::string_view text_view(const Text& text)
{
    return std::string_view(text.size > 0 ? text.room.get() : "", text.size);
}

inline void clear_text(Text& text) { text.size = 0; }

// Appends value as "%d" writes it.
void append_int(Text& out, int value);

// Appends value with Decimals decimals, from 0 to 6, as "%.<Decimals>f"
// would: what the formats below use.
template <int Decimals>
void append_fixed(Text& out, double value);
extern template void append_fixed<0>(Text&, double);
extern template void append_fixed<1>(Text&, double);
extern template void append_fixed<2>(Text&, double);
extern template void append_fixed<3>(Text&, double);
extern template void append_fixed<4>(Text&, double);
extern template void append_fixed<5>(Text&, double);
extern template void append_fixed<6>(Text&, double);

// ---- formats known when the program is compiled -----------------------------

// A format string as a template argument: the literal's bytes.
template <std::size_t N>
struct Format {
    char text[N];
    consteval Format(const char (&literal)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }
};

// The next conversion of a format from a position on: where its '%' is and
// where it ends, and what it converts. kind is 'd', 's', 'f' or '%' (for
// "%%"); 0 when the format ends first, its end then standing in for the '%';
// '?' for a conversion this formatter does not know.
struct Conversion {
    std::size_t at;
    std::size_t end;
    char kind;
    int decimals;  // of 'f': printf's precision, six where none is written
};

template <std::size_t N>
consteval Conversion next_conversion(const Format<N>& format, std::size_t from)
{
    const char* t = format.text;
    std::size_t at = from;
    while (at < N - 1 && t[at] != '%')
        ++at;
    if (at == N - 1)
        return {at, at, 0, 0};
    std::size_t p = at + 1;
    if (t[p] == '%')
        return {at, p + 1, '%', 0};
    int decimals = 6;
    if (t[p] == '.') {
        if (t[p + 1] < '0' || t[p + 1] > '9')
            return {at, p, '?', 0};
        decimals = t[p + 1] - '0';
        if (decimals > 6)
            return {at, p, '?', 0};  // more than the exact path takes
        p += 2;
        if (t[p] == 'l')
            ++p;
        return {at, p + 1, t[p] == 'f' ? 'f' : '?', decimals};
    }
    if (t[p] == 'l')
        return {at, p + 2, t[p + 1] == 'f' ? 'f' : '?', decimals};
    if (t[p] == 'd' || t[p] == 's' || t[p] == 'f')
        return {at, p + 1, t[p], decimals};
    return {at, p, '?', 0};
}

// Appends the argument of one conversion, as printf converts it.
template <Conversion C, typename Argument>
void append_converted(Text& out, Argument value)
{
    if constexpr (C.kind == 'd') {
        static_assert(std::is_same_v<Argument, int>, "%d takes an int");
        append_int(out, value);
    } else if constexpr (C.kind == 's') {
        static_assert(std::is_same_v<Argument, const char*> || std::is_same_v<Argument, char*>, "%s takes a C string");
        append_bytes(out, value, std::strlen(value));
    } else {
        static_assert(std::is_same_v<Argument, double>, "%f and %lf take a double");
        append_fixed<C.decimals>(out, value);
    }
}

// Appends what printf(format, arguments...) would write.
template <Format F, std::size_t From = 0, typename... Arguments>
void append_format(Text& out, Arguments... arguments);

template <Format F, Conversion C, typename First, typename... Rest>
void append_format_from(Text& out, First first, Rest... rest)
{
    append_converted<C>(out, first);
    append_format<F, C.end>(out, rest...);
}

template <Format F, std::size_t From, typename... Arguments>
void append_format(Text& out, Arguments... arguments)
{
    constexpr Conversion c = next_conversion(F, From);
    static_assert(c.kind != '?', "a conversion the formatter does not know");
    if constexpr (c.at > From)
        append_bytes(out, F.text + From, c.at - From);
    if constexpr (c.kind == 0) {
        static_assert(sizeof...(Arguments) == 0, "more arguments than conversions");
    } else if constexpr (c.kind == '%') {
        append_bytes(out, "%", 1);
        append_format<F, c.end>(out, arguments...);
    } else {
        static_assert(sizeof...(Arguments) > 0, "fewer arguments than conversions");
        append_format_from<F, c>(out, arguments...);
    }
}

// What the format writes, as a string of its own: for texts put together
// once and printed many times.
template <Format F, typename... Arguments>
std::string formatted(Arguments... arguments)
{
    Text out;
    append_format<F>(out, arguments...);
    return std::string(text_view(out));
}
