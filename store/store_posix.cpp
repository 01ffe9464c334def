// Storing a file on a POSIX system: write beside and flush to the disk (the
// prepare), rename over and flush the directory (the commit); a lock file
// beside the file held from the one to the other. Where a rename cannot keep what the file is (its
// owner and group, its other names, a file mounted in its place), the file
// is written in place, as fopen would, the lock held before anything is cut.
//
// The folder is opened once, once the links to the file are resolved, and
// every name in it is reached relative to it and without following a link:
// the file written is the file that was checked, whatever is swapped in
// meanwhile.
#include "store/store.h"
#include "store/store_failure.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sysio/posix_io.h"

#if defined(__linux__)
#include <linux/fs.h>    // FICLONE
#include <sys/random.h>  // getrandom
#endif


namespace {

// Symbolic links followed on the way to the file, at most; a longer chain
// is left for open to refuse.
constexpr int kMaxLinks = 40;

// How long a save waits for another program's save to end before it gives
// up with "File open error!": a saver that is stopped or stuck, or anybody
// holding the lock, must not hang this one with no word.
constexpr int kLockWaitMillis = kStoreWaitSeconds * 1000;
constexpr int kLockRetryMillis = 20;

// Notes why the store failed and at which step: one rule for both platforms.
StoreOutcome failed(StoreOutcome outcome, StoreTrouble why, StoreStep step, int error = 0)
{
    return store_failed(outcome, why, step, error);
}

// What the operator is told of errno; the target says whether the failing
// call was on the file itself or on a new name in its folder.
enum class Target { kFile, kFolder };

StoreOutcome failed_with_errno(StoreOutcome outcome, Target target, StoreStep step)
{
    int error = errno;
    StoreTrouble why = StoreTrouble::kOther;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        why = StoreTrouble::kDiskFull;
        break;
    case EROFS:
        why = StoreTrouble::kReadOnlyDisk;
        break;
    case EACCES:
    case EPERM:
        why = target == Target::kFile ? StoreTrouble::kReadOnlyFile : StoreTrouble::kFolderClosed;
        break;
    case ELOOP:
        why = StoreTrouble::kNotOwn;
        break;
    case ENXIO:
    case EPIPE:
        why = StoreTrouble::kNotAFile;  // a pipe or a device that no program reads
        break;
    case EIO:
    case ENODEV:
    case ESTALE:
    case ENOTCONN:
        why = StoreTrouble::kDiskGone;
        break;
    default:
        break;
    }
    return failed(outcome, why, step, error);
}

// Sets fd's permission bits to mode; true also where the file system keeps
// no such bits (a FAT stick: EPERM, EOPNOTSUPP), which is all it can do.
bool set_mode(int fd, mode_t mode)
{
    return fchmod(fd, mode) == 0 || errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP;
}

// The directory part of path, with its final '/'; empty for a bare name.
std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The user's name as the operator knows it, or the number where the system
// has none.
std::string owner_name(uid_t uid)
{
    struct passwd entry, *found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

// A link is followed only when it is the operator's own or root's, in any
// folder, whatever the kernel's own rule says: a colleague's link under
// the results file's name must not turn the save against the operator's
// notes. The link and its owner are noted for the reason.
bool may_follow(const std::string& link_path, const struct stat& link)
{
    if (link.st_uid == geteuid() || link.st_uid == 0)
        return true;
    store_note_in_the_way(link_path, owner_name(link.st_uid));
    return false;
}

// The file that name stands for: name itself, or the end of its chain of
// symbolic links, so that a linked results file stays a link and its target
// gets the new contents. False when a link on the way may not be followed.
bool resolve_links(const std::string& name, std::string* resolved)
{
    std::string path = name;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        if (!may_follow(path, st))
            return false;
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target)
            break;
        std::string link(target, static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : directory_of(path) + link;
    }
    *resolved = path;
    return true;
}

// The permission bits that fopen gives a new file.
mode_t creation_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Copies everything that can be read from the descriptor from to stream.
bool copy_into(std::FILE* stream, int from)
{
    char chunk[16384];
    for (;;) {
        ssize_t n = retry_interrupted([&] { return read(from, chunk, sizeof chunk); });
        if (n <= 0)
            return n == 0;
        if (std::fwrite(chunk, 1, static_cast<std::size_t>(n), stream) != static_cast<std::size_t>(n))
            return false;
    }
}

// How a copy inside the kernel went: done (every byte copied), not possible
// here (nothing copied: the program copies), or failed.
enum class KernelCopy { kDone, kCannot, kFailed };

// An error that says this file system, or these descriptors, cannot copy
// inside the kernel: the program copies itself then.
bool cannot_copy_here(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY ||
           error == EBADF || error == EPERM;
}

// Copies all of old_fd into the new file fd without passing the bytes
// through the program: the file system shares the blocks where it can
// (FICLONE), or copies them itself (copy_file_range). fd's offset ends at
// the end of the copy.
#if defined(__linux__)
KernelCopy copy_in_kernel(int fd, int old_fd)
{
    if (ioctl(fd, FICLONE, old_fd) == 0)
        return lseek(fd, 0, SEEK_END) >= 0 ? KernelCopy::kDone : KernelCopy::kFailed;
    for (bool copied_any = false;;) {
        ssize_t n = copy_file_range(old_fd, nullptr, fd, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0)
            return KernelCopy::kDone;
        if (errno == EINTR)
            continue;
        return !copied_any && cannot_copy_here(errno) ? KernelCopy::kCannot : KernelCopy::kFailed;
    }
}
#else
// Elsewhere the kernel offers no copy of its own: the program copies.
KernelCopy copy_in_kernel(int, int) { return KernelCopy::kCannot; }
#endif

// Writes, through a stream over the descriptor fd, what can be read from
// old_fd (when not -1) and then contents; closes the stream, fd staying
// open. With sync, also flushes the file to the disk. False when a step
// failed: *step is which, errno why.
enum class Sync { kNo, kYes };

