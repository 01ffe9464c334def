// Entering contestants: a batch numbered from 1, or appended after the last.
#include <algorithm>
#include <string_view>

#include "operations/operations.h"
#include "console/console.h"
#include "text/tokens.h"

namespace quelmorantis {

namespace {

constexpr char kCountPrompt[] = "请输入你要录入信息的选手的个数：";
constexpr char kRecordCountPrompt[] = "请输入你要录入信息的选手的个数：(不超过一百人）\n";
constexpr char kFull[] = "录入人数已满！";

// The characters of a NUL-terminated GBK text.
int characters_of(const char* text)
{
    int count = 0;
    for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(gb_char_length(rest)))
        ++count;
    return count;
}

// On a terminal, a name or song cut to its field is told, so that the
// operator can shorten it by hand.
void tell_if_cut(bool cut, const char* what, const char* kept)
{
    if (cut && guarding_typed_work())
        print_format<"%s太长，只保留了前 %d 个字：%s\n">(what, characters_of(kept), kept);
}

// Takes a name and a song title for contestant k, and numbers the slot. On
// a terminal, a line that begins this contestant and ends inside a later
// one (an odd number of words, three or more: a name or song with a space
// in it, a numbered list pasted) would shift every later word onto the
// wrong contestant: it is refused, and contestant k asked for again. Lines
// pasted behind it are dropped too, since each would land one number too
// low; the operator is told from which number to paste again.
void read_contestant(int k)
{
    print_format<"请输入%d号选手姓名及演唱歌曲：">(k);
    for (int words; (words = words_on_line_ahead()) >= 3 && words % 2 == 1;) {
        int behind = drop_line_ahead_and_behind();
        print_format<"这一行有%d个词：每位选手只取两个（姓名和歌曲），姓名和歌曲里不能有空格。">(words);
        if (behind > 0)
            print_format<"之后粘贴的 %d 行没有录入，请从 %d 号起重新粘贴。">(behind, k);
        print_format<"请重新输入%d号选手姓名及演唱歌曲：">(k);
    }
    bool name_cut = read_text(player[k].name, sizeof player[k].name);
    bool song_cut = read_text(player[k].song, sizeof player[k].song);
    player[k].number = k;
    tell_if_cut(name_cut, "姓名", player[k].name);
    tell_if_cut(song_cut, "歌曲名", player[k].song);
}

}  // namespace

void record_batch(const char* count_prompt, int capacity)
{
    clear_screen();
    // On a terminal, entering again from 1 over contestants already entered
    // is asked first: it replaces their names and songs, keeping the scores.
    if (int m = entered_count(); m > 0 && guarding_typed_work()) {
        print_format<"已经录入了 %d 位选手，重新录入会替换 1 号起的姓名和歌曲（分数不变）。">(m);
        if (ask_zero_or_one("继续请输入1，返回请输入0：") == 0)
            return;
    }
    int n = ask_int(count_prompt);
    if (n > capacity) {
        print_text(kFull);  // the batch would run past the table
    } else {
        for (int k = 1; k <= n; ++k)
            read_contestant(k);
    }
    pause_screen();
}

void append_batch(bool refuse_when_full)
{
    clear_screen();
    int m = entered_count();
    int n = ask_int(kCountPrompt);
    long long last = static_cast<long long>(m) + n;
    if (last > kTableCapacity && refuse_when_full) {
        print_text(kFull);
    } else {
        last = std::min<long long>(last, kTableCapacity);
        for (int k = m + 1; k <= last; ++k)
            read_contestant(k);
    }
    pause_screen();
}

void record() { record_batch(kRecordCountPrompt, kTableCapacity); }

void add() { append_batch(true); }

}  // namespace quelmorantis
