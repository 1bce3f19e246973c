// The inverted index in memory (see wordmap.h).
#include "indexer/core/wordmap.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "indexer/core/index_run.h"
#include "indexer/platform/index_failure.h"

Wordmap g_Wordmap;

namespace {

constexpr const char kRowAllocFailed[] = "Could not allocate memory for wordmap row entry.";

// Read afresh on each access: entry size and field offsets follow the run's current layout, so the
// layout must not change while rows exist.
WordmapLayout Layout() { return g_IndexRun.wordmapLayout; }
size_t EntrySize() { return static_cast<size_t>(WordmapEntrySize(Layout())); }

uint8_t* EntryAt(wordmap_row* row, uint32_t i) { return row->Entries() + i * EntrySize(); }
const uint8_t* EntryAt(const wordmap_row* row, uint32_t i) {
  return row->Entries() + i * EntrySize();
}

// Lowest byte first, and bytes beyond the width are dropped: 0x1234 in two bytes is stored as 34
// 12.
void PutLE(uint8_t* out, uint64_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
}
uint64_t GetLE(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | in[b];
  return v;
}

}  // namespace

Wordmap::~Wordmap() = default;

// Drops the old slot array but not the rows its slots point to; those must have been released with
// FreeWordmapRow before. Zeroed slots equal kRowNone.
bool Wordmap::AllocRows(int32_t n) {
  std::free(rows);
  rows = nullptr;
  rowArrayCapacity = 0;
  if (n <= 0) return true;
  rows = static_cast<wordmap_row**>(std::calloc(static_cast<size_t>(n), sizeof(wordmap_row*)));
  if (rows == nullptr) return false;
  rowArrayCapacity = n;
  return true;
}

bool Wordmap::AllocLinks(int32_t n) {
  std::free(links);
  links = nullptr;
  linkArraySize = 0;
  linkCount = 0;
  if (n <= 0) return true;
  links = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  if (links == nullptr) return false;
  linkArraySize = n;
  return true;
}

// On failure the old array and its capacity stay valid. New slots are zeroed because realloc
// leaves them undefined, and IsRealRow would take garbage for a row.
bool Wordmap::GrowRows(int32_t n) {
  if (n <= rowArrayCapacity) return true;
  void* grown = std::realloc(rows, static_cast<size_t>(n) * sizeof(wordmap_row*));
  if (grown == nullptr) return false;
  rows = static_cast<wordmap_row**>(grown);
  std::memset(rows + rowArrayCapacity, 0,
              static_cast<size_t>(n - rowArrayCapacity) * sizeof(wordmap_row*));
  rowArrayCapacity = n;
  return true;
}

// The reference points into the row array, so a later call that grows the array invalidates it.
wordmap_row*& Wordmap::operator[](int32_t wordId) {
  assert(wordId >= 0 && "index >= 0");
  if (wordId >= rowArrayCapacity) {
    // Counted in 64 bits so that the growth step cannot overflow. With 4 slots and ID 9 the
    // capacity goes 4, 8, 16; from 1,000,000 slots the next step is 1,500,000.
    int64_t capacity = rowArrayCapacity > 0 ? rowArrayCapacity : 1;
    while (capacity <= wordId)
      capacity = capacity <= 500000 ? capacity * 2 : capacity + capacity / 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    if (!GrowRows(static_cast<int32_t>(capacity))) {
      throw IndexFailure{kRowAllocFailed, RUN_OUT_OF_MEMORY};
    }
  }
  return rows[wordId];
}

// Unlike operator[], this does not grow anything: both arrays must already cover wordId, and the
// row array must cover the target, or it returns false. The slot's former value is overwritten,
// not freed, so link a word before it gets a row of its own.
bool Wordmap::LinkRow(int32_t wordId, int32_t targetId) {
  if (wordId < 0 || wordId >= linkArraySize || targetId < 0 || targetId >= rowArrayCapacity ||
      wordId >= rowArrayCapacity)
    return false;
  rows[wordId] = kRowLinked;
  links[wordId] = targetId;
  ++linkCount;
  return true;
}

// 0 is also a valid word ID, so the result means something only after IsLinked has returned true,
// as in GetWordRow.
int32_t Wordmap::GetLinkTarget(int32_t wordId) const {
  return (wordId >= 0 && wordId < linkArraySize) ? links[wordId] : 0;
}

bool Wordmap::IsLinked(int32_t wordId) const {
  return wordId >= 0 && wordId < rowArrayCapacity && rows[wordId] == kRowLinked;
}

// Frees the slot and link arrays only; rows still held in slots have to be freed first, since
// their pointers are lost here. The reset members make a second call harmless.
void Wordmap::FreeArrays() {
  std::free(rows);
  std::free(links);
  rows = nullptr;
  links = nullptr;
  rowArrayCapacity = 0;
  linkArraySize = 0;
  linkCount = 0;
}

uint32_t GetInitialRowCapacity(int32_t /*nextWordId*/) { return 4; }

