// The journal's file on a POSIX system: opened without following a link,
// flock'ed for the whole run, appended to and fdatasync'ed record by record.
#include "shell/journal_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/posix_io.h"

namespace {

int journal_fd = -1;
std::string journal_name;

bool sync_data(int fd)
{
    while (fdatasync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A new name in a directory outlives a power cut only once the directory
// is on the disk too.
void sync_directory()
{
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    while (fsync(dir) != 0 && errno == EINTR) {
    }
    close(dir);
}

// Opens the journal and takes its lock without waiting. O_NOFOLLOW and
// O_NONBLOCK: a link planted in its place is refused, and a FIFO never
// holds the start up. Returns -1 when there is none to keep.
int open_locked(const char* name)
{
    int fd = open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        made = fd >= 0;
    }
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        close(fd);  // a running program holds it
        return -1;
    }
    if (made)
        sync_directory();
    return fd;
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

bool journal_file_open(const char* name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open_locked(name);
        if (fd < 0)
            return false;
        if (still_named(fd, name)) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            journal_fd = fd;
            journal_name = name;
            return true;
        }
        close(fd);
    }
    return false;
}

bool journal_file_read(std::string* contents)
{
    contents->clear();
    char chunk[16384];
    for (off_t at = 0;;) {
        ssize_t n = pread(journal_fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        contents->append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

bool journal_file_append(const std::string& bytes)
{
    return journal_fd >= 0 && lseek(journal_fd, 0, SEEK_END) >= 0 &&
           write_all(journal_fd, bytes.data(), bytes.size()) && sync_data(journal_fd);
}

bool journal_file_cut(std::size_t size)
{
    return journal_fd >= 0 && ftruncate(journal_fd, static_cast<off_t>(size)) == 0 && sync_data(journal_fd);
}

void journal_file_remove()
{
    if (journal_fd < 0)
        return;
    // Removed while still locked, so that no other program can take it
    // over in between.
    if (unlink(journal_name.c_str()) == 0)
        sync_directory();
    close(journal_fd);
    journal_fd = -1;
}
