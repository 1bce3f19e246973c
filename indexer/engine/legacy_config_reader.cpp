// Files of versions 2 and 3 are recognised but not read yet: they fail to
// load with a message that says what to do.
#include "indexer/engine/legacy_config_reader.h"

#include <cstdio>
#include <cstring>

#include "indexer/engine/logging.h"

bool ReadLegacyConfigFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char mark[5];
  size_t got = fread(mark, 1, sizeof mark, file);
  fclose(file);
  const char* reason;
  if (got < sizeof mark) {
    reason = "Unable to check version control of .vcfg file format";
  } else if (memcmp(mark, "__2_1", 5) == 0 || memcmp(mark, "__3_0", 5) == 0) {
    reason =
        "Configuration files of versions 2 and 3 are not supported by this build. Save the "
        "configuration again in the current format.";
  } else if (mark[0] == '_' && mark[1] == '_') {
    reason =
        "Invalid VCFG file format. Possible single-byte (ANSI) file when double-byte (Unicode) "
        "is expected.";
  } else {
    reason = "Could not find expected [STARTDIR] section.";
  }
  LogPrintf(LOG_ERROR, "Failed to load config file: %s", path);
  LogPrintf(LOG_WARNING, "%s", reason);
  LogMessage("Please refer to documentation for correct .vcfg file format", LOG_WARNING);
  return false;
}
