// The journal's file on a POSIX system: opened without following a link,
// taken only when it is the operator's own plain file that nobody else may
// change, flock'ed for the whole run, appended to and fdatasync'ed record by
// record.
#include "session/journal_file.h"
#include "session/journal_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include "sysio/posix_io.h"

namespace {

#if defined(__linux__)
unsigned major_of(dev_t dev) { return major(dev); }
unsigned minor_of(dev_t dev) { return minor(dev); }
#else
unsigned major_of(dev_t) { return ~0u; }
unsigned minor_of(dev_t) { return ~0u; }
#endif

struct JournalFile {
    int fd = -1;
    std::string name;
    JournalTrouble trouble = JournalTrouble::kNone;  // why the last step failed
    // The file another program holds, as the descriptor that failed to lock
    // it saw it: its holder is looked up by it, never by the name, which a
    // colleague could have pointed elsewhere meanwhile.
    bool held_known = false;
    dev_t held_device = 0;
    ino_t held_inode = 0;
};

JournalFile file;

// Notes how the last step ended (kNone: it did not fail), and gives it.
JournalTrouble note_trouble(JournalTrouble why)
{
    file.trouble = why;
    return why;
}

// Why a write into the folder failed.
JournalTrouble trouble_of(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return JournalTrouble::kFolderClosed;
    case EROFS:
        return JournalTrouble::kReadOnlyDisk;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return JournalTrouble::kDiskFull;
    default:
        return JournalTrouble::kUnusable;
    }
}

// Why an existing name could not be opened as a journal.
JournalTrouble trouble_of_existing(int error)
{
    switch (error) {
    case ELOOP:  // a symbolic link
    case EISDIR:
    case ENXIO:  // a device without its driver, a socket
    case ENOTDIR:
        return JournalTrouble::kNotAFile;
    case EACCES:  // another user's file, or the kernel's protected_regular rule
    case EPERM:
        return JournalTrouble::kNotOwn;
    default:
        return trouble_of(error);
    }
}

// A new name in a directory outlives a power cut only once the directory
// is on the disk too; sync_names syncs a folder that may not be read
// through the disk it lies on. fd is a file in it.
bool sync_current_directory(int fd)
{
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = sync_names(dir, fd);
    if (dir >= 0)
        close(dir);
    return synced;
}

// Whether the opened file may be a journal: a plain file of the operator's
// own, with this one name, that neither the group nor others may read or
// change, and not larger than a journal can be.
JournalTrouble check_own(int fd, std::size_t max_size)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return JournalTrouble::kUnusable;
    JournalFacts facts = {S_ISREG(st.st_mode), st.st_nlink == 1, true, st.st_uid == geteuid(),
                          (st.st_mode & 055) != 0, (st.st_mode & 022) != 0, static_cast<std::uint64_t>(st.st_size)};
    return judge_journal(facts, max_size);
}

// Opens the journal, checks it and takes its lock without waiting.
// O_NOFOLLOW and O_NONBLOCK: a link planted in its place is refused, and a
// FIFO never holds the start up. O_CREAT on an existing file too, so that
// the kernel's rules for files planted in shared folders (protected_regular,
// protected_fifos) apply. Nothing is locked before the checks have passed.
bool still_named(int fd, const char* name);

// Closes a journal this run made and may not use (a disk that keeps no
// permission bits shows it open to all), and removes it while it is still
// the file under the name: left there, it would refuse every later start.
void drop_made(int fd, const char* name)
{
    if (still_named(fd, name))
        unlink(name);
    close(fd);
}

JournalTrouble open_locked(const char* name, std::size_t max_size, int* opened)
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(name, kFlags | O_EXCL, 0600);
    bool made = fd >= 0;
    if (fd < 0 && errno != EEXIST)
        return trouble_of(errno);
    if (fd < 0 && (fd = open(name, kFlags, 0600)) < 0)
        return trouble_of_existing(errno);
    if (JournalTrouble why = check_own(fd, max_size); why != JournalTrouble::kNone) {
        made ? drop_made(fd, name) : static_cast<void>(close(fd));
        return why;
    }
    if (retry_interrupted([fd] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        int error = errno;
        struct stat held;
        file.held_known = error == EWOULDBLOCK && fstat(fd, &held) == 0;
        if (file.held_known) {
            file.held_device = held.st_dev;
            file.held_inode = held.st_ino;
        }
        made ? drop_made(fd, name) : static_cast<void>(close(fd));
        return error == EWOULDBLOCK ? JournalTrouble::kInUse : JournalTrouble::kUnusable;
    }
    if (made && !sync_current_directory(fd)) {
        int error = errno;
        unlink(name);  // a journal the power could take away protects nothing
        close(fd);
        return trouble_of(error);
    }
    *opened = fd;
    return JournalTrouble::kNone;
}

