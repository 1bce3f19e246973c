// Matching and scoring: query words against the dictionary and their
// word-map rows, exact phrases against the page text, the page filters, the
// histogram cut to MaxResultsPerQuery, the final score and the sort.
#pragma once

#include <cstdint>

struct SearchResult {
  uint32_t page;
  uint32_t score;
  uint32_t matched;
  int64_t positions[3];  // its first match positions: set for the results of the page shown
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
