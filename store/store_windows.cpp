// Storing the results file on Windows: write beside, flush to the disk,
// move over with write-through; a lock file in the directory held meanwhile.
// What another program holds (an editor, a spreadsheet, a virus scanner,
// another save) is waited on for a few seconds, then "File open error!".
#include "store/store.h"
#include "store/store_failure.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <windows.h>


using quelmorantis::fp;
using quelmorantis::write_stream;

namespace {

// Called just before the file changes, with the size it will have.
using BeforeChange = std::function<void(std::uint64_t size)>;

// How long a save waits for the lock, or for a file another program holds,
// before it gives up: a stuck program must not hang the contest.
constexpr DWORD kWaitMillis = kStoreWaitSeconds * 1000;
constexpr DWORD kRetryMillis = 50;

// Notes why the store failed: one rule for both platforms.
StoreOutcome failed(StoreOutcome outcome, StoreTrouble why, int error = 0) { return store_failed(outcome, why, error); }

// Whether a refused call was on the file itself or on a new name in its
// folder.
enum class Target { kFile, kFolder };

// What the operator is told of a system error (GetLastError).
StoreOutcome failed_with_error(StoreOutcome outcome, DWORD error, Target target)
{
    StoreTrouble why = StoreTrouble::kOther;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        why = StoreTrouble::kDiskFull;
        break;
    case ERROR_WRITE_PROTECT:
        why = StoreTrouble::kReadOnlyDisk;
        break;
    case ERROR_ACCESS_DENIED:
        why = target == Target::kFile ? StoreTrouble::kReadOnlyFile : StoreTrouble::kFolderClosed;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        why = StoreTrouble::kHeld;
        break;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
        why = StoreTrouble::kDiskGone;
        break;
    default:
        break;
    }
    return failed(outcome, why, static_cast<int>(error));
}

// The same for a failure of the C runtime's stream (errno, from the
// system's error).
StoreOutcome failed_with_errno(StoreOutcome outcome, Target target)
{
    int error = errno;
    switch (error) {
    case ENOSPC:
        return failed(outcome, StoreTrouble::kDiskFull, error);
    case EACCES:
        return failed(outcome, target == Target::kFile ? StoreTrouble::kReadOnlyFile : StoreTrouble::kFolderClosed,
                      error);
    default:
        return failed(outcome, StoreTrouble::kOther, error);
    }
}

std::wstring full_path(const char* name)
{
    wchar_t path[MAX_PATH * 4];
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));  // the name is ASCII
    DWORD n = GetFullPathNameW(wide_name.c_str(), static_cast<DWORD>(std::size(path)), path, nullptr);
    return n > 0 && n < std::size(path) ? std::wstring(path, n) : wide_name;
}

// The file that path names, with every link on the way followed: a linked
// results file stays a link and its target gets the contents. The path
// itself where no file is there yet. *disk_file is false where it names
// something that is no file on a disk (a device, a pipe), to be written
// where it stands, with no file made beside it.
std::wstring resolve_links(const std::wstring& path, bool* disk_file)
{
    *disk_file = true;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    *disk_file = GetFileType(file) == FILE_TYPE_DISK;
    wchar_t final_path[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(file, final_path, static_cast<DWORD>(std::size(final_path)),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (n == 0 || n >= std::size(final_path))
        return path;
    std::wstring resolved(final_path, n);
    // "\\?\C:\..." as the call gives it; a UNC path keeps its prefix.
    if (resolved.compare(0, 4, L"\\\\?\\") == 0 && resolved.compare(4, 4, L"UNC\\") != 0)
        resolved.erase(0, 4);
    return resolved;
}

// A failure that another program's hold on the file explains: worth a
// retry, since editors, scanners, indexers and sync clients let go soon.
bool held_by_another(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Runs attempt until it succeeds, retrying for at most kWaitMillis while
// its failure (GetLastError) is one that held says another program's hold
// explains. False when it did not succeed; GetLastError then tells why.
template <typename Attempt>
bool retry_while(Attempt attempt, bool (*held)(DWORD error))
{
    for (DWORD waited = 0;; waited += kRetryMillis) {
        if (attempt())
            return true;
        if (!held(GetLastError()) || waited >= kWaitMillis)
            return false;
        Sleep(kRetryMillis);
    }
}

template <typename Attempt>
bool retry_while_held(Attempt attempt)
{
    return retry_while(attempt, held_by_another);
}

// Two programs saving into one directory take turns: each holds the
// directory's lock file for the whole of its save, opened with no sharing,
// so that every path to the directory, every session and every network
// client meets the same file. It goes when it is closed. Returns the lock,
// nullptr where the directory takes no file (no lock then), or
// INVALID_HANDLE_VALUE when another save still held it after the wait.
HANDLE lock_directory(const std::wstring& lock_path)
{
    HANDLE lock = INVALID_HANDLE_VALUE;
    bool done = retry_while_held([&] {
        lock = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE)
            return true;
        DWORD error = GetLastError();
        // Denied with no lock file there: the directory takes no new file.
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lock_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            lock = nullptr;
            return true;
        }
        SetLastError(error);
        return false;
    });
    if (done)
        return lock;
    return GetLastError() == ERROR_PATH_NOT_FOUND ? nullptr : INVALID_HANDLE_VALUE;
}

// Opens path with CreateFileW's arguments, retrying while another program
// holds it.
HANDLE open_waiting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    retry_while_held([&] {
        file = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file != INVALID_HANDLE_VALUE;
    });
    return file;
}

