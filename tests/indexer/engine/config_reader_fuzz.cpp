// Arbitrary bytes as a configuration file: the reader must load or refuse
// them without a crash, a hang or a sanitizer report. Seeds: the files in
// tests/indexer/engine/fixtures/config.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/indexer/engine/config_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CaptureLogger logger;
  logger.messages.clear();
  logger.types.clear();
  static const std::string path = "/tmp/vesk_config_fuzz_" + std::to_string(getpid()) + ".vcfg";
  SetActiveLogger(&logger);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  LoadLikeEngine(path);
  FreeConfigLists();
  return 0;
}
