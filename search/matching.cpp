#include "search/matching.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/index_readers.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/recommended.h"
#include "search/result_page.h"
#include "search/search_context.h"
#include "search/search_log.h"
#include "search/search_request.h"
#include "search/spelling.h"
#include "search/text_utils.h"

namespace {

constexpr int32_t kBuckets = 10000;
constexpr size_t kEntrySize = sizeof(WordmapEntryWide);
constexpr uint64_t kRowPartEntries = 8192;
constexpr uint32_t kNoDate = kPageInfoNoDate;

struct Entry {
  uint8_t score;
  uint8_t flags;
  uint32_t page;
  int64_t position;
};

using Row = std::vector<Entry>;

// A match position in 5 bytes, low byte first.
int64_t LoadPosition(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int b = 4; b >= 0; --b) value = value << 8 | bytes[b];
  return static_cast<int64_t>(value);
}
void StorePosition(uint8_t* bytes, int64_t value) {
  for (int b = 0; b < 5; ++b) bytes[b] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b));
}

// On a large site the match pass keeps one slot per page and no match
// positions: they are found again for the results shown (ShownMatches), so
// that a query whose rows reach every page holds 12 or 16 bytes per page. On
// a small site each slot keeps its positions (PositionsMatch), which saves
// finding them again.
//
// A page's match state for any query.
struct PageMatch {
  uint32_t score;
  uint32_t matched;
  // Until the filters: how many query words in turn are on the page. For a
  // page that passed them: its sort key (score, or date for the date sorts).
  union {
    uint32_t inOrder;
    uint32_t key;
  };
  uint8_t flags;
  uint8_t touched;  // a word's row has reached the page
  uint8_t dated;    // set by the filters: the page has a date

  static constexpr bool kPositions = false;
  void SetPosition(int, int64_t) {}
};
static_assert(sizeof(PageMatch) == 16, "PageMatch stays small");

// A page's match state for a query of exact words and phrases only: each
// word applies one row, which reaches the page at most once, so the counts
// stay at most the number of words.
struct ExactWordsMatch {
  uint32_t score;
  union {
    uint32_t inOrder;
    uint32_t key;
  };
  uint8_t flags;
  uint8_t touched : 1;
  uint8_t dated : 1;
  uint16_t matched;

  static constexpr bool kPositions = false;
  void SetPosition(int, int64_t) {}
};
static_assert(sizeof(ExactWordsMatch) == 12, "ExactWordsMatch stays small");

// A page's match state with its first three match positions (page-text
// offsets, which word-map entries hold in 40 bits: 5 bytes each): for every
// page of a small site, or for the shown pages.
struct PositionsMatch {
  uint32_t score;
  uint32_t matched;
  union {
    uint32_t inOrder;
    uint32_t key;
  };
  uint8_t flags;
  uint8_t touched;
  uint8_t dated;
  uint8_t positions[3][5];

  static constexpr bool kPositions = true;
  int64_t Position(int k) const { return LoadPosition(positions[k]); }
  void SetPosition(int k, int64_t value) { StorePosition(positions[k], value); }
};
static_assert(sizeof(PositionsMatch) == 32, "PositionsMatch stays small");

// Up to this many pages a request keeps the match positions of every page
// (a table of at most 512 KiB).
constexpr int32_t kPositionsKeptPages = 16384;

// The per-page matches of a request: one zeroed slot per page, taken from
// fresh zero pages of the system so that only the slots written cost memory,
// and a mark per page (one bit): until the filters the pages written, after
// them the pages that passed. Slot is PageMatch, ExactWordsMatch or
// PositionsMatch.
template <typename Slot>
class MatchTable {
 public:
  explicit MatchTable(int32_t pages)
      : pages_(static_cast<uint64_t>(std::max(pages, 0))),
        marks_(static_cast<size_t>(pages_ / 64 + 1), 0) {
    const size_t bytes = static_cast<size_t>(pages_ + 1) * sizeof(Slot);
    if (std::is_same<Slot, PageMatch>::value && bytes >= kHugePage) {
      MapHugePages(bytes);
    } else {
      slots_ = static_cast<Slot*>(calloc(static_cast<size_t>(pages_) + 1, sizeof(Slot)));
    }
    if (!slots_) EndPageWithError("Error: Out of memory");
  }
  ~MatchTable() {
    if (map_ != nullptr)
      munmap(map_, mapSize_);
    else
      free(slots_);
  }
  MatchTable(const MatchTable&) = delete;
  MatchTable& operator=(const MatchTable&) = delete;

  // The slot of a page, marked as written.
  Slot& Touch(uint32_t page) {
    Slot& m = slots_[page];
    if (!m.touched) {
      m.touched = 1;
      marks_[page / 64] |= uint64_t{1} << (page % 64);
    }
    return m;
  }
  Slot& operator[](uint32_t page) { return slots_[page]; }
  const Slot& operator[](uint32_t page) const { return slots_[page]; }
  // Ready for a row of count entries: for a row that reaches most slot
  // pages anyway, every slot page made writable at once rather than by two
  // faults each (reading a slot first maps the shared zero page, writing it
  // then copies that).
  void Prepare(uint64_t count) {
    if (populated_ || count < pages_ / kPopulateFraction) return;
    populated_ = true;
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(slots_) + page - 1) & ~(page - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(slots_ + pages_ + 1) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
  }

  // Every page marked (a search that reads no row).
  void MarkAll() {
    std::fill(marks_.begin(), marks_.end(), 0);
    for (uint64_t page = 0; page < pages_; ++page) marks_[page / 64] |= uint64_t{1} << (page % 64);
  }
  void Unmark(uint32_t page) { marks_[page / 64] &= ~(uint64_t{1} << (page % 64)); }
  // Unmarks page and every later page.
  void UnmarkFrom(uint32_t page) {
    marks_[page / 64] &= (uint64_t{1} << (page % 64)) - 1;
    std::fill(marks_.begin() + static_cast<long>(page / 64 + 1), marks_.end(), 0);
  }
  // Calls visit(page) for the marked pages in page order until it returns
  // false; visit may unmark the page it is given.
  template <typename Visit>
  void ForEachMarked(Visit visit) const {
    for (size_t word = 0; word < marks_.size(); ++word) {
      for (uint64_t bits = marks_[word]; bits != 0; bits &= bits - 1) {
        uint32_t page = static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
        if (!visit(page)) return;
      }
    }
  }
  std::vector<uint32_t> MarkedPages() const {
    std::vector<uint32_t> pages;
    ForEachMarked([&](uint32_t page) {
      pages.push_back(page);
      return true;
    });
    return pages;
  }

 private:
  // A row with at least one entry per this many pages reaches nearly every
  // slot page (a page holds about a hundred slots).
  static constexpr uint64_t kPopulateFraction = 64;
  static constexpr size_t kHugePage = size_t{2} << 20;

  // The rows of a wildcard's or substring's many words together reach pages
  // all over a large site, a few slots per memory page each: on huge pages
  // that costs a fault per 2 MiB (and as little to give back) instead of
  // one per 4 KiB. The table starts on a huge-page boundary; where the
  // system has no huge pages the advice changes nothing.
  void MapHugePages(size_t bytes) {
    mapSize_ = ((bytes + kHugePage - 1) & ~(kHugePage - 1)) + kHugePage;
    void* map = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    map_ = map;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1);
    slots_ = reinterpret_cast<Slot*>(start);
#ifdef MADV_HUGEPAGE
    // Whole huge pages only: the table's tail stays on small pages, so a
    // table that is written all over costs no more memory than before.
    madvise(slots_, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  }

