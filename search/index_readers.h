// Readers of the index files in the index folder: the keyword table of the
// dictionary with its variants, the page records, page lines, page text,
// the word map, the spelling table and the recommended links.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/search_context.h"

// Opens the page data, loads the page records (and, when configured, the
// recommended links, the page text and the spelling table) and opens the
// word map. False after the error page was written and the page ended.
bool OpenIndexFiles();
// Maps vesk_dictionary.vdat (search/dictionary_view.h); false after the error
// page and the page end.
bool LoadDictionary();
int32_t LoadDictionaryFile();
int32_t LoadPageInfo();
bool LoadRecommendedLinks();
void CloseIndexFiles();

// One dictionary word as the search uses it.
struct Keyword {
  std::string base;
  int64_t rowOffset = 0;  // its word-map row's offset (-1: no row; 0 when the line has none)
  int32_t variantCount = 0;  // as its line says
  // The variants kept: texts of 1 to 69 bytes, in order; none when the first
  // is not kept.
  std::vector<std::string> variants;
};

// Parses the words of ids (any order, repeats allowed) as their first use does,
// reading those not yet parsed together: a result page asks for the words of
// all its excerpts at once.
void ReadKeywords(std::vector<int32_t> ids);
// The words from ID first to last, in ID order: visit is called for each word
// whose base word or a kept variant passes mayMatch (a cheap test on the raw
// bytes that must hold for every real match); visit returns false to stop.
// With a literalStart (the pattern's bytes before its first wildcard), only
// words whose base word or a variant begins with it (ASCII letters in either
// case unless caseSensitive) can match, and they are looked up rather than
// passed over.
void ForEachKeyword(int32_t first, int32_t last, const std::string& literalStart, bool caseSensitive,
                    const std::function<bool(const char*, size_t)>& mayMatch,
                    const std::function<bool(int32_t, const Keyword&)>& visit);
// The ID whose base word equals word exactly, or -1.
int32_t FindKeyword(const char* word);
// The lowest ID at or above firstId whose base word equals word, or -1.
int32_t FindKeywordFrom(const char* word, int32_t firstId);
// The byte offset of a word's row in vesk_wordmap.vdat (-1: no row).
int64_t KeywordRowOffset(int32_t id);
// The base word / variant n (1..) / first spelling of an ID (the base word
// when the variant is not kept); null for IDs the dictionary lacks.
const char* KeywordBaseWord(int32_t id);
const char* GetWordVariant(int32_t id, int32_t n);
const char* GetFirstWordVariant(int32_t id);

// One page-text record through the read-ahead buffer: DictIDLen, or 0 at
// the end of the file.
int32_t ReadPageTextRecord(FILE* file, int32_t* id, int32_t* variant);
// The record of length bytes at at: its ID and variant.
inline void DecodePageTextRecord(const unsigned char* at, size_t length, int32_t* id, int32_t* variant) {
  *id = static_cast<int32_t>(UnpackInteger(at, static_cast<int>(length - 1)));
  *variant = at[length - 1];
}
// Page-text records from byte start on, as ReadPageTextRecord reads them
// after a seek there, but read with pread a few hundred bytes at a time (one
// system call for most excerpts; the stream's position is left alone).
class PageTextRecords {
 public:
  PageTextRecords(FILE* file, int64_t start) : fd_(fileno(file)), at_(start) {}
  // DictIDLen, or 0 at the end of the file.
  int32_t Next(int32_t* id, int32_t* variant);

 private:
  int fd_;
  int64_t at_;
  unsigned char buffer_[256];
  size_t fill_ = 0, pos_ = 0;
};
// Empties the read-ahead buffer (after a seek).
void ResetPageTextBuffer();

// Page record fields; page must be below NumPages. The record and the boost
// are read for every entry of every row a query applies: inline.
inline const unsigned char* PageRecord(int32_t page) {
  const SearchContext& s = g_Search;
  if (s.pageRecordSize > 0) return s.pageInfoBlock + static_cast<size_t>(page) * s.pageRecordSize;
  return s.pageRecords[page];
}
uint32_t PageDate(int32_t page);
// Lets go of the mapped page records of pages first up to (not including)
// last, whole memory pages only (they are read again when needed), so that a
// pass over many records keeps few of them resident.
void ReleasePageRecords(int32_t first, int32_t last);
inline uint8_t PageBoost(int32_t page) { return PageRecord(page)[kPageInfoBoostOffset]; }
// The boosts of pages first to first + count - 1 (below NumPages) into out.
// Records of one size are read from the file rather than through the
// mapping, so that none of their memory pages become resident (a mapped
// read brings its neighbours in too).
void ReadPageBoosts(int32_t first, int32_t count, uint8_t* out);
uint8_t PageFileType(int32_t page);
uint32_t PageFileSize(int32_t page);
const unsigned char* PageCategoryBytes(int32_t page);
const unsigned char* PageMetaValues(int32_t page);

// Reads a page's line; false when the line has fewer than four '|' (or the
// page number is out of range). Output buffers: url and image 2,084 bytes,
// title 1,025, description 2,001.
bool ReadPageData(int32_t page, char* url, char* title, char* description, char* image);
bool ReadPageUrl(char* out, size_t outSize, int32_t page);

FILE* OpenLargeFile(const char* mode, const char* path);
// Seeks to offset; on failure writes the seek error (PrintSeekError) to the
// page and returns 1.
int SeekLargeFile(FILE* file, int64_t offset);
void PrintSeekError();
// Size of an open file in bytes, or -1.
int64_t FileSizeOf(FILE* file);
