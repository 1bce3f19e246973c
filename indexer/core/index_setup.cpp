/*
 * Builds what an indexing run needs before its first page and tears it down afterwards.
 * InitIndexDataTable works in a fixed order: it resets g_IndexRun, adapts g_Config to the output
 * platform, opens the temporary files, allocates the dictionary, word map and buffers, then loads
 * synonyms and skipped words. A step that cannot go on throws IndexFailure and leaves what is
 * already built in the globals, where CleanUpIndexData finds it. CollectSettingsRunValues gathers
 * the results for the settings file and has to run before that clean-up, which deletes the
 * dictionary and the accent table.
 */
#include "indexer/core/index_setup.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "indexer/core/accent_table.h"
#include "indexer/core/dictionary.h"
#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/page_state.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/str_array.h"
#include "indexer/core/word_indexing.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/hash_history.h"
#include "indexer/platform/address_space.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/magic_wrapper.h"
#include "indexer/platform/win32_file_api.h"

IndexSetupData g_IndexSetup;
// Null until InitWordPositionWeights has succeeded, and again after FreeWordPositionWeights.
float* g_ScoreFactors = nullptr;

namespace {

constexpr const char kTempFilesFailed[] =
    "Failed to write temporary files. Check that files in the output directory are not "
    "currently opened or in use.";
constexpr int32_t kScriptPlatformMaxPages = 65500;
constexpr int32_t kScriptPlatformMaxWords = 500000;
// Rows requested from the word map when no word limit is configured.
constexpr int32_t kDefaultWordmapRows = 65535;

bool IsIncrementalRun() { return g_CommandLine.incremental != 0; }

// path = #OUTDIR, '/', name; throws when it does not fit.
void OutputPath(char* path, size_t size, const char* name) {
  // snprintf returns the length the full text needs without its terminator, so n equal to size
  // already means a cut path. A 10-character folder with "vesk_zip.in" gives 22 and needs a buffer
  // of at least 23.
  int n = std::snprintf(path, size, "%s/%s", g_Config.OutDir, name);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    LogPrintf(LOG_ERROR, "Output folder path too long for %s: %s", name, g_Config.OutDir);
    throw IndexFailure{kTempFilesFailed, RUN_FAILED};
  }
}

// Never returns null: a failed open is logged with its path and ends set-up by exception, so
// callers use the stream unchecked.
FILE* OpenTempFile(const char* name, const char* mode) {
  char path[kRunPathSize];
  OutputPath(path, sizeof path, name);
  FILE* file = OpenFileRetry(path, mode);
  if (file == nullptr) {
    LogPrintf(LOG_ERROR, "Unable to open or write to %s", path);
    throw IndexFailure{kTempFilesFailed, RUN_FAILED};
  }
  return file;
}

// Changes the limits in g_Config itself, so the later steps that size by them (URL histories,
// dictionary ID width, word-map rows) work with the lowered values.
void ApplyScriptPlatformLimits() {
  if (g_Config.MaxPagesLimit > 65535) {
    g_Config.MaxPagesLimit = kScriptPlatformMaxPages;
    LogMessage("Max files limit forced down to 65,500 due to output platform selected", LOG_INIT);
  }
  // A run without a word limit gets one here too: unlimited becomes 500,000, 800,000 becomes
  // 500,000, and 20,000 stays.
  if (!g_Config.UseMaxWordsLimit || g_Config.MaxWordsLimit > kScriptPlatformMaxWords) {
    g_Config.UseMaxWordsLimit = 1;
    g_Config.MaxWordsLimit = kScriptPlatformMaxWords;
    LogMessage("Max unique words limit of 500,000 applied due to Output Platform selected. "
               "Use CGI if more unique words are needed.",
               LOG_INIT);
  }
}

// Has to run after ResetIndexRun, which would wipe the fields set here, and before the steps that
// read the changed options.
void AdjustForPlatform() {
  switch (g_Config.Output) {
    case kOutputJSFILE: {
      // These features are switched off in g_Config rather than tested for the platform later on.
      // Clearing UseStemming, for instance, is what keeps InitIndexDataTable from creating a
      // stemmer.
      g_Config.DisplayContext = 0;
      g_Config.AllowExactPhrase = 0;
      g_Config.Spelling = 0;
      g_Config.SitemapXML = 0;
      g_Config.SitemapTXT = 0;
      g_Config.UseStemming = 0;
      int32_t cp = g_Config.Codepage;
      g_IndexSetup.jsUtf8 = cp == 28592 || cp == 1251 || cp == 1256 || cp == 950;
      ApplyScriptPlatformLimits();
      g_IndexRun.pageTextOn = false;
      g_IndexRun.jsPageDataItems = g_IndexRun.jsPageDataArrays = 0;
      g_IndexRun.jsPageInfoItems = g_IndexRun.jsPageInfoArrays = 0;
      break;
    }
    case kOutputPHP:
    case kOutputASP:
      ApplyScriptPlatformLimits();
      break;
    default:
      break;
  }
}

