// The store's parts that both platforms' halves share: why a store failed,
// noted where it fails and handed back with the outcome (one rule for
// both), and the write of a stream that checks every byte.
#pragma once

#include <string>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "store/store.h"

// A new store begins: no reason noted yet.
void store_failure_reset();

// Notes why the store failed, at which step and with which system error,
// unless a step before already said why, and gives outcome.
StoreOutcome store_failed(StoreOutcome outcome, StoreTrouble why, StoreStep step, int error = 0);

// Notes the name that stood in the way and its owner's name, for the
// reason above or, on a success, for the notice of what was passed by.
void store_note_in_the_way(const std::string& name, const std::string& owner);

// Notes that the store goes on without a lock (what took its lock's name,
// noted above, could be anybody's in a folder everybody may write).
void store_note_unlocked();

// The store's result: outcome with the reason noted (kOther where a
// failing path noted none, which is no less a failure).
StoreResult store_result(StoreOutcome outcome);

// What an append writes before its contents so as never to continue a torn
// line (an append cut off half way leaves one): a line end of the contents'
// own kind where the file of size bytes ends in last_byte, no line feed;
// nothing where it is empty or ends whole.
std::string_view line_end_before_append(std::uint64_t size, char last_byte, std::string_view contents);

// Writes data to stream and flushes it; true when every byte went out and
// the stream reports no error.
bool write_stream(std::FILE* stream, std::string_view data);

// The platform's halves of the two steps, and the release of everything a
// prepared store holds (its temporary, file, lock and folder). When to
// release is decided once, in store.cpp.
StoreOutcome platform_prepare(const char* name, std::string_view contents, StoreMode mode, std::uint64_t* size,
                              MostOpen most_open);
std::FILE* platform_open_to_read(const char* name, ReadFacts* facts);

// Removes the regular file name, reached as a store reaches it; false where
// it could not be removed.
bool platform_remove(const char* name);

// For files stored together, the record that lets a later run finish them
// after a kill or a power cut between their replaces:
// The selected slot's temporary and the file it is to be renamed over, as
// paths a later run can use; false where the slot replaces nothing by a
// rename (it writes in place).
bool platform_prepared_paths(std::string* temporary, std::string* file);
// Writes a new small file at path, the user's alone, whole and synced with
// its folder; false where it could not.
bool platform_write_record(const std::string& path, std::string_view contents);
// Reads the user's own small regular file at path; false where there is none.
bool platform_read_record(const std::string& path, std::string* contents);
// Renames the user's own temporary from over to, and syncs the folder.
bool platform_move_over(const std::string& from, const std::string& to);
StoreOutcome platform_commit();
void platform_release();

// Makes slot (below kStoreTogether) the store that prepare, commit and
// release work on, the others kept as they stand: files stored together
// are each prepared in a slot of their own.
void platform_select(std::size_t slot);

// The platforms' prepared stores beside the one worked on: slot is moved
// in, the one worked on so far moved out to its own slot.
template <typename Prepared>
struct PreparedSlots {
    Prepared parked[kStoreTogether];
    std::size_t active = 0;
};

template <typename Prepared>
void select_slot(Prepared& current, PreparedSlots<Prepared>& slots, std::size_t slot)
{
    if (slot == slots.active)
        return;
    slots.parked[slots.active] = std::move(current);
    current = std::move(slots.parked[slot]);
    slots.parked[slot] = Prepared();
    slots.active = slot;
}
