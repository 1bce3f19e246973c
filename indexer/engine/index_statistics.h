// The run counters of the engine (one process-wide record), the small
// counting operations that live with them, and the index summary.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int32_t kStatsExtensionSlots = 100;

// Counters are raised without a lock by the thread doing the work (several
// threads raise some of them), so each is atomic; read one with .load()
// before passing it to a printf-style function. The status block
// publication may lag by one increment.
struct IndexStatistics {
  std::atomic<int32_t> filesIndexed;          // CountIndexedPage (not carried-over pages)
  std::atomic<int32_t> errors;                // LogMessage, LOG_ERROR
  std::atomic<int32_t> warnings;              // LogMessage, LOG_WARNING
  std::atomic<int32_t> brokenLinks;           // LogMessage, LOG_BROKEN unless text starts with '('
  std::atomic<int32_t> urlsVisited;           // download threads
  std::atomic<int32_t> reserved5;
  std::atomic<uint64_t> bytesScanned;         // bytes scanned or downloaded
  std::atomic<int32_t> extensionCounts[kStatsExtensionSlots];  // per scan-extension row
  std::atomic<int32_t> noExtensionFiles;      // files without a listed extension
  std::atomic<int32_t> emailsIndexed;
  std::atomic<int32_t> uniqueWords;           // the dictionary's word count
  std::atomic<int32_t> startPointsIndexed;
  std::atomic<int32_t> startPointsTotal;
  std::atomic<int32_t> startTime;             // seconds since 1970; 0 before the first run
  std::atomic<uint64_t> peakPhysicalMemoryMb; // the process's peaks so far (MeasurePeakMemory)
  std::atomic<uint64_t> peakVirtualMemoryMb;
  std::atomic<int32_t> reserved118;
  std::atomic<int32_t> pagesProcessed;        // indexed and carried over
  std::atomic<int32_t> reserved120;
  std::atomic<int32_t> variantLimitWarnings;
  std::atomic<int32_t> filesSkipped;
  std::atomic<int32_t> filesFiltered;
  std::atomic<int32_t> filesDownloaded;
  std::atomic<int32_t> wordsIndexed;
  std::atomic<int32_t> secondWordCounter;     // stays 0; added to wordsIndexed for the total
  std::atomic<int32_t> startPointPages;       // pages of the current start point
  std::atomic<int32_t> currentPageWords;
  std::atomic<int32_t> spellingEntries;
  std::atomic<int32_t> scanExtensionRows;     // scan-extension rows in use
  std::atomic<int32_t> recommendedLinks;
  std::atomic<int32_t> pendingSkipReason;     // a SkipReason, cleared by the skip-line writer
};

// The one record of the process.
extern IndexStatistics g_Stats;

// Sets the counters of a run to zero (index set-up calls it at the start of
// every run). secondWordCounter, which nothing raises, is left as it is.
void ResetRunStatistics();
// Adds 1 to files skipped.
void CountSkippedFile();
// Adds 1 to pages processed and pages of this start point; unless carried
// over, also to files indexed.
void CountIndexedPage(bool carriedOver);
// Counts an indexed file by the extension of its path against the scan-
// extension rows in use; without a match (or extension) counts it as a file
// without a listed extension when #SCAN_NOEXTENSION is on.
void CountIndexedExtension(const char* path);

// Sets the two peak-memory fields to the process's measured peaks of
// resident and virtual memory (VmHWM and VmPeak of /proc/self/status) in MB,
// rounded; leaves them as they are when the file cannot be read.
void MeasurePeakMemory();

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
