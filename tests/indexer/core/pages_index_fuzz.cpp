// Arbitrary bytes as a page: page indexing with every index option on, the
// head parser in both modes, the tag-pair and META lookups, and now and then
// the index writers over what was indexed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/html_head.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/codes.h"

namespace {

// Kept global because an atexit handler takes no arguments and RemoveFolder needs the path.
std::string g_Folder;
// Pages accepted since the data table was last set up. It decides when the writers run.
int g_PagesInRun = 0;

void StartRun() {
  InitIndexDataTable();
  g_PagesInRun = 0;
}

void RemoveFolder() {
  std::string command = "rm -rf '" + g_Folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_Folder.c_str());
}

// Runs once per process, before the first input is used. The individual settings follow
// ResetConfig() and InitStartupLimits(), and the data table is set up last.
void Configure() {
  char pattern[] = "/tmp/vesk_pages_fuzz_XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_Folder = pattern;
  // Registered after g_Folder was constructed, so at exit the handler runs before that string is
  // destroyed.
  std::atexit(RemoveFolder);
  ResetConfig();
  InitStartupLimits();
  std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", g_Folder.c_str());
  g_Config.Output = kOutputCGI;
  g_Config.CurrentMode = 0;
  g_Config.UseUTF8 = 1;
  g_Config.MinWordLen = 1;
  g_Config.UseStemming = 0;
  g_Config.ScanUnknownExtensions = 0;
  g_Config.IndexTitle = g_Config.IndexContent = g_Config.IndexMetaDesc = 1;
  g_Config.IndexKeywords = g_Config.IndexAuthor = g_Config.IndexDCMeta = 1;
  g_Config.IndexParam = g_Config.IndexFilename = g_Config.IndexURLDomain = 1;
  g_Config.IndexURLPath = g_Config.IndexLinkText = 1;
  g_Config.WordWeightHeadings = 3;
  g_Config.WordWeightDensity = 1;
  g_Config.UseCRC = 1;
  g_Config.LogHTMLErrors = 1;
  std::snprintf(g_Config.WordJoinChars, sizeof g_Config.WordJoinChars, "-#_.");
  g_Config.MaxPagesLimit = 1000000;
  SetStopFlag(0);
  InitWordPositionWeights();
  StartRun();
}

const int32_t kTypes[] = {FILETYPE_HTML, FILETYPE_TEXT, FILETYPE_PDF, FILETYPE_DOC,
                          FILETYPE_XLS,  FILETYPE_PST,  FILETYPE_MBOX, FILETYPE_IMAGE};

}  // namespace

// The first byte picks the settings and is not part of the page. For example 0x82 is 130, and 130
// % 8 is 2, which selects FILETYPE_PDF, while its high bit turns UTF-8 off. An input of one byte
// is therefore an empty page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool configured = false;
  if (!configured) {
    Configure();
    configured = true;
  }
  // An empty input has no first byte to read, so this test must come before data[0] is used.
  if (size == 0 || size > (1u << 20)) return 0;
  const int32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  // The high bit of the first byte makes it an 8-bit (windows-1251) page.
  g_Config.UseUTF8 = (data[0] & 0x80) == 0;
  g_Config.Codepage = 1251;
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  // Taken before IndexPage gets the writable text, so the lookups below start from the input as it
  // came. They share this copy, so each one works on what the calls before it left.
  std::vector<char> copy = text;

  const char* url = "http://www.example.com/docs/page_one.html?x=1#part";
  ResetPage(url);
  PageInput page;
  page.url = url;
  page.text = text.data();
  page.length = text.size() - 1;
  page.textType = type;
  page.documentType = type;
  page.linkText = "link text";
  page.fileSize = static_cast<uint32_t>(size);
  if (IndexPage(page)) ++g_PagesInRun;

  // The lookups used by link extraction and the robots and charset checks.
  char out[512];
  ExtractMetaContent(copy.data(), copy.size() - 1, "description", out, sizeof out, true);
  GetMetaContent(copy.data(), "robots", out, sizeof out);
  GetTagPairText(copy.data(), "<a ", "</a>", out, sizeof out);
  BlankTagBlocksKeepMarkers(copy.data(), copy.size() - 1, kRemovedBlocks, kFillSeparate, true);

  // Writing after 200 accepted pages limits how much the index grows and gives the writers a
  // filled one. The index carries over from input to input until then, so a failure here can
  // depend on earlier inputs and may not repeat with the last one alone.
  if (g_PagesInRun >= 200) {
    WriteIndexFiles(g_Folder.c_str());
    CleanUpIndexData();
    SetStopFlag(0);
    StartRun();
  }
  return 0;
}
