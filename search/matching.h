// Matching and scoring: query words against the dictionary and their
// word-map rows, exact phrases against the page text, the page filters, the
// histogram cut to MaxResultsPerQuery, the final score and the sort.
#pragma once

#include <cstdint>

// A match position in 5 bytes, low byte first.
inline int64_t LoadPosition(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int b = 4; b >= 0; --b) value = value << 8 | bytes[b];
  return static_cast<int64_t>(value);
}
inline void StorePosition(uint8_t* bytes, int64_t value) {
  for (int b = 0; b < 5; ++b) bytes[b] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b));
}

// One page's match state (one per page in a request: kept at 32 bytes).
// Match positions are page-text offsets, which word-map entries hold in 40
// bits: kept in 5 bytes each.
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
  uint8_t positions[3][5];

  int64_t Position(int k) const { return LoadPosition(positions[k]); }
  void SetPosition(int k, int64_t value) { StorePosition(positions[k], value); }
};
static_assert(sizeof(PageMatch) == 32, "PageMatch stays small");

struct SearchResult {
  uint32_t page;
  uint32_t score;
  uint32_t matched;
  int64_t positions[3];
  uint32_t date;  // the page's date, kept for the date sorts
};

using ResultComparator = int (*)(const SearchResult& a, const SearchResult& b);

// Runs the search for the request and writes its output; always ends the
// page and frees the search data. The program's exit status: 0, or that of
// a step that ended the page early (PageEnded, output_sections.h).
int RunSearch();

void AddSkippedQueryWord(int32_t wordIndex);
// Non-zero when the page's category bytes have the category's bit. A byte
// index at or past NumCatBytes ends the page and the process (status 1).
int PageInCategory(int32_t category, const unsigned char* categoryBytes);

// Higher final score first / later date first / earlier date first (dates
// compared signed, so an undated page counts as the oldest); ties by score.
int CompareByScore(const SearchResult& a, const SearchResult& b);
int CompareByDateNewest(const SearchResult& a, const SearchResult& b);
int CompareByDateOldest(const SearchResult& a, const SearchResult& b);
// In place, without recursion: insertion sort for short ranges, median-of-
// three three-way partitioning otherwise.
void SortResults(SearchResult* results, ResultComparator comparator, int32_t count);

// Final score of a candidate: score times the multi-term factor, rounded,
// clamped to 32 bits.
uint32_t FinalScore(uint64_t score, uint8_t flags, uint32_t matched, int32_t weightProximity);

// Parses "d/m/y" (or "m/d/y" when monthFirst) into the local time of that
// day's start (endOfDay: 23:59:59); false when a number is not above 0 or the
// date cannot be converted.
bool ParseRangeDate(const char* text, bool monthFirst, bool endOfDay, int64_t* out);