// Leaves pageText null in two cases: on the JavaScript platform, which gets no page-text file, and
// when content is not indexed. Writers can tell from pageTextOn whether records are wanted.
void OpenPageTextFile() {
  if (g_Config.Output == kOutputJSFILE) return;
  // The page-text file grows by a few bytes per word: a large stream buffer
  // writes it in few system calls. There is one page-text file open at a
  // time, and every run closes it before the next opens it.
  static char streamBuffer[1 << 16];
  // An incremental run gets a file name of its own, because opening with "wb" empties a file that
  // already exists.
  g_IndexRun.pageText =
      OpenTempFile(IsIncrementalRun() ? "vesk_pagetext.inc.tmp" : kPageTextTempName, "wb");
  // setvbuf must come after the open and before the first write. The stream uses the buffer until
  // fclose, which is why it is static and not a local array.
  std::setvbuf(g_IndexRun.pageText, streamBuffer, _IOFBF, sizeof streamBuffer);
  g_IndexRun.pageTextSize = 0;
  // Without content the file consists of the placeholder alone and is finished here. The null
  // pointer makes CloseRunFile pass over it later.
  if (!g_Config.IndexContent) {
    std::fwrite(kPageTextPlaceholder, 1, kPageTextPlaceholderLen, g_IndexRun.pageText);
    std::fclose(g_IndexRun.pageText);
    g_IndexRun.pageText = nullptr;
    g_IndexRun.pageTextOn = false;
  } else {
    g_IndexRun.pageTextOn = true;
  }
}

// pageDataSize starts at the length of the opening text, because the next line's offset is taken
// from it. With a 12-byte header the first page's line would be at offset 12; an incremental file
// outside the JavaScript platform has no header and starts at 0.
void OpenPageDataFile() {
  g_IndexRun.pageData =
      OpenTempFile(IsIncrementalRun() ? "vesk_pagedata.inc.tmp" : kPageDataTempName, "w");
  g_IndexRun.pageDataSize = 0;
  if (g_Config.Output == kOutputJSFILE) {
    std::fputs(kJsPageDataBegin, g_IndexRun.pageData);
    g_IndexRun.pageDataSize = std::strlen(kJsPageDataBegin);
  } else if (!IsIncrementalRun()) {
    std::fputs(kPageDataHeaderLine, g_IndexRun.pageData);
    g_IndexRun.pageDataSize = std::strlen(kPageDataHeaderLine);
  }
}

// Page info takes one of two forms: a binary file of records, or for the JavaScript platform a
// StrArray that writes an array. Just one of pageInfo and jsPageInfo is set in a run.
void OpenPageInfo() {
  if (g_Config.Output != kOutputJSFILE) {
    g_IndexRun.pageInfoSize = 0;
    g_IndexRun.pageInfo = OpenTempFile(kPageInfoTempName, "wb");
    return;
  }
  // Whatever the construction throws, bad_alloc included, is turned into an IndexFailure with the
  // out-of-memory result.
  try {
    g_IndexRun.jsPageInfo = new StrArray(100000);
  } catch (...) {
    throw IndexFailure{"Unable to allocate memory for page info (based on max files limit "
                       "specified)",
                       RUN_OUT_OF_MEMORY};
  }
  char path[kRunPathSize];
  OutputPath(path, sizeof path, kPageInfoTempName);
  // The object is already stored in g_IndexRun, so a throw from here on leaks nothing:
  // DeletePresavedIndexData deletes it.
  if (!g_IndexRun.jsPageInfo->Open(path)) {
    LogPrintf(LOG_ERROR, "Unable to open or write to %s", path);
    throw IndexFailure{kTempFilesFailed, RUN_FAILED};
  }
  // 65001 is the Windows code page number for UTF-8.
  g_IndexRun.jsPageInfo->SetCodePage(g_Config.UseUTF8 ? 65001 : g_Config.Codepage);
  g_IndexRun.jsPageInfo->BeginArray(kJsPageInfoArrayName);
}

// A scan buffer is reserved address space: memory exists only where a page's
// bytes touch it, and DiscardScanBufferPages gives a large page's back.
char* AllocScanBuffer(const char* failure) {
  // scanBufferSize must be set before this call. The same value is needed again to release the
  // buffer, so it must not change while the buffers exist.
  void* buffer = ReserveAddressSpace(nullptr, g_IndexSetup.scanBufferSize);
  if (buffer == nullptr) throw IndexFailure{failure, RUN_FAILED};
  // On failure the reservation has to be released here: its address is not yet in g_IndexSetup, so
  // the clean-up could not find it.
  if (CommitAddressSpace(buffer, g_IndexSetup.scanBufferSize) == nullptr) {
    ReleaseAddressSpace(buffer, g_IndexSetup.scanBufferSize);
    throw IndexFailure{failure, RUN_FAILED};
  }
  return static_cast<char*>(buffer);
}

