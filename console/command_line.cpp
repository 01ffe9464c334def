#include "console/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "text/gbk_text.h"

namespace {

// Writes out the usage or the version and ends the program: with status 0,
// or, when the text could not be written (a full disk, a closed pipe), with
// status 1 and one line on standard error, as other command-line tools do.
[[noreturn]] void finish(const About& about)
{
    errno = 0;
    if (flush_console())
        std::exit(0);
    int error = errno;
    std::fprintf(stderr, "%s: write error%s%s\n", about.program, error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    std::exit(1);
}

// Usage in the locale's character set, each line within 80 columns.
void print_usage(const About& about)
{
    print_format<"用法：%s [--help | --version]\n">(about.program);
    print_format<"%s\n">(about.summary);
    print_text("不带参数运行时显示菜单，输入菜单编号选择操作；\n除 --help 与 --version 外不接受任何参数。\n");
    print_format<"%s\n">(about.results);
    print_format<"退出：选择菜单第 %d 项“退出系统”，或结束输入。退出时不保存。\n">(about.quit_choice);
    print_format<"在终端上运行时，录入的内容随时记入当前目录下的 .%s.session；\n">(about.program);
    print_text("运行意外中断（关闭窗口、断线、断电）后，在同一目录再次启动即可选择恢复。\n");
    print_format<"%s\n">(about.at_quit);
    print_text("  --help     显示本说明后退出\n");
    print_text("  --version  显示程序名与版本后退出\n");
}

// An argument may be any file's name (given by a pattern, perhaps made by
// a colleague): its controls, line ends included, shown as ^X, its bytes as
// the command line gave them.
std::string shown_argument(const char* argument)
{
    Text shown;
    append_controls_shown(shown, argument, LineEnds::kShown);
    return std::string(text_view(shown));
}

}  // namespace

void take_command_line(int argc, char** argv, const About& about)
{
    if (argc <= 1)
        return;
    console_open_for_usage();
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_usage(about);
        finish(about);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print_format<"%s %s\n">(about.program, QUELMORANTIS_VERSION);
        finish(about);
    }
    // Refused in the language and the character set of the usage, naming
    // what is wrong.
    Text refusal;
    bool good_first = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    if (good_first)
        append_format<"%s: %s 只能单独使用，之后不能再有参数“%s”；请参看“%s --help”。\n">(
            refusal, about.program, argv[1], shown_argument(argv[2]).c_str(), about.program);
    else
        append_format<"%s: 不认识的参数“%s”；请参看“%s --help”。\n">(refusal, about.program,
                                                                     shown_argument(argv[1]).c_str(), about.program);
    print_error(text_view(refusal));
    std::exit(2);
}
