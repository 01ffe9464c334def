// Windows keeps the command line in UTF-16 (a name dragged onto the
// program, a title typed in any code page); its narrow arguments would
// lose what the ANSI code page lacks. wmain takes them whole, and the
// program gets them as UTF-8.
#include <string>
#include <vector>
#include <windows.h>

#include "report/entry.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
        utf8.resize(utf8.size() - 1);  // the terminating null
        arguments.push_back(std::move(utf8));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return report_main(argc, pointers.data());
}
