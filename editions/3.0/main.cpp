// quelmorantis-3.0: edition 3.0, seven menu entries and no listing. It
// differs from the final edition in its prompts, in appending without a
// capacity message, in ranking only the leading contestants that have a
// final score, and in a results file that grows with every save.
#include <iterator>

#include "editions/menu_lines.h"
#include "export/results.h"
#include "operations/operations.h"
#include "console/command_line.h"
#include "editions/menu.h"
#include "editions/work_words.h"

namespace quelmorantis::edition3 {

void record() { record_batch(kPlainCountPrompt, kTableCapacity); }

// No message when the batch does not fit: it is entered up to slot 100.
void add() { append_batch(false); }

// Ranking takes slots 1, 2, 3 ... while their final score is not 0.0, so it
// stops at the first unscored slot, whoever comes after it.
bool has_final_score(const Player& p) { return p.average != 0.0; }

void grade() { rank_leading(has_final_score); }

void search()
{
    QueryStyle style = kFinalQuery;
    style.mode_prompt = kEarlierModePrompt;
    search_with(style);
}

// Saves under the menu, without clearing it, and appends to what the file
// already holds.
void write() { save_results(SaveMode::kAppend, SaveScreen::kBelow); }

const MenuEntry kMenu[] = {
    {kLineRecord, record},
    {kLineMark, mark},
    {kLineGrade, grade},
    {kLineSearch, search},
    {kLineAppendStudents, add},
    {kLineWriteFile, write},
    {kLineQuitSeventh, quit},
};

const About kAbout = {
    "quelmorantis-3.0",
    "歌唱比赛计分程序（3.0 版）：录入选手的编号、姓名和演唱歌曲，\n"
    "输入十位评委的打分，去掉一个最高分和一个最低分，以其余八个分数\n"
    "计算总分与最后得分，排出名次，查询一位选手。",
    "成绩文件：菜单第 6 项把全部选手追加到当前目录下的\ninformation.txt 的末尾。",
    7,
    kAtQuitUnsaved,
    kQuitQuestionUnsaved,
};

}  // namespace quelmorantis::edition3

int main(int argc, char** argv)
{
    using namespace quelmorantis::edition3;
    run_edition(argc, argv, kAbout, kAppendingSaveWords, kMenu, static_cast<int>(std::size(kMenu)));
}
