// Stand-ins for run machinery that is not part of this build yet. Each block
// is replaced by its owner's real definition (and removed from here then).
// A start command without a run still answers with the statuses and log
// lines of a failed run and hands the run's end over to the command loop.
#include "indexer/engine/run_hooks.h"

#include "indexer/engine/engine_state.h"
#include "indexer/engine/logging.h"

namespace {

void UnavailableRun(void* modeName) {
  LogPrintf(LOG_ERROR, "%s indexing is not available in this build", static_cast<const char*>(modeName));
  LogMessage("Indexing failed", LOG_INFO);
  SetStopFlag(1);
  IndexThreadHandle = 0;
  HandOverRunEnd();
}

void StartUnavailableRun(char* modeName) {
  if (!BeginIndexThread(UnavailableRun, modeName))
    LogMessage("Failed to start indexing thread", LOG_ERROR);
}

}  // namespace

// --- incremental run ---
void StartIncrementalRun() {
  static char mode[] = "Incremental";
  StartUnavailableRun(mode);
}


