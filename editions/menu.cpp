#include "editions/menu.h"

#include <string>

#include "register/player.h"
#include "console/command_line.h"
#include "export/results.h"
#include "operations/operations.h"
#include "console/console.h"
#include "session/session.h"
#include "terminal/terminal.h"

namespace {

constexpr char kBorder[] = "            ◎                           ◎\n";
constexpr char kTitle[] = "            ◇      Quelmorantis         ◇\n";
constexpr char kSeparator[] = "            ●                           ●\n";
constexpr char kChoicePrompt[] = "请选择您需要的操作：";

// The box with these entries, the empty line and the choice prompt, put
// together at its first drawing: the same every time it is drawn.
const std::string& menu_box(const MenuEntry* entries, int count)
{
    static const MenuEntry* made_for = nullptr;
    static std::string box;
    if (made_for != entries) {
        box.assign(kBorder).append(kTitle);
        for (int i = 0; i < count; ++i)
            box.append(kSeparator).append(entries[i].line).append("\n");
        box.append(kBorder).append("\n").append(kChoicePrompt);
        made_for = entries;
    }
    return box;
}

// On a console, in a folder of the system's for temporary files (the
// program opened from inside a zip): where the file goes and that it will
// be lost, above the choice, at every drawing of the menu.
void warn_of_temporary_folder()
{
    static const std::string folder = guarding_typed_work() ? terminal_temporary_folder() : std::string();
    if (!folder.empty())
        print_text("注意：本程序正在临时文件夹 " + folder +
                   " 中运行（可能是直接从压缩包里打开的），information.txt 写在这里，以后会被系统删除。"
                   "请先把压缩包解压到一个文件夹，再从那里运行本程序。\n\n");
}

}  // namespace

int menu(const MenuEntry* entries, int count)
{
    clear_screen();
    const std::string& box = menu_box(entries, count);
    std::string_view prompt = kChoicePrompt;
    print_text(std::string_view(box).substr(0, box.size() - prompt.size()));
    warn_of_temporary_folder();
    print_text(prompt);
    int choice;
    return read_choice(&choice) ? choice : 0;
}

void run_menu(const MenuEntry* entries, int count)
{
    for (;;) {
        int choice = menu(entries, count);
        if (choice >= 1 && choice <= count && entries[choice - 1].operation != nullptr)
            entries[choice - 1].operation();
    }
}

namespace {

// The edition that runs, for the quit's question.
const About* running = nullptr;

}  // namespace

void run_edition(int argc, char** argv, const About& about, const WorkWords& words, const MenuEntry* entries,
                 int count)
{
    running = &about;
    take_command_line(argc, argv, about);
    quelmorantis::complete_interrupted_save();
    auto scoring = [](int* number, int* judge) {
        quelmorantis::ScoringUnderWay now = quelmorantis::scoring_under_way();
        *number = now.number;
        *judge = now.judge;
    };
    start_session(about.program, Work{table_unsaved, entered_count, quelmorantis::scored_count, scoring,
                                      quelmorantis::results_changed_at},
                  words);
    run_menu(entries, count);
}

void quelmorantis::quit()
{
    // A run cut off just as it quit comes back at the menu, so that its
    // operator can still save.
    if (session_replaying())
        return;
    // On a terminal whose run keeps no journal (a second copy, a folder that
    // takes no file), work no save has written would be gone: asked first.
    if (guarding_typed_work() && !session_journaled() && table_unsaved() && running != nullptr) {
        clear_screen();
        if (ask_zero_or_one(running->quit_question) == 0)
            return;
    }
    end_session();
}
