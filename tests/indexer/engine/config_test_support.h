// Helpers of the configuration tests: configuration files written to a
// temporary folder, the engine's load steps, and the settings listing split
// into lines.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "indexer/engine/config_dump.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/plugin_settings.h"
#include "tests/support/capture_logger.h"
#include "tests/support/test_files.h"

#ifdef VESK_SOURCE_DIR
inline std::string FixturePath(const std::string& name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/indexer/engine/fixtures/config/" + name;
}
#endif

using vesk_test::TempFolder;

// The engine's steps before a load, then the reader itself.
inline bool LoadLikeEngine(const std::string& path) {
  snprintf(ProgramFolder, sizeof ProgramFolder, "%s", "/opt/vesk");
  InitStartupLimits();
  ClearUnsupportedExtensions();
  ResetPluginSettings();
  return ReadConfigFile(path.c_str());
}

inline std::vector<std::string> DumpLines() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  DumpConfig(out);
  fclose(out);
  std::vector<std::string> lines;
  std::string all(text, size);
  free(text);
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(all.substr(start, end - start));
  }
  return lines;
}

// True when the listing holds these lines one after the other.
inline bool HasLines(const std::vector<std::string>& dump, const std::vector<std::string>& want) {
  if (want.empty()) return true;
  for (size_t i = 0; i + want.size() <= dump.size(); ++i) {
    size_t n = 0;
    while (n < want.size() && dump[i + n] == want[n]) ++n;
    if (n == want.size()) return true;
  }
  return false;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A shell command's exit code and everything it printed (standard output and
// standard error together).
struct ShellRun {
  int exitCode;
  std::string output;
};

inline ShellRun RunShell(const std::string& command) {
  ShellRun run{-1, ""};
  FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
