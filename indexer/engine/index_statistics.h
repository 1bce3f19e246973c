// The run counters of the engine (one process-wide record), the small
// counting operations that live with them, and the index summary.
#ifndef VESK_INDEXER_ENGINE_INDEX_STATISTICS_H_
#define VESK_INDEXER_ENGINE_INDEX_STATISTICS_H_

#include <cstdint>

constexpr int32_t kStatsExtensionSlots = 100;

// Counters are plain words raised without a lock by the thread doing the
// work; the status block publication may lag by one increment.
struct IndexStatistics {
  int32_t filesIndexed;          // CountIndexedPage (not carried-over pages)
  int32_t errors;                // LogMessage, LOG_ERROR
  int32_t warnings;              // LogMessage, LOG_WARNING
  int32_t brokenLinks;           // LogMessage, LOG_BROKEN unless text starts with '('
  int32_t urlsVisited;           // download threads
  int32_t reserved5;
  uint64_t bytesScanned;         // bytes scanned or downloaded
  int32_t extensionCounts[kStatsExtensionSlots];  // per scan-extension row
  int32_t noExtensionFiles;      // files without a listed extension
  int32_t emailsIndexed;
  int32_t uniqueWords;           // the dictionary's word count
  int32_t startPointsIndexed;
  int32_t startPointsTotal;
  int32_t startTime;             // seconds since 1970; 0 before the first run
  uint64_t peakPhysicalMemoryMb; // not measured
  uint64_t peakVirtualMemoryMb;  // not measured
  int32_t reserved118;
  int32_t pagesProcessed;        // indexed and carried over
  int32_t reserved120;
  int32_t variantLimitWarnings;
  int32_t filesSkipped;
  int32_t filesFiltered;
  int32_t filesDownloaded;
  int32_t wordsIndexed;
  int32_t secondWordCounter;     // stays 0; added to wordsIndexed for the total
  int32_t startPointPages;       // pages of the current start point
  int32_t currentPageWords;
  int32_t spellingEntries;
  int32_t scanExtensionRows;     // scan-extension rows in use
  int32_t recommendedLinks;
  int32_t pendingSkipReason;     // a SkipReason, cleared by the skip-line writer
};

// The one record of the process.
extern IndexStatistics g_Stats;

// Adds 1 to files skipped.
void CountSkippedFile();
// Adds 1 to pages processed and pages of this start point; unless carried
// over, also to files indexed.
void CountIndexedPage(bool carriedOver);
// Counts an indexed file by the extension of its path against the scan-
// extension rows in use; without a match (or extension) counts it as a file
// without a listed extension when #SCAN_NOEXTENSION is on.
void CountIndexedExtension(const char* path);

// What the summary needs from the run besides the counters and the settings.
struct IndexSummarySources {
  bool hasDictionary = false;     // a dictionary exists
  int32_t dictionaryWords = 0;    // its word count (copied into uniqueWords)
  int32_t dictionaryVariants = 0; // its variant count
  bool hasSpiderQueue = false;    // a spider run's URL queue exists
  int32_t spiderQueueCount = 0;   // its entry count
};

// Logs the index summary (LOG_SUMMARY lines). Called by the indexing threads
// after the index files are written.
void LogIndexSummary(const IndexSummarySources& sources);

#endif  // VESK_INDEXER_ENGINE_INDEX_STATISTICS_H_