// A replace or a move that failed only because another program has the
// old file open (an editor, a scanner, an indexer): worth a retry. A
// refusal of the folder's or the file's permissions (ERROR_ACCESS_DENIED)
// is not: it stays.
bool replace_held(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The same while another program holds the old file of a replace.
template <typename Attempt>
bool retry_replace(Attempt attempt)
{
    return retry_while(attempt, replace_held);
}

// A file system that cannot replace a file keeping what it is (a network
// share of another kind, FAT): the move is all there is.
bool cannot_replace_here(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER ||
           error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// The attributes a new file takes over from the one it replaces by a move:
// what the operator set, nothing a file system or a sync client keeps for
// itself (offline, pinned, sparse, compressed, encrypted and the like).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Puts temp in the place of path. An old file is replaced with ReplaceFileW,
// which keeps its permissions, owner, other streams, creation time and
// attributes; where the file system cannot, and where there is none, temp
// is moved over, with the old file's own attributes.
bool put_in_place(const std::wstring& temp, const std::wstring& path, bool exists, DWORD attributes)
{
    if (exists) {
        // Waited on while another program holds the old file, before the
        // replace: a replace that fails may leave a file of its own beside it.
        HANDLE old = INVALID_HANDLE_VALUE;
        if (!retry_replace([&] {
                old = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
                return old != INVALID_HANDLE_VALUE;
            }))
            return false;
        CloseHandle(old);
        if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
            return true;
        if (!cannot_replace_here(GetLastError()))
            return false;
        SetFileAttributesW(temp.c_str(), attributes & kKeptAttributes);
    }
    return retry_replace([&] {
        return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

// Pushes the folder's entries to the disk, so that the new file is there
// after a power cut; a file system that cannot flush a folder keeps the
// replace as safe as it can.
void flush_folder(const std::wstring& dir)
{
    HANDLE folder = CreateFileW(dir.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return;
    FlushFileBuffers(folder);
    CloseHandle(folder);
}

// The number of names the file path has; 1 where it cannot be told.
DWORD link_count(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known ? info.nNumberOfLinks : 1;
}

// A leftover of a save killed at the wrong moment, whatever it is (a file
// made read-only or hidden, a directory), is cleared away before the next
// temporary is made in its place.
void remove_stale(const std::wstring& temp)
{
    DWORD attributes = GetFileAttributesW(temp.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(temp.c_str());
    else
        DeleteFileW(temp.c_str());
}

// Ends stream, whose writes were ok: pushes the file to the disk and closes
// it, and stream is null after. The C runtime's fclose does not always
// report a failed flush, which is why write_stream has checked the flush
// and the stream's error before.
bool finish_stream(std::FILE*& stream, bool ok)
{
    ok = ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
    ok = std::fclose(stream) == 0 && ok;
    stream = nullptr;
    return ok;
}

// Copies the whole file old into stream.
bool copy_into_stream(std::FILE* stream, HANDLE old)
{
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(old, chunk, sizeof chunk, &got, nullptr))
            return false;
        if (got == 0)
            return true;
        if (std::fwrite(chunk, 1, got, stream) != got)
            return false;
    }
}

// Where no file can be made beside it, the file is written where it stands;
// a failed append is cut back to the old contents.
StoreOutcome store_in_place(const std::wstring& path, std::string_view contents, bool append,
                            const BeforeChange& before_change)
{
    fp = _wfopen(path.c_str(), append ? L"ab" : L"wb");
    if (fp == nullptr)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile);
    long long old_size = _filelengthi64(_fileno(fp));
    before_change((append && old_size > 0 ? static_cast<std::uint64_t>(old_size) : 0) + contents.size());
    bool ok = write_stream(fp, contents);
    if (!ok && append && old_size >= 0)
        _chsize_s(_fileno(fp), old_size);
    if (!finish_stream(fp, ok))
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFile);
    return StoreOutcome::kStored;
}

// Writes the temporary file handle file (what old holds, when given, then
// contents) and pushes it to the disk; closes both.
bool write_temporary(HANDLE file, HANDLE old, std::string_view contents)
{
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    fp = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fp == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(file);
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        return false;
    }
    bool ok = (old == INVALID_HANDLE_VALUE || copy_into_stream(fp, old)) && write_stream(fp, contents);
    ok = finish_stream(fp, ok);
    if (old != INVALID_HANDLE_VALUE)
        CloseHandle(old);
    return ok;
}

StoreOutcome store_locked(const std::wstring& path, const std::wstring& dir, const std::wstring& temp,
                          std::string_view contents, bool append, const BeforeChange& before_change)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A directory, or a file the operator made read-only, stays as it is.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kOther, ERROR_DIRECTORY);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kReadOnlyFile);
    // A file with other names: they all see the new contents only in place.
    if (exists && link_count(path) > 1)
        return store_in_place(path, contents, append, before_change);
    HANDLE old = INVALID_HANDLE_VALUE;
    if (append && exists) {
        old = open_waiting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (old == INVALID_HANDLE_VALUE)  // held by another program all along
            return failed_with_error(StoreOutcome::kOpenFailed, GetLastError(), Target::kFile);
    }
    LARGE_INTEGER old_size = {};
    if (old != INVALID_HANDLE_VALUE && !GetFileSizeEx(old, &old_size)) {
        DWORD error = GetLastError();
        CloseHandle(old);
        return failed_with_error(StoreOutcome::kOpenFailed, error, Target::kFile);
    }
    remove_stale(temp);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        if (error == ERROR_ACCESS_DENIED)
            return store_in_place(path, contents, append, before_change);
        return failed_with_error(StoreOutcome::kOpenFailed, error, Target::kFolder);
    }
    if (!write_temporary(file, old, contents)) {
        failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder);
        DeleteFileW(temp.c_str());
        return StoreOutcome::kWriteFailed;
    }
    before_change(static_cast<std::uint64_t>(old_size.QuadPart) + contents.size());
    if (!put_in_place(temp, path, exists, attributes)) {
        DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        // Still held by another program, or refused by the permissions: the
        // file is as it was, and the operator can remove the cause and save
        // again.
        StoreOutcome outcome =
            replace_held(error) || held_by_another(error) ? StoreOutcome::kOpenFailed : StoreOutcome::kWriteFailed;
        return failed_with_error(outcome, error, Target::kFile);
    }
    flush_folder(dir);
    return StoreOutcome::kStored;
}

}  // namespace