  Slot* slots_ = nullptr;
  void* map_ = nullptr;  // the mapping of a table on huge pages
  size_t mapSize_ = 0;
  uint64_t pages_;
  bool populated_ = false;
  std::vector<uint64_t> marks_;
};

bool TimeLimitReached() {
  const SearchContext& s = g_Search;
  return s.settings.MaxSearchTime > 0 &&
         ElapsedSeconds(s.startTime, ReadTimer()) > static_cast<double>(s.settings.MaxSearchTime);
}

// Every entry of every row a query applies passes here (UnpackInteger is
// inline, so the fixed widths are put together in place).
Entry DecodeEntry(const uint8_t* bytes) {
  static_assert(sizeof(WordmapEntryWide::page) == 3 && sizeof(WordmapEntryWide::position) == 5,
                "the wide entry's field widths");
  Entry entry;
  entry.score = bytes[kWordmapEntryScoreOffset];
  entry.flags = bytes[kWordmapEntryFlagsOffset];
  entry.page = static_cast<uint32_t>(UnpackInteger(bytes + kWordmapEntryPageOffset, 3));
  entry.position =
      static_cast<int64_t>(UnpackInteger(bytes + WordmapEntryPositionOffset(WORDMAP_LAYOUT_WIDE), 5));
  return entry;
}

const char kShortWordmap[] = "Error in wordmap file: expected data not found.";

// Seeks to a word-map row and reads its entry count; a row that does not
// fit in the file ends the page.
uint64_t OpenRow(int64_t offset) {
  FILE* file = g_Search.wordmapFile;
  int64_t fileSize = g_Search.wordmapSize;
  if (offset + 4 > fileSize || SeekLargeFile(file, offset) != 0) EndPageWithError(kShortWordmap);
  uint8_t countBytes[4];
  if (fread(countBytes, 1, 4, file) != 4) EndPageWithError(kShortWordmap);
  uint64_t count = UnpackInteger(countBytes, 4);
  if (count > static_cast<uint64_t>(fileSize - offset - 4) / kEntrySize) EndPageWithError(kShortWordmap);
  return count;
}

// The next count entries of the row being read, a few at a time through
// one small buffer.
void ReadEntries(uint64_t count, Row* row) {
  constexpr size_t kChunk = 512;
  uint8_t bytes[kChunk * kEntrySize];
  // Sized first (a part buffer keeps its size from part to part), then
  // written in place.
  row->resize(static_cast<size_t>(count));
  Entry* out = row->data();
  for (uint64_t done = 0; done < count;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, count - done));
    if (fread(bytes, kEntrySize, n, g_Search.wordmapFile) != n) EndPageWithError(kShortWordmap);
    for (size_t i = 0; i < n; ++i) out[done + i] = DecodeEntry(bytes + i * kEntrySize);
    done += n;
  }
}

// Entries first to first + count - 1 of the row at offset (whose entry
// count was checked against the file) into row, read without moving the
// file's position.
void ReadEntriesAt(int64_t offset, uint64_t first, size_t count, Row* row) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[count * kEntrySize]);
  off_t at = static_cast<off_t>(offset + 4 + static_cast<int64_t>(first * kEntrySize));
  ssize_t want = static_cast<ssize_t>(count * kEntrySize);
  if (pread(fileno(g_Search.wordmapFile), bytes.get(), count * kEntrySize, at) != want)
    EndPageWithError(kShortWordmap);
  row->resize(count);
  for (size_t i = 0; i < count; ++i) (*row)[i] = DecodeEntry(bytes.get() + i * kEntrySize);
}

// The first entry of a row in page order at or after page, found by binary
// search over entries [low, high) of the row at offset, in *entry; its
// index, or high when none is.
constexpr uint64_t kTailEntries = 4096 / kEntrySize;
uint64_t LowerBoundInFile(int64_t offset, uint64_t low, uint64_t high, uint32_t page, Entry* entry) {
  Row one;
  while (low < high) {
    if (high - low <= kTailEntries) {
      // The last probes lie within a few KiB: one read answers them all.
      ReadEntriesAt(offset, low, static_cast<size_t>(high - low), &one);
      size_t k = 0;
      while (k < one.size() && one[k].page < page) ++k;
      if (k < one.size()) {
        *entry = one[k];
        return low + k;
      }
      return high;  // the entry at high, when high is in the row, was read last
    }
    uint64_t mid = low + (high - low) / 2;
    ReadEntriesAt(offset, mid, 1, &one);
    if (one[0].page < page) {
      low = mid + 1;
    } else {
      high = mid;
      *entry = one[0];
    }
  }
  return low;
}

// Rows are written in page order, so the binary search alone answers.
const Entry* FindPageEntry(const Row& row, uint32_t page) {
  auto it = std::lower_bound(row.begin(), row.end(), page,
                             [](const Entry& e, uint32_t p) { return e.page < p; });
  return it != row.end() && it->page == page ? &*it : nullptr;
}

// Finds the entries of a word-map row (rows are in page order) by page
// without holding the row: pages asked in ascending order are found reading
// the row forward a part at a time, passing over unread the parts wholly
// below the page asked; a page below the last one asked is found by binary
// search in the file.
class RowCursor {
 public:
  // An offset of -1 is an empty row.
  explicit RowCursor(int64_t offset) : offset_(offset), count_(offset < 0 ? 0 : OpenRow(offset)) {}
  uint64_t Count() const { return count_; }

  // The row's entry for page, or null (valid until the next call).
  const Entry* Find(uint32_t page) {
    // The common case inline: the page is at the entry where the last
    // lookup ended or the one after it.
    if (page >= last_) {
      size_t at = at_;
      if (at < part_.size() && part_[at].page < page) ++at;
      if (at < part_.size() && part_[at].page >= page) {
        at_ = at;
        last_ = page;
        return part_[at].page == page ? &part_[at] : nullptr;
      }
    }
    return FindFurther(page);
  }

 private:
  // Not inlined: the phrase check around Find is the hot loop.
  __attribute__((noinline)) const Entry* FindFurther(uint32_t page) {
    if (page < last_) {
      Entry entry;
      if (LowerBoundInFile(offset_, 0, count_, page, &entry) == count_) return nullptr;
      probe_.assign(1, entry);
      return entry.page == page ? &probe_[0] : nullptr;
    }
    last_ = page;
    for (;;) {
      // Gallop from where the last lookup ended, then search the step found.
      size_t low = at_, step = 1, high = low;
      while (high < part_.size() && part_[high].page < page) {
        low = high + 1;
        high = low + step;
        step *= 2;
      }
      high = std::min(high, part_.size());
      auto it = std::lower_bound(part_.begin() + static_cast<long>(low), part_.begin() + static_cast<long>(high), page,
                                 [](const Entry& e, uint32_t p) { return e.page < p; });
      at_ = static_cast<size_t>(it - part_.begin());
      if (it != part_.end()) return it->page == page ? &*it : nullptr;
      uint64_t next = partStart_ + part_.size();
      if (next >= count_) return nullptr;
      for (;;) {
        uint64_t end = std::min(next + kRowPartEntries, count_);
        if (end == count_) break;
        ReadEntriesAt(offset_, end - 1, 1, &probe_);
        if (probe_[0].page >= page) break;
        next = end;
      }
      partStart_ = next;
      ReadEntriesAt(offset_, next, static_cast<size_t>(std::min(kRowPartEntries, count_ - next)), &part_);
      at_ = 0;
    }
  }

  int64_t offset_;
  uint64_t count_;
  Row part_;               // entries partStart_ on
  uint64_t partStart_ = 0;
  size_t at_ = 0;          // where the last lookup in part_ ended
  uint32_t last_ = 0;      // the page last asked for
  Row probe_;
};

