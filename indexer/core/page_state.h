// The state of the one page being indexed: everything the head parser, the
// tokenizer, the file scan and the page records read or fill for the current
// page, in one record, g_Page, with one reset (ResetPage).
//
// Index set-up allocates the title, description, temporary URL and category
// flag buffers (their sizes depend on the run's settings) and clean-up frees
// them; they are null outside a run. The fixed buffers are part of the
// record. All access is from the run's indexing thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/limits.h"

// Sizes of the fixed per-page texts, in text bytes (each buffer has room for
// a terminator).
constexpr int32_t kPageTitleSize = 512;
constexpr int32_t kPageKeywordsSize = 20000;
constexpr int32_t kPageImageSize = static_cast<int32_t>(kMaxUrlChars);

// The page's file size and date, which a file scan fills and the page's
// record receives.
struct PageFileInfo {
  uint32_t fileSize = 0;
  int64_t date = 0;  // 0: none (the caller then uses the modification time)
};

// Position state of the text block being tokenised, read by word indexing to
// give each occurrence its context level. It belongs to the text block:
// BeginTextBlock and IndexPageText set it, ResetPage leaves it as it is.
struct PageWordState {
  int32_t positionCounter = 0;    // characters passed in the current block
  int32_t textLength = 0;         // length of the current block
  int32_t blankedBytes = 0;       // bytes blanked on this page
  int32_t previousLevel = 0;      // previous context level in the block
  int32_t forcedLevel = -1;       // 0 title, 1 description/META, -1 none
};

struct PageState {
  const char* url = "";            // the page being indexed (log lines, status)
  // Allocated by index set-up: title (kPageTitleSize + 1 bytes), description
  // (descriptionSize = #DESCLENGTH_LIMIT + 1), the temporary URL buffer and,
  // with #USECATS, one '0'/'1' flag per category and a terminator.
  char* title = nullptr;
  char* description = nullptr;
  size_t descriptionSize = 0;
  char* tempUrl = nullptr;
  char* categoryFlags = nullptr;
  // Filled by the head parser.
  char keywords[kPageKeywordsSize + 1] = {};
  size_t keywordsLength = 0;       // kept by AppendKeywords; rechecked when stale
  char image[kPageImageSize + 1] = {};
  int32_t boost = 0;               // -9..9
  // The page text as IndexPageText left it.
  char* text = nullptr;
  size_t textLength = 0;
  PageFileInfo file;
  PageWordState words;
  // Working room of the head parser for one META value at a time.
  char metaValue[kPageKeywordsSize + 1] = {};
  char metaWords[kPageKeywordsSize + 1] = {};
};
extern PageState g_Page;

// Starts a page: empties the title, description, keywords and image, clears
// the boost and the file's size and date, sets every category flag to '0'
// and makes url (null: "") the page being indexed, and gives back the scan
// buffers' memory that a large page before it touched. Every source of pages
// calls it before anything of the page is read.
void ResetPage(const char* url = nullptr);
