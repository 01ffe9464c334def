// The command line, the same for every edition: nothing, --help or
// --version. It is checked before anything is shown.
#pragma once

// What --help says of an edition. Texts are GBK.
struct About {
    const char* program;  // the program's name as installed, for --version
    const char* summary;  // what the program is and does
    const char* results;  // where its results go
    int quit_choice;      // the menu entry that ends it
    const char* at_quit;  // what becomes, at the quit, of the work kept on a terminal
    // Asked at the quit, on a terminal whose run keeps no journal, while
    // work is unsaved.
    const char* quit_question;
};

// What the quit does in an edition that saves: on a terminal, work no save
// has written stays in the journal.
inline constexpr char kAtQuitUnsaved[] =
    "退出时还有没写入文件的数据的，记录文件保留下来，在同一目录再次启动时\n"
    "同样可以恢复；不在终端上运行时，这些数据随退出丢失。";

// The quit's question in an edition that saves.
inline constexpr char kQuitQuestionUnsaved[] = "还有没写入文件的数据，退出后将丢失。确定退出请输入1，返回请输入0：";

// Returns when there are no arguments, so that the contest starts. --help
// prints the usage and --version the program's name and version, both on
// standard output, and end the program with status 0; anything else is
// named in one line on standard error, and the program ends with status 2.
void take_command_line(int argc, char** argv, const About& about);
