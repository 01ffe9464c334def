// Storing the results file on a POSIX system: write beside, flush to the
// disk, rename over, flush the directory; the directory locked meanwhile.
// Where a rename cannot keep what the file is (its owner and group, its
// other names, a file mounted in its place), the file is written in place,
// as fopen would, the lock held before anything is cut.
#include "export/store.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/results.h"

namespace {

// Called just before the file changes, with the size it will have.
using BeforeChange = std::function<void(std::uint64_t size)>;

// Symbolic links followed on the way to the file, at most; a longer chain
// is left for open to refuse.
constexpr int kMaxLinks = 40;

// How long a save waits for another program's save to end before it gives
// up with "File open error!": a saver that is stopped or stuck, or anybody
// holding the lock, must not hang this one with no word.
constexpr int kLockWaitMillis = 3000;
constexpr int kLockRetryMillis = 20;

// The directory part of path, with its final '/'; empty for a bare name.
std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The kernel's rule for following a link (protected_symlinks): in a sticky
// directory that everybody may write, such as /tmp, a link is followed only
// by its owner, or when it belongs to the directory's owner. Another user's
// link planted there must not turn a save against the file it points to.
bool may_follow(const std::string& link_path, const struct stat& link)
{
    std::string dir = directory_of(link_path);
    struct stat d;
    if (stat(dir.empty() ? "." : dir.c_str(), &d) != 0)
        return false;
    bool shared_sticky = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
    return !shared_sticky || link.st_uid == geteuid() || link.st_uid == d.st_uid;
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

bool fsync_retrying(int fd)
{
    while (fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A file system that cannot flush a directory (EINVAL) keeps a rename as
// safe as it can.
bool sync_directory(int dir_fd) { return fsync_retrying(dir_fd) || errno == EINVAL; }

// Locks fd, waiting for another saver at most kLockWaitMillis. False when
// the lock stayed taken; a file system without locks saves unlocked.
bool lock(int fd)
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

// Copies everything that can be read from the descriptor from to stream.
bool copy_into(std::FILE* stream, int from)
{
    char chunk[16384];
    for (;;) {
        ssize_t n = read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (std::fwrite(chunk, 1, static_cast<std::size_t>(n), stream) != static_cast<std::size_t>(n))
            return false;
    }
}

enum class KernelCopy { kCopied, kCannot, kFailed };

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
KernelCopy copy_in_kernel(int fd, int old_fd)
{
    if (ioctl(fd, FICLONE, old_fd) == 0)
        return lseek(fd, 0, SEEK_END) >= 0 ? KernelCopy::kCopied : KernelCopy::kFailed;
    for (bool copied_any = false;;) {
        ssize_t n = copy_file_range(old_fd, nullptr, fd, nullptr, std::size_t{1} << 30, 0);
        if (n > 0) {
            copied_any = true;
            continue;
        }
        if (n == 0)
            return KernelCopy::kCopied;
        if (errno == EINTR)
            continue;
        return !copied_any && cannot_copy_here(errno) ? KernelCopy::kCannot : KernelCopy::kFailed;
    }
}

// Writes, through fp over the descriptor fd, what can be read from old_fd
// (when not -1) and then contents; closes the stream, fd staying open. With
// sync, also flushes the file to the disk.
bool write_through_stream(int fd, int old_fd, std::string_view contents, bool sync)
{
    KernelCopy copy = old_fd < 0 ? KernelCopy::kCopied : copy_in_kernel(fd, old_fd);
    if (copy == KernelCopy::kFailed)
        return false;
    int stream_fd = dup(fd);  // shares fd's offset: the contents go after the copy
    fp = stream_fd < 0 ? nullptr : fdopen(stream_fd, "w");
    if (fp == nullptr) {
        if (stream_fd >= 0)
            close(stream_fd);
        return false;
    }
    bool ok = (copy == KernelCopy::kCopied || copy_into(fp, old_fd)) && write_stream(fp, contents);
    ok = std::fclose(fp) == 0 && ok;
    fp = nullptr;
    return ok && (!sync || fsync_retrying(fd));
}

// Writes the file where it stands, as fopen would: a FIFO or a device, a
// regular file in a directory where no temporary can be made, or one whose
// owner, other names or mount a rename would lose. Opening never waits for
// a FIFO's reader; a regular file is cut only once the lock is held. A
// failed append to a regular file is cut back to the old contents.
StoreOutcome store_in_place(const std::string& path, std::string_view contents, bool append, bool have_lock,
                            const BeforeChange& before_change)
{
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0)
        return StoreOutcome::kOpenFailed;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // writes wait for the reader
    if (!have_lock && !lock(fd)) {
        close(fd);
        return StoreOutcome::kOpenFailed;
    }
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    before_change((append && regular ? static_cast<std::uint64_t>(st.st_size) : 0) + contents.size());
    bool ok = !regular || append || ftruncate(fd, 0) == 0;
    ok = ok && write_through_stream(fd, -1, contents, regular);
    if (!ok && append && regular && ftruncate(fd, st.st_size) == 0)
        fsync_retrying(fd);
    ok = close(fd) == 0 && ok;
    return ok ? StoreOutcome::kStored : StoreOutcome::kWriteFailed;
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

// Writes what can be read from old_fd (when not -1) and contents to a
// temporary file in dir, flushes it to the disk and renames it over path;
// old, when path exists, gives the owner and permission bits to keep. Where
// dir takes no new file, or the rename would not keep what the file is,
// stores in place, appending or not. dir_fd, when not -1, is flushed after
// the rename.
StoreOutcome replace_file(const std::string& path, const std::string& dir, int dir_fd, int old_fd,
                          std::string_view contents, bool append, const struct stat* old,
                          const BeforeChange& before_change)
{
    // One fixed name: the lock keeps other savers away from it, and a save
    // killed half-way leaves at most this one file, which the next replaces.
    std::string temp = dir + "." + path.substr(dir.size()) + ".tmp";
    unlink(temp.c_str());
    mode_t mode = old != nullptr ? old->st_mode & 07777 : creation_mode();
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return store_in_place(path, contents, append, true, before_change);
        return StoreOutcome::kOpenFailed;
    }
    if (old != nullptr && !keep_owner(fd, *old)) {
        close(fd);
        unlink(temp.c_str());
        return store_in_place(path, contents, append, true, before_change);
    }
    if (old != nullptr)
        fchmod(fd, mode);  // the old bits, whatever the umask; after the owner, which may clear them
    bool ok = write_through_stream(fd, old_fd, contents, true);
    struct stat written;
    ok = fstat(fd, &written) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return StoreOutcome::kWriteFailed;
    }
    before_change(static_cast<std::uint64_t>(written.st_size));
    if (rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temp.c_str());
        if (rename_cannot_replace(error))
            return store_in_place(path, contents, append, true, before_change);
        return StoreOutcome::kWriteFailed;
    }
    return dir_fd < 0 || sync_directory(dir_fd) ? StoreOutcome::kStored : StoreOutcome::kWriteFailed;
}

// Replaces the regular file path (or makes it) through a temporary file in
// its directory dir, the save lock held.
StoreOutcome store_beside(const std::string& path, const std::string& dir, int dir_fd, std::string_view contents,
                          bool append, const BeforeChange& before_change)
{
    struct stat st;
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return store_in_place(path, contents, append, true, before_change);
    // A file the operator may not write stays as it is.
    if (exists && access(path.c_str(), W_OK) != 0)
        return StoreOutcome::kOpenFailed;
    // A file with other names: they all see the new contents only in place.
    if (exists && st.st_nlink > 1)
        return store_in_place(path, contents, append, true, before_change);
    // Appending copies the old contents into the new file, so that a failed
    // append, too, leaves the file as it was.
    int old_fd = append && exists ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (append && exists && old_fd < 0)
        return store_in_place(path, contents, append, true, before_change);
    StoreOutcome outcome =
        replace_file(path, dir, dir_fd, old_fd, contents, append, exists ? &st : nullptr, before_change);
    if (old_fd >= 0)
        close(old_fd);
    return outcome;
}

// The save lock where the directory cannot be read (write and search
// permission only): a hidden, empty lock file beside the results file,
// which stays. -1 where none can be had.
int open_lock_file(const std::string& path, const std::string& dir)
{
    std::string lock_path = dir + "." + path.substr(dir.size()) + ".lock";
    return open(lock_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, creation_mode());
}

}  // namespace

