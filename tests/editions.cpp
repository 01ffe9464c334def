/*
 * Turns the build's list of editions into test parameters and learns each edition's abilities by
 * running its program. menu_of reads the menu from a run without input, then tries each choice in
 * a run of its own to drop the idle ones; saves_append builds on that menu. The edition list and
 * the menus are kept in function-local statics, so the references handed out stay valid and the
 * probing is done once per edition.
 */
#include "tests/editions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/harness.h"

std::string edition_program(std::string_view name)
{
    if (const char* program = built_edition_program(name))
        return program;
    std::fprintf(stderr, "the build makes no edition %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(1);
}

const std::vector<EditionUnderTest>& editions_under_test()
{
    static const std::vector<EditionUnderTest> editions = [] {
        std::vector<EditionUnderTest> all;
        for (const BuiltEdition& e : kBuiltEditions) {
            std::string name = e.name;
            // "quelmorantis-3.0" becomes "3.0" and then "3_0", because a GoogleTest name may hold
            // only letters, digits and underscores.
            std::string id = name.substr(name.find('-') + 1);
            for (char& c : id)
                if (c == '.')
                    c = '_';
            all.push_back({name, e.program, "." + name + ".session", id});
        }
        return all;
    }();
    return editions;
}

const EditionMenu& menu_of(const EditionUnderTest& edition)
{
    // Adding to a std::map does not move its other elements, so references returned earlier
    // survive later insertions.
    static std::map<std::string, EditionMenu> menus;
    auto known = menus.find(edition.name);
    if (known != menus.end())
        return known->second;
    std::string idle = shown(run_program(edition.program, "", make_temp_dir(), 60).output);
    EditionMenu menu = parse_menu(idle);
    // An unrecognised entry ends the process, since tests built on a partly understood menu would
    // miss an operation unnoticed.
    if (menu.entries == 0 || !menu.unknown.empty()) {
        std::fprintf(stderr, "%s: a menu the tests do not know (%s):\n%s\n", edition.name.c_str(),
                     menu.unknown.c_str(), idle.c_str());
        std::exit(1);
    }
    forget_idle_entries(menu, [&](int choice) {
        std::string chosen = shown(run_program(edition.program, std::to_string(choice) + "\n", make_temp_dir(), 60).output);
        return choice_did_nothing(idle, chosen);
    });
    return menus.emplace(edition.name, menu).first->second;
}

bool saves_append(const EditionUnderTest& edition)
{
    const EditionMenu& menu = menu_of(edition);
    if (menu.record == 0 || menu.write == 0)
        return false;
    std::string dir = make_temp_dir();
    std::string save = std::to_string(menu.write) + "\n";
    // Records one contestant, A with song B, then saves twice; with record 1 and write 6 the input
    // is 1, 1, A B, 6, 6. A save that writes the file anew would leave 11 lines, not 22.
    run_program(edition.program, std::to_string(menu.record) + "\n1\nA B\n" + save + save, dir, 60);
    std::string file = read_file(dir + "/information.txt");
    return std::count(file.begin(), file.end(), '\n') == 22;  // two saves of one contestant's 11 lines
}

std::vector<EditionShard> edition_shards(int shards)
{
    std::vector<EditionShard> all;
    // Shards of one edition are adjacent: with 4 shards, edition 1 takes positions 4 to 7.
    for (std::size_t e = 0; e < editions_under_test().size(); ++e)
        for (int i = 0; i < shards; ++i)
            all.push_back({e, i});
    return all;
}

const EditionUnderTest& edition_of(const EditionShard& shard) { return editions_under_test()[shard.edition]; }

std::uint64_t shard_seed(const EditionShard& shard, std::uint64_t salt)
{
    std::uint64_t seed = salt * static_cast<std::uint64_t>(shard.index);
    // The cast gives the same seed whether char is signed or not, and unsigned overflow simply
    // wraps.
    for (char c : edition_of(shard).name)
        seed = seed * 31 + static_cast<unsigned char>(c);
    return seed;
}

std::string shard_name(const EditionShard& shard) { return edition_of(shard).id + "_" + std::to_string(shard.index); }

void PrintTo(const EditionShard& shard, std::ostream* os) { *os << edition_of(shard).name << " " << shard.index; }