bool write_through_stream(int fd, int old_fd, std::string_view contents, Sync sync, StoreStep* step)
{
    *step = StoreStep::kWrite;
    KernelCopy copy = old_fd < 0 ? KernelCopy::kCannot : copy_in_kernel(fd, old_fd);
    if (copy == KernelCopy::kFailed)
        return false;
    int stream_fd = dup(fd);  // shares fd's offset: the contents go after the copy
    std::FILE* stream = stream_fd < 0 ? nullptr : fdopen(stream_fd, "w");
    if (stream == nullptr) {
        if (stream_fd >= 0)
            close(stream_fd);
        return false;
    }
    bool ok = (copy == KernelCopy::kDone || old_fd < 0 || copy_into(stream, old_fd)) && write_stream(stream, contents);
    int error = errno;  // of the step that failed, not of the close after it
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && sync == Sync::kYes && !sync_file(fd)) {
        ok = false;
        error = errno;
        *step = StoreStep::kSync;
    }
    errno = error;
    return ok;
}

// Gives the new file fd the owner and group of the file it replaces, so
// that a colleague's save, or root's, leaves the file theirs as it was.
// False where they cannot be kept.
bool keep_owner(int fd, const struct stat& old)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    return (st.st_uid == old.st_uid && st.st_gid == old.st_gid) || fchown(fd, old.st_uid, old.st_gid) == 0;
}

// A rename that cannot replace this file where it stands: one that belongs
// to another in a sticky directory (EPERM), a mount point (EBUSY), or a file
// mounted from elsewhere (EXDEV).
bool rename_cannot_replace(int error) { return error == EPERM || error == EBUSY || error == EXDEV; }

// How the folder is opened: for its names alone (search permission is all
// it takes) where the system can.
#if defined(O_PATH)
constexpr int kFolderOpen = O_PATH;
#elif defined(O_SEARCH)
constexpr int kFolderOpen = O_SEARCH;
#else
constexpr int kFolderOpen = O_RDONLY;
#endif

// Opens the folder dir (with flags, and O_DIRECTORY) one component at a
// time, as OpenSSH's safe_path judges a path: a link on the way, a folder's
// as much as a file's, is followed only when it is the operator's or
// root's (may_follow), so that a colleague who renames a folder and puts
// his link in its place cannot steer the save into another folder. -1
// where it cannot be opened (errno tells) or a link may not be followed
// (noted, errno ELOOP).
int open_folder(const std::string& dir, int flags)
{
    std::vector<std::string> rest;  // the components still to walk, last first
    auto push_path = [&rest](const std::string& path) {
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= path.size();) {
            std::size_t slash = path.find('/', at);
            std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            if (!part.empty() && part != ".")
                parts.push_back(part);
            if (slash == std::string::npos)
                break;
            at = slash + 1;
        }
        rest.insert(rest.end(), parts.rbegin(), parts.rend());
    };
    int fd = open(!dir.empty() && dir[0] == '/' ? "/" : ".", flags | O_DIRECTORY | O_CLOEXEC);
    push_path(dir);
    std::string walked;  // the path walked so far, for a refusal's message
    if (!dir.empty() && dir[0] == '/')
        walked.push_back('/');
    for (int links = 0; fd >= 0 && !rest.empty();) {
        std::string part = rest.back();
        rest.pop_back();
        int next = openat(fd, part.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlinkat(fd, part.c_str(), target, sizeof target);
            std::string link_path = walked;
            link_path.append(part);
            if (++links > kMaxLinks || n <= 0 || static_cast<std::size_t>(n) == sizeof target ||
                !may_follow(link_path, st)) {
                close(fd);
                errno = ELOOP;
                return -1;
            }
            std::string link(target, static_cast<std::size_t>(n));
            push_path(link);
            if (link[0] == '/') {
                close(fd);
                fd = open("/", flags | O_DIRECTORY | O_CLOEXEC);
                walked.clear();
                walked.push_back('/');
            }
            continue;
        }
        int error = errno;
        close(fd);
        fd = next;
        errno = error;
        walked.append(part).append(1, '/');
    }
    return fd;
}

