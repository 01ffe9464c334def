// quelmorantis-report: turns a results file into a results sheet (HTML) and
// a spreadsheet (CSV), beside it or on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "store/store.h"
#include "report/contest.h"
#include "report/entry.h"
#include "report/settings.h"
#include "text/gbk_text.h"
#include "console/console.h"

namespace quelmorantis::report {

namespace {

constexpr char kProgram[] = "quelmorantis-report";

struct Options {
    std::string input = "information.txt";
    bool html = true, csv = true;
    bool to_stdout = false;
    Settings given;             // the particulars given as options, UTF-8
    std::string settings_file;  // empty: the one beside the input
};

void print_usage()
{
    print_format<"用法：%s [选项]... [成绩文件]\n">(kProgram);
    print_text("把歌唱比赛计分程序写的成绩文件（默认为当前目录下的 information.txt）\n"
               "做成可以打印的成绩单（.html）和电子表格（.csv），写在成绩文件旁边，\n"
               "例如 information.html 和 information.csv。成绩单先是张贴用的成绩公告，\n"
               "后面是评委评分明细。程序 3.0 版每次保存都追加到文件末尾，只用最后一次保存。\n\n");
    print_text("  --html              只写成绩单\n"
               "  --csv               只写电子表格\n"
               "  -c, --stdout        写到标准输出，不写文件（须与 --html 或 --csv 同用）\n"
               "  -t, --title=名称    比赛名称（默认为“比赛成绩”）\n"
               "  --date=日期         比赛日期（默认为今天）\n"
               "  --venue=地点        比赛地点\n"
               "  --round=轮次        例如 初赛、复赛、决赛\n"
               "  --awards=奖项       按名次给奖，例如“一等奖 1，二等奖 2，三等奖 3，优秀奖”\n"
               "                      （最后一个不写人数，其余的选手都得）\n"
               "  --judges=姓名       评委的姓名，按评委号排列，以逗号分隔\n"
               "  --settings=文件     设置文件（默认为成绩文件旁边同名的 .ini 文件，\n"
               "                      例如 information.ini），每行“名称=值”，名称为\n"
               "                      比赛名称、日期、地点、轮次、奖项、评委；选项优先\n"
               "  --help              显示本说明后退出\n"
               "  --version           显示程序名与版本后退出\n"
               "  --                  其后的参数都是文件名\n");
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

void warn(const std::string& message) { print_error(std::string(kProgram) + ": 注意：" + message + "\n"); }

// The options that take a value, each as "--name=value" or "--name value".
struct ValueOption {
    const char* name;
    std::string Settings::*field;  // nullptr: the settings file
};

constexpr ValueOption kValueOptions[] = {
    {"--title", &Settings::title}, {"--date", &Settings::date},     {"--venue", &Settings::venue},
    {"--round", &Settings::round}, {"--awards", &Settings::awards}, {"--judges", &Settings::judges},
    {"--settings", nullptr},
};

// Takes arg as an option with a value, from itself or from the argument
// after it; false where it is none of them.
bool take_value(Options& o, int argc, char** argv, int* i)
{
    std::string arg = argv[*i];
    for (const ValueOption& option : kValueOptions) {
        std::string name = option.name;
        std::string value;
        bool short_title = option.field == &Settings::title && arg.compare(0, 2, "-t") == 0;
        if (arg == name || (short_title && arg == "-t")) {
            if (*i + 1 == argc)
                usage_error("选项 " + shown_name(arg) + " 需要一个值");
            value = argv[++*i];
        } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
            value = arg.substr(name.size() + 1);
        } else if (short_title && arg.size() > 2 && arg[1] == 't') {
            value = arg.substr(2);
        } else {
            continue;
        }
        // The page is UTF-8: a value typed on a GBK terminal is converted.
        if (option.field != nullptr)
            o.given.*option.field = utf8_or_gbk_to_utf8(value);
        else
            o.settings_file = value;
        return true;
    }
    return false;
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
        } else if (!take_value(o, argc, argv, &i)) {
            usage_error("不认识的选项“" + shown_name(arg) + "”");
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

// The name of a file beside the input (an output, the settings file): its
// name with extension in place of ".txt" (or after the name, where it has
// none).
std::string beside(const std::string& input, const char* extension)
{
    std::size_t slash = input.find_last_of("/\\");
    std::size_t dot = input.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? input.substr(0, dot)
                           : input;
    return stem + extension;
}

// The particulars: the settings file's, then the options' over them.
Settings particulars_given(const Options& o, long long results_owner)
{
    Settings settings;
    std::string file = o.settings_file.empty() ? beside(o.input, ".ini") : o.settings_file;
    long line = 0;
    std::string why;
    SettingsRead read = read_settings(file, results_owner, &settings, &line, &why);
    std::string shown = shown_name(file);
    if (read == SettingsRead::kBad) {
        std::string where = shown;
        if (line > 0)
            where.append(":").append(std::to_string(line));
        fail(where.append(": ").append(why), 1);
    }
    if (read == SettingsRead::kNone && !o.settings_file.empty())
        fail(shown + ": 无法打开。" + (why.empty() ? std::string() : why.substr(0, why.size() - 1)), 1);
    if (read == SettingsRead::kNone && !why.empty())
        warn(shown + " 没有读：" + why.substr(0, why.size() - 1));
    for (const ValueOption& option : kValueOptions)
        if (option.field != nullptr && !(o.given.*option.field).empty())
            settings.*option.field = o.given.*option.field;
    return settings;
}

// The moment the sheet is made: now, or SOURCE_DATE_EPOCH where a build
// or a test asks for a sheet the same every time.
long long now_seconds()
{
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    if (fixed != nullptr && *fixed != '\0')
        return std::strtoll(fixed, nullptr, 10);
    return static_cast<long long>(std::time(nullptr));
}

// The last part of a path, for the sheet's foot.
std::string base_name(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Output {
    std::string name, contents;
};

// Writes the outputs beside the input, no more open than the input is (a
// private results file gives private outputs), and all of them or none:
// with the spreadsheet open in a spreadsheet program, the sheet is not
// replaced either, and the two never tell of different saves.
void deliver(const Options& o, const std::vector<Output>& outputs, MostOpen most_open)
{
    if (o.to_stdout) {
        for (const Output& output : outputs)
            if (!write_bytes(output.contents))
                fail("写标准输出失败。", 1);
        return;
    }
    std::vector<StoreItem> items;
    for (const Output& output : outputs)
        items.push_back({output.name.c_str(), output.contents});
    std::size_t failed = 0;
    StoreResult stored = store_files(items.data(), items.size(), most_open, &failed);
    if (stored.outcome != StoreOutcome::kStored) {
        std::string shown = shown_name(outputs[failed].name);
        // Where an output put in place before could not be put back, both
        // are named with what each now holds.
        std::string left;
        for (std::size_t i = 0; stored.others_replaced && i < failed; ++i)
            left += "；" + shown_name(outputs[i].name) + " 已经是新的，" + shown + " 还是原来的，两者不一致";
        if (stored.why == StoreTrouble::kHeld)  // a spreadsheet program that has it open, as a rule
            fail(shown + " 被别的程序打开了（例如 Excel），请关闭后再运行。" + left, 1);
        std::string why = store_trouble_text(stored, shown.c_str());
        fail(shown + ": 无法写入。" + why.substr(0, why.size() - 1) + left, 1);
    }
    for (const Output& output : outputs)
        print_format<"已写入 %s\n">(shown_name(output.name).c_str());
}

}  // namespace

}  // namespace quelmorantis::report

int report_main(int argc, char** argv)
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
    Settings given = particulars_given(o, contest.owner_id);
    std::vector<Award> awards;
    std::string why;
    if (!parse_awards(given.awards, &awards, &why))
        usage_error("奖项“" + shown_name(given.awards) + "”不对：" + why);
    Particulars particulars;
    if (!parse_judges(given.judges, &particulars.judges, &why))
        usage_error("评委“" + shown_name(given.judges) + "”不对：" + why);
    give_awards(&contest, awards);
    if (contest.earlier_content)
        warn(input + " 中前面还有较早的保存，只用了最后一次保存。");
    if (contest.places_worked_out)
        warn(input + " 中的名次不是这些分数的排名（排序后又打了分，或保存前没有排序），名次按最后得分排出。");
    if (contest.replaced_bytes > 0)
        warn(input + " 的姓名和歌曲中有 " + std::to_string(contest.replaced_bytes) + " 个字节不是 GBK 字符，已换成替换符号。");
    long long now = now_seconds();
    particulars.title = given.title.empty() ? sheet_default_title() : given.title;
    particulars.date = given.date.empty() ? date_text(now, false) : given.date;
    particulars.venue = given.venue;
    particulars.round = given.round;
    particulars.made_at = date_text(now, true);
    particulars.source = utf8_or_gbk_to_utf8(base_name(o.input));
    particulars.source_size = contest.size;
    particulars.source_saved = date_text(contest.modified, true);
    particulars.program = std::string(kProgram) + " " + QUELMORANTIS_VERSION;
    std::vector<Output> outputs;
    if (o.html)
        outputs.push_back({beside(o.input, ".html"), results_sheet(contest, particulars)});
    if (o.csv)
        outputs.push_back({beside(o.input, ".csv"), results_spreadsheet(contest)});
    deliver(o, outputs, MostOpen{contest.mode, contest.group_id});
    if (!flush_console())
        return 1;
    return 0;
}
