// The contest's particulars as an organiser gives them: by options on the
// command line, or, for one who starts the report with a double-click, in
// a small settings file beside the results file (information.txt gives
// information.ini), plain "key=value" lines in UTF-8 or GBK. Options win
// over the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/contest.h"

namespace quelmorantis::report {

// The particulars as given, UTF-8; a field not given is empty.
struct Settings {
    std::string title, date, venue, round, awards, judges;
};

// How reading a settings file went.
enum class SettingsRead { kNone, kRead, kBad };

// Reads the settings file at path into *settings, the fields it gives over
// those there. kNone where there is no such file (or it may not be read:
// *why says so, for a warning); kBad with the line and *why where a line
// is no setting. In a folder shared with others the file decides what the
// sheet says (its awards among it): it is read only where it is this
// user's, root's or that of results_owner, whose results file it is.
SettingsRead read_settings(const std::string& path, long long results_owner, Settings* settings, long* line,
                           std::string* why);

// The awards, "一等奖 1，二等奖 2，三等奖 3，优秀奖": names with counts,
// separated by commas (either width) or 、, the last one alone taking the
// rest. false with *why where the text is none.
bool parse_awards(std::string_view text, std::vector<Award>* awards, std::string* why);

// The judges' names in judge order, separated as the awards are; at most
// ten. false with *why where there are more.
bool parse_judges(std::string_view text, std::vector<std::string>* judges, std::string* why);

// A moment as the sheet writes it: "2026年12月26日" and, with the time,
// " 04:30".
std::string date_text(long long seconds, bool with_time);

}  // namespace quelmorantis::report
