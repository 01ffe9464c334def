// The editions under test, as the build lists them, and what each one's
// menu offers, learnt from the program.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/built_editions.h"
#include "tests/edition_menu.h"

// The program of the edition named name ("quelmorantis-final"); the test
// process ends with a message when the build makes no such edition.
std::string edition_program(std::string_view name);

struct EditionUnderTest {
    std::string name;     // quelmorantis-<edition>
    std::string program;  // the file to run
    std::string journal;  // the journal a cut-off run leaves, ".quelmorantis-<edition>.session"
    std::string id;       // the name as a test's name may hold it: "final", "3_0"
};

// Every edition the build makes, the final edition first.
const std::vector<EditionUnderTest>& editions_under_test();

// The edition's menu as it starts, without the entries that do nothing;
// cached for the test process.
const EditionMenu& menu_of(const EditionUnderTest& edition);

// Whether a save appends to what information.txt holds, rather than
// writing it anew; false for an edition that does not save.
bool saves_append(const EditionUnderTest& edition);

// One shard of a fuzzer's work on an edition, as a test's parameter.
struct EditionShard {
    std::size_t edition;  // in editions_under_test()
    int index;
};

// shards shards for each edition under test.
std::vector<EditionShard> edition_shards(int shards);

const EditionUnderTest& edition_of(const EditionShard& shard);

// A seed of its own for each edition and shard; salt tells the fuzzers apart.
std::uint64_t shard_seed(const EditionShard& shard, std::uint64_t salt);

// The shard as a test's name holds it: "final_3", "3_0_3".
std::string shard_name(const EditionShard& shard);

// Names a shard in test listings.
void PrintTo(const EditionShard& shard, std::ostream* os);
