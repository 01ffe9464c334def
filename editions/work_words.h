// What the session says of the work it keeps, in each edition's terms:
// the editions that save speak of what no save has written; 3.0 appends, so
// two copies' saves are both in its file; 2.0 never saves.
#pragma once

#include "session/session.h"

// The final edition's: the last save decides what information.txt holds.
inline constexpr WorkWords kReplacingSaveWords = {
    "上次运行退出时还有没写入文件的数据，可以恢复。\n",
    "上次的数据里有没写入文件的内容，重新开始就会全部丢失。\n",
    "还有没写入文件的数据，已保留；在这个文件夹再次运行本程序可以恢复。\n",
    "注意：还有没写入文件的数据；记录在运行中途停止了，只保留了停止之前录入的内容，"
    "在这个文件夹再次运行本程序可以恢复这些；停止之后录入的没有保留下来。\n",
    "注意：还有没写入文件的数据；本次运行没有记录，这些数据没有保留下来。\n",
    "两个程序都写入文件时，information.txt 里是最后写入的那一个的数据。\n",
    "还没有写入过文件。\n",
};

// 3.0's: each save is appended, so both copies' saves are in the file.
inline constexpr WorkWords kAppendingSaveWords = {
    kReplacingSaveWords.offer_after_quit,
    kReplacingSaveWords.drop_warning,
    kReplacingSaveWords.kept_at_end,
    kReplacingSaveWords.kept_until_stopped,
    kReplacingSaveWords.lost_at_end,
    "两个程序写入的数据都追加在 information.txt 末尾，成绩单只用最后一次写入的。\n",
    kReplacingSaveWords.never_saved,
};

// 2.0's: nothing is ever written to a file; the journal keeps what was
// entered for the next start.
inline constexpr WorkWords kNeverSavedWords = {
    "上次运行退出时录入的数据保留了下来，可以恢复。\n",
    "重新开始，上次录入的数据就会全部丢失。\n",
    "录入的数据已保留；在这个文件夹再次运行本程序可以恢复。\n",
    "注意：记录在运行中途停止了，只保留了停止之前录入的数据，"
    "在这个文件夹再次运行本程序可以恢复这些；停止之后录入的没有保留下来。\n",
    "注意：本次运行没有记录，录入的数据没有保留下来。\n",
    "两个程序录入的数据各自只在本程序里，不写入文件。\n",
    nullptr,
};