bool IsWildcard(const char* word) { return strchr(word, '*') || strchr(word, '?'); }

// The words of a phrase and the rows of all but the first (whose entries
// are looked up in the others): read as needed (RowCursor) by the match
// pass, or only the shown pages' entries when they are matched again.
struct Phrase {
  std::vector<int32_t> ids;
  std::vector<uint8_t> present;    // per word: its row has entries
  std::vector<RowCursor> cursors;  // per word after the first: the match pass
  std::vector<Row> rows;           // per word: the shown pages' entries
  // False when the shown pages are matched again: the checks the match pass
  // made are made again, whatever the seek and time limits.
  bool limited = true;

  // Word k's (k >= 1) entry for page, or null (valid until the next call).
  const Entry* Find(size_t k, uint32_t page) {
    return cursors.empty() ? FindPageEntry(rows[k], page) : cursors[k - 1].Find(page);
  }
};

// Looks for the phrase in the page text around the first word's entry;
// true with the match's position when found.
bool PhraseInPageText(const Phrase& phrase, int64_t start, uint8_t maxStarts, int64_t* matchPos) {
  SearchContext& s = g_Search;
  if (!s.pageTextFile) return false;
  const int32_t dictIdLen = s.settings.DictIDLen;
  if (SeekLargeFile(s.pageTextFile, start) != 0) return false;
  ResetPageTextBuffer();
  int64_t position = start;
  int32_t starts = 0;
  size_t next = 0;  // phrase word expected next; 0 = looking for a start
  int64_t candidate = 0;
  int32_t id = 0, variant = 0;
  uint32_t records = 0;
  while (ReadPageTextRecord(s.pageTextFile, &id, &variant) > 0) {
    int64_t here = position;
    position += dictIdLen;
    if ((++records & 4095) == 0 && TimeLimitReached()) {
      s.limitReached = true;
      return false;
    }
    // ID 0 is the page's last record: the text after it is the next page's,
    // where a match would credit this page with another page's phrase.
    if (id == kWordIdTitleEnd || id >= s.settings.NumKeywords) return false;
    if (id == kWordIdBlockEnd) {
      // A phrase does not run across a block end; later blocks may hold it.
      if (starts > maxStarts) return false;
      next = 0;
      continue;
    }
    if (id <= s.settings.DictReservedLimit) continue;
    if (next > 0 && id == phrase.ids[next]) {
      if (++next == phrase.ids.size()) {
        *matchPos = candidate;
        return true;
      }
      continue;
    }
    if (id == phrase.ids[0]) {
      if (starts > maxStarts) return false;
      ++starts;
      candidate = here;
      next = 1;
      if (phrase.ids.size() == 1) {
        *matchPos = candidate;
        return true;
      }
      continue;
    }
    if (next > 0 && starts > maxStarts) return false;
    next = 0;
  }
  return false;
}

// The phrase check for an entry of the first phrase word; adds the other
// words' scores and gives the context position. False rejects the entry;
// `stopRow` ends the row when a seek or time limit was reached.
bool CheckPhraseEntry(Phrase& phrase, const Entry& first, uint32_t* score,
                      int64_t* position, bool* stopRow) {
  SearchContext& s = g_Search;
  int64_t largest = first.position;
  size_t largestIndex = 0;
  uint32_t added = 0;
  for (size_t k = 1; k < phrase.ids.size(); ++k) {
    if (!phrase.present[k]) continue;
    const Entry* other = phrase.Find(k, first.page);
    if (!other) return false;
    uint8_t f1 = first.flags, f2 = other->flags;
    if (!((f1 & f2) || (f2 & ((f1 >> 1) & 0x7F)))) return false;
    added += other->score;
    if (other->position > largest) {
      largest = other->position;
      largestIndex = k;
    }
  }
  if (phrase.limited && ++s.pageTextReads > s.settings.MaxContextSeeks && s.settings.MaxContextSeeks > 0) {
    s.limitReached = true;
    *stopRow = true;
    return false;
  }
  if (phrase.limited && TimeLimitReached()) {
    s.limitReached = true;
    *stopRow = true;
    return false;
  }
  int64_t back = largest - static_cast<int64_t>(largestIndex + 3) * s.settings.DictIDLen;
  int64_t start = std::max(first.position, back);
  if (!PhraseInPageText(phrase, start, first.score, position)) return false;
  *score += added;
  return true;
}

// Whether every other non-empty row of the phrase holds the page.
bool PageInOtherRows(Phrase& phrase, uint32_t page) {
  for (size_t k = 1; k < phrase.ids.size(); ++k)
    if (phrase.present[k] && !phrase.Find(k, page)) return false;
  return true;
}

template <typename Slot>
void Accumulate(Slot& m, const Entry& entry, uint32_t score, int64_t position,
                bool excluded, int32_t wordIndex) {
  SearchContext& s = g_Search;
  if (excluded) {
    m.score = 0;
  } else if (m.matched == 0) {
    m.score = score;
    m.flags = entry.flags;
    m.SetPosition(0, position);
  } else {
    m.score = m.score <= 10000 ? m.score + score : m.score + 1;
    m.flags &= entry.flags;
    int32_t slot = static_cast<int32_t>(m.matched);
    if (slot >= 1 && slot <= s.settings.MaxContextKeywords - 1 && slot < 3) m.SetPosition(slot, position);
  }
  ++m.matched;
  uint32_t index = static_cast<uint32_t>(wordIndex);
  if (m.inOrder == index ||
      m.inOrder + static_cast<uint32_t>(s.skippedCount + s.notSearchedCount) == index)
    ++m.inOrder;
}

struct Tracking {
  uint32_t maxMatched = 0;
  uint32_t maxScore = 0;
};

// A pass that reads page records in page order (a row that reaches many
// pages, or the filters) lets go of the records behind it every kStep pages
// (about 270 KiB of records), so that a pass over every page, or over pages
// far apart, keeps few of them resident, in a few calls. A record let go is
// read again when needed: letting go never changes a value.
class RecordRelease {
 public:
  void Reached(uint32_t page) {
    if (page < from_ + kStep) return;
    ReleasePageRecords(static_cast<int32_t>(from_), static_cast<int32_t>(page));
    from_ = page;
  }

 private:
  static constexpr uint32_t kStep = 16384;
  uint32_t from_ = 0;  // the page of the last release
};

// The page boosts the rows of a request need. A row that reaches many pages
// reads them from the page records in page order and lets go of the records
// behind it; shorter rows read them a block of records at a time
// (ReadPageBoosts) the first time a page of the block is reached, kept one
// byte per page: rows that reach pages all over the site (the many short
// rows of a wildcard) leave no page records resident.
class PageBoosts {
 public:
  explicit PageBoosts(int32_t pages)
      : pages_(static_cast<uint32_t>(std::max(pages, 0))),
        boosts_(static_cast<uint8_t*>(calloc(static_cast<size_t>(pages_) + 1, 1))),
        loaded_(static_cast<size_t>(pages_ / kBlock / 64 + 1), 0) {
    if (!boosts_) EndPageWithError("Error: Out of memory");
  }
  ~PageBoosts() { free(boosts_); }
  PageBoosts(const PageBoosts&) = delete;
  PageBoosts& operator=(const PageBoosts&) = delete;

  // Ready for a row of count entries.
  void StartRow(uint64_t count) {
    inOrder_ = count >= pages_ / 16;
    release_ = RecordRelease();
  }
  // The boost of a page below the page count.
  uint8_t operator[](uint32_t page) {
    if (inOrder_) {
      release_.Reached(page);
      return PageBoost(static_cast<int32_t>(page));
    }
    uint32_t block = page / kBlock;
    uint64_t bit = uint64_t{1} << (block % 64);
    if ((loaded_[block / 64] & bit) == 0) {
      loaded_[block / 64] |= bit;
      uint32_t first = block * kBlock;
      ReadPageBoosts(static_cast<int32_t>(first), static_cast<int32_t>(std::min(kBlock, pages_ - first)),
                     boosts_ + first);
    }
    return boosts_[page];
  }

