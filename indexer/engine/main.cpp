// VeskEngine: the console indexing engine that a front end starts and drives
// through shared memory.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "indexer/core/finalize.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/command_loop.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/config_load.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/output_logger.h"
#include "indexer/engine/shared_memory.h"

namespace {

constexpr const char kVersion[] = "Version 7.0";
constexpr const char kBuildLabel[] = "Beta 8";

[[noreturn]] void ExitNow(int code) {
  fflush(stdout);
  exit(code);
}

// argv[0] up to its last '/'. Started by name from the search path, argv[0]
// holds no folder: then the folder of the running executable.
bool FindProgramFolder(const char* argv0) {
  const char* slash = argv0 != nullptr ? strrchr(argv0, '/') : nullptr;
  if (slash != nullptr) {
    size_t length = static_cast<size_t>(slash - argv0);
    if (length >= sizeof ProgramFolder) return false;
    memcpy(ProgramFolder, argv0, length);
    ProgramFolder[length] = '\0';
    return true;
  }
  char executable[4096];
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length <= 0) return false;
  executable[length] = '\0';
  char* last = strrchr(executable, '/');
  if (last == nullptr) return false;
  *last = '\0';
  return snprintf(ProgramFolder, sizeof ProgramFolder, "%s", executable) <
         static_cast<int>(sizeof ProgramFolder);
}

// Appends "_" and the local time (years since 1900, month from 0, day, hour,
// minute, second) to the base name of the path, before its extension.
void AppendDateTimeToFileName(char* path, size_t size) {
  char* slash = strrchr(path, '/');
  char* dot = strrchr(path, '.');
  if (dot == nullptr || (slash != nullptr && dot < slash)) dot = path + strlen(path);
  char extension[64];
  snprintf(extension, sizeof extension, "%s", dot);
  *dot = '\0';
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char stamped[kEnginePathSize];
  int written = snprintf(stamped, sizeof stamped, "%s_%02d%02d%02d%02d%02d%02d%s", path,
                         local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, extension);
  if (written > 0 && static_cast<size_t>(written) < size) {
    memcpy(path, stamped, static_cast<size_t>(written) + 1);
  } else {
    path[0] = '\0';
  }
}

OutputLogger* StartLogger() {
  OutputLogger* logger = nullptr;
  try {
    logger = new OutputLogger();
  } catch (...) {
    logger = nullptr;
  }
  if (logger == nullptr) {
    MessageBox(nullptr, "Could not create the logger", "Failed to initalize dialog window");
    ExitNow(EXIT_USAGE);
  }
  SetActiveLogger(logger);
  logger->SetReservedFlag(1);
  logger->SetLogFileName(LogFilePath);
  if (g_CommandLine.consoleEcho) logger->SetEchoToConsole(true);
  return logger;
}

void LogVersionBanner() {
  LogPrintf(LOG_INFO, "Core Engine: %s (Build: %s)%s on %s", kVersion, kBuildLabel, "", "Linux");
}

}  // namespace

int main(int argc, char** argv) {
  // A front end that closes our standard output must not end the engine.
  signal(SIGPIPE, SIG_IGN);
  ProjectId = 0;
  if (!FindProgramFolder(argc > 0 ? argv[0] : nullptr)) {
    printf("Error: Could not create or access temporary file: %s", argc > 0 ? argv[0] : "");
    ExitNow(EXIT_SHARED_MEMORY);
  }
  InitMessageLock();
  CreateSharedMemoryKeyFiles();
  if (snprintf(LogFilePath, sizeof LogFilePath, "%s%c%s%ccore_%s", ProgramFolder, '/', "temp", '/',
               "indexlog.txt") >= static_cast<int>(sizeof LogFilePath)) {
    LogFilePath[0] = '\0';
  } else {
    AppendDateTimeToFileName(LogFilePath, sizeof LogFilePath);
  }
  if (snprintf(MagicFilePath, sizeof MagicFilePath, "%s%cvesk.mg", ProgramFolder, '/') >=
      static_cast<int>(sizeof MagicFilePath)) {
    MagicFilePath[0] = '\0';
  }
  ConfigFilePath[0] = '\0';
  // g_Config starts zeroed (static storage): clearing it again would touch
  // all of its 1.1 MiB, most of which a configuration never fills.

  int32_t parsed = ParseCommandLine(argv, argc);
  if (parsed != kCommandLineOk) ExitNow(parsed);

  OutputLogger* logger = StartLogger();
  if (RemoveUnattachedSegments()) {
    LogMessage("Successfully cleaned up unattached shared memory segments.", LOG_DEBUG);
  }
  CreateSharedStatus(ProjectId);
  CreateSharedLogBuffer(ProjectId, kSharedLogBufferSize);
  logger->SetBuffer(SharedLogArea(), kSharedLogUsableSize, 0);
  logger->SetCloseAfterWrite(true);
  logger->SetUseSharedLock(true);

  printf("Vesk engine launch success\n");
  fflush(stdout);

  PauseEvent = CreateEvent(1, 0);
  LogVersionBanner();
  ClearUnsupportedExtensions();
  InitStartupLimits();
  LoadConfig(ConfigFilePath);
  FinishInterruptedSwap();
  InitWordPositionWeights();
  // The engine ends in ShutdownEngine's exit, which frees the table then
  // (the command loop sits below the layer that owns it).
  std::atexit(FreeWordPositionWeights);

  g_CommandLine.incremental = 0;
  CommandLoop();
  ShutdownEngine(true);
}
