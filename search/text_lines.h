// A text file read in 4 KiB blocks and handed out as fgets hands out its
// lines: pieces of at most outSize - 1 bytes, each ending after its line
// feed when it has one, NUL-terminated (a NUL inside a line is kept, so a C
// string of the piece ends there as it would after fgets). The settings and
// the template are read once per request: a read and a memchr per block
// instead of stdio's per-byte line scan.
#pragma once

#include <cstddef>

class TextLines {
 public:
  TextLines() = default;
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  // False when the file cannot be opened.
  bool Open(const char* path);
  // The next piece into out (outSize at least 2); false at the end of the
  // file or after a read error, with nothing read.
  bool Next(char* out, size_t outSize);

 private:
  bool Refill();

  int fd_ = -1;
  char block_[4096];
  size_t fill_ = 0, pos_ = 0;
};
