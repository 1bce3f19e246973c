#include "indexer/engine/command_loop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/platform/platform_thread.h"

namespace {

void StartRun(SharedStatusBlock* block) {
  g_CommandLine.incremental = LoadSharedWord(block->optionIncremental) == 1;
  g_CommandLine.update = LoadSharedWord(block->optionUpdate) == 1;
  // One run per process: after a run has ended the engine only waits for quit.
  if (IndexThreadHandle.load() != 0 || FinishRequested()) {
    LogMessage("Core engine has already started", LOG_DEBUG);
    return;
  }
  SetStopFlag(0);
  if (g_CommandLine.incremental || g_CommandLine.update) {
    StartIncrementalRun();
  } else if (g_Config.CurrentMode == 1) {
    StartSpiderThread();
  } else {
    StartOfflineThread();
  }
}

void Stop() {
  if (StopRequested.load() == 1) return;
  LogMessage("Core engine stopping...", LOG_DEBUG);
  CurrentEngineStatus = STATUS_STOPPING;
  UserStopped = 1;
  SetStopFlag(1);
  if (IsPaused()) ResumeIndexing();
}

// Carries out one command; true when the loop is to finish after this poll.
bool HandleCommand(SharedStatusBlock* block, uint32_t command) {
  switch (command) {
    case CMD_PAUSE:
      PauseIndexing();
      LogMessage("Indexing paused. Waiting to be resumed...", LOG_INFO);
      SetStatus(0, STATUS_PAUSED);
      break;
    case CMD_RESUME:
      SetStatus(0, STATUS_READY);
      ResumeIndexing();
      break;
    case CMD_STOP:
      Stop();
      break;
    case CMD_QUIT:
      ShutdownEngine(false);
    case CMD_START:
      StartRun(block);
      break;
    case CMD_FINISH:
      return true;
    case CMD_LOAD_PAGE_DATA:
      if (LoadSharedWord(block->engineStatus) != STATUS_BUSY) {
        StoreSharedWord(block->pageDataCount, 0);
        StoreSharedWord(block->pageDataSize, 0);
        StartPageDataThread();
      }
      break;
    case CMD_DELETE_PAGES:
      // On the main thread with the status lock held: the block stands
      // still until the deletion has ended.
      CurrentEngineStatus = STATUS_BUSY;
      CurrentEngineStatus = DeletePages(g_CommandLine.argumentText) ? STATUS_DONE : STATUS_FAILED;
      break;
    default:
      break;
  }
  return false;
}

void PublishDownloadThreads(SharedStatusBlock* block) {
  int32_t running = StartedDownloadThreads.load();
  if (running < 0) running = 0;
  if (running > kMaxDownloadThreads) running = kMaxDownloadThreads;
  StoreSharedWord(block->runningThreads, static_cast<uint32_t>(running));
  size_t urlOffset = 0;
  for (int32_t i = 0; i < running; ++i) {
    DownloadThreadSnapshot snapshot;
    memset(&snapshot, 0, sizeof snapshot);
    if (!GetDownloadThreadSnapshot(i, &snapshot)) break;
    StoreSharedWord(block->threadStates[i], snapshot.status);
    StoreSharedWord(block->bytesReceived[i], static_cast<uint32_t>(snapshot.bytesReceived));
    StoreSharedWord(block->bytesExpected[i], static_cast<uint32_t>(snapshot.bytesExpected));
    snapshot.url[kSharedUrlFieldSize - 1] = '\0';
    size_t length = strlen(snapshot.url) + 1;
    if (urlOffset + length > sizeof block->threadUrls) break;
    memcpy(block->threadUrls + urlOffset, snapshot.url, length);
    urlOffset += length;
  }
}

// One poll: takes and carries out a command and publishes the engine
// status; a periodic or the last one also publishes the threads, the
// heartbeat and the statistics. True when the loop is to finish. False without anything done
// when the status lock is busy.
bool Poll(bool periodic, bool* done) {
  *done = false;
  if (!TryLockSharedStatus()) return false;
  SharedStatusBlock* block = SharedStatus();
  if (block == nullptr) return false;
  *done = true;
  // Taken and cleared in one step: a command written meanwhile is not lost.
  uint32_t command = ExchangeSharedWord(block->command, CMD_NONE);
  bool finish = HandleCommand(block, command) || FinishRequested();
  StoreSharedWord(block->engineStatus, CurrentEngineStatus.load());
  // The last poll publishes everything too: the run's final counters come
  // before the wait for quit.
  if (periodic || finish) {
    PublishDownloadThreads(block);
    StoreSharedWord(block->heartbeat, LoadSharedWord(block->heartbeat) + 1);
    MeasurePeakMemory();
    UpdateSharedStatus(g_Stats);
  }
  UnlockSharedStatus();
  return finish;
}

// True when the front end has written a command the engine has not taken.
bool CommandWaiting() {
  SharedStatusBlock* block = SharedStatus();
  return block != nullptr && LoadSharedWord(block->command) != CMD_NONE;
}

// Ends the process while run threads may still be working: nothing they use
// is freed. Finalisation is not interrupted half way, no thread is inside
// the logger, and the segments are removed before the process ends.
[[noreturn]] void AbortWithRunActive() {
  FinalizeMutex.lock();
  LockMessageLock();
  ReleaseSharedStatus();
  ReleaseSharedLogBuffer();
  fflush(stdout);
  _exit(EXIT_OK);
}

}  // namespace

