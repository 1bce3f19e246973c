// Shared fixture of the settings-file, language-file and deployment tests: a
// private program folder and output folder, the settings record at its
// defaults, and a logger that keeps every message for inspection.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "tests/support/capture_logger.h"
#include "tests/support/test_files.h"

namespace vesk_test {


inline bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A private program folder (with lang/, scripts/CGI/, extras/) and output
// folder under a fresh temporary folder; the settings record at defaults
// with #OUTDIR set; the capture logger active.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk_settingsfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    program_ = root_ + "/program";
    out_ = root_ + "/out";
    for (const char* dir : {"", "/lang", "/scripts", "/scripts/CGI", "/extras"})
      ASSERT_EQ(mkdir((program_ + dir).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
    std::snprintf(ProgramFolder, sizeof ProgramFolder, "%s", program_.c_str());
    ResetConfig();
    std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", out_.c_str());
    EngineExitCode = 0;
    SetActiveLogger(&logger_);
  }
  void TearDown() override {
    SetActiveLogger(nullptr);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Copies a file of the source tree into the program folder.
  void InstallFromSource(const std::string& relative, const std::string& into) {
    WriteWholeFile(program_ + "/" + into, ReadWholeFile(std::string(VESK_SOURCE_DIR) + "/" + relative));
  }

  std::string root_, program_, out_;
  CaptureLogger logger_;
};

}  // namespace vesk_test