// With 64 slots, a limit of 100 pages and current page 90, doubling gives 128, the page limit cuts
// it to 102, and the 10 pages that can still follow cut it to 74. On page 100 nothing can follow,
// so the row grows to 65. A maxPages of 0 or less turns both limits off.
uint32_t GetGrownRowCapacity(uint32_t capacity, int32_t maxPages, int32_t currentPage) {
  uint64_t grown = static_cast<uint64_t>(capacity) * 2;
  if (maxPages > 0 && grown > static_cast<uint64_t>(maxPages))
    grown = static_cast<uint64_t>(maxPages) + 2;
  const int64_t canFollow = static_cast<int64_t>(maxPages) - currentPage;
  if (maxPages > 0 && static_cast<int64_t>(grown) - capacity > canFollow)
    grown = capacity + static_cast<uint64_t>(canFollow > 0 ? canFollow : 0);
  // The page of the entry being added still needs its slot, even when the limits above allow no
  // growth.
  if (grown <= capacity) grown = static_cast<uint64_t>(capacity) + 1;
  if (grown > 0xFFFFFFFFull) grown = 0xFFFFFFFFull;
  return static_cast<uint32_t>(grown);
}

// All bits of the page field set: two bytes give 65535. SetRowEntry would silently drop higher
// bits of a larger number.
uint32_t MaxRowEntryPage() {
  return (1u << (8 * WordmapPageBytes(Layout()))) - 1;
}

// The entries are left uninitialised; count = 0 marks none as readable, and lastPage has no
// meaning until the first entry is counted.
wordmap_row* AllocWordmapRow(uint32_t capacity) {
  wordmap_row* row =
      static_cast<wordmap_row*>(std::malloc(sizeof(wordmap_row) + capacity * EntrySize()));
  if (row == nullptr) return nullptr;
  row->count = 0;
  row->lastPage = 0;
  row->capacity = capacity;
  return row;
}

// The row may move, so the caller must store the returned pointer in the word's slot. Count and
// lastPage are carried over with the old contents.
wordmap_row* GrowWordmapRow(wordmap_row* row, uint32_t capacity) {
  void* grown = std::realloc(row, sizeof(wordmap_row) + capacity * EntrySize());
  if (grown == nullptr) return nullptr;
  row = static_cast<wordmap_row*>(grown);
  row->capacity = capacity;
  return row;
}

// The slot markers are not heap pointers and must not reach free. The caller's slot keeps its old
// value.
void FreeWordmapRow(wordmap_row* row) {
  if (IsRealRow(row)) std::free(row);
}

// Checked against the capacity, not the count, so that the entry just past the last one can be
// written. Raising count and setting lastPage is left to the caller.
bool SetRowEntry(wordmap_row* row, uint32_t i, uint8_t score, uint8_t flags, uint32_t page,
                 uint64_t position) {
  if (i >= row->capacity) return false;
  uint8_t* e = EntryAt(row, i);
  e[kWordmapEntryScoreOffset] = score;
  e[kWordmapEntryFlagsOffset] = flags;
  PutLE(e + kWordmapEntryPageOffset, page, WordmapPageBytes(Layout()));
  PutLE(e + WordmapEntryPositionOffset(Layout()), position, WordmapPositionBytes(Layout()));
  return true;
}

// Does no bounds check: i must be an entry that was already written. Scores saturate, so 200 + 100
// is stored as 255 instead of wrapping to 44.
void MergeRowEntry(wordmap_row* row, uint32_t i, uint32_t addedScore, uint8_t flags,
                   uint64_t position) {
  uint8_t* e = EntryAt(row, i);
  const uint32_t score = e[kWordmapEntryScoreOffset] + addedScore;
  e[kWordmapEntryScoreOffset] = static_cast<uint8_t>(score > 255 ? 255 : score);
  e[kWordmapEntryFlagsOffset] |= flags;
  uint8_t* pos = e + WordmapEntryPositionOffset(Layout());
  // A stored position of 0 stands for none yet, so the first non-zero position wins and later
  // occurrences leave it alone.
  if (GetLE(pos, WordmapPositionBytes(Layout())) == 0)
    PutLE(pos, position, WordmapPositionBytes(Layout()));
}

uint32_t GetRowEntryPage(const wordmap_row* row, uint32_t i) {
  return static_cast<uint32_t>(
      GetLE(EntryAt(row, i) + kWordmapEntryPageOffset, WordmapPageBytes(Layout())));
}

uint8_t GetRowEntryScore(const wordmap_row* row, uint32_t i) {
  return EntryAt(row, i)[kWordmapEntryScoreOffset];
}

uint8_t GetRowEntryFlags(const wordmap_row* row, uint32_t i) {
  return EntryAt(row, i)[kWordmapEntryFlagsOffset];
}

uint64_t GetRowEntryPosition(const wordmap_row* row, uint32_t i) {
  return GetLE(EntryAt(row, i) + WordmapEntryPositionOffset(Layout()),
               WordmapPositionBytes(Layout()));
}

uint64_t RowFileSize(const wordmap_row* row) {
  return static_cast<uint64_t>(WordmapCountWidth(Layout())) + row->count * EntrySize();
}

void EncodeRowForFile(const wordmap_row* row, uint8_t* out) {
  const int width = WordmapCountWidth(Layout());
  PutLE(out, row->count, width);
  // One block copy is enough because entries have the same bytes in memory and in the file. Only
  // count entries are written, not the spare capacity.
  std::memcpy(out + width, row->Entries(), row->count * EntrySize());
}

// The type alone does not decide: a type 1 word whose slot is not marked as linked uses its own
// row. Only one link is followed, so a target should not itself be linked. The lookup can grow the
// row array, with the exception and the invalidated references that brings.
wordmap_row*& GetWordRow(int32_t wordId, uint8_t wordType) {
  if (wordType == 1 && g_Wordmap.IsLinked(wordId))
    return g_Wordmap[g_Wordmap.GetLinkTarget(wordId)];
  return g_Wordmap[wordId];
}
