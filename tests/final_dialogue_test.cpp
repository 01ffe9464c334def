// The final edition, run as an operator would: scripted answers on standard
// input, every screen compared, the results file compared byte by byte.
#include <gtest/gtest.h>

#include "tests/dialogue.h"

namespace {

const std::string kProgram = edition_program("quelmorantis-final");

// The padding is part of the comparison. The gap after the number varies from entry to entry while
// the line width stays the same, so a changed text needs its spaces adjusted with it; FinalMenu
// below checks the width in the program's output.
const std::string kMenu = menu_box({"            ◇    1.录入选手信息         ◇",
                                     "            ◇    2.  评委打分           ◇",
                                     "            ◇    3.  成绩排序           ◇",
                                     "            ◇    4.  数据查询           ◇",
                                     "            ◇    5. 追加选手数据        ◇",
                                     "            ◇    6. 写入数据文件        ◇",
                                     "            ◇    7.查看所有选手信息     ◇",
                                     "            ◇    8.  退出系统           ◇"});

// Compared exactly, including the ASCII bracket that opens and the full-width one that closes. Its
// line feed puts the first entry prompt on a new line, whereas after kAddPrompt that prompt
// continues the same line.
const std::string kRecordPrompt = "请输入你要录入信息的选手的个数：(不超过一百人）\n";
// Once a number is accepted as the mode, kWhat follows, even when that mode searches nothing.
const std::string kModePrompt = "请问您要通过什么方式查找选手信息？  1.编号 2.姓名\n";

std::vector<std::string> session(const std::vector<std::string>& operation_screens)
{
    // This fits operations that return to the menu. Where the input ends inside an operation no
    // further menu is drawn, so such cases write their screens out.
    return session_with(kMenu, operation_screens);
}

std::vector<Dialogue> menu_cases()
{
    // A refused answer at the menu redraws it without the retry message: four refused lines give
    // five menus, the first one and one after each. When the input ends inside an operation, its
    // screen holds what was printed up to the waiting prompt, with no pause, and the empty screen
    // follows. With three of ten scores typed, the last text is therefore the fourth judge's
    // prompt.
    return {
        {.name = "QuitAtOnce", .input = "8\n", .screens = {"", kMenu, ""}},
        {.name = "UnknownChoicesRedraw", .input = "0\n9\n-1\n8\n", .screens = {"", kMenu, kMenu, kMenu, kMenu, ""}},
        // "abc" is refused and the 8 after it on its line is discarded with it.
        {.name = "NonNumbersAtMenuDiscardTheirLine",
         .input = "abc 8\n12abc\n99999999999\nnan\n8\n",
         .screens = {"", kMenu, kMenu, kMenu, kMenu, kMenu, ""}},
        {.name = "QuitWithUnsavedContestants",
         .input = "1\n1\nA B\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 1) + kPause})},
        {.name = "EndOfInputAtMenu", .input = "", .screens = {"", kMenu, ""}},
        {.name = "EndOfInputAtCount", .input = "1\n", .screens = {"", kMenu, kRecordPrompt, ""}},
        {.name = "EndOfInputBetweenNameAndSong",
         .input = "1\n2\nA B\nC",
         .screens = {"", kMenu, kRecordPrompt + entry_prompts(1, 2), ""}},
        {.name = "EndOfInputAtJudge",
         .input = "2\n1\n1 2 3\n",
         .screens = {"", kMenu, kMarkPrompt + "请十位评委打分：\n第1位评委：第2位评委：第3位评委：第4位评委：", ""}},
    };
}

std::vector<Dialogue> entry_cases()
{
    // The third contestant's name and song stand on separate lines, which shows that a line feed
    // separates them just as a space does.
    std::string record_three = "1\n3\nLi Moon\n张三 月亮\nWang\nSun\n";
    std::string record_five = "1\n5\n" + contestants(1, 5);
    std::string look_five;
    for (int k = 1; k <= 5; ++k)
        look_five += blank(k, 'N' + std::to_string(k), 'S' + std::to_string(k));
    // An addition is taken whole or not at all: 95 + 10 is refused, 95 + 5 fills the table. Adding
    // 2147483647 to 100 must give the same refusal, though that sum does not fit a 32-bit int.
    // Names keep 19 bytes and songs 23: the alphabet is cut after s, and of ten two-byte
    // characters nine stay, since 18 bytes fit and 20 do not. Recording again does not rank again,
    // so X is listed with the place 1 that N1 had won.
    return {
        {.name = "RecordThreeThenList",
         .input = record_three + "7\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 3) + kPause,
                             blank(1, "Li", "Moon") + blank(2, "张三", "月亮") + blank(3, "Wang", "Sun") + kPause})},
        {.name = "ListWithNobody", .input = "7\n8\n", .screens = session({"没有录入选手信息！\n" + kPause})},
        {.name = "RecordZeroAndNegativeEnterNothing",
         .input = "1\n0\n1\n-4\n7\n8\n",
         .screens = session({kRecordPrompt + kPause, kRecordPrompt + kPause, "没有录入选手信息！\n" + kPause})},
        {.name = "RecordAboveHundredEntersNothing",
         .input = "1\n101\n7\n8\n",
         .screens = session({kRecordPrompt + kFull + kPause, "没有录入选手信息！\n" + kPause})},
        {.name = "RecordBadCountAsksAgain",
         .input = "1\nthree 3\n1\nA B\n8\n",
         .screens = session({kRecordPrompt + kRetry + kRecordPrompt + entry_prompts(1, 1) + kPause})},
        // A number is the whole token, however long: its first kilobyte,
        // zeros, is no answer of 0.
        {.name = "OverLongCountIsRefusedWhole",
         .input = "1\n" + std::string(1100, '0') + "2\n1\nA B\n8\n",
         .screens = session({kRecordPrompt + kRetry + kRecordPrompt + entry_prompts(1, 1) + kPause})},
        // Vertical tab and form feed separate answers like space and line feed.
        {.name = "VerticalTabAndFormFeedSeparateAnswers",
         .input = "1\v2\fA\vB\fC\vD\f7\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 2) + kPause, blank(1, "A", "B") + blank(2, "C", "D") + kPause})},
        // Recording again from 1 replaces names and songs only; the scores and
        // place of contestant 1 and contestants 3 to 5 stay.
        {.name = "RecordAgainKeepsScoresAndLaterContestants",
         .input = record_five + "2\n1\n1 2 3 4 5 6 7 8 9 10\n3\n1\n2\nX Y\nZ W\n7\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 5) + kPause, mark_screen("10.00", "1.00", "44.000", "5.500"),
                      "第1名： 1号 N1 分数；5.500\n第2名： 2号 N2 分数；0.000\n第2名： 3号 N3 分数；0.000\n"
                      "第2名： 4号 N4 分数；0.000\n第2名： 5号 N5 分数；0.000\n" +
                          kPause,
                      kRecordPrompt + entry_prompts(1, 2) + kPause,
                      display(1, "X", "Y", "44.000", "5.500", 1, kOneToTen, true) +
                          display(2, "Z", "W", "0.000", "0.000", 2, kUnscored, true) +
                          display(3, "N3", "S3", "0.000", "0.000", 2, kUnscored, true) +
                          display(4, "N4", "S4", "0.000", "0.000", 2, kUnscored, true) +
                          display(5, "N5", "S5", "0.000", "0.000", 2, kUnscored, true) + kPause})},
        {.name = "AddOnEmptyTableIsLikeRecord",
         .input = "5\n3\nLi Moon\n张三 月亮\nWang Sun\n7\n8\n",
         .screens = session({kAddPrompt + entry_prompts(1, 3) + kPause,
                             blank(1, "Li", "Moon") + blank(2, "张三", "月亮") + blank(3, "Wang", "Sun") + kPause})},
        {.name = "AddAfterFiveAsksForSixAndSeven",
         .input = record_five + "5\n2\n" + contestants(6, 7) + "8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 5) + kPause, kAddPrompt + entry_prompts(6, 7) + kPause})},
        {.name = "AddZeroOrNegativeSaysNothing",
         .input = "5\n0\n5\n-2\n8\n",
         .screens = session({kAddPrompt + kPause, kAddPrompt + kPause})},
        {.name = "AddBeyondHundredIsRefusedWhole",
         .input = "1\n95\n" + contestants(1, 95) + "5\n10\n5\n5\n" + contestants(96, 100) + "5\n1\n5\n2147483647\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 95) + kPause, kAddPrompt + kFull + kPause,
                             kAddPrompt + entry_prompts(96, 100) + kPause, kAddPrompt + kFull + kPause,
                             kAddPrompt + kFull + kPause})},
        {.name = "RecordHundredThenAddIsFull",
         .input = "1\n100\n" + contestants(1, 100) + "5\n1\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 100) + kPause, kAddPrompt + kFull + kPause})},
        {.name = "NinetyNineThenAddOneEntersHundred",
         .input = "1\n99\n" + contestants(1, 99) + "5\n1\nLast Song\n4\n1\n100\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 99) + kPause, kAddPrompt + entry_prompts(100, 100) + kPause,
                      kModePrompt + kWhat + blank(100, "Last", "Song") + kPause})},
        // Over-long tokens are cut at a whole character and the rest of the
        // token is dropped, never taken as the next answer.
        {.name = "OverLongNamesAndSongsAreCut",
         .input = "1\n2\nabcdefghijklmnopqrstuvwxyz 123456789012345678901234567890\n"
                  "一二三四五六七八九十 短歌\n7\n8\n",
         .screens = session(
             {kRecordPrompt + entry_prompts(1, 2) + kPause, blank(1, "abcdefghijklmnopqrs", "12345678901234567890123") +
                                                                blank(2, "一二三四五六七八九", "短歌") + kPause})},
    };
}

