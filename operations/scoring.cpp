// Judges' scoring: ten scores, the highest and the lowest dropped, the
// middle eight totalled and divided by eight.
#include <cstdio>

#include "operations/operations.h"
#include "shell/console.h"

namespace {

constexpr int kJudges = 10;
constexpr int kKeptScores = 8;

}  // namespace

bool ask_scored_number(int capacity, int* number)
{
    *number = ask_int("请输入评委打分选手的编号：");
    if (*number >= 0 && *number <= capacity)
        return true;
    print_text("无此选手信息！\n");
    return false;
}

double read_judges(Player& p, const char* heading, const char* judge_prompt)
{
    print_text(heading);
    double sum = 0.0;
    for (int j = 1; j <= kJudges; ++j) {
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, judge_prompt, j);
        p.score[j] = ask_score(prompt);
        sum += p.score[j];
    }
    return sum;
}

void mark()
{
    clear_screen();
    int k;
    if (!ask_scored_number(kTableCapacity, &k)) {
        pause_screen();
        return;
    }
    Player& p = player[k];
    double sum = read_judges(p, "请十位评委打分：\n", "第%d位评委：");
    // Exactly one highest and one lowest are dropped, ties or not.
    double highest = p.score[1], lowest = p.score[1];
    for (int j = 2; j <= kJudges; ++j) {
        if (p.score[j] >= highest)
            highest = p.score[j];
        if (p.score[j] <= lowest)
            lowest = p.score[j];
    }
    p.total = sum - highest - lowest;
    p.average = p.total / kKeptScores;
    print_format("最高分：%.2lf 最低分：%.2lf\n", highest, lowest);
    print_format("总分：%.3lf 最后得分：%.3lf\n", p.total, p.average);
    pause_screen();
}
