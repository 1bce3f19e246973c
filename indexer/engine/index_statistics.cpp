/*
 * Keeps the process-wide counters of a run and turns them into the summary in the log. A run
 * starts with the reset, the counting functions then raise single atomics without a lock, and the
 * summary reads them back at the end. Extension counts go by position: slot i belongs to row i of
 * g_Config.ScanExtensions, so the table must keep its order from the reset until the summary is
 * logged.
 */
#include "indexer/engine/index_statistics.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_extension.h"

// Static storage starts every field at zero, which the fields that the reset leaves alone depend
// on.
IndexStatistics g_Stats;

// Errors, warnings, broken links, the start point total, the start time and the memory peaks are
// not touched here, so they keep their values across this call. Call it before the counting
// threads start, because an increment made earlier is lost.
void ResetRunStatistics() {
  for (auto& count : g_Stats.extensionCounts) count = 0;
  // The front end shows the rows of the extension table this run scans with.
  g_Stats.scanExtensionRows = static_cast<int32_t>(g_ScanExtensionCount);
  g_Stats.noExtensionFiles = 0;
  g_Stats.filesIndexed = 0;
  g_Stats.filesSkipped = 0;
  g_Stats.filesFiltered = 0;
  g_Stats.filesDownloaded = 0;
  g_Stats.pagesProcessed = 0;
  g_Stats.startPointPages = 0;
  g_Stats.startPointsIndexed = 0;
  g_Stats.wordsIndexed = 0;
  g_Stats.currentPageWords = 0;
  g_Stats.bytesScanned = 0;
  g_Stats.urlsVisited = 0;
  g_Stats.emailsIndexed = 0;
  g_Stats.spellingEntries = 0;
  g_Stats.recommendedLinks = 0;
  g_Stats.variantLimitWarnings = 0;
  g_Stats.uniqueWords = 0;
}

void MeasurePeakMemory() {
  FILE* file = fopen("/proc/self/status", "r");
  if (file == nullptr) return;
  char line[256];
  while (fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kib = 0;
    // Adding 512 before the division rounds to the nearest MB: 1535 kB gives 1 and 1536 kB gives
    // 2. A line with another label converts nothing and leaves the field alone.
    if (sscanf(line, "VmHWM: %llu kB", &kib) == 1) g_Stats.peakPhysicalMemoryMb = (kib + 512) / 1024;
    if (sscanf(line, "VmPeak: %llu kB", &kib) == 1) g_Stats.peakVirtualMemoryMb = (kib + 512) / 1024;
  }
  fclose(file);
}

void CountSkippedFile() { ++g_Stats.filesSkipped; }

void CountIndexedPage(bool carriedOver) {
  ++g_Stats.pagesProcessed;
  ++g_Stats.startPointPages;
  if (!carriedOver) ++g_Stats.filesIndexed;
}

void CountIndexedExtension(const char* path) {
  if (path == nullptr) return;
  // The extension helper takes a writable buffer, so it works on a copy and the caller's path
  // stays unchanged.
  std::string copy(path);
  char extension[kUrlExtensionSize];
  if (GetUrlExtensionCut(&copy[0], extension, sizeof extension)) {
    uint32_t rows = g_ScanExtensionCount;
    // Keeps i inside extensionCounts: a table of 120 rows is searched only up to row 99.
    if (rows > static_cast<uint32_t>(kStatsExtensionSlots)) rows = kStatsExtensionSlots;
    for (uint32_t i = 0; i < rows; ++i) {
      // Case is ignored and the first matching row takes the count, so a duplicate row further
      // down stays at 0.
      if (_stricmp(extension, g_Config.ScanExtensions[i].Extension) == 0) {
        ++g_Stats.extensionCounts[i];
        return;
      }
    }
  }
  if (g_Config.ScanNoExtension) ++g_Stats.noExtensionFiles;
}

