// The report's view of a results file: the contestants of its last whole
// save, found from the file's end, placed as the program placed them, and
// what the sheet and the spreadsheet show of them. Texts are UTF-8 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "register/player.h"

namespace quelmorantis::report {

struct Contestant {
    int number = 0;
    std::string name, song;  // UTF-8 (GBK while the file is read)
    double score[kJudges + 1] = {};  // judges 1 to 10
    double total = 0, average = 0;
    int stored_place = 0;  // as the file holds it
    // Worked out here:
    bool scored = false;  // some score is not 0
    int place = 0;        // the place shown: the file's, or worked out; 0 when not scored
    int highest = 0, lowest = 0;  // the judges whose scores were dropped
    std::string award;  // UTF-8; empty for none
};

struct Contest {
    std::vector<Contestant> ranked;  // in ranking order: scored first, highest first
    bool earlier_content = false;    // the last save has something before it (3.0's earlier saves)
    bool places_worked_out = false;  // the file holds no ranking of these scores: places are the report's
    std::size_t replaced_bytes = 0;  // bytes of names and songs that were no GBK
    unsigned mode = 0666;            // the results file's permission bits: the outputs' most
    long long group_id = -1;         // its group: the only one that may read the outputs
    std::uint64_t size = 0;          // the results file's size
    std::int64_t modified = 0;       // when it was last written (its last save), seconds since 1970
    long long owner_id = -1;         // whose it is (-1: unknown)
};

// Why a file is no results file: the line, and what was expected there.
struct ReadError {
    long line = 0;  // 0: the file as a whole
    std::string what;  // GBK, for the console
};

// Reads the results file at path into contest; false with *error when it
// is none (or cannot be read). The last save is looked for from the file's
// end, so a file of thousands of saves costs what its last one does; only
// where no whole save ends the file is it read from the start, for the
// line that is wrong.
bool read_results(const std::string& path, Contest* contest, ReadError* error);

// The awards, by count in place order: the first count places get the
// first award, and so on; a count of 0 (the last award only) takes every
// place left. A tie takes the better award of the places it shares.
struct Award {
    std::string name;  // UTF-8
    int count = 0;
};
void give_awards(Contest* contest, const std::vector<Award>& awards);

// Per judge: the mean of the scores given, how often that score was the
// one dropped as the highest and as the lowest, and the mean of the score
// minus the contestant's final score, as it is and without its sign (how
// far the judge lay: +10 and -10 are no agreement). Over the scored
// contestants.
struct JudgeSummary {
    double mean = 0;
    int dropped_high = 0, dropped_low = 0;
    double mean_difference = 0;
    double mean_distance = 0;
};

std::vector<JudgeSummary> summarise_judges(const Contest& contest);

// What the sheet says of the contest and of itself, UTF-8. Empty fields
// are left out.
struct Particulars {
    std::string title;  // the contest's name
    std::string date, venue, round;
    std::vector<std::string> judges;  // names of judges 1 to 10; numbers where missing
    std::string made_at;              // when the sheet was made
    std::string source;               // the results file's name, as the foot names it
    std::uint64_t source_size = 0;    // its size
    std::string source_saved;         // when it was last saved
    std::string program;              // the program and its version
};

// The sheet, a self-contained HTML page (a public results page, then the
// judges' detail), and the spreadsheet, CSV with a byte order mark.
std::string results_sheet(const Contest& contest, const Particulars& particulars);
std::string results_spreadsheet(const Contest& contest);

// The sheet's title when none is given: "比赛成绩".
std::string sheet_default_title();

}  // namespace quelmorantis::report