// Opens the file at path (never following a link at its own name) through
// its folder, opened by open_folder: -1 with errno, ELOOP where a link on
// the way may not be followed.
int open_in_folder(const std::string& path, int flags)
{
    std::string dir = directory_of(path);
    int folder = open_folder(dir, kFolderOpen);
    if (folder < 0)
        return -1;
    int fd = openat(folder, path.substr(dir.size()).c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    int error = errno;
    close(folder);
    errno = error;
    return fd;
}

// The folder the results file lies in, opened once (search permission is
// all it needs), and the file's name in it.
struct Folder {
    int fd = -1;
    std::string base;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder opened for reading, to list it and to flush it to the disk;
// -1 where it may not be read (write and search permission only).
int open_readable(const Folder& folder) { return openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// The names just made or removed in the folder folder_fd on the disk, the
// file fd's file system synced instead where the folder may not be read.
bool sync_folder_names(int folder_fd, int fd)
{
    int readable = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = sync_names(readable, fd);
    if (readable >= 0)
        close(readable);
    return synced;
}

// ---- the save lock ---------------------------------------------------------

// Whether every user may write the folder (sticky or not): there anybody
// could hold, plant or keep open a lock shared with others.
bool open_to_everybody(const Folder& folder)
{
    struct stat dir;
    return fstat(folder.fd, &dir) == 0 && (dir.st_mode & S_IWOTH) != 0;
}

// Two savers of one folder take turns through a lock file beside the
// results file, held with flock and removed at the end of each save. Only
// who may open it can take it: its owner, and those who may write the
// folder too (the folder's group, in a group's setgid folder), so that a
// colleague's save is not shut out by a lock left behind, and nobody who
// may only read the folder can stop a save. In a folder everybody may
// write, the lock is the operator's alone: named with the user's number,
// open to nobody else, so that no stranger can hold it.
std::string lock_name(const Folder& folder)
{
    if (open_to_everybody(folder))
        return "." + folder.base + "." + std::to_string(geteuid()) + ".lock";
    return "." + folder.base + ".lock";
}

mode_t lock_mode(const Folder& folder, int lock_fd)
{
    struct stat dir, lock;
    mode_t mode = 0600;
    if (fstat(folder.fd, &dir) != 0 || fstat(lock_fd, &lock) != 0 || (dir.st_mode & S_IWOTH) != 0)
        return mode;
    if ((dir.st_mode & S_IWGRP) != 0 && dir.st_gid == lock.st_gid)
        mode |= 0060;
    return mode;
}

// Whether a file already under the name may be written or replaced by
// this user: in a sticky folder that every user may write (such as /tmp)
// only the operator's own file, whatever fs.protected_regular says; in a
// folder that others may write, no file with a second name, which someone
// may have linked to a file of the operator's. kStored where it may.
StoreOutcome may_write_existing(const Folder& folder, const struct stat& file)
{
    struct stat dir;
    if (fstat(folder.fd, &dir) != 0)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFolder, StoreStep::kFolder);
    bool everyones = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (everyones && file.st_uid != geteuid()) {
        store_note_in_the_way(folder.base, owner_name(file.st_uid));
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kOthersFile, StoreStep::kOpen);
    }
    bool shared = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && S_ISREG(file.st_mode) && file.st_nlink > 1) {
        store_note_in_the_way(folder.base, owner_name(file.st_uid));
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kSecondName, StoreStep::kOpen);
    }
    return StoreOutcome::kStored;
}

enum : int { kLockInTheWay = -4, kLockFailed = -3, kNoLockHere = -2, kLockHeld = -1 };

std::string temporary_name(const Folder& folder);

// A new file under made, given the lock's mode: its descriptor, or what
// make_lock below returns for the failure. One whose mode cannot be given goes
// again, errno kept.
int new_lock_file(const Folder& folder, const std::string& made)
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(folder.fd, made.c_str(), kFlags, 0600);
    if (fd < 0)
        return errno == EEXIST ? kLockHeld : kNoLockHere;
    if (!set_mode(fd, lock_mode(folder, fd))) {
        int error = errno;
        unlinkat(folder.fd, made.c_str(), 0);
        close(fd);
        errno = error;
        return kLockFailed;
    }
    return fd;
}

// A new lock, made with its final mode in one step: a file under a
// temporary's name, given its mode, then linked to the lock's name, so that
// no kill ever leaves a lock colleagues cannot open. The descriptor, or
// kLockHeld where the name is taken, kNoLockHere where the folder takes no
// new file, kLockFailed where the mode could not be given (errno tells).
// A file system without hard links gets the lock made under its name.
int make_lock(const Folder& folder, const std::string& name)
{
    std::string temp = temporary_name(folder);
    int fd = new_lock_file(folder, temp);
    if (fd < 0)
        return fd;
    bool linked = linkat(folder.fd, temp.c_str(), folder.fd, name.c_str(), 0) == 0;
    int error = errno;
    unlinkat(folder.fd, temp.c_str(), 0);
    if (linked)
        return fd;
    close(fd);
    if (error == EEXIST)
        return kLockHeld;
    // No hard links here (a FAT stick): the lock is made under its name.
    return new_lock_file(folder, name);
}

