// Indexing one page: the one sequence of steps that every source of pages
// (offline walking, file scanning, the spider's downloaded pages, archive
// entries, converted documents) runs, so that each page is indexed alike.
//
// A caller indexes a page in two calls:
//   1. ResetPage(url) (page_state.h) before anything of the page is read;
//   2. IndexPage(input) once the page is read. Either input.text holds the
//      page text, which IndexPage indexes (IndexPageText, then the title,
//      description, keywords and link text); or input.text is null because
//      the caller has already indexed the page's text and head into g_Page
//      (a file scan does: ScanFile, file_scanning.h).
// In between the caller may fill g_Page itself (its size and date in
// g_Page.file, its image in g_Page.image).
//
// IndexPage then assigns the page's categories, gives a page without a
// title input.emptyTitle, indexes the URL's words, writes the page's two
// records (page_records.h: its vesk_pagedata line and vesk_pageinfo record,
// which advances g_IndexRun.pageCount), counts the page (g_Stats:
// pagesProcessed, startPointPages, filesIndexed and the extension counters)
// and, for a large CGI run, flushes the word map to a part file.
//
// Runs on the indexing thread between InitIndexDataTable and
// CleanUpIndexData. Failures of the index files throw as the writers do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/codes.h"

struct PageInput {
  // The page's URL: its record, its URL words (#INDEXOPTIONS URLDOMAIN /
  // URLPATH) and, with text, the page named in log lines. Never null.
  const char* url = "";
  // What category patterns and the per-extension counter look at: a local
  // file's path. Null: url.
  const char* name = nullptr;
  // The page text, length bytes followed by a zero byte; changed in place.
  // Null: the caller has indexed the page into g_Page already.
  char* text = nullptr;
  size_t length = 0;
  // How the text is treated (FileType) and the page's own type, which its
  // record holds.
  int32_t textType = FILETYPE_HTML;
  int32_t documentType = FILETYPE_HTML;
  // With text: the text of the link that led to the page (may be null) and
  // whether a page without a description gets one made from its text.
  const char* linkText = nullptr;
  bool makeDescription = true;
  // The title a page without one gets in its record; null: it stays empty.
  const char* emptyTitle = nullptr;
  // The page's own URL written beside url in its data line; may be null.
  const char* ownUrl = nullptr;
  // With #VESKIMAGE: the page image (g_Page.image) is made absolute against
  // this URL once the page is read, before its records are written (an
  // absolute http or https image is canonicalised). Null: left as it is.
  const char* imageBase = nullptr;
  // The record's size and date (date < 0: none).
  uint32_t fileSize = 0;
  int64_t date = -1;
};

// Indexes the current page as described above. True when the page was
// indexed and its records written; false when its text was rejected (a
// duplicate, the content filter or an empty text: the skip reason says
// which) and nothing of it was written.
bool IndexPage(const PageInput& input);
