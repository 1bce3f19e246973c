#include "indexer/core/index_run.h"

#include <cstring>

#include "indexer/core/index_setup.h"

IndexRunFiles g_IndexRun;
PageBuffers g_Page;
PageWordState g_PageWords;

void ResetIndexRun() { g_IndexRun = IndexRunFiles(); }

void ResetPageBuffers() {
  if (g_IndexSetup.title != nullptr) g_IndexSetup.title[0] = '\0';
  if (g_IndexSetup.description != nullptr) g_IndexSetup.description[0] = '\0';
  g_Page.keywords[0] = '\0';
  g_Page.keywordsLength = 0;
  g_Page.image[0] = '\0';
  g_Page.boost = 0;
  if (g_IndexRun.categoryFlags != nullptr && g_IndexRun.numCats > 0) {
    std::memset(g_IndexRun.categoryFlags, '0', static_cast<size_t>(g_IndexRun.numCats));
    g_IndexRun.categoryFlags[g_IndexRun.numCats] = '\0';
  }
}
