/*
 * Serves lines from one block buffer that Next drains and Refill loads again, so a piece may span
 * two blocks. The object owns its descriptor, and opening another file closes the previous one.
 */
#include "search/text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TextLines::~TextLines() {
  if (fd_ >= 0) close(fd_);
}

bool TextLines::Open(const char* path) {
  if (fd_ >= 0) close(fd_);
  fill_ = pos_ = 0;
  fd_ = open(path, O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

bool TextLines::Refill() {
  if (fd_ < 0) return false;
  ssize_t got;
  do {
    got = read(fd_, block_, sizeof block_);
  } while (got < 0 && errno == EINTR);
  pos_ = 0;
  fill_ = got > 0 ? static_cast<size_t>(got) : 0;
  return fill_ > 0;
}

bool TextLines::Next(char* out, size_t outSize) {
  size_t n = 0;
  const size_t max = outSize - 1;
  while (n < max) {
    if (pos_ == fill_ && !Refill()) break;
    size_t available = std::min(fill_ - pos_, max - n);
    const char* from = block_ + pos_;
    const char* feed = static_cast<const char*>(memchr(from, '\n', available));
    // For "abcdef\n" and outSize 5, the first call finds no line feed in its 4 bytes and gives
    // "abcd"; the next gives "ef\n".
    size_t take = feed ? static_cast<size_t>(feed - from) + 1 : available;
    memcpy(out + n, from, take);
    n += take;
    pos_ += take;
    if (feed) break;
  }
  if (n == 0) return false;
  out[n] = '\0';
  return true;
}
