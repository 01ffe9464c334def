// Editions 3.0 and 2.0, run as an operator would, for what each changes.
#include <gtest/gtest.h>

#include "tests/dialogue.h"

namespace {

// Both paths are looked up before main starts, while the file's constants are built, so an edition
// the build does not make ends the whole test process instead of failing single cases.
const std::string kEdition3 = edition_program("quelmorantis-3.0");
const std::string kEdition2 = edition_program("quelmorantis-2.0");

// Edition 3.0 uses these same words for recording and, as kAddPrompt, for appending; the two names
// show which operation a screen belongs to. With no line feed at the end, the first entry prompt
// follows on the same line.
const std::string kCountPrompt = "请输入你要录入信息的选手的个数：";
const std::string kModePrompt = "请问您要查找的是选手的编号还是姓名？  1.编号 2.姓名\n";
// Entries 5 to 7 are common to both menus. Quitting is 7 here, not 8 as in the final edition, so
// the scripts below end in "7\n".
const std::string kLast3 = "            ◇    5.追加学生数据         ◇";
const std::string kLast2 = "            ◇    6.写入数据文件         ◇";
const std::string kLast1 = "            ◇    7.  退出系统           ◇";

// The two menus differ in entry 1 alone (信息 here, 数据 in edition 2.0), so a case run against the
// wrong program already fails at its first menu.
const std::string kMenu3 = menu_box({"            ◇    1.录入选手信息         ◇", "            ◇    2.  评委打分           ◇",
                                     "            ◇    3.  成绩排序           ◇", "            ◇    4.  数据查询           ◇",
                                     kLast3, kLast2, kLast1});
const std::string kMenu2 = menu_box({"            ◇    1.录入选手数据         ◇", "            ◇    2.  评委打分           ◇",
                                     "            ◇    3.  成绩排序           ◇", "            ◇    4.  数据查询           ◇",
                                     kLast3, kLast2, kLast1});

std::vector<std::string> session3(const std::vector<std::string>& screens) { return session_with(kMenu3, screens); }
std::vector<std::string> session2(const std::vector<std::string>& screens) { return session_with(kMenu2, screens); }

// ---- edition 3.0 ----

// write does not clear: its message lands on the menu's screen.
const std::string kMenuSaved = kMenu3 + kSaved + kPause;

// The screens of a dialogue whose last operation is a save.
std::vector<std::string> saved_after(const std::vector<std::string>& screens)
{
    std::vector<std::string> all = session3(screens);
    // The save is chosen at a menu of its own, which goes before the last two screens: the menu
    // where 7 is typed and the empty end. For one screen s the result is "", menu, s, menu with
    // the message, menu, "".
    all.insert(all.end() - 2, kMenuSaved);
    return all;
}

std::vector<Dialogue> edition3_cases()
{
    // Choice 1, the count 3 and three pairs of name and song. A script that starts with this must
    // have entered as its first operation screen.
    std::string three = "1\n3\nA a\nB b\nC c\n";
    std::string entered = kCountPrompt + entry_prompts(1, 3) + kPause;
    // A record is 11 lines, one for the contestant and ten for the scores, so this text is 33
    // lines and two saves of it make 66.
    std::string saved_three = file_record(1, "A", "a", "0.000", "0.000", 0, kFileUnscored) +
                              file_record(2, "B", "b", "0.000", "0.000", 0, kFileUnscored) +
                              file_record(3, "C", "c", "0.000", "0.000", 0, kFileUnscored);
    // Totals leave out one highest and one lowest score: ten fives give 50 - 5 - 5 = 40.000, and
    // 40 / 8 = 5.000. Answers must match the prompts exactly, or the rest of the script shifts:
    // after 98 contestants the count 5 is followed by just two pairs, and the next 5 is a menu
    // choice again. Two saves in a row are spelled out because saved_after places one. A .file of
    // "" expects an empty file, while leaving .file out expects none.
    return {
        {.name = "SevenQuitsAndEightRedraws", .input = "8\n7\n", .screens = {"", kMenu3, kMenu3, ""}},
        {.name = "RecordPromptHasNoLimit", .input = three + "7\n", .screens = session3({entered})},
        {.name = "SearchAsksItsOwnQuestion",
         .input = three + "4\n2\nB\n7\n",
         .screens = session3(
             {entered, kModePrompt + kWhat + display(2, "B", "b", "0.000", "0.000", 0, kUnscored, false) + kPause})},
        // Appending stops at slot 100 without a message.
        {.name = "AddFillsUpToHundredSilently",
         .input = "1\n98\n" + contestants(1, 98) + "5\n5\n" + contestants(99, 100) + "5\n1\n4\n1\n100\n7\n",
         .screens =
             session3({kCountPrompt + entry_prompts(1, 98) + kPause, kAddPrompt + entry_prompts(99, 100) + kPause,
                       kAddPrompt + kPause, kModePrompt + kWhat + blank(100, "N100", "S100") + kPause})},
        // Only the leading scored contestants are ranked: 2 is unscored, so 3
        // is left out and keeps place 0.
        {.name = "RankingStopsAtFirstUnscored",
         .input = three + "2\n1\n" + ten("5") + "2\n3\n" + ten("9") + "3\n6\n7\n",
         .screens =
             saved_after({entered, mark_screen("5.00", "5.00", "40.000", "5.000"),
                          mark_screen("9.00", "9.00", "72.000", "9.000"), "第1名： 1号 A 分数；5.000\n" + kPause}),
         .file = file_record(1, "A", "a", "40.000", "5.000", 1, std::vector<std::string>(10, "5.000")) +
                 file_record(2, "B", "b", "0.000", "0.000", 0, kFileUnscored) +
                 file_record(3, "C", "c", "72.000", "9.000", 0, std::vector<std::string>(10, "9.000"))},
        {.name = "RankingBeforeAnyScorePrintsNothing",
         .input = three + "3\n7\n",
         .screens = session3({entered, kPause})},
        // Only exactly 0.0 stops the ranking: a negative final score is ranked.
        {.name = "NegativeFinalScoreIsRanked",
         .input = three + "2\n1\n" + ten("-2") + "2\n2\n" + ten("3") + "3\n7\n",
         .screens = session3({entered, mark_screen("-2.00", "-2.00", "-16.000", "-2.000"),
                              mark_screen("3.00", "3.00", "24.000", "3.000"),
                              "第1名： 2号 B 分数；3.000\n第2名： 1号 A 分数；-2.000\n" + kPause})},
        // A slot given scores but no contestant is ranked as number 0 with no name.
        {.name = "ScoredEmptySlotIsRanked",
         .input = "2\n1\n" + ten("5.5") + "3\n7\n",
         .screens = session3({mark_screen("5.50", "5.50", "44.000", "5.500"), "第1名： 0号  分数；5.500\n" + kPause})},
        {.name = "TiesSharePlaces",
         .input = "1\n3\nA a\nB b\nC c\n2\n1\n" + ten("7") + "2\n2\n" + ten("8") + "2\n3\n" + ten("7") + "3\n7\n",
         .screens =
             session3({entered, mark_screen("7.00", "7.00", "56.000", "7.000"),
                       mark_screen("8.00", "8.00", "64.000", "8.000"), mark_screen("7.00", "7.00", "56.000", "7.000"),
                       "第1名： 2号 B 分数；8.000\n第2名： 1号 A 分数；7.000\n第2名： 3号 C 分数；7.000\n" + kPause})},
        {.name = "EqualAsShownSharePlaces",
         .input = "1\n" + noisy_ties_input() + "3\n6\n7\n",
         .screens = saved_after(noisy_ties_screens(kCountPrompt)),
         .file = noisy_ties_file()},
        // Each save appends: two saves of three leave 66 lines, after what
        // the file held before.
        {.name = "TwoSavesAppendSixtySixLines",
         .input = three + "6\n6\n7\n",
         .screens = {"", kMenu3, entered, kMenuSaved, kMenuSaved, kMenu3, ""},
         .file = "earlier\r\n" + saved_three + saved_three,
         .existing_file = "earlier\r\n"},
        // A file that ends in a torn line (a save cut off half way, by a
        // colleague's run in a shared folder): the next save starts on a
        // line of its own, never glued onto it.
        {.name = "AppendAfterATornLineStartsOnALineOfItsOwn",
         .input = three + "6\n7\n",
         .screens = {"", kMenu3, entered, kMenuSaved, kMenu3, ""},
         .file = "1\tA\ta\t0.000\t0.0\r\n" + saved_three,
         .existing_file = "1\tA\ta\t0.000\t0.0"},
        {.name = "SavingNobodyKeepsTheFile",
         .input = "6\n7\n",
         .screens = {"", kMenuSaved, kMenu3, ""},
         .file = "earlier\r\n",
         .existing_file = "earlier\r\n"},
        {.name = "SavingNobodyCreatesAnEmptyFile",
         .input = "6\n7\n",
         .screens = {"", kMenuSaved, kMenu3, ""},
         .file = ""},
    };
}

// ---- edition 2.0 ----

std::string display2(int number, const std::string& name, const std::string& song, const std::string& total,
                     const std::string& average, const std::vector<std::string>& scores, bool in_line)
{
    // No place is shown, and no line feed follows the colon, so the first score stands on the
    // heading's own line, unlike in display().
    std::string text = "编号：" + std::to_string(number) + "号 姓名：" + name + " 演唱歌曲：" + song +
                       " 总分：" + total + " 平均分：" + average + "\n十位评委所给分数分别为:";
    // The separator follows the tenth score too, so the pause text comes right after it, without
    // the empty line that display() adds.
    for (const std::string& s : scores)
        text += s + (in_line ? " " : "\n");
    return text;
}

const std::vector<std::string> kSixOneToTen = {"1.000000", "2.000000", "3.000000", "4.000000", "5.000000",
                                               "6.000000", "7.000000", "8.000000", "9.000000", "10.000000"};
const std::vector<std::string> kSixZeros(10, "0.000000");

std::vector<Dialogue> edition2_cases()
{
    // These scores add up to 55 with a mean of 5.5. Dropping the highest and lowest would give 44
    // and again 5.5, so it is the total that tells the two rules apart.
    std::string li = "1\n1\nLi Moon\n2\n1\n1 2 3 4 5 6 7 8 9 10\n";
    // Scoring goes straight from the tenth prompt to the pause, without the results that
    // mark_screen expects.
    std::string mark2 = kMarkPrompt + "请依次输入十位评委所打分数：\n" + judge_prompts("第%d位：") + kPause;
    std::vector<std::string> head = {kCountPrompt + entry_prompts(1, 1) + kPause, mark2};
    // Adds to a copy of head, so a script paired with this has to begin with li.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = head;
        all.insert(all.end(), more.begin(), more.end());
        return session2(all);
    };
    // The pause follows on the message's own line, so kNotFound, which ends in a line feed, does
    // not fit here. Refusing a number to score does print that line feed.
    std::string not_found = kModePrompt + kWhat + "无此选手信息！" + kPause;
    // After li, the choices 3, 5 and 6 just redraw, so four menus follow head[1], the last being
    // the one where 7 is typed. The highest number is 99: recording or scoring 100 is refused,
    // while 99 works for both. A search mode of 3 reads no further answer, so in the script
    // "4\n3\n" is followed directly by the next choice 4.
    return {
        // Ranking, appending and saving do nothing: no clear, no pause, the
        // menu at once; and no results file is ever written.
        {.name = "EntriesThreeFiveSixRedrawAtOnce",
         .input = li + "3\n5\n6\n7\n",
         .screens = {"", kMenu2, head[0], kMenu2, head[1], kMenu2, kMenu2, kMenu2, kMenu2, ""}},
        {.name = "PlainSumAndMeanOfTenScores",
         .input = li + "4\n1\n1\n7\n",
         .screens = with(
             {kModePrompt + kWhat + display2(1, "Li", "Moon", "55.000000", "5.500000", kSixOneToTen, true) + kPause})},
        {.name = "ByNameScoresInAColumn",
         .input = li + "4\n2\nLi\n7\n",
         .screens = with(
             {kModePrompt + kWhat + display2(1, "Li", "Moon", "55.000000", "5.500000", kSixOneToTen, false) + kPause})},
        // A number from 1 to 99 is shown whatever its slot holds.
        {.name = "EmptySlotByNumber",
         .input = li + "4\n1\n99\n7\n",
         .screens =
             with({kModePrompt + kWhat + display2(0, "", "", "0.000000", "0.000000", kSixZeros, true) + kPause})},
        {.name = "NotFound",
         .input = li + "4\n1\n100\n4\n1\n0\n4\n3\n4\n2\nLu\n7\n",
         .screens = with({not_found, not_found, not_found, not_found})},
        {.name = "RecordNinetyNineFits",
         .input = "1\n99\n" + contestants(1, 99) + "4\n1\n99\n7\n",
         .screens = session2(
             {kCountPrompt + entry_prompts(1, 99) + kPause,
              kModePrompt + kWhat + display2(99, "N99", "S99", "0.000000", "0.000000", kSixZeros, true) + kPause})},
        {.name = "RecordHundredIsFull", .input = "1\n100\n7\n", .screens = session2({kCountPrompt + kFull + kPause})},
        {.name = "MarkHundredIsRefused",
         .input = "2\n100\n2\n99\n" + ten("1") + "7\n",
         .screens = session2({kMarkPrompt + "无此选手信息！\n" + kPause, mark2})},
    };
}

// A TEST_P body serves all instantiations of its fixture, so running two programs takes two
// fixtures.
class Edition3Dialogue : public ::testing::TestWithParam<Dialogue> {};
class Edition2Dialogue : public ::testing::TestWithParam<Dialogue> {};

TEST_P(Edition3Dialogue, ScreensAndResultsFile) { check_dialogue(kEdition3, GetParam()); }
TEST_P(Edition2Dialogue, ScreensAndNoFile) { check_dialogue(kEdition2, GetParam()); }

// GoogleTest accepts letters, digits and underscores in these names and wants them unique within
// an instantiation; a new case must be named accordingly.
std::string case_name(const ::testing::TestParamInfo<Dialogue>& info) { return info.param.name; }

// One case can be run alone by its full name, such as
// Edition3/Edition3Dialogue.ScreensAndResultsFile/TiesSharePlaces.
INSTANTIATE_TEST_SUITE_P(Edition3, Edition3Dialogue, ::testing::ValuesIn(edition3_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Edition2, Edition2Dialogue, ::testing::ValuesIn(edition2_cases()), case_name);

}  // namespace
