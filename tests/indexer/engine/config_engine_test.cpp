// VeskEngine with a configuration file that cannot be loaded: the reason on
// its console and in its log file, and exit code 3.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/indexer/engine/config_test_support.h"

namespace {

// Runs the built engine as a separate process on configuration files it must refuse, and checks
// its exit code, its console text and its log. Each case copies the program folder to a temporary
// one, starts the engine there and then reads the log files from that copy, so the folder has to
// exist until the last check.
struct EngineRun {
  int exitCode;
  std::string console;
};

EngineRun RunEngine(const std::string& folder, const std::string& config) {
  // The engine is started from inside the copy. A run that hangs is ended after 60 seconds with
  // timeout's own exit code, so it fails the comparison with 3.
  ShellRun run = RunShell("cd '" + folder + "' && timeout 60 ./VeskEngine -c -o '" + config +
                          "' -debug");
  return {run.exitCode, run.output};
}

std::string ReadLogFiles(const std::string& folder) {
  std::string all;
  // The wildcard stands outside the quotes so that the shell expands it. With no log file the
  // result is empty.
  FILE* pipe = popen(("cat '" + folder + "'/temp/*.txt 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  pclose(pipe);
  return all;
}

TEST(ConfigEngineTest, UnloadableFilesEndTheEngineWithExitCodeThree) {
  const std::string engine = std::string(VESK_DIST_DIR) + "/VeskEngine";
  if (access(engine.c_str(), X_OK) != 0) GTEST_SKIP() << "VeskEngine not built";
  struct Case {
    const char* fixture;
    const char* message;
  };
  const Case cases[] = {
      {"missing_end_line.vcfg", "Invalid skip pages section in config file"},
      {"bad_utf16.vcfg", "Invalid UTF-16 text in config file (line 2)"},
      {"long_line.vcfg", "Line too long in config file (line 2)"},
      {"empty.vcfg", "Unable to check version of .vcfg file format"},
      {"legacy_v3.vcfg", "Could not find expected [SPIDERURL] section."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The engine keys its shared memory on files of its folder: run a copy.
    TempFolder folder;
    // The "/." copies the contents of the folder, not the folder itself, so the program lies
    // directly in the temporary folder.
    ASSERT_EQ(system(("cp -r '" + std::string(VESK_DIST_DIR) + "/.' '" + folder.Path() + "/'").c_str()), 0);
    EngineRun run = RunEngine(folder.Path(), FixturePath(c.fixture));
    EXPECT_EQ(run.exitCode, 3) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_NE(ReadLogFiles(folder.Path()).find(c.message), std::string::npos);
  }
}

}  // namespace
