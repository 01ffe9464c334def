// Storing the results file whole or not at all: the platform's part of a
// save. What goes into the file is decided in results.cpp; how it reaches
// the disk without ever leaving a part of it is decided here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

enum class StoreOutcome {
    kOpenFailed,   // the file, or the temporary beside it, could not be made or opened
    kWriteFailed,  // a write, the flush to the disk, the close or the rename failed
    kStored,       // the whole contents are on the disk
};

// Makes the file name hold contents, or with append its old contents
// followed by contents. A regular file is replaced through a temporary file
// beside it, so that it always holds either what it held before or the
// whole new contents; a file of another kind (a FIFO, a device) is written
// in place. Two programs storing into one directory take turns.
// before_change is called, with the size the file will then have, just
// before the file changes: before the rename, or before the first byte
// written in place.
StoreOutcome store_file(const char* name, std::string_view contents, bool append,
                        const std::function<void(std::uint64_t size)>& before_change);

// True when the file name is a plain file of size bytes that end in
// contents: what a store_file that announced size has left.
bool store_holds(const char* name, std::uint64_t size, std::string_view contents);

namespace quelmorantis {

// The results file's stream while a save writes it; closed before the save
// returns.
extern std::FILE* fp;

// Writes data to stream and flushes it; true when every byte went out and
// the stream reports no error.
bool write_stream(std::FILE* stream, std::string_view data);

}  // namespace quelmorantis