// calloc zeroes the buffers, so each text starts as an empty string.
void AllocPageTexts() {
  g_Page.tempUrl = static_cast<char*>(std::calloc(kRunUrlBufferSize, 1));
  if (g_Page.tempUrl == nullptr) {
    throw IndexFailure{"Unable to allocate memory for temporary URLs", RUN_OUT_OF_MEMORY};
  }
  g_Page.title = static_cast<char*>(std::calloc(kRunTitleBufferSize, 1));
  if (g_Page.title == nullptr) {
    throw IndexFailure{"Unable to allocate memory for titles (title length too long)",
                       RUN_OUT_OF_MEMORY};
  }
  // A negative limit counts as 0, which leaves one byte for the terminator. A limit of 150 gives
  // 151 bytes.
  int32_t limit = g_Config.DescLengthLimit > 0 ? g_Config.DescLengthLimit : 0;
  g_Page.descriptionSize = static_cast<size_t>(limit) + 1;
  g_Page.description = static_cast<char*>(std::calloc(g_Page.descriptionSize, 1));
  if (g_Page.description == nullptr) {
    throw IndexFailure{"Unable to allocate memory for description (max description length too "
                       "long)",
                       RUN_OUT_OF_MEMORY};
  }
}

// Works after a partly finished set-up and when called twice, since free ignores null and each
// pointer is cleared.
void FreePageTexts() {
  std::free(g_Page.tempUrl);
  g_Page.tempUrl = nullptr;
  std::free(g_Page.title);
  g_Page.title = nullptr;
  std::free(g_Page.description);
  g_Page.description = nullptr;
  g_Page.descriptionSize = 0;
}

void SetUpCategories() {
  if (!g_Config.UseCats || g_Config.Categories == nullptr) return;
  // The default category counts as one more: 8 configured categories with a default name make 9.
  int32_t numCats = g_Config.Categories->Count + (g_Config.UseDefCatName ? 1 : 0);
  g_IndexRun.numCats = numCats;
  // With no category at all the option itself is turned off, so later tests of UseCats skip
  // category work.
  if (numCats <= 0) {
    g_Config.UseCats = 0;
    return;
  }
  // One bit per category, rounded up to whole bytes: 8 categories take 1 byte, 9 take 2.
  g_IndexRun.numCatBytes = (numCats + 7) / 8;
  char* flags = static_cast<char*>(std::malloc(static_cast<size_t>(numCats) + 1));
  if (flags == nullptr) {
    throw IndexFailure{"Unable to allocate memory for categories", RUN_OUT_OF_MEMORY};
  }
  // In memory a category takes a whole byte, unlike the packed bits counted above. Each flag
  // starts as the value 1, not the character '1', and a zero byte ends the row.
  std::memset(flags, 1, static_cast<size_t>(numCats));
  flags[numCats] = '\0';
  g_Page.categoryFlags = flags;
}

// Switches character classification to the configured code page for the run;
// DeletePresavedIndexData restores the old locale. A UTF-8 run changes nothing and leaves
// savedLocale null.
void SelectLocale() {
  std::free(g_IndexSetup.savedLocale);
  g_IndexSetup.savedLocale = nullptr;
  if (g_Config.UseUTF8) return;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // The string from setlocale may be overwritten by the next setlocale call, so a copy is kept.
  if (current != nullptr) g_IndexSetup.savedLocale = strdup(current);
  char name[24];
  // Builds a name such as ".1252", the form in which the Windows C runtime selects a code page.
  std::snprintf(name, sizeof name, ".%d", g_Config.Codepage);
  std::setlocale(LC_CTYPE, name);  // without such a locale nothing changes
}

// Calls visit(token) for each non-empty token of text split at ',' and ' '.
template <typename Visit>
void ForEachSynonymToken(const char* text, Visit visit) {
  // As large as the whole Synonyms field, so a single token filling that field still fits. The
  // buffer is reused, so visit must not keep the pointer.
  char token[sizeof(SynonymNode::Synonyms)];
  size_t n = 0;
  for (const char* p = text;; ++p) {
    // The terminator is handled as a separator first, so the last token is visited as well. "car,
    // auto" yields "car" at the comma, nothing at the space and "auto" at the end.
    if (*p == ',' || *p == ' ' || *p == '\0') {
      if (n > 0) {
        token[n] = '\0';
        visit(token);
        n = 0;
      }
      if (*p == '\0') break;
    } else if (n + 1 < sizeof token) {
      token[n++] = *p;
    }
  }
}

