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

// Why a store failed, as the operator is told it.
enum class StoreTrouble : unsigned char {
    kNone,
    kDiskFull,      // no room on the disk (or over the user's quota)
    kReadOnlyFile,  // the file may not be written
    kFolderClosed,  // the folder takes no new file
    kReadOnlyDisk,  // the disk may only be read
    kHeld,          // another save, or another program, held the file or the lock all the time waited
    kNotOwn,        // the name is a link, or a file, that the store will not write through
    kDiskGone,      // the disk failed or went away (a stick pulled out)
    kOther,         // anything else: the system's error tells
};

// A store's outcome, with why it failed and the system's error (errno, or
// GetLastError) where one was given.
struct StoreResult {
    StoreOutcome outcome;
    StoreTrouble why;
    int error;
};

// How long a store waits for another save, or another program, to let the
// file or its lock go.
inline constexpr int kStoreWaitSeconds = 3;

// The line, GBK and ending in a line feed, that tells the operator why the
// store of name failed; empty for kNone.
std::string store_trouble_text(StoreTrouble why, int error, const char* name);

// Makes the file name hold contents, or with append its old contents
// followed by contents. A regular file is replaced through a temporary file
// beside it, so that it always holds either what it held before or the
// whole new contents; a file of another kind (a FIFO, a device) is written
// in place. Two programs storing into one directory take turns.
// before_change is called, with the size the file will then have, just
// before the file changes: before the rename, or before the first byte
// written in place.
StoreResult store_file(const char* name, std::string_view contents, bool append,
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
