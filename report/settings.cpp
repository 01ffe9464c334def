// The settings file and the particulars' own small languages: awards by
// count and judges' names. Keys and the texts that go on the sheet are
// UTF-8 (u8 literals); the reasons, for the console, are GBK.
#include "report/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "store/store.h"
#include "text/gbk_text.h"

namespace quelmorantis::report {

namespace {

// No organiser's settings file is longer; a larger one is no such file.
constexpr std::size_t kSettingsMost = 65536;

// A u8 literal is char8_t in C++20, which does not convert to the char-based views used here.
// Reading it through const char* is allowed, and the view's length runs up to the terminating NUL.
std::string_view utf8_view(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Takes one blank off one end per pass until neither end has any, so mixed runs such as tab,
// U+3000, space go too. The result still points into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text)
{
    // Blanks, tabs and the full-width space U+3000.
    for (;;) {
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        else if (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        else if (text.substr(0, 3) == utf8_view(u8"\u3000"))
            text.remove_prefix(3);
        else if (text.size() >= 3 && text.substr(text.size() - 3) == utf8_view(u8"\u3000"))
            text.remove_suffix(3);
        else
            return text;
    }
}

// The items of a list: separated by ',', '，', '、', ';' or '；'.
std::vector<std::string_view> items_of(std::string_view text)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // i runs one step past the last byte, so the end of the text closes the last item as a
    // separator would. "a，b" gives "a" at i = 1, jumps 3 bytes to 4, then gives "b" at i = 5.
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t separator = 0;
        if (i == text.size())
            separator = 1;
        else if (text[i] == ',' || text[i] == ';')
            separator = 1;
        else
            for (const char8_t* wide : {u8"，", u8"、", u8"；"})
                if (text.substr(i, 3) == utf8_view(wide))
                    separator = 3;
        if (separator == 0) {
            ++i;
            continue;
        }
        std::string_view item = trimmed(text.substr(start, i - start));
        // An empty item between separators is kept, because position matters to the judges' list;
        // an empty one at the very end is dropped. "a,,b" gives three items, "a," gives one and an
        // empty text none.
        if (!item.empty() || i < text.size())
            items.push_back(item);
        i += separator;
        start = i;
    }
    return items;
}

// One setting: its accepted spellings, with unused slots null, and a pointer to the Settings
// member they fill, so that a new key needs only a new row in the table.
struct Key {
    const char8_t* names[4];
    std::string Settings::*field;
};

constexpr Key kKeys[] = {
    {{u8"比赛名称", u8"名称", u8"标题", u8"title"}, &Settings::title},
    {{u8"日期", u8"date", nullptr, nullptr}, &Settings::date},
    {{u8"地点", u8"venue", nullptr, nullptr}, &Settings::venue},
    {{u8"轮次", u8"round", nullptr, nullptr}, &Settings::round},
    {{u8"奖项", u8"awards", nullptr, nullptr}, &Settings::awards},
    {{u8"评委", u8"judges", nullptr, nullptr}, &Settings::judges},
};

// Sets the field that key names (Chinese or English, as the settings file
// documents them) to value; false where key names none.
bool set_particular(Settings* settings, std::string_view key, std::string_view value)
{
    for (const Key& k : kKeys)
        for (const char8_t* name : k.names)
            if (name != nullptr && key == utf8_view(name)) {
                // A plain assignment: a key given twice keeps its last value, and an empty value
                // clears what the field held.
                settings->*k.field = std::string(trimmed(value));
                return true;
            }
    return false;
}

}  // namespace

// Fields are stored as their lines are read, so on kBad those from earlier lines have already
// changed in *settings. *line counts from 1 while parsing; it is 0 where the trouble is with the
// file as a whole.
SettingsRead read_settings(const std::string& path, long long results_owner, Settings* settings, long* line,
                           std::string* why)
{
    ReadFacts facts;
    StoreResult refused;
    *line = 0;
    std::FILE* file = store_open_to_read(path.c_str(), &facts, &refused);
    if (file == nullptr) {
        // A missing file is the ordinary case and leaves *why untouched; any other refusal is
        // explained there, though the result is kNone as well.
        if (refused.error != ENOENT)
            *why = store_trouble_text(refused, path.c_str());
        return SettingsRead::kNone;
    }
    if (facts.others_own && facts.owner_id != results_owner) {
        std::fclose(file);
        *why = "它是用户 " + facts.owner + " 的文件，不是你的，也不是成绩文件的主人的，为安全起见不用它。\n";
        return SettingsRead::kNone;
    }
    // One byte more than the limit is asked for, so that a file of exactly 65536 bytes passes
    // while a longer one fills 65537 and is refused, without reading the rest of it.
    std::string text(kSettingsMost + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || text.size() > kSettingsMost) {
        *why = failed ? "读取失败。" : "文件太大，不是设置文件。";
        return SettingsRead::kBad;
    }
    // Left in place, the mark would become part of the first line, and its key or '#' would not be
    // recognised.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)  // Notepad's byte order mark
        text.erase(0, 3);
    text = utf8_or_gbk_to_utf8(text);
    // rest and the views cut from it point into text, which must stay unchanged until the loop
    // ends.
    std::string_view rest = text;
    while (!rest.empty()) {
        ++*line;
        std::size_t end = rest.find('\n');
        std::string_view current = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!current.empty() && current.back() == '\r')
            current.remove_suffix(1);
        current = trimmed(current);
        // Section lines such as "[...]" are skipped like remarks, so the keys below them count the
        // same under any section.
        if (current.empty() || current[0] == '#' || current[0] == ';' || current[0] == '[')
            continue;
        std::size_t equals = current.find('=');
        std::size_t wide = current.find(utf8_view(u8"＝"));
        // npos is the largest size_t, so min picks the earlier of the two signs, or the one that
        // is there. In "title=a＝b" the split is at 5 and the value is "a＝b".
        std::size_t split = std::min(equals, wide);
        if (split == std::string_view::npos) {
            *why = "应为“名称=值”的一行。";
            return SettingsRead::kBad;
        }
        // '=' takes one byte, the full-width sign three in UTF-8.
        std::string_view value = current.substr(split + (split == equals ? 1 : 3));
        if (!set_particular(settings, trimmed(current.substr(0, split)), value)) {
            *why = "不认识这个名称；可用的有 比赛名称、日期、地点、轮次、奖项、评委。";
            return SettingsRead::kBad;
        }
    }
    *line = 0;
    return SettingsRead::kRead;
}