void LoadSynonyms() {
  LogMessage("Indexing synonyms...", LOG_DEBUG);
  g_IndexSetup.synonymCount = 0;
  if (g_Config.Synonyms == nullptr || g_Config.Synonyms->First == nullptr) return;
  // The first pass only counts, because the link table must be allocated before words are added.
  // An entry "car" with "auto, motor" counts 3. Rejected words are counted too, so this is an
  // upper bound.
  int32_t links = 0;
  for (SynonymNode* node = g_Config.Synonyms->First; node != nullptr; node = node->Next) {
    if (node->Word[0] != '\0') ++links;
    ForEachSynonymToken(node->Synonyms, [&](const char*) { ++links; });
  }
  if (!g_Wordmap.AllocLinks(links + kFirstWordId)) {
    throw IndexFailure{"Unable to allocate memory for wordmap index (based on max word limit "
                       "specified)",
                       RUN_OUT_OF_MEMORY};
  }
  int32_t& count = g_IndexSetup.synonymCount;
  for (SynonymNode* node = g_Config.Synonyms->First; node != nullptr; node = node->Next) {
    // The limit is tested between entries, so an entry begun below it is added with all its
    // synonyms.
    if (g_Config.UseMaxWordsLimit && count >= g_Config.MaxWordsLimit) break;
    int32_t baseId = -1;
    // Synonyms are attached to the base word's ID, so an entry whose base word is empty or not
    // accepted is skipped as a whole.
    if (node->Word[0] == '\0' || !AddSynonymBaseWord(node->Word, &baseId)) continue;
    ++count;
    ForEachSynonymToken(node->Synonyms, [&](const char* token) {
      // A negative result means the synonym was not added, so it is not counted.
      if (AddSynonymWord(token, baseId) >= 0) ++count;
    });
  }
}

void LoadSkippedWords() {
  LogMessage("Indexing skipped words...", LOG_DEBUG);
  g_IndexSetup.skipWordWildcard = false;
  // An incremental run adds no skipped words and leaves the wildcard flag off.
  if (IsIncrementalRun()) return;
  for (const SkipWordEntry& row : g_Config.SkipWords) {
    // The first empty row ends the list; rows after a gap are not read.
    if (row.Word[0] == '\0') break;
    // A row beginning with '*' is not stored as a word; it only switches on the wildcard flag.
    if (row.Word[0] == '*') {
      g_IndexSetup.skipWordWildcard = true;
    } else {
      AddSkippedWord(row.Word);
    }
  }
}

int32_t StartListCount(const StartURLList* list) { return list != nullptr ? list->Count() : 0; }

void DeleteHistory(HashHistory*& history) {
  delete history;
  history = nullptr;
}

// fclose writes out what is still buffered, so a full disk may show up only here. The failure is
// recorded in writeFailed instead of thrown, which lets the clean-up continue with the other
// files.
void CloseRunFile(FILE*& file, const char* failure) {
  if (file == nullptr) return;
  if (std::fclose(file) != 0) {
    LogMessage(failure, LOG_ERROR);
    g_IndexRun.writeFailed = true;  // the file's tail may be lost
  }
  // A stream is gone after fclose whatever it reports; never close it twice.
  file = nullptr;
}

}  // namespace

// Change of base: LogOfBase(8, 2) is 3. Both arguments must be positive and base must not be 1,
// whose logarithm is 0.
double LogOfBase(double x, double base) { return std::log(x) / std::log(base); }