// True when fd is still the file that name stands for: a program that
// finished may have removed the file between our open and our lock.
bool still_named(int fd, const char* name)
{
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

JournalTrouble journal_file_open(const char* name, std::size_t max_size)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = -1;
        if (JournalTrouble why = open_locked(name, max_size, &fd); why != JournalTrouble::kNone)
            return note_trouble(why);
        if (still_named(fd, name)) {
            // Opened without waiting for a FIFO; written waiting, as a file is.
            int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                close(fd);
                return note_trouble(JournalTrouble::kUnusable);
            }
            file.fd = fd;
            file.name = name;
            return note_trouble(JournalTrouble::kNone);
        }
        close(fd);
    }
    return note_trouble(JournalTrouble::kUnusable);
}

bool journal_file_read_at(std::uint64_t at, char* buffer, std::size_t size, std::size_t* got)
{
    *got = 0;
    while (*got < size) {
        ssize_t n = retry_interrupted(
            [&] { return pread(file.fd, buffer + *got, size - *got, static_cast<off_t>(at + *got)); });
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

bool journal_file_append(std::string_view bytes, Durability durability)
{
    errno = EBADF;  // no file open
    if (file.fd >= 0 && lseek(file.fd, 0, SEEK_END) >= 0 && write_all(file.fd, bytes.data(), bytes.size()) &&
        (durability == Durability::kWithNext || sync_file_data(file.fd)))
        return true;
    note_trouble(trouble_of(errno));
    return false;
}

std::uint64_t journal_file_size()
{
    struct stat st;
    return file.fd >= 0 && fstat(file.fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool journal_file_cut(std::size_t size)
{
    errno = EBADF;
    if (file.fd >= 0 && ftruncate(file.fd, static_cast<off_t>(size)) == 0 && sync_file_data(file.fd))
        return true;
    note_trouble(trouble_of(errno));
    return false;
}

JournalTrouble journal_file_trouble() { return file.trouble; }

long journal_file_holder()
{
    // Linux lists every lock in /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234
    // 08:01:5678 0 EOF", the device's numbers in hexadecimal. Elsewhere the
    // file is missing and the holder stays unknown.
    if (!file.held_known)
        return 0;
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return 0;
    long holder = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16];
        long pid;
        unsigned major, minor;
        unsigned long long inode;
        if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == file.held_inode && major == major_of(file.held_device) &&
            minor == minor_of(file.held_device) && pid > 0)
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

std::string journal_file_written_at()
{
    struct stat st;
    struct tm local;
    char text[32];
    if (fstat(file.fd, &st) != 0 || localtime_r(&st.st_mtime, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
        return "";
    return text;
}

// Renames from to to unless to exists: atomically where the system can
// (renameat2 with RENAME_NOREPLACE), else by a second name made with link,
// which fails on an existing one, then the first removed.
bool rename_no_replace(const char* from, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    if (link(from, to) != 0)
        return false;
    if (unlink(from) == 0)
        return true;
    int error = errno;
    unlink(to);  // both names would be this journal: the new one goes again
    errno = error;
    return false;
}

bool journal_file_move_aside(const char* name, const std::string& suffix, std::string* moved)
{
    bool done = false;
    for (int n = 1; n <= 9 && !done; ++n) {
        std::string aside = std::string(name).append(".").append(suffix);
        if (n > 1)
            aside.append(".").append(std::to_string(n));
        // Only the file this run opened and checked is moved, and never
        // over a file: a name taken, even at the last moment, is passed by.
        if (!still_named(file.fd, name))
            break;
        if (!rename_no_replace(name, aside.c_str())) {
            if (errno == EEXIST)
                continue;
            break;
        }
        sync_current_directory(file.fd);
        *moved = aside;
        done = true;
    }
    journal_file_release();
    return done;
}

void journal_file_release()
{
    if (file.fd >= 0)
        close(file.fd);
    file.fd = -1;
}

bool journal_file_remove()
{
    if (file.fd < 0)
        return true;
    // Removed while still locked, so that no other program can take it
    // over in between, and only while the name is still this file.
    bool gone = false;
    if (still_named(file.fd, file.name.c_str()) && unlink(file.name.c_str()) == 0)
        gone = sync_current_directory(file.fd);
    if (!gone)
        gone = ftruncate(file.fd, 0) == 0 && sync_file_data(file.fd);
    journal_file_release();
    return gone;
}
