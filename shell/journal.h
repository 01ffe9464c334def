// The session journal: what was typed at the terminal in this run, kept in
// a hidden file beside the results file, so that a run cut off at any moment
// (a closed window, a hang-up, a kill, a power cut) can be brought back at
// the next start. The console keeps it; nothing above the console knows.
//
// The file is a header line naming the program and its version, then one
// record per event: a read of answers (the bytes as GBK, so that a replay
// builds the same table whatever the terminal's character set), the end of
// a pause (no key in it), or a save's outcome. Each record carries its
// length and a checksum, so that a half-written last record is dropped.
#pragma once

#include <cstddef>
#include <string>

enum class JournalRecord : char {
    kAnswers = 'A',     // one read of answers, as GBK bytes
    kPauseEnded = 'P',  // a pause ended; the key is not kept
    kOutcome = 'S',     // a save's outcome
};

// Opens and locks this program's journal in the current directory. False
// where none can be kept, or a running program holds it: the run then goes
// on without one.
bool journal_open(const char* program, const char* version);

// True when the journal was left by a run of this program and version that
// was cut off after at least one whole read of answers.
bool journal_can_restore();

// What the journal held is gone; from now on it keeps this run's events.
void journal_start_afresh();

// Starts a replay of what the journal holds; this run's own events go in
// after it once the replay is over.
void journal_start_replay();

// During a replay: takes the next record when it is of kind. False when the
// replay is over (every record used, or one that does not fit here): the
// journal then ends after the last record replayed and keeps this run's
// events from there on.
bool journal_replay(JournalRecord kind, std::string* payload);

// Appends one record and makes it durable before it returns. Nothing while
// no journal is kept; a record that cannot be written ends the keeping,
// silently, with the journal whole up to the record before.
void journal_append(JournalRecord kind, const char* data, std::size_t size);

// At the end of the run: a finished run removes its journal, any other
// leaves it for the next start to offer.
void journal_close(bool finished);