// Whether what is under the lock's name is a lock a colleague's save could
// hold: a regular file that this user may open, and, in a folder every
// user may write, the operator's own (a stranger could hold his for ever).
// Anything else is in the way: noted with its owner, and passed by.
int open_existing_lock(const Folder& folder, const std::string& name)
{
    struct stat st;
    if (fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return kLockHeld;  // gone meanwhile: try again
    bool everyones = open_to_everybody(folder);
    int fd = -1;
    if (S_ISREG(st.st_mode) && !(everyones && (st.st_uid != geteuid() || (st.st_mode & 077) != 0))) {
        fd = openat(folder.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return kLockHeld;
    }
    if (fd < 0) {
        store_note_in_the_way(name, owner_name(st.st_uid));
        return kLockInTheWay;
    }
    return fd;
}

// One try at the lock: the lock's descriptor, kLockHeld while another
// saver holds it, kLockInTheWay where something that is no lock of a saver
// takes its name, kNoLockHere where the folder takes no new file,
// kLockFailed where a new lock could not be given its mode.
int try_lock(const Folder& folder)
{
    std::string name = lock_name(folder);
    int fd = make_lock(folder, name);
    if (fd == kLockHeld)
        fd = open_existing_lock(folder, name);
    if (fd < 0)
        return fd;
    struct stat held, named;
    bool taken = fstat(fd, &held) == 0 && S_ISREG(held.st_mode);
    if (taken && flock(fd, LOCK_EX | LOCK_NB) != 0)
        taken = errno != EWOULDBLOCK && errno != EINTR;  // a file system without locks saves unlocked
    // The saver before may have removed the file between our open and our
    // lock: a lock on a name that is gone keeps nobody away.
    if (taken && (fstatat(folder.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named)))
        taken = false;
    if (!taken) {
        close(fd);
        return kLockHeld;
    }
    return fd;
}

// Takes the lock, waiting for another saver at most kLockWaitMillis.
int take_lock(const Folder& folder)
{
    for (int waited = 0;; waited += kLockRetryMillis) {
        int fd = try_lock(folder);
        if (fd != kLockHeld || waited >= kLockWaitMillis)
            return fd;
        poll(nullptr, 0, kLockRetryMillis);
    }
}

// Removes the lock file, while still held and only if it is still ours
// under its name, and lets the lock go.
void release_lock(const Folder& folder, int fd)
{
    std::string name = lock_name(folder);
    struct stat held, named;
    if (fstat(fd, &held) == 0 && fstatat(folder.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(held, named))
        unlinkat(folder.fd, name.c_str(), 0);
    close(fd);
}

// Locks the results file's own descriptor, where the folder takes no lock
// file, waiting for another saver at most kLockWaitMillis.
bool lock_file(int fd)
{
    for (int waited = 0;; waited += kLockRetryMillis) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true;
        if (waited >= kLockWaitMillis)
            return false;
        poll(nullptr, 0, kLockRetryMillis);
    }
}

// Locks the results file itself, where something that is no saver's lock
// takes the lock's name: its descriptor, once it is locked and still the
// file under the name (a saver before may have replaced it meanwhile);
// kNoLockHere where there is no file yet, which a rename makes whole all
// the same; kLockHeld where another saver held it all the time waited.
int lock_results_file(const Folder& folder)
{
    for (int waited = 0;; waited += kLockRetryMillis) {
        int fd = openat(folder.fd, folder.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return kNoLockHere;
        struct stat held, named;
        bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR);
        if (locked && fstat(fd, &held) == 0 &&
            fstatat(folder.fd, folder.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
            return fd;
        close(fd);
        if (waited >= kLockWaitMillis)
            return kLockHeld;
        poll(nullptr, 0, kLockRetryMillis);
    }
}

// ---- temporaries -------------------------------------------------------------

// A temporary's name: hidden, beside the results file, with twelve random
// hexadecimal digits, so that nobody can plant a file under it beforehand.
std::string temporary_name(const Folder& folder)
{
    unsigned char random[6];
#if defined(__linux__)
    bool drawn = getrandom(random, sizeof random, 0) == static_cast<ssize_t>(sizeof random);
#else
    bool drawn = false;
#endif
    if (!drawn) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(getpid()) << 20) ^
                                 static_cast<unsigned long long>(now.tv_sec);
        for (unsigned char& b : random) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name = "." + folder.base + ".";
    for (unsigned char b : random)
        name.append(1, kHex[b >> 4]).append(1, kHex[b & 15]);
    return name + ".tmp";
}

// The temporary's first name: the user's own, known again by the next save
// without listing the folder (a folder that may not be read, 0300, is
// cleaned as any other). Where something else takes it, a random name.
std::string own_temporary_name(const Folder& folder)
{
    return "." + folder.base + "." + std::to_string(geteuid()) + ".tmp";
}

// Whether name is a temporary a save of this file makes (or the one fixed
// name that earlier versions used).
bool is_temporary_name(const Folder& folder, const std::string& name)
{
    // Looked at for every name of a folder that may be large: only a name
    // that begins ".<file>." and ends ".tmp" costs any string.
    const std::string& base = folder.base;
    if (name.size() < base.size() + 5 || name[0] != '.' || name.compare(1, base.size(), base) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    if (name.size() == base.size() + 5)
        return true;  // ".<file>.tmp", the one name of earlier versions
    if (name[base.size() + 1] != '.')
        return false;
    std::string_view middle = std::string_view(name).substr(base.size() + 2, name.size() - base.size() - 6);
    if (middle == std::to_string(geteuid()))
        return true;  // the user's own
    return middle.size() == 12 && middle.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes what saves of this user's, cut off half-way, left: their own
// temporaries of this file, and nobody else's. The lock keeps this user's
// other saves away meanwhile.
void remove_stale_temporaries(const Folder& folder, int readable)
{
    struct stat own;
    std::string known = own_temporary_name(folder);
    if (fstatat(folder.fd, known.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(own.st_mode) &&
        own.st_uid == geteuid())
        unlinkat(folder.fd, known.c_str(), 0);
    int listing = readable < 0 ? -1 : dup(readable);
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        struct stat st;
        if (is_temporary_name(folder, entry->d_name) &&
            fstatat(folder.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder.fd, entry->d_name, 0);
    }
    closedir(dir);
}

// Makes a new temporary beside the results file; -1 where none can be made
// (errno tells why), *name its name.
int make_temporary(const Folder& folder, mode_t mode, std::string* name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        *name = attempt == 0 ? own_temporary_name(folder) : temporary_name(folder);
        int fd = openat(folder.fd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// ---- the two steps -----------------------------------------------------------

// How the prepared store puts the contents in place.
enum class Way {
    kNone,     // nothing prepared
    kBeside,   // a temporary written and flushed, to be renamed over
    kInPlace,  // the file opened and checked, to be written where it stands
};

// The store between its prepare and its commit.
struct Prepared {
    Way way = Way::kNone;
    Folder folder;
    std::string folder_path;  // the folder's path as the file's resolved path gives it
    int lock = -1;      // the save lock, or -1 where the folder takes none
    int file_lock = -1;  // the results file, locked where its lock's name is taken by something else
    bool unlocked = false;  // nothing locked: a stranger's thing at the lock's name, in a folder open to all
    bool copy_published = false;  // kInPlace: the finished copy lies beside the file
    int readable = -1;  // the folder opened for reading, or -1 where it may not be
    StoreMode mode = StoreMode::kReplace;
    MostOpen most_open;  // how open a new file may be at most
    std::string_view contents;
    std::string joined;  // an append's contents after a line end, where the file ends in a torn line
    // kBeside: the temporary, open
    std::string temp;
    int temp_fd = -1;
    // kInPlace: the file, open, and what it was
    int fd = -1;
    off_t old_size = 0;
};

Prepared prepared;
PreparedSlots<Prepared> slots;

// Puts a line end before the contents of the append prepared where the
// file fd, of size bytes, ends in a torn line.
void start_on_a_line_of_its_own(int fd, std::uint64_t size)
{
    char last = '\n';
    if (size > 0 && pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1)
        last = '\n';
    std::string_view line_end = line_end_before_append(size, last, prepared.contents);
    if (line_end.empty())
        return;
    prepared.joined.assign(line_end).append(prepared.contents);
    prepared.contents = prepared.joined;
}

void close_if_open(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Lets everything the store holds go: the temporary (removed unless
// renamed), the file, the lock (removed), the folder.
void release_prepared()
{
    if (prepared.temp_fd >= 0) {
        close_if_open(&prepared.temp_fd);
        unlinkat(prepared.folder.fd, prepared.temp.c_str(), 0);
    }
    close_if_open(&prepared.fd);
    close_if_open(&prepared.file_lock);
    if (prepared.lock >= 0)
        release_lock(prepared.folder, prepared.lock);
    prepared.lock = -1;
    close_if_open(&prepared.readable);
    close_if_open(&prepared.folder.fd);
    prepared.unlocked = false;
    prepared.copy_published = false;
    prepared.joined.clear();
    prepared.folder_path.clear();
    prepared.way = Way::kNone;
}

// ---- the finished copy of a save written in place ---------------------------

// A save written in place (a colleague's file, whose owner a rename would
// lose) first puts its whole new contents, synced, under this name beside
// the file; only then is the file cut and written. Killed in between, the
// copy is there for whoever comes next to complete the file from.
std::string in_place_copy_name(const Folder& folder) { return "." + folder.base + ".inplace"; }

// The same for an append written in place: the file's old size on its first
// line, then the contents appended; a torn append is completed from it.
std::string in_place_append_name(const Folder& folder) { return "." + folder.base + ".append"; }

// The most a finished copy holds: far more than any save of 100.
constexpr off_t kMostCopy = 16 << 20;

// Whether the copy st may be trusted to complete file with: this user's,
// the file's owner's, or one of the file's group where the group may write
// the file (whoever made it could have written the file itself), and
// written by nobody else.
bool trusted_copy(const struct stat& copy, const struct stat& file)
{
    if (!S_ISREG(copy.st_mode) || copy.st_nlink != 1 || (copy.st_mode & 002) != 0 || copy.st_size > kMostCopy)
        return false;
    return copy.st_uid == geteuid() || copy.st_uid == file.st_uid ||
           (copy.st_gid == file.st_gid && (file.st_mode & S_IWGRP) != 0 && (copy.st_mode & 020) == 0);
}

bool file_part_is(int fd, std::uint64_t at, std::size_t size, std::string_view contents);

// Completes a file from the finished copy name of a save in place: the
// whole new contents (replace), or, after the old size on its first line,
// the contents appended (append), written from where a torn append
// stopped when what it wrote is the copy's beginning. The copy then goes.
// Nothing where there is none, it may not be trusted, or the file may not
// be written.
void complete_from(const Folder& folder, const std::string& name, bool append)
{
    int copy = openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (copy < 0)
        return;
    int fd = openat(folder.fd, folder.base.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat copy_st, file_st;
    std::string text;
    bool trusted = fd >= 0 && fstat(copy, &copy_st) == 0 && fstat(fd, &file_st) == 0 && S_ISREG(file_st.st_mode) &&
                   trusted_copy(copy_st, file_st);
    if (trusted) {
        text.assign(static_cast<std::size_t>(copy_st.st_size), '\0');
        trusted = pread(copy, text.data(), text.size(), 0) == copy_st.st_size;
    }
    bool done = false;
    if (trusted && !append) {
        done = ftruncate(fd, 0) == 0 && write_all(fd, text.data(), text.size()) && sync_file(fd);
    } else if (trusted) {
        std::size_t line = text.find('\n');
        std::uint64_t old_size = 0, size = static_cast<std::uint64_t>(file_st.st_size);
        bool read = line != std::string::npos && line > 0 && line < 20 &&
                    text.find_first_not_of("0123456789") == line;
        if (read)
            old_size = std::stoull(text.substr(0, line));
        std::string_view contents = std::string_view(text).substr(read ? line + 1 : text.size());
        std::uint64_t written = size >= old_size ? size - old_size : contents.size() + 1;
        if (read && written <= contents.size() && file_part_is(fd, old_size, static_cast<std::size_t>(written), contents)) {
            std::string_view rest = contents.substr(static_cast<std::size_t>(written));
            done = (rest.empty() || pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(size)) ==
                                        static_cast<ssize_t>(rest.size())) &&
                   sync_file(fd);
        } else {
            done = read;  // another save came after it, or none began: nothing to complete
        }
    }
    if (done && unlinkat(folder.fd, name.c_str(), 0) == 0) {
        sync_folder_names(folder.fd, fd);
    }
    if (fd >= 0)
        close(fd);
    close(copy);
}

// Completes a file whose save in place, whole or appended, was cut off.
void complete_in_place(const Folder& folder)
{
    complete_from(folder, in_place_copy_name(folder), false);
    complete_from(folder, in_place_append_name(folder), true);
}

// Writes the finished copy of the contents beside the file, given the
// file's permission bits, synced and published under its name in one
// rename. False where the folder takes no such file: the save is then in
// place without one, as before.
bool publish_in_place_copy(const Folder& folder, mode_t mode, const std::string& name, const std::string& header)
{
    // Readable as the file is, written by nobody but its maker.
    const mode_t copy_mode = mode & 0666 & ~static_cast<mode_t>(022);
    std::string temp;
    int fd = make_temporary(folder, copy_mode, &temp);
    if (fd < 0)
        return false;
    StoreStep step;
    std::string text = header;
    text.append(prepared.contents);
    bool written = set_mode(fd, copy_mode) &&
                   write_through_stream(fd, -1, text, Sync::kYes, &step) &&
                   renameat(folder.fd, temp.c_str(), folder.fd, name.c_str()) == 0;
    if (!written)
        unlinkat(folder.fd, temp.c_str(), 0);
    written = written && sync_folder_names(folder.fd, fd);
    close(fd);
    return written;
}

// Prepares the file to be written where it stands, as fopen would: a
// regular file in a directory where no temporary can be made, or one whose
// owner, other names or mount a rename would lose. Anything but a regular
// file (a FIFO, which a colleague could keep full and never read; a
// device) is refused before it is opened for writing, and again if one is
// swapped in before the open, which never waits. What is opened is what
// was checked: no link is followed, and a name swapped for another file
// since the check is "File open error!". *size is the size the file will
// have.
StoreOutcome prepare_in_place(std::uint64_t* size)
{
    struct stat checked;
    const Folder& folder = prepared.folder;
    bool append = prepared.mode == StoreMode::kAppend;
    bool existed = fstatat(folder.fd, folder.base.c_str(), &checked, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && S_ISLNK(checked.st_mode))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotOwn, StoreStep::kOpen);
    if (existed && !S_ISREG(checked.st_mode))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
    if (existed && may_write_existing(folder, checked) != StoreOutcome::kStored)
        return StoreOutcome::kOpenFailed;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0) |
                (existed ? 0 : O_EXCL);
    int fd = openat(folder.fd, folder.base.c_str(), flags, 0666);
    if (fd < 0 && (errno == ENXIO || errno == EISDIR))  // a FIFO or a folder swapped in meanwhile
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
    if (fd < 0)
        return failed_with_errno(StoreOutcome::kOpenFailed, existed ? Target::kFile : Target::kFolder, StoreStep::kOpen);
    prepared.fd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
    if (!S_ISREG(st.st_mode))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
    if (existed && !same_file(st, checked))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotOwn, StoreStep::kOpen);
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)  // writes as ever, once opened
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
    struct stat locked;
    if (prepared.file_lock >= 0 && (fstat(prepared.file_lock, &locked) != 0 || !same_file(st, locked)))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotOwn, StoreStep::kOpen);
    // One lock a save: the lock file, or the results file locked already
    // where something else takes the lock's name; only where neither is
    // held is this descriptor locked (a second lock on the file would wait
    // for the first, the save's own).
    if (prepared.lock < 0 && prepared.file_lock < 0 && !prepared.unlocked && !lock_file(fd))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kHeld, StoreStep::kLock);
    prepared.old_size = st.st_size;
    if (append)
        start_on_a_line_of_its_own(fd, static_cast<std::uint64_t>(st.st_size));
    prepared.copy_published =
        append ? publish_in_place_copy(folder, st.st_mode & 07777, in_place_append_name(folder),
                                       std::to_string(st.st_size) + "\n")
               : publish_in_place_copy(folder, st.st_mode & 07777, in_place_copy_name(folder), "");
    prepared.way = Way::kInPlace;
    *size = (append ? static_cast<std::uint64_t>(st.st_size) : 0) + prepared.contents.size();
    return StoreOutcome::kStored;
}

// Writes the file prepared in place: it is cut only now, and a failed
// append is cut back to the old contents.
StoreOutcome commit_in_place()
{
    int fd = prepared.fd;
    bool append = prepared.mode == StoreMode::kAppend;
    StoreStep step = StoreStep::kWrite;
    bool ok = append || ftruncate(fd, 0) == 0;
    ok = ok && write_through_stream(fd, -1, prepared.contents, Sync::kYes, &step);
    if (!ok) {
        int error = errno;
        if (append && ftruncate(fd, prepared.old_size) == 0)
            sync_file(fd);
        errno = error;
        failed_with_errno(StoreOutcome::kWriteFailed, Target::kFile, step);
    }
    // The file whole: its finished copy goes. After a failed write it stays,
    // for whoever comes next to complete the file from; but not after a
    // failed append, which was cut back to the old contents.
    std::string copy = append ? in_place_append_name(prepared.folder) : in_place_copy_name(prepared.folder);
    if ((ok || append) && prepared.copy_published && unlinkat(prepared.folder.fd, copy.c_str(), 0) == 0) {
        sync_folder_names(prepared.folder.fd, fd);
    }
    prepared.copy_published = false;
    prepared.fd = -1;
    if (close(fd) != 0 && ok) {
        ok = false;
        failed_with_errno(StoreOutcome::kWriteFailed, Target::kFile, StoreStep::kWrite);
    }
    return ok ? StoreOutcome::kStored : StoreOutcome::kWriteFailed;
}

// Where the new file's group is not the one most_open allows (a setgid
// folder's, or the old file's): the allowed group where this user may give
// it, else no group bits at all. False where neither could be done.
bool keep_group_closed(int fd, mode_t mode)
{
    long long group = prepared.most_open.group;
    struct stat st;
    if (group < 0 || (mode & 070) == 0)
        return true;
    if (fstat(fd, &st) != 0)
        return false;
    if (static_cast<long long>(st.st_gid) == group || fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0)
        return true;
    return set_mode(fd, mode & ~static_cast<mode_t>(070));
}

// Writes what can be read from old_fd (when not -1) and the contents to a
// new temporary beside the file and flushes it to the disk; old, when the
// file exists, gives the owner and permission bits to keep. Where the
// folder takes no new file, or the temporary cannot keep what the file is,
// prepares in place instead. Stale temporaries go first.
StoreOutcome prepare_temporary(int old_fd, const struct stat* old, std::uint64_t* size)
{
    const Folder& folder = prepared.folder;
    remove_stale_temporaries(folder, prepared.readable);
    mode_t mode = (old != nullptr ? old->st_mode & 07777 : creation_mode()) & static_cast<mode_t>(prepared.most_open.mode);
    int fd = make_temporary(folder, mode, &prepared.temp);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return prepare_in_place(size);
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFolder, StoreStep::kOpen);
    }
    prepared.temp_fd = fd;
    // The old bits, whatever the umask; after the owner, which may clear them.
    if (old != nullptr && (!keep_owner(fd, *old) || !set_mode(fd, mode))) {
        close_if_open(&prepared.temp_fd);
        unlinkat(folder.fd, prepared.temp.c_str(), 0);
        return prepare_in_place(size);
    }
    if (!keep_group_closed(fd, mode))
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFolder, StoreStep::kOpen);
    StoreStep step;
    if (!write_through_stream(fd, old_fd, prepared.contents, Sync::kYes, &step))
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder, step);
    struct stat written;
    if (fstat(fd, &written) != 0)
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder, StoreStep::kWrite);
    prepared.way = Way::kBeside;
    *size = static_cast<std::uint64_t>(written.st_size);
    return StoreOutcome::kStored;
}

