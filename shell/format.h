// Formatted output into a byte string, with the C formatted-output rules for
// the conversions the program's texts use: %d, %s, %lf and %.Nlf. Numbers come
// out exactly as printf writes them, digit for digit, only without printf's
// cost, which would be most of a contest session's work.
#pragma once

#include <cstdarg>
#include <string>

// Appends what vprintf(format, args) would write. Only these conversions
// are known: another '%' is written as it stands.
void append_format(std::string& out, const char* format, va_list args);

// The same with the values given directly.
void append_formatted(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends value with the given number of decimals, as "%.*f" would, for any
// decimals (a negative number meaning six, as for printf).
void append_fixed(std::string& out, double value, int decimals);