// Returns bytes. It reads the mode, platform and option flags from g_Config, so its result fits
// the run only after AdjustForPlatform.
uint64_t EstimateRam(int64_t maxPages, int64_t maxWords, uint64_t maxFileSize,
                     int64_t descLength) {
  // Negative limits count as 0; cast directly to unsigned they would become enormous.
  const uint64_t P = static_cast<uint64_t>(maxPages > 0 ? maxPages : 0);
  const uint64_t W = static_cast<uint64_t>(maxWords > 0 ? maxWords : 0);
  const uint64_t F = maxFileSize;
  const uint64_t D = static_cast<uint64_t>(descLength > 0 ? descLength : 0);
  // 2 * F corresponds to the two scan buffers and D + 1 to the description buffer. The last term
  // is the file size again, capped at 10,485,760.
  uint64_t r = (static_cast<uint64_t>(1.5 * static_cast<double>(W)) + 34250) * 8 + 49 * W +
               (D + 1) + 2 * F + 1600813 + (F < 10485760 ? F : 10485760);
  if (g_Config.CurrentMode == 1) {
    r += (P / 2) * 44;
    // A spider run adds one file-sized buffer per download thread and two more: 3 threads give
    // five buffers of F + 1 bytes.
    r += (F + 1) * static_cast<uint64_t>(g_Config.DLThreads + 2);
    r += static_cast<uint64_t>(static_cast<double>(P) * 1.45 * 8);
  }
  const double perPage = g_Config.Output == kOutputCGI ? 3900.0 : 3100.0;
  // Average words per page, with the divisor held at 100,000 for larger runs. Zero pages give 0,
  // so nothing is divided by zero.
  float x = P > 100000 ? static_cast<float>(W) / 100000.0f
                       : (P > 0 ? static_cast<float>(W) / static_cast<float>(P) : 0.0f);
  double lx = x > 0 ? std::log2(static_cast<double>(x)) : 1.0;
  // The cost per page grows with the logarithm of the words per page and never falls below
  // perPage. With 10,000 pages and 160,000 words x is 16, its log2 is 4, and a page costs 4 * 3100
  // = 12,400 bytes outside CGI.
  double L = (lx > 1.0 ? lx : 1.0) * perPage;
  // Pages beyond the first 100,000 are charged at a much lower rate. For 150,000 pages and 800,000
  // words, x2 is 800,000 / 50,000 = 16, so each of the extra 50,000 pages adds 4 * 80 = 320 bytes.
  if (P > 100000) {
    float x2 = static_cast<float>(W) / static_cast<float>(P - 100000);
    double lx2 = x2 > 0 ? std::log2(static_cast<double>(x2)) : 1.0;
    double L2 = (lx2 > 1.0 ? lx2 : 1.0) * 80.0;
    r += static_cast<uint64_t>(L * 100000.0) +
         static_cast<uint64_t>(static_cast<double>(P - 100000) * L2);
  } else {
    r += static_cast<uint64_t>(static_cast<double>(P) * L);
  }
  r += 1024;
  if (g_Config.UseCRC) r += static_cast<uint64_t>(static_cast<double>(P) * 1.45 * 8);
  if (g_Config.UseCats) r += 4 * P;
  if (g_Config.MapAccents) r += 840;
  return r;
}

// Entry size and count width are derived from the layout in one place, so the three fields cannot
// disagree. Change the layout only through this function.
void SetWordmapLayout() {
  g_IndexRun.wordmapLayout = WordmapLayoutForPlatform(g_Config.Output);
  g_IndexRun.wordmapEntrySize = WordmapEntrySize(g_IndexRun.wordmapLayout);
  g_IndexRun.wordmapCountWidth = WordmapCountWidth(g_IndexRun.wordmapLayout);
}

// Can be called again, as it frees the earlier table first. Returns 1 on success; on 0
// g_ScoreFactors is null and must not be read.
int32_t InitWordPositionWeights() {
  FreeWordPositionWeights();
  g_ScoreFactors = new (std::nothrow) float[kScoreFactorCount];
  if (g_ScoreFactors == nullptr) return 0;
  FillScoreFactors(g_ScoreFactors);
  return 1;
}

void FreeWordPositionWeights() {
  delete[] g_ScoreFactors;
  g_ScoreFactors = nullptr;
}

void BuildAccentTable() {
  FreeAccentTables();
  AccentTable::Groups groups;
  groups.accents = g_Config.MapAccentsAccents != 0;
  groups.umlauts = g_Config.MapAccentsUmlauts != 0;
  groups.ligatures = g_Config.MapAccentsLigatures != 0;
  groups.digraphs = g_Config.Digraphs != 0;
  g_IndexSetup.accents = new (std::nothrow) AccentTable();
  // Running out of memory is not fatal here: accent mapping is switched off with a warning and the
  // run goes on.
  if (g_IndexSetup.accents == nullptr) {
    LogPrintf(LOG_WARNING, "Accent insensitivity option disabled: %s",
              "Failed to allocate memory for diacritic insensitive table");
    g_Config.MapAccents = 0;
    return;
  }
  *g_IndexSetup.accents = AccentTable::Build(groups, g_Config.UseUTF8 ? 65001 : g_Config.Codepage);
}

void FreeAccentTables() {
  delete g_IndexSetup.accents;
  g_IndexSetup.accents = nullptr;
}

