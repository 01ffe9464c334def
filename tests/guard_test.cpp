// On a terminal, no single slip of a hurried operator loses typed work, and
// each slip shows on the screen where it happens: a quit or a Ctrl-D with
// unsaved work keeps it, the offer says what it brings back, a line that
// would shift every later word is refused, an input method's full-width
// forms read as meant, a failed save says why, stale places are named, and
// a stopped question is drawn again whole. Off a terminal the same input
// gives the same bytes as ever.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/dialogue.h"

namespace {

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string kOfferPrompt = utf8(u8"恢复上次的数据请输入1，重新开始请输入0：");
const std::string kKeptUtf8 = utf8(u8"还有没写入文件的数据，已保留；在这个文件夹再次运行本程序可以恢复。");
const std::string kAfterQuitUtf8 = utf8(u8"上次运行退出时还有没写入文件的数据，可以恢复。");
const std::string kSavedUtf8 = utf8(u8"信息录入成功！");

std::string last_screen(const std::string& seen)
{
    std::size_t at = seen.rfind(kClear);
    return at == std::string::npos ? seen : seen.substr(at + kClear.size());
}

std::string entry_prompt(int k)
{
    std::string prompt = std::to_string(k);
    return prompt.append(utf8(u8"号选手姓名及演唱歌曲："));
}

// Types keys and waits for then to show after them.
void step(Conversation& run, const std::string& keys, const std::string& then)
{
    std::size_t mark = run.seen.size();
    type(run, keys);
    ASSERT_TRUE(wait_for(run, then, mark)) << keys << " -> " << run.seen.substr(mark);
    bool pause = then.size() >= kPauseUtf8.size() &&
                 then.compare(then.size() - kPauseUtf8.size(), kPauseUtf8.size(), kPauseUtf8) == 0;
    if (pause) {
        ASSERT_TRUE(settles_to(run, false));
    }
}

int end_of(Conversation& run)
{
    int status = wait_end(run);
    hang_up(run);
    return status;
}

struct Guarded {
    std::string program;
    std::string quit;
    std::string journal;
    bool saves;
};

const Guarded kGuarded[] = {
    {edition_program("quelmorantis-final"), "8\n", ".quelmorantis-final.session", true},
    {edition_program("quelmorantis-3.0"), "7\n", ".quelmorantis-3.0.session", true},
    {edition_program("quelmorantis-2.0"), "7\n", ".quelmorantis-2.0.session", false},
};

// A run of e on a new terminal in dir, at its first menu.
Conversation at_menu(const Guarded& e, const std::string& dir)
{
    Conversation run = start_on_pty(e.program, dir, "C.UTF-8");
    EXPECT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    return run;
}

// One contestant entered and scored; the scoring's pause is on the screen.
void enter_and_score(Conversation& run)
{
    step(run, "1\n", utf8(u8"的选手的个数："));
    step(run, "1\n", entry_prompt(1));
    step(run, "Li Moon\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "2\n", utf8(u8"选手的编号："));
    step(run, "1\n", utf8(u8"第1位"));
    step(run, "1 2 3 4 5 6 7 8 9 10\n", kPauseUtf8);
}

// "18" typed fast at a pause: the pause takes the 1 and the menu the 8. In
// every edition the run ends at once, keeps the scores in its journal and
// says so; the next start offers them as a run that quit with unsaved work,
// and tells what it holds (2.0, which never saves, speaks of no file).
// Once saved, the quit leaves nothing.
TEST(GuardRails, QuickQuitAtAPauseKeepsTheUnsavedWork)
{
    for (const Guarded& e : kGuarded) {
        SCOPED_TRACE(e.program);
        std::string dir = make_temp_dir();
        Conversation run = at_menu(e, dir);
        ASSERT_FALSE(HasFailure());
        enter_and_score(run);
        ASSERT_FALSE(HasFatalFailure());
        type(run, "1" + e.quit);
        int status = end_of(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string kept = e.saves ? kKeptUtf8 : utf8(u8"录入的数据已保留；在这个文件夹再次运行本程序可以恢复。");
        EXPECT_EQ(last_screen(run.seen), kept + "\r\n");
        ASSERT_TRUE(path_exists(dir + "/" + e.journal));

        Conversation next = start_on_pty(e.program, dir, "C.UTF-8");
        ASSERT_TRUE(wait_for(next, kOfferPrompt)) << next.seen;
        std::string offer = last_screen(next.seen);
        const std::string after_quit = e.saves ? kAfterQuitUtf8 : utf8(u8"上次运行退出时录入的数据保留了下来，可以恢复。");
        EXPECT_EQ(offer.substr(0, after_quit.size()), after_quit) << offer;
        const std::string held = e.saves ? utf8(u8"共 1 位选手，其中 1 位已打分；还没有写入过文件。\r\n")
                                         : utf8(u8"共 1 位选手，其中 1 位已打分。\r\n");
        EXPECT_NE(offer.find(held), std::string::npos) << offer;
        step(next, "1\n", kChoiceUtf8);
        if (!e.saves) {
            type(next, e.quit);
            end_of(next);
            EXPECT_TRUE(path_exists(dir + "/" + e.journal)) << "2.0 never saves: every quit keeps the work";
            continue;
        }
        step(next, "6\n", kSavedUtf8 + kPauseUtf8);
        step(next, "x", kChoiceUtf8);
        type(next, e.quit);
        end_of(next);
        EXPECT_EQ(last_screen(next.seen), "");
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
    }
}

// The offer tells when the last save was made and whether anything changed
// after it; with nothing changed since, 0 drops the journal at once.
TEST(GuardRails, OfferTellsWhatWasSaved)
{
    std::string dir = make_temp_dir();
    const Guarded& e = kGuarded[0];
    Conversation run = start_on_pty(e.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    enter_and_score(run);
    step(run, "x", kChoiceUtf8);
    step(run, "6\n", kSavedUtf8 + kPauseUtf8);
    std::time_t saved = std::time(nullptr);
    kill(run.pid, SIGKILL);
    end_of(run);

    char hour[8], later[8];
    std::strftime(hour, sizeof hour, "%H:%M", std::localtime(&saved));
    saved += 60;
    std::strftime(later, sizeof later, "%H:%M", std::localtime(&saved));
    Conversation next = start_on_pty(e.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(next, kOfferPrompt)) << next.seen;
    std::string offer = last_screen(next.seen);
    std::string said = utf8(u8"共 1 位选手，其中 1 位已打分；最后一次写入文件在 ");
    std::string unchanged = utf8(u8"，此后没有改动。");
    EXPECT_TRUE(offer.find(said + hour + unchanged) != std::string::npos ||
                offer.find(said + later + unchanged) != std::string::npos)
        << offer;
    step(next, "0\n", kChoiceUtf8);  // nothing unsaved: no second question
    type(next, e.quit);
    end_of(next);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"information.txt"});
}

// A line that begins a contestant and ends inside a later one (a name with a
// space, a numbered list pasted) is refused with its reason and asked for
// again; whole pairs and a lone name are taken as ever. A full-width space
// separates words. Killed at the question asked again, the restore comes
// back to it. Piped, the same input shifts the words as it always did.
TEST(GuardRails, LineThatWouldShiftTheWordsIsRefused)
{
    const Guarded& e = kGuarded[0];
    std::string dir = make_temp_dir();
    Conversation run = at_menu(e, dir);
    ASSERT_FALSE(HasFailure());
    step(run, "1\n", utf8(u8"的选手的个数："));
    step(run, "4\n", entry_prompt(1));
    const std::string refused = utf8(u8"这一行有3个词：每位选手只取两个（姓名和歌曲），姓名和歌曲里不能有空格。请重新输入");
    step(run, utf8(u8"Li Moon 小幸运\n"), refused + entry_prompt(1));
    kill(run.pid, SIGKILL);
    end_of(run);

    Conversation back = start_on_pty(e.program, dir, "C.UTF-8");
    ASSERT_TRUE(wait_for(back, kOfferPrompt)) << back.seen;
    step(back, "1\n", refused + entry_prompt(1));
    EXPECT_EQ(last_screen(back.seen), utf8(u8"请输入你要录入信息的选手的个数：(不超过一百人）") + "\r\n4\r\n" +
                                          utf8(u8"请输入") + entry_prompt(1) + utf8(u8"Li Moon 小幸运") + "\r\n" + refused +
                                          entry_prompt(1));
    step(back, utf8(u8"张三　月亮\n"), entry_prompt(2));
    step(back, utf8(u8"1 王菲 红豆 2 李四\n"), utf8(u8"这一行有5个词：") );
    step(back, "A B C D\n", entry_prompt(4));
    type(back, "Solo\n");  // a lone name: its song comes on the next line
    drain(back, 100);
    EXPECT_EQ(back.seen.find(utf8(u8"这一行有1个词")), std::string::npos);
    step(back, "Song\n", kPauseUtf8);
    step(back, "x", kChoiceUtf8);
    step(back, "6\n", kSavedUtf8 + kPauseUtf8);
    step(back, "x", kChoiceUtf8);
    type(back, e.quit);
    end_of(back);
    std::string file = read_file(dir + "/information.txt");
    for (const std::string& line : {std::string("1\t张三\t月亮\t"), std::string("2\tA\tB\t"), std::string("3\tC\tD\t"),
                                    std::string("4\tSolo\tSong\t")})
        EXPECT_NE(file.find(line), std::string::npos) << line;

    RunResult piped = run_program(e.program, "1\n2\nLi Moon 小幸运 X\n8\n", make_temp_dir());
    EXPECT_EQ(piped.output.find("这一行有"), std::string::npos);
    EXPECT_NE(piped.output.find("请输入2号选手姓名及演唱歌曲："), std::string::npos);
}

// Killed at a question of the guards' own, the restore comes back to it.
Conversation killed_and_restored(Conversation& run, const Guarded& e, const std::string& dir, const std::string& at)
{
    kill(run.pid, SIGKILL);
    end_of(run);
    Conversation back = start_on_pty(e.program, dir, "C.UTF-8");
    EXPECT_TRUE(wait_for(back, kOfferPrompt)) << back.seen;
    step(back, "1\n", at);
    return back;
}

// Entering again from 1 over contestants already entered is asked first (0
// goes back to the menu), and a song cut to its field is told; each
// question comes back with the restore of a run killed at it.
TEST(GuardRails, ReplacingNamesAndCuttingASongAreTold)
{
    const Guarded& e = kGuarded[0];
    std::string dir = make_temp_dir();
    Conversation run = at_menu(e, dir);
    ASSERT_FALSE(HasFailure());
    step(run, "1\n", utf8(u8"的选手的个数："));
    step(run, "2\n", entry_prompt(1));
    step(run, "A a\nB b\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    const std::string again = utf8(u8"已经录入了 2 位选手，重新录入会替换 1 号起的姓名和歌曲（分数不变）。继续请输入1，返回请输入0：");
    step(run, "1\n", again);
    Conversation back = killed_and_restored(run, e, dir, again);
    EXPECT_EQ(last_screen(back.seen), again) << last_screen(back.seen);
    step(back, "0\n", kChoiceUtf8);
    step(back, "1\n", again);
    step(back, "1\n", utf8(u8"的选手的个数："));
    step(back, "1\n", entry_prompt(1));
    const std::string told = utf8(u8"歌曲名太长，只保留了前 11 个字：一二三四五六七八九十甲") + "\r\n" + kPauseUtf8;
    step(back, utf8(u8"Li 一二三四五六七八九十甲乙丙\n"), told);
    Conversation last = killed_and_restored(back, e, dir, told);
    step(last, "x", kChoiceUtf8);
    step(last, "6\n", kSavedUtf8 + kPauseUtf8);
    step(last, "x", kChoiceUtf8);
    type(last, e.quit);
    end_of(last);
    std::string file = read_file(dir + "/information.txt");
    EXPECT_EQ(file.substr(0, file.find("\r\n")), "1\tLi\t一二三四五六七八九十甲\t0.000\t0.000\t0") << shown(file);
    EXPECT_NE(file.find("2\tB\tb\t"), std::string::npos) << "contestant 2 stays";
}

// On a terminal too, final scores that show alike share a place on the
// screen and in the file, in the final edition and in 3.0.
TEST(GuardRails, EqualAsShownSharePlacesOnATerminal)
{
    for (const Guarded& e : {kGuarded[0], kGuarded[1]}) {
        SCOPED_TRACE(e.program);
        std::string dir = make_temp_dir();
        Conversation run = at_menu(e, dir);
        ASSERT_FALSE(HasFailure());
        step(run, "1\n", utf8(u8"的选手的个数："));
        step(run, "4\nA a\nB b\nC c\nD d\n", kPauseUtf8);
        for (int k = 1; k <= 4; ++k) {
            step(run, "x", kChoiceUtf8);
            step(run, "2\n" + std::to_string(k) + "\n" + kNoisyTies[k - 1].scores + "\n", kPauseUtf8);
        }
        step(run, "x", kChoiceUtf8);
        step(run, "3\n", kPauseUtf8);
        EXPECT_NE(last_screen(run.seen).find(utf8(u8"第1名： 3号 C 分数；9.075\r\n第1名： 4号 D 分数；9.075\r\n"
                                                  u8"第3名： 1号 A 分数；8.500\r\n第3名： 2号 B 分数；8.500\r\n")),
                  std::string::npos)
            << last_screen(run.seen);
        step(run, "x", kChoiceUtf8);
        step(run, "6\n", kSavedUtf8);
        drain(run, 50);
        type(run, "x");
        type(run, e.quit);
        end_of(run);
        EXPECT_EQ(read_file(dir + "/information.txt"), noisy_ties_file());
    }
}

// Scores given for number 0 are kept in a slot no save writes: they are no
// work to keep at the quit.
TEST(GuardRails, ScoresForNumberZeroAreNoUnsavedWork)
{
    const Guarded& e = kGuarded[0];
    std::string dir = make_temp_dir();
    Conversation run = at_menu(e, dir);
    ASSERT_FALSE(HasFailure());
    step(run, "2\n", utf8(u8"选手的编号："));
    step(run, "0 1 2 3 4 5 6 7 8 9 10\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    type(run, e.quit);
    end_of(run);
    EXPECT_EQ(last_screen(run.seen), "");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}

// A list pasted with one bad line, at its start, in the middle and at its
// end: the refusal shows once, the lines pasted behind the bad one are
// dropped and counted, and every contestant gets the number its prompt
// showed when it was typed.
TEST(GuardRails, PastedListWithABadLineIsTakenUpToIt)
{
    const Guarded& e = kGuarded[0];
    struct Case {
        const char8_t* paste;
        const char8_t* told;  // after the refusal's reason
        int asked_again;
        const char8_t* typed_again;
        std::vector<std::string> saved;  // the beginnings of the file's contestant lines (GBK)
    };
    const Case cases[] = {
        {u8"乙 丙 丁\n甲 歌一\n戊 歌二\n", u8"之后粘贴的 2 行没有录入，请从 1 号起重新粘贴。", 1, u8"甲 歌一\n乙 歌三\n戊 歌二\n",
         {"1\t甲\t歌一\t", "2\t乙\t歌三\t", "3\t戊\t歌二\t"}},
        {u8"甲 歌一\n乙 丙 丁\n戊 歌二\n", u8"之后粘贴的 1 行没有录入，请从 2 号起重新粘贴。", 2, u8"乙 歌三\n戊 歌二\n",
         {"1\t甲\t歌一\t", "2\t乙\t歌三\t", "3\t戊\t歌二\t"}},
        {u8"甲 歌一\n戊 歌二\n乙 丙 丁\n", u8"", 3, u8"乙 歌三\n", {"1\t甲\t歌一\t", "2\t戊\t歌二\t", "3\t乙\t歌三\t"}},
    };
    const std::string reason = utf8(u8"这一行有3个词：每位选手只取两个（姓名和歌曲），姓名和歌曲里不能有空格。");
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.paste));
        std::string dir = make_temp_dir();
        Conversation run = at_menu(e, dir);
        ASSERT_FALSE(HasFailure());
        step(run, "1\n", utf8(u8"的选手的个数："));
        step(run, "3\n", entry_prompt(1));
        std::string again = utf8(u8"请重新输入") + entry_prompt(c.asked_again);
        step(run, utf8(c.paste), reason + utf8(c.told) + again);
        step(run, utf8(c.typed_again), kPauseUtf8);
        EXPECT_EQ(count(run.seen, utf8(u8"这一行有")), 1u) << run.seen;
        step(run, "x", kChoiceUtf8);
        step(run, "6\n", kSavedUtf8 + kPauseUtf8);
        step(run, "x", kChoiceUtf8);
        type(run, e.quit);
        end_of(run);
        std::string file = read_file(dir + "/information.txt");
        std::size_t at = 0;
        for (const std::string& line : c.saved) {
            at = file.find(line, at);
            ASSERT_NE(at, std::string::npos) << shown(line) << " in " << shown(file);
        }
    }
}

// Full-width digits, point and minus from an input method are the numbers
// they look like, at the menu and at every numeric question; piped, they are
// refused as ever.
TEST(GuardRails, FullWidthNumbersReadAsMeant)
{
    const Guarded& e = kGuarded[0];
    std::string dir = make_temp_dir();
    Conversation run = at_menu(e, dir);
    ASSERT_FALSE(HasFailure());
    step(run, utf8(u8"１\n"), utf8(u8"的选手的个数："));
    step(run, utf8(u8"１\n"), entry_prompt(1));
    step(run, "Li Moon\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, utf8(u8"２\n"), utf8(u8"选手的编号："));
    step(run, utf8(u8"１\n"), utf8(u8"第1位评委："));
    std::string scores;
    for (int j = 0; j < 9; ++j)
        scores += utf8(u8"９．５ ");
    step(run, scores + utf8(u8"－１\n"), utf8(u8"总分：76.000 最后得分：9.500"));
    step(run, "x", kChoiceUtf8);
    step(run, "6\n", kSavedUtf8 + kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    type(run, e.quit);
    end_of(run);
    EXPECT_NE(read_file(dir + "/information.txt").find("76.000\t9.500\t"), std::string::npos);

    RunResult piped = run_program(e.program, "１\n8\n", make_temp_dir());
    EXPECT_EQ(count(piped.output, "请选择您需要的操作："), 2u) << "piped, a full-width 1 is no menu choice";
}

// Re-scoring after a ranking: the save says that the places in the file
// may be stale, but only when a final score changed as shown (the same
// final score from other scores is no change); after a new ranking it says
// nothing more.
TEST(GuardRails, SaveAfterARescoringNamesTheStalePlaces)
{
    const Guarded& e = kGuarded[0];
    std::string dir = make_temp_dir();
    Conversation run = at_menu(e, dir);
    ASSERT_FALSE(HasFailure());
    enter_and_score(run);
    step(run, "x", kChoiceUtf8);
    const std::string stale = utf8(u8"注意：排序之后又有选手重新打分，文件中的名次可能不对，请选3排序后再写入。");
    step(run, "6\n", kSavedUtf8 + kPauseUtf8);  // never ranked: no places to be stale
    step(run, "x", kChoiceUtf8);
    step(run, "3\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "2\n", utf8(u8"选手的编号："));
    step(run, "1 10 9 8 7 6 5 4 3 2 1\n", kPauseUtf8);  // 5.500 again
    step(run, "x", kChoiceUtf8);
    step(run, "6\n", kSavedUtf8 + kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "2\n", utf8(u8"选手的编号："));
    step(run, "1 5 5 5 5 5 5 5 5 5 5\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "6\n", kSavedUtf8 + "\r\n" + stale + kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "3\n", kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    step(run, "6\n", kSavedUtf8 + kPauseUtf8);
    step(run, "x", kChoiceUtf8);
    type(run, e.quit);
    end_of(run);
}

// What a terminal user is told when a save fails, beneath the edition's own
// message: each cause with its reason. Needs root, to run as another user
// (for whom permissions hold) and to mount a small disk.
TEST(GuardRails, FailedSaveSaysWhy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    auto as_nobody = [] {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(126);
    };
    const Guarded& e = kGuarded[0];
    std::string program = program_for_anyone(e.program);
    auto save_and_see = [&](const std::string& dir, bool notice, const std::function<void()>& setup,
                            const std::string& message, const std::string& reason) {
        Conversation run = start_on_pty(program, dir, "C.UTF-8", setup);
        if (notice) {
            ASSERT_TRUE(wait_for(run, kPauseUtf8)) << run.seen;
            ASSERT_TRUE(settles_to(run, false));
            type(run, "x");
        }
        ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
        step(run, "6\n", kPauseUtf8);
        EXPECT_EQ(last_screen(run.seen), message + reason + "\r\n" + kPauseUtf8);
        type(run, "x");
        type(run, e.quit);
        end_of(run);
    };
    const std::string open_error = "File open error!\r\n";

    std::string read_only = make_temp_dir();
    write_file(read_only + "/information.txt", "old\r\n");
    ASSERT_EQ(chmod((read_only + "/information.txt").c_str(), 0444), 0);
    ASSERT_EQ(chown((read_only + "/information.txt").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(read_only.c_str(), kNobody, kNobody), 0);
    save_and_see(read_only, false, as_nobody, open_error,
                 utf8(u8"原因：information.txt 是只读文件，不能改写。"));

    std::string closed = make_temp_dir();
    ASSERT_EQ(chown(closed.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    save_and_see(closed, true, as_nobody, open_error,
                 utf8(u8"原因：information.txt 所在的文件夹不允许新建或改写文件。"));

    // Another save holds the lock all the time the save waits.
    std::string held = make_temp_dir();
    int lock = open((held + "/.information.txt.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    save_and_see(held, false, {}, open_error,
                 utf8(u8"原因：另一次写入或别的程序占用着 information.txt，等了 3 秒仍未放开。"));
    close(lock);

    // A disk that fills up after the start.
    std::string full = make_temp_dir();
    if (mount("guard-test", full.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    Conversation run = start_on_pty(e.program, full, "C.UTF-8");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    enter_and_score(run);
    step(run, "x", kChoiceUtf8);
    int filler = open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'x');
    while (filler >= 0 && write(filler, block.data(), block.size()) > 0) {
    }
    close(filler);
    step(run, "6\n", kPauseUtf8);
    EXPECT_NE(last_screen(run.seen).find(utf8(u8"原因：磁盘已满。腾出空间后请再写入一次，数据还在程序里。")),
              std::string::npos)
        << last_screen(run.seen);
    // The failed save left the work unsaved: with room made again, a Ctrl-D
    // keeps it and says so.
    std::remove((full + "/filler").c_str());
    step(run, "x", kChoiceUtf8);
    type(run, "\x04");
    end_of(run);
    EXPECT_EQ(last_screen(run.seen), kKeptUtf8 + "\r\n");
    EXPECT_TRUE(path_exists(full + "/" + e.journal));
}

// Ctrl-Z at a scoring, then fg: the shell wrote over the screen, so the
// whole screen since the last clear is drawn again, the scores already
// typed on it included, and the scoring goes on where it stood.
TEST(GuardRails, ContinuedQuestionShowsTheScoresTyped)
{
    int resume = -1;
    Conversation run = start_job_on_pty(kGuarded[0].program, make_temp_dir(), "C.UTF-8", &resume);
    ASSERT_TRUE(wait_for(run, kChoiceUtf8)) << run.seen;
    step(run, "2\n", utf8(u8"选手的编号："));
    step(run, "1\n", utf8(u8"第1位评委："));
    step(run, "9 8 7\n", utf8(u8"第4位评委："));
    std::size_t mark = run.seen.size();
    type(run, "\x1a");  // Ctrl-Z
    ASSERT_TRUE(wait_for(run, kStoppedMarker, mark)) << run.seen.substr(mark);
    std::size_t stopped = run.seen.size();
    ASSERT_EQ(write(resume, "c", 1), 1);  // fg
    const std::string screen = utf8(u8"请输入评委打分选手的编号：1\r\n请十位评委打分：\r\n第1位评委：9 8 7\r\n"
                                    u8"第2位评委：第3位评委：第4位评委：");
    EXPECT_TRUE(wait_for(run, kClear + screen, stopped)) << run.seen.substr(stopped);
    step(run, "6 5 4 3 2 1 0\n", utf8(u8"总分：36.000"));
    type(run, "x");
    ASSERT_TRUE(wait_for(run, kChoiceUtf8, stopped));
    type(run, "8\n");
    wait_end(run);
    close(resume);
    hang_up(run);
}

}  // namespace
