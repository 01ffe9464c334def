// Storing a file whole or not at all, in two steps: prepare writes the new
// contents beside the file and makes them durable, commit puts them in
// place. Between the two, the caller may journal the change about to be
// made (its size), so that a run cut off in between knows whether it was
// made. What goes into the file is the caller's; how it reaches the disk
// without ever leaving a part of it is decided here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    kOthersLink,    // a link on the way to the file belongs to another user (not root)
    kOthersFile,    // in a folder every user may write, the file belongs to another user
    kSecondName,    // in a folder others may write, the file has another name (a hard link)
    kNotAFile,      // the file to be read or written is no regular file (a FIFO, a device, a folder)
    kDiskGone,      // the disk failed or went away (a stick pulled out)
    kOther,         // anything else: the system's error tells
};

// The step of a store that failed.
enum class StoreStep : unsigned char {
    kNone,
    kFolder,      // opening the file's folder, or finding the file through its links
    kLock,        // taking the save lock
    kOpen,        // opening the file, or making the temporary beside it
    kWrite,       // writing the contents (and what an append keeps)
    kSync,        // flushing the new contents to the disk
    kReplace,     // putting the new file in the old one's place
    kFolderSync,  // flushing the folder, with the new name, to the disk
};

// A store's outcome, with why it failed, at which step, and the system's
// error (errno, or GetLastError) where one was given.
struct StoreResult {
    StoreOutcome outcome;
    StoreTrouble why;
    StoreStep step;
    int error;
    // The name that stood in the way and its owner, as the operator is told
    // them: a link or a file of another user's; on a success, what was
    // under the lock's name that the store passed by. Empty where none.
    std::string in_the_way = {};
    std::string owner = {};
    // On a success: in a folder everybody may write, the save passed by
    // what took its lock's name and saved without a lock.
    bool unlocked = false;
    // Files stored together: a failure after one of them was put in place
    // left it so, its old contents could not be put back.
    bool others_replaced = false;
};

// How long a store waits for another save, or another program, to let the
// file or its lock go.
inline constexpr int kStoreWaitSeconds = 3;

// The line, GBK and ending in a line feed, that tells the operator why the
// store of name failed; for a success, what the store passed by on its way
// (something of another user's under the lock's name), or empty.
std::string store_trouble_text(const StoreResult& result, const char* name);

enum class StoreMode { kReplace, kAppend };

// The first step: makes the file name ready to hold contents, or with
// kAppend its old contents followed by contents, up to the change itself.
// A regular file is replaced through a temporary file beside it, written
// and flushed to the disk here, so that the file always holds either what
// it held before or the whole new contents; a file of another kind (a FIFO,
// a device), or one whose owner or other names a replacement would lose,
// is opened here and written in place by the commit. Two programs storing
// into one directory take turns: the lock taken here is held until the
// commit. On success (outcome kStored), *size is the size the file will
// have; otherwise nothing was changed and nothing stays prepared. contents
// must stay as they are until the commit.
StoreResult store_prepare(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size);

// The second step, after a prepare that succeeded: puts the new contents in
// place, flushes the folder to the disk and lets the lock go.
StoreResult store_commit();

// How open a stored file may be at most: no permission bit that mode
// lacks, and group bits only where its group is group (-1: any group), so
// that colleagues who may not read the input cannot read what is made of
// it (a setgid folder gives new files the folder's group).
struct MostOpen {
    unsigned mode = 07777;
    long long group = -1;
};

// Both steps at once, for a caller that journals nothing in between. A new
// file is no more open than most_open allows (a report of a private results
// file stays private), nor does a file it replaces stay more open.
StoreResult store_file(const char* name, std::string_view contents, StoreMode mode, MostOpen most_open = {});

// What a file opened to be read is: its permission bits, its size, when
// it was last written (seconds since 1970) and whose it is: the owner's id
// (-1 where the system keeps none), whether that is another user than this
// one and root, and then the owner's name.
struct ReadFacts {
    unsigned mode = 0666;
    long long group_id = -1;  // the file's group (-1 where the system keeps none)
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    long long owner_id = -1;
    bool others_own = false;
    std::string owner = {};
};

// Files stored together, as one: each prepared in turn (its temporary
// written and flushed, the file checked: one that another program holds
// is found here), and only when all are ready are they put in place, so
// that a failure of any leaves every one as it was. *failed is the index
// of the one that failed. At most kStoreTogether files.
inline constexpr std::size_t kStoreTogether = 2;
struct StoreItem {
    const char* name;
    std::string_view contents;
};
StoreResult store_files(const StoreItem* items, std::size_t count, MostOpen most_open, std::size_t* failed);

// Opens the file name to be read, under the rules a store follows: its
// links the operator's own or root's, and the file a regular one (never a
// FIFO's reader that would wait, nor a device). nullptr with the reason in
// *why where it may not be read; *facts what it is.
std::FILE* store_open_to_read(const char* name, ReadFacts* facts, StoreResult* why);

// Moves a file opened to be read to offset bytes from its start, however
// large it is; false where it cannot.
bool store_seek(std::FILE* file, std::uint64_t offset);

// After an append in place cut off half-way: where the file name is a
// regular file longer than old_size whose bytes beyond it begin contents
// (a part of the append, nothing else), cuts it back to old_size and makes
// that durable. Anything else under the name is left as it is.
void store_cut_torn_append(const char* name, std::uint64_t old_size, std::string_view contents);

// True when the file name is a plain file of size bytes that end in
// contents: what a commit of a store that prepared size has left.
bool store_holds(const char* name, std::uint64_t size, std::string_view contents);

// Where a save written in place into name (a colleague's file) was cut off
// after it cut the file, completes the file from the save's finished copy
// beside it, which it then removes. Called as a run starts, so that the
// file is whole for whoever comes next, whatever is answered at the offer.
void store_complete_interrupted(const char* name);

// When the plain file name, of size bytes, was last changed, in seconds
// since 1970; 0 when it is missing, no plain file or of another size.
long long store_changed_at(const char* name, std::uint64_t size);
