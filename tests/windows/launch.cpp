// A helper of the tests of the Windows programs, not part of them: starts a
// program as a launcher might leave it, then waits for it and ends with its
// exit status.
//
//   test-launch [--mode N] [--output-mode N] [--cd DIR] PROGRAM
//     --mode N   sets the console's input mode to N first, and prints the
//                mode the console has after PROGRAM ended ("mode=N")
//     --output-mode N
//                the same for the output mode ("output-mode=N")
//     --cd DIR   starts PROGRAM in DIR, spelt as given
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

int main(int argc, char** argv)
{
    const char* mode = nullptr;
    const char* output_mode = nullptr;
    const char* dir = nullptr;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mode") == 0)
            mode = argv[i + 1];
        else if (std::strcmp(argv[i], "--output-mode") == 0)
            output_mode = argv[i + 1];
        else if (std::strcmp(argv[i], "--cd") == 0)
            dir = argv[i + 1];
        else
            break;
    }
    if (i + 1 != argc)
        return 2;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (mode != nullptr && !SetConsoleMode(in, static_cast<DWORD>(std::strtoul(mode, nullptr, 0))))
        return 3;
    if (output_mode != nullptr && !SetConsoleMode(out, static_cast<DWORD>(std::strtoul(output_mode, nullptr, 0))))
        return 3;
    std::string command = std::string("\"") + argv[i] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir, &startup, &process))
        return 4;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    if (output_mode != nullptr) {
        DWORD after = 0;
        GetConsoleMode(out, &after);
        SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);  // so that the line shows
        std::printf("output-mode=%lu\n", after);
        std::fflush(stdout);
    }
    if (mode != nullptr) {
        DWORD after = 0;
        GetConsoleMode(in, &after);
        std::printf("mode=%lu\n", after);
        std::fflush(stdout);
    }
    return static_cast<int>(status);
}
