// `veskctl config` and `veskctl scramble` as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/indexer/engine/config_test_support.h"

namespace {


// The bare path, as access() needs it; commands for the shell put the single quotes around it.
std::string Veskctl() { return std::string(VESK_DIST_DIR) + "/veskctl"; }

class ConfigVeskctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Veskctl().c_str(), X_OK) != 0) GTEST_SKIP() << "veskctl not built";
  }
  TempFolder temp_;
};

TEST_F(ConfigVeskctlTest, PrintsSettingsOrFailsWithExitCodeThree) {
  struct Case {
    std::string file;
    int exitCode;
    std::string expected;
  };
  const Case cases[] = {
      {FixturePath("minimal_utf16.vcfg"), 0, "#OUTPUT:CGI\n"},
      {FixturePath("minimal_8bit.vcfg"), 0, "#EXTENSIONS_START\n.html|FILETYPE:0\n.txt|FILETYPE:1\n"},
      {std::string(VESK_SOURCE_DIR) + "/examples/offline.vcfg", 0, "#CURRENTMODE:0\n"},
      {std::string(VESK_SOURCE_DIR) + "/examples/spider.vcfg", 0, "#CURRENTMODE:1\n"},
      {std::string(VESK_SOURCE_DIR) + "/examples/demo.vcfg", 0, "#OUTPUT:CGI\n"},
      {FixturePath("binary_junk.vcfg"), 3, "Could not find expected [STARTDIR] section."},
      {FixturePath("missing_end_line.vcfg"), 3, "Invalid skip pages section in config file"},
      {FixturePath("nothing_here.vcfg"), 3, "Config file not loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ShellRun run = RunShell("'" + Veskctl() + "' config '" + c.file + "'");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    // RunShell joins standard output and standard error, so the expected text may come from
    // either: a listing line for code 0, an error message for code 3.
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
  }
}

TEST_F(ConfigVeskctlTest, ScrambledLineLoadsAsThePassword) {
  // The single quotes in the shell command keep the space, the backtick and the tilde literal. A
  // single quote inside the password would end that quoting.
  const std::string password = "s3cret pass`word~";
  ShellRun run = RunShell("printf '%s\\n' '" + password + "' | '" + Veskctl() + "' scramble");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::string line = run.output.substr(0, run.output.find('\n'));
  // The scrambled password has no key of its own; it is the line straight after #AUTHINFO.
  std::string file =
      temp_.Write("pw.vcfg", "__7_0\n#USE-AUTH:1\n#AUTHINFO:alice\n" + line + "\n");
  CaptureLogger log;
  SetActiveLogger(&log);
  ASSERT_TRUE(LoadLikeEngine(file)) << log.All();
  SetActiveLogger(nullptr);
  EXPECT_EQ(std::string(g_Config.AuthPassword), password);
  FreeConfigLists();

  ShellRun shown = RunShell("'" + Veskctl() + "' config '" + file + "'");
  EXPECT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.output.find("#AUTHINFO:alice (password set)"), std::string::npos);
  // The listing may tell that a password is set but must not show it.
  EXPECT_EQ(shown.output.find(password), std::string::npos);

  // An empty line and a line with a tab are refused. The tab is already a real one in the C++
  // literal, so %b finds no escape to expand.
  for (const char* bad : {"''", "'tab\there'"}) {
    ShellRun refused = RunShell(std::string("printf '%b\\n' ") + bad + " | '" + Veskctl() + "' scramble");
    EXPECT_EQ(refused.exitCode, 1) << bad << refused.output;
  }
}

}  // namespace
