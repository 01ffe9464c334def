// Storing a file on Windows: write beside and flush to the disk (the
// prepare), replace or move over with write-through and flush the folder
// (the commit); a lock file in the directory held from the one to the other.
// What another program holds (an editor, a spreadsheet, a virus scanner,
// another save) is waited on for a few seconds, then "File open error!".
#include "store/store.h"
#include "store/store_failure.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "sysio/windows_io.h"


namespace {

// How long a save waits for the lock, or for a file another program holds,
// before it gives up: a stuck program must not hang the contest.
constexpr DWORD kWaitMillis = kStoreWaitSeconds * 1000;
constexpr DWORD kRetryMillis = 50;

// Notes why the store failed and at which step: one rule for both platforms.
StoreOutcome failed(StoreOutcome outcome, StoreTrouble why, StoreStep step, int error = 0)
{
    return store_failed(outcome, why, step, error);
}

// Whether a refused call was on the file itself or on a new name in its
// folder.
enum class Target { kFile, kFolder };

// What the operator is told of a system error (GetLastError).
StoreOutcome failed_with_error(StoreOutcome outcome, DWORD error, Target target, StoreStep step)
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
    return failed(outcome, why, step, static_cast<int>(error));
}

// The same for a failure of the C runtime's stream (errno, from the
// system's error).
StoreOutcome failed_with_errno(StoreOutcome outcome, Target target, StoreStep step)
{
    int error = errno;
    switch (error) {
    case ENOSPC:
        return failed(outcome, StoreTrouble::kDiskFull, step, error);
    case EACCES:
        return failed(outcome, target == Target::kFile ? StoreTrouble::kReadOnlyFile : StoreTrouble::kFolderClosed,
                      step, error);
    default:
        return failed(outcome, StoreTrouble::kOther, step, error);
    }
}

// name as the program got it (the results file's own name, or one from
// the command line, which reaches the program as UTF-8 from its UTF-16
// original, so that any name works whatever the code page) made whole, in
// UTF-16, however long.
std::wstring full_path(const char* name)
{
    int length = static_cast<int>(std::char_traits<char>::length(name));
    int wide_size = MultiByteToWideChar(CP_UTF8, 0, name, length, nullptr, 0);
    std::wstring wide_name(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, length, wide_name.data(), wide_size);
    DWORD size = GetFullPathNameW(wide_name.c_str(), 0, nullptr, nullptr);
    std::wstring path(size, L'\0');
    DWORD n = size > 0 ? GetFullPathNameW(wide_name.c_str(), size, path.data(), nullptr) : 0;
    if (n == 0 || n >= size)
        return wide_name;
    path.resize(n);
    return path;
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

// The same for the replace and the move themselves, which also meet a
// scanner or a sync client that opened the new temporary as it appeared,
// and a file whose deletion another program has pending (both give
// ERROR_ACCESS_DENIED). A file the operator made read-only is never tried
// this far: its reason is told at the prepare.
bool put_held(DWORD error) { return replace_held(error) || error == ERROR_ACCESS_DENIED; }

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
        if (retry_while(
                [&] { return ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr,
                                          nullptr) != 0; },
                put_held))
            return true;
        if (!cannot_replace_here(GetLastError()))
            return false;
    }
    // Moved, the new file keeps the temporary's attributes (hidden, not
    // indexed): it takes the old file's own, or none.
    DWORD kept = exists ? attributes & kKeptAttributes : 0;
    SetFileAttributesW(temp.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    return retry_while(
        [&] {
            return MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        },
        put_held);
}

