/*
 * Keeps 64-bit keys in one flat array in which the value 0 marks a free slot. Add checks the load,
 * calls Grow when the table is too full and then lets Insert probe for a free slot. Contains
 * follows the same probe path from key mod capacity, so a new capacity means that the stored keys
 * must be placed anew, which Grow does. Keys are not removed one by one, which is what lets a
 * lookup stop at the first free slot.
 */
#include "indexer/platform/hash_history.h"

#include "indexer/platform/crc64.h"
#include "indexer/platform/index_failure.h"
#include <climits>
#include <cstdlib>
#include <string>

namespace {

uint64_t* AllocateTable(int32_t capacity) {
  return static_cast<uint64_t*>(std::calloc(static_cast<size_t>(capacity), sizeof(uint64_t)));
}

}  // namespace

HashHistory::HashHistory(int32_t requestedSize) : requestedSize_(requestedSize) {
  // A request of 100 gives 145 slots. Growth starts at 70 percent, here 101.5, so the requested
  // number of keys fits without growing. The range is tested as a double because converting an
  // oversized double to int32_t is undefined.
  double wanted = static_cast<double>(requestedSize) * 1.45;
  int32_t capacity = kMinCapacity;
  if (wanted >= static_cast<double>(INT32_MAX)) {
    capacity = INT32_MAX;
  } else if (wanted > kMinCapacity) {
    capacity = static_cast<int32_t>(wanted);
  }
  table_ = AllocateTable(capacity);
  if (table_ == nullptr) {
    throw IndexFailure{"Failed to initialize history table. Out of memory error.",
                       RUN_OUT_OF_MEMORY};
  }
  capacity_ = capacity;
  growthStep_ = capacity;
}

HashHistory::~HashHistory() { std::free(table_); }

void HashHistory::Insert(uint64_t* table, int32_t capacity, uint64_t key) {
  uint32_t slot = static_cast<uint32_t>(key % static_cast<uint64_t>(capacity));
  // The caller keeps an empty slot, so the probe ends.
  for (int32_t probes = 0; probes < capacity; ++probes) {
    if (table[slot] == 0) {
      table[slot] = key;
      return;
    }
    if (++slot == static_cast<uint32_t>(capacity)) slot = 0;
  }
}

bool HashHistory::Add(uint64_t key) {
  // With the smallest capacity of 4 the limit is 2.8, so the fourth Add grows the table to 8
  // first.
  if (static_cast<double>(count_) >= static_cast<double>(capacity_) * 0.7) {
    if (!Grow()) return false;
  }
  if (key != 0) Insert(table_, capacity_, key);
  ++count_;
  return true;
}

bool HashHistory::Contains(uint64_t key) const {
  if (key == 0) return false;
  uint32_t start = static_cast<uint32_t>(key % static_cast<uint64_t>(capacity_));
  uint32_t slot = start;
  do {
    if (table_[slot] == 0) return false;
    if (table_[slot] == key) return true;
    if (++slot == static_cast<uint32_t>(capacity_)) slot = 0;
  } while (slot != start);
  return false;
}

bool HashHistory::Grow() {
  // Subtracting the step keeps the test itself from overflowing.
  if (capacity_ > INT32_MAX - growthStep_) return false;
  int32_t newCapacity = capacity_ + growthStep_;
  uint64_t* table = AllocateTable(newCapacity);
  if (table == nullptr) {
    throw IndexFailure{"Failed to expand history table. Out of memory error.", RUN_OUT_OF_MEMORY};
  }
  int32_t moved = 0;
  for (int32_t i = 0; i < capacity_; ++i) {
    if (table_[i] != 0) {
      Insert(table, newCapacity, table_[i]);
      ++moved;
    }
  }
  // The old table goes only after the new one is filled, so a failed allocation leaves the set as
  // it was.
  std::free(table_);
  table_ = table;
  capacity_ = newCapacity;
  // Zero keys were counted by Add but have no slot, so the count drops back to the stored keys
  // here.
  count_ = moved;
  return true;
}

uint64_t UrlHistoryKey(const char* url, size_t length, bool ignoreCase) {
  uint64_t key = 0;
  if (!ignoreCase) {
    Crc64(url, &key, length);
    return key;
  }
  std::string lowered(url, length);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  Crc64(lowered.data(), &key, lowered.size());
  return key;
}
