// CRC-64 with the ECMA-182 polynomial in reflected form (0xC96C5795D7870F42),
// initial value all ones and final inversion (check value of "123456789":
// 0x995DC9BBDF1939FA). The identity of URLs, page contents, files and the
// settings record.
//
// The table is a compile-time constant, so any thread may call these at any
// time.
#pragma once

#include <cstddef>
#include <cstdint>

// The 256-entry table: entry n is n shifted right eight times, XORed with the
// polynomial after each shift that pushed out a 1.
const uint64_t* Crc64Table();

// CRC of length bytes of data into *out. A null data pointer with length 0
// gives 0; out may not be null.
void Crc64(const void* data, uint64_t* out, size_t length);

// Building block for variants (for example one that leaves bytes out):
// start with register = kCrc64Init, feed bytes with Crc64Step, and finish
// with ~register.
constexpr uint64_t kCrc64Init = ~static_cast<uint64_t>(0);
inline uint64_t Crc64Step(uint64_t reg, uint8_t byte) {
  return (reg >> 8) ^ Crc64Table()[(reg ^ byte) & 0xFF];
}
