/*
 * Computes a CRC-64 one byte at a time, using a table of 256 remainders built at compile time.
 */
#include "indexer/platform/crc64.h"

#include <array>

namespace {

constexpr uint64_t kPolynomial = 0xC96C5795D7870F42ull;

constexpr std::array<uint64_t, 256> BuildTable() {
  std::array<uint64_t, 256> table{};
  for (uint64_t n = 0; n < 256; ++n) {
    uint64_t value = n;
    for (int bit = 0; bit < 8; ++bit) {
      // For n = 128 seven plain shifts leave 1, and the eighth gives kPolynomial itself as the
      // entry.
      value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
    }
    table[n] = value;
  }
  return table;
}

constexpr std::array<uint64_t, 256> kTable = BuildTable();

}  // namespace

const uint64_t* Crc64Table() { return kTable.data(); }

void Crc64(const void* data, uint64_t* out, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t reg = kCrc64Init;
  for (size_t i = 0; i < length; ++i) {
    reg = (reg >> 8) ^ kTable[(reg ^ bytes[i]) & 0xFF];
  }
  *out = ~reg;
}
