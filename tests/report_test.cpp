// The report program as an organiser runs it in the contest's folder: the
// results file the programs wrote turned into a results sheet and a
// spreadsheet, damaged files refused with the line that is wrong and
// nothing written, the sheet opened and printed by a real browser, and the
// spreadsheet read back by a CSV reader.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kReport = QUELMORANTIS_REPORT;


RunResult report(const std::string& dir, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {kReport};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, "", dir, 60, utf8_locale);
}

// Four contestants: two tied, then ranked, then the first scored again
// (so the stored places are stale), one never scored; names and songs that
// HTML, CSV and spreadsheets must not take for their own.
const std::string kContest = "1\n4\n<b>x</b> a&b\nPlain \"q\",1\n=1+1 张三\n王五 月亮\n"
                             "2\n1\n1 2 3 4 5 6 7 8 9 10\n2\n2\n10 9 8 7 6 5 4 3 2 1\n"
                             "2\n3\n9 9 9 9 9 9 9 9 9 9\n3\n2\n1\n10 10 10 10 10 10 10 10 10 10\n6\n8\n";

std::string scores_csv(const std::vector<int>& scores)
{
    std::string out;
    for (int s : scores)
        out += std::to_string(s) + ".000,";
    return out;
}

const std::string kContestCsv =
    utf8(u8"\uFEFF名次,编号,姓名,演唱歌曲,评委1,评委2,评委3,评委4,评委5,评委6,评委7,评委8,评委9,评委10,总分,最后得分,奖项\r\n") +
    "1,1,<b>x</b>,a&b," + scores_csv({10, 10, 10, 10, 10, 10, 10, 10, 10, 10}) + "80.000,10.000,\r\n" +
    "2,3,'=1+1," + utf8(u8"张三") + "," + scores_csv({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}) + "72.000,9.000,\r\n" +
    "3,2,Plain,\"\"\"q\"\",1\"," + scores_csv({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}) + "44.000,5.500,\r\n" + ",4," +
    utf8(u8"王五,月亮") + std::string(13, ',') + "\r\n";  // never scored: twelve empty cells, no award

// A folder with the results file that the final edition wrote for script.
std::string contest_folder(const std::string& program, const std::string& script)
{
    std::string dir = make_temp_dir();
    RunResult run = run_program(program, script, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(path_exists(dir + "/information.txt"));
    return dir;
}

TEST(Report, SheetAndSpreadsheetOfAFinalEditionSave)
{
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    RunResult run = report(dir);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, utf8(u8"已写入 information.html\n已写入 information.csv\n"));
    // The first contestant was scored again after the ranking: the places
    // the file holds rank other scores, and the operator is told so.
    EXPECT_EQ(run.errors, utf8(u8"quelmorantis-report: 注意：information.txt 中的名次不是这些分数的排名"
                               u8"（排序后又打了分，或保存前没有排序），名次按最后得分排出。\n"));
    EXPECT_EQ(read_file(dir + "/information.csv"), kContestCsv);

    std::string html = read_file(dir + "/information.html");
    std::size_t detail = html.find("<section class=\"detail\">");
    ASSERT_NE(detail, std::string::npos);
    std::string public_sheet = html.substr(0, detail);
    // The public ranking: places worked out from the final scores, the one
    // never scored last without a place, no operator's note.
    std::vector<std::string> rows = {
        utf8(u8"<tr><td>第1名</td><td class=\"number\">1</td><td>&lt;b&gt;x&lt;/b&gt;</td><td>a&amp;b</td>"
             u8"<td class=\"number\">10.000</td></tr>"),
        utf8(u8"<tr><td>第2名</td><td class=\"number\">3</td><td>=1+1</td><td>张三</td>"),
        utf8(u8"<tr><td>第3名</td><td class=\"number\">2</td><td>Plain</td><td>&quot;q&quot;,1</td>"),
        utf8(u8"<tr><td>未打分</td><td class=\"number\">4</td><td>王五</td><td>月亮</td><td class=\"number\">—</td>"),
    };
    std::size_t at = 0;
    for (const std::string& row : rows) {
        std::size_t found = public_sheet.find(row, at);
        EXPECT_NE(found, std::string::npos) << row;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(public_sheet.find(utf8(u8"名次不是")), std::string::npos) << "the note is the detail's";
    EXPECT_NE(html.find(utf8(u8"名次不是这些分数的排名"), detail), std::string::npos);
    // Texts from the file are shown, never taken for markup.
    EXPECT_EQ(html.find("<b>x"), std::string::npos);
    // The score table marks the dropped scores as the programs drop them.
    EXPECT_EQ(count(html, "class=\"number dropped\""), 6u);
    // Judge 1: mean (10 + 9 + 10) / 3, dropped once as the highest and twice
    // as the lowest, 1.5 above the final scores on average.
    EXPECT_NE(html.find("<tr><td class=\"number\">1</td><td class=\"number\">9.667</td><td class=\"number\">1</td>"
                        "<td class=\"number\">2</td><td class=\"number\">1.500</td><td class=\"number\">+1.500</td></tr>"),
              std::string::npos);
    EXPECT_EQ(count(html, "<td class=\"bar\">"), 3u) << "a bar for each scored contestant";
    // Self-contained: nothing to fetch, nothing to run.
    for (const char* external : {"src=", "href=", "url(", "@import", "<script", "<link", "<img"})
        EXPECT_EQ(html.find(external), std::string::npos) << external;
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.csv", "information.html", "information.txt"}));
}

// Two contestants tied between two others share the second place and the
// next comes fourth; in the spreadsheet a field with a quote alone is
// quoted, and a name a spreadsheet would take for a formula that starts
// with '+' is kept as text.
TEST(Report, TiedPlacesQuotesAndPlusFormulas)
{
    std::string scripted = "1\n4\n+SUM(A1) x\nB say\"hi\nC c\nD d\n";
    const char* const scores[] = {"10", "9", "9", "8"};
    for (int k = 1; k <= 4; ++k) {
        scripted += "2\n" + std::to_string(k) + "\n";
        for (int j = 0; j < 10; ++j)
            scripted += std::string(scores[k - 1]) + (j < 9 ? " " : "\n");
    }
    std::string dir = contest_folder(edition_program("quelmorantis-final"), scripted + "3\n6\n8\n");
    ASSERT_EQ(report(dir, {"--csv"}).exit_code, 0);
    std::string csv = read_file(dir + "/information.csv");
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2),
              "1,1,'+SUM(A1),x," + scores_csv(std::vector<int>(10, 10)) + "80.000,10.000,\r\n" +
                  "2,2,B,\"say\"\"hi\"," + scores_csv(std::vector<int>(10, 9)) + "72.000,9.000,\r\n" +
                  "2,3,C,c," + scores_csv(std::vector<int>(10, 9)) + "72.000,9.000,\r\n" +
                  "4,4,D,d," + scores_csv(std::vector<int>(10, 8)) + "64.000,8.000,\r\n");
}

// A contestant's eleven lines as the programs write them, numbers given
// as the file has them: the ten scores, or one score for all ten.
std::string crafted(int number, const std::string& name, const std::vector<std::string>& scores,
                    const std::string& total, const std::string& average, int place)
{
    std::string lines = std::to_string(number) + "\t" + name + "\tS\t" + total + "\t" + average + "\t" +
                        std::to_string(place) + "\r\n";
    for (const std::string& score : scores)
        lines += score + "\t\r\n";
    return lines;
}