std::vector<Dialogue> scoring_cases()
{
    // The one contestant is number 1, so scripts go on with "2\n1\n", the choice and the number,
    // before the ten scores.
    std::string one = "1\n1\nLi Moon\n";
    std::string head = kRecordPrompt + entry_prompts(1, 1) + kPause;
    // One highest and one lowest score are left out and the rest divided by 8: eight 8s and two
    // 10s make 84, less 10 and 8 is 66, and 66 / 8 = 8.250. For -1 to -10 the highest is -1, so
    // -55 + 1 + 10 = -44. In the case of bad scores five tokens are refused (x, nan, inf, 1e999,
    // 0x3), so the third judge is asked six times; mark_screen shows each prompt once and cannot
    // serve there.
    return {
        {.name = "ScoresOneToTen",
         .input = one + "2\n1\n1 2 3 4 5 6 7 8 9 10\n8\n",
         .screens = session({head, mark_screen("10.00", "1.00", "44.000", "5.500")})},
        {.name = "TenEqualScores",
         .input = one + "2\n1\n" + ten("9.5") + "8\n",
         .screens = session({head, mark_screen("9.50", "9.50", "76.000", "9.500")})},
        {.name = "OnlyOneHighestAndLowestDropped",
         .input = one + "2\n1\n8 8 8 8 8 8 8 8 10 10\n8\n",
         .screens = session({head, mark_screen("10.00", "8.00", "66.000", "8.250")})},
        {.name = "NegativeScoresAreTaken",
         .input = one + "2\n1\n-1 -2 -3 -4 -5 -6 -7 -8 -9 -10\n8\n",
         .screens = session({head, mark_screen("-1.00", "-10.00", "-44.000", "-5.500")})},
        // A refused score drops the rest of its line and asks that judge again.
        {.name = "BadScoresAskTheSameJudgeAgain",
         .input = one + "2\n1\n1 2 x 9 9\nnan\ninf\n1e999\n0x3\n3 4 5 6 7 8 9 10\n8\n",
         .screens = session(
             {head, kMarkPrompt + "请十位评委打分：\n第1位评委：第2位评委：第3位评委：" + kRetry + "第3位评委：" +
                        kRetry + "第3位评委：" + kRetry + "第3位评委：" + kRetry + "第3位评委：" + kRetry +
                        "第3位评委：第4位评委：第5位评委：第6位评委：第7位评委：第8位评委：第9位评委：第10位评委："
                        "最高分：10.00 最低分：1.00\n总分：44.000 最后得分：5.500\n" +
                        kPause})},
        {.name = "BadContestantNumberAsksAgain",
         .input = one + "2\nfirst\n1\n" + ten("5") + "8\n",
         .screens = session({head, kMarkPrompt + kRetry + mark_screen("5.00", "5.00", "40.000", "5.000")})},
        {.name = "NumbersOutsideTheTableAreRefused",
         .input = "2\n101\n2\n-1\n8\n",
         .screens = session({kMarkPrompt + "无此选手信息！\n" + kPause, kMarkPrompt + "无此选手信息！\n" + kPause})},
        {.name = "NumberZeroIsScoredButNeverShown",
         .input = "2\n0\n1 2 3 4 5 6 7 8 9 10\n7\n8\n",
         .screens = session({mark_screen("10.00", "1.00", "44.000", "5.500"), "没有录入选手信息！\n" + kPause})},
        // Scores given to an empty slot belong to whoever is entered there later.
        {.name = "ScoresBeforeEntryAreTakenOver",
         .input = "2\n2\n1 2 3 4 5 6 7 8 9 10\n1\n2\nA B\nC D\n7\n8\n",
         .screens =
             session({mark_screen("10.00", "1.00", "44.000", "5.500"), kRecordPrompt + entry_prompts(1, 2) + kPause,
                      blank(1, "A", "B") + display(2, "C", "D", "44.000", "5.500", 0, kOneToTen, true) + kPause})},
    };
}