// Expects the previous run to have been cleaned up: pointers such as the dictionary, histories and
// scan buffers are overwritten without being freed.
void InitIndexDataTable() {
  // 1. Start time, user-stop flag, converter file names.
  g_Stats.startTime = static_cast<int32_t>(std::time(nullptr));
  UserStopped = 0;
  OutputPath(g_IndexSetup.pluginIn, sizeof g_IndexSetup.pluginIn, "vesk_plugin.in");
  OutputPath(g_IndexSetup.pluginOut, sizeof g_IndexSetup.pluginOut, "vesk_plugin.out");
  OutputPath(g_IndexSetup.zipIn, sizeof g_IndexSetup.zipIn, "vesk_zip.in");
  OutputPath(g_IndexSetup.zipOut, sizeof g_IndexSetup.zipOut, "vesk_zip.out");
  // Must come before any step that opens a file or sets a size, since it puts those fields back to
  // null and 0.
  ResetIndexRun();
  g_IndexSetup.jsUtf8 = false;

  // 2.-3. Platform limits and the page-text file.
  AdjustForPlatform();
  OpenPageTextFile();

  // 4. Stemming is meaningless without case folding.
  if (g_Config.NoToLower && g_Config.UseStemming) {
    g_Config.UseStemming = 0;
    LogMessage("Stemming is not available when 'Support single-case languages' is enabled. See "
               "the Languages section of the Configure tab for more information.",
               LOG_WARNING);
  }
  // 5.-7. Record widths and the index size limit.
  g_IndexRun.dictIdLen = DictIdLenFor(g_Config.UseMaxWordsLimit != 0, g_Config.MaxWordsLimit);
  SetWordmapLayout();
  // 2 GB (2^31) for the CGI platform with OutputOS 1 to 3, otherwise 4 GB (2^32).
  g_IndexRun.indexSizeLimit =
      (g_Config.Output == kOutputCGI && g_Config.OutputOS >= 1 && g_Config.OutputOS <= 3)
          ? 2147483648ull
          : 4294967296ull;
  // 8. Page data.
  OpenPageDataFile();
  // 9. URL histories of a spider run.
  if (g_Config.CurrentMode == 1) {
    g_IndexSetup.visitedUrls = new (std::nothrow) HashHistory(g_Config.MaxPagesLimit);
    if (g_IndexSetup.visitedUrls == nullptr) {
      throw IndexFailure{"Could not allocate memory for URL history", RUN_OUT_OF_MEMORY};
    }
    g_IndexSetup.skippedUrls = new (std::nothrow) HashHistory(g_Config.MaxPagesLimit);
    if (g_IndexSetup.skippedUrls == nullptr) {
      throw IndexFailure{"Could not allocate memory for skipped URL history", RUN_OUT_OF_MEMORY};
    }
  }
  // 10. The estimate (logged only).
  LogPrintf(LOG_INIT, "Estimated RAM required during index process: %d KB",
            static_cast<int32_t>(EstimateRam(g_Config.MaxPagesLimit, g_Config.MaxWordsLimit,
                                             g_Config.MaxFileSizeLimit,
                                             g_Config.DescLengthLimit) >> 10));
  // 11. Base URL, counters, status.
  std::snprintf(g_IndexSetup.currentBaseUrl, sizeof g_IndexSetup.currentBaseUrl, "%s",
                g_Config.BaseURL);
  ResetRunStatistics();
  SetStatus(0, STATUS_READY);
  // 12.-14. Dictionary, file-type analyser, stemmer.
  g_IndexSetup.dictionary = new Dictionary();
  if (g_Config.ScanUnknownExtensions) {
    // The detailed reason goes to the log with the file's path; the run itself then fails with the
    // general message.
    try {
      g_IndexSetup.magic = new MagicWrapper(MagicFilePath);
    } catch (const IndexFailure& failure) {
      LogPrintf(LOG_ERROR, "%s (%s)", failure.text, MagicFilePath);
      throw IndexFailure{"Unable to initialize .mg file to scan unknown extensions", RUN_FAILED};
    }
  }
  if (g_Config.UseStemming) {
    g_IndexSetup.stemmer =
        new Stemmer(g_Config.Output == kOutputCGI, g_Config.StemAlgo, g_Config.UseUTF8 != 0);
  }
  // 15. Page info.
  OpenPageInfo();
  // 16.-18. Page buffers, word-map rows, scan buffers.
  AllocPageTexts();
  int32_t rows = g_Config.UseMaxWordsLimit ? g_Config.MaxWordsLimit : kDefaultWordmapRows;
  if (!g_Wordmap.AllocRows(rows)) {
    throw IndexFailure{"Unable to allocate memory for wordmap index (based on max word limit "
                       "specified)",
                       RUN_OUT_OF_MEMORY};
  }
  ResetPage();
  // Set before the first AllocScanBuffer call, which takes its size from here. A file limit of
  // 1,048,576 gives 1,048,578 bytes per buffer.
  g_IndexSetup.scanBufferSize = static_cast<size_t>(g_Config.MaxFileSizeLimit) + 2;
  g_IndexSetup.textBuffer = AllocScanBuffer("Unable to allocate space for secondary scan file buffer");
  g_IndexSetup.readBuffer = AllocScanBuffer("Unable to allocate space for primary scan file buffer");
  // 19. Duplicate histories.
  if (g_Config.UseCRC) {
    g_IndexSetup.duplicatePages = new (std::nothrow) HashHistory(g_Config.MaxPagesLimit);
    g_IndexSetup.duplicateFiles = new (std::nothrow) HashHistory(g_Config.MaxPagesLimit);
    // Both pointers are already stored, so if just one allocation fails the clean-up still deletes
    // the other.
    if (g_IndexSetup.duplicatePages == nullptr || g_IndexSetup.duplicateFiles == nullptr) {
      throw IndexFailure{"Could not allocate memory for duplicate page history table",
                         RUN_OUT_OF_MEMORY};
    }
  }
  // 20.-23. Categories, accents, locale, .desc folder.
  SetUpCategories();
  if (g_Config.MapAccents) BuildAccentTable();
  SelectLocale();
  size_t descLen = std::strlen(g_Config.ScanLocalDescPath);
  // Ends the folder path with '/' if the slash and the terminator both fit. "/docs/desc" has 10
  // characters, so indexes 10 and 11 are written and 12 bytes are needed. An empty path stays
  // empty, and a path already ending in '/' is unchanged.
  if (descLen > 0 && g_Config.ScanLocalDescPath[descLen - 1] != '/' &&
      descLen + 1 < sizeof g_Config.ScanLocalDescPath) {
    g_Config.ScanLocalDescPath[descLen] = '/';
    g_Config.ScanLocalDescPath[descLen + 1] = '\0';
  }
  // 24.-25. Words known before the first page.
  ResetWordIndexingRun();
  LoadSynonyms();
  LoadSkippedWords();
  // 26. Counters of the run's start.
  g_Stats.uniqueWords = g_IndexSetup.dictionary->nextWordId;
  int32_t extra = g_Config.CurrentMode == 1 ? StartListCount(g_Config.AddStartURLs)
                                            : StartListCount(g_Config.AddStartDirs);
  // A full run counts its main start point as well; an incremental run counts only the added ones.
  // Three added entries give 4 or 3.
  g_Stats.startPointsTotal = extra + (IsIncrementalRun() ? 0 : 1);
  LogMessage("End InitIndexDataTable", LOG_DEBUG);
}