std::string crafted(int number, const std::string& name, const std::string& score, const std::string& total,
                    const std::string& average, int place)
{
    return crafted(number, name, std::vector<std::string>(10, score), total, average, place);
}

// The sheet shows the scores as the file has them, with three decimals; a
// contestant never scored has dashes, not zeros; and the judges' table
// tells how far a judge lay from the final scores (a judge 10 above on one
// contestant and 10 below on another lay 10 off, though the signed mean
// is 0).
TEST(Report, SheetNumbersAsTheFileHasThem)
{
    std::vector<std::string> above(10, "10.000"), below(10, "10.000");
    above[0] = "20.000";  // dropped as the highest
    above[1] = "9.125";   // dropped as the lowest
    below[0] = "0.000";
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", crafted(1, "A", above, "80.000", "10.000", 1) +
                                             crafted(2, "B", below, "80.000", "10.000", 2) +
                                             crafted(3, "C", "0.000", "0.000", "0.000", 3));
    ASSERT_EQ(report(dir, {"--html"}).exit_code, 0);
    std::string html = read_file(dir + "/information.html");
    EXPECT_NE(html.find("<td class=\"number dropped\">9.125</td>"), std::string::npos) << "three decimals";
    EXPECT_EQ(html.find("9.12<"), std::string::npos);
    EXPECT_NE(html.find(utf8(u8"<tr><td>未打分</td><td class=\"number\">3</td><td>C</td><td>S</td>"
                             u8"<td class=\"number\">—</td></tr>")),
              std::string::npos)
        << html;
    std::string judge1 = "<tr><td class=\"number\">1</td><td class=\"number\">10.000</td>";
    std::size_t row = html.find(judge1);
    ASSERT_NE(row, std::string::npos) << html;
    std::string rest = html.substr(row, html.find("</tr>", row) - row);
    EXPECT_NE(rest.find("<td class=\"number\">10.000</td><td class=\"number\">0.000</td>"), std::string::npos)
        << rest;
}

// Edition 3.0 appends at every save: the report takes the last one and says
// how many it passed over. A file whose line ends a copy turned into LF is
// read the same.
TEST(Report, LastOfEdition3SavesAndLineFeedsOnly)
{
    std::string dir = contest_folder(edition_program("quelmorantis-3.0"), "1\n2\nA B\nC D\n6\n6\n2\n2\n1 2 3 4 5 6 7 8 9 10\n6\n7\n");
    RunResult run = report(dir);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, utf8(u8"quelmorantis-report: 注意：information.txt 中前面还有较早的保存，只用了最后一次保存。\n"
                               u8"quelmorantis-report: 注意：information.txt 中的名次不是这些分数的排名"
                               u8"（排序后又打了分，或保存前没有排序），名次按最后得分排出。\n"));
    EXPECT_EQ(read_file(dir + "/information.html").find(utf8(u8"较早的保存")), std::string::npos)
        << "the earlier saves are the console's business, not the sheet's";
    std::string csv = read_file(dir + "/information.csv");
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), "1,2,C,D," + scores_csv({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) +
                                                    "44.000,5.500,\r\n,1,A,B" + std::string(13, ',') + "\r\n");

    std::string lf = make_temp_dir();
    std::string file = read_file(dir + "/information.txt"), plain;
    for (char c : file)
        if (c != '\r')
            plain += c;
    write_file(lf + "/information.txt", plain);
    EXPECT_EQ(report(lf).exit_code, 0);
    EXPECT_EQ(read_file(lf + "/information.csv"), csv);
}

std::string contestant_lines(int number, const std::string& name = "A")
{
    std::string lines = std::to_string(number) + "\t" + name + "\tB\t0.000\t0.000\t0\r\n";
    for (int j = 0; j < 10; ++j)
        lines += "0.000\t\r\n";
    return lines;
}

// The public page's place cells, in order.
std::vector<std::string> public_places(const std::string& html)
{
    std::vector<std::string> places;
    std::string page = html.substr(0, html.find("<section class=\"detail\">"));
    for (std::size_t at = page.find("<tbody>"); (at = page.find("<tr><td>", at)) != std::string::npos;) {
        at += 8;
        places.push_back(page.substr(at, page.find("</td>", at) - at) + " " +
                         page.substr(page.find("\">", at) + 2, page.find("</td>", page.find("\">", at)) - page.find("\">", at) - 2));
    }
    return places;
}

// The program's ranking is the official one: the places the file holds
// are shown where they rank the scores. Where they do not (saved before
// ranking; 3.0's ranking stopped at a contestant not scored; two final
// scores that show alike placed apart, as earlier versions did on rounding
// noise), the places are worked out, and only the console and the detail
// say so.
TEST(Report, PlacesAsTheFileHoldsThem)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<const char8_t*> places;  // place and number, in order
        bool worked_out;
    };
    const Case cases[] = {
        {"one scored after the ranking",
         crafted(1, "A", "90.000", "720.000", "90.000", 1) + crafted(2, "B", "87.500", "700.000", "87.500", 4) +
             crafted(3, "C", "87.500", "700.001", "87.500", 3) + crafted(4, "D", "95.000", "760.000", "95.000", 0),
         {}, true},
        {"program's places",
         crafted(1, "A", "90.000", "720.000", "90.000", 1) + crafted(2, "B", "87.500", "700.000", "87.500", 4) +
             crafted(3, "C", "87.000", "696.000", "87.000", 5) + crafted(4, "D", "88.000", "704.000", "88.000", 2) +
             crafted(5, "E", "88.000", "704.000", "88.000", 2),
         {u8"第1名 1", u8"并列第2名 4", u8"并列第2名 5", u8"第4名 2", u8"第5名 3"}, false},
        {"equal as shown placed apart",
         crafted(1, "A", "90.000", "720.000", "90.000", 1) + crafted(2, "B", "87.500", "700.000", "87.500", 4) +
             crafted(3, "C", "87.500", "700.001", "87.500", 3) + crafted(4, "D", "88.000", "704.000", "88.000", 2),
         {u8"第1名 1", u8"第2名 4", u8"并列第3名 2", u8"并列第3名 3"}, true},
        {"shared place",
         crafted(1, "A", "80.000", "640.000", "80.000", 2) + crafted(2, "B", "90.000", "720.000", "90.000", 1) +
             crafted(3, "C", "80.000", "640.000", "80.000", 2) + crafted(4, "D", "0.000", "0.000", "0.000", 4),
         {u8"第1名 2", u8"并列第2名 1", u8"并列第2名 3", u8"未打分 4"}, false},
        {"saved before ranking",
         crafted(1, "A", "80.000", "640.000", "80.000", 0) + crafted(2, "B", "90.000", "720.000", "90.000", 0),
         {u8"第1名 2", u8"第2名 1"}, true},
        {"3.0 stopped at one not scored",
         crafted(1, "A", "80.000", "640.000", "80.000", 1) + crafted(2, "B", "0.000", "0.000", "0.000", 0) +
             crafted(3, "C", "90.000", "720.000", "90.000", 0),
         {u8"第1名 3", u8"第2名 1", u8"未打分 2"}, true},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", c.file);
        RunResult run = report(dir, {"--html"});
        ASSERT_EQ(run.exit_code, 0) << c.name << run.errors;
        std::string html = read_file(dir + "/information.html");
        std::vector<std::string> places = public_places(html);
        if (!c.places.empty()) {
            std::vector<std::string> expected;
            for (const char8_t* place : c.places)
                expected.push_back(utf8(place));
            EXPECT_EQ(places, expected) << c.name;
        }
        EXPECT_EQ(run.errors.find(utf8(u8"名次不是")) != std::string::npos, c.worked_out) << c.name << run.errors;
        EXPECT_EQ(html.find(utf8(u8"名次不是")) != std::string::npos, c.worked_out) << c.name;
        EXPECT_EQ(html.substr(0, html.find("<section class=\"detail\">")).find(utf8(u8"名次不是")), std::string::npos)
            << c.name << ": never on the public page";
    }
}