std::vector<Dialogue> ranking_cases()
{
    std::string three = "1\n3\nA a\nB b\nC c\n";
    // The final scores 7.5, 9 and 8.25 give contestants 1, 2 and 3 the places 3, 1 and 2, so no
    // place equals its contestant's number and mixing up the two shows.
    std::string scored = three + "2\n1\n" + ten("7.5") + "2\n2\n" + ten("9") + "2\n3\n" + ten("8.25");
    // With ten equal scores the total is eight times the score, for example 8 x 8.25 = 66.000, and
    // the average is the score itself.
    std::vector<std::string> head = {
        kRecordPrompt + entry_prompts(1, 3) + kPause, mark_screen("7.50", "7.50", "60.000", "7.500"),
        mark_screen("9.00", "9.00", "72.000", "9.000"), mark_screen("8.25", "8.25", "66.000", "8.250")};
    // The ranking prints by place but leaves the contestants' own order alone: the list and the
    // results file still run 1, 2, 3, with the places filled in.
    std::string places = "第1名： 2号 B 分数；9.000\n第2名： 3号 C 分数；8.250\n第3名： 1号 A 分数；7.500\n" + kPause;
    // The menus are added after joining, so one stands between any two operations. The script used
    // with it has to begin with scored.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = head;
        all.insert(all.end(), more.begin(), more.end());
        return session(all);
    };
    // Makes the record of a contestant with ten equal scores. Total and average come in as text,
    // so no arithmetic here can round them differently from what is expected.
    auto file_of = [](int number, const char* name, const char* score, const char* total, const char* average,
                      int rank) {
        std::string s = name;
        // Turns the name into the song that three gives that contestant: 'B' - 'A' + 'a' is 'b'.
        // This holds for names of capitals A to Z.
        for (char& c : s)
            c = static_cast<char>(c - 'A' + 'a');
        return file_record(number, name, s, total, average, rank, std::vector<std::string>(10, score));
    };
    // Contestants who tie are printed by number: 2 comes before 3 in the shared second place
    // although 3 was scored first. An unscored contestant counts as 0.000 and is ranked, whereas
    // edition 3.0 stops at the first one. Ranking after new scores sets the places afresh: ten
    // tens give 80.000 and 10.000, which lifts contestant 1 from third to first and moves the
    // other two down. With nobody entered, the screen is the pause alone.
    return {
        {.name = "RanksByFinalScore",
         .input = scored + "3\n6\n8\n",
         .screens = with({places, kSaved + kPause}),
         .file = file_of(1, "A", "7.500", "60.000", "7.500", 3) + file_of(2, "B", "9.000", "72.000", "9.000", 1) +
                 file_of(3, "C", "8.250", "66.000", "8.250", 2)},
        {.name = "RankingAgainAfterNewScores",
         .input = scored + "3\n2\n1\n" + ten("10") + "3\n7\n8\n",
         .screens = with({places, mark_screen("10.00", "10.00", "80.000", "10.000"),
                          "第1名： 1号 A 分数；10.000\n第2名： 2号 B 分数；9.000\n第3名： 3号 C 分数；8.250\n" + kPause,
                          display(1, "A", "a", "80.000", "10.000", 1, Scores(10, "10.00"), true) +
                              display(2, "B", "b", "72.000", "9.000", 2, Scores(10, "9.00"), true) +
                              display(3, "C", "c", "66.000", "8.250", 3, Scores(10, "8.25"), true) + kPause})},
        // Equal final scores share a place; the next place skips ("1, 2, 2, 4").
        {.name = "TiesSharePlaces",
         .input = "1\n4\nA a\nB b\nC c\nD d\n2\n1\n" + ten("9") + "2\n3\n" + ten("8") + "2\n2\n" + ten("8") + "2\n4\n" +
                  ten("7") + "3\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 4) + kPause, mark_screen("9.00", "9.00", "72.000", "9.000"),
                      mark_screen("8.00", "8.00", "64.000", "8.000"), mark_screen("8.00", "8.00", "64.000", "8.000"),
                      mark_screen("7.00", "7.00", "56.000", "7.000"),
                      "第1名： 1号 A 分数；9.000\n第2名： 2号 B 分数；8.000\n第2名： 3号 C 分数；8.000\n"
                      "第4名： 4号 D 分数；7.000\n" +
                          kPause})},
        // Final scores that show alike share a place, whatever rounding
        // noise the doubles carry below the third decimal.
        {.name = "EqualAsShownSharePlaces",
         .input = "1\n" + noisy_ties_input() + "3\n6\n8\n",
         .screens = [] {
             // The shared screens end with the ranking, and this script also saves, so the list is
             // completed in a lambda that is called on the spot.
             std::vector<std::string> all = noisy_ties_screens(kRecordPrompt);
             // Here a save has a screen of its own and is added like any other operation. Edition
             // 3.0 prints the message below the menu, which is why its cases use saved_after
             // instead.
             all.push_back(kSaved + kPause);
             return session(all);
         }(),
         .file = noisy_ties_file()},
        // The same ten scores in another order are the same final score:
        // 70.3 / 8 shows as 8.787 both times, though the plain sums differ
        // in their last bit and would show one of them as 8.788.
        {.name = "SameScoresInAnotherOrderAreOneScore",
         .input = "1\n2\nA a\nB b\n2\n1\n8.7 9.4 8.9 8.0 9.3 9.7 8.3 8.5 8.9 8.3\n"
                  "2\n2\n8.3 8.9 8.5 8.3 9.7 9.3 8.0 8.9 9.4 8.7\n3\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 2) + kPause,
                             mark_screen("9.70", "8.00", "70.300", "8.787"),
                             mark_screen("9.70", "8.00", "70.300", "8.787"),
                             "第1名： 1号 A 分数；8.787\n第1名： 2号 B 分数；8.787\n" + kPause})},
        {.name = "UnscoredContestantsShareFirstPlace",
         .input = three + "3\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 3) + kPause,
                      "第1名： 1号 A 分数；0.000\n第1名： 2号 B 分数；0.000\n第1名： 3号 C 分数；0.000\n" + kPause})},
        {.name = "RankingNobodyPrintsNothing", .input = "3\n8\n", .screens = session({kPause})},
    };
}

