#include "indexer/engine/engine_state.h"

#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/engine/shared_status.h"

char ProgramFolder[kEnginePathSize];
char LogFilePath[kEnginePathSize];
char MagicFilePath[kEnginePathSize];
char ConfigFilePath[kEnginePathSize];
int32_t ProjectId = 0;

std::atomic<uint32_t> CurrentEngineStatus{STATUS_READY};
std::atomic<uint8_t> StopRequested{1};
std::atomic<uint8_t> UserStopped{0};
std::atomic<uint32_t> MaxFilesReached{0};
std::atomic<uintptr_t> IndexThreadHandle{0};
std::atomic<int32_t> StartedDownloadThreads{0};
std::atomic<int32_t> EngineExitCode{0};

EventObject* PauseEvent = nullptr;

std::mutex StopMutex;
std::mutex DataWriteMutex;
std::mutex UrlHistoryMutex;
std::mutex PauseMutex;
std::mutex FinalizeMutex;

namespace {

uint8_t g_Paused = 0;
std::atomic<bool> g_FinishRequested{false};

bool SpiderMode() { return g_Config.CurrentMode == 1; }

const char* RunOutcomeText(int32_t code) {
  switch (code) {
    case EXIT_OUT_OF_MEMORY: return "indexing ran out of memory";
    case EXIT_LIMIT_REACHED: return "the maximum number of files was reached";
    case EXIT_NOTHING_TO_INDEX: return "nothing was found to index";
    case EXIT_FINALISE_FAILED: return "finalisation failed (see the errors above)";
    default: return "the run did not complete";
  }
}

void LogRunOutcome() {
  int32_t code = EngineExitCode.load();
  if (code == EXIT_OK) return;
  LogPrintf(LOG_INFO, "%s%d: %s", kRunOutcomeLogPrefix, code, RunOutcomeText(code));
}

}  // namespace

void PauseIndexing() {
  std::lock_guard<std::mutex> stop(StopMutex);
  std::lock_guard<std::mutex> dataWrite(DataWriteMutex);
  std::lock_guard<std::mutex> pause(PauseMutex);
  ResetEvent(PauseEvent);
  g_Paused = 1;
  if (SpiderMode()) PauseDownloadThreads();
}

void ResumeIndexing() {
  std::lock_guard<std::mutex> stop(StopMutex);
  std::lock_guard<std::mutex> dataWrite(DataWriteMutex);
  std::lock_guard<std::mutex> pause(PauseMutex);
  if (SpiderMode()) ResumeDownloadThreads();
  g_Paused = 0;
  SetEvent(PauseEvent);
}

bool IsPaused() {
  std::lock_guard<std::mutex> pause(PauseMutex);
  return g_Paused != 0;
}

void SetStopFlag(uint8_t value) {
  std::lock_guard<std::mutex> stop(StopMutex);
  StopRequested = value;
}

void SetStatus(int32_t thread, int32_t code, const char* /*text*/, bool enable) {
  if (thread == 0) {
    // A run paused while a page was in hand stays paused when that page ends.
    if (code == STATUS_INDEXING && IsPaused()) return;
    CurrentEngineStatus = static_cast<uint32_t>(code);
  } else if (thread > 0 && enable) {
    SetDownloadThreadStatus(thread - 1, code);
  }
}

void ReportMaxFilesReached() {
  MaxFilesReached = 1;
  LogMessage("The maximum number of files to be indexed has been reached", LOG_ERROR);
  EngineExitCode = EXIT_LIMIT_REACHED;
  LogMessage("You will need to adjust the limits in Indexer Configuration to index a bigger site",
             LOG_WARNING);
}

bool BeginIndexThread(void (*run)(void*), void* argument) {
  // A placeholder that no real thread identifier equals.
  constexpr uintptr_t kStarting = 1;
  IndexThreadHandle = kStarting;
  uintptr_t id = _beginthread(run, 0, argument);
  if (id == kThreadStartFailed) {
    IndexThreadHandle = 0;
    return false;
  }
  uintptr_t expected = kStarting;
  IndexThreadHandle.compare_exchange_strong(expected, id);
  return true;
}

void HandOverRunEnd() {
  LogRunOutcome();
  bool locked = LockSharedStatus();
  SharedStatusBlock* block = locked ? SharedStatus() : nullptr;
  if (block != nullptr) {
    // A command the front end wrote and the loop has not taken yet stays;
    // the finish request below ends the loop after it is handled.
    CompareExchangeSharedWord(block->command, CMD_NONE, CMD_FINISH);
    StoreSharedWord(block->engineStatus, STATUS_COMPLETED);
  }
  // Raised while the lock is still held: the poll that sees it comes after
  // the command word was written and takes the 7, so none is left in the
  // word after the loop has ended (a front end waits for the word to clear).
  RequestFinish();
  if (locked) UnlockSharedStatus();
}

bool FinishRequested() { return g_FinishRequested.load(); }
void RequestFinish() { g_FinishRequested = true; }