// A name holding the bytes of a key that earlier versions kept (Left typed
// in the middle, an escape alone, DEL) is no damage: the sheet and the
// spreadsheet show each control as ^X.
TEST(Report, ControlBytesInNamesAreShownNotRefused)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", crafted(1, "zhang\x1b[Dsan", "9.000", "72.000", "9.000", 1) +
                                             crafted(2, "li\x7f\x01", "8.000", "64.000", "8.000", 2));
    RunResult run = report(dir);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::string csv = read_file(dir + "/information.csv"), html = read_file(dir + "/information.html");
    EXPECT_NE(csv.find("\r\n1,1,zhang^[[Dsan,S,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n2,2,li^?^A,S,"), std::string::npos) << csv;
    EXPECT_NE(html.find("<td>zhang^[[Dsan</td>"), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_EQ(csv.find('\x7f'), std::string::npos);
}

// Final scores that show alike, with doubles that differ below the third
// decimal, share a place and an award on the sheet and in the spreadsheet,
// whether the file was saved after the program's ranking, before any
// ranking, or appended by 3.0.
TEST(Report, EqualAsShownShareAPlaceAndAnAward)
{
    const std::string csv_rows[] = {
        utf8(u8"1,3,C,c,9.870,8.570,9.700,8.910,8.700,8.660,8.930,9.640,8.750,9.310,72.600,9.075,一等奖"),
        utf8(u8"1,4,D,d,8.600,9.540,8.860,8.730,8.620,9.680,9.720,9.440,8.890,8.840,72.600,9.075,一等奖"),
        utf8(u8"3,1,A,a,9.500,8.600,9.900,7.000,9.000,8.100,7.700,8.900,8.300,7.900,68.000,8.500,三等奖"),
        utf8(u8"3,2,B,b,7.500,7.000,9.000,8.000,8.700,9.800,9.100,8.900,8.900,7.900,68.000,8.500,三等奖"),
    };
    struct Case {
        const char* name;
        std::string program, script;
    };
    const Case cases[] = {
        {"ranked", edition_program("quelmorantis-final"), "1\n" + noisy_ties_input() + "3\n6\n8\n"},
        {"not ranked", edition_program("quelmorantis-final"), "1\n" + noisy_ties_input() + "6\n8\n"},
        {"3.0, ranked", edition_program("quelmorantis-3.0"), "1\n" + noisy_ties_input() + "3\n6\n6\n7\n"},
    };
    for (const Case& c : cases) {
        std::string dir = contest_folder(c.program, c.script);
        RunResult run = report(dir, {utf8(u8"--awards=一等奖 1，二等奖 1，三等奖 2")});
        ASSERT_EQ(run.exit_code, 0) << c.name << run.errors;
        std::string csv = read_file(dir + "/information.csv");
        std::size_t at = 0;
        for (const std::string& row : csv_rows) {
            std::size_t found = csv.find(row + "\r\n", at);
            ASSERT_NE(found, std::string::npos) << c.name << ": " << row << "\n" << csv;
            at = found;
        }
        std::string html = read_file(dir + "/information.html");
        EXPECT_EQ(public_places(html), (std::vector<std::string>{utf8(u8"并列第1名 3"), utf8(u8"并列第1名 4"),
                                                                  utf8(u8"并列第3名 1"), utf8(u8"并列第3名 2")}))
            << c.name;
    }
}

// The last save is looked for from the end: what comes before it (an
// earlier save that is damaged, a file's older contents) stops nothing,
// and a score line "1\t" is not taken for the start of a save. A damaged
// last save is still refused, with its line counted from the file's start.
TEST(Report, LastSaveFoundFromTheEnd)
{
    std::string last = crafted(1, "Last", "9.000", "72.000", "9.000", 1) + crafted(2, "Two", "8.000", "64.000", "8.000", 2);
    std::string with_one = last;
    std::size_t score = with_one.find("8.000\t\r\n");  // a score of contestant 2 written as "1"
    with_one.replace(score, 8, "1\t\r\n");
    std::string damaged_earlier = contestant_lines(1) + contestant_lines(2).substr(0, 40);
    struct Case {
        const char* name;
        std::string file;
        std::string first_csv_row;
        bool earlier;
    };
    const Case cases[] = {
        {"older contents before", "notes of the day\r\n" + last, "1,1,Last,", true},
        {"damaged earlier save", damaged_earlier + "\r\n" + last, "1,1,Last,", true},
        {"a score line 1", contestant_lines(1, "Old") + with_one, "1,1,Last,", true},
        {"one save", last, "1,1,Last,", false},
        // Lines that begin as a save would, each passed over where it lies.
        {"lines 1\\t around it", [] {
             std::string lines;
             for (int i = 0; i < 20000; ++i)
                 lines += "1\t\r\n";
             return lines;
         }() + last, "1,1,Last,", true},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", c.file);
        RunResult run = report(dir, {"--csv"});
        EXPECT_EQ(run.exit_code, 0) << c.name << run.errors;
        std::string csv = read_file(dir + "/information.csv");
        std::string rows = csv.substr(csv.find("\r\n") + 2);
        EXPECT_EQ(rows.compare(0, c.first_csv_row.size(), c.first_csv_row), 0) << c.name << rows;
        EXPECT_EQ(count(rows, "\r\n"), 2u) << c.name;
        EXPECT_EQ(run.errors.find(utf8(u8"较早的保存")) != std::string::npos, c.earlier) << c.name << run.errors;
    }
    // The score "1" stays contestant 2's third judge's score.
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", with_one);
    ASSERT_EQ(report(dir, {"--csv"}).exit_code, 0);
    EXPECT_NE(read_file(dir + "/information.csv").find(",2,Two,S,1.000,8.000,"), std::string::npos);

    std::string broken = last;
    broken.replace(broken.rfind("8.000\t\r\n"), 8, "8.0x0\t\r\n");
    write_file(dir + "/information.txt", contestant_lines(1) + broken);
    RunResult refused = report(dir, {"--csv"});
    EXPECT_EQ(refused.exit_code, 1);
    std::string prefix = "quelmorantis-report: information.txt:33: ";
    EXPECT_EQ(refused.errors.compare(0, prefix.size(), prefix), 0) << refused.errors;
}

