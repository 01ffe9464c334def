// A helper of the tests of the Windows programs, not part of them: opens
// every new file that appears in a folder as a virus scanner, an indexer or
// a sync client would, sharing nothing, for a moment, until its standard
// input ends.
//
//   test-watch FOLDER     prints "watching" once it watches
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::string folder = argv[1];
    bool done = false;
    std::thread input([&] {
        char byte;
        while (std::fread(&byte, 1, 1, stdin) == 1) {
        }
        done = true;
    });
    std::set<std::string> seen;
    std::printf("watching\n");
    std::fflush(stdout);
    while (!done) {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
        for (bool more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found) != 0) {
            std::string name = found.cFileName;
            if (name == "." || name == ".." || !seen.insert(name).second)
                continue;
            HANDLE file = CreateFileA((folder + "\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                Sleep(150);  // a scan
                CloseHandle(file);
            }
        }
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
        Sleep(1);
    }
    input.join();
    return 0;
}