 private:
  static constexpr uint32_t kBlock = 512;
  uint32_t pages_;
  uint8_t* boosts_;
  std::vector<uint64_t> loaded_;  // one bit per block read
  bool inOrder_ = false;          // the row being applied reaches many pages
  RecordRelease release_;
};

// Applies one matching dictionary word's row (or a part of it) to the pages
// of matches (a MatchTable or ShownMatches); kWholeRow, or the page of the
// entry where the time limit or a phrase limit ended it (the entries before
// it were applied).
constexpr uint32_t kWholeRow = UINT32_MAX;
template <typename Table>
uint32_t ApplyRow(const Row& row, int32_t wordIndex, bool excluded, Phrase* phrase, Table& matches,
                  PageBoosts& boosts, Tracking& track) {
  SearchContext& s = g_Search;
  uint32_t entries = 0;
  for (const Entry& entry : row) {
    if ((++entries & 1023) == 0 && TimeLimitReached()) {
      s.limitReached = true;
      return entry.page;
    }
    if (entry.page >= static_cast<uint32_t>(s.settings.NumPages))
      EndPageWithError("Error in wordmap: page number is invalid.");
    // A page some other word of the phrase is not on is passed over before
    // its boost is read (the phrase check would reject it just the same).
    if (phrase && !PageInOtherRows(*phrase, entry.page)) continue;
    uint32_t score = entry.score;
    uint8_t boost = boosts[entry.page];
    if (boost != 0) score = static_cast<uint32_t>(std::lround(boost / 10.0 * score));
    if (score == 0) continue;
    int64_t position = entry.position;
    if (phrase && phrase->ids.size() > 1) {
      bool stopRow = false;
      if (!CheckPhraseEntry(*phrase, entry, &score, &position, &stopRow)) {
        if (stopRow) return entry.page;
        continue;
      }
    }
    auto& m = matches.Touch(entry.page);
    Accumulate(m, entry, score, position, excluded, wordIndex);
    track.maxMatched = std::max<uint32_t>(track.maxMatched, m.matched);
    track.maxScore = std::max<uint32_t>(track.maxScore, m.score);
  }
  return kWholeRow;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// False when a pattern that starts with a literal character cannot match the
// text: the first comparison of WildcardMatch would fail, so the call is saved.
bool FirstCharMayMatch(const char* text, const char* pattern, bool caseSensitive) {
  char p = pattern[0];
  if (p == '*' || p == '?') return true;
  return caseSensitive ? text[0] == p : FoldAscii(text[0]) == FoldAscii(p);
}

// False when the literal start of pattern (up to its first '*') rules the
// raw text out: each of its characters must match one text byte in turn.
bool LiteralStartMayMatch(const char* text, size_t length, const char* pattern, bool caseSensitive) {
  for (size_t i = 0; pattern[i] && pattern[i] != '*'; ++i) {
    if (i >= length) return false;
    char p = pattern[i];
    if (p == '?') continue;
    if (caseSensitive ? text[i] != p : FoldAscii(text[i]) != FoldAscii(p)) return false;
  }
  return true;
}

bool SpellingMatches(const char* text, const char* pattern, bool caseSensitive) {
  return FirstCharMayMatch(text, pattern, caseSensitive) && WildcardMatch(text, pattern, caseSensitive, 0);
}

bool DictionaryWordMatches(const Keyword& keyword, const char* word, bool wildcard) {
  const SearchSettings& cfg = g_Search.settings;
  if (wildcard) {
    bool caseSensitive = cfg.ToLowerSearchWords == 0;
    if (SpellingMatches(keyword.base.c_str(), word, caseSensitive)) return true;
    for (const std::string& variant : keyword.variants)
      if (SpellingMatches(variant.c_str(), word, caseSensitive)) return true;
    return false;
  }
  if (cfg.SearchAsSubstring == 1)
    return keyword.base.size() >= strlen(word) && FindTextNoCase(0, keyword.base.c_str(), word);
  return keyword.base == word;
}

// Splits a phrase word into its words and looks each up; false when one is
// not in the dictionary (the phrase is dropped).
bool FindPhraseWords(const char* text, std::vector<int32_t>* ids) {
  const SearchSettings& cfg = g_Search.settings;
  std::string copy = text;
  char* save = nullptr;
  for (char* word = strtok_r(&copy[0], " ", &save); word; word = strtok_r(nullptr, " ", &save)) {
    std::string part = word;
    part.resize(kQueryMax + 1);
    if (cfg.UseStemming == 1) NormalizeQueryWord(&part[0]);
    int32_t id = FindKeyword(part.c_str());
    if (id < 0) return false;
    ids->push_back(id);
  }
  return !ids->empty();
}

// How one query word is searched, as the match pass decided it; the
// positions of the shown pages are found by following it again.
struct WordSearch {
  int32_t index = 0;
  bool excluded = false;
  bool isPhrase = false;
  bool collectAll = false;  // a wildcard or substring word: every matching dictionary word
  bool wildcard = false;
  std::string pattern;
  std::vector<int32_t> phraseIds;
  int32_t first = 0;  // the dictionary IDs searched
  int32_t last = -1;
  // The rows the match pass applied: the first rowsApplied that the search
  // reaches, the last of them only below page stopPage (kWholeRow: whole).
  uint32_t rowsApplied = 0;
  uint32_t stopPage = kWholeRow;
  // Their offsets, while there are at most kRowsNoted (then the dictionary
  // is searched again to find them).
  std::vector<int64_t> rowOffsets;
};
constexpr size_t kRowsNoted = 65536;

// Prepares query word w (strips, stems, takes site: words and notes
// skipped ones) and decides how it is searched; false when it reads no row.
bool PrepareWordSearch(int32_t w, WordSearch* ws) {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  char* word = s.words[w].text;
  ws->index = w;
  if (!*word) return false;
  // Words past the limit (excluded words come last) are skipped and listed
  // with the skipped words, never dropped unseen.
  if (w >= kMaxQueryWords || static_cast<int32_t>(strlen(word)) < cfg.MinWordLen) {
    AddSkippedQueryWord(w);
    return false;
  }
  if (word[0] == '-') {
    memmove(word, word + 1, strlen(word));
    ws->excluded = true;
    ++s.notSearchedCount;
    if (!*word) return false;
  }
  if (strncmp(word, "site:", 5) == 0 || strncmp(word, "url:", 4) == 0) {
    CopyText(s.siteFilter, sizeof(s.siteFilter), strchr(word, ':') + 1);
    if (!ws->excluded) ++s.notSearchedCount;
    if (s.wordCount == 1) s.metaOnly = true;
    return false;
  }
  bool hasBlank = strchr(word, ' ') != nullptr;
  if (cfg.UseStemming == 1 && (!hasBlank || !s.queryHasPhrase) && !IsWildcard(word))
    NormalizeQueryWord(word);
  ws->wildcard = IsWildcard(word);
  ws->pattern = word;
  if (ws->wildcard && cfg.SearchAsSubstring == 1) {
    if (ws->pattern.front() != '*') ws->pattern.insert(ws->pattern.begin(), '*');
    if (ws->pattern.back() != '*') ws->pattern.push_back('*');
  }
  ws->isPhrase = cfg.AllowExactPhrase == 1 && hasBlank;
  if (ws->isPhrase && !FindPhraseWords(word, &ws->phraseIds)) return false;
  ws->collectAll = ws->wildcard || cfg.SearchAsSubstring == 1;
  ws->last = std::min(cfg.NumKeywords, s.keywordCount) - 1;
  ws->first = std::max(cfg.DictReservedLimit + 1, 0);
  if (ws->isPhrase) ws->first = ws->last = ws->phraseIds[0];
  if (!ws->isPhrase && !ws->collectAll) {
    // One exact word: at most one dictionary word matches; look it up.
    int32_t id = FindKeywordFrom(ws->pattern.c_str(), ws->first);
    if (id < 0 || id > ws->last) return false;
    ws->first = ws->last = id;
  }
  return true;
}

// Calls visit(id, matching, rowOffset) for the dictionary words the search
// reaches, in ID order, until visit returns false: the one word of an exact
// word or phrase, or each word a wildcard or substring pass reaches
// (matching: whether it matches).
template <typename Visit>
void ForEachSearchedWord(const WordSearch& ws, Visit visit) {
  if (!ws.collectAll || ws.isPhrase) {
    visit(ws.first, true, KeywordRowOffset(ws.first));
    return;
  }
  bool caseSensitive = g_Search.settings.ToLowerSearchWords == 0;
  const char* pattern = ws.pattern.c_str();
  size_t wordLength = ws.pattern.size();
  auto mayMatch = [&](const char* text, size_t length) {
    return ws.wildcard ? LiteralStartMayMatch(text, length, pattern, caseSensitive) : length >= wordLength;
  };
  // A pattern that begins with literal bytes can only match words that begin with them.
  std::string literalStart = ws.wildcard ? ws.pattern.substr(0, ws.pattern.find_first_of("*?")) : std::string();
  ForEachKeyword(ws.first, ws.last, literalStart, caseSensitive, mayMatch, [&](int32_t id, const Keyword& keyword) {
    return visit(id, DictionaryWordMatches(keyword, pattern, ws.wildcard), keyword.rowOffset);
  });
}

// The match pass of one prepared word: applies its rows to the pages within
// the limits and notes in ws what it applied.
template <typename Slot>
void SearchWord(WordSearch& ws, MatchTable<Slot>& matches, PageBoosts& boosts, Tracking& track) {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  const int32_t w = ws.index;
  Phrase phrase;
  if (ws.isPhrase) {
    phrase.ids = ws.phraseIds;
    for (size_t k = 0; k < phrase.ids.size(); ++k) {
      // The first word's row is read as it is applied.
      if (k > 0) phrase.cursors.emplace_back(KeywordRowOffset(phrase.ids[k]));
      phrase.present.push_back(k == 0 || phrase.cursors.back().Count() > 0);
    }
  }
  int32_t perWordLimit = cfg.MaxMatches > 0 ? (cfg.MaxMatches + s.wordCount - 1) / s.wordCount : 0;
  // One matching word's row applied to the pages; false ends the search of
  // this query word.
  auto apply = [&](int64_t rowOffset) {
    if (rowOffset < 0) {
      if (ws.collectAll) return true;
      AddSkippedQueryWord(w);
      if (ws.isPhrase) s.skippedPhrase = true;
      return false;
    }
    ++s.wordMatches[w];
    ++s.totalMatches;
    // Excluded words count against the same limits: a query of many
    // excluded wildcards must cost no more than the limits allow.
    if (cfg.MaxMatches > 0) {
      if (s.totalMatches > cfg.MaxMatches) {
        s.limitReached = true;
        return false;
      }
      if (s.wordMatches[w] > perWordLimit) return false;
    }
    if (TimeLimitReached()) {
      s.limitReached = true;
      return false;
    }
    ++ws.rowsApplied;
    if (ws.rowOffsets.size() < kRowsNoted) ws.rowOffsets.push_back(rowOffset);
    // Read and applied a part at a time: a row of every page needs no
    // memory of its size.
    uint64_t count = OpenRow(rowOffset);
    s.wordPageTotals[w] += static_cast<int32_t>(count);
    // A phrase's row may reach many pages that the phrase does not.
    if (!ws.isPhrase) matches.Prepare(count);
    boosts.StartRow(count);
    Row part;
    for (uint64_t done = 0; done < count && ws.stopPage == kWholeRow; done += kRowPartEntries) {
      ReadEntries(std::min<uint64_t>(kRowPartEntries, count - done), &part);
      ws.stopPage = ApplyRow(part, w, ws.excluded, ws.isPhrase ? &phrase : nullptr, matches, boosts, track);
    }
    return ws.collectAll;
  };
  ForEachSearchedWord(ws, [&](int32_t id, bool matching, int64_t rowOffset) {
    if (s.limitReached) return false;
    if (ws.collectAll && !ws.isPhrase && ((id - ws.first) & 4095) == 4095 && TimeLimitReached()) {
      s.limitReached = true;
      return false;
    }
    return !matching || apply(rowOffset);
  });
}

// The entries of the row at offset for the given pages (ascending), in row
// order, and in *count the row's entry count (0 for an offset of -1): found
// by binary search in the file (rows are in page order), or read whole when
// the row is short.
Row RowEntriesFor(int64_t offset, const std::vector<uint32_t>& pages, uint64_t* count) {
  Row found;
  *count = 0;
  if (offset < 0 || pages.empty()) return found;
  uint64_t n = OpenRow(offset);
  *count = n;
  if (n <= 2048 * static_cast<uint64_t>(pages.size())) {
    // Read in order beside the pages asked for, up to the last of them; only
    // the entries kept are decoded whole.
    constexpr size_t kChunk = 512;
    uint8_t bytes[kChunk * kEntrySize];
    size_t want = 0;
    for (uint64_t done = 0; done < n && want < pages.size();) {
      size_t count = static_cast<size_t>(std::min<uint64_t>(kChunk, n - done));
      if (fread(bytes, kEntrySize, count, g_Search.wordmapFile) != count) EndPageWithError(kShortWordmap);
      for (size_t i = 0; i < count && want < pages.size(); ++i) {
        const uint8_t* entry = bytes + i * kEntrySize;
        uint32_t page = static_cast<uint32_t>(UnpackInteger(entry + kWordmapEntryPageOffset, 3));
        while (want < pages.size() && pages[want] < page) ++want;
        if (want < pages.size() && pages[want] == page) found.push_back(DecodeEntry(entry));
      }
      done += count;
    }
    return found;
  }
  for (uint32_t page : pages) {
    Entry entry;
    if (LowerBoundInFile(offset, 0, n, page, &entry) < n && entry.page == page) found.push_back(entry);
  }
  return found;
}

// The shown pages' match states with their positions, matched again.
class ShownMatches {
 public:
  explicit ShownMatches(std::vector<uint32_t> pages) : pages_(std::move(pages)), slots_(pages_.size()) {
    std::sort(pages_.begin(), pages_.end());
  }
  const std::vector<uint32_t>& Pages() const { return pages_; }
  // The slot of one of the pages.
  PositionsMatch& Touch(uint32_t page) { return slots_[Index(page)]; }
  const PositionsMatch& operator[](uint32_t page) const { return slots_[Index(page)]; }

 private:
  size_t Index(uint32_t page) const {
    return static_cast<size_t>(std::lower_bound(pages_.begin(), pages_.end(), page) - pages_.begin());
  }
  std::vector<uint32_t> pages_;
  std::vector<PositionsMatch> slots_;
};

// Sets the match positions of results [first, last) (those the requested
// page shows; the others never need theirs): each word's applied rows are
// followed again in the same order for those pages only, until every one
// has the positions of its first three matches.
void FindShownPositions(const std::vector<WordSearch>& searches, PageBoosts& boosts, SearchResult* results,
                        int64_t first, int64_t last) {
  SearchContext& s = g_Search;
  if (first >= last) return;
  std::vector<uint32_t> pages;
  for (int64_t i = first; i < last; ++i) pages.push_back(results[i].page);
  ShownMatches shown(pages);
  auto complete = [&]() {
    for (int64_t i = first; i < last; ++i)
      if (shown[results[i].page].matched < std::min<uint32_t>(results[i].matched, 3)) return false;
    return true;
  };
  // The limits were the match pass's; what it applied is applied again.
  bool limitReached = s.limitReached;
  Tracking track;
  for (const WordSearch& ws : searches) {
    if (complete()) break;
    if (ws.rowsApplied == 0) continue;
    Phrase phrase;
    phrase.limited = false;
    if (ws.isPhrase) {
      phrase.ids = ws.phraseIds;
      for (int32_t id : ws.phraseIds) {
        uint64_t count = 0;
        phrase.rows.push_back(RowEntriesFor(KeywordRowOffset(id), shown.Pages(), &count));
        phrase.present.push_back(count > 0);
      }
    }
    uint32_t replayed = 0;
    auto replay = [&](int64_t rowOffset) {
      if (replayed == ws.rowsApplied) return false;
      uint64_t count = 0;
      Row row = ws.isPhrase ? phrase.rows[0] : RowEntriesFor(rowOffset, shown.Pages(), &count);
      if (++replayed == ws.rowsApplied && ws.stopPage != kWholeRow)
        row.erase(std::find_if(row.begin(), row.end(), [&](const Entry& e) { return e.page >= ws.stopPage; }),
                  row.end());
      boosts.StartRow(row.size());
      ApplyRow(row, ws.index, ws.excluded, ws.isPhrase ? &phrase : nullptr, shown, boosts, track);
      return !complete();
    };
    if (ws.rowOffsets.size() == ws.rowsApplied) {
      for (int64_t rowOffset : ws.rowOffsets)
        if (!replay(rowOffset)) break;
      continue;
    }
    ForEachSearchedWord(ws, [&](int32_t, bool matching, int64_t rowOffset) {
      return !matching || rowOffset < 0 || replay(rowOffset);
    });
  }
  s.limitReached = limitReached;
  for (int64_t i = first; i < last; ++i)
    for (int k = 0; k < 3; ++k) results[i].positions[k] = shown[results[i].page].Position(k);
}

// --- filters --------------------------------------------------------------

bool MetaFieldPasses(const SearchMetaField& field, const unsigned char* searched,
                     const unsigned char** value) {
  const unsigned char* at = *value;
  bool pass = true;
  switch (field.type) {
    case META_NUMERIC:
    case META_MONEY: {
      uint32_t pageValue = static_cast<uint32_t>(UnpackInteger(at, 4));
      *value = at + 4;
      const char* text = reinterpret_cast<const char*>(searched);
      if (!*text) return true;
      if (pageValue == kMetaNoValue32) return false;
      uint32_t wanted = 0;
      if (field.type == META_MONEY && g_Search.settings.MetaMoneyShowDec == 1) {
        double v = atof(text);
        double cents = std::floor((v + 0.005) * 100);
        wanted = cents <= 0 ? 0 : (cents >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(cents));
      } else {
        long long v = atoll(text);
        wanted = v <= 0 ? 0 : (v >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(v));
      }
      switch (field.method) {
        case METHOD_LESS: return pageValue < wanted;
        case METHOD_AT_MOST: return pageValue <= wanted;
        case METHOD_GREATER: return pageValue > wanted;
        case METHOD_AT_LEAST: return pageValue >= wanted;
        default: return pageValue == wanted;
      }
    }
    case META_TEXT: {
      size_t length = at[0];
      std::string pageText(reinterpret_cast<const char*>(at + 1), length);
      *value = at + 1 + length;
      const char* text = reinterpret_cast<const char*>(searched);
      if (!*text) return true;
      if (length == 0) return false;
      if (field.method == METHOD_CONTAINS)
        return pageText.size() >= strlen(text) && FindTextNoCase(0, pageText.c_str(), text);
      return pageText.size() == strlen(text) && CompareWordsN(length, pageText.c_str(), text) == 0;
    }
    case META_DROPDOWN: {
      uint8_t option = at[0];
      *value = at + 1;
      const char* text = reinterpret_cast<const char*>(searched);
      if (!*text) return true;
      int32_t wanted = ParseInt(text);
      if (wanted == -1) return true;
      return option != kMetaNoOption && option == wanted;
    }
    case META_MULTI: {
      uint8_t count = at[0];
      *value = at + 1 + count;
      if (searched[0] == 0) return true;
      for (uint8_t i = 0; i < count; ++i)
        for (uint8_t k = 0; k < searched[0]; ++k)
          if (at[1 + i] == searched[1 + k]) return true;
      return false;
    }
    default:
      *value = at + 1;
      return pass;
  }
}

// True when the field holds a value the visitor searched for.
bool MetaFieldSearched(const SearchMetaField& field, const unsigned char* searched) {
  if (field.type == META_MULTI) return searched[0] != 0;
  const char* text = reinterpret_cast<const char*>(searched);
  if (!*text) return false;
  return !(field.type == META_DROPDOWN && ParseInt(text) == -1);
}

template <typename Slot>
bool MetaFiltersPass(int32_t page, Slot& m) {
  const SearchContext& s = g_Search;
  if (!s.request.metaValues) return true;
  const unsigned char* value = PageMetaValues(page);
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    const SearchMetaField& field = s.metaFields[i];
    bool searched = MetaFieldSearched(field, s.request.metaValues[i]);
    if (!MetaFieldPasses(field, s.request.metaValues[i], &value)) return false;
    if (s.metaOnly && searched) {
      ++m.matched;
      ++m.score;
    }
  }
  return true;
}