// Whatever lies beyond the kept bytes is lost, so call it only when the current page's contents
// are no longer needed.
void DiscardScanBufferPages() {
  // Also keeps the unsigned subtraction below from wrapping around for small buffers.
  if (g_IndexSetup.scanBufferSize <= kScanBufferKeptBytes) return;
  const size_t tail = g_IndexSetup.scanBufferSize - kScanBufferKeptBytes;
  for (char* buffer : {g_IndexSetup.readBuffer, g_IndexSetup.textBuffer}) {
    if (buffer != nullptr) DiscardAddressSpace(buffer + kScanBufferKeptBytes, tail);
  }
}

// Finds the rows by walking the dictionary's words, so it must run while the dictionary still
// exists.
void DeleteWordmapData() {
  LogMessage("Deleting wordmap data...", LOG_DEBUG);
  Dictionary* dict = g_IndexSetup.dictionary;
  if (dict != nullptr && g_Wordmap.rows != nullptr) {
    const char* p = dict->wordPool.base;
    const char* end = p + dict->wordPool.writePos;
    // The pool holds entries of varying length end to end; each entry's own size leads to the
    // next, up to writePos.
    while (p != nullptr && p < end) {
      const DictionaryWord* word = reinterpret_cast<const DictionaryWord*>(p);
      int32_t id = static_cast<int32_t>(word->wordId);
      if (word->type != WORDTYPE_SYNONYM && id >= 0 && id < g_Wordmap.rowArrayCapacity) {
        // A reference into the table: setting it to kRowNone keeps a later entry with the same ID
        // from freeing the row again. IsRealRow keeps markers such as kRowNone from being freed.
        wordmap_row*& row = g_Wordmap.rows[id];
        if (IsRealRow(row)) FreeWordmapRow(row);
        row = kRowNone;
      }
      p += Dictionary::WordEntrySize(word);
    }
  }
  g_Wordmap.FreeArrays();
}

void DeleteDictionary() {
  if (g_IndexSetup.dictionary == nullptr) return;
  DeleteWordmapData();
  // Saves the final count in the statistics, because it cannot be read once the dictionary is
  // gone.
  g_Stats.uniqueWords = g_IndexSetup.dictionary->nextWordId;
  delete g_IndexSetup.dictionary;
  g_IndexSetup.dictionary = nullptr;
}

