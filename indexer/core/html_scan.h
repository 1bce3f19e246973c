// Small byte-scanning helpers shared by the HTML helpers and page indexing:
// bounded case-insensitive searches and a memo that keeps repeated forward
// searches for one pattern linear.
#pragma once

#include <cstddef>
#include <cstring>

constexpr size_t kNotFound = static_cast<size_t>(-1);

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when text[at..] begins with pattern (ignoring ASCII case) within
// length.
inline bool StartsWithNoCase(const char* text, size_t at, size_t length, const char* pattern,
                             size_t patternLength) {
  if (at > length || length - at < patternLength) return false;
  for (size_t i = 0; i < patternLength; ++i) {
    if (AsciiLower(text[at + i]) != AsciiLower(pattern[i])) return false;
  }
  return true;
}

// First position >= from and < end where pattern starts (ignoring ASCII
// case), or kNotFound. The pattern must not be empty.
size_t FindNoCase(const char* text, size_t from, size_t end, const char* pattern,
                  size_t patternLength);
// Last position < before where pattern starts and fits below end, or
// kNotFound.
size_t FindLastNoCase(const char* text, size_t before, size_t end, const char* pattern,
                      size_t patternLength);
// First position >= from and < end holding c, or kNotFound.
inline size_t FindByte(const char* text, size_t from, size_t end, char c) {
  if (from >= end) return kNotFound;
  const void* hit = std::memchr(text + from, c, end - from);
  return hit == nullptr ? kNotFound : static_cast<size_t>(static_cast<const char*>(hit) - text);
}

// First position >= from and < end holding a or b, or kNotFound.
inline size_t FindEitherByte(const char* text, size_t from, size_t end, char a, char b) {
  for (size_t i = from; i < end; ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return kNotFound;
}

// Repeated forward searches for one pattern: a query from a position at or
// behind the previous one reuses the previous answer when it still lies
// ahead, so a scan whose query positions never go back costs one pass.
// Whoever overwrites the remembered occurrence must call Forget(position).
class ForwardFinder {
 public:
  ForwardFinder(const char* text, size_t length, const char* pattern)
      : text_(text), length_(length), pattern_(pattern), patternLength_(std::strlen(pattern)) {}
  size_t Next(size_t from) {
    if (valid_ && from >= from_ && (found_ == kNotFound || found_ >= from)) return found_;
    from_ = from;
    found_ = FindNoCase(text_, from, length_, pattern_, patternLength_);
    valid_ = true;
    return found_;
  }
  void Forget(size_t position) {
    if (valid_ && found_ == position) valid_ = false;
  }

 private:
  const char* text_;
  size_t length_;
  const char* pattern_;
  size_t patternLength_;
  size_t from_ = 0;
  size_t found_ = kNotFound;
  bool valid_ = false;
};
