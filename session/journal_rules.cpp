/*
 * Turns facts already gathered about a file into one verdict, the first failed check deciding
 * which trouble is reported.
 */
#include "session/journal_rules.h"

JournalTrouble judge_journal(const JournalFacts& facts, std::uint64_t max_size)
{
    if (!facts.plain_file)
        return JournalTrouble::kNotAFile;
    if (!facts.one_name)
        return JournalTrouble::kNotOwn;
    if (facts.owners_kept && (!facts.operators_own || facts.others_may_read || facts.others_may_change))
        return JournalTrouble::kNotOwn;
    // A file of exactly max_size bytes still passes.
    return facts.size > max_size ? JournalTrouble::kTooLarge : JournalTrouble::kNone;
}
