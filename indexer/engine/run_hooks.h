// Entry points of the run machinery that the engine spine calls but other
// parts of the indexer provide: the offline and spider runs, the page-data
// load, page deletion, converter detection and the download threads. This
// header is the one way the engine reaches the layers above it: each hook is
// declared here and defined by the layer that owns it (the programs link the
// layers as one group). Until those parts exist, run_hooks.cpp holds
// stand-ins that keep the protocol answering.
#pragma once

#include <cstdint>

#include "indexer/engine/shared_status.h"

// Start command in offline mode (#CURRENTMODE 0, acquire/offline.cpp):
// removes one trailing '/' from #STARTDIR and #OUTDIR and starts the offline
// index thread. The thread handle stays set until the thread has finished
// its whole run (finalisation included), so a second start is refused
// meanwhile.
void StartOfflineThread();
// Start command in spider mode (#CURRENTMODE 1): starts the spider index
// thread (BeginIndexThread).
void StartSpiderThread();
// Start command with the incremental or update start option: this build
// merges no new pages into an existing index, so the run fails at once
// ("Incremental indexing is not available in this build") and touches no
// file; its end is handed over like any run's.
void StartIncrementalRun();
// Command 8: starts the thread that loads the existing index's page data
// into the page-data segment.
void StartPageDataThread();
// Command 9, on the main thread: deletes the pages named by the argument
// text of the command line from the existing index; true on success.
bool DeletePages(const char* argumentText);
// Detects the converter programs in the plugins folder and marks the file
// types they support (converter_runner.cpp).
void InitPluginSupport();
// Pause and resume of the spider's download threads.
void PauseDownloadThreads();
void ResumeDownloadThreads();
// Sets the state code of download thread `index` (0-based).
void SetDownloadThreadStatus(int32_t index, int32_t code);

// What the command loop publishes for one running download thread.
struct DownloadThreadSnapshot {
  uint32_t status;          // DownloadThreadRecord::GetStatus
  uint64_t bytesReceived;
  uint64_t bytesExpected;
  char url[kSharedUrlFieldSize];  // current URL, at most 2,083 characters
};
// Fills the snapshot of download thread `index` (0-based, below
// StartedDownloadThreads); false when the records do not exist.
bool GetDownloadThreadSnapshot(int32_t index, DownloadThreadSnapshot* out);
