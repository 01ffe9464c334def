// Writing to a descriptor on a POSIX system, shared by the console's
// terminal and its journal.
#pragma once

#include <cstddef>

// Writes all of data to fd, across short writes and interruptions. A
// descriptor that another program left non-blocking is waited on; only one
// that is gone, or full, fails.
bool write_all(int fd, const char* data, std::size_t size);
