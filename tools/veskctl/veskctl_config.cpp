/*
 * Implements two one-shot commands that report failure through their return code and standard
 * error, so standard output carries only the result. The configuration command works on global
 * engine state: it makes sure a logger and the program folder are set, resets limits and plugin
 * settings, then reads the file into that state, from which it is either saved or dumped. The
 * password command touches none of this and goes from input line to checks to scrambled output.
 */
#include "tools/veskctl/veskctl_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "indexer/engine/config_dump.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/config_load.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/plugin_settings.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/platform/codes.h"

namespace {

// Hands the reader's messages to standard error, one line each.
class StderrLogger : public LoggerInterface {
 public:
  int32_t Log(const char* text, int32_t) override {
    fprintf(stderr, "%s\n", text);
    return 0;
  }
  void ClearBuffer() override {}
  int32_t WriteBufferRecord(const char*, int32_t, time_t) override { return 0; }
  bool SetLogFileName(const char*) override { return true; }
  bool SetLogToFile(bool) override { return true; }
  void SetEchoToConsole(bool) override {}
  void SetReservedFlag(int32_t) override {}
  void SetBuffer(uint8_t*, size_t, size_t) override {}
};

// Longest password of a configuration file (#AUTHINFO, #COOKIEPASSNAME);
// the FTP and PDF passwords keep their first 40 characters.
constexpr size_t kMaxPassword = 50;
constexpr size_t kMaxShortPassword = 40;

// The program folder is veskctl's own folder, which it shares with the
// engine, so that folder-relative defaults read as the engine's would.
void SetProgramFolderFromExecutable() {
  if (ProgramFolder[0] != '\0') return;
  char self[kEnginePathSize];
  // readlink adds no terminator, so one byte is held back for the one written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  char* slash = strrchr(self, '/');
  if (slash != nullptr) *slash = '\0';
  snprintf(ProgramFolder, sizeof ProgramFolder, "%s", self);
}

}  // namespace

int RunConfigCommand(const char* path, const char* saveTo) {
  // Static because its address is handed over as the active logger and must stay valid after this
  // function returns.
  static StderrLogger logger;
  if (ActiveLogger() == nullptr) SetActiveLogger(&logger);
  SetProgramFolderFromExecutable();
  // The engine's order: limits, converter settings and detection, the file.
  InitStartupLimits();
  ClearUnsupportedExtensions();
  ResetPluginSettings();
  InitPluginSupport();
  if (!ReadConfigFile(path)) {
    fprintf(stderr, "Configuration not loaded: %s\n", path);
    return EXIT_CONFIG_FAILED;
  }
  if (saveTo != nullptr) {
    if (!SaveConfig(saveTo)) {
      fprintf(stderr, "Configuration not saved: %s\n", saveTo);
      return 1;
    }
    return 0;
  }
  DumpConfig(stdout);
  fflush(stdout);
  return 0;
}

int RunScrambleCommand() {
  char line[256];
  if (fgets(line, sizeof line, stdin) == nullptr) {
    fputs("No password given on standard input\n", stderr);
    return 1;
  }
  // Cuts at the first CR or LF, so "abc\r\n" gives length 3; input ending without a newline keeps
  // its full length.
  size_t length = strcspn(line, "\r\n");
  line[length] = '\0';
  if (length == 0) {
    fputs("The password is empty\n", stderr);
    return 1;
  }
  if (length > kMaxPassword) {
    fprintf(stderr, "The password is longer than %zu characters\n", kMaxPassword);
    return 1;
  }
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative; as unsigned it is 195 and fails
    // the upper bound.
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c > 0x7E) {
      fputs("The password may hold printable ASCII characters only\n", stderr);
      return 1;
    }
  }
  // A 45-character password passes with this note, while 51 characters were already refused above.
  if (length > kMaxShortPassword) {
    fprintf(stderr, "Note: FTP and PDF passwords keep only their first %zu characters\n",
            kMaxShortPassword);
  }
  ScramblePassword(line);
  fprintf(stdout, "%s\n", line);
  return 0;
}
