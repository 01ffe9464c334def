// quelmorantis-2.0: edition 2.0, an earlier and smaller program. Its table
// holds 99 contestants and no places, scoring is the plain sum and mean of
// all ten scores, its query has a display of its own, and ranking, appending
// and saving are menu entries that do nothing.
#include <iterator>

#include "editions/menu_lines.h"
#include "operations/operations.h"
#include "console/console.h"
#include "console/command_line.h"
#include "editions/menu.h"
#include "editions/work_words.h"

namespace quelmorantis::edition2 {

// Slots 1 to 99 hold contestants; slot 100 is never used.
constexpr int kCapacity = 99;
constexpr int kJudges = 10;

constexpr char kNotFound[] = "无此选手信息！";

void record() { record_batch(kPlainCountPrompt, kCapacity); }

// Nothing is dropped and nothing is shown.
void plain_mean(Player& p, double sum)
{
    p.total = sum;
    p.average = sum / kJudges;
}

void mark() { mark_with(kCapacity, "请依次输入十位评委所打分数：\n", formatted<"第%d位：", int>, plain_mean); }

// Six decimals and no place; the first score follows on the line of the
// heading, and no line feed comes after the last.
void show(const Player& p, void (*show_scores)(const Player& p))
{
    print_format<"编号：%d号 姓名：%s 演唱歌曲：%s 总分：%lf 平均分：%lf\n十位评委所给分数分别为:">(
        p.number, p.name, p.song, p.total, p.average);
    show_scores(p);
}

const QueryStyle kQuery = {
    .mode_prompt = kEarlierModePrompt,
    .capacity = kCapacity,
    .shows_empty_slots = true,
    .show = show,
    .scores_by_number = show_scores<"%lf ">,
    .scores_by_name = show_scores<"%lf\n">,
    .not_found_by_number = kNotFound,
    .not_found_by_name = kNotFound,
    .not_found_other_mode = kNotFound,
};

void search() { search_with(kQuery); }

const MenuEntry kMenu[] = {
    {"            ◇    1.录入选手数据         ◇", record},
    {kLineMark, mark},
    {kLineGrade, nullptr},
    {kLineSearch, search},
    {kLineAppendStudents, nullptr},
    {kLineWriteFile, nullptr},
    {kLineQuitSeventh, quit},
};

const About kAbout = {
    "quelmorantis-2.0",
    "歌唱比赛计分程序（2.0 版）：录入选手的编号、姓名和演唱歌曲，\n"
    "输入十位评委的打分，计算十个分数的总分与平均分，查询一位选手。",
    "成绩文件：本版本不写成绩文件，数据只保存在本次运行中。",
    7,
    "退出时录入过数据的，记录文件保留下来，在同一目录再次启动时同样可以恢复；\n"
    "不在终端上运行时，数据随退出丢失。",
    "还有录入的数据，退出后将丢失。确定退出请输入1，返回请输入0：",
};

}  // namespace quelmorantis::edition2

int main(int argc, char** argv)
{
    using namespace quelmorantis::edition2;
    run_edition(argc, argv, kAbout, kNeverSavedWords, kMenu, static_cast<int>(std::size(kMenu)));
}
