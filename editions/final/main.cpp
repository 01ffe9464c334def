// quelmorantis-final: the final edition, eight menu entries.
#include <iterator>

#include "editions/menu_lines.h"
#include "export/results.h"
#include "operations/operations.h"
#include "shell/menu.h"

namespace {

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

}  // namespace

int main() { run_menu(kMenu, static_cast<int>(std::size(kMenu))); }
