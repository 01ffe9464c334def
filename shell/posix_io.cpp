/*
 * Loops on write() until no byte is left, stepping data and size past each partial write.
 */
#include "shell/posix_io.h"

#include <cerrno>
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
            // No time limit; poll's result goes unread, since the retried write decides.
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