// Files already closed or handed over must be null in g_IndexRun by now, as each non-null stream
// is closed here.
void DeletePresavedIndexData() {
  LogMessage("Deleting presaved index data...", LOG_DEBUG);
  CloseRunFile(g_IndexRun.pageData, "Failed to close pagedata data file (vesk_pagedata.vdat)");
  CloseRunFile(g_IndexRun.pageText, "Failed to close pagetext data file (vesk_pagetext.vdat)");
  CloseRunFile(g_IndexRun.pageInfo, "Failed to close pageinfo data file (vesk_pageinfo.vdat)");
  if (g_IndexSetup.savedLocale != nullptr) {
    if (!g_Config.UseUTF8) std::setlocale(LC_CTYPE, g_IndexSetup.savedLocale);
    std::free(g_IndexSetup.savedLocale);
    g_IndexSetup.savedLocale = nullptr;
  }
  LogMessage("Deleting pageinfo data...", LOG_DEBUG);
  delete g_IndexRun.jsPageInfo;
  g_IndexRun.jsPageInfo = nullptr;
  LogMessage("Deleting miscellaneous buffers...", LOG_DEBUG);
  ReleaseAddressSpace(g_IndexSetup.textBuffer, g_IndexSetup.scanBufferSize);
  g_IndexSetup.textBuffer = nullptr;
  ReleaseAddressSpace(g_IndexSetup.readBuffer, g_IndexSetup.scanBufferSize);
  g_IndexSetup.readBuffer = nullptr;
  // Cleared only after both releases, which need the size the buffers were reserved with.
  g_IndexSetup.scanBufferSize = 0;
  FreePageTexts();
  if (g_IndexSetup.visitedUrls != nullptr || g_IndexSetup.skippedUrls != nullptr) {
    LogMessage("Deleting URL history...", LOG_DEBUG);
    DeleteHistory(g_IndexSetup.visitedUrls);
    DeleteHistory(g_IndexSetup.skippedUrls);
  }
  if (g_IndexSetup.duplicatePages != nullptr || g_IndexSetup.duplicateFiles != nullptr) {
    LogMessage("Deleting duplicate page history...", LOG_DEBUG);
    DeleteHistory(g_IndexSetup.duplicatePages);
    DeleteHistory(g_IndexSetup.duplicateFiles);
  }
}

// Frees the run's memory but leaves plain results in g_IndexRun, such as pageCount and
// writeFailed, readable until the next ResetIndexRun. A close error found during this clean-up
// therefore still shows in writeFailed.
void CleanUpIndexData() {
  LogMessage("Cleaning up memory used for index data... please wait.", LOG_INIT);
  SetStatus(0, STATUS_FREEING_MEMORY);
  DeleteDictionary();
  delete g_IndexSetup.stemmer;
  g_IndexSetup.stemmer = nullptr;
  delete g_IndexSetup.magic;
  g_IndexSetup.magic = nullptr;
  FreeAccentTables();
  std::free(g_Page.categoryFlags);
  g_Page.categoryFlags = nullptr;
  DeletePresavedIndexData();
  delete[] g_IndexRun.mergedOffsets;
  g_IndexRun.mergedOffsets = nullptr;
  g_IndexRun.mergedOffsetCount = 0;
  // The stop flag is raised before resuming, so whatever wakes from the pause already finds it
  // set.
  SetStopFlag(1);
  if (IsPaused()) ResumeIndexing();
  SetStatus(0, STATUS_CLEANUP);
  LogMessage("Finished cleaning up memory.", LOG_INIT);
}

// Gives 0 once the dictionary is deleted; after that the count is in g_Stats.uniqueWords.
int32_t DictionaryWordCount() {
  Dictionary* dict = g_IndexSetup.dictionary;
  return dict != nullptr ? dict->nextWordId : 0;
}

int32_t DictionaryVariantCount() {
  Dictionary* dict = g_IndexSetup.dictionary;
  return dict != nullptr ? static_cast<int32_t>(dict->variantCount) : 0;
}

// Call it after the writers have finished and before CleanUpIndexData. Later the word and variant
// counts would be 0 and the accent table null.
SettingsRunValues CollectSettingsRunValues() {
  SettingsRunValues run;
  run.JsUtf8 = g_IndexSetup.jsUtf8 ? 1 : 0;
  run.DictIDLen = g_IndexRun.dictIdLen;
  run.NumCats = g_IndexRun.numCats;
  run.NumCatBytes = g_IndexRun.numCatBytes;
  run.Accents = g_IndexSetup.accents;
  run.MaxKeyWordLineLen = g_IndexRun.maxKeyWordLineLen;
  run.OutputBasewordBufferSize = g_IndexRun.outputBasewordBufferSize;
  run.OutputVariantBufferSize = g_IndexRun.outputVariantBufferSize;
  run.NumKeywords = DictionaryWordCount();
  run.NumVariants = DictionaryVariantCount();
  run.NumPages = g_IndexRun.pageCount;
  run.PageInfoArrayCount = g_IndexRun.jsPageInfoArrays;
  run.PageDataArrayCount = g_IndexRun.jsPageDataArrays;
  run.PageInfoSize = static_cast<int64_t>(g_IndexRun.pageInfoSize);
  run.NumSpellings = g_Stats.spellingEntries.load();
  run.NumRecommended = g_IndexRun.numRecommended;
  run.StartPointTotal = g_Stats.startPointsTotal.load();
  // One more than the counter: a counter of 2 is reported as 3.
  run.StartPointsReached = g_Stats.startPointsIndexed.load() + 1;
  return run;
}
