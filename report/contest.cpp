// Reading a results file as a stream, a line at a time: only the save
// being read is kept, so memory is bounded by one save whatever the file's
// length (edition 3.0 appends a whole save every time).
#include "report/contest.h"

#include "store/store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "operations/rules.h"
#include "text/gbk_text.h"
#include "text/tokens.h"

namespace quelmorantis::report {

namespace {

// No line of a results file is longer: a number, a name, a song, two totals
// of at most 320 characters each and a place.
constexpr std::size_t kLineMax = 1024;

struct LineReader {
    std::FILE* file = nullptr;
    char buffer[65536];
    std::size_t pos = 0, len = 0;
    long number = 0;  // the line last read
    bool failed = false;
};

enum class Line { kRead, kEnd, kTooLong };

// The next line, without its line end (LF, or CR LF).
Line next_line(LineReader& r, std::string* line)
{
    line->clear();
    ++r.number;
    for (;;) {
        if (r.pos == r.len) {
            r.len = std::fread(r.buffer, 1, sizeof r.buffer, r.file);
            r.pos = 0;
            if (r.len == 0) {
                r.failed = std::ferror(r.file) != 0;
                return line->empty() ? Line::kEnd : Line::kRead;
            }
        }
        const char* start = r.buffer + r.pos;
        const char* end = static_cast<const char*>(std::memchr(start, '\n', r.len - r.pos));
        std::size_t n = end != nullptr ? static_cast<std::size_t>(end - start) : r.len - r.pos;
        if (line->size() + n > kLineMax)
            return Line::kTooLong;
        line->append(start, n);
        r.pos += n + (end != nullptr ? 1 : 0);
        if (end != nullptr) {
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            return Line::kRead;
        }
    }
}

// Splits line at its tabs into exactly count fields; false when it has
// another number of them.
bool split_fields(std::string_view line, std::string_view* fields, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t tab = line.find('\t');
        if ((tab == std::string_view::npos) != (i + 1 == count))
            return false;
        fields[i] = line.substr(0, tab);
        line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    }
    return true;
}

// A number as the programs write it: three decimals, or an infinity for a
// total that ran over.
bool parse_number(std::string_view text, double* value)
{
    if (text == "inf" || text == "-inf") {
        *value = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    return parse_score(text, value);
}

bool is_text(std::string_view text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b <= ' ' || b == 0x7F;
    });
}

// A contestant's line; name and song stay GBK until the save is known to
// be the last.
bool parse_contestant(std::string_view line, Contestant* c)
{
    std::string_view f[6];
    if (!split_fields(line, f, 6) || !parse_int(f[0], &c->number) || !is_text(f[1]) || !is_text(f[2]) ||
        !parse_number(f[3], &c->total) || !parse_number(f[4], &c->average) || !parse_int(f[5], &c->stored_place))
        return false;
    c->name.assign(f[1]);
    c->song.assign(f[2]);
    return true;
}

bool parse_score_line(std::string_view line, double* score)
{
    return line.size() >= 2 && line.back() == '\t' && parse_score(line.substr(0, line.size() - 1), score);
}

ReadError error_at(long line, std::string what) { return ReadError{line, std::move(what)}; }

// Ranking order and places with the programs' rules. Those never scored
// come last, without a place.
void rank(std::vector<Contestant>& all)
{
    for (Contestant& c : all) {
        c.scored = std::any_of(c.score + 1, c.score + kJudges + 1, [](double s) { return s != 0; });
        Dropped dropped = dropped_judges(c.score);
        c.highest = dropped.highest;
        c.lowest = dropped.lowest;
    }
    std::stable_sort(all.begin(), all.end(), [](const Contestant& a, const Contestant& b) {
        if (a.scored != b.scored)
            return a.scored;
        return a.scored && ranks_before(a.average, b.average);
    });
    for (std::size_t i = 0; i < all.size(); ++i) {
        int index = static_cast<int>(i);
        all[i].place = !all[i].scored ? 0
                                      : competition_place(index, all[i].average, i > 0 ? all[i - 1].average : 0,
                                                          i > 0 ? all[i - 1].place : 0);
    }
}

}  // namespace