bool SelectionIsAll() {
  const SearchContext& s = g_Search;
  if (!s.request.selectedCategories || s.request.selectedCategoryCount <= 0) return true;
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i)
    if (s.request.selectedCategories[i] == -1) return true;
  return false;
}

bool CategoryFilterPasses(int32_t page) {
  const SearchContext& s = g_Search;
  if (s.settings.UseCats != 1 || SelectionIsAll()) return true;
  const unsigned char* bytes = PageCategoryBytes(page);
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i) {
    int32_t category = s.request.selectedCategories[i];
    if (category < 0 || category >= s.settings.NumCats) continue;
    if (PageInCategory(category, bytes)) return true;
  }
  return false;
}

struct DateRange {
  bool valid = false;
  int64_t from = 0;
  int64_t to = 0;
};

DateRange ReadDateRange() {
  SearchContext& s = g_Search;
  DateRange range;
  if (s.settings.DateRangeSearch != 1) return range;
  bool monthFirst = s.settings.DateRangeFormat == 1;
  if (!ParseRangeDate(s.request.dateFrom, monthFirst, false, &range.from) ||
      !ParseRangeDate(s.request.dateTo, monthFirst, true, &range.to))
    return range;
  range.valid = true;
  char from[16], to[16];
  CopyText(from, sizeof(from), s.request.dateFrom);
  CopyText(to, sizeof(to), s.request.dateTo);
  UrlEncodeText(from, sizeof(from));
  UrlEncodeText(to, sizeof(to));
  std::string params = std::string("&amp;vesk_datefrom=") + from + "&amp;vesk_dateto=" + to;
  CopyText(s.dateParams, sizeof(s.dateParams), params.c_str());
  return range;
}

