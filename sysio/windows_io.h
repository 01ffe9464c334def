// The Windows calls as the program uses them, in one place: writing whole
// buffers to a file or pipe handle, and who owns a file. Shared by the
// terminal, the journal and the store.
#pragma once

#include <cstddef>
#include <windows.h>

// Writes all of data to handle, across short writes; false when a write
// failed (the handle is gone, or the disk is full).
bool write_all(HANDLE handle, const char* data, std::size_t size);

// The token's user (TokenUser), or the owner it gives new files
// (TokenOwner: an administrators' group when elevated), into buffer.
bool token_sid(TOKEN_INFORMATION_CLASS what, char* buffer, DWORD size);

// True when the file handle belongs to the operator: its owner is the
// token's user or the owner the token gives new files.
bool owned_by_operator(HANDLE handle);
