// The state of one indexing run that the page indexer and the index writers
// share with index set-up, word indexing and the settings-file writer: the
// open page files with their sizes, the record widths, categories and the
// values the writers compute for the search side.
//
// One process-wide instance of each struct. Index set-up fills them at the
// start of a run, the indexing thread uses them page by page. All access is
// from the run's indexing thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "indexer/core/index_format.h"

class StrArray;

struct IndexRunFiles {
  // --- vesk_pagetext.tmp ---
  FILE* pageText = nullptr;
  uint64_t pageTextSize = 0;      // bytes written so far (next record's offset)
  bool pageTextOn = false;        // page-text records are written this run
  int32_t dictIdLen = kDictIdLenLong;
  // --- word map layout and size limit ---
  WordmapLayout wordmapLayout = WORDMAP_LAYOUT_WIDE;
  int32_t wordmapEntrySize = 10;  // WordmapEntrySize(wordmapLayout)
  int32_t wordmapCountWidth = 4;  // WordmapCountWidth(wordmapLayout)
  uint64_t indexSizeLimit = 4294967296ull;  // page text and word map
  // --- vesk_pagedata.tmp ---
  FILE* pageData = nullptr;
  uint64_t pageDataSize = 0;      // bytes written so far (next line's offset)
  int32_t jsPageDataItems = 0;    // items in the current JavaScript array
  int32_t jsPageDataArrays = 0;   // arrays closed so far
  // --- vesk_pageinfo.tmp ---
  FILE* pageInfo = nullptr;
  uint64_t pageInfoSize = 0;      // PageInfoSize: bytes of records written
  StrArray* jsPageInfo = nullptr; // the JavaScript platform writes through this
  int32_t jsPageInfoItems = 0;
  int32_t jsPageInfoArrays = 0;
  // The page number of the page being indexed: the number of page records
  // written so far (WritePageInfoRecord advances it). Word-map entries use it.
  int32_t pageCount = 0;
  // --- categories (#USECATS) ---
  int32_t numCats = 0;            // configured categories (+1 with #USEDEFCATNAME)
  int32_t numCatBytes = 0;        // CategoryByteCount(numCats)
  // (the page's own flags are g_Page.categoryFlags, page_state.h)
  // --- flushed word-map parts (CGI platform, very large runs) ---
  bool hasFlushedParts = false;
  int32_t flushedParts = 0;       // parts written, numbered 1..flushedParts
  int64_t* mergedOffsets = nullptr;  // per word ID, the merged row offset or -1
  int32_t mergedOffsetCount = 0;
  // --- values the writers compute for the settings file ---
  int32_t maxKeyWordLineLen = kDictionaryMinLineLen;
  int64_t outputBasewordBufferSize = 0;
  int64_t outputVariantBufferSize = 0;
  int32_t numRecommended = 0;
  // Set by any writer that failed to write an index file completely (a
  // write error such as a full disk); the run then fails with a message.
  bool writeFailed = false;
  // The run has warned that a UTF-8 page meets an 8-bit index (once a run).
  bool warnedUtf8PageIn8Bit = false;
};
extern IndexRunFiles g_IndexRun;

// Puts every field of g_IndexRun back to its default (set-up calls it first;
// it closes nothing, so close or hand over open files before).
void ResetIndexRun();
