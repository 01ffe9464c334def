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

// A name or a song as the programs write it: one token, which holds no
// blank. It may hold control characters (typed keys that earlier versions
// kept), which the sheet and the spreadsheet show as ^X.
bool is_text(std::string_view text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    });
}

// GBK text from the file as UTF-8 for the outputs, its controls as ^X.
std::string shown_text(std::string_view gbk, std::size_t* replaced)
{
    Text shown;
    append_controls_shown(shown, gbk);
    return gbk_text_to_utf8(text_view(shown), replaced);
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

// Whether the places the file holds are a ranking of these scores: every
// scored contestant has one, and in place order the final scores never
// rise, a shared place exactly for equal final scores. Final scores that
// show alike are equal, so two of them with different places (as earlier
// versions ranked rounding noise) are no ranking.
bool file_places_hold(const std::vector<const Contestant*>& by_place, std::size_t count)
{
    for (std::size_t i = 0; i < by_place.size(); ++i) {
        const Contestant& c = *by_place[i];
        if (c.stored_place < 1 || static_cast<std::size_t>(c.stored_place) > count)
            return false;
        if (i > 0) {
            const Contestant& before = *by_place[i - 1];
            if (ranks_before(c.average, before.average) ||
                (c.stored_place == before.stored_place) != same_place(c.average, before.average))
                return false;
        }
    }
    return true;
}

// Ranking order and places. The program's ranking is the official one:
// the places the file holds are kept where they rank these scores; where
// they do not (saved before ranking, scored again after it, or 3.0's
// ranking stopped at a contestant not scored), the places are worked out
// with the program's rule. Those never scored come last, without a place.
bool place_contestants(std::vector<Contestant>& all)
{
    for (Contestant& c : all) {
        c.scored = std::any_of(c.score + 1, c.score + kJudges + 1, [](double s) { return s != 0; });
        Dropped dropped = dropped_judges(c.score);
        c.highest = dropped.highest;
        c.lowest = dropped.lowest;
    }
    std::vector<const Contestant*> by_place;
    for (const Contestant& c : all)
        if (c.scored)
            by_place.push_back(&c);
    std::stable_sort(by_place.begin(), by_place.end(),
                     [](const Contestant* a, const Contestant* b) { return a->stored_place < b->stored_place; });
    bool kept = file_places_hold(by_place, all.size());
    std::stable_sort(all.begin(), all.end(), [kept](const Contestant& a, const Contestant& b) {
        if (a.scored != b.scored)
            return a.scored;
        if (!a.scored)
            return false;
        return kept ? a.stored_place < b.stored_place : ranks_before(a.average, b.average);
    });
    for (std::size_t i = 0; i < all.size(); ++i) {
        Contestant& c = all[i];
        if (!c.scored)
            c.place = 0;
        else if (kept)
            c.place = c.stored_place;
        else
            c.place = competition_place(static_cast<int>(i), c.average, i > 0 ? all[i - 1].average : 0,
                                        i > 0 ? all[i - 1].place : 0);
    }
    return !kept && !by_place.empty();
}

// How reading saves from some line on went.
enum class Read {
    kWhole,       // whole saves through to the file's end
    kNoStart,     // the first line is no contestant 1's
    kDamaged,     // *error says where (or that a read failed)
};

// Reads saves from where reader stands to the end of the file; *save is the
// last of them. Edition 3.0 appends a whole save every time: a contestant
// numbered 1 begins the next.
Read read_saves(LineReader& reader, std::vector<Contestant>* save, ReadError* error)
{
    std::string line;
    int judge = 0;  // the score line expected next; 0: a contestant's line
    for (Line got; (got = next_line(reader, &line)) != Line::kEnd;) {
        long at = reader.number;
        if (got == Line::kTooLong) {
            *error = error_at(at, "这一行太长，不是成绩文件的一行。");
            return at == 1 ? Read::kNoStart : Read::kDamaged;
        }
        if (judge > 0) {
            if (!parse_score_line(line, &save->back().score[judge])) {
                *error = error_at(at, "应为第 " + std::to_string(judge) + " 位评委的分数，后面跟一个制表符。");
                return Read::kDamaged;
            }
            judge = judge == kJudges ? 0 : judge + 1;
            continue;
        }
        Contestant c;
        if (!parse_contestant(line, &c)) {
            *error = error_at(at, "应为选手的一行：编号、姓名、演唱歌曲、总分、最后得分和名次，以制表符分隔。");
            return at == 1 ? Read::kNoStart : Read::kDamaged;
        }
        if (c.number == 1) {
            save->clear();  // edition 3.0: the next save starts
        } else if (c.number != static_cast<int>(save->size()) + 1 || c.number > kTableCapacity) {
            *error = error_at(at, "选手编号应为 " + std::to_string(save->size() + 1) + "（或新一次保存的 1）。");
            return at == 1 ? Read::kNoStart : Read::kDamaged;
        }
        save->push_back(std::move(c));
        judge = 1;
    }
    if (reader.failed) {
        *error = error_at(0, "读取失败。");
        return Read::kDamaged;
    }
    if (judge > 0) {
        *error = error_at(reader.number, "文件在第 " + std::to_string(save->size()) + " 号选手的分数中间结束。");
        return Read::kDamaged;
    }
    if (save->empty()) {
        *error = error_at(0, "没有任何选手。");
        return Read::kDamaged;
    }
    return Read::kWhole;
}

// Starts reader afresh at offset.
bool read_from(LineReader& reader, std::uint64_t offset)
{
    reader.pos = reader.len = 0;
    reader.number = 0;
    reader.failed = false;
    return store_seek(reader.file, offset);
}

// The most bytes one save takes: every contestant's eleven lines, each as
// long as a line may be. The last save begins no further from the end.
constexpr std::uint64_t kMostSave = static_cast<std::uint64_t>(kTableCapacity) * (kJudges + 1) * (kLineMax + 2);

// Whether the line at the start of text (up to its line feed, which it
// holds) is a contestant's line, for a candidate looked at in memory.
bool is_contestant_line(std::string_view text)
{
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    Contestant c;
    return line.size() <= kLineMax && parse_contestant(line, &c);
}

// The last save, looked for from the end of a file of size bytes: the
// last line that begins "1\t" and from which whole saves run to the end.
// A line that begins so but is no contestant's line (a score line "1\t")
// is passed over for the one before it, judged where it lies in memory, so
// that each byte is read once however many such lines there are. Only the
// last kMostSave bytes can hold the start of the last save. false where
// none is found that way; the caller then reads the file from its start.
bool last_save_from_end(LineReader& reader, std::uint64_t size, std::vector<Contestant>* save, std::uint64_t* at)
{
    constexpr std::size_t kChunk = 65536;
    const std::uint64_t nearest = size > kMostSave ? size - kMostSave : 0;
    std::string chunk;
    std::uint64_t end = size;
    while (end > nearest) {
        // The chunk holds one byte before its part, to tell whether its
        // first byte begins a line.
        std::uint64_t from = end > kChunk ? end - kChunk : 0;
        std::uint64_t read_at = from > 0 ? from - 1 : 0;
        chunk.resize(static_cast<std::size_t>(end - read_at));
        if (!store_seek(reader.file, read_at) ||
            std::fread(chunk.data(), 1, chunk.size(), reader.file) != chunk.size())
            return false;
        for (std::size_t i = chunk.size(); i-- > 0;) {
            std::uint64_t offset = read_at + i;
            if (offset < from || chunk[i] != '1' || (offset > 0 && chunk[i - 1] != '\n'))
                continue;
            if (i + 1 < chunk.size() ? chunk[i + 1] != '\t' : offset + 1 >= size)
                continue;
            std::string_view rest = std::string_view(chunk).substr(i);
            if (rest.find('\n') != std::string_view::npos && !is_contestant_line(rest))
                continue;
            ReadError ignored;
            if (!read_from(reader, offset))
                return false;
            Read got = read_saves(reader, save, &ignored);
            if (got == Read::kWhole) {
                *at = offset;
                return true;
            }
            if (got != Read::kNoStart)
                return false;  // a damaged last save: the forward read names its line
        }
        end = from;
    }
    return false;
}

}  // namespace

