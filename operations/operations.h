// The contest operations behind the menu entries. Each named entry is the
// final edition's; the parametrised forms let the earlier editions bind the
// same code with their own prompts, capacities and rules.
#pragma once

#include "register/player.h"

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

// Asks for the number of the contestant to score. False, after saying so,
// when it lies outside 0..capacity and so names no slot of the table.
bool ask_scored_number(int capacity, int* number);

// Prints heading, then asks each judge in turn with judge_prompt (a format
// taking the judge's number) and stores the scores in p. Returns their sum.
double read_judges(Player& p, const char* heading, const char* judge_prompt);

// ---- ranking ----
void grade();  // ranks the entered contestants

// Ranks slots 1..n, where n is the end of the run of leading slots that
// `taken` accepts. Tied final scores share a place.
void rank_leading(bool (*taken)(const Player&));

// ---- query and listing ----
void search();  // one contestant by number or by name
void look();    // every entered contestant

void search_with(const char* mode_prompt);

// The first slot in 1..capacity holding a contestant with exactly this name,
// or 0.
int find_by_name(const char* name, int capacity);

// Prints the ten scores, each with score_format.
void show_scores(const Player& p, const char* score_format);
