#include "sysio/posix_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd p {fd, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        if (n == 0)
            errno = ENOSPC;  // nothing taken and no error: the disk has no room, as git's write_in_full takes it
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool sync_file_data(int fd)
{
#if defined(__APPLE__)
    return retry_interrupted([fd] { return fsync(fd); }) == 0;  // no fdatasync there
#else
    return retry_interrupted([fd] { return fdatasync(fd); }) == 0;
#endif
}

bool sync_file(int fd) { return retry_interrupted([fd] { return fsync(fd); }) == 0; }

bool sync_directory(int dir_fd) { return sync_file(dir_fd) || errno == EINVAL; }

bool sync_names(int dir_fd, int file_fd)
{
    if (dir_fd >= 0)
        return sync_directory(dir_fd);
#if defined(__linux__)
    return retry_interrupted([file_fd] { return syncfs(file_fd); }) == 0;
#else
    (void)file_fd;
    sync();
    return true;
#endif
}

void guard_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // Where /dev/null cannot be opened (a bare chroot, a sandbox), the
        // root folder takes the place, opened for its name alone: nothing
        // can be read from or written to it, and no file the program opens
        // later becomes a standard stream.
#if defined(O_PATH)
        if (null < 0)
            null = open("/", O_PATH | O_DIRECTORY);
#else
        if (null < 0)
            null = open("/", O_RDONLY | O_DIRECTORY);
#endif
        if (null >= 0 && null != fd) {
            // The lowest free descriptor is fd itself, unless another
            // thread took it: then it is moved there.
            dup2(null, fd);
            close(null);
        }
    }
}
