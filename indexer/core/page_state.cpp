/*
 * Empties the shared page record between pages, checking the buffers that set-up allocates before
 * touching them.
 */
#include "indexer/core/page_state.h"

#include <cstring>

#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"

PageState g_Page;

void ResetPage(const char* url) {
  DiscardScanBufferPages();
  // Keeps the pointer, not a copy, so the caller's string must stay valid while the page is
  // indexed.
  g_Page.url = url != nullptr ? url : "";
  if (g_Page.title != nullptr) g_Page.title[0] = '\0';
  if (g_Page.description != nullptr) g_Page.description[0] = '\0';
  g_Page.keywords[0] = '\0';
  g_Page.keywordsLength = 0;
  g_Page.image[0] = '\0';
  g_Page.boost = 0;
  g_Page.file = PageFileInfo();
  if (g_Page.categoryFlags != nullptr && g_IndexRun.numCats > 0) {
    std::memset(g_Page.categoryFlags, '0', static_cast<size_t>(g_IndexRun.numCats));
    g_Page.categoryFlags[g_IndexRun.numCats] = '\0';
  }
}
