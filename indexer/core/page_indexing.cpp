/*
 * Takes one page from its input to its stored records. The text is handled first because it can be
 * rejected, and the early return then skips every later step. The steps after it read and amend
 * g_Page, so categories, the substitute title and the resolved image must be settled before the
 * data line is written. The info record follows the data line because it stores that line's
 * offset.
 */
#include "indexer/core/page_indexing.h"

#include <cstdio>

#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

bool IndexPage(const PageInput& input) {
  const char* url = input.url != nullptr ? input.url : "";
  const char* name = input.name != nullptr ? input.name : url;
  if (input.text != nullptr) {
    if (!IndexPageText(input.text, input.length, url, input.textType, input.documentType)) {
      return false;
    }
    IndexTitleAndDescription(input.documentType, url, input.linkText, input.makeDescription);
  }
  const bool categories = g_Config.UseCats && g_Page.categoryFlags != nullptr;
  if (categories) AssignCategories(name, g_Page.categoryFlags);
  // Runs after the text has been indexed, so a title found there wins over the substitute.
  if (input.emptyTitle != nullptr && g_Page.title != nullptr && g_Page.title[0] == '\0') {
    std::snprintf(g_Page.title, kRunTitleBufferSize, "%s", input.emptyTitle);
  }
  if (input.imageBase != nullptr && g_Config.UseVeskImage && g_Page.image[0] != '\0') {
    char resolved[kMaxUrl];
    // The size goes in as the room in resolved, which the call may overwrite with a length, so it
    // is set afresh for every page.
    uint32_t size = kMaxUrlChars;
    const bool absolute =
        _strnicmp(g_Page.image, "http://", 7) == 0 || _strnicmp(g_Page.image, "https://", 8) == 0;
    HRESULT result = absolute ? UrlCanonicalizeA(g_Page.image, resolved, &size, 0)
                              : UrlCombineA(input.imageBase, g_Page.image, resolved, &size, 0);
    // On any result but S_OK the image keeps the text it had.
    if (result == S_OK) std::snprintf(g_Page.image, sizeof g_Page.image, "%s", resolved);
  }
  IndexUrlWords(url);
  uint64_t offset = WritePageDataRecord(url, g_Page.title, g_Page.description, g_Page.image,
                                        input.ownUrl);
  WritePageInfoRecord(offset, input.fileSize, input.date, g_Page.boost,
                      g_Config.UseCats ? g_Page.categoryFlags : nullptr, input.documentType);
  CountIndexedExtension(name);
  CountIndexedPage(false);
  // From the first part's page count on, a CGI run offers its word map to
  // FlushWordmap after each page.
  if (g_Config.Output == kOutputCGI && g_Stats.pagesProcessed.load() >= kWordmapFlushPages &&
      !g_CommandLine.incremental) {
    FlushWordmap(g_Config.OutDir, false);
  }
  return true;
}