// Prepares the replacement of the regular file (or its making) through a
// temporary file beside it, the save lock held.
StoreOutcome prepare_beside(std::uint64_t* size)
{
    const Folder& folder = prepared.folder;
    struct stat st;
    bool exists = fstatat(folder.fd, folder.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A link where the links were resolved to a file: swapped since.
    if (exists && S_ISLNK(st.st_mode))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotOwn, StoreStep::kOpen);
    if (exists && may_write_existing(folder, st) != StoreOutcome::kStored)
        return StoreOutcome::kOpenFailed;
    if (exists && !S_ISREG(st.st_mode))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
    // A file the operator may not write stays as it is.
    if (exists && faccessat(folder.fd, folder.base.c_str(), W_OK, 0) != 0)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
    // A file with other names: they all see the new contents only in place.
    if (exists && st.st_nlink > 1)
        return prepare_in_place(size);
    prepared.readable = open_readable(folder);
    // Appending copies the old contents into the new file, so that a failed
    // append, too, leaves the file as it was.
    if (prepared.mode != StoreMode::kAppend || !exists)
        return prepare_temporary(-1, exists ? &st : nullptr, size);
    int old_fd = openat(folder.fd, folder.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old_fd < 0)
        return prepare_in_place(size);
    struct stat opened;
    bool same = fstat(old_fd, &opened) == 0 && same_file(opened, st);
    if (same)
        start_on_a_line_of_its_own(old_fd, static_cast<std::uint64_t>(opened.st_size));
    StoreOutcome outcome = same ? prepare_temporary(old_fd, &st, size)
                                : failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotOwn, StoreStep::kOpen);
    close(old_fd);
    return outcome;
}

