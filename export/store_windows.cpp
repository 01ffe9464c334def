// Storing the results file on Windows: write beside, flush to the disk,
// move over with write-through; the directory's save mutex held meanwhile.
#include "export/store.h"

#include <cstdint>
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "export/results.h"

namespace {

std::wstring full_path(const char* name)
{
    wchar_t path[MAX_PATH * 4];
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));  // the name is ASCII
    DWORD n = GetFullPathNameW(wide_name.c_str(), static_cast<DWORD>(std::size(path)), path, nullptr);
    return n > 0 && n < std::size(path) ? std::wstring(path, n) : wide_name;
}

// Two programs saving into one directory take turns: each holds the
// directory's mutex for the whole of its save. The mutex is named after the
// directory (a hash of its full path, as names may not hold '\'), so it
// outlives every replacing of the file.
HANDLE lock_directory(const std::wstring& dir)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t c : dir) {
        hash ^= static_cast<std::uint64_t>(std::towlower(c));
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, std::size(name), L"Local\\quelmorantis-save-%016llx", static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex != nullptr)
        WaitForSingleObject(mutex, INFINITE);  // an abandoned mutex is owned all the same
    return mutex;
}

// Ends the stream fp, whose writes were ok: pushes the file to the disk and
// closes it. The C runtime's fclose does not always report a failed flush,
// which is why write_stream has checked the flush and the stream's error
// before.
bool finish_stream(bool ok)
{
    ok = ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(fp)))) != 0;
    ok = std::fclose(fp) == 0 && ok;
    fp = nullptr;
    return ok;
}

// Copies the whole file old into fp.
bool copy_into_stream(HANDLE old)
{
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(old, chunk, sizeof chunk, &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (std::fwrite(chunk, 1, got, fp) != got)
            return false;
    }
}

// Where no file can be made beside it, the file is written where it stands;
// a failed append is cut back to the old contents.
StoreOutcome store_in_place(const std::wstring& path, const std::string& contents, bool append)
{
    fp = _wfopen(path.c_str(), append ? L"ab" : L"wb");
    if (fp == nullptr)
        return StoreOutcome::kOpenFailed;
    long long old_size = _filelengthi64(_fileno(fp));
    bool ok = write_stream(fp, contents);
    if (!ok && append && old_size >= 0)
        _chsize_s(_fileno(fp), old_size);
    return finish_stream(ok) ? StoreOutcome::kStored : StoreOutcome::kWriteFailed;
}

StoreOutcome store_locked(const std::wstring& path, const std::wstring& temp, const std::string& contents,
                          bool append)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A directory, or a file the operator made read-only, stays as it is.
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return StoreOutcome::kOpenFailed;
    HANDLE old = INVALID_HANDLE_VALUE;
    if (append && exists) {
        old = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (old == INVALID_HANDLE_VALUE)
            return store_in_place(path, contents, append);
    }
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        bool denied = GetLastError() == ERROR_ACCESS_DENIED;
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        return denied ? store_in_place(path, contents, append) : StoreOutcome::kOpenFailed;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    fp = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fp == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(file);
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        DeleteFileW(temp.c_str());
        return StoreOutcome::kOpenFailed;
    }
    bool ok = (old == INVALID_HANDLE_VALUE || copy_into_stream(old)) && write_stream(fp, contents);
    ok = finish_stream(ok);
    if (old != INVALID_HANDLE_VALUE)
        CloseHandle(old);
    if (ok && exists)
        SetFileAttributesW(temp.c_str(), attributes);  // hidden, archive and the like, as they were
    if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temp.c_str());
        return StoreOutcome::kWriteFailed;
    }
    return StoreOutcome::kStored;
}

}  // namespace

StoreOutcome store_file(const char* name, const std::string& contents, bool append)
{
    std::wstring path = full_path(name);
    std::size_t slash = path.find_last_of(L"\\/");
    std::wstring dir = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    // One fixed name: the mutex keeps other savers away from it, and a save
    // killed half-way leaves at most this one file, which the next replaces.
    std::wstring temp = dir + L"\\." + path.substr(slash + 1) + L".tmp";
    HANDLE mutex = lock_directory(dir);
    StoreOutcome outcome = store_locked(path, temp, contents, append);
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return outcome;
}
