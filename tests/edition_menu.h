// What an edition's menu offers, read from the screen the program starts
// with. The tests and the benchmark learn each edition's choices from the
// program itself, so that an edition added to the build needs no table of
// its own in them. The menus are read as UTF-8 (the programs' GBK output
// converted), whatever character set the reader is compiled for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The choice that does each thing; 0 where the edition has none (or, once
// forget_idle_entries has run, where its entry does nothing).
struct EditionMenu {
    int entries = 0;  // how many entries the menu shows
    int record = 0, mark = 0, grade = 0, search = 0, add = 0, write = 0, look = 0, quit = 0;
    std::string unknown;  // an entry's text that names none of these, "" when none
};

// The literal's UTF-8 bytes.
inline std::string_view utf8_text(std::u8string_view text)
{
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

inline const std::string_view kMenuPrompt = utf8_text(u8"请选择您需要的操作：");

// The number and text of one entry line of the menu's box, "◇    4.  数据查询
// ◇"; false for the box's other lines.
inline bool menu_entry_line(std::string_view line, int* number, std::string_view* text)
{
    const std::string_view kSide = utf8_text(u8"◇");
    std::size_t open = line.find(kSide);
    std::size_t close = line.rfind(kSide);
    if (open == std::string_view::npos || close == open)
        return false;
    std::string_view inside = line.substr(open + kSide.size(), close - open - kSide.size());
    std::size_t at = inside.find_first_not_of(' ');
    int n = 0;
    for (; at < inside.size() && inside[at] >= '0' && inside[at] <= '9'; ++at)
        n = 10 * n + (inside[at] - '0');
    if (n == 0 || at >= inside.size() || inside[at] != '.')
        return false;
    inside.remove_prefix(at + 1);
    std::size_t first = inside.find_first_not_of(' ');
    std::size_t last = inside.find_last_not_of(' ');
    *number = n;
    *text = first == std::string_view::npos ? std::string_view() : inside.substr(first, last - first + 1);
    return true;
}

// Each of the menu's operations by the words its entry's text holds.
struct MenuEntryWords {
    std::string_view words;
    int EditionMenu::*choice;
};
inline const MenuEntryWords kMenuEntryWords[] = {
    {utf8_text(u8"录入选手"), &EditionMenu::record}, {utf8_text(u8"评委打分"), &EditionMenu::mark},
    {utf8_text(u8"成绩排序"), &EditionMenu::grade},  {utf8_text(u8"数据查询"), &EditionMenu::search},
    {utf8_text(u8"追加"), &EditionMenu::add},        {utf8_text(u8"写入数据文件"), &EditionMenu::write},
    {utf8_text(u8"查看所有"), &EditionMenu::look},   {utf8_text(u8"退出系统"), &EditionMenu::quit},
};

// The menu shown before the first prompt of idle, the output (as UTF-8) of
// a run that read no input.
inline EditionMenu parse_menu(std::string_view idle)
{
    EditionMenu menu;
    std::string_view screen = idle.substr(0, idle.find(kMenuPrompt));
    for (std::size_t at = 0; at < screen.size();) {
        std::size_t end = screen.find('\n', at);
        std::string_view line = screen.substr(at, end == std::string_view::npos ? screen.npos : end - at);
        at = end == std::string_view::npos ? screen.size() : end + 1;
        int number;
        std::string_view text;
        if (!menu_entry_line(line, &number, &text))
            continue;
        menu.entries = number > menu.entries ? number : menu.entries;
        bool known = false;
        for (const MenuEntryWords& e : kMenuEntryWords)
            if (text.find(e.words) != std::string_view::npos) {
                menu.*e.choice = number;
                known = true;
            }
        if (!known && menu.unknown.empty())
            menu.unknown = std::string(text);
    }
    return menu;
}

// Whether a choice did nothing: chosen, the output (as UTF-8) of a run whose
// only input was that choice, is the first screen of idle and then idle again, as when
// the menu is drawn anew at once.
inline bool choice_did_nothing(const std::string& idle, const std::string& chosen)
{
    std::size_t prompt = idle.find(kMenuPrompt);
    if (prompt == std::string::npos)
        return false;
    return chosen == idle.substr(0, prompt + kMenuPrompt.size()) + idle;
}

// Sets to 0 each of menu's choices for which did_nothing(choice) holds.
template <typename DidNothing>
void forget_idle_entries(EditionMenu& menu, DidNothing did_nothing)
{
    for (const MenuEntryWords& e : kMenuEntryWords)
        if (menu.*e.choice != 0 && did_nothing(menu.*e.choice))
            menu.*e.choice = 0;
}
