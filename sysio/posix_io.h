// The POSIX system calls as the program uses them, in one place: writing
// whole buffers, and the calls that a signal may interrupt, retried.
// Shared by the console's terminal, its journal and the save.
#pragma once

#include <cerrno>
#include <cstddef>

// Writes all of data to fd, across short writes and interruptions. A
// descriptor that another program left non-blocking is waited on; only one
// that is gone, or full, fails.
bool write_all(int fd, const char* data, std::size_t size);

// Runs call again while a signal interrupts it (-1 with EINTR); gives its
// last result.
template <typename Call>
auto retry_interrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR)
        result = call();
    return result;
}

// The file's data, or all of it, on the disk; false when that failed.
bool sync_file_data(int fd);
bool sync_file(int fd);

// The directory fd on the disk, with the names made or renamed in it; a
// file system that cannot flush a directory (EINVAL) keeps them as safe as
// it can, and that counts as done.
bool sync_directory(int dir_fd);

// The names made or renamed in a folder on the disk: the folder dir_fd
// (opened for reading) flushed, or where the folder may not be read (dir_fd
// -1: write and search permission only), the whole file system that holds
// file_fd, which takes the names with it.
bool sync_names(int dir_fd, int file_fd);

// Opens /dev/null onto each of standard input, output and error that is
// closed, once at start, so that no file the program opens later (the
// journal, a lock, the folder) is taken for one of them and written with
// the screens.
void guard_standard_descriptors();
