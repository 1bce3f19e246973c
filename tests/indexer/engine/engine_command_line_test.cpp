// The engine's command line: options by first letter or whole word, the
// configuration path, the project id and the usage exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/codes.h"

namespace {

struct Parsed {
  int32_t result;
  CommandLineRequest request;
  std::string config;
  int32_t projectId;
  uint8_t debug;
};

Parsed Parse(std::vector<std::string> arguments) {
  memset(&g_CommandLine, 0, sizeof g_CommandLine);
  ConfigFilePath[0] = '\0';
  ProjectId = 0;
  g_Config.LogDebugMode = 0;
  snprintf(ProgramFolder, sizeof ProgramFolder, "%s", "/opt/vesk");
  arguments.insert(arguments.begin(), "/opt/vesk/VeskEngine");
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    storage.emplace_back(argument.begin(), argument.end());
    storage.back().push_back('\0');
  }
  for (auto& text : storage) argv.push_back(text.data());
  Parsed parsed;
  parsed.result = ParseCommandLine(argv.data(), static_cast<int32_t>(argv.size()));
  parsed.request = g_CommandLine;
  parsed.config = ConfigFilePath;
  parsed.projectId = ProjectId;
  parsed.debug = g_Config.LogDebugMode;
  return parsed;
}

TEST(EngineCommandLine, OptionsByFirstLetterOrWord) {
  for (const char* spider : {"-s", "-Spider", "-sx"}) {
    Parsed p = Parse({"x.vcfg", spider});
    EXPECT_EQ(p.result, kCommandLineOk) << spider;
    EXPECT_EQ(p.request.spider, 1) << spider;
    EXPECT_EQ(p.request.autoRun, 1) << spider;
  }
  Parsed addPage = Parse({"x.vcfg", "-o", "-addPage", "/var/www/a.html"});
  EXPECT_EQ(addPage.result, kCommandLineOk);
  EXPECT_EQ(addPage.request.addPage, 1);
  EXPECT_EQ(addPage.request.incremental, 1);
  EXPECT_STREQ(addPage.request.argumentText, "/var/www/a.html");

  Parsed deletePages = Parse({"x.vcfg", "-deletepages", "list.txt"});
  EXPECT_EQ(deletePages.request.deletePages, 1);
  EXPECT_EQ(deletePages.request.fromFile, 1);

  // -deletepagex is neither delete option; its first letter makes it -debug.
  Parsed debug = Parse({"x.vcfg", "-deletepagex"});
  EXPECT_EQ(debug.request.deletePages, 0);
  EXPECT_EQ(debug.debug, 1);

  // -a alone is an invalid option: reported, and parsing goes on.
  Parsed invalid = Parse({"-a", "x.vcfg"});
  EXPECT_EQ(invalid.result, kCommandLineOk);
  EXPECT_EQ(invalid.config, "/opt/vesk/x.vcfg");
}

TEST(EngineCommandLine, ConfigPathAndProjectId) {
  EXPECT_EQ(Parse({"site.vcfg"}).config, "/opt/vesk/site.vcfg");
  EXPECT_EQ(Parse({"./site.vcfg"}).config, "./site.vcfg");
  EXPECT_EQ(Parse({"a.vcfg", "b.vcfg"}).config, "/opt/vesk/b.vcfg");
  Parsed withId = Parse({"-p", "7", "x.vcfg"});
  EXPECT_EQ(withId.projectId, 7);
  EXPECT_EQ(withId.config, "/opt/vesk/x.vcfg");
  EXPECT_STREQ(withId.request.argumentText, "");
  // A path that does not fit the path field is refused, not cut.
  EXPECT_EQ(Parse({"/" + std::string(400, 'd') + ".vcfg"}).result, EXIT_USAGE);
}

TEST(EngineCommandLine, UsageErrors) {
  const struct {
    std::vector<std::string> arguments;
    int32_t result;
  } cases[] = {
      {{"-s"}, EXIT_USAGE},                       // argc below 3
      {{"x.vcfg", "-u"}, EXIT_USAGE},             // argc below 4
      {{"x.vcfg", "-s", "-addpage"}, EXIT_USAGE}, // no page to add
      {{"x.vcfg", "-deletepage"}, EXIT_USAGE},
      {{"x.vcfg", "-p"}, EXIT_USAGE},             // -p without its value
      {{"x.vcfg", "-c"}, EXIT_CONFIG_FAILED},     // console mode needs more
      {{"x.vcfg", "-o", "-u"}, EXIT_USAGE},       // offline and update
      {{"x.vcfg", "-s", "-addpage", "not a url"}, EXIT_USAGE},
      {{"x.vcfg", "-s", "-c"}, kCommandLineOk},
      {{"x.vcfg", "-addpage", "not a url", "-s"}, kCommandLineOk},  // URL checked only after -s
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    EXPECT_EQ(Parse(c.arguments).result, c.result) << joined;
  }
  Parsed console = Parse({"x.vcfg", "-s", "-c"});
  EXPECT_EQ(console.request.consoleEcho, 1);
}

}  // namespace