int32_t SearchedTerms() {
  const SearchContext& s = g_Search;
  return s.wordCount - s.skippedCount - s.notSearchedCount;
}

// Runs the filters over the written pages (every page for a meta-only
// search) and leaves marked the pages that pass; their number. The slot of a
// page that passed holds its sort key and whether it is dated.
template <typename Slot>
size_t FilterPages(MatchTable<Slot>& matches, const Tracking& track) {
  SearchContext& s = g_Search;
  DateRange range = ReadDateRange();
  // A page's date counts only for a date range or a date sort.
  bool needDate = range.valid || s.settings.UseDateTime == 1;
  int32_t terms = SearchedTerms();
  char url[kPageUrlMaxLen + 1];
  // Without a meta-only search a page no word has touched has no score.
  if (s.metaOnly) matches.MarkAll();
  size_t passed = 0, seen = 0;
  RecordRelease release;
  matches.ForEachMarked([&](uint32_t marked) {
    if ((seen++ & 4095) == 4095 && TimeLimitReached()) {
      s.limitReached = true;
      matches.UnmarkFrom(marked);
      return false;
    }
    int32_t page = static_cast<int32_t>(marked);
    release.Reached(marked);
    Slot& m = matches[static_cast<uint32_t>(page)];
    if (!s.metaOnly && (m.score == 0 || m.matched == 0)) {
      matches.Unmark(marked);
      return true;
    }
    bool pass = true;
    if (s.siteFilter[0] && ReadPageUrl(url, sizeof(url), page)) {
      pass = FindTextNoCase(0, url, s.siteFilter) != nullptr;
      if (pass && s.metaOnly) {
        ++m.matched;
        ++m.score;
      }
    }
    if (pass && s.settings.UseMetaFields == 1) pass = MetaFiltersPass(page, m);
    if (pass && !s.metaOnly && s.request.matchMode == 1 && static_cast<int32_t>(m.inOrder) < terms) pass = false;
    if (pass) pass = CategoryFilterPasses(page);
    uint32_t date = needDate ? PageDate(page) : kNoDate;
    if (pass && range.valid) {
      pass = date != kNoDate && static_cast<int64_t>(date) >= range.from &&
             static_cast<int64_t>(date) <= range.to;
    }
    if (!pass) {
      m.score = 0;
      matches.Unmark(marked);
      return true;
    }
    if (static_cast<int32_t>(m.inOrder) >= terms) ++s.allTermsCount;
    m.dated = date != kNoDate;
    if (s.request.sort == 0 || s.settings.UseDateTime != 1) {
      uint64_t score = static_cast<uint64_t>(m.matched > 0 ? m.matched - 1 : 0) * track.maxScore + m.score;
      m.score = static_cast<uint32_t>(std::min<uint64_t>(score, UINT32_MAX));
      m.key = m.score;
    } else {
      m.key = m.dated ? date : 0;
    }
    ++passed;
    return true;
  });
  s.candidates = static_cast<int32_t>(passed);
  return passed;
}

