// The contest operations behind the menu entries. Each named entry is the
// final edition's; the parametrised forms let the earlier editions bind the
// same code with their own prompts, capacities and rules.
#pragma once

#include <string>

#include "register/player.h"
#include "console/console.h"

namespace quelmorantis {

// ---- entering contestants ----
void record();  // enter a batch numbered from 1
void add();     // append a batch after the entered contestants

// Enters n contestants from number 1; n above capacity enters nothing.
void record_batch(const char* count_prompt, int capacity);

// Appends n contestants after the entered ones. When they do not all fit,
// the whole batch is refused with a message (refuse_when_full) or entered up
// to the last slot of the table.
void append_batch(bool refuse_when_full);

// ---- scoring ----
void mark();  // ten judges' scores, highest and lowest dropped

// Scores one contestant: asks for a number in 0..capacity (refusing any
// other), prints heading, asks each judge with the prompt judge_prompt
// gives for the judge's number, stores the ten scores, and hands their sum
// to conclude, which sets total and final score and shows what it should.
void mark_with(int capacity, const char* heading, std::string (*judge_prompt)(int judge),
               void (*conclude)(Player& p, double sum));

// Contestants entered whose ten scores were all taken (a scoring cut off
// half-way does not count, nor does one under way).
int scored_count();

// The scoring under way while a judge's score is asked: the contestant's
// number and the judge's; judge 0 when none is.
struct ScoringUnderWay {
    int number;
    int judge;
};
ScoringUnderWay scoring_under_way();

// ---- ranking ----
void grade();  // ranks the entered contestants

// Ranks slots 1..n, where n is the end of the run of leading slots that
// `taken` accepts. Tied final scores share a place.
void rank_leading(bool (*taken)(const Player&));

// True when a final score, as shown, is not what it was at the last
// ranking: the places in the table may no longer be those the scores give.
// Scoring a contestant again with the same result changes nothing.
bool places_stale();

// ---- query and listing ----
void search();  // one contestant by number or by name
void look();    // every entered contestant

// How a query looks and which slots it finds.
struct QueryStyle {
    const char* mode_prompt;  // asks by number (1) or by name (2)
    int capacity;             // numbers 1..capacity can be looked up
    bool shows_empty_slots;   // by number, an empty slot is shown, not "not found"
    void (*show)(const Player& p, void (*show_scores)(const Player& p));
    void (*scores_by_number)(const Player& p);  // the scores of the display found by number
    void (*scores_by_name)(const Player& p);
    const char* not_found_by_number;
    const char* not_found_by_name;
    const char* not_found_other_mode;  // nullptr: another mode returns at once
};

extern const QueryStyle kFinalQuery;

void search_with(const QueryStyle& style);

// The contestant display: number, name, song, total, final score, place,
// then the ten scores as show_scores prints them, and a line feed.
void show_contestant(const Player& p, void (*show_scores)(const Player& p));

// Prints the ten scores, each with the format F.
template <Format F>
void show_scores(const Player& p)
{
    for (int j = 1; j <= kJudges; ++j)
        print_format<F>(p.score[j]);
}

}  // namespace quelmorantis
