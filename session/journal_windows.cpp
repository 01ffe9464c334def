// The journal's file on Windows: hidden, made with a security descriptor
// that lets only its owner (and the system) open it, opened with no sharing
// at all for the whole run (so a second program cannot open it), appended
// to and pushed to the disk with FlushFileBuffers record by record, and
// removed through its own handle. A link or junction under its name is
// opened as itself, never followed, and refused, as is a file with other
// names or of another owner.
#include "session/journal_file.h"
#include "session/journal_rules.h"

#include <cstdio>
#include <iterator>
#include <windows.h>
#include <aclapi.h>

#include "sysio/windows_io.h"

namespace {

struct JournalFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    JournalTrouble trouble = JournalTrouble::kNone;
};

JournalFile file;

// Notes how the last step ended (kNone: it did not fail), and gives it.
JournalTrouble note_trouble(JournalTrouble why)
{
    file.trouble = why;
    return why;
}

// Why a write into the folder failed.
JournalTrouble trouble_of(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return JournalTrouble::kFolderClosed;
    case ERROR_WRITE_PROTECT:
        return JournalTrouble::kReadOnlyDisk;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return JournalTrouble::kDiskFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return JournalTrouble::kInUse;
    default:
        return JournalTrouble::kUnusable;
    }
}

// Why name could not be opened: where something stands under it, the
// refusal is of that, not of the folder.
JournalTrouble trouble_of_open(const std::wstring& name, DWORD error)
{
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0
                   ? JournalTrouble::kNotAFile
                   : JournalTrouble::kNotOwn;
    return trouble_of(error);
}

// A security descriptor for a new journal: its owner and the system have
// full access, and nothing is inherited from the folder.
struct OwnerOnly {
    SECURITY_DESCRIPTOR descriptor;
    alignas(8) char user[256];
    alignas(8) char acl[512];
    alignas(8) char system[SECURITY_MAX_SID_SIZE];
};

bool owner_only(OwnerOnly* s)
{
    if (!token_sid(TokenUser, s->user, sizeof s->user))
        return false;
    DWORD system_size = sizeof s->system;
    PSID user = reinterpret_cast<TOKEN_USER*>(s->user)->User.Sid;
    PACL acl = reinterpret_cast<PACL>(s->acl);
    return CreateWellKnownSid(WinLocalSystemSid, nullptr, s->system, &system_size) &&
           InitializeAcl(acl, sizeof s->acl, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) &&
           AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, s->system) &&
           InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&s->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

// True when the file's DACL lets anyone but the user, the system and the
// administrators write it, delete it or change its permissions (a NULL
// DACL lets everybody). Reading is not judged: the journal is made for its
// owner alone, and on Windows another's read gives nothing away to change.
bool others_may_change(HANDLE handle)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return true;
    alignas(8) char user[256];
    alignas(8) char system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system, administrators_size = sizeof administrators;
    bool known = token_sid(TokenUser, user, sizeof user) &&
                 CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size) &&
                 CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administrators_size);
    constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER |
                               GENERIC_WRITE | GENERIC_ALL;
    bool others = dacl == nullptr || !known;
    for (DWORD i = 0; !others && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->Mask & kChanges) == 0)
            continue;
        PSID sid = &ace->SidStart;
        others = !EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) && !EqualSid(sid, system) &&
                 !EqualSid(sid, administrators);
    }
    LocalFree(descriptor);
    return others;
}

// True when the file's volume keeps owners and permissions: not a FAT or
// exFAT stick, nor a share that keeps none.
bool volume_keeps_owners(HANDLE handle)
{
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0 ||
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Whether the opened file may be a journal: a file on a disk, no link or
// junction, with this one name, of the operator's own and nobody else may
// change (where the volume keeps owners), and not larger than a journal
// can be.
JournalTrouble check_own(HANDLE handle, std::size_t max_size)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
        return JournalTrouble::kNotAFile;
    bool plain = (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    bool owners_kept = volume_keeps_owners(handle);
    JournalFacts facts = {plain,
                          info.nNumberOfLinks == 1,
                          owners_kept,
                          owners_kept && owned_by_operator(handle),
                          false,
                          owners_kept && others_may_change(handle),
                          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
    return judge_journal(facts, max_size);
}

std::wstring wide(const char* name) { return std::wstring(name, name + std::char_traits<char>::length(name)); }

// The path a handle stands for, every link on the way resolved.
std::wstring final_path(HANDLE handle)
{
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(std::size(path)), FILE_NAME_NORMALIZED);
    return n > 0 && n < std::size(path) ? std::wstring(path, n) : std::wstring();
}

// True when handle is the file name in the current directory itself, not
// one that a link under its name leads to (where the file system does not
// show the link as a reparse point, as wine's Unix links).
bool named_here(HANDLE handle, const std::wstring& name)
{
    HANDLE here = CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (here == INVALID_HANDLE_VALUE)
        return false;
    std::wstring folder = final_path(here);
    CloseHandle(here);
    std::wstring path = final_path(handle);
    return !folder.empty() && CompareStringOrdinal(path.c_str(), -1, (folder + L"\\" + name).c_str(), -1, TRUE) ==
                                  CSTR_EQUAL;
}

bool seek(LONGLONG at, DWORD from)
{
    LARGE_INTEGER distance;
    distance.QuadPart = at;
    return SetFilePointerEx(file.handle, distance, nullptr, from) != 0;
}

}  // namespace

