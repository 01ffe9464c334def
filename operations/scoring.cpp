// Judges' scoring: ten scores, the highest and the lowest dropped, the
// middle eight totalled and divided by eight.
#include <string>

#include "console/console.h"
#include "operations/operations.h"
#include "operations/rules.h"

namespace quelmorantis {

namespace {

// The final score: the highest and the lowest score dropped (exactly one of
// each, ties or not), the middle eight totalled and divided by eight.
void drop_extremes(Player& p, double sum)
{
    Dropped dropped = dropped_judges(p.score);
    double highest = p.score[dropped.highest], lowest = p.score[dropped.lowest];
    p.total = kept_total(p.score, sum, dropped);
    p.average = final_score(p.total);
    print_format<"最高分：%.2lf 最低分：%.2lf\n">(highest, lowest);
    print_format<"总分：%.3lf 最后得分：%.3lf\n">(p.total, p.average);
}

// The ten judges' prompts that judge_prompt gives, put together at its
// first use: the same ten for every contestant.
const std::string* judge_prompts(std::string (*judge_prompt)(int judge))
{
    static std::string (*made_for)(int) = nullptr;
    static std::string prompts[kJudges + 1];
    if (made_for != judge_prompt) {
        for (int j = 1; j <= kJudges; ++j)
            prompts[j] = judge_prompt(j);
        made_for = judge_prompt;
    }
    return prompts;
}

// Which slots had all ten scores taken, and the scoring under way.
struct Taken {
    bool all_ten[kTableCapacity + 1];
    ScoringUnderWay now;
};

Taken taken;

}  // namespace

int scored_count()
{
    int scored = 0, m = entered_count();
    for (int k = 1; k <= m; ++k)
        scored += taken.all_ten[k];
    return scored;
}

ScoringUnderWay scoring_under_way() { return taken.now; }

void mark_with(int capacity, const char* heading, std::string (*judge_prompt)(int judge),
               void (*conclude)(Player& p, double sum))
{
    clear_screen();
    int k = ask_int("请输入评委打分选手的编号：");
    if (k < 0 || k > capacity) {
        // Scores for a number without a slot would land outside the table.
        print_text("无此选手信息！\n");
        pause_screen();
        return;
    }
    Player& p = player[k];
    print_text(heading);
    double sum = 0.0;
    const std::string* prompts = judge_prompts(judge_prompt);
    // Scores once replaced are no longer the ten taken before.
    taken.all_ten[k] = false;
    for (int j = 1; j <= kJudges; ++j) {
        taken.now = {k, j};
        p.score[j] = ask_score(prompts[j]);
        sum += p.score[j];
    }
    taken.now = {};
    taken.all_ten[k] = true;
    conclude(p, sum);
    pause_screen();
}

void mark() { mark_with(kTableCapacity, "请十位评委打分：\n", formatted<"第%d位评委：", int>, drop_extremes); }

}  // namespace quelmorantis
