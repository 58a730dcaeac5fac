// CRC-32 as zlib and the MySQL server compute it (the reflected polynomial 0xEDB88320, the register set to all
// ones before and inverted after): the checksum of binary-log events. A CRC of a whole goes on from the CRC of
// what came before it: Crc32(b, n, Crc32(a, m)) is the CRC of a followed by b.
#pragma once
#include <cstddef>
#include <cstdint>

namespace velquor {

// On processors with carry-less multiplication (PCLMULQDQ) 64 bytes are folded into the register a step; the
// others take 8 bytes a step through tables.
std::uint32_t Crc32(const void* data, std::size_t len, std::uint32_t crc = 0);

// The table-driven form alone (what Crc32 uses for short runs and on processors without PCLMULQDQ).
std::uint32_t Crc32Tables(const void* data, std::size_t len, std::uint32_t crc = 0);

}  // namespace velquor