// Pushes the folder's entries to the disk, so that the new file is there
// after a power cut. A file system that cannot flush a folder (FAT, a
// share: ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED on the folder's open)
// keeps the replace, written through, as safe as it can; any other failure
// is one.
bool flush_folder(const std::wstring& dir)
{
    HANDLE folder = CreateFileW(dir.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED;
    bool flushed = FlushFileBuffers(folder) != 0 || GetLastError() == ERROR_INVALID_FUNCTION ||
                   GetLastError() == ERROR_ACCESS_DENIED;
    DWORD error = GetLastError();
    CloseHandle(folder);
    SetLastError(error);
    return flushed;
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

// A leftover of this user's save killed at the wrong moment, whatever it is
// (a file made read-only or hidden, a directory), is cleared away before the
// next temporary is made in its place; another user's is left alone, and the
// temporary is then made with a name of its own (make_temporary).
bool remove_stale(const std::wstring& temp)
{
    DWORD attributes = GetFileAttributesW(temp.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    HANDLE stale = CreateFileW(temp.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool own = stale != INVALID_HANDLE_VALUE && owned_by_operator(stale);
    if (stale != INVALID_HANDLE_VALUE)
        CloseHandle(stale);
    if (!own)
        return false;
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryW(temp.c_str()) != 0;
    return DeleteFileW(temp.c_str()) != 0;
}

// Ends stream, whose writes were ok: pushes the file to the disk and closes
// it, and stream is null after. The C runtime's fclose does not always
// report a failed flush, which is why write_stream has checked the flush
// and the stream's error before. *step says which step failed.
bool finish_stream(std::FILE*& stream, bool ok, StoreStep* step)
{
    if (ok && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == 0) {
        ok = false;
        *step = StoreStep::kSync;
        errno = GetLastError() == ERROR_DISK_FULL || GetLastError() == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
    }
    int error = errno;
    ok = std::fclose(stream) == 0 && ok;
    if (!ok && *step == StoreStep::kSync)
        errno = error;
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

// ---- the two steps -----------------------------------------------------------

// How the prepared store puts the contents in place.
enum class Way {
    kNone,     // nothing prepared
    kBeside,   // a temporary written and flushed, to be put over the file
    kInPlace,  // the file to be written where it stands
};

// The store between its prepare and its commit.
struct Prepared {
    Way way = Way::kNone;
    HANDLE lock = nullptr;  // the save lock, or nullptr where the folder takes none
    std::wstring path, dir, temp;
    bool exists = false;
    DWORD attributes = 0;
    StoreMode mode = StoreMode::kReplace;
    std::string_view contents;
    std::string joined;  // an append's contents after a line end, where the file ends in a torn line
};

Prepared prepared;
PreparedSlots<Prepared> slots;

// Lets everything the store holds go: the temporary (removed unless put in
// place) and the lock, which goes with its handle.
void release_prepared()
{
    if (prepared.way == Way::kBeside)
        DeleteFileW(prepared.temp.c_str());
    if (prepared.lock != nullptr && prepared.lock != INVALID_HANDLE_VALUE)
        CloseHandle(prepared.lock);
    prepared.lock = nullptr;
    prepared.joined.clear();
    prepared.way = Way::kNone;
}

// The size the file path has now; 0 where there is none.
std::uint64_t size_now(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Puts a line end before the contents of the append prepared where the old
// file, of size bytes, ends in a torn line; its pointer back at its start.
void start_on_a_line_of_its_own(HANDLE old, std::uint64_t size)
{
    char last = '\n';
    if (size > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(size - 1);
        at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
        DWORD got = 0;
        if (!ReadFile(old, &last, 1, &got, &at) || got != 1)
            last = '\n';
        LARGE_INTEGER start = {};
        SetFilePointerEx(old, start, nullptr, FILE_BEGIN);
    }
    std::string_view line_end = line_end_before_append(size, last, prepared.contents);
    if (line_end.empty())
        return;
    prepared.joined.assign(line_end).append(prepared.contents);
    prepared.contents = prepared.joined;
}

// Where no file can be made beside it, the file is written where it stands,
// by the commit: opening it for writing already cuts it.
StoreOutcome prepare_in_place(std::uint64_t* size)
{
    prepared.way = Way::kInPlace;
    std::uint64_t old = prepared.mode == StoreMode::kAppend ? size_now(prepared.path) : 0;
    *size = old + prepared.contents.size();
    return StoreOutcome::kStored;
}

// Writes the file where it stands; a failed append is cut back to the old
// contents.
StoreOutcome commit_in_place()
{
    bool append = prepared.mode == StoreMode::kAppend;
    std::FILE* stream = _wfopen(prepared.path.c_str(), append ? L"ab" : L"wb");
    if (stream == nullptr)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
    long long old_size = _filelengthi64(_fileno(stream));
    StoreStep step = StoreStep::kWrite;
    bool ok = write_stream(stream, prepared.contents);
    if (!ok && append && old_size >= 0) {
        // Cut back to the old contents; should that fail too, the write's
        // failure is still the one told.
        int error = errno;
        _chsize_s(_fileno(stream), old_size);
        errno = error;
    }
    if (!finish_stream(stream, ok, &step))
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFile, step);
    return StoreOutcome::kStored;
}

// Writes the temporary file handle file (what old holds, when given, then
// contents) and pushes it to the disk; closes both.
bool write_temporary(HANDLE file, HANDLE old, std::string_view contents, StoreStep* step)
{
    *step = StoreStep::kWrite;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(file);
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        return false;
    }
    bool ok = (old == INVALID_HANDLE_VALUE || copy_into_stream(stream, old)) && write_stream(stream, contents);
    ok = finish_stream(stream, ok, step);
    if (old != INVALID_HANDLE_VALUE)
        CloseHandle(old);
    return ok;
}

// Writes the new contents (an append's old ones first) to the temporary
// beside the file and pushes it to the disk, the lock held.
StoreOutcome prepare_beside(std::uint64_t* size)
{
    const std::wstring& path = prepared.path;
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    prepared.exists = exists;
    prepared.attributes = attributes;
    // A directory, or a file the operator made read-only, stays as it is.
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kOther, StoreStep::kOpen, ERROR_DIRECTORY);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kReadOnlyFile, StoreStep::kOpen);
    // A file with other names: they all see the new contents only in place.
    if (exists && link_count(path) > 1)
        return prepare_in_place(size);
    // A file another program holds (a spreadsheet program has it open) is
    // found here, before anything is written: stored together with others,
    // none of them is replaced while this one cannot be.
    if (exists && prepared.mode == StoreMode::kReplace) {
        HANDLE held = open_waiting(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (held == INVALID_HANDLE_VALUE)
            return failed_with_error(StoreOutcome::kOpenFailed, GetLastError(), Target::kFile, StoreStep::kOpen);
        CloseHandle(held);
    }
    HANDLE old = INVALID_HANDLE_VALUE;
    if (prepared.mode == StoreMode::kAppend && exists) {
        old = open_waiting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (old == INVALID_HANDLE_VALUE)  // held by another program all along
            return failed_with_error(StoreOutcome::kOpenFailed, GetLastError(), Target::kFile, StoreStep::kOpen);
    }
    LARGE_INTEGER old_size = {};
    if (old != INVALID_HANDLE_VALUE && !GetFileSizeEx(old, &old_size)) {
        DWORD error = GetLastError();
        CloseHandle(old);
        return failed_with_error(StoreOutcome::kOpenFailed, error, Target::kFile, StoreStep::kOpen);
    }
    if (old != INVALID_HANDLE_VALUE)
        start_on_a_line_of_its_own(old, static_cast<std::uint64_t>(old_size.QuadPart));
    // Another user's leftover under the usual name stays; this save takes a
    // name of its own.
    if (!remove_stale(prepared.temp))
        prepared.temp += L"." + std::to_wstring(GetCurrentProcessId());
    // Hidden and kept out of the index: nobody's business while it is made.
    HANDLE file = CreateFileW(prepared.temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (old != INVALID_HANDLE_VALUE)
            CloseHandle(old);
        if (error == ERROR_ACCESS_DENIED)
            return prepare_in_place(size);
        return failed_with_error(StoreOutcome::kOpenFailed, error, Target::kFolder, StoreStep::kOpen);
    }
    prepared.way = Way::kBeside;  // from here on, the temporary goes with a failure
    StoreStep step;
    if (!write_temporary(file, old, prepared.contents, &step))
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder, step);
    *size = static_cast<std::uint64_t>(old_size.QuadPart) + prepared.contents.size();
    return StoreOutcome::kStored;
}

StoreOutcome commit_beside()
{
    if (!put_in_place(prepared.temp, prepared.path, prepared.exists, prepared.attributes)) {
        DWORD error = GetLastError();
        // Still held by another program, or refused by the permissions: the
        // file is as it was, and the operator can remove the cause and save
        // again.
        StoreOutcome outcome =
            replace_held(error) || held_by_another(error) ? StoreOutcome::kOpenFailed : StoreOutcome::kWriteFailed;
        return failed_with_error(outcome, error, Target::kFile, StoreStep::kReplace);
    }
    prepared.way = Way::kNone;  // in place: nothing to remove
    if (!flush_folder(prepared.dir))
        return failed_with_error(StoreOutcome::kWriteFailed, GetLastError(), Target::kFolder, StoreStep::kFolderSync);
    return StoreOutcome::kStored;
}

StoreOutcome prepare(const char* name, std::uint64_t* size)
{
    bool disk_file;
    prepared.path = resolve_links(full_path(name), &disk_file);
    if (!disk_file)
        return prepare_in_place(size);
    std::size_t slash = prepared.path.find_last_of(L"\\/");
    prepared.dir = slash == std::wstring::npos ? L"." : prepared.path.substr(0, slash);
    std::wstring base = prepared.path.substr(slash + 1);
    // One fixed name: the lock keeps other savers away from it, and a save
    // killed half-way leaves at most this one file, which the next replaces.
    prepared.temp = prepared.dir + L"\\." + base + L".tmp";
    HANDLE lock = lock_directory(prepared.dir + L"\\." + base + L".lock");
    if (lock == INVALID_HANDLE_VALUE)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kHeld, StoreStep::kLock);
    prepared.lock = lock;
    return prepare_beside(size);
}

}  // namespace

