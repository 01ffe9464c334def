/*
 * Turns the journal's records into little-endian bytes and back, the same on every platform
 * whatever its struct layout. Each payload writer appends its fields in a fixed order, and its
 * reader picks them out by byte offset, so the two must change together, along with the size
 * constants. Nothing here keeps state; record_fits judges a payload by kind and length alone, not
 * by its values.
 */
#include "session/records.h"

namespace {

constexpr std::size_t kOutcomeSize = 1 + 1 + 1 + 4 + 8;
constexpr std::size_t kChangeSize = 8;
constexpr std::size_t kWorkSize = 2 + 2 + 1 + 2 + 1;
constexpr std::size_t kEarlierWorkSize = 2 + 2 + 1;

// Lowest byte first, higher bits dropped: 300 in two bytes becomes 0x2C, 0x01.
void put_le(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Bytes past the end of in count as zero, so a short payload gives a smaller value instead of a
// read out of bounds.
std::uint64_t get_le(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    // Through unsigned char first, or a byte of 0x80 and up would sign-extend over the higher
    // bytes.
    for (int i = 0; i < bytes && at + i < in.size(); ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

}  // namespace

bool record_fits(char kind, std::size_t size)
{
    switch (static_cast<JournalRecord>(kind)) {
    case JournalRecord::kAnswers:
    case JournalRecord::kDropped:
        return size >= 1 && size <= kJournalAnswersMax;
    case JournalRecord::kPauseEnded:
    case JournalRecord::kEndedUnsaved:
        return size == 0;
    case JournalRecord::kChange:
        return size == kChangeSize;
    case JournalRecord::kOutcome:
        return size == kOutcomeSize;
    case JournalRecord::kWork:
        return size == kWorkSize || size == kEarlierWorkSize;
    }
    // Reached by a kind byte that is no known record.
    return false;
}

std::string outcome_payload(const StepOutcome& outcome, long long saved_at)
{
    std::string payload;
    put_le(payload, static_cast<std::uint8_t>(outcome.outcome), 1);
    put_le(payload, static_cast<std::uint8_t>(outcome.reason), 1);
    put_le(payload, static_cast<std::uint8_t>(outcome.step), 1);
    put_le(payload, static_cast<std::uint32_t>(outcome.error), 4);
    put_le(payload, static_cast<std::uint64_t>(saved_at), 8);
    return payload;
}

StepOutcome outcome_of_payload(std::string_view payload)
{
    // The error passes through 32 bits, so a negative one survives; the three single bytes come
    // back as 0 to 255.
    return {static_cast<int>(get_le(payload, 0, 1)), static_cast<int>(get_le(payload, 1, 1)),
            static_cast<int>(get_le(payload, 2, 1)), static_cast<int>(static_cast<std::uint32_t>(get_le(payload, 3, 4)))};
}

// The time starts at byte 7, after 1 + 1 + 1 + 4.
long long saved_at_of_payload(std::string_view payload) { return static_cast<long long>(get_le(payload, 7, 8)); }

std::string change_payload(std::uint64_t size)
{
    std::string payload;
    put_le(payload, size, 8);
    return payload;
}

std::uint64_t size_of_change_payload(std::string_view payload) { return get_le(payload, 0, 8); }

std::string work_payload(const WorkShown& work)
{
    std::string payload;
    put_le(payload, static_cast<std::uint16_t>(work.entered), 2);
    put_le(payload, static_cast<std::uint16_t>(work.scored), 2);
    put_le(payload, work.unsaved ? 1 : 0, 1);
    put_le(payload, static_cast<std::uint16_t>(work.scoring_number), 2);
    put_le(payload, static_cast<std::uint8_t>(work.scoring_judge), 1);
    return payload;
}

WorkShown work_of_payload(std::string_view payload)
{
    WorkShown work = {static_cast<int>(get_le(payload, 0, 2)), static_cast<int>(get_le(payload, 2, 2)),
                      get_le(payload, 4, 1) != 0};
    // A five-byte payload leaves number and judge at their default 0, meaning no scoring under
    // way.
    if (payload.size() == kWorkSize) {
        work.scoring_number = static_cast<int>(get_le(payload, 5, 2));
        work.scoring_judge = static_cast<int>(get_le(payload, 7, 1));
    }
    return work;
}
