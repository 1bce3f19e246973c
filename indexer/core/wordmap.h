// The inverted index in memory: one row per word ID, each a growable array of
// entries, one per page on which the word occurs (score, context flags, page
// number, page-text position of the first occurrence). Synonyms are linked
// to the row of their base word.
//
// Entries use the run's layout (g_IndexRun.wordmapLayout, index_run.h; the
// layouts are stated in index_format.h), the same in memory and on disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/core/index_format.h"

// One word's row: count, capacity and the page of the last entry, then
// capacity entries of the run's entry size. lastPage (valid while count > 0)
// lets the recording of an occurrence tell a page's first occurrence of the
// word from the next ones without reading the last entry, which for a word
// on many pages lies far from the header.
struct wordmap_row {
  uint32_t count;
  uint32_t capacity;
  uint32_t lastPage;
  uint8_t* Entries() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* Entries() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(wordmap_row) == 12, "row header is count, capacity and last page");

// Row slot values other than a real row.
inline wordmap_row* const kRowNone = nullptr;
inline wordmap_row* const kRowFreed = reinterpret_cast<wordmap_row*>(~uintptr_t(0));      // -1
inline wordmap_row* const kRowLinked = reinterpret_cast<wordmap_row*>(~uintptr_t(0) - 2); // -3
inline bool IsRealRow(const wordmap_row* row) {
  return row != kRowNone && row != kRowFreed && row != kRowLinked;
}

class Wordmap {
 public:
  Wordmap() = default;
  virtual ~Wordmap();  // frees nothing: clean-up frees the arrays first
  Wordmap(const Wordmap&) = delete;
  Wordmap& operator=(const Wordmap&) = delete;

  bool AllocRows(int32_t n);   // n zeroed row slots; false when memory is short
  bool AllocLinks(int32_t n);  // n zeroed link slots
  // The word's row slot, growing the row array (x2 up to 500,000 slots, then
  // x1.5) when the ID lies beyond it. Throws "Could not allocate memory for
  // wordmap row entry." when the array cannot grow.
  wordmap_row*& operator[](int32_t wordId);
  bool LinkRow(int32_t wordId, int32_t targetId);
  int32_t GetLinkTarget(int32_t wordId) const;
  bool IsLinked(int32_t wordId) const;
  bool GrowRows(int32_t n);
  void FreeArrays();

  wordmap_row** rows = nullptr;
  int32_t* links = nullptr;
  int32_t linkArraySize = 0;
  int32_t linkCount = 0;
  int32_t rowArrayCapacity = 0;
};

// The one process-wide word map.
extern Wordmap g_Wordmap;

// Initial capacity of a row created while the dictionary's next word ID is
// nextWordId: 4 slots for every word. Most words of a site stand on a few
// pages (rows grow by doubling); rows of 100 slots for the first 30,000
// words held more than half of a documentation site's indexing memory.
uint32_t GetInitialRowCapacity(int32_t nextWordId);

// Capacity a full row grows to when a page's entry is added: double, but at
// most maxPages + 2, and by no more than the pages that can still follow
// (maxPages - currentPage); always at least one more.
uint32_t GetGrownRowCapacity(uint32_t capacity, int32_t maxPages, int32_t currentPage);

// The largest page number the run's entry layout can store.
uint32_t MaxRowEntryPage();

// Row operations in the run's layout (g_IndexRun.wordmapLayout). Alloc/Grow return nullptr when memory
// is short (Grow leaves the old row in place then).
wordmap_row* AllocWordmapRow(uint32_t capacity);
wordmap_row* GrowWordmapRow(wordmap_row* row, uint32_t capacity);
void FreeWordmapRow(wordmap_row* row);
// Writes entry i (false when i is not below the capacity); only the low page
// and position bits of the layout are stored.
bool SetRowEntry(wordmap_row* row, uint32_t i, uint8_t score, uint8_t flags, uint32_t page,
                 uint64_t position);
// score = min(score + added, 255), flags ORed, position kept unless it was 0.
void MergeRowEntry(wordmap_row* row, uint32_t i, uint32_t addedScore, uint8_t flags,
                   uint64_t position);
uint32_t GetRowEntryPage(const wordmap_row* row, uint32_t i);
uint8_t GetRowEntryScore(const wordmap_row* row, uint32_t i);
uint8_t GetRowEntryFlags(const wordmap_row* row, uint32_t i);
uint64_t GetRowEntryPosition(const wordmap_row* row, uint32_t i);
// Bytes of a row as the word-map file holds it: count width + count entries.
uint64_t RowFileSize(const wordmap_row* row);
// Writes the row as the word-map file holds it (count in the count width,
// then the entries) into out, which holds RowFileSize bytes.
void EncodeRowForFile(const wordmap_row* row, uint8_t* out);

// The row slot that collects a word's entries: for a synonym (type 1) the
// slot of its link target, otherwise its own.
wordmap_row*& GetWordRow(int32_t wordId, uint8_t wordType);
