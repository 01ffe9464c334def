// Showing contestants: one found by number or name, or all of them.
#include <cstring>

#include "operations/operations.h"
#include "console/console.h"

namespace quelmorantis {

namespace {

constexpr char kWhatPrompt[] = "请输入你要查找的选手信息：";
// The listing's scores, and those of a contestant found by number: on one line.
constexpr auto kScoresInLine = show_scores<"%.2lf ">;

// The first slot in 1..capacity holding a contestant with exactly this name,
// or 0.
int find_by_name(const char* name, int capacity)
{
    for (int k = 1; k <= capacity; ++k)
        if (occupied(player[k]) && std::strcmp(player[k].name, name) == 0)
            return k;
    return 0;
}

void search_by_number(const QueryStyle& style)
{
    int k = ask_int(kWhatPrompt);
    if (k >= 1 && k <= style.capacity && (style.shows_empty_slots || occupied(player[k])))
        style.show(player[k], style.scores_by_number);
    else
        print_text(style.not_found_by_number);
    pause_screen();
}

void search_by_name(const QueryStyle& style)
{
    print_text(kWhatPrompt);
    char name[sizeof player[0].name];
    read_text(name, sizeof name);
    int k = find_by_name(name, style.capacity);
    if (k != 0)
        style.show(player[k], style.scores_by_name);
    else
        print_text(style.not_found_by_name);
    pause_screen();
}

}  // namespace

const QueryStyle kFinalQuery = {
    .mode_prompt = "请问您要通过什么方式查找选手信息？  1.编号 2.姓名\n",
    .capacity = kTableCapacity,
    .shows_empty_slots = false,
    .show = show_contestant,
    .scores_by_number = kScoresInLine,
    .scores_by_name = show_scores<"%.2lf\n">,
    .not_found_by_number = "无此选手信息！\n\n\n",
    .not_found_by_name = "无此选手信息！\n\n",
    .not_found_other_mode = nullptr,
};

void show_contestant(const Player& p, void (*show_scores)(const Player& p))
{
    print_format<"编号：%d号 姓名：%s 演唱歌曲：%s 总分：%.3lf 平均分：%.3lf 名次：%d\n"
                 "十位评委所给分数依次为:\n">(p.number, p.name, p.song, p.total, p.average, p.rank);
    show_scores(p);
    print_text("\n");
}

void search_with(const QueryStyle& style)
{
    clear_screen();
    int mode = ask_int(style.mode_prompt);
    if (mode == 1) {
        search_by_number(style);
    } else if (mode == 2) {
        search_by_name(style);
    } else {
        print_text(kWhatPrompt);
        if (style.not_found_other_mode != nullptr) {
            print_text(style.not_found_other_mode);
            pause_screen();
        }
        // Otherwise straight back to the menu, which clears this prompt away.
    }
}

void search() { search_with(kFinalQuery); }

void look()
{
    clear_screen();
    int m = entered_count();
    if (m == 0)
        print_text("没有录入选手信息！\n");
    for (int k = 1; k <= m; ++k)
        show_contestant(player[k], kScoresInLine);
    pause_screen();
}

}  // namespace quelmorantis