// Renames the temporary over the file and flushes the folder, so that the
// new name outlives a power cut: a folder that may not be read is flushed
// through its file system. Where a rename cannot replace the file (another
// user's in a sticky folder, a mount point, a file mounted from elsewhere),
// it is written in place after all.
StoreOutcome commit_beside()
{
    const Folder& folder = prepared.folder;
    if (renameat(folder.fd, prepared.temp.c_str(), folder.fd, folder.base.c_str()) != 0) {
        int error = errno;
        close_if_open(&prepared.temp_fd);
        unlinkat(folder.fd, prepared.temp.c_str(), 0);
        if (!rename_cannot_replace(error)) {
            errno = error;
            return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder, StoreStep::kReplace);
        }
        std::uint64_t size;
        StoreOutcome opened = prepare_in_place(&size);
        return opened == StoreOutcome::kStored ? commit_in_place() : StoreOutcome::kWriteFailed;
    }
    int temp_fd = prepared.temp_fd;
    prepared.temp_fd = -1;  // renamed: nothing to remove
    bool synced = sync_names(prepared.readable, temp_fd);
    int error = errno;
    close(temp_fd);
    errno = error;
    if (!synced)
        return failed_with_errno(StoreOutcome::kWriteFailed, Target::kFolder, StoreStep::kFolderSync);
    return StoreOutcome::kStored;
}