void CommandLoop() {
  // The first periodic poll comes at once, the next ones every
  // kCommandPollMilliseconds; a command is taken at the next check.
  uint64_t nextPeriodic = MonotonicMilliseconds();
  for (;;) {
    uint64_t now = MonotonicMilliseconds();
    bool periodic = now >= nextPeriodic;
    if (periodic || CommandWaiting() || FinishRequested()) {
      bool done = false;
      if (Poll(periodic, &done)) return;
      if (periodic && done) {
        nextPeriodic += kCommandPollMilliseconds;
        if (nextPeriodic <= now) nextPeriodic = now + kCommandPollMilliseconds;
      }
    }
    Sleep(kCommandCheckMilliseconds);
  }
}

void ShutdownEngine(bool waitForQuit) {
  if (waitForQuit) {
    // Status 17 is published every kCommandPollMilliseconds; the quit
    // command is looked for at every check.
    uint64_t nextPublish = MonotonicMilliseconds();
    uint64_t aloneSince = 0;
    for (;;) {
      uint64_t now = MonotonicMilliseconds();
      if (now >= nextPublish) {
        nextPublish = now + kCommandPollMilliseconds;
        // A front end that was killed never sends quit: an engine left alone
        // on its status segment quits by itself rather than hold its id.
        if (SharedStatusAttachCount() != 1) {
          aloneSince = 0;
        } else if (aloneSince == 0) {
          aloneSince = now;
        } else if (now - aloneSince >= kAloneQuitMilliseconds) {
          LogPrintf(LOG_WARNING, "No front end has been attached for %u seconds since the run "
                    "ended; quitting", kAloneQuitMilliseconds / 1000);
          break;
        }
        if (!LockSharedStatus()) break;
        SharedStatusBlock* block = SharedStatus();
        uint32_t command = CMD_QUIT;
        if (block != nullptr) {
          StoreSharedWord(block->engineStatus, STATUS_WAITING_QUIT);
          StoreSharedWord(block->heartbeat, LoadSharedWord(block->heartbeat) + 1);
          command = LoadSharedWord(block->command);
        }
        UnlockSharedStatus();
        if (command == CMD_QUIT) break;
      }
      SharedStatusBlock* block = SharedStatus();
      if (block == nullptr || LoadSharedWord(block->command) == CMD_QUIT) break;
      Sleep(kCommandCheckMilliseconds);
    }
  }
  if (IndexThreadHandle.load() != 0) AbortWithRunActive();
  UnlockSharedStatus();
  LoggerInterface* logger = ActiveLogger();
  if (logger != nullptr) logger->SetBuffer(nullptr, 0, 0);
  ReleaseSharedStatus();
  ReleaseSharedLogBuffer();
  FreeConfigLists();
  DestroyEvent(PauseEvent);
  PauseEvent = nullptr;
  fflush(stdout);
  exit(EXIT_OK);
}