// Keeps the best of the passed pages that are marked by a 10,000-bucket
// histogram of their keys: whole buckets only, so a better page is never
// dropped for a worse one. The pages kept, in page order.
template <typename Slot>
std::vector<uint32_t> CutCandidates(const MatchTable<Slot>& matches, size_t passed, bool oldestFirst) {
  const SearchContext& s = g_Search;
  uint64_t limit = s.settings.MaxResultsPerQuery > 0 ? static_cast<uint64_t>(s.settings.MaxResultsPerQuery) : 0;
  if (passed == 0 || limit == 0 || passed <= limit) return matches.MarkedPages();
  // Undated pages sort as the oldest: they share the lowest bucket.
  uint64_t low = UINT64_MAX, high = 0;
  matches.ForEachMarked([&](uint32_t page) {
    const Slot& c = matches[page];
    if (!c.dated && s.request.sort != 0 && s.settings.UseDateTime == 1) return true;
    low = std::min<uint64_t>(low, c.key);
    high = std::max<uint64_t>(high, c.key);
    return true;
  });
  if (low == UINT64_MAX) low = high = 0;
  uint64_t range = high - low;
  uint64_t width = range >= kBuckets ? (range + kBuckets - 1) / kBuckets : 1;
  auto bucketOf = [&](uint32_t page) -> int32_t {
    const Slot& c = matches[page];
    if (c.key <= low) return 0;
    uint64_t b = (c.key - low + width - 1) / width;
    return static_cast<int32_t>(std::min<uint64_t>(b, kBuckets - 1));
  };
  std::vector<uint64_t> histogram(kBuckets, 0);
  matches.ForEachMarked([&](uint32_t page) {
    ++histogram[static_cast<size_t>(bucketOf(page))];
    return true;
  });
  uint64_t sum = 0;
  int32_t cut = oldestFirst ? kBuckets - 1 : 0;
  if (!oldestFirst) {
    for (int32_t b = kBuckets - 1; b >= 0; --b) {
      sum += histogram[static_cast<size_t>(b)];
      if (sum >= limit) {
        cut = b;
        break;
      }
    }
  } else {
    for (int32_t b = 0; b < kBuckets; ++b) {
      sum += histogram[static_cast<size_t>(b)];
      if (sum >= limit) {
        cut = b;
        break;
      }
    }
  }
  std::vector<uint32_t> kept;
  kept.reserve(static_cast<size_t>(std::min<uint64_t>(sum, passed)));
  matches.ForEachMarked([&](uint32_t page) {
    int32_t b = bucketOf(page);
    if (oldestFirst ? b <= cut : b >= cut) kept.push_back(page);
    return true;
  });
  return kept;
}

int Compare3(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Matches the query words, filters, cuts and sorts: the results, and in
// candidatePages every page that passed the filters when the category
// summary is shown.
template <typename Slot>
std::vector<SearchResult> MatchAndRank(std::vector<uint32_t>* candidatePages) {
  SearchContext& s = g_Search;
  MatchTable<Slot> matches(s.settings.NumPages);
  PageBoosts boosts(s.settings.NumPages);
  Tracking track;
  std::vector<WordSearch> searches;
  // Each word is prepared just before its rows are applied: the counts of
  // skipped words so far decide the words in turn on a page.
  for (int32_t w = 0; w < s.wordCount && !s.metaOnly; ++w) {
    WordSearch ws;
    if (!PrepareWordSearch(w, &ws)) continue;
    SearchWord(ws, matches, boosts, track);
    searches.push_back(std::move(ws));
  }

  bool dateSort = s.settings.UseDateTime == 1 && s.request.sort != 0;
  size_t passed = FilterPages(matches, track);
  std::vector<uint32_t> kept = CutCandidates(matches, passed, dateSort && s.request.sort == 2);

  std::vector<SearchResult> results;
  results.reserve(kept.size());
  for (uint32_t page : kept) {
    const Slot& m = matches[page];
    SearchResult r{};
    r.page = page;
    r.score = FinalScore(m.score, m.flags, m.matched, s.settings.WeightProximity);
    r.matched = m.matched;
    if constexpr (Slot::kPositions)
      for (int k = 0; k < 3; ++k) r.positions[k] = m.Position(k);
    r.date = dateSort ? PageDate(static_cast<int32_t>(page)) : 0;  // only the date sorts read it
    results.push_back(r);
  }
  if (results.size() > 1) {
    ResultComparator comparator = CompareByScore;
    if (s.settings.UseDateTime == 1 && s.request.sort == 1) comparator = CompareByDateNewest;
    if (s.settings.UseDateTime == 1 && s.request.sort == 2) comparator = CompareByDateOldest;
    SortResults(results.data(), comparator, static_cast<int32_t>(results.size()));
  }
  if constexpr (!Slot::kPositions) {
    int64_t first = 0, last = 0;
    ResultRangeOfPage(static_cast<int32_t>(results.size()), &first, &last);
    FindShownPositions(searches, boosts, results.data(), first, last);
  }
  if (s.settings.UseCats == 1 && s.settings.DisplayCatSummary == 1) *candidatePages = matches.MarkedPages();
  return results;
}

// Whether every word of the query applies at most one row (no wildcard or
// substring search), so that its pages' counts fit a small slot.
bool ExactWordsOnly() {
  const SearchContext& s = g_Search;
  if (s.metaOnly || s.wordCount < 1 || s.settings.SearchAsSubstring == 1) return false;
  for (int32_t w = 0; w < s.wordCount; ++w)
    if (IsWildcard(s.words[w].text)) return false;
  return true;
}

}  // namespace

