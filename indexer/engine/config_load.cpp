#include "indexer/engine/config_load.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "indexer/engine/config_reader.h"
#include "indexer/engine/config_writer.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/platform/crc64.h"

namespace {

constexpr int kFrontEndAttachGraceMs = 300;
constexpr int kFrontEndAttachPollMs = 2;

}  // namespace

void StoreConfigChecksum() {
  uint64_t checksum = 0;
  Crc64(&g_Config, &checksum, sizeof g_Config);
  g_ConfigChecksum = checksum;
}

bool LoadConfig(const char* path) {
  ResetPluginSettings();
  LogMessage("InitPluginSupport", LOG_INIT);
  InitPluginSupport();
  if (path == nullptr || !ReadConfigFile(path)) {
    fflush(stdout);
    // A front end that started the engine attaches right after the launch
    // line: it is given a moment to, so that it reads the reason from the log
    // rather than from the engine's standard output.
    for (int waited = 0; waited < kFrontEndAttachGraceMs && SharedStatusAttachCount() == 1;
         waited += kFrontEndAttachPollMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kFrontEndAttachPollMs));
    }
    // The engine's own segments end with it, also when no front end is
    // there to remove them; then what it logged goes to standard output.
    PrintUnreadLogWhenAlone();
    LoggerInterface* logger = ActiveLogger();
    if (logger != nullptr) logger->SetBuffer(nullptr, 0, 0);
    ReleaseSharedStatus();
    ReleaseSharedLogBuffer();
    exit(EXIT_CONFIG_FAILED);
  }
  if (g_Config.LogDebugMode) {
    LoggerInterface* logger = ActiveLogger();
    if (logger != nullptr) logger->SetLogToFile(true);
  }
  if (path != ConfigFilePath) snprintf(ConfigFilePath, sizeof ConfigFilePath, "%s", path);
  LogPrintf(LOG_INIT, "Config file loaded: %s", ConfigFilePath);
  StoreConfigChecksum();
  return true;
}

bool SaveConfig(const char* path) {
  if (!WriteConfigFile(path)) return false;
  LogPrintf(LOG_INIT, "Config file saved: %s", path);
  StoreConfigChecksum();
  return true;
}
