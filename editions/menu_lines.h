// The entry lines of the menu box, shared by the editions that show them.
// Every line is 43 columns and 43 GBK bytes: 12 spaces, a glyph, 27 columns
// of entry text, the glyph again.
#pragma once

constexpr char kLineRecord[] = "            ◇    1.录入选手信息         ◇";
constexpr char kLineMark[] = "            ◇    2.  评委打分           ◇";
constexpr char kLineGrade[] = "            ◇    3.  成绩排序           ◇";
constexpr char kLineSearch[] = "            ◇    4.  数据查询           ◇";