// Each item is split from its end: trailing digits are the count, what precedes them the name. An
// empty text is valid and gives no awards. On failure *awards keeps the items accepted before the
// bad one.
bool parse_awards(std::string_view text, std::vector<Award>* awards, std::string* why)
{
    awards->clear();
    std::vector<std::string_view> items = items_of(text);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string_view item = items[i];
        std::size_t digits = item.size();
        // For "一等奖 12", 12 bytes long, digits stops at 10: the count is "12" and the name, once
        // trimmed, "一等奖". Bytes of Chinese characters lie outside '0' to '9', so the scan cannot
        // stop inside one.
        while (digits > 0 && item[digits - 1] >= '0' && item[digits - 1] <= '9')
            --digits;
        Award award;
        std::string_view count = item.substr(digits);
        std::string_view name = trimmed(item.substr(0, digits));
        // Drops a mark between name and count, so "一等奖：3" and "一等奖=3" read like "一等奖 3".
        for (const char8_t* mark : {u8":", u8"：", u8"="})
            if (name.size() >= utf8_view(mark).size() &&
                name.substr(name.size() - utf8_view(mark).size()) == utf8_view(mark))
                name = trimmed(name.substr(0, name.size() - utf8_view(mark).size()));
        if (name.empty()) {
            *why = "每个奖项要有名称，例如“一等奖 1”。";
            return false;
        }
        // The length is tested first, which keeps std::stoi within four digits, and the empty test
        // keeps it from throwing on a missing count. "0000" is refused as zero, "00001" for its
        // length.
        if (count.size() > 4 || (!count.empty() && std::stoi(std::string(count)) == 0)) {
            *why = "奖项的人数应为 1 到 9999。";
            return false;
        }
        if (count.empty() && i + 1 < items.size()) {
            *why = "只有最后一个奖项可以不写人数（其余的选手都得这个奖）。";
            return false;
        }
        award.name = std::string(name);
        // A count of 0 stands for "all the rest"; a written zero was refused above, so the two
        // cannot be confused.
        award.count = count.empty() ? 0 : std::stoi(std::string(count));
        awards->push_back(std::move(award));
    }
    return true;
}

bool parse_judges(std::string_view text, std::vector<std::string>* judges, std::string* why)
{
    // Names are matched to judges by position: "甲,,丙" names judges 1 and 3 and leaves an empty
    // name for judge 2, for whom the sheet prints the number. Such gaps count towards the limit.
    judges->clear();
    for (std::string_view name : items_of(text))
        judges->emplace_back(name);
    if (judges->size() > static_cast<std::size_t>(kJudges)) {
        *why = "评委最多 10 位。";
        return false;
    }
    return true;
}

std::string date_text(long long seconds, bool with_time)
{
    std::time_t moment = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&moment);  // one thread: its static result is safe here
    if (local == nullptr)  // a time beyond what the system can tell
        return std::string();
    // The parts are copied out of localtime's shared storage, which a later call would overwrite.
    std::tm parts = *local;
    char text[64];
    // tm counts years from 1900 and months from 0: 126 and 11 give 2026 and 12. Month and day are
    // not padded.
    std::snprintf(text, sizeof text, "%d\xE5\xB9\xB4%d\xE6\x9C\x88%d\xE6\x97\xA5", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday);  // 年 月 日, UTF-8
    std::string out = text;
    if (with_time) {
        // The buffer can be used again because out already holds its own copy of the date.
        std::snprintf(text, sizeof text, " %02d:%02d", parts.tm_hour, parts.tm_min);
        out += text;
    }
    return out;
}

}  // namespace quelmorantis::report
