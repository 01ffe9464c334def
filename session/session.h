// The session: what was typed at the terminal, kept in a journal as the
// run goes, so that a run cut off at any moment (a closed window, a
// hang-up, a kill, a power cut) comes back at the next start; the offer to
// bring it back, the notices when it cannot be kept, and the lasting steps
// (saves) done once whatever was replayed. It stands above the console:
// it hands the console its source of input at the start, and the console
// knows no journal.
#pragma once

#include <cstdint>

#include "session/records.h"

// What the run's table holds, as the session tells the operator of it:
// handed over by the program, which knows the table, at its start.
struct Work {
    bool (*unsaved)();  // the table holds a change that no save has written
    int (*entered)();   // contestants entered
    int (*scored)();    // of them, those whose ten scores were all taken
    // The scoring under way as the program waits: the contestant's number
    // and the judge's; judge 0 for none.
    void (*scoring)(int* number, int* judge);
    // When the results file, of size bytes, was last changed (seconds since
    // 1970); 0 when it has another size or is missing.
    long long (*results_changed_at)(std::uint64_t size);
};

// What the session says of the work it keeps, in the edition's own terms:
// an edition that saves speaks of what no save has written, one that never
// saves of what was entered. GBK; each a whole line with its line feed.
struct WorkWords {
    const char* offer_after_quit;    // the offer's first line, after a quit that kept work
    const char* drop_warning;        // before the offer asks again whether to drop it
    const char* kept_at_end;         // the last line of a quit that kept the work
    const char* kept_until_stopped;  // the same, where the journal stopped mid-run
    const char* lost_at_end;         // the same, where no journal was kept
    const char* two_copies;          // what two copies in one folder make of the results
    // The offer's word on saves when none was made; nullptr for an edition
    // that never saves, whose offer says nothing of saves.
    const char* never_saved;
};

// Starts the run of program. On a terminal it keeps a journal of what is
// typed, and when the last run here was cut off, it first offers to bring
// that run back: restored, the run replays it silently and goes on from the
// screen where it stood.
void start_session(const char* program, const Work& work, const WorkWords& words);

// True while a run that was cut off is being replayed.
bool session_replaying();

// True when this run keeps a journal (or kept one until a write failed):
// what was typed is there for the next start.
bool session_journaled();

// A lasting step (a save) is done once: in a replay, what the run that was
// cut off had learned of the step now due. kOutcomeKnown: its outcome was
// journaled (*outcome). kAnnounced: it was cut off after it announced the
// change (*size, the size the file was to have), which it may or may not
// have made. kNotDone otherwise, and always outside a replay.
enum class StepReplay { kNotDone, kOutcomeKnown, kAnnounced };
StepReplay replay_lasting_step(StepOutcome* outcome, std::uint64_t* size);

// Journals, durably, that the lasting step under way is about to give the
// results file size bytes, just before the file changes.
void announce_change(std::uint64_t size);

// Journals the lasting step's outcome; succeeded keeps the time, which the
// offer after a cut-off shows.
enum class StepEnd { kFailed, kSucceeded };
void journal_outcome(const StepOutcome& outcome, StepEnd end);