uint32_t FinalScore(uint64_t score, uint8_t flags, uint32_t matched, int32_t weightProximity) {
  float p = weightProximity == 0 ? 1.7f : static_cast<float>(weightProximity) / 10.0f + 1.7f;
  float f = (static_cast<float>(flags) / 255.0f) * p + 1.3f;
  double multiplier;
  if (matched <= 1)
    multiplier = f;
  else if (matched <= 10)
    multiplier = std::pow(static_cast<double>(f), static_cast<double>(matched - 1));
  else
    multiplier = std::pow(static_cast<double>(f), 10.0) + static_cast<double>(matched - 10);
  double value = static_cast<double>(score) * multiplier + 0.5;
  if (!(value < 4294967295.0)) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

int CompareByScore(const SearchResult& a, const SearchResult& b) {
  return Compare3(b.score, a.score);
}

int CompareByDateNewest(const SearchResult& a, const SearchResult& b) {
  int c = Compare3(static_cast<int32_t>(b.date), static_cast<int32_t>(a.date));
  return c ? c : CompareByScore(a, b);
}

int CompareByDateOldest(const SearchResult& a, const SearchResult& b) {
  int c = Compare3(static_cast<int32_t>(a.date), static_cast<int32_t>(b.date));
  return c ? c : CompareByScore(a, b);
}

void SortResults(SearchResult* results, ResultComparator comparator, int32_t count) {
  if (count < 2) return;
  struct Range {
    int32_t low, high;  // inclusive
  };
  std::vector<Range> stack;
  stack.push_back({0, count - 1});
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    if (r.high - r.low + 1 <= 6) {
      for (int32_t i = r.low + 1; i <= r.high; ++i) {
        SearchResult item = results[i];
        int32_t j = i - 1;
        while (j >= r.low && comparator(results[j], item) > 0) {
          results[j + 1] = results[j];
          --j;
        }
        results[j + 1] = item;
      }
      continue;
    }
    int32_t mid = r.low + (r.high - r.low) / 2;
    SearchResult a = results[mid - 1], b = results[mid], c = results[mid + 1];
    SearchResult pivot = b;
    if (comparator(a, b) > 0) std::swap(a, b);
    if (comparator(b, c) > 0) std::swap(b, c);
    if (comparator(a, b) > 0) std::swap(a, b);
    pivot = b;
    // Three-way partition: [low, lt) before, [lt, gt] equal, (gt, high] after.
    int32_t lt = r.low, i = r.low, gt = r.high;
    while (i <= gt) {
      int cmp = comparator(results[i], pivot);
      if (cmp < 0)
        std::swap(results[lt++], results[i++]);
      else if (cmp > 0)
        std::swap(results[i], results[gt--]);
      else
        ++i;
    }
    Range left{r.low, lt - 1}, right{gt + 1, r.high};
    bool leftLarger = (left.high - left.low) > (right.high - right.low);
    Range larger = leftLarger ? left : right, smaller = leftLarger ? right : left;
    if (larger.low < larger.high) stack.push_back(larger);
    if (smaller.low < smaller.high) stack.push_back(smaller);
  }
}

bool ParseRangeDate(const char* text, bool monthFirst, bool endOfDay, int64_t* out) {
  int a = 0, b = 0, y = 0;
  if (sscanf(text, "%d/%d/%d", &a, &b, &y) != 3) return false;
  if (a <= 0 || b <= 0 || y <= 0) return false;
  struct tm t{};
  t.tm_mday = monthFirst ? b : a;
  t.tm_mon = (monthFirst ? a : b) - 1;
  t.tm_year = y - 1900;
  t.tm_hour = endOfDay ? 23 : 0;
  t.tm_min = endOfDay ? 59 : 0;
  t.tm_sec = endOfDay ? 59 : 0;
  t.tm_isdst = -1;
  time_t value = mktime(&t);
  if (value == static_cast<time_t>(-1)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

void AddSkippedQueryWord(int32_t wordIndex) {
  SearchContext& s = g_Search;
  char* word = s.words[wordIndex].text;
  ++s.skippedCount;
  if (!*word) return;
  char escaped[kQueryEscapedMax];
  EscapeHtmlCopy(escaped, sizeof(escaped), word);
  std::string item = std::string(s.skippedWords[0] ? ", " : "") + "\"<b>" + escaped + "</b>\"";
  size_t used = strlen(s.skippedWords);
  if (used + item.size() <= static_cast<size_t>(kSkippedWordsMax)) memcpy(s.skippedWords + used, item.c_str(), item.size() + 1);
  word[0] = '\0';
}

int PageInCategory(int32_t category, const unsigned char* categoryBytes) {
  int32_t byte = category / 8;
  if (category < 0 || byte >= g_Search.settings.NumCatBytes) {
    EndPageWithError("Error: Category number is invalid. Incorrect settings file used?", 1);
  }
  return (categoryBytes[byte] >> (category % 8)) & 1;
}

int RunSearch() {
  SearchContext& s = g_Search;
  try {
    if (!CreateStemmer()) return 0;
    CopyText(s.queryEncoded, sizeof(s.queryEncoded), s.request.query);
    UrlEncodeText(s.queryEncoded, sizeof(s.queryEncoded));
    if (s.settings.Highlighting == 1)
      for (int32_t w = 0; w < s.wordCount; ++w)
        memcpy(s.words[w].unstemmed, s.words[w].text, sizeof(s.words[w].text));

    // The words as prepared: the loop below strips, stems and empties them.
    std::vector<std::string> prepared;
    for (int32_t w = 0; w < s.wordCount; ++w) prepared.push_back(s.words[w].text);
    if (s.settings.Recommended == 1) ChooseRecommendedLinks();

    std::vector<uint32_t> candidatePages;
    std::vector<SearchResult> results =
        s.settings.NumPages <= kPositionsKeptPages ? MatchAndRank<PositionsMatch>(&candidatePages)
        : ExactWordsOnly()                         ? MatchAndRank<ExactWordsMatch>(&candidatePages)
                                                   : MatchAndRank<PageMatch>(&candidatePages);
    s.resultCount = static_cast<int32_t>(results.size());
    int32_t recommendedShown = s.settings.Recommended == 1 ? WriteRecommendedLinks() : 0;
    if (s.pageEnded) return 0;
    // The feed writes its spelling elements with its head, so they are
    // ready before the result page; the page's section comes after it.
    bool spelling = s.settings.Spelling == 1 && !s.metaOnly;
    if (spelling && s.xmlMode) ShowSpellingSuggestions(prepared);
    WriteResultPage(results.data(), s.resultCount, candidatePages);
    if (spelling && !s.xmlMode && !s.pageEnded) ShowSpellingSuggestions(prepared);
    if (!s.pageEnded) AppendSearchLog(recommendedShown);
    if (!s.pageEnded) EndPage();
  } catch (const PageEnded& ended) {
    return ended.exitStatus;
  }
  return 0;
}
