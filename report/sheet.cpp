// The results sheet: one self-contained HTML page (no script, no style
// sheet, font or image from elsewhere) that reads on screen and prints on
// A4. It holds two sheets: first the public results, in large type, to pin
// on the wall (place, number, name, song, final score, award; up to 20
// contestants on one page); then the judges' detail on landscape pages
// (every score, the dropped ones struck through, a bar chart of the final
// scores, what each judge gave). Every table has a fixed layout as wide as
// the page, so no column is ever cut off; rows, bars and the signatures
// never break across pages and no heading ends one. Every text from the
// file or the organiser is escaped.
#include <algorithm>
#include <cmath>

#include "report/contest.h"
#include "text/format.h"

namespace quelmorantis::report {

namespace {

constexpr char kStyle[] = R"(
body { font-family: "Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei",
       SimSun, sans-serif;
       margin: 2em auto; max-width: 62em; padding: 0 1em; color: #111; font-size: 11pt; }
h1 { font-size: 22pt; margin: 0 0 0.2em; text-align: center; }
h2 { font-size: 13pt; margin: 1.2em 0 0.4em; border-bottom: 1px solid #999; break-after: avoid; page-break-after: avoid; }
p.particulars { text-align: center; font-size: 13pt; margin: 0 0 0.8em; }
p.note { color: #444; }
table { border-collapse: collapse; margin: 0.4em 0; width: 100%; table-layout: fixed; }
th, td { border: 1px solid #999; padding: 0.15em 0.35em; overflow-wrap: anywhere; word-break: break-all; }
th { background: #eee; font-weight: bold; word-break: keep-all; }
thead { display: table-header-group; }
tr, .closing, .kept { break-inside: avoid; page-break-inside: avoid; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.dropped { text-decoration: line-through; color: #666; }
table.public { font-size: 14pt; }
table.public td, table.public th { padding: 0.22em 0.4em; }
table.scores { font-size: 9.5pt; }
table.scores th, table.scores td { padding: 0.15em 0.2em; }
table.chart td { border: none; padding: 0.1em 0.3em; }
td.bar span { display: block; height: 0.9em; background: #4a78b5;
              print-color-adjust: exact; -webkit-print-color-adjust: exact; }
.closing { break-before: avoid; page-break-before: avoid; margin-top: 1.2em; }
p.sign { margin: 1.6em 0 0.6em; font-size: 12pt; display: flex; justify-content: space-between; }
p.sign span.blank { display: inline-block; width: 7em; border-bottom: 1px solid #111; margin-left: 0.3em; }
p.foot { font-size: 8.5pt; color: #444; margin: 0.3em 0 0; }
section.detail { margin-top: 3em; }
@page { size: A4 portrait; margin: 15mm; }
@page detail { size: A4 landscape; margin: 15mm; }
@media print {
  body { margin: 0; max-width: none; padding: 0; }
  section.detail { page: detail; margin-top: 0; break-before: page; page-break-before: always; }
}
)";

void escaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
}

void cell(std::string& out, std::string_view text, const char* cls = nullptr)
{
    out += cls != nullptr ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
    escaped(out, text);
    out += "</td>";
}

// A score as the file has it, with its three decimals; a dash for a
// contestant never scored, whose zeros are no scores.
std::string score_text(const Contestant& c, double value)
{
    return c.scored ? formatted<"%.3lf", double>(value) : std::string("—");
}

bool shares_place(const Contest& contest, const Contestant& c)
{
    return std::count_if(contest.ranked.begin(), contest.ranked.end(),
                         [&](const Contestant& other) { return other.scored && other.place == c.place; }) > 1;
}

// The place as the public reads it: "第4名", "并列第4名" for a tie.
std::string public_place(const Contest& contest, const Contestant& c)
{
    if (!c.scored)
        return "未打分";
    return (shares_place(contest, c) ? "并列第" : "第") + std::to_string(c.place) + "名";
}

bool any_award(const Contest& contest)
{
    return std::any_of(contest.ranked.begin(), contest.ranked.end(), [](const Contestant& c) { return !c.award.empty(); });
}

std::string judge_name(const Particulars& p, int judge)
{
    std::size_t index = static_cast<std::size_t>(judge - 1);
    return index < p.judges.size() && !p.judges[index].empty() ? p.judges[index] : std::to_string(judge);
}

void heading(std::string& out, const Particulars& p, const char* sheet)
{
    out += "<h1>";
    escaped(out, p.title);
    if (sheet != nullptr)
        out += std::string(" ") + sheet;
    out += "</h1>\n<p class=\"particulars\">";
    std::string line;
    for (const std::string* field : {&p.round, &p.date, &p.venue})
        if (!field->empty()) {
            if (!line.empty())
                line += "　";
            line += *field;
        }
    escaped(out, line);
    out += "</p>\n";
}

// Signature lines for those who answer for the results, and where the
// sheet comes from: kept together, never alone on a page.
void closing(std::string& out, const Particulars& p)
{
    out += "<div class=\"closing\">\n<p class=\"sign\">";
    for (const char* who : {"评委会主任", "记分员", "监督"})
        out += std::string("<span>") + who + "：<span class=\"blank\"></span></span>";
    out += "</p>\n<p class=\"foot\">制表时间：";
    escaped(out, p.made_at);
    out += "　数据文件：";
    escaped(out, p.source);
    out += "（" + std::to_string(p.source_size) + " 字节，最后保存于 ";
    escaped(out, p.source_saved);
    out += "）　制表程序：";
    escaped(out, p.program);
    out += "</p>\n</div>\n";
}

void colgroup(std::string& out, std::initializer_list<int> percents)
{
    out += "<colgroup>";
    for (int percent : percents)
        out += "<col style=\"width:" + std::to_string(percent) + "%\">";
    out += "</colgroup>\n";
}

// The public results: what the audience, the contestants and their
// families read. No operator's notes, no history of saves.
void public_sheet(std::string& out, const Contest& contest, const Particulars& p)
{
    bool awards = any_award(contest);
    out += "<section class=\"public\">\n";
    heading(out, p, "成绩公告");
    out += "<table class=\"public\">\n";
    if (awards)
        colgroup(out, {18, 8, 21, 25, 15, 13});
    else
        colgroup(out, {18, 8, 28, 31, 15});
    out += "<thead><tr><th>名次</th><th>编号</th><th>姓名</th><th>演唱歌曲</th><th>最后得分</th>";
    if (awards)
        out += "<th>奖项</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const Contestant& c : contest.ranked) {
        out += "<tr>";
        cell(out, public_place(contest, c));
        cell(out, std::to_string(c.number), "number");
        cell(out, c.name);
        cell(out, c.song);
        cell(out, score_text(c, c.average), "number");
        if (awards)
            cell(out, c.award);
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n<p class=\"note\">共 " + std::to_string(contest.ranked.size()) +
           " 位选手。每位选手的十个分数去掉一个最高分和一个最低分，其余八个分数的平均分为最后得分。</p>\n";
    closing(out, p);
    out += "</section>\n";
}

// Every score of every contestant in one table, the two dropped struck
// through, in place order.
void score_table(std::string& out, const Contest& contest, const Particulars& p)
{
    out += "<h2>评分表</h2>\n<table class=\"scores\">\n";
    colgroup(out, {6, 5, 13, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 8, 8});
    out += "<thead><tr><th rowspan=\"2\">名次</th><th rowspan=\"2\">编号</th><th rowspan=\"2\">姓名</th>"
           "<th colspan=\"10\">评委</th><th rowspan=\"2\">总分</th><th rowspan=\"2\">最后得分</th></tr>\n<tr>";
    for (int j = 1; j <= kJudges; ++j) {
        out += "<th>";
        escaped(out, judge_name(p, j));
        out += "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const Contestant& c : contest.ranked) {
        out += "<tr>";
        cell(out, c.scored ? std::to_string(c.place) : std::string("未打分"));
        cell(out, std::to_string(c.number), "number");
        cell(out, c.name);
        for (int j = 1; j <= kJudges; ++j)
            cell(out, score_text(c, c.score[j]),
                 c.scored && (j == c.highest || j == c.lowest) ? "number dropped" : "number");
        cell(out, score_text(c, c.total), "number");
        cell(out, score_text(c, c.average), "number");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n<p class=\"note\">划线的两个分数是去掉的最高分和最低分（相同的分数中去掉"
           "评委号最大的），其余八个分数的总分除以 8 为最后得分。</p>\n";
}

// A bar for each scored contestant, in place order, as long as the final
// score against the highest: one table row each, so a page break falls
// between bars, never through one.
void chart(std::string& out, const Contest& contest)
{
    double top = 0;
    for (const Contestant& c : contest.ranked)
        if (c.scored && std::isfinite(c.average))
            top = std::max(top, c.average);
    if (std::none_of(contest.ranked.begin(), contest.ranked.end(), [](const Contestant& c) { return c.scored; }))
        return;
    out += "<h2>最后得分</h2>\n<table class=\"chart\">\n";
    colgroup(out, {18, 70, 12});
    out += "<tbody>\n";
    for (const Contestant& c : contest.ranked) {
        if (!c.scored)
            continue;
        double share = top > 0 && std::isfinite(c.average) ? std::clamp(c.average / top, 0.0, 1.0) : 0.0;
        out += "<tr>";
        cell(out, c.name);
        out += "<td class=\"bar\"><span style=\"width:" + formatted<"%.1lf", double>(share * 100) + "%\"></span></td>";
        cell(out, formatted<"%.3lf", double>(c.average), "number");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

// The judges' table, with the signatures after it: one block that a page
// break never splits, so that the signatures are never alone on a page.
void judges(std::string& out, const Contest& contest, const Particulars& p)
{
    std::vector<JudgeSummary> summary = summarise_judges(contest);
    out += "<div class=\"kept\">\n<h2>评委</h2>\n<table class=\"judges\">\n";
    colgroup(out, {16, 14, 14, 14, 21, 21});
    out += "<thead><tr><th>评委</th><th>平均分</th><th>作为最高分被去掉</th><th>作为最低分被去掉</th>"
           "<th>与最后得分的平均距离</th><th>与最后得分的平均差（带正负号）</th></tr></thead>\n<tbody>\n";
    for (int j = 1; j <= kJudges; ++j) {
        out += "<tr>";
        cell(out, judge_name(p, j), static_cast<std::size_t>(j) <= p.judges.size() ? nullptr : "number");
        cell(out, formatted<"%.3lf", double>(summary[j].mean), "number");
        cell(out, std::to_string(summary[j].dropped_high), "number");
        cell(out, std::to_string(summary[j].dropped_low), "number");
        cell(out, formatted<"%.3lf", double>(summary[j].mean_distance), "number");
        std::string signed_difference = formatted<"%.3lf", double>(summary[j].mean_difference);
        if (summary[j].mean_difference > 0)
            signed_difference.insert(0, 1, '+');
        cell(out, signed_difference, "number");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n<p class=\"note\">平均距离：评委的分数与选手最后得分之差的绝对值的平均，"
           "越小越接近；平均差带正负号，正为偏高，负为偏低。</p>\n";
    closing(out, p);
    out += "</div>\n";
}

// The judges' detail: how every place came about.
void detail_sheet(std::string& out, const Contest& contest, const Particulars& p)
{
    out += "<section class=\"detail\">\n";
    heading(out, p, "评委评分明细");
    if (contest.places_worked_out)
        out += "<p class=\"note\">成绩文件中的名次不是这些分数的排名（排序后又打了分，或保存前没有排序），"
               "这里的名次按最后得分排出。</p>\n";
    score_table(out, contest, p);
    chart(out, contest);
    judges(out, contest, p);
    out += "</section>\n";
}

}  // namespace

std::string sheet_default_title() { return "比赛成绩"; }

std::string results_sheet(const Contest& contest, const Particulars& particulars)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    escaped(out, particulars.title);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n";
    public_sheet(out, contest, particulars);
    detail_sheet(out, contest, particulars);
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace quelmorantis::report