// Windows keeps no permission bits to narrow: most_open has nothing to do.
StoreOutcome platform_prepare(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size,
                              MostOpen)
{
    prepared.mode = mode;
    prepared.contents = contents;
    return prepare(name, size);
}

// Only a file on a disk is read: a console, a pipe or a device under the
// name would wait or give something else.
std::FILE* platform_open_to_read(const char* name, ReadFacts* facts)
{
    bool disk_file;
    std::wstring path = resolve_links(full_path(name), &disk_file);
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        store_failed(StoreOutcome::kOpenFailed, StoreTrouble::kOther, StoreStep::kOpen, errno);
        return nullptr;
    }
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        std::fclose(file);
        store_failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
        return nullptr;
    }
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) {
        store_failed(StoreOutcome::kOpenFailed, StoreTrouble::kOther, StoreStep::kOpen, errno);
        std::fclose(file);
        return nullptr;
    }
    facts->mode = 0666;
    facts->size = static_cast<std::uint64_t>(st.st_size);
    facts->modified = st.st_mtime;
    return file;
}

bool store_seek(std::FILE* file, std::uint64_t offset)
{
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

StoreOutcome platform_commit()
{
    if (prepared.way == Way::kBeside)
        return commit_beside();
    if (prepared.way == Way::kInPlace)
        return commit_in_place();
    return StoreOutcome::kWriteFailed;  // nothing prepared
}

void platform_release() { release_prepared(); }

void platform_select(std::size_t slot) { select_slot(prepared, slots, slot); }

namespace {

// Whether the size bytes of file from at on are the first size bytes of
// contents (size at most contents' length), read a chunk at a time.
bool file_part_is(HANDLE file, std::uint64_t at, std::size_t size, std::string_view contents)
{
    LARGE_INTEGER from;
    from.QuadPart = static_cast<LONGLONG>(at);
    if (!SetFilePointerEx(file, from, nullptr, FILE_BEGIN))
        return false;
    std::string part(size, '\0');
    for (std::size_t got = 0; got < size;) {
        DWORD chunk = size - got > 65536 ? 65536 : static_cast<DWORD>(size - got);
        DWORD n = 0;
        if (!ReadFile(file, part.data() + got, chunk, &n, nullptr) || n == 0)
            return false;
        got += n;
    }
    return contents.compare(0, size, part) == 0;
}

}  // namespace

void store_cut_torn_append(const char* name, std::uint64_t old_size, std::string_view contents)
{
    bool disk_file;
    std::wstring path = resolve_links(full_path(name), &disk_file);
    if (!disk_file)
        return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size, at;
    at.QuadPart = static_cast<LONGLONG>(old_size);
    std::uint64_t now = GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
    if (now > old_size && now - old_size < contents.size() &&
        file_part_is(file, old_size, static_cast<std::size_t>(now - old_size), contents) &&
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file))
        FlushFileBuffers(file);
    CloseHandle(file);
}