// The contest's particulars from the settings file beside the results file
// (GBK as Notepad on a Chinese Windows saves it, or UTF-8 with its byte
// order mark) and from options, which win; the awards by count (a tie
// takes the better award); the judges' names; the foot, with when and from
// what the sheet was made; the signature lines.
TEST(Report, ParticularsFromOptionsAndTheSettingsFile)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt",
               crafted(1, "A", "80.000", "640.000", "80.000", 2) + crafted(2, "B", "90.000", "720.000", "90.000", 1) +
                   crafted(3, "C", "80.000", "640.000", "80.000", 2) + crafted(4, "D", "70.000", "560.000", "70.000", 4) +
                   crafted(5, "E", "0.000", "0.000", "0.000", 5));
    // 比赛名称=春季歌手大赛, 地点=礼堂, 轮次=决赛, 奖项=一等奖 1，二等奖 2，优秀奖, 评委=张一,李二, in GBK.
    write_file(dir + "/information.ini",
               "# \xc9\xe8\xd6\xc3\r\n\xb1\xc8\xc8\xfc\xc3\xfb\xb3\xc6=\xb4\xba\xbc\xbe\xb8\xe8\xca\xd6\xb4\xf3\xc8\xfc\r\n"
               "\xb5\xd8\xb5\xe3 = \xc0\xf1\xcc\xc3\r\n\xc2\xd6\xb4\xce=\xbe\xf6\xc8\xfc\r\n"
               "\xbd\xb1\xcf\xee=\xd2\xbb\xb5\xc8\xbd\xb1 1\xa3\xac\xb6\xfe\xb5\xc8\xbd\xb1 2\xa3\xac\xd3\xc5\xd0\xe3\xbd\xb1\r\n"
               "\xc6\xc0\xce\xaf=\xd5\xc5\xd2\xbb,\xc0\xee\xb6\xfe\r\n");
    struct utimbuf saved {1798000000, 1798000000};  // 2026-12-23 04:26:40 UTC
    ASSERT_EQ(utime((dir + "/information.txt").c_str(), &saved), 0);
    auto fixed_time = [] {
        utf8_locale();
        setenv("TZ", "UTC", 1);
        setenv("SOURCE_DATE_EPOCH", "1798200000", 1);  // 2026-12-25 12:00 UTC
    };
    RunResult run = run_command({kReport, utf8(u8"--date=2026年12月24日")}, "", dir, 60, fixed_time);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::string html = read_file(dir + "/information.html");
    EXPECT_NE(html.find(utf8(u8"<title>春季歌手大赛</title>")), std::string::npos);
    EXPECT_NE(html.find(utf8(u8"<h1>春季歌手大赛 成绩公告</h1>\n<p class=\"particulars\">决赛　2026年12月24日　礼堂</p>")),
              std::string::npos)
        << html;
    EXPECT_EQ(public_places(html), (std::vector<std::string>{utf8(u8"第1名 2"), utf8(u8"并列第2名 1"),
                                                             utf8(u8"并列第2名 3"), utf8(u8"第4名 4"), utf8(u8"未打分 5")}));
    for (const char8_t* row : {u8"<td class=\"number\">90.000</td><td>一等奖</td></tr>",
                               u8"<td class=\"number\">70.000</td><td>优秀奖</td></tr>",
                               u8"<td class=\"number\">—</td><td></td></tr>"})
        EXPECT_NE(html.find(utf8(row)), std::string::npos) << utf8(row);
    EXPECT_EQ(count(html, utf8(u8"<td>二等奖</td>")), 2u) << "the tie at 2 shares the award";
    EXPECT_NE(html.find(utf8(u8"<tr><th>张一</th><th>李二</th><th>3</th>")), std::string::npos);
    EXPECT_NE(html.find(utf8(u8"制表时间：2026年12月25日 12:00　数据文件：information.txt（") +
                            std::to_string(read_file(dir + "/information.txt").size()) +
                            utf8(u8" 字节，最后保存于 2026年12月23日 04:26）　制表程序：quelmorantis-report ") +
                            QUELMORANTIS_VERSION),
              std::string::npos);
    EXPECT_EQ(count(html, utf8(u8"评委会主任：<span class=\"blank\">")), 2u) << "on both sheets";
    std::string csv = read_file(dir + "/information.csv");
    EXPECT_NE(csv.find(utf8(u8",90.000,一等奖\r\n")), std::string::npos) << csv;
    EXPECT_EQ(csv.find(utf8(u8"春季")), std::string::npos) << "the particulars are the sheet's";

    // The options win; the file in UTF-8 with Notepad's byte order mark;
    // today's date where none is given.
    write_file(dir + "/information.ini", utf8(u8"\uFEFF比赛名称=秋季赛\n奖项=金奖 1，银奖\n"));
    RunResult titled = run_command({kReport, "--html", "-c", "-t", "Final <Gala>", "--venue=Hall"}, "", dir, 60, fixed_time);
    ASSERT_EQ(titled.exit_code, 0) << titled.errors;
    EXPECT_NE(titled.output.find(utf8(u8"<h1>Final &lt;Gala&gt; 成绩公告</h1>\n<p class=\"particulars\">2026年12月25日　Hall</p>")),
              std::string::npos);
    EXPECT_EQ(count(titled.output, utf8(u8"<td>银奖</td>")), 3u);

    // The example the packages ship, renamed as its first line says.
    write_file(dir + "/information.ini", read_file(QUELMORANTIS_SOURCE_DIR "/packaging/information-example.ini"));
    RunResult example = run_command({kReport, "--html", "-c"}, "", dir, 60, fixed_time);
    ASSERT_EQ(example.exit_code, 0) << example.errors;
    for (const char8_t* part : {u8"<h1>2027 年春季校园歌手大赛 成绩公告</h1>\n<p class=\"particulars\">决赛　2027年4月18日　学校礼堂</p>",
                                u8"<th>张老师</th><th>李老师</th>", u8"<th>冯老师</th></tr>", u8"<td>三等奖</td>"})
        EXPECT_NE(example.output.find(utf8(part)), std::string::npos) << utf8(part);

    struct Refused {
        std::string settings;
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const Refused refused[] = {
        {utf8(u8"比赛名称=秋季赛\n名字=x\n"), {}, 1, utf8(u8"information.ini:2: 不认识这个名称")},
        {"title\n", {}, 1, utf8(u8"information.ini:1: 应为“名称=值”的一行")},
        {"", {utf8(u8"--awards=优秀奖，一等奖 1")}, 2, utf8(u8"只有最后一个奖项可以不写人数")},
        {"", {"--judges=1,2,3,4,5,6,7,8,9,10,11"}, 2, utf8(u8"评委最多 10 位")},
        {"", {"--settings=none.ini"}, 1, "none.ini: "},
    };
    for (const Refused& r : refused) {
        std::string folder = make_temp_dir();
        write_file(folder + "/information.txt", read_file(dir + "/information.txt"));
        if (!r.settings.empty())
            write_file(folder + "/information.ini", r.settings);
        RunResult bad = report(folder, r.args);
        EXPECT_EQ(bad.exit_code, r.status) << r.error;
        EXPECT_NE(bad.errors.find(r.error), std::string::npos) << bad.errors;
        EXPECT_EQ(list_dir(folder).size(), r.settings.empty() ? 1u : 2u) << "nothing written: " << r.error;
    }
}

