// A helper of the tests of the Windows programs, not part of them: prints
// what a program's resources say, as Windows reads them: its manifest, then
// each translation of its version resource with its file description, in
// UTF-8.
//
//   test-resources PROGRAM.exe
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::string utf8(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    HMODULE program = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC manifest = program != nullptr ? FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) : nullptr;
    if (manifest != nullptr) {
        HGLOBAL loaded = LoadResource(program, manifest);
        std::fwrite(LockResource(loaded), 1, SizeofResource(program, manifest), stdout);
    }
    DWORD ignored;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    std::vector<char> info(size);
    struct Translation {
        WORD language, code_page;
    } * translations;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
        return 1;
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        wchar_t key[64];
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translations[i].language,
                 translations[i].code_page);
        wchar_t* description = nullptr;
        UINT chars = 0;
        if (VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&description), &chars))
            std::printf("%04x: %s\n", translations[i].language, utf8(description).c_str());
    }
    return 0;
}