std::vector<Dialogue> query_cases()
{
    // Contestants 1 and 3 are both called Li, and just the first is scored, so a search that found
    // the later one would show another song and zeros.
    std::string two = "1\n3\nLi Moon\n张三 月亮\nLi Star\n2\n1\n1 2 3 4 5 6 7 8 9 10\n";
    std::vector<std::string> head = {kRecordPrompt + entry_prompts(1, 3) + kPause,
                                     mark_screen("10.00", "1.00", "44.000", "5.500")};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = head;
        all.insert(all.end(), more.begin(), more.end());
        return session(all);
    };
    // kNotFound already ends its line, so a failed search by number leaves two empty lines before
    // the pause and a failed search by name leaves one.
    std::string not_by_number = kModePrompt + kWhat + kNotFound + "\n\n" + kPause;
    std::string not_by_name = kModePrompt + kWhat + kNotFound + "\n" + kPause;
    // No script here ranks, so the place shown is 0 even after scoring. Number 4 is not found
    // because three contestants are entered; edition 2.0 shows an empty slot instead. The modes 3
    // and 0 return without a pause and without reading a name or number, so the next answer is a
    // menu choice. A bad mode repeats the mode prompt, a bad number repeats kWhat. A search name
    // is cut to 19 bytes as the stored one was, so the typed XYZ drops off and the two match.
    return {
        {.name = "ByNumberShowsScoresInOneLine",
         .input = two + "4\n1\n1\n8\n",
         .screens =
             with({kModePrompt + kWhat + display(1, "Li", "Moon", "44.000", "5.500", 0, kOneToTen, true) + kPause})},
        {.name = "ByNumberNotFound",
         .input = two + "4\n1\n0\n4\n1\n101\n4\n1\n-5\n4\n1\n4\n8\n",
         .screens = with({not_by_number, not_by_number, not_by_number, not_by_number})},
        {.name = "ByNameShowsScoresInAColumn",
         .input = two + "4\n2\n张三\n8\n",
         .screens =
             with({kModePrompt + kWhat + display(2, "张三", "月亮", "0.000", "0.000", 0, kUnscored, false) + kPause})},
        {.name = "ByNameFirstOfTwoNamesakes",
         .input = two + "4\n2\nLi\n8\n",
         .screens =
             with({kModePrompt + kWhat + display(1, "Li", "Moon", "44.000", "5.500", 0, kOneToTen, false) + kPause})},
        {.name = "ByNameIsByteExact",
         .input = two + "4\n2\nli\n4\n2\nLi_\n8\n",
         .screens = with({not_by_name, not_by_name})},
        {.name = "OverLongSearchNameIsCutLikeTheStoredOne",
         .input = "1\n1\nabcdefghijklmnopqrstuvwxyz S\n4\n2\nabcdefghijklmnopqrsXYZ\n8\n",
         .screens =
             session({kRecordPrompt + entry_prompts(1, 1) + kPause,
                      kModePrompt + kWhat +
                          display(1, "abcdefghijklmnopqrs", "S", "0.000", "0.000", 0, kUnscored, false) + kPause})},
        {.name = "OtherModeReturnsAtOnce",
         .input = "4\n3\n4\n0\n8\n",
         .screens = session({kModePrompt + kWhat, kModePrompt + kWhat})},
        {.name = "BadModeAsksAgain",
         .input = "4\none\n3\n8\n",
         .screens = session({kModePrompt + kRetry + kModePrompt + kWhat})},
        {.name = "BadNumberAsksAgain",
         .input = two + "4\n1\nx\n1\n8\n",
         .screens = with({kModePrompt + kWhat + kRetry + kWhat +
                          display(1, "Li", "Moon", "44.000", "5.500", 0, kOneToTen, true) + kPause})},
    };
}