// Finds the file through its links, opens its folder and takes the lock,
// then prepares the one way or the other.
StoreOutcome prepare(const char* name, std::uint64_t* size)
{
    std::string path;
    if (!resolve_links(name, &path))
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kOthersLink, StoreStep::kFolder);
    std::string dir = directory_of(path);
    Folder& folder = prepared.folder;
    folder.base = path.substr(dir.size());
    prepared.folder_path = dir;
    folder.fd = open_folder(dir, kFolderOpen);
    if (folder.fd < 0 && errno == ELOOP)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kOthersLink, StoreStep::kFolder);
    if (folder.fd < 0)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFolder, StoreStep::kFolder);
    int lock = take_lock(folder);
    if (lock == kLockFailed)
        return failed_with_errno(StoreOutcome::kOpenFailed, Target::kFolder, StoreStep::kLock);
    if (lock == kLockHeld)
        return failed(StoreOutcome::kOpenFailed, StoreTrouble::kHeld, StoreStep::kLock);
    if (lock == kNoLockHere)
        return prepare_in_place(size);
    if (lock == kLockInTheWay && open_to_everybody(folder)) {
        // The operator's own lock taken by a stranger's thing, where only
        // the operator's saves lock: locking the results file instead
        // would let anybody who may read it delay the save. Saved unlocked.
        prepared.unlocked = true;
        store_note_unlocked();
        return prepare_beside(size);
    }
    if (lock == kLockInTheWay) {
        // Nobody's lock under the lock's name: the results file itself is
        // locked, as savers that find the same do, and replaced as ever.
        int file_lock = lock_results_file(folder);
        if (file_lock == kLockHeld)
            return failed(StoreOutcome::kOpenFailed, StoreTrouble::kHeld, StoreStep::kLock);
        prepared.file_lock = file_lock >= 0 ? file_lock : -1;
        complete_in_place(folder);
        return prepare_beside(size);
    }
    prepared.lock = lock;
    complete_in_place(folder);  // a save in place cut off before: its file whole first
    return prepare_beside(size);
}

}  // namespace

