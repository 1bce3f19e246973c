/*
 * Gives record readers a 32-bit position over one stream, served from a memory copy or from the
 * stream itself. Open picks the source, Read is the one place that copies bytes out and advances
 * pos_, and the typed reads and ReadAt go through it.
 */
#include "converters/officedoc/doc_stream.h"

#include <algorithm>
#include <cstring>

namespace vesk::officedoc {

bool DocStream::Open(const cfb::Storage* storage, const std::string& path, bool inMemory) {
  Close();
  auto stream = std::make_unique<cfb::Stream>(storage, path);
  if (stream->Fail() || stream->Size() > 0xFFFFFFFFu) return false;
  size_ = static_cast<uint32_t>(stream->Size());
  stream_ = std::move(stream);
  if (inMemory && size_ > 0) {
    copy_.resize(size_);
    if (stream_->Read(copy_.data(), size_) != size_) {
      copy_.clear();
      copy_.shrink_to_fit();
    }
    stream_->Seek(0);
  }
  return true;
}

void DocStream::Close() {
  stream_.reset();
  copy_.clear();
  copy_.shrink_to_fit();
  size_ = 0;
  pos_ = 0;
}

size_t DocStream::Read(uint8_t* dst, size_t n) {
  if (!stream_ || pos_ >= size_) return 0;
  n = std::min<size_t>(n, size_ - pos_);
  if (n == 0) return 0;
  if (!copy_.empty()) {
    std::memcpy(dst, copy_.data() + pos_, n);
  } else {
    // pos_ is the position that counts; the stream is put there before each direct read.
    stream_->Seek(pos_);
    n = stream_->Read(dst, n);
  }
  pos_ += static_cast<uint32_t>(n);
  return n;
}

void DocStream::Seek(uint32_t pos) {
  pos_ = pos;
  if (stream_) stream_->Seek(pos);
}

bool DocStream::ReadU8(uint8_t* v) {
  *v = 0;
  return Read(v, 1) == 1;
}

bool DocStream::ReadU16(uint16_t* v) {
  uint8_t b[2] = {0, 0};
  // A cut value still uses up its bytes: with size 5 and position 4, one byte is read, the
  // position becomes 5 and the result is false.
  bool whole = Read(b, 2) == 2;
  *v = whole ? LoadU16(b) : 0;
  return whole;
}

bool DocStream::ReadU32(uint32_t* v) {
  uint8_t b[4] = {0, 0, 0, 0};
  bool whole = Read(b, 4) == 4;
  *v = whole ? LoadU32(b) : 0;
  return whole;
}

std::vector<uint8_t> DocStream::ReadAt(uint32_t pos, size_t n) {
  Seek(pos);
  std::vector<uint8_t> bytes(pos < size_ ? std::min<size_t>(n, size_ - pos) : 0);
  bytes.resize(Read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace vesk::officedoc