std::vector<Dialogue> results_cases()
{
    // The closing 3 ranks Li before anything is saved, so the file gets place 1. The scores give
    // 55 - 10 - 1 = 44 and 44 / 8 = 5.5.
    std::string li = "1\n1\nLi Moon\n2\n1\n1 2 3 4 5 6 7 8 9 10\n3\n";
    std::vector<std::string> li_screens = {kRecordPrompt + entry_prompts(1, 1) + kPause,
                                           mark_screen("10.00", "1.00", "44.000", "5.500"),
                                           "第1名： 1号 Li 分数；5.500\n" + kPause};
    std::vector<std::string> two_saves = li_screens;
    // Recording starts at contestant 1 again and so writes over Li. Both saves show the same
    // screen; that the second replaces the first can be seen in the file alone.
    two_saves.insert(two_saves.end(), {kRecordPrompt + entry_prompts(1, 3) + kPause, kSaved + kPause, kSaved + kPause});
    std::vector<std::string> one_save = li_screens;
    one_save.push_back(kSaved + kPause);
    // A takes over Li's scores and place 1, because recording replaces name and song and no
    // ranking comes after it. The file holds scores with three decimals, where the screens show
    // two.
    std::string three_file = file_record(1, "A", "a", "44.000", "5.500", 1, kFileOneToTen) +
                             file_record(2, "B", "b", "0.000", "0.000", 0, kFileUnscored) +
                             file_record(3, "C", "c", "0.000", "0.000", 0, kFileUnscored);
    // With nobody entered a save still empties the file, where edition 3.0 keeps the old content.
    // That case gives .file as "", since leaving it out would expect that no file exists.
    return {
        {.name = "SavesTheWorkedExample",
         .input = li + "6\n8\n",
         .screens = session(one_save),
         .file = file_record(1, "Li", "Moon", "44.000", "5.500", 1, kFileOneToTen)},
        // The second save replaces the first: 33 lines, not 66; the unscored
        // contestants are written with zeros and place 0.
        {.name = "TwoSavesLeaveThirtyThreeLines",
         .input = li + "1\n3\nA a\nB b\nC c\n6\n6\n8\n",
         .screens = session(two_saves),
         .file = three_file},
        {.name = "SavingNobodyEmptiesTheFile",
         .input = "6\n8\n",
         .screens = session({kSaved + kPause}),
         .file = "",
         .existing_file = "old content\r\n"},
        {.name = "NamesAreSavedAsTyped",
         .input = "1\n1\n张三 月亮\n6\n8\n",
         .screens = session({kRecordPrompt + entry_prompts(1, 1) + kPause, kSaved + kPause}),
         .file = file_record(1, "张三", "月亮", "0.000", "0.000", 0, kFileUnscored)},
    };
}