long long store_changed_at(const char* name, std::uint64_t size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(full_path(name).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) != size)
        return 0;
    // 100-nanosecond steps since 1601, as seconds since 1970.
    std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
    return static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
}

bool platform_remove(const char* name) { return DeleteFileW(full_path(name).c_str()) != 0; }

// Windows writes in place only a file with several names, where the lock
// keeps other savers away; it leaves no finished copy to complete from.
void store_complete_interrupted(const char*) {}

namespace {

// A path as the store takes names: UTF-8.
std::string utf8_path(const std::wstring& path)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace

bool platform_prepared_paths(std::string* temporary, std::string* file)
{
    if (prepared.way != Way::kBeside)
        return false;
    *temporary = utf8_path(prepared.temp);
    *file = utf8_path(prepared.path);
    return true;
}

bool platform_write_record(const std::string& path, std::string_view contents)
{
    std::wstring wide = full_path(path.c_str());
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
                 written == contents.size() && FlushFileBuffers(file);
    CloseHandle(file);
    std::size_t slash = wide.find_last_of(L"\\/");
    if (whole && slash != std::wstring::npos)
        whole = flush_folder(wide.substr(0, slash));
    if (!whole)
        DeleteFileW(wide.c_str());
    return whole;
}

bool platform_read_record(const std::string& path, std::string* contents)
{
    HANDLE file = CreateFileW(full_path(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    bool small = GetFileSizeEx(file, &size) && size.QuadPart < 65536;
    contents->assign(small ? static_cast<std::size_t>(size.QuadPart) : 0, '\0');
    DWORD got = 0;
    bool read_whole = small && ReadFile(file, contents->data(), static_cast<DWORD>(contents->size()), &got, nullptr) &&
                      got == contents->size();
    CloseHandle(file);
    return read_whole;
}

bool platform_move_over(const std::string& from, const std::string& to)
{
    // Only the temporary a save of that very file makes: ".<name>.tmp".
    std::wstring wide_from = full_path(from.c_str()), wide_to = full_path(to.c_str());
    std::size_t from_slash = wide_from.find_last_of(L"\\/"), to_slash = wide_to.find_last_of(L"\\/");
    if (from_slash == std::wstring::npos || to_slash == std::wstring::npos ||
        wide_from.substr(0, from_slash) != wide_to.substr(0, to_slash) ||
        wide_from.substr(from_slash + 1) != L"." + wide_to.substr(to_slash + 1) + L".tmp")
        return false;
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 &&
           flush_folder(wide_to.substr(0, to_slash));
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
    LARGE_INTEGER file_size;
    bool holds = GetFileSizeEx(file, &file_size) && static_cast<std::uint64_t>(file_size.QuadPart) == size &&
                 size >= contents.size() && file_part_is(file, size - contents.size(), contents.size(), contents);
    CloseHandle(file);
    return holds;
}
