// Work on an index that an earlier run left in #OUTDIR, outside any run:
// deleting pages (command 9) and loading its page data into the page-data
// segment (command 8). Both first read the index's settings file and refuse
// an index built with settings that differ from the loaded configuration.
//
// Page-data segment content: for every live page, in page order, three
// NUL-terminated texts: its URL (own URL, else result URL, entities
// decoded), its title (as stored, at most 512 bytes) and its description (as
// stored, at most 2,000 bytes). The segment is as large as vesk_pagedata.vdat
// and never written beyond; its first byte is 0 until a page is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the existing settings file says (values the checks and the two
// operations need).
struct ExistingSettings {
  bool useUtf8 = false;
  int32_t codePage = 0;        // of the Charset name, 0 when not in the table
  int32_t minWordLen = 0;
  bool useDateTime = false;
  bool useVeskImage = false;
  std::string version;
  int64_t maxKeyWordLineLen = 0;
  int64_t dictReservedLimit = 0;
  bool searchAsSubstring = false;
  bool noToLower = false;      // ToLowerSearchWords is not 1
  std::string wordJoinChars;   // as stored, escapes kept
  bool stripDiacritics = false;
  bool spelling = false;
  int64_t numSpellings = 0;
  bool recommended = false;
  int64_t numRecommended = 0;
  int64_t recommendedMax = 0;
  bool useCats = false;
  bool searchMultiCats = false;
  bool displayCatSummary = false;
  int64_t numKeywords = 0;
  int64_t numPages = 0;
  int64_t pageInfoSize = 0;
  bool rewriteLinks = false;
  bool mapAccents = false;
};

// The record of the last LoadExistingSettings.
const ExistingSettings& GetExistingSettings();

// Reads the settings file of #OUTDIR (settings.php, .asp or .vdat by
// #OUTPUT) and checks it against g_Config. 1 when the index can be used;
// 0 after the reason was logged and shown.
int32_t LoadExistingSettings();

// The value of key on a settings line (CGI, PHP or ASP form), or false when
// the line does not set key. A quoted value is the text between its quotes
// with the escapes kept as stored; an unquoted one runs to the next '=' or
// ';' or the line end, without one leading blank.
bool ParseSettingsLine(const char* line, const char* key, std::string* value);

// 1 when the settings read last agree with g_Config; 0 after telling why.
int32_t CheckSettingsCompatibility();

// Deletes pages from the index in #OUTDIR: the one URL argument, or with
// fromList each line of the list file argument (relative to the program
// folder unless it holds '/'; CR LF or LF line ends; blank lines are
// skipped). URLs match a live page's URL without regard to case; each line
// deletes at most one page. The word map and page-info file are rewritten
// under temporary names and put in place together under the index folder
// lock (a search sees the old index or the new one); when the second
// replacement fails, the first is rolled back. Then the sitemaps are written
// again. True when pages were removed.
bool DeleteIndexPages(const char* argument, bool fromList);

// Rewrites the word map with the entries of the given pages cleared and the
// page-info file with their page-data offsets set to 0, both under temporary
// names in #OUTDIR ("vesk_wordmap.tmp", "vesk_pageinfo.old.tmp"). 1 when
// both were written completely, 0 after a logged failure (temporary files
// removed).
int32_t DeleteMarkedPages(const std::vector<uint32_t>& pages);

// Fills the page-data segment with the existing index's live pages and
// publishes the count and size; the engine status becomes 19, or 20 on a
// failure. Runs on its own thread (StartPageDataThread) or, in tests, on
// the caller's.
void LoadPageData();
