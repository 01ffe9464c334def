// The session journal's record kinds and what each one's payload holds:
// every encoding of a record is written here once, for the console's run
// that writes them, the replay that reads them and the offer that tells
// the operator of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

enum class JournalRecord : char {
    kAnswers = 'A',       // one read of answers, as GBK bytes
    kPauseEnded = 'P',    // a pause ended; the key is not kept
    kChange = 'C',        // a save is about to change the results file: the size it will have
    kOutcome = 'S',       // a save's outcome, its reason, step, error and, for a success, its time
    kWork = 'W',          // what the table held as the program waited: not replayed
    kEndedUnsaved = 'Q',  // the run ended with work no save had written: not replayed
    kDropped = 'D',       // the lines of a paste waiting behind a refused line, taken to be dropped
};

// The most bytes one read of answers holds: the console's input buffer. A
// longer answers record is none the program wrote.
inline constexpr std::size_t kJournalAnswersMax = kAnswersReadMax;

// Whether a payload of size bytes fits a record of kind: only what the
// program itself writes does.
bool record_fits(char kind, std::size_t size);

// A lasting step's outcome (a save's), why it failed, at which step, and
// the system's error (errno, or GetLastError), as the step gives them and
// the journal keeps them.
struct StepOutcome {
    int outcome;
    int reason;
    int step;
    int error;
};

// kOutcome: outcome, reason and step (a byte each), error (four bytes) and
// the time of a success in seconds since 1970 (eight bytes; 0 for a
// failure), little-endian.
std::string outcome_payload(const StepOutcome& outcome, long long saved_at);
StepOutcome outcome_of_payload(std::string_view payload);
long long saved_at_of_payload(std::string_view payload);

// kChange: the size the file will have, eight bytes, little-endian.
std::string change_payload(std::uint64_t size);
std::uint64_t size_of_change_payload(std::string_view payload);

// kWork: contestants entered, of them scored (two bytes each), whether a
// change no save has written was among it (one byte), then the scoring
// under way: the contestant's number (two bytes) and the judge's (one
// byte, 0 for none). Earlier versions wrote the first five bytes alone.
struct WorkShown {
    int entered;
    int scored;
    bool unsaved;
    int scoring_number = 0;
    int scoring_judge = 0;
};
std::string work_payload(const WorkShown& work);
WorkShown work_of_payload(std::string_view payload);
