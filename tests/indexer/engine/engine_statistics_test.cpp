// The run counters' counting operations and the index summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "tests/support/capture_logger.h"

namespace {

class EngineStatisticsTest : public ::testing::Test {
 protected:
  // The settings, the extension table and the counters are globals shared by every test in the
  // process, so each test starts by putting them back to a known state.
  void SetUp() override {
    ResetConfig();
    // With no rows in use, the first AddScanExtension of a test gets row 0, which the tests rely
    // on when they read extensionCounts[0].
    g_ScanExtensionCount = 0;
    ResetRunStatistics();
    g_Stats.secondWordCounter = 0;
    g_Config.CurrentMode = 0;
    g_Config.ScanNoExtension = 0;
    SetActiveLogger(&logger_);
  }
  // The active logger is a pointer to a member of this fixture, so it must be cleared before the
  // fixture object goes away.
  void TearDown() override { SetActiveLogger(nullptr); }

  // Empties the capture first, so the returned lines come from this one call, and checks that each
  // of them was logged as LOG_SUMMARY.
  std::vector<std::string> Summary(const IndexSummarySources& sources = {}) {
    logger_.messages.clear();
    logger_.types.clear();
    LogIndexSummary(sources);
    for (int32_t type : logger_.types) EXPECT_EQ(type, LOG_SUMMARY);
    return logger_.messages;
  }

  // Compares whole lines, so a count with extra digits or text after it does not pass as a match.
  static bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
      if (l == line) return true;
    }
    return false;
  }

  CaptureLogger logger_;
};

TEST_F(EngineStatisticsTest, ExtensionCountsFollowTheRowsInUse) {
  ASSERT_EQ(AddScanExtension(".html", ""), 0);
  ASSERT_EQ(AddScanExtension(".txt", ""), 1);
  CountIndexedExtension("/site/a.HTML");
  // The query is cut off before the extension is looked for: this counts as .txt, not as ".5" from
  // "id=1.5".
  CountIndexedExtension("http://x/page.txt?id=1.5");
  CountIndexedExtension("/site/report.pdf;jsessionid=1");
  CountIndexedExtension("/site/README");
  EXPECT_EQ(g_Stats.extensionCounts[0].load(), 1);
  EXPECT_EQ(g_Stats.extensionCounts[1].load(), 1);
  EXPECT_EQ(g_Stats.noExtensionFiles.load(), 0);  // #SCAN_NOEXTENSION off
  g_Config.ScanNoExtension = 1;
  CountIndexedExtension("/site/README");
  // With the option on, an extension without a row is counted together with files that have none,
  // so README and report.pdf make 2.
  CountIndexedExtension("/site/report.pdf");
  EXPECT_EQ(g_Stats.noExtensionFiles.load(), 2);
}

TEST_F(EngineStatisticsTest, SummaryOfAnOfflineRunThatIndexedNothing) {
  std::vector<std::string> lines = Summary();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "INDEX SUMMARY");
  EXPECT_TRUE(Contains(lines, "Files indexed: 0"));
  EXPECT_FALSE(Contains(lines, "Files downloaded: 0"));
  for (const std::string& line : lines) {
    // With no file indexed there is nothing to divide by, so the averages are left out, as are the
    // spider lines.
    EXPECT_EQ(line.find("Avg."), std::string::npos) << line;
    EXPECT_EQ(line.find("URLs"), std::string::npos) << line;
  }
  EXPECT_EQ(lines.back(), "File extensions: ");
}

TEST_F(EngineStatisticsTest, SummaryOfASpiderRunWithPages) {
  g_Config.CurrentMode = 1;
  g_Config.ScanNoExtension = 1;
  AddScanExtension(".html", "");
  g_Stats.filesIndexed = 4;
  g_Stats.wordsIndexed = 10;
  g_Stats.extensionCounts[0] = 4;
  // 5 * 1073741824 + 7 = 5368709127, the figure expected below; a 32-bit counter would lose the
  // upper part.
  g_Stats.bytesScanned = 5ull * 1024 * 1024 * 1024 + 7;  // above 4 GiB
  IndexSummarySources sources;
  sources.hasDictionary = true;
  sources.dictionaryWords = 6;
  sources.dictionaryVariants = 2;
  sources.hasSpiderQueue = true;
  sources.spiderQueueCount = 9;
  std::vector<std::string> lines = Summary(sources);
  // Writing the summary also stores the dictionary's word count in the run counters.
  EXPECT_EQ(g_Stats.uniqueWords.load(), 6);
  // Unique words per page is 6 / 4 = 1.50 with two decimals, while words per page is 10 / 4 = 2.5,
  // printed as the whole number 2.
  for (const char* expected :
       {"Files downloaded: 0", "Unique words found: 6", "Variant words found: 2",
        "Total words found: 10", "Avg. unique words per page: 1.50", "Avg. words per page: 2",
        "URLs in spider queue: 9", "Total bytes scanned/downloaded: 5368709127",
        "    .html indexed: 4", "    No extensions indexed: 0"}) {
    EXPECT_TRUE(Contains(lines, expected)) << expected << "\n" << logger_.All();
  }
}

}  // namespace