StoreOutcome store_file(const char* name, std::string_view contents, bool append, const BeforeChange& before_change)
{
    std::string path;
    if (!resolve_links(name, &path))
        return StoreOutcome::kOpenFailed;
    std::string dir = directory_of(path);
    // The directory outlives every rename in it, so its lock holds for the
    // whole of a save, across the replacing of the file.
    int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int lock_fd = dir_fd >= 0 ? dir_fd : errno == EACCES ? open_lock_file(path, dir) : -1;
    if (lock_fd < 0)
        return store_in_place(path, contents, append, false, before_change);
    StoreOutcome outcome =
        lock(lock_fd) ? store_beside(path, dir, dir_fd, contents, append, before_change) : StoreOutcome::kOpenFailed;
    close(lock_fd);  // and with it the lock
    return outcome;
}

bool store_holds(const char* name, std::uint64_t size, std::string_view contents)
{
    // Never a FIFO's reader or a device's: only a plain file is looked at.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool holds = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size &&
                 size >= contents.size();
    std::string tail(holds ? contents.size() : 0, '\0');
    for (std::size_t got = 0; holds && got < tail.size();) {
        ssize_t n = pread(fd, tail.data() + got, tail.size() - got,
                          static_cast<off_t>(size - contents.size() + got));
        if (n < 0 && errno == EINTR)
            continue;
        holds = n > 0;
        got += holds ? static_cast<std::size_t>(n) : 0;
    }
    close(fd);
    return holds && tail == contents;
}
