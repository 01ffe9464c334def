// quelmorantis-report: turns a results file into a results sheet (HTML) and
// a spreadsheet (CSV), beside it or on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/store.h"
#include "report/contest.h"
#include "console/console.h"

namespace quelmorantis::report {

namespace {

constexpr char kProgram[] = "quelmorantis-report";

struct Options {
    std::string input = "information.txt";
    bool html = true, csv = true;
    bool to_stdout = false;
    std::string title;  // as typed; the sheet's own when not given
    bool title_given = false;
};

void print_usage()
{
    print_format<"用法：%s [选项]... [成绩文件]\n">(kProgram);
    print_text("把歌唱比赛计分程序写的成绩文件（默认为当前目录下的 information.txt）\n"
               "做成可以打印的成绩单（.html）和电子表格（.csv），写在成绩文件旁边，\n"
               "例如 information.html 和 information.csv。\n"
               "程序 3.0 版每次保存都追加到文件末尾，只用最后一次保存。\n\n");
    print_text("  --html           只写成绩单\n"
               "  --csv            只写电子表格\n"
               "  -c, --stdout     写到标准输出，不写文件（须与 --html 或 --csv 同用）\n"
               "  -t, --title=标题  成绩单的标题（默认为“比赛成绩”）\n"
               "  --help           显示本说明后退出\n"
               "  --version        显示程序名与版本后退出\n"
               "  --               其后的参数都是文件名\n");
}

// Ends the program with status after the usage or the version.
[[noreturn]] void finish()
{
    if (flush_console())
        std::exit(0);
    std::fprintf(stderr, "%s: write error\n", kProgram);
    std::exit(1);
}

[[noreturn]] void fail(const std::string& message, int status)
{
    print_error(std::string(kProgram) + ": " + message + "\n");
    std::exit(status);
}

[[noreturn]] void usage_error(const std::string& message)
{
    fail(message + "；请参看“" + kProgram + " --help”。", 2);
}

// The command line, GNU style: options before and after the file's name,
// "--" ending them.
Options take_command_line(int argc, char** argv)
{
    Options o;
    bool only_html = false, only_csv = false, named = false, options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
            if (named)
                usage_error("只能给一个成绩文件");
            o.input = arg;
            named = true;
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help") {
            print_usage();
            finish();
        } else if (arg == "--version") {
            print_format<"%s %s\n">(kProgram, QUELMORANTIS_VERSION);
            finish();
        } else if (arg == "--html") {
            only_html = true;
        } else if (arg == "--csv") {
            only_csv = true;
        } else if (arg == "-c" || arg == "--stdout") {
            o.to_stdout = true;
        } else if (arg == "-t" || arg == "--title") {
            if (i + 1 == argc)
                usage_error("选项 " + arg + " 需要一个标题");
            o.title = argv[++i];
            o.title_given = true;
        } else if (arg.compare(0, 8, "--title=") == 0) {
            o.title = arg.substr(8);
            o.title_given = true;
        } else if (arg.compare(0, 2, "-t") == 0 && arg.size() > 2) {
            o.title = arg.substr(2);
            o.title_given = true;
        } else {
            usage_error("不认识的选项“" + arg + "”");
        }
    }
    if (only_html || only_csv) {
        o.html = only_html;
        o.csv = only_csv;
    }
    if (o.to_stdout && o.html && o.csv)
        usage_error("--stdout 只能写一个文件，请加 --html 或 --csv");
    return o;
}

// The name of an output beside the input: its name with extension in
// place of ".txt" (or after the name, where it has none).
std::string beside(const std::string& input, const char* extension)
{
    std::size_t slash = input.find_last_of("/\\");
    std::size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? input.substr(0, dot)
                           : input;
    return stem + extension;
}

// Writes an output beside the input, no more open than the input is: a
// private results file gives private outputs.
void deliver(const Options& o, const std::string& name, const std::string& contents, unsigned most_open)
{
    if (o.to_stdout) {
        if (!write_bytes(contents))
            fail("写标准输出失败。", 1);
        return;
    }
    StoreResult stored = store_file(name.c_str(), contents, StoreMode::kReplace, most_open);
    std::string shown = shown_name(name);
    if (stored.why == StoreTrouble::kHeld)  // a spreadsheet program that has it open, as a rule
        fail(shown + " 被别的程序打开了（例如 Excel），请关闭后再运行。", 1);
    if (stored.outcome != StoreOutcome::kStored) {
        std::string why = store_trouble_text(stored, shown.c_str());
        fail(shown + ": 无法写入。" + why.substr(0, why.size() - 1), 1);
    }
    print_format<"已写入 %s\n">(shown.c_str());
}

}  // namespace

}  // namespace quelmorantis::report

int main(int argc, char** argv)
{
    using namespace quelmorantis::report;
    console_open_for_usage();
    Options o = take_command_line(argc, argv);
    Contest contest;
    ReadError error;
    std::string input = shown_name(o.input);
    if (!read_results(o.input, &contest, &error)) {
        std::string where = input;
        if (error.line > 0)
            where.append(":").append(std::to_string(error.line));
        fail(where.append(": ").append(error.what), 1);
    }
    if (contest.earlier_saves > 0)
        print_error(std::string(kProgram) + ": 注意：" + input + " 中保存了多次，只用了最后一次保存，此前的 " +
                    std::to_string(contest.earlier_saves) + " 次未计入。\n");
    if (contest.replaced_bytes > 0)
        print_error(std::string(kProgram) + ": 注意：" + input + " 的姓名和歌曲中有 " +
                    std::to_string(contest.replaced_bytes) + " 个字节不是 GBK 字符，已换成替换符号。\n");
    std::string title = o.title_given ? o.title : sheet_default_title();
    if (o.html)
        deliver(o, beside(o.input, ".html"), results_sheet(contest, title), contest.mode);
    if (o.csv)
        deliver(o, beside(o.input, ".csv"), results_spreadsheet(contest), contest.mode);
    if (!flush_console())
        return 1;
    return 0;
}