namespace {

StoreOutcome store_resolved(const char* name, std::string_view contents, bool append,
                            const BeforeChange& before_change)
{
    bool disk_file;
    std::wstring path = resolve_links(full_path(name), &disk_file);
    if (!disk_file)
        return store_in_place(path, contents, append, before_change);
    std::size_t slash = path.find_last_of(L"\\/");
    std::wstring dir = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    std::wstring base = path.substr(slash + 1);
    // One fixed name: the lock keeps other savers away from it, and a save
    // killed half-way leaves at most this one file, which the next replaces.
    std::wstring temp = dir + L"\\." + base + L".tmp";
    HANDLE lock = lock_directory(dir + L"\\." + base + L".lock");
    if (lock == INVALID_HANDLE_VALUE)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kHeld);
    StoreOutcome outcome = store_locked(path, dir, temp, contents, append, before_change);
    if (lock != nullptr)
        CloseHandle(lock);
    return outcome;
}

}  // namespace

StoreResult store_file(const char* name, std::string_view contents, bool append, const BeforeChange& before_change)
{
    store_failure_reset();
    return store_result(store_resolved(name, contents, append, before_change));
}

bool store_holds(const char* name, std::uint64_t size, std::string_view contents)
{
    bool disk_file;
    std::wstring path = resolve_links(full_path(name), &disk_file);
    if (!disk_file)
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER file_size, at;
    at.QuadPart = static_cast<LONGLONG>(size - contents.size());
    std::string tail(contents.size(), '\0');
    bool holds = GetFileSizeEx(file, &file_size) && static_cast<std::uint64_t>(file_size.QuadPart) == size &&
                 size >= contents.size() && SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    for (std::size_t got = 0; holds && got < tail.size();) {
        DWORD chunk = tail.size() - got > 65536 ? 65536 : static_cast<DWORD>(tail.size() - got);
        DWORD n = 0;
        holds = ReadFile(file, tail.data() + got, chunk, &n, nullptr) && n > 0;
        got += n;
    }
    CloseHandle(file);
    return holds && tail == contents;
}
