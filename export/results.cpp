#include "export/results.h"

#include <cstdint>
#include <string>

#include "console/console.h"
#include "operations/operations.h"
#include "register/player.h"
#include "session/session.h"
#include "store/store.h"
#include "text/format.h"

namespace quelmorantis {

namespace {

constexpr char kFileName[] = "information.txt";

// One contestant: number, name, song, total, final score and place on the
// first line, then one line per judge. Lines end in CR LF, the line end of
// the platform the file format comes from, so the file is the same bytes
// wherever it was written.
void append_contestant(Text& lines, const Player& p)
{
    append_format<"%d\t%s\t%s\t%.3lf\t%.3lf\t%d\r\n">(lines, p.number, p.name, p.song, p.total, p.average,
                                                        p.rank);
    for (int j = 1; j <= kJudges; ++j)
        append_format<"%.3lf\t\r\n">(lines, p.score[j]);
}

StepOutcome step_outcome(const StoreResult& result)
{
    return {static_cast<int>(result.outcome), static_cast<int>(result.why), static_cast<int>(result.step),
            result.error};
}

StoreResult store_result_of(const StepOutcome& outcome)
{
    return {static_cast<StoreOutcome>(outcome.outcome), static_cast<StoreTrouble>(outcome.reason),
            static_cast<StoreStep>(outcome.step), outcome.error};
}

// Stores bytes in the results file, once: the replay of a run cut off after
// the save gives the outcome it had, the file already holding what was
// saved then. The size the file is about to have is journaled between the
// store's two steps, before the file changes, so that a run cut off after
// the change and before its outcome was journaled does not make it twice
// (appending, it would be there twice).
StoreResult store_once(std::string_view bytes, SaveMode mode)
{
    StepOutcome known;
    std::uint64_t size = 0;
    StepReplay replayed = replay_lasting_step(&known, &size);
    if (replayed == StepReplay::kOutcomeKnown)
        return store_result_of(known);
    StoreResult result = {StoreOutcome::kStored, StoreTrouble::kNone, StoreStep::kNone, 0};
    if (replayed != StepReplay::kAnnounced || !store_holds(kFileName, size, bytes)) {
        StoreMode store_mode = mode == SaveMode::kAppend ? StoreMode::kAppend : StoreMode::kReplace;
        // An append in place that was cut off may have left a part of the
        // save after the file's old end: it goes, so that the file stays a
        // run of whole saves.
        if (replayed == StepReplay::kAnnounced && store_mode == StoreMode::kAppend && size >= bytes.size())
            store_cut_torn_append(kFileName, size - bytes.size(), bytes);
        result = store_prepare(kFileName, bytes, store_mode, &size);
        if (result.outcome == StoreOutcome::kStored) {
            announce_change(size);
            result = store_commit();
        }
    }
    journal_outcome(step_outcome(result),
                    result.outcome == StoreOutcome::kStored ? StepEnd::kSucceeded : StepEnd::kFailed);
    return result;
}

// On a terminal, beneath the edition's own message: why a save failed, or
// that the places it wrote are older than a scoring.
void explain_save(const StoreResult& result)
{
    if (result.outcome == StoreOutcome::kStored) {
        // What the save passed by on its way: something else under its
        // lock's name.
        std::string passed = store_trouble_text(result, kFileName);
        if (!passed.empty()) {
            passed.pop_back();  // the pause follows the notice's own line
            print_text("\n");
            print_text(passed);
        }
        if (places_stale())
            print_text("\n注意：排序之后又有选手重新打分，文件中的名次可能不对，请选3排序后再写入。");
        return;
    }
    if (result.outcome == StoreOutcome::kWriteFailed)
        print_text("\n");
    print_text(store_trouble_text(result, kFileName));
}

}  // namespace

void save_results(SaveMode mode, SaveScreen screen)
{
    if (screen == SaveScreen::kClearFirst)
        clear_screen();
    Text contents;
    int m = entered_count();
    for (int k = 1; k <= m; ++k)
        append_contestant(contents, player[k]);
    StoreResult result = store_once(text_view(contents), mode);
    switch (result.outcome) {
    case StoreOutcome::kOpenFailed:
        // Nothing is lost: the table stays, and the operator can remove the
        // cause and save again.
        print_text("File open error!\n");
        break;
    case StoreOutcome::kWriteFailed:
        print_text("信息录入不成功！");
        break;
    case StoreOutcome::kStored:
        print_text("信息录入成功！");
        table_saved();
        break;
    }
    if (guarding_typed_work())
        explain_save(result);
    pause_screen();
}

void write() { save_results(SaveMode::kReplace, SaveScreen::kClearFirst); }

long long results_changed_at(std::uint64_t size) { return store_changed_at(kFileName, size); }

void complete_interrupted_save() { store_complete_interrupted(kFileName); }

}  // namespace quelmorantis
