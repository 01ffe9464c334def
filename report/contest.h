// The report's view of a results file: the contestants of its last whole
// save, read as a stream, ranked with the programs' rule, and what the sheet
// and the spreadsheet show of them. Texts are UTF-8 here.
#pragma once

#include <cstddef>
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
    int place = 0;        // from the final scores; 0 when not scored
    int highest = 0, lowest = 0;  // the judges whose scores were dropped
};

struct Contest {
    std::vector<Contestant> ranked;  // in ranking order: scored first, highest first
    int earlier_saves = 0;           // whole saves before the last one, passed over
    std::size_t replaced_bytes = 0;  // bytes of names and songs that were no GBK
    unsigned mode = 0666;            // the results file's permission bits: the outputs' most
};

// Why a file is no results file: the line, and what was expected there.
struct ReadError {
    long line = 0;  // 0: the file as a whole
    std::string what;  // GBK, for the console
};

// Reads the results file at path into contest; false with *error when it
// is none (or cannot be read).
bool read_results(const std::string& path, Contest* contest, ReadError* error);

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

// The sheet, a self-contained HTML page, and the spreadsheet, CSV with a
// byte order mark.
std::string results_sheet(const Contest& contest, const std::string& title);
std::string results_spreadsheet(const Contest& contest);

// The sheet's title when none is given: "比赛成绩".
std::string sheet_default_title();

}  // namespace quelmorantis::report
