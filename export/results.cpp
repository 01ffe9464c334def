#include "export/results.h"

#include <cstdint>
#include <string>

#include "store/store.h"
#include "operations/operations.h"
#include "register/player.h"
#include "console/console.h"
#include "text/format.h"

namespace quelmorantis {

namespace {

constexpr char kFileName[] = "information.txt";

// A file size as the journal holds it: eight bytes, little-endian.
std::string size_record(std::uint64_t size)
{
    std::string record;
    for (int i = 0; i < 8; ++i)
        record.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return record;
}

std::uint64_t size_of_record(std::string_view record)
{
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8 && i < record.size(); ++i)
        size |= static_cast<std::uint64_t>(static_cast<unsigned char>(record[i])) << (8 * i);
    return size;
}

// One contestant: number, name, song, total, final score and place on the
// first line, then one line per judge. Lines end in CR LF, the line end of
// the platform the file format comes from, so the file is the same bytes
// wherever it was written.
void append_contestant(Text& lines, const Player& p)
{
    append_format<"%d\t%s\t%s\t%.3lf\t%.3lf\t%d\r\n">(lines, p.number, p.name, p.song, p.total, p.average,
                                                        p.rank);
    for (int j = 1; j <= 10; ++j)
        append_format<"%.3lf\t\r\n">(lines, p.score[j]);
}

// On a terminal, beneath the edition's own message: why a save failed, or
// that the places it wrote are older than a scoring.
void explain_save(const StepOutcome& outcome)
{
    if (static_cast<StoreOutcome>(outcome.outcome) == StoreOutcome::kStored) {
        if (places_stale())
            print_text("\n注意：排序之后又有选手重新打分，文件中的名次可能不对，请选3排序后再写入。");
        return;
    }
    if (static_cast<StoreOutcome>(outcome.outcome) == StoreOutcome::kWriteFailed)
        print_text("\n");
    print_text(store_trouble_text(static_cast<StoreTrouble>(outcome.reason), outcome.error, kFileName));
}

}  // namespace

void save_results(SaveMode mode, bool clear_first)
{
    if (clear_first)
        clear_screen();
    Text contents;
    int m = entered_count();
    for (int k = 1; k <= m; ++k)
        append_contestant(contents, player[k]);
    // A save is done once: the replay of a run cut off after it gives the
    // outcome it had, the file already holding what was saved then. The
    // size the file is about to have is journaled before the file changes,
    // so that a run cut off before its outcome was journaled, after the
    // change, does not make it twice (appending, it would be there twice).
    std::string_view bytes = text_view(contents);
    auto store = [&] {
        StoreResult result = store_file(kFileName, bytes, mode == SaveMode::kAppend,
                                        [](std::uint64_t size) { announce_change(size_record(size)); });
        return StepOutcome{static_cast<int>(result.outcome), static_cast<int>(result.why), result.error};
    };
    auto made = [&](std::string_view change) { return store_holds(kFileName, size_of_record(change), bytes); };
    StepOutcome outcome = lasting_step(store, made, static_cast<int>(StoreOutcome::kStored));
    switch (static_cast<StoreOutcome>(outcome.outcome)) {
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
        explain_save(outcome);
    pause_screen();
}

void write() { save_results(SaveMode::kReplace, true); }

}  // namespace quelmorantis
