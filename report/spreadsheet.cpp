// The spreadsheet: RFC 4180 CSV, UTF-8 with a byte order mark so that a
// spreadsheet on any Windows takes the Chinese as it is, one row per
// contestant in ranking order.
#include "report/contest.h"
#include "text/format.h"

namespace quelmorantis::report {

namespace {

// A field, quoted where it holds a comma, a quote or a line break. A text
// that a spreadsheet would take for a formula is kept as text with a
// leading apostrophe.
void field(std::string& row, std::string_view text, bool is_text)
{
    std::string value;
    if (is_text && !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
        value = "'";
    value += text;
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        row += value;
    } else {
        row += '"';
        for (char c : value)
            row += c == '"' ? std::string("\"\"") : std::string(1, c);
        row += '"';
    }
    row += ',';
}

// The row's fields, each followed by a comma, as a line.
std::string line_of(std::string& row)
{
    row.back() = '\r';
    return row + "\n";
}

}  // namespace

std::string results_spreadsheet(const Contest& contest)
{
    std::string out = "\xEF\xBB\xBF", row;
    for (const char* heading : {"名次", "编号", "姓名", "演唱歌曲"})
        field(row, heading, false);
    for (int j = 1; j <= kJudges; ++j)
        field(row, "评委" + std::to_string(j), false);
    field(row, "总分", false);
    field(row, "最后得分", false);
    field(row, "奖项", false);
    out += line_of(row);
    for (const Contestant& c : contest.ranked) {
        row.clear();
        field(row, c.scored ? std::to_string(c.place) : std::string(), false);
        field(row, std::to_string(c.number), false);
        field(row, c.name, true);
        field(row, c.song, true);
        // A contestant never scored has no scores: empty cells, not zeros
        // that a sum or a mean would take in.
        auto number = [&](double value) { return c.scored ? formatted<"%.3lf", double>(value) : std::string(); };
        for (int j = 1; j <= kJudges; ++j)
            field(row, number(c.score[j]), false);
        field(row, number(c.total), false);
        field(row, number(c.average), false);
        field(row, c.award, true);
        out += line_of(row);
    }
    return out;
}

}  // namespace quelmorantis::report