// A file that is no results file gives one error naming the file, the line
// and what was expected there, status 1, and no file written.
TEST(Report, DamagedFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* name;
        std::string file;
        std::string where;  // after "information.txt"
        std::string what;
    };
    std::string one = contestant_lines(1);
    const Case cases[] = {
        {"missing field", "1\tA\tB\t0.000\t0.000\r\n", ":1", utf8(u8"应为选手的一行")},
        {"no number", std::string("x").append(one, 1), ":1", utf8(u8"应为选手的一行")},
        {"score no number", one.substr(0, one.find("\r\n") + 2) + "abc\t\r\n", ":2",
         utf8(u8"应为第 1 位评委的分数")},
        {"score without its tab", one.substr(0, one.find("\r\n") + 2) + "1.000\r\n", ":2",
         utf8(u8"应为第 1 位评委的分数")},
        {"block cut short", one.substr(0, one.size() - 5 * 8), ":7", utf8(u8"文件在第 1 号选手的分数中间结束")},
        {"numbers out of order", one + contestant_lines(3), ":12", utf8(u8"选手编号应为 2")},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n\x01\x02", ":1", utf8(u8"应为选手的一行")},
        {"line too long", std::string(5000, 'a') + "\r\n", ":1", utf8(u8"这一行太长")},
        {"empty", "", "", utf8(u8"没有任何选手")},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        write_file(dir + "/information.txt", c.file);
        RunResult run = report(dir);
        EXPECT_EQ(run.exit_code, 1) << c.name;
        std::string prefix = std::string("quelmorantis-report: information.txt").append(c.where).append(": ").append(c.what);
        EXPECT_EQ(run.errors.compare(0, prefix.size(), prefix), 0) << c.name << ": " << run.errors;
        EXPECT_EQ(count(run.errors, "\n"), 1u) << c.name << ": one line";
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"}) << c.name;
    }
}

