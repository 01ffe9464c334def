// Session journals made by hand, record by record, as the programs write
// them: for tests that plant a damaged or impossible journal.
#pragma once

#include <cstdint>
#include <string>

inline std::uint32_t journal_crc32(const std::string& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

inline std::string little_endian32(std::uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// One record: kind, payload length, payload, checksum of the three.
inline std::string record(char kind, const std::string& payload)
{
    std::string r = std::string(1, kind) + little_endian32(static_cast<std::uint32_t>(payload.size())) + payload;
    return r + little_endian32(journal_crc32(r));
}

// The header line of a journal that program writes.
inline std::string journal_header(const std::string& program)
{
    return program + " " + QUELMORANTIS_VERSION + " session journal, format 4\n";
}
