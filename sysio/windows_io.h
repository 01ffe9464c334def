// The Windows calls as the program uses them, in one place: writing whole
// buffers to a file or pipe handle. Shared by the console's terminal and
// its journal.
#pragma once

#include <cstddef>
#include <windows.h>

// Writes all of data to handle, across short writes; false when a write
// failed (the handle is gone, or the disk is full).
bool write_all(HANDLE handle, const char* data, std::size_t size);