// Bytes that are no GBK become U+FFFD, with one warning for all of them.
TEST(Report, BytesThatAreNoGbkAreReplaced)
{
    std::string dir = make_temp_dir();
    write_file(dir + "/information.txt", contestant_lines(1, "\x80x") + contestant_lines(2, "y\xff"));
    RunResult run = report(dir, {"--csv"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(count(run.errors, "\n"), 1u) << run.errors;
    EXPECT_NE(run.errors.find(utf8(u8"有 2 个字节不是 GBK 字符")), std::string::npos) << run.errors;
    std::string csv = read_file(dir + "/information.csv");
    EXPECT_NE(csv.find(",1,\xEF\xBF\xBDx,B,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",2,y\xEF\xBF\xBD,B,"), std::string::npos) << csv;
    EXPECT_FALSE(path_exists(dir + "/information.html"));
}

TEST(Report, CommandLine)
{
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    RunResult to_stdout = report(dir, {"--csv", "--stdout"});
    EXPECT_EQ(to_stdout.exit_code, 0);
    EXPECT_EQ(to_stdout.output, kContestCsv);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});

    RunResult titled = report(dir, {"--html", "-c", "--title=Spring <Gala>"});
    EXPECT_NE(titled.output.find("<title>Spring &lt;Gala&gt;</title>"), std::string::npos);

    std::rename((dir + "/information.txt").c_str(), (dir + "/-odd.txt").c_str());
    RunResult odd = report(dir, {"--", "-odd.txt"});
    EXPECT_EQ(odd.exit_code, 0) << odd.errors;
    EXPECT_EQ(read_file(dir + "/-odd.csv"), kContestCsv);

    struct Refused {
        std::vector<std::string> args;
        int status;
    };
    for (const Refused& r : {Refused{{"--stdout"}, 2}, Refused{{"--bogus"}, 2}, Refused{{"a.txt", "b.txt"}, 2},
                             Refused{{"--title"}, 2}, Refused{{"missing.txt"}, 1}}) {
        RunResult run = report(dir, r.args);
        EXPECT_EQ(run.exit_code, r.status) << r.args[0];
        EXPECT_EQ(run.errors.compare(0, 21, "quelmorantis-report: "), 0) << run.errors;
        EXPECT_EQ(run.output, "");
    }
    // An argument is shown with its controls as ^X, line ends included: a
    // colleague's file name can neither drive the terminal nor break the line.
    for (const char* odd : {"-\x1b]2;OWNED\x07\x1b[2J\n\r.txt", "--bogus\x1b[2J\n"}) {
        RunResult run = report(dir, {odd});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.errors.find_first_of("\x1b\x07\r"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
        EXPECT_NE(run.errors.find("^[[2J^J"), std::string::npos) << run.errors;
    }
    RunResult help = report(dir, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output.compare(0, 40, utf8(u8"用法：quelmorantis-report [选项]... [成绩文件]").substr(0, 40)), 0)
        << help.output;
    EXPECT_EQ(report(dir, {"--version"}).output, "quelmorantis-report " QUELMORANTIS_VERSION "\n");
}

// A FIFO at an output's name (held open by a colleague who never reads) is
// refused at once with its reason: nothing hangs, nothing is written into
// it, no other output is replaced, and no lock or temporary stays.
TEST(Report, FifoAtAnOutputIsRefusedAtOnce)
{
    SKIP_UNDER_WINE("a FIFO is a POSIX special file");
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    ASSERT_EQ(mkfifo((dir + "/information.html").c_str(), 0600), 0);
    int reader = open((dir + "/information.html").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunResult run = report(dir);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.errors;
    EXPECT_NE(run.errors.find(utf8(u8"information.html 不是普通文件")), std::string::npos) << run.errors;
    char buffer[64];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
    close(reader);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.html", "information.txt"}));
}

// Started with standard output and error closed, the report opens none of
// its files as one of them (strace shows every open of the contest's files
// and folder returning 3 or more), and the outputs are what they always are.
TEST(Report, ClosedStandardStreamsTakeNoFile)
{
    SKIP_UNDER_WINE("descriptors 0 to 2 are POSIX's");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    std::string log = make_temp_dir() + "/trace";
    RunResult run = run_command({"/usr/bin/strace", "-qq", "-f", "-o", log, "-e", "trace=open,openat", kReport}, "", dir,
                                60, [] {
                                    utf8_locale();
                                    without_leak_check();
                                    close(STDOUT_FILENO);
                                    close(STDERR_FILENO);
                                });
    EXPECT_TRUE(run.exited);
    std::string trace = read_file(log);
    ASSERT_NE(trace.find("information.txt"), std::string::npos) << trace;
    for (const std::string& line : split(trace, '\n')) {
        std::size_t result = line.rfind("= ");
        // The contest's files and their folder (the loader's own opens before
        // the program starts are closed again at once).
        bool contests = line.find("information") != std::string::npos || line.find("\".\"") != std::string::npos;
        if (!contests || result == std::string::npos)
            continue;
        std::string fd = line.substr(result + 2, 1);
        EXPECT_FALSE((fd == "0" || fd == "1" || fd == "2") && line.size() == result + 3) << line;
    }
    EXPECT_EQ(read_file(dir + "/information.csv"), kContestCsv);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.csv", "information.html", "information.txt"}));
}

// The report's outputs are no more open than its input: a private results
// file gives private outputs, whatever the umask, also over outputs that
// were open before. A FIFO (or anything but a regular file) as its input
// is refused at once, with the reason, and nothing is written. A name
// given in the terminal's UTF-8 is shown as typed, its control characters
// as ^X.
TEST(Report, OutputsNoMoreOpenThanTheInputAndOnlyFilesRead)
{
    SKIP_UNDER_WINE("permission bits and FIFOs are POSIX ones");
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    ASSERT_EQ(chmod((dir + "/information.txt").c_str(), 0600), 0);
    write_file(dir + "/information.csv", "older\n");
    ASSERT_EQ(chmod((dir + "/information.csv").c_str(), 0644), 0);
    RunResult run = run_command({kReport}, "", dir, 60, [] {
        utf8_locale();
        umask(022);
    });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    for (const char* output : {"/information.html", "/information.csv"}) {
        struct stat st;
        ASSERT_EQ(stat((dir + output).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << output;
    }

    std::string fifo_dir = make_temp_dir();
    ASSERT_EQ(mkfifo((fifo_dir + "/information.txt").c_str(), 0600), 0);
    RunResult fifo = report(fifo_dir);  // would wait for a writer for ever
    EXPECT_EQ(fifo.exit_code, 1);
    EXPECT_EQ(fifo.errors, utf8(u8"quelmorantis-report: information.txt: information.txt 不是普通文件。\n"));
    EXPECT_EQ(list_dir(fifo_dir), std::vector<std::string>{"information.txt"});

    std::string named = make_temp_dir();
    std::string name = utf8(u8"决赛\x01.txt");
    std::rename((dir + "/information.txt").c_str(), (named + "/" + name).c_str());
    RunResult shown = report(named, {name});
    EXPECT_EQ(shown.exit_code, 0) << shown.errors;
    EXPECT_EQ(shown.output, utf8(u8"已写入 决赛^A.html\n已写入 决赛^A.csv\n"));
}

// The two outputs are replaced together or not at all: where the
// spreadsheet cannot be written (here a folder stands under its name), the
// sheet of the earlier save stays too, and nothing is left beside them.
TEST(Report, NoOutputReplacedUnlessBothCanBe)
{
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    write_file(dir + "/information.html", "older sheet\n");
    ASSERT_EQ(mkdir((dir + "/information.csv").c_str(), 0755), 0);
    RunResult run = report(dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.errors.find(utf8(u8"information.csv: 无法写入。")), std::string::npos) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(read_file(dir + "/information.html"), "older sheet\n");
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.csv", "information.html", "information.txt"}));
}

// Both outputs or neither also when a colleague swaps information.csv for a
// folder between the two commits (strace holds the run right after the
// sheet's rename): the sheet put in place is put back as it was, or, where
// there was none, removed again; the message names the csv.
TEST(Report, BothOrNeitherAlsoUnderASwapBetweenTheCommits)
{
    SKIP_UNDER_WINE("strace injects into wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    for (bool sheet_before : {true, false}) {
        SCOPED_TRACE(sheet_before ? "an older sheet" : "no sheet before");
        std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
        if (sheet_before)
            write_file(dir + "/information.html", "older sheet\n");
        write_file(dir + "/information.csv", "older csv\n");
        Conversation run = start_command_on_pipes(
            {"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
             "inject=rename,renameat,renameat2:delay_exit=1000000:when=1", kReport},
            dir, [] {
                utf8_locale();
                without_leak_check();
            });
        usleep(400000);  // the sheet is in place; the csv's rename waits
        ASSERT_EQ(rename((dir + "/information.csv").c_str(), (dir + "/old.csv").c_str()), 0);
        ASSERT_EQ(mkdir((dir + "/information.csv").c_str(), 0755), 0);
        int status = wait_end(run, 20000);
        hang_up(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        if (sheet_before)
            EXPECT_EQ(read_file(dir + "/information.html"), "older sheet\n");
        else
            EXPECT_FALSE(path_exists(dir + "/information.html")) << "the new sheet stayed beside no csv";
        EXPECT_EQ(read_file(dir + "/old.csv"), "older csv\n");
    }
}

// Both outputs or neither also across a kill between the two renames: the
// run killed leaves a synced record of its temporaries, and the next run
// (itself killed right after) finishes them first, so the sheet and the
// spreadsheet never stay from two different runs; the one after that
// leaves nothing behind.
TEST(Report, BothOrNeitherAlsoAcrossAKillBetweenTheRenames)
{
    SKIP_UNDER_WINE("strace injects into wine, not the program");
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "no strace here";
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    write_file(dir + "/information.csv", "older csv\n");
    auto killed_at_second_rename = [&] {
        RunResult run = run_command({"/usr/bin/strace", "-qq", "-o", "/dev/null", "-e",
                                     "inject=rename,renameat,renameat2:signal=KILL:when=2", kReport},
                                    "", dir, 30, [] {
                                        utf8_locale();
                                        without_leak_check();
                                    });
        EXPECT_EQ(run.signal, SIGKILL) << run.errors;
    };
    killed_at_second_rename();
    std::string sheet = read_file(dir + "/information.html");
    EXPECT_NE(sheet.find(utf8(u8"张三")), std::string::npos) << "the sheet was not replaced first";
    EXPECT_EQ(read_file(dir + "/information.csv"), "older csv\n");
    EXPECT_TRUE(path_exists(dir + "/.information.html.together"));

    // Another contest's file: the next run's outputs would differ.
    RunResult other = run_program(edition_program("quelmorantis-final"), "1\n1\nSolo Song\n6\n8\n", dir);
    ASSERT_EQ(other.exit_code, 0);
    killed_at_second_rename();
    EXPECT_EQ(read_file(dir + "/information.csv"), kContestCsv) << "the first run's csv was not put in place";
    EXPECT_EQ(read_file(dir + "/information.html"), sheet);

    RunResult last = report(dir);
    EXPECT_EQ(last.exit_code, 0) << last.errors;
    EXPECT_NE(read_file(dir + "/information.csv").find("Solo"), std::string::npos);
    EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"information.csv", "information.html", "information.txt"}));
}

// A link of another user's under an output's name or the input's is not
// followed, in the colleague's own folder too: the operator's files it
// points to are neither written nor read into outputs others may read.
TEST(Report, OthersLinksAreNotFollowed)
{
    SKIP_UNDER_WINE("owners are POSIX ones");
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make another user's link";
    constexpr uid_t kColleague = 4242, kOperator = 4343;
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    std::string home = make_temp_dir();
    ASSERT_EQ(chmod(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), kOperator, kOperator), 0);
    write_file(home + "/notes.txt", "my notes\n");
    ASSERT_EQ(chown((home + "/notes.txt").c_str(), kOperator, kOperator), 0);
    ASSERT_EQ(chown(dir.c_str(), kColleague, kColleague), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "/information.txt").c_str(), 0644), 0);
    ASSERT_EQ(symlink((home + "/notes.txt").c_str(), (dir + "/information.html").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/information.html").c_str(), kColleague, kColleague), 0);
    auto as_operator = [] {
        utf8_locale();
        if (setgroups(0, nullptr) != 0 || setgid(kOperator) != 0 || setuid(kOperator) != 0)
            _exit(126);
    };
    RunResult run = run_command({program_for_anyone(kReport), "--html"}, "", dir, 60, as_operator);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.errors.find(utf8(u8"是用户 4242 的链接")), std::string::npos) << run.errors;
    EXPECT_EQ(read_file(home + "/notes.txt"), "my notes\n");

    std::string other = make_temp_dir();
    ASSERT_EQ(chmod(other.c_str(), 0777), 0);
    ASSERT_EQ(symlink((home + "/notes.txt").c_str(), (other + "/information.txt").c_str()), 0);
    ASSERT_EQ(lchown((other + "/information.txt").c_str(), kColleague, kColleague), 0);
    RunResult input = run_command({program_for_anyone(kReport)}, "", other, 60, as_operator);
    EXPECT_EQ(input.exit_code, 1);
    EXPECT_NE(input.errors.find(utf8(u8"是用户 4242 的链接")), std::string::npos) << input.errors;
    EXPECT_EQ(list_dir(other), std::vector<std::string>{"information.txt"});

    // A settings file decides what the sheet says, its awards among it: in
    // a folder every user may write, a colleague's one beside the
    // operator's results is passed by, with a warning; beside the
    // colleague's own results it is the contest's.
    std::string shared = make_temp_dir();
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    write_file(shared + "/information.txt", read_file(dir + "/information.txt"));
    write_file(shared + "/information.ini", utf8(u8"比赛名称=Planted\n奖项=一等奖 4\n"));
    ASSERT_EQ(chown((shared + "/information.ini").c_str(), kColleague, kColleague), 0);
    for (uid_t results_owner : {kOperator, kColleague}) {
        ASSERT_EQ(chown((shared + "/information.txt").c_str(), results_owner, results_owner), 0);
        RunResult sheet = run_command({program_for_anyone(kReport), "--html", "-c"}, "", shared, 60, as_operator);
        EXPECT_EQ(sheet.exit_code, 0) << sheet.errors;
        bool read = results_owner == kColleague;
        EXPECT_EQ(sheet.output.find("<title>Planted</title>") != std::string::npos, read) << results_owner;
        EXPECT_EQ(sheet.errors.find(utf8(u8"information.ini 没有读：它是用户 4242 的文件")) != std::string::npos, !read)
            << sheet.errors;
    }
}

// Edition 3.0's file after thousands of saves is read as a stream: far
// larger than the address space the report is given, it still gives the
// last save.
TEST(Report, LongFileOfManySavesIsReadAsAStream)
{
    SKIP_UNDER_WINE("address-space limits are POSIX ones");
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
#endif
    std::string save;
    for (int k = 1; k <= 100; ++k)
        save += contestant_lines(k, "Singer" + std::to_string(k));
    std::string dir = make_temp_dir();
    {
        std::ofstream out(dir + "/information.txt", std::ios::binary);
        for (int n = 0; n < 6000; ++n)  // about 66 MB
            out << save;
    }
    RunResult run = run_command({kReport, "--csv"}, "", dir, 120, [] {
        utf8_locale();
        struct rlimit limit {48u << 20, 48u << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.errors.find(utf8(u8"前面还有较早的保存")), std::string::npos) << run.errors;
    EXPECT_EQ(count(read_file(dir + "/information.csv"), "\r\n"), 101u);
}

// A contest of n as the final edition saves it: Chinese names and songs
// (GBK, as typed on a console), scores with three decimals, one name and
// one song as long as the program takes, a tie, one contestant never
// scored; ranked.
std::string contest_of(int n)
{
    std::string script = "1\n" + std::to_string(n) + "\n";
    for (int k = 1; k <= n; ++k) {
        if (k == 2)
            script += "Abcdefghijklmnopqrs Abcdefghijklmnopqrstuvw\n";  // 19 and 23 bytes
        else
            script += "\xb8\xe8\xca\xd6" + std::to_string(k) + " \xb8\xe8\xc7\xfa" + std::to_string(k) + "\n";  // 歌手k 歌曲k
    }
    for (int k = 1; k < n; ++k) {
        script += "2\n" + std::to_string(k) + "\n";
        for (int j = 1; j <= 10; ++j)
            script += std::to_string(k == 3 ? 60 + j : 60 + (k * 7 + j * 3) % 40) + ".125 ";
        script += "\n";
    }
    return contest_folder(edition_program("quelmorantis-final"), script + "3\n\n6\n\n8\n");
}

// A page of a PDF as pdftotext's bounding boxes give it.
struct PrintedPage {
    double width = 0, height = 0;
    struct Word {
        double x_min, y_min, x_max, y_max;
        std::string text;
    };
    std::vector<Word> words;
    bool has(const std::string& text) const
    {
        return std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text == text; });
    }
    // Whether a word of the page begins with text, or text runs over
    // several words (a long name wrapped in its cell).
    bool holds(const std::string& text) const
    {
        std::string all;
        for (const Word& w : words)
            all += w.text;
        return std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text.compare(0, text.size(), text) == 0; }) ||
               all.find(text) != std::string::npos;
    }
};