void LogIndexSummary(const IndexSummarySources& sources) {
  // Must come before the unique word lines below; without a dictionary the field keeps the value
  // it has.
  if (sources.hasDictionary) g_Stats.uniqueWords = sources.dictionaryWords;
  MeasurePeakMemory();
  const IndexStatistics& s = g_Stats;
  // One snapshot serves as both the zero check and the divisor, so a later change of the counter
  // cannot cause a division by zero.
  int32_t filesIndexed = s.filesIndexed.load();
  int32_t totalWords = s.wordsIndexed.load() + s.secondWordCounter.load();
  LogMessage("INDEX SUMMARY", LOG_SUMMARY);
  LogPrintf(LOG_SUMMARY, "Files indexed: %d", filesIndexed);
  LogPrintf(LOG_SUMMARY, "Files skipped: %d", s.filesSkipped.load());
  LogPrintf(LOG_SUMMARY, "Files filtered: %d", s.filesFiltered.load());
  if (g_Config.CurrentMode == 1) LogPrintf(LOG_SUMMARY, "Files downloaded: %d", s.filesDownloaded.load());
  LogPrintf(LOG_SUMMARY, "Emails indexed: %d", s.emailsIndexed.load());
  LogPrintf(LOG_SUMMARY, "Unique words found: %d", s.uniqueWords.load());
  LogPrintf(LOG_SUMMARY, "Variant words found: %d", sources.hasDictionary ? sources.dictionaryVariants : 0);
  LogPrintf(LOG_SUMMARY, "Total words found: %d", totalWords);
  if (filesIndexed > 0) {
    LogPrintf(LOG_SUMMARY, "Avg. unique words per page: %.2f",
              static_cast<double>(s.uniqueWords.load()) / filesIndexed);
    // Integer division drops the fraction: 7 words in 2 files give 3, while the unique average
    // above keeps two decimals.
    LogPrintf(LOG_SUMMARY, "Avg. words per page: %d", totalWords / filesIndexed);
  }
  LogPrintf(LOG_SUMMARY, "Peak physical memory used: %d MB",
            static_cast<int32_t>(s.peakPhysicalMemoryMb.load()));
  LogPrintf(LOG_SUMMARY, "Peak virtual memory used: %d MB",
            static_cast<int32_t>(s.peakVirtualMemoryMb.load()));
  LogPrintf(LOG_SUMMARY, "Errors: %d", s.errors.load());
  if (sources.hasSpiderQueue) {
    LogPrintf(LOG_SUMMARY, "URLs visited by spider: %d", s.urlsVisited.load());
    LogPrintf(LOG_SUMMARY, "URLs in spider queue: %d", sources.spiderQueueCount);
    // Start URLs take precedence: directories are reported only when the URL list is null or
    // empty, and both lines print the same two counters.
    if (g_Config.AddStartURLs != nullptr && g_Config.AddStartURLs->Count() > 0) {
      LogPrintf(LOG_SUMMARY, "Start points indexed: %d / %d", s.startPointsIndexed.load(),
                s.startPointsTotal.load());
    } else if (g_Config.AddStartDirs != nullptr && g_Config.AddStartDirs->Count() > 0) {
      LogPrintf(LOG_SUMMARY, "Start directories indexed: %d / %d", s.startPointsIndexed.load(),
                s.startPointsTotal.load());
    }
  }
  LogPrintf(LOG_SUMMARY, "Total bytes scanned/downloaded: %" PRIu64, s.bytesScanned.load());
  LogMessage("File extensions: ", LOG_SUMMARY);
  uint32_t rows = g_ScanExtensionCount;
  if (rows > static_cast<uint32_t>(kStatsExtensionSlots)) rows = kStatsExtensionSlots;
  for (uint32_t i = 0; i < rows; ++i) {
    LogPrintf(LOG_SUMMARY, "    %s indexed: %d", g_Config.ScanExtensions[i].Extension,
              s.extensionCounts[i].load());
  }
  if (g_Config.ScanNoExtension) LogPrintf(LOG_SUMMARY, "    No extensions indexed: %d", s.noExtensionFiles.load());
}
