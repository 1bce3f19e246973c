// A buffered writer of JavaScript arrays of strings: "name = [", items
// separated by ",\n\t", "];". Output collects in a memory buffer and reaches
// the file only when the buffer is full or on Flush, under the data-write
// mutex, so that a pause of the run never lands inside a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "indexer/platform/limits.h"

class StrArray {
 public:
  // Allocates a zero-filled buffer of capacity + 1 bytes; throws the text
  // "Could not allocate memory" when that fails.
  explicit StrArray(size_t capacity);
  virtual ~StrArray();
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;

  // Records the text encoding (1252 unless set); the bytes are not changed.
  void SetCodePage(int32_t codePage) { codePage_ = codePage; }
  int32_t CodePage() const { return codePage_; }

  // Creates the file ("wb+"); false for a path of more than 260 characters
  // or a file that cannot be created.
  bool Open(const char* path);
  // Puts "name = [" into the buffer and switches to array mode.
  bool BeginArray(const char* name);
  // Adds one item. Without raw the text is quoted and escaped ('"' and '\'
  // get a backslash, '&' "&amp;", '<' "&lt;", '>' "&gt;"); with raw it is
  // taken as it is. Every item but the first gets ",\n\t" before it. An
  // empty text adds an empty item. False when the item cannot fit the
  // buffer even when empty, or when a needed flush fails (the buffer is
  // kept).
  bool AddItem(const char* text, bool raw);
  // Adds an item made of two double quotes.
  bool AddEmptyItem();
  // Puts "];\n" into the buffer.
  bool EndArray();
  // Writes the buffered bytes to the file under the data-write mutex; true
  // when all were written (the buffer is then empty).
  bool Flush();
  // Closes the file; false when none is open or closing reports an error.
  bool Close();

  size_t Capacity() const { return capacity_; }
  size_t Used() const { return used_; }
  int32_t ItemCount() const { return itemCount_; }
  bool InArrayMode() const { return arrayMode_; }

 private:
  // Appends bytes, flushing first when they do not fit; false when they
  // cannot fit or the flush fails.
  bool Put(const char* bytes, size_t length);

  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  char path_[kMaxPath + 1] = {};
  FILE* file_ = nullptr;
  int32_t itemCount_ = 0;
  int32_t codePage_ = 1252;
  bool arrayMode_ = false;
};