// One fixture serves all six lists, as they run the same program through the same check.
class FinalDialogue : public ::testing::TestWithParam<Dialogue> {};

TEST_P(FinalDialogue, ScreensAndResultsFile) { check_dialogue(kProgram, GetParam()); }

// The unnamed namespace keeps this apart from the function of the same name in the tests of the
// other editions.
std::string case_name(const ::testing::TestParamInfo<Dialogue>& info) { return info.param.name; }

// GoogleTest puts the prefix in front of the test's name, as in
// Menu/FinalDialogue.ScreensAndResultsFile/QuitAtOnce, so prefixes must differ within the fixture.
// A new list of cases runs only once it is instantiated here.
INSTANTIATE_TEST_SUITE_P(Menu, FinalDialogue, ::testing::ValuesIn(menu_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Entry, FinalDialogue, ::testing::ValuesIn(entry_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Scoring, FinalDialogue, ::testing::ValuesIn(scoring_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Ranking, FinalDialogue, ::testing::ValuesIn(ranking_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Query, FinalDialogue, ::testing::ValuesIn(query_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Results, FinalDialogue, ::testing::ValuesIn(results_cases()), case_name);

// The program's texts are GBK bytes, and every line of the box is 43 bytes.
TEST(FinalMenu, BoxIsGbkAndFortyThreeBytesWide)
{
    // Quitting at once leaves three screens: the empty start, the menu and the empty end.
    RunResult run = run_program(kProgram, "8\n", make_temp_dir());
    std::vector<std::string> got = screens(run.output);
    // An ASSERT ends the test here when the split went wrong, because got[1] would otherwise be
    // read from a vector that may be too short.
    ASSERT_EQ(got.size(), 3u);
    // Byte escapes keep the expected text the same whatever character set the tests are compiled
    // for.
    EXPECT_NE(got[1].find("1.\xC2\xBC\xC8\xEB"), std::string::npos) << "录入 in GBK";
    std::size_t start = 0;
    int box_lines = 0;
    // An empty line, where the next line feed is at start itself, ends the box; stopping there
    // keeps the choice prompt below it from being measured.
    for (std::size_t end; (end = got[1].find('\n', start)) != std::string::npos && end > start; start = end + 1) {
        // In GBK the line of entry 1 has 12 spaces, two bytes for each ◇ and 27 bytes between
        // them: 12 + 2 + 27 + 2 = 43. The line feed is not counted.
        EXPECT_EQ(end - start, 43u) << "line " << box_lines;
        ++box_lines;
    }
    // Without this count, a box cut short by an early empty line would pass, and so would a screen
    // with no box line at all.
    EXPECT_EQ(box_lines, 19);
}

}  // namespace
