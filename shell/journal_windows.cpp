// The journal's file on Windows: hidden, opened with no sharing at all for
// the whole run (so a second program cannot open it), appended to and
// pushed to the disk with FlushFileBuffers record by record, and removed
// through its own handle.
#include "shell/journal_file.h"

#include <windows.h>

namespace {

HANDLE journal = INVALID_HANDLE_VALUE;

bool write_all(const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(journal, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool seek(LONGLONG at, DWORD from)
{
    LARGE_INTEGER distance;
    distance.QuadPart = at;
    return SetFilePointerEx(journal, distance, nullptr, from) != 0;
}

}  // namespace

bool journal_file_open(const char* name)
{
    std::wstring wide(name, name + std::char_traits<char>::length(name));  // the name is ASCII
    journal = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (journal == INVALID_HANDLE_VALUE)
        return false;  // no file can be made here, or a running program holds it
    if (GetFileType(journal) != FILE_TYPE_DISK) {
        CloseHandle(journal);
        journal = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

bool journal_file_read(std::string* contents)
{
    contents->clear();
    if (!seek(0, FILE_BEGIN))
        return false;
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(journal, chunk, sizeof chunk, &got, nullptr))
            return false;
        if (got == 0)
            return true;
        contents->append(chunk, got);
    }
}

bool journal_file_append(const std::string& bytes)
{
    return journal != INVALID_HANDLE_VALUE && seek(0, FILE_END) && write_all(bytes.data(), bytes.size()) &&
           FlushFileBuffers(journal) != 0;
}

bool journal_file_cut(std::size_t size)
{
    return journal != INVALID_HANDLE_VALUE && seek(static_cast<LONGLONG>(size), FILE_BEGIN) &&
           SetEndOfFile(journal) != 0 && FlushFileBuffers(journal) != 0;
}

void journal_file_remove()
{
    if (journal == INVALID_HANDLE_VALUE)
        return;
    // Marked for deletion through the handle that holds it, so that no other
    // program can open it in between; it goes when the handle is closed.
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(journal, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(journal);
    journal = INVALID_HANDLE_VALUE;
}