JournalTrouble journal_file_open(const char* name, std::size_t max_size)
{
    OwnerOnly security;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (owner_only(&security))
        attributes.lpSecurityDescriptor = &security.descriptor;
    std::wstring path = wide(name);
    // An existing file is opened as it is; a new one made only where
    // nothing at all stands under the name, not even a link that leads
    // nowhere.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, kFlags, nullptr);
    bool made = false;
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        handle = CreateFileW(path.c_str(), kAccess, 0, &attributes, CREATE_NEW, kFlags, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            return note_trouble(JournalTrouble::kNotAFile);
        made = handle != INVALID_HANDLE_VALUE;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return note_trouble(trouble_of_open(path, GetLastError()));
    JournalTrouble why = check_own(handle, max_size);
    if (why == JournalTrouble::kNone && !named_here(handle, path))
        why = JournalTrouble::kNotAFile;
    if (why != JournalTrouble::kNone) {
        // A journal this run made and may not use goes at once, through
        // its own handle: left there, it would refuse every later start.
        if (made) {
            FILE_DISPOSITION_INFO gone = {TRUE};
            SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
        }
        CloseHandle(handle);
        return note_trouble(why);
    }
    file.handle = handle;
    return note_trouble(JournalTrouble::kNone);
}

bool journal_file_read_at(std::uint64_t at, char* buffer, std::size_t size, std::size_t* got)
{
    *got = 0;
    if (!seek(static_cast<LONGLONG>(at), FILE_BEGIN))
        return false;
    while (*got < size) {
        DWORD chunk = size - *got > 65536 ? 65536 : static_cast<DWORD>(size - *got);
        DWORD n = 0;
        if (!ReadFile(file.handle, buffer + *got, chunk, &n, nullptr))
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

bool journal_file_append(std::string_view bytes, Durability durability)
{
    if (file.handle != INVALID_HANDLE_VALUE && seek(0, FILE_END) && write_all(file.handle, bytes.data(), bytes.size()) &&
        (durability == Durability::kWithNext || FlushFileBuffers(file.handle) != 0))
        return true;
    note_trouble(trouble_of(GetLastError()));
    return false;
}

std::uint64_t journal_file_size()
{
    LARGE_INTEGER size;
    return file.handle != INVALID_HANDLE_VALUE && GetFileSizeEx(file.handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

bool journal_file_cut(std::size_t size)
{
    if (file.handle != INVALID_HANDLE_VALUE && seek(static_cast<LONGLONG>(size), FILE_BEGIN) &&
        SetEndOfFile(file.handle) != 0 && FlushFileBuffers(file.handle) != 0)
        return true;
    note_trouble(trouble_of(GetLastError()));
    return false;
}

JournalTrouble journal_file_trouble() { return file.trouble; }

// A journal opened with no sharing tells nothing of its holder.
long journal_file_holder() { return 0; }

std::string journal_file_written_at()
{
    FILETIME written, local;
    SYSTEMTIME t;
    if (!GetFileTime(file.handle, nullptr, nullptr, &written) || !FileTimeToLocalFileTime(&written, &local) ||
        !FileTimeToSystemTime(&local, &t))
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
    return text;
}

bool journal_file_move_aside(const char* name, const std::string& suffix, std::string* moved)
{
    journal_file_release();
    for (int n = 1; n <= 9; ++n) {
        std::string aside = std::string(name).append(".").append(suffix);
        if (n > 1)
            aside.append(".").append(std::to_string(n));
        // Never over another file: a name that is taken is passed over.
        if (MoveFileExW(wide(name).c_str(), wide(aside.c_str()).c_str(), MOVEFILE_WRITE_THROUGH)) {
            *moved = aside;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

void journal_file_release()
{
    if (file.handle != INVALID_HANDLE_VALUE)
        CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
}

bool journal_file_remove()
{
    if (file.handle == INVALID_HANDLE_VALUE)
        return true;
    // Marked for deletion through the handle that holds it, so that no other
    // program can open it in between; it goes when the handle is closed.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool gone = SetFileInformationByHandle(file.handle, FileDispositionInfo, &disposition, sizeof disposition);
    if (!gone) {
        LARGE_INTEGER start = {};
        gone = SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(file.handle) &&
               FlushFileBuffers(file.handle);
    }
    journal_file_release();
    return gone;
}
