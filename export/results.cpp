#include "export/results.h"

#include <string>

#include "register/player.h"
#include "shell/format.h"
#include "shell/console.h"

std::FILE* fp = nullptr;

namespace {

constexpr char kFileName[] = "information.txt";

// One contestant: number, name, song, total, final score and place on the
// first line, then one line per judge. Lines end in CR LF, the line end of
// the platform the file format comes from, so the file is the same bytes
// wherever it was written. The eleven lines go out in one write; returns
// false when it failed.
bool write_contestant(const Player& p)
{
    std::string lines;
    append_formatted(lines, "%d\t%s\t%s\t%.3lf\t%.3lf\t%d\r\n", p.number, p.name, p.song, p.total,
                     p.average, p.rank);
    for (int j = 1; j <= 10; ++j)
        append_formatted(lines, "%.3lf\t\r\n", p.score[j]);
    return std::fwrite(lines.data(), 1, lines.size(), fp) == lines.size();
}

}  // namespace

void save_results(const char* open_mode, bool clear_first)
{
    if (clear_first)
        clear_screen();
    int m = entered_count();
    fp = std::fopen(kFileName, open_mode);
    if (fp == nullptr) {
        // Nothing is lost: the table stays, and the operator can remove the
        // cause and save again.
        print_text("File open error!\n");
        pause_screen();
        return;
    }
    bool ok = true;
    for (int k = 1; k <= m; ++k)
        ok = write_contestant(player[k]) && ok;
    // Buffered writes fail only at the close on a full device: a file that
    // did not close cleanly is not whole.
    if (std::fclose(fp) != 0)
        ok = false;
    fp = nullptr;
    print_text(ok ? "信息录入成功！" : "信息录入不成功！");
    pause_screen();
}

void write() { save_results("w+", true); }
