// Showing contestants: one found by number or name, or all of them.
#include <cstring>

#include "operations/operations.h"
#include "shell/console.h"

namespace {

constexpr char kWhatPrompt[] = "请输入你要查找的选手信息：";
constexpr char kNotFound[] = "无此选手信息！\n";
constexpr char kScoresInLine[] = "%.2lf ";
constexpr char kScoresInColumn[] = "%.2lf\n";

void show_contestant(const Player& p, const char* score_format)
{
    print_format("编号：%d号 姓名：%s 演唱歌曲：%s 总分：%.3lf 平均分：%.3lf 名次：%d\n"
                 "十位评委所给分数依次为:\n",
                 p.number, p.name, p.song, p.total, p.average, p.rank);
    show_scores(p, score_format);
    print_text("\n");
}

void search_by_number()
{
    int k = ask_int(kWhatPrompt);
    if (k >= 1 && k <= kTableCapacity && occupied(player[k])) {
        show_contestant(player[k], kScoresInLine);
    } else {
        print_text(kNotFound);
        print_text("\n\n");
    }
    pause_screen();
}

void search_by_name()
{
    print_text(kWhatPrompt);
    char name[sizeof player[0].name];
    read_text(name, sizeof name);
    int k = find_by_name(name, kTableCapacity);
    if (k != 0) {
        show_contestant(player[k], kScoresInColumn);
    } else {
        print_text(kNotFound);
        print_text("\n");
    }
    pause_screen();
}

}  // namespace

void show_scores(const Player& p, const char* score_format)
{
    for (int j = 1; j <= 10; ++j)
        print_format(score_format, p.score[j]);
}

int find_by_name(const char* name, int capacity)
{
    for (int k = 1; k <= capacity; ++k)
        if (occupied(player[k]) && std::strcmp(player[k].name, name) == 0)
            return k;
    return 0;
}

void search_with(const char* mode_prompt)
{
    clear_screen();
    int mode = ask_int(mode_prompt);
    if (mode == 1) {
        search_by_number();
    } else if (mode == 2) {
        search_by_name();
    } else {
        // Straight back to the menu, which clears this prompt away.
        print_text(kWhatPrompt);
    }
}

void search() { search_with("请问您要通过什么方式查找选手信息？  1.编号 2.姓名\n"); }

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