void store_complete_interrupted(const char* name)
{
    std::string path;
    if (!resolve_links(name, &path))
        return;
    std::string dir = directory_of(path);
    Folder folder{open_folder(dir, kFolderOpen), path.substr(dir.size())};
    if (folder.fd < 0)
        return;
    complete_in_place(folder);
    close(folder.fd);
}

StoreOutcome platform_prepare(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size,
                              MostOpen most_open)
{
    prepared.mode = mode;
    prepared.most_open = most_open;
    prepared.contents = contents;
    return prepare(name, size);
}

std::FILE* platform_open_to_read(const char* name, ReadFacts* facts)
{
    std::string path;
    if (!resolve_links(name, &path)) {
        failed(StoreOutcome::kOpenFailed, StoreTrouble::kOthersLink, StoreStep::kOpen);
        return nullptr;
    }
    // Opened without waiting for a FIFO's writer, through a folder whose
    // links on the way were judged; only a regular file is read.
    int fd = open_in_folder(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) {
        failed(StoreOutcome::kOpenFailed, StoreTrouble::kOthersLink, StoreStep::kOpen);
        return nullptr;
    }
    if (fd < 0) {
        failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
        return nullptr;
    }
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        failed(StoreOutcome::kOpenFailed, StoreTrouble::kNotAFile, StoreStep::kOpen);
        return nullptr;
    }
    facts->mode = st.st_mode & 0777;
    facts->group_id = st.st_gid;
    facts->size = static_cast<std::uint64_t>(st.st_size);
    facts->modified = st.st_mtime;
    facts->owner_id = st.st_uid;
    facts->others_own = st.st_uid != geteuid() && st.st_uid != 0;
    // Looked up only where it will be told: the user database may be far.
    if (facts->others_own)
        facts->owner = owner_name(st.st_uid);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        failed_with_errno(StoreOutcome::kOpenFailed, Target::kFile, StoreStep::kOpen);
        close(fd);
    }
    return file;
}

bool store_seek(std::FILE* file, std::uint64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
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

// Whether the size bytes of fd from at on are the first size bytes of
// contents (size at most contents' length), read whatever the reads return.
bool file_part_is(int fd, std::uint64_t at, std::size_t size, std::string_view contents)
{
    std::string part(size, '\0');
    for (std::size_t got = 0; got < size;) {
        ssize_t n = retry_interrupted(
            [&] { return pread(fd, part.data() + got, size - got, static_cast<off_t>(at + got)); });
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return contents.compare(0, size, part) == 0;
}

}  // namespace

void store_cut_torn_append(const char* name, std::uint64_t old_size, std::string_view contents)
{
    std::string path;
    if (!resolve_links(name, &path))
        return;
    int fd = open_in_folder(path, O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    std::uint64_t size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (size > old_size && size - old_size < contents.size() &&
        file_part_is(fd, old_size, static_cast<std::size_t>(size - old_size), contents) &&
        ftruncate(fd, static_cast<off_t>(old_size)) == 0)
        sync_file(fd);
    close(fd);
}

long long store_changed_at(const char* name, std::uint64_t size)
{
    // Looked at without opening: a FIFO or a device is never touched.
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return 0;
    return static_cast<long long>(st.st_mtime);
}

bool platform_prepared_paths(std::string* temporary, std::string* file)
{
    if (prepared.way != Way::kBeside)
        return false;
    *temporary = prepared.folder_path + prepared.temp;
    *file = prepared.folder_path + prepared.folder.base;
    return true;
}

bool platform_write_record(const std::string& path, std::string_view contents)
{
    std::string dir = directory_of(path);
    int folder = open_folder(dir, kFolderOpen);
    if (folder < 0)
        return false;
    std::string base = path.substr(dir.size());
    int fd = openat(folder, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write_all(fd, contents.data(), contents.size()) && sync_file(fd) &&
                   sync_folder_names(folder, fd);
    if (fd >= 0)
        close(fd);
    if (fd >= 0 && !written)
        unlinkat(folder, base.c_str(), 0);
    close(folder);
    return written;
}

bool platform_read_record(const std::string& path, std::string* contents)
{
    int fd = open_in_folder(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool own = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
               st.st_size < 65536;
    contents->assign(own ? static_cast<std::size_t>(st.st_size) : 0, '\0');
    bool read_whole = own && pread(fd, contents->data(), contents->size(), 0) == static_cast<ssize_t>(contents->size());
    close(fd);
    return read_whole;
}

bool platform_move_over(const std::string& from, const std::string& to)
{
    std::string dir = directory_of(from);
    if (directory_of(to) != dir)
        return false;
    int folder = open_folder(dir, kFolderOpen);
    if (folder < 0)
        return false;
    std::string base = from.substr(dir.size());
    struct stat st;
    Folder named{folder, to.substr(dir.size())};
    // Only this user's own temporary of that very file is put in place.
    int fd = is_temporary_name(named, base) ? openat(folder, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                            : -1;
    bool moved = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                 renameat(folder, base.c_str(), folder, named.base.c_str()) == 0 && sync_folder_names(folder, fd);
    if (fd >= 0)
        close(fd);
    close(folder);
    return moved;
}

bool platform_remove(const char* name)
{
    std::string path;
    if (!resolve_links(name, &path))
        return false;
    std::string dir = directory_of(path), base = path.substr(dir.size());
    int folder = open_folder(dir, kFolderOpen);
    if (folder < 0)
        return false;
    struct stat st;
    bool removed = fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                   unlinkat(folder, base.c_str(), 0) == 0;
    close(folder);
    return removed;
}

bool store_holds(const char* name, std::uint64_t size, std::string_view contents)
{
    // Never a FIFO's reader or a device's: only a plain file is looked at,
    // reached as a save reaches it.
    std::string path;
    if (!resolve_links(name, &path))
        return false;
    int fd = open_in_folder(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool holds = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size &&
                 size >= contents.size() && file_part_is(fd, size - contents.size(), contents.size(), contents);
    close(fd);
    return holds;
}
