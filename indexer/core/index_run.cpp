#include "indexer/core/index_run.h"

#include <cstdlib>
#include <cstring>

#include "indexer/engine/indexer_config.h"

IndexRunFiles g_IndexRun;
PageBuffers g_Page;
PageWordState g_PageWords;

void ResetIndexRun() { g_IndexRun = IndexRunFiles(); }

bool AllocPageBuffers() {
  FreePageBuffers();
  int32_t size = g_Config.DescLengthLimit > 0 ? g_Config.DescLengthLimit : 0;
  g_Page.description = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  if (g_Page.description == nullptr) return false;
  g_Page.descriptionSize = size;
  ResetPageBuffers();
  return true;
}

void FreePageBuffers() {
  std::free(g_Page.description);
  g_Page.description = nullptr;
  g_Page.descriptionSize = 0;
}

void ResetPageBuffers() {
  g_Page.title[0] = '\0';
  if (g_Page.description != nullptr) g_Page.description[0] = '\0';
  g_Page.keywords[0] = '\0';
  g_Page.image[0] = '\0';
  g_Page.boost = 0;
}
