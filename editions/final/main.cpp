// quelmorantis-final: the final edition, eight menu entries.
#include <iterator>

#include "editions/menu_lines.h"
#include "export/results.h"
#include "operations/operations.h"
#include "console/command_line.h"
#include "editions/menu.h"
#include "editions/work_words.h"

namespace quelmorantis::final_edition {

// Order decides what a choice runs: run_menu takes entries[choice - 1], so 7 runs look. The digits
// in the lines are only text and must match.
const MenuEntry kMenu[] = {
    {kLineRecord, record},
    {kLineMark, mark},
    {kLineGrade, grade},
    {kLineSearch, search},
    {"            ◇    5. 追加选手数据        ◇", add},
    {"            ◇    6. 写入数据文件        ◇", write},
    {"            ◇    7.查看所有选手信息     ◇", look},
    {"            ◇    8.  退出系统           ◇", quit},
};

// The text names menu entry 6 as the save, so it must follow kMenu's order.
const About kAbout = {
    "quelmorantis-final",
    "歌唱比赛计分程序（终版）：录入选手的编号、姓名和演唱歌曲，\n"
    "输入十位评委的打分，去掉一个最高分和一个最低分，以其余八个分数\n"
    "计算总分与最后得分，排出名次，查询一位或列出全部选手。",
    "成绩文件：菜单第 6 项把全部选手写入当前目录下的\ninformation.txt，替换其原有内容。",
    8,
    kAtQuitUnsaved,
    kQuitQuestionUnsaved,
};

}  // namespace quelmorantis::final_edition

int main(int argc, char** argv)
{
    using namespace quelmorantis::final_edition;
    // Never returns; quit leaves through end_session, with status 0. The count of 8 makes a choice
    // of 9 just redraw the menu.
    run_edition(argc, argv, kAbout, kReplacingSaveWords, kMenu, static_cast<int>(std::size(kMenu)));
}
