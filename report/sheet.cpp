// The results sheet: one self-contained HTML page (no script, no style
// sheet, font or image from elsewhere) that reads on screen and prints on
// A4, with the ranking, a bar chart of the final scores, each contestant's
// score sheet and what each judge gave. Every text from the file is
// escaped.
#include <algorithm>
#include <cmath>

#include "report/contest.h"
#include "text/format.h"

namespace quelmorantis::report {

namespace {

constexpr char kStyle[] = R"(
body { font-family: "Noto Sans CJK SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", SimSun, sans-serif;
       margin: 2em auto; max-width: 60em; padding: 0 1em; color: #111; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #999; }
h3 { font-size: 1em; margin: 1em 0 0.3em; }
p.note { color: #444; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #999; padding: 0.2em 0.6em; }
th { background: #eee; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td.dropped { text-decoration: line-through; color: #777; }
svg text { font-size: 12px; }
@page { size: A4; margin: 15mm; }
@media print {
  body { margin: 0; max-width: none; }
  thead { display: table-header-group; }
  tr, section.sheet, svg { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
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

// The place as worked out, and the stored one beside it where the last
// ranking in the program gave another (or none).
std::string place_text(const Contestant& c)
{
    if (!c.scored)
        return "未打分";
    std::string text = std::to_string(c.place);
    if (c.stored_place != c.place)
        text += c.stored_place == 0 ? std::string("（文件中未排名）")
                                    : "（文件中为 " + std::to_string(c.stored_place) + "）";
    return text;
}

// A score as the file has it, with its three decimals; a dash for a
// contestant never scored, whose zeros are no scores.
std::string score_text(const Contestant& c, double value)
{
    return c.scored ? formatted<"%.3lf", double>(value) : std::string("—");
}

void ranking(std::string& out, const Contest& contest)
{
    out += "<h2>名次</h2>\n<table class=\"ranking\">\n<thead><tr><th>名次</th><th>编号</th><th>姓名</th>"
           "<th>演唱歌曲</th><th>总分</th><th>最后得分</th></tr></thead>\n<tbody>\n";
    for (const Contestant& c : contest.ranked) {
        out += "<tr>";
        cell(out, place_text(c));
        cell(out, std::to_string(c.number), "number");
        cell(out, c.name);
        cell(out, c.song);
        cell(out, score_text(c, c.total), "number");
        cell(out, score_text(c, c.average), "number");
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
}

// A bar for each scored contestant, in ranking order, as long as the final
// score against the highest.
void chart(std::string& out, const Contest& contest)
{
    std::vector<const Contestant*> bars;
    for (const Contestant& c : contest.ranked)
        if (c.scored)
            bars.push_back(&c);
    if (bars.empty())
        return;
    double top = 0;
    for (const Contestant* c : bars)
        if (std::isfinite(c->average))
            top = std::max(top, c->average);
    constexpr int kLabel = 160, kBar = 480, kRow = 22;
    int height = static_cast<int>(bars.size()) * kRow + 10;
    out += "<h2>最后得分</h2>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 720 " +
           std::to_string(height) + "\" role=\"img\" aria-label=\"最后得分\">\n";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Contestant& c = *bars[i];
        int y = static_cast<int>(i) * kRow + 5;
        double share = top > 0 && std::isfinite(c.average) ? std::clamp(c.average / top, 0.0, 1.0) : 0.0;
        int width = static_cast<int>(std::lround(share * kBar));
        out += "<text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" + std::to_string(y + 15) +
               "\" text-anchor=\"end\">";
        escaped(out, c.name);
        out += "</text><rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 3) + "\" width=\"" +
               std::to_string(width) + "\" height=\"16\" fill=\"#4a78b5\"/><text x=\"" +
               std::to_string(kLabel + width + 6) + "\" y=\"" + std::to_string(y + 15) + "\">" + formatted<"%.3lf", double>(c.average) +
               "</text>\n";
    }
    out += "</svg>\n";
}

void score_sheets(std::string& out, const Contest& contest)
{
    out += "<h2>评分表</h2>\n";
    for (const Contestant& c : contest.ranked) {
        out += "<section class=\"sheet\">\n<h3>" + std::to_string(c.number) + "号 ";
        escaped(out, c.name);
        out += " 《";
        escaped(out, c.song);
        out += "》</h3>\n<table>\n<thead><tr><th>评委</th>";
        for (int j = 1; j <= kJudges; ++j)
            out += "<th>" + std::to_string(j) + "</th>";
        out += "<th>总分</th><th>最后得分</th></tr></thead>\n<tbody><tr><th>分数</th>";
        for (int j = 1; j <= kJudges; ++j)
            cell(out, score_text(c, c.score[j]), c.scored && (j == c.highest || j == c.lowest) ? "number dropped" : "number");
        cell(out, score_text(c, c.total), "number");
        cell(out, score_text(c, c.average), "number");
        out += "</tr></tbody>\n</table>\n";
        if (c.scored)
            out += "<p>去掉最高分（评委 " + std::to_string(c.highest) + "）和最低分（评委 " +
                   std::to_string(c.lowest) + "），其余八个分数的总分除以 8 为最后得分。</p>\n";
        else
            out += "<p>尚未打分。</p>\n";
        out += "</section>\n";
    }
}

void judges(std::string& out, const Contest& contest)
{
    std::vector<JudgeSummary> summary = summarise_judges(contest);
    out += "<h2>评委</h2>\n<table class=\"judges\">\n<thead><tr><th>评委</th><th>平均分</th>"
           "<th>作为最高分被去掉</th><th>作为最低分被去掉</th><th>与最后得分的平均距离</th>"
           "<th>与最后得分的平均差（带正负号）</th></tr></thead>\n<tbody>\n";
    for (int j = 1; j <= kJudges; ++j) {
        out += "<tr>";
        cell(out, std::to_string(j), "number");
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
    out += "</tbody>\n</table>\n";
}

}  // namespace

std::string sheet_default_title() { return "比赛成绩"; }

std::string results_sheet(const Contest& contest, const std::string& title)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    escaped(out, title);
    out += "</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>";
    escaped(out, title);
    // The earlier saves of edition 3.0's file are the operator's business,
    // told on the console: a parent would read "not counted" as scores
    // thrown away.
    out += "</h1>\n<p class=\"note\">共 " + std::to_string(contest.ranked.size()) + " 位选手。</p>\n";
    ranking(out, contest);
    chart(out, contest);
    score_sheets(out, contest);
    judges(out, contest);
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace quelmorantis::report
