// Arbitrary bytes as a configuration file: the reader must load or refuse
// them without a crash, a hang or a sanitizer report. Seeds: the files in
// tests/indexer/engine/fixtures/config.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "indexer/engine/config_lists.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/plugin_settings.h"

namespace {

class QuietLogger : public LoggerInterface {
 public:
  int32_t Log(const char* text, int32_t) override { return text[0] == '\0' ? 0 : 1; }
  void ClearBuffer() override {}
  int32_t WriteBufferRecord(const char*, int32_t, time_t) override { return 0; }
  bool SetLogFileName(const char*) override { return true; }
  bool SetLogToFile(bool) override { return true; }
  void SetEchoToConsole(bool) override {}
  void SetReservedFlag(int32_t) override {}
  void SetBuffer(uint8_t*, size_t, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietLogger logger;
  static const std::string path = "/tmp/vesk_config_fuzz_" + std::to_string(getpid()) + ".vcfg";
  SetActiveLogger(&logger);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  snprintf(ProgramFolder, sizeof ProgramFolder, "%s", "/opt/vesk");
  InitStartupLimits();
  ResetPluginSettings();
  ReadConfigFile(path.c_str());
  FreeConfigLists();
  return 0;
}
