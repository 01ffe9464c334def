#include "sysio/posix_io.h"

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
