// HashHistory: a growable open-addressing set of non-zero 64-bit keys
// (visited and skipped URLs, duplicate pages and files). Linear probing, no
// per-key allocation; growth adds a fixed step (the first capacity).
//
// Not thread-safe: each history is guarded by its user.
#pragma once

#include <cstddef>
#include <cstdint>

// The key of a URL in a URL history: Crc64 of its bytes, with ignoreCase
// (#SKIPURLCASE) of its bytes with A-Z lowered.
uint64_t UrlHistoryKey(const char* url, size_t length, bool ignoreCase);

class HashHistory {
 public:
  // Capacity = requestedSize * 1.45, truncated; the growth step is that
  // capacity. A capacity below kMinCapacity (a requested size of 0 or a
  // negative one included) is raised to kMinCapacity so that the table
  // always keeps an empty slot. Throws the text (const char*)
  // "Failed to initialize history table. Out of memory error." when the
  // table cannot be allocated.
  explicit HashHistory(int32_t requestedSize);
  virtual ~HashHistory();

  HashHistory(const HashHistory&) = delete;
  HashHistory& operator=(const HashHistory&) = delete;

  // Inserts key (no duplicate test: ask Contains first). Grows first when
  // count >= capacity * 0.7. The key 0 marks empty slots and is never
  // stored; adding it only raises the count. Returns false when growing
  // fails (Grow throws first when memory runs out).
  bool Add(uint64_t key);

  // True when key is stored. Contains(0) is false.
  bool Contains(uint64_t key) const;

  // Grows the table by the growth step and rehashes. Throws (const char*)
  // "Failed to expand history table. Out of memory error." when the larger
  // table cannot be allocated; returns false when the capacity would no
  // longer fit 32 bits.
  bool Grow();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t RequestedSize() const { return requestedSize_; }

  static constexpr int32_t kMinCapacity = 4;

 private:
  // Stores key in the first empty slot at or after key mod capacity,
  // wrapping to slot 0.
  static void Insert(uint64_t* table, int32_t capacity, uint64_t key);

  uint64_t* table_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t requestedSize_ = 0;
  int32_t growthStep_ = 0;
};