double attribute(const std::string& tag, const std::string& name)
{
    std::size_t at = tag.find(name + "=\"");
    return at == std::string::npos ? -1 : std::atof(tag.c_str() + at + name.size() + 2);
}

std::vector<PrintedPage> printed_pages(const std::string& bbox)
{
    std::vector<PrintedPage> pages;
    for (std::size_t at = 0; (at = bbox.find('<', at)) != std::string::npos; ++at) {
        std::size_t end = bbox.find('>', at);
        std::string tag = bbox.substr(at, end - at);
        if (tag.compare(0, 5, "<page") == 0) {
            pages.emplace_back();
            pages.back().width = attribute(tag, "width");
            pages.back().height = attribute(tag, "height");
        } else if (tag.compare(0, 5, "<word") == 0 && !pages.empty()) {
            std::size_t close = bbox.find("</word>", end);
            pages.back().words.push_back({attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                                          attribute(tag, "yMax"), bbox.substr(end + 1, close - end - 1)});
        }
    }
    return pages;
}

bool have_browser()
{
    return access("/usr/bin/chromium", X_OK) == 0 && access("/usr/bin/pdftotext", X_OK) == 0;
}

// Headless chromium prints the sheet in dir to sheet.pdf, as a person
// would print it to A4.
std::vector<PrintedPage> print_sheet(const std::string& dir)
{
    std::string profile = make_temp_dir(), scratch = make_temp_dir();
    RunResult printed = run_command({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                     "--no-first-run", "--user-data-dir=" + profile, "--print-to-pdf=sheet.pdf",
                                     "--no-pdf-header-footer", "file://" + dir + "/information.html"},
                                    "", dir, 120, [scratch] {
                                        setenv("TMPDIR", scratch.c_str(), 1);
                                        setenv("HOME", scratch.c_str(), 1);
                                    });
    EXPECT_TRUE(path_exists(dir + "/sheet.pdf")) << printed.errors;
    return printed_pages(run_command({"/usr/bin/pdftotext", "-bbox", "sheet.pdf", "-"}, "", dir).output);
}

// The sheet of n contestants printed on A4: the public pages portrait, the
// detail landscape; no page blank or holding a heading alone, none ending
// in a heading; every word (every table's last column among them) inside
// the 15 mm margins; every contestant on the public pages; and up to 20
// contestants, the public sheet, signatures and foot included, on one page.
class SheetOnA4 : public ::testing::TestWithParam<int> {};