bool read_results(const std::string& path, Contest* contest, ReadError* error)
{
    LineReader reader;
    StoreResult why;
    ReadFacts facts;
    reader.file = store_open_to_read(path.c_str(), &facts, &why);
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
    contest->mode = facts.mode;
    contest->group_id = facts.group_id;
    contest->size = facts.size;
    contest->modified = facts.modified;
    contest->owner_id = facts.owner_id;
    std::vector<Contestant> save;
    std::uint64_t at = 0;
    bool found = last_save_from_end(reader, facts.size, &save, &at);
    if (!found) {
        // Read from the start: the line that is wrong is named.
        save.clear();
        found = read_from(reader, 0) && read_saves(reader, &save, error) == Read::kWhole;
        if (!found && error->what.empty())
            *error = error_at(0, "读取失败。");
    }
    std::fclose(reader.file);
    if (!found)
        return false;
    contest->earlier_content = at > 0;
    for (Contestant& c : save) {
        c.name = shown_text(c.name, &contest->replaced_bytes);
        c.song = shown_text(c.song, &contest->replaced_bytes);
    }
    contest->places_worked_out = place_contestants(save);
    contest->ranked = std::move(save);
    return true;
}

void give_awards(Contest* contest, const std::vector<Award>& awards)
{
    for (Contestant& c : contest->ranked) {
        c.award.clear();
        if (!c.scored)
            continue;
        int last_place = 0;
        for (const Award& a : awards) {
            last_place += a.count;
            if (a.count == 0 || c.place <= last_place) {
                c.award = a.name;
                break;
            }
        }
    }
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
