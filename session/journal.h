// The session journal: what was typed at the terminal in this run, kept in
// a hidden file beside the results file, so that a run cut off at any moment
// (a closed window, a hang-up, a kill, a power cut) can be brought back at
// the next start. The session keeps it, above the console, which knows
// nothing of it.
//
// The file is a header line naming the program, its version and the
// journal's format, then one record per event (records.h lists the kinds):
// a read of answers (the bytes as GBK, so that a replay builds the same
// table whatever the terminal's character set), the lines of a paste
// dropped behind a refused one, the end of a pause (no key in it), a change
// about to be made to a file that outlives the run (a save), a save's
// outcome, what the table held as the program waited, and the end of a run
// that kept unsaved work. Each
// record carries its length and a checksum, so that a half-written last
// record is dropped; a record the program could never have written ends
// the journal's valid part in the same way.
//
// Only the operator's own file is a journal: a file of another user's, one
// that others may change, one with other names, or anything that is no
// plain file is never read, written, cut or removed.
#pragma once

#include <cstddef>
#include <string>

#include "session/records.h"

// What a journal left by the last run holds, as far as the offer tells it.
struct JournalSummary {
    bool work_known = false;  // a work record was found
    int entered = 0;
    int scored = 0;
    bool unsaved = true;       // holds a change no save has written
    long long saved_at = 0;    // the last successful save, seconds since 1970; 0: none
    bool ended_unsaved = false;  // the run ended (quit, end of input) keeping unsaved work
    int scoring_number = 0;    // the scoring under way as the run waited: contestant
    int scoring_judge = 0;     // and judge; 0 for none
    // A save announced its change and was cut off before its outcome: the
    // size the file was to have, and whether answers came after it.
    bool change_unconfirmed = false;
    std::uint64_t change_size = 0;
    bool answers_after_change = false;
};

// The largest file taken for a journal: a whole day of contest typed by hand
// is well under a megabyte. A larger file is none of this program's and is
// left alone.
inline constexpr std::size_t kJournalMaxSize = 8u << 20;

// Why this run keeps no journal, or kNone when it keeps one.
enum class JournalTrouble {
    kNone,
    kFolderClosed,  // the folder takes no new file
    kReadOnlyDisk,  // the folder lies on a read-only file system
    kDiskFull,      // no room on the disk
    kNotOwn,        // the name is taken by another user's file, or one others may change or that has other names
    kNotAFile,      // the name is taken by something that is no plain file: a link, a FIFO, a directory
    kInUse,         // another run of this program in this folder holds it
    kTooLarge,      // the name is taken by a file too large to be a journal
    kUnusable,      // any other failure of the file
};

// Opens and locks this program's journal in the current directory. A
// journal of another format is first moved aside (journal_moved_aside).
// Anything but kNone: the run goes on without a journal, for that reason.
JournalTrouble journal_open(const char* program, const char* version);

// Where journal_open moved a journal of another format, so that it is not
// lost; empty when it moved none.
const std::string& journal_moved_aside();

// True when the journal was left by a run of this program that was cut off
// after at least one whole read of answers.
bool journal_can_restore();

// When the journal was last written, in local time, as "YYYY-MM-DD HH:MM".
std::string journal_written_at();

// What the journal that can be restored holds.
const JournalSummary& journal_summary();

// While another run holds this folder's journal (kInUse): its process
// number where the system tells, else 0.
long journal_holder();

// What the journal held is gone; from now on it keeps this run's events.
// Anything but kNone: no journal can be kept after all, for that reason.
JournalTrouble journal_start_afresh();

// Starts a replay of what the journal holds; this run's own events go in
// after it once the replay is over.
void journal_start_replay();

// During a replay: true when the next record is of kind.
bool journal_next_is(JournalRecord kind);

// During a replay: takes the next record when it is of kind, its payload
// in *payload. False when there is none: every record used, or the next one
// does not fit here.
bool journal_take(JournalRecord kind, std::string* payload);

// Ends the replay: the journal is cut after the last record taken and keeps
// this run's events from there on.
void journal_end_replay();

// Whether a record must be on the disk before the program goes on, or may
// wait for the next durable one: a record that is lost with the power only
// brings back a pause, or a count shown in the offer, that the next record
// makes good.
enum class Durability { kNow, kWithNext };

// Makes every record appended so far durable; a failure ends the keeping
// as a failed append does.
void journal_sync();

// Appends one record, and with kNow makes it and every record before it
// durable before it returns. Nothing while no journal is kept. A record
// that cannot be written ends the keeping, with the journal whole up to the
// record before; journal_stopped_untold then tells so.
void journal_append(JournalRecord kind, const char* data, std::size_t size,
                    Durability durability = Durability::kNow);

// True while this run keeps its journal, or kept it until a write failed:
// what it has journaled is there for the next start.
bool journal_kept();

// True when the keeping stopped in the middle of the run: the journal holds
// the run up to where it stopped, nothing after.
bool journal_stopped();

// The keeping of the journal stopped in the middle of the run, and the
// operator was not told yet (journal_stop_told): why it stopped, else kNone.
JournalTrouble journal_stopped_untold();
void journal_stop_told();

// At the end of the run: the journal goes, or stays for the next start to
// offer. A journal not yet taken up (the end came at the offer) always stays.
// False when a journal that was to go is still there with its records: it
// could be neither removed nor emptied, and the next start would offer it.
enum class JournalEnd { kRemove, kKeep };
bool journal_close(JournalEnd end);