bool read_results(const std::string& path, Contest* contest, ReadError* error)
{
    LineReader reader;
    StoreResult why;
    reader.file = store_open_to_read(path.c_str(), &contest->mode, &why);
    if (reader.file == nullptr) {
        // The store's reason, without its "原因：" and its line end.
        std::string reason = store_trouble_text(why, path.c_str());
        std::string_view lead = "原因：";
        if (reason.compare(0, lead.size(), lead) == 0)
            reason.erase(0, lead.size());
        if (!reason.empty() && reason.back() == '\n')
            reason.pop_back();
        bool told = why.why == StoreTrouble::kOthersLink || why.why == StoreTrouble::kNotAFile;
        *error = error_at(0, told ? reason : std::string("无法打开。"));
        return false;
    }
    std::vector<Contestant> save;
    std::string line;
    int judge = 0;  // the score line expected next; 0: a contestant's line
    bool ok = true;
    for (Line got; ok && (got = next_line(reader, &line)) != Line::kEnd;) {
        long at = reader.number;
        if (got == Line::kTooLong) {
            *error = error_at(at, "这一行太长，不是成绩文件的一行。");
            ok = false;
        } else if (judge > 0) {
            if (!parse_score_line(line, &save.back().score[judge])) {
                *error = error_at(at, "应为第 " + std::to_string(judge) + " 位评委的分数，后面跟一个制表符。");
                ok = false;
            }
            judge = judge == kJudges ? 0 : judge + 1;
        } else {
            Contestant c;
            if (!parse_contestant(line, &c)) {
                *error = error_at(at, "应为选手的一行：编号、姓名、演唱歌曲、总分、最后得分和名次，以制表符分隔。");
                ok = false;
            } else if (c.number == 1 && !save.empty()) {
                ++contest->earlier_saves;  // edition 3.0: the next save starts
                save.clear();
            } else if (c.number != static_cast<int>(save.size()) + 1 || c.number > kTableCapacity) {
                *error = error_at(at, "选手编号应为 " + std::to_string(save.size() + 1) + "（或新一次保存的 1）。");
                ok = false;
            }
            if (ok) {
                save.push_back(std::move(c));
                judge = 1;
            }
        }
    }
    bool failed = reader.failed;
    std::fclose(reader.file);
    if (!ok)
        return false;
    if (failed) {
        *error = error_at(0, "读取失败。");
        return false;
    }
    if (judge > 0) {
        *error = error_at(reader.number, "文件在第 " + std::to_string(save.size()) + " 号选手的分数中间结束。");
        return false;
    }
    if (save.empty()) {
        *error = error_at(0, "没有任何选手。");
        return false;
    }
    for (Contestant& c : save) {
        c.name = gbk_text_to_utf8(c.name, &contest->replaced_bytes);
        c.song = gbk_text_to_utf8(c.song, &contest->replaced_bytes);
    }
    rank(save);
    contest->ranked = std::move(save);
    return true;
}

std::vector<JudgeSummary> summarise_judges(const Contest& contest)
{
    std::vector<JudgeSummary> judges(kJudges + 1);
    int scored = 0;
    for (const Contestant& c : contest.ranked) {
        if (!c.scored)
            continue;
        ++scored;
        for (int j = 1; j <= kJudges; ++j) {
            judges[j].mean += c.score[j];
            judges[j].mean_difference += c.score[j] - c.average;
            judges[j].mean_distance += std::fabs(c.score[j] - c.average);
        }
        ++judges[c.highest].dropped_high;
        ++judges[c.lowest].dropped_low;
    }
    for (JudgeSummary& j : judges) {
        j.mean = scored > 0 ? j.mean / scored : 0;
        j.mean_difference = scored > 0 ? j.mean_difference / scored : 0;
        j.mean_distance = scored > 0 ? j.mean_distance / scored : 0;
    }
    return judges;
}

}  // namespace quelmorantis::report
