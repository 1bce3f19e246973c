// One stream of an open compound file, read by position: held whole in
// memory, or read from the stream itself when it could not be read whole.
// Reads at or past the end give nothing and reads across it are shortened,
// so record readers can resynchronise by seeking and never read outside the
// stream. Positions are 32-bit, like the record offsets of the formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converters/officedoc/compound_file.h"

namespace vesk::officedoc {

// Little-endian integers from bytes the caller has checked to be there.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

class DocStream {
 public:
  // Opens the stream at path; with inMemory it is read whole into memory
  // (position 0). False when the storage has no such stream or the stream is
  // 4 GiB or larger.
  bool Open(const cfb::Storage* storage, const std::string& path, bool inMemory);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  uint32_t Size() const { return size_; }
  // The in-memory copy (nullptr when the stream is read directly).
  const uint8_t* Data() const { return copy_.empty() ? nullptr : copy_.data(); }

  uint32_t Tell() const { return pos_; }
  // Copies up to n bytes from the position; returns the count.
  size_t Read(uint8_t* dst, size_t n);
  void Seek(uint32_t pos);
  // Whole little-endian values; false (and *v = 0) when the stream ends first.
  bool ReadU8(uint8_t* v);
  bool ReadU16(uint16_t* v);
  bool ReadU32(uint32_t* v);
  // The bytes of [pos, pos + n) that the stream holds; the position is left
  // after them.
  std::vector<uint8_t> ReadAt(uint32_t pos, size_t n);

 private:
  std::unique_ptr<cfb::Stream> stream_;
  std::vector<uint8_t> copy_;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
};

}  // namespace vesk::officedoc
