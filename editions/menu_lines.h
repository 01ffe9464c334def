// The entry lines of the menu box, shared by the editions that show them.
// Every line is 43 columns and 43 GBK bytes: 12 spaces, a glyph, 27 columns
// of entry text, the glyph again.
#pragma once

constexpr char kLineRecord[] = "            ◇    1.录入选手信息         ◇";
constexpr char kLineMark[] = "            ◇    2.  评委打分           ◇";
constexpr char kLineGrade[] = "            ◇    3.  成绩排序           ◇";
constexpr char kLineSearch[] = "            ◇    4.  数据查询           ◇";

// The last three entries of the seven-entry menus of editions 3.0 and 2.0.
constexpr char kLineAppendStudents[] = "            ◇    5.追加学生数据         ◇";
constexpr char kLineWriteFile[] = "            ◇    6.写入数据文件         ◇";
constexpr char kLineQuitSeventh[] = "            ◇    7.  退出系统           ◇";

// The count prompt of editions 3.0 and 2.0: no limit named, no line feed.
constexpr char kPlainCountPrompt[] = "请输入你要录入信息的选手的个数：";

// The query's question of editions 3.0 and 2.0.
constexpr char kEarlierModePrompt[] = "请问您要查找的是选手的编号还是姓名？  1.编号 2.姓名\n";