TEST_P(SheetOnA4, FitsThePages)
{
    SKIP_UNDER_WINE("the browser test runs once, on the Linux program");
    if (!have_browser())
        GTEST_SKIP() << "chromium or poppler-utils is not installed";
    int n = GetParam();
    std::string dir = contest_of(n);
    ASSERT_EQ(report(dir, {"--html", utf8(u8"--awards=一等奖 1，二等奖 2，三等奖 3，优秀奖"), "-t", utf8(u8"春季歌手大赛")})
                  .exit_code,
              0);
    std::vector<PrintedPage> pages = print_sheet(dir);
    ASSERT_GE(pages.size(), 2u);
    constexpr double kMargin = 15 / 25.4 * 72;  // points
    std::size_t first_detail = pages.size();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PrintedPage& page = pages[i];
        bool landscape = page.width > page.height;
        if (landscape && first_detail == pages.size())
            first_detail = i;
        EXPECT_EQ(landscape, i >= first_detail) << "page " << i + 1 << ": the public pages first, then the detail";
        EXPECT_GE(page.words.size(), 12u) << "page " << i + 1 << " is blank or holds a heading alone";
        for (const PrintedPage::Word& w : page.words) {
            EXPECT_GE(w.x_min, kMargin - 1) << "page " << i + 1 << ": " << w.text;
            EXPECT_LE(w.x_max, page.width - kMargin + 1) << "page " << i + 1 << ": " << w.text;
        }
        // The page's last line is no heading of a part.
        auto last = std::max_element(page.words.begin(), page.words.end(),
                                     [](const auto& a, const auto& b) { return a.y_min < b.y_min; });
        for (const char8_t* heading : {u8"评分表", u8"最后得分", u8"评委"})
            EXPECT_FALSE(last->text == utf8(heading) &&
                         std::count_if(page.words.begin(), page.words.end(),
                                       [&](const auto& w) { return w.y_min > last->y_min - 2; }) == 1)
                << "page " << i + 1 << " ends in " << last->text;
        if (landscape) {
            EXPECT_FALSE(page.has(utf8(u8"评分表")) && !page.has(utf8(u8"总分")))
                << "page " << i + 1 << ": the score table's heading without its table";
        }
    }
    ASSERT_LT(first_detail, pages.size());
    EXPECT_TRUE(pages[first_detail].has(utf8(u8"评委评分明细")));
    // Headings whole, none wrapped into its characters.
    for (const char8_t* heading : {u8"名次", u8"编号", u8"演唱歌曲", u8"最后得分", u8"奖项"})
        EXPECT_TRUE(pages[0].has(utf8(heading))) << utf8(heading);
    for (const char8_t* heading : {u8"编号", u8"总分", u8"最后得分", u8"作为最高分被去掉"})
        EXPECT_TRUE(pages[first_detail].has(utf8(heading)) || pages.back().has(utf8(heading))) << utf8(heading);
    for (int k = 1; k <= n; ++k) {
        std::string name = k == 2 ? "Abcdefghijklmnopqrs" : utf8(u8"歌手") + std::to_string(k);
        bool shown = false;
        for (std::size_t i = 0; i < first_detail; ++i)
            shown = shown || (k == 2 ? pages[i].holds(name) : pages[i].has(name));
        EXPECT_TRUE(shown) << name << " on the public sheet";
    }
    // The score table's heading on every page it runs over: a total (above
    // 100, which no score or final score is) is a row of it.
    for (std::size_t i = first_detail; i < pages.size(); ++i) {
        bool row = std::any_of(pages[i].words.begin(), pages[i].words.end(), [](const auto& w) {
            return w.text.find('.') == w.text.size() - 4 && std::atof(w.text.c_str()) > 100;
        });
        if (row) {
            EXPECT_TRUE(pages[i].has(utf8(u8"最后得分")) && pages[i].has(utf8(u8"总分"))) << "page " << i + 1;
        }
    }
    // The signatures of the detail on the page of the judges' table.
    EXPECT_TRUE(pages.back().has(utf8(u8"监督：")) && pages.back().has(utf8(u8"平均分"))) << "the last page";
    if (n <= 20) {
        EXPECT_EQ(first_detail, 1u) << "the public sheet of " << n << " on one page";
        EXPECT_TRUE(pages[0].has(utf8(u8"监督：")) && pages[0].holds(utf8(u8"制表程序：")))
            << "signatures and foot with it";
    }
}

INSTANTIATE_TEST_SUITE_P(Contestants, SheetOnA4, ::testing::Values(15, 20, 30, 60, 100),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The spreadsheet as a CSV reader takes it: Python's csv module gives the
// rows back, field by field.
TEST(Report, SpreadsheetReadsBackAsCsv)
{
    SKIP_UNDER_WINE("read back once, from the Linux program");
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    ASSERT_EQ(report(dir, {"--csv"}).exit_code, 0);
    RunResult python = run_command(
        {"/usr/bin/env", "python3", "-c",
         "import csv\nfor row in csv.reader(open('information.csv', encoding='utf-8-sig', newline='')):\n"
         "    print('|'.join(row))\n"},
        "", dir, 30, utf8_locale);
    if (python.exit_code == 127)
        GTEST_SKIP() << "no python3 here";
    std::vector<std::string> rows = split(python.output, '\n');
    ASSERT_EQ(rows.size(), 6u) << python.output << python.errors;
    EXPECT_EQ(rows[1].substr(0, 20), "1|1|<b>x</b>|a&b|10.");
    EXPECT_EQ(rows[2].substr(0, 10 + std::string(utf8(u8"张三")).size()), "2|3|'=1+1|" + utf8(u8"张三"));
    EXPECT_EQ(rows[3].substr(0, 19), "3|2|Plain|\"q\",1|10.");
    EXPECT_EQ(rows[4].substr(0, 4), "|4|" + std::string(1, utf8(u8"王")[0]));
}

#ifdef QUELMORANTIS_NATIVE_REPORT
// The Windows program writes the same two files, byte for byte, as the
// Linux one.
TEST(Report, SameFilesAsOnLinux)
{
    std::string dir = contest_folder(edition_program("quelmorantis-final"), kContest);
    std::string native = make_temp_dir();
    write_file(native + "/information.txt", read_file(dir + "/information.txt"));
    // The sheet's foot tells when it was made and when the file was saved.
    struct utimbuf saved {1798000000, 1798000000};
    auto at_a_fixed_time = [] {
        utf8_locale();
        setenv("TZ", "UTC", 1);
        setenv("SOURCE_DATE_EPOCH", "1798200000", 1);
    };
    for (const std::string& folder : {dir, native})
        ASSERT_EQ(utime((folder + "/information.txt").c_str(), &saved), 0);
    ASSERT_EQ(run_command({kReport}, "", dir, 60, at_a_fixed_time).exit_code, 0);
    ASSERT_EQ(run_command({QUELMORANTIS_NATIVE_REPORT}, "", native, 60, at_a_fixed_time).exit_code, 0);
    EXPECT_EQ(read_file(dir + "/information.html"), read_file(native + "/information.html"));
    EXPECT_EQ(read_file(dir + "/information.csv"), read_file(native + "/information.csv"));
}
#endif

}  // namespace
