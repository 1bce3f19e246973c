// Downloaded-page processing: the short-URL boost, META robots, URL kinds,
// duplicates, documents indexed by name, and the time a page of links takes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "indexer/acquire/downloaded_page.h"
#include "tests/indexer/acquire/spider_unit_support.h"

namespace {

struct BoostCase {
  const char* url;
  int32_t setting;
  int32_t boost;
};

TEST(ShortUrlBoostTest, FromShortToLong) {
  const std::string hundred = "http://e.com/" + std::string(87, 'a');
  // The rows for setting 2 agree with 4 - 8x rounded down, and those for setting 1 with 2 - 4x. So
  // x = 0.30 gives 1.6 and a boost of 1, while 0.55 gives -0.4 and a boost of -1; cutting off the
  // fraction would give 0 there. The string hundred is 13 + 87 = 100 characters, so x = 1. Each
  // slash beyond the third counts as ten characters.
  const BoostCase cases[] = {
      {"http://example.com/abcdef.html", 2, 1},  // 30 characters, 3 slashes: x = 0.30
      {"http://example.com/abcdef.html", 1, 0},
      {"http://e.com/", 2, 2},                   // x = 0.13
      {"http://e.com/", 1, 1},
      {"http://e.com/a/b/c/d.html", 2, -1},      // 25 + 30 = 55: x = 0.55
      {hundred.c_str(), 2, -4},
      {hundred.c_str(), 1, -2},
      {"http://e.com/", 0, 0},
      {"", 2, 4},
  };
  for (const BoostCase& c : cases) {
    EXPECT_EQ(ShortUrlBoost(c.url, c.setting), c.boost) << c.url << " " << c.setting;
  }
}

class SpiderPageTest : public SpiderUnitTest {
 protected:
  // Processes a page; whether it was indexed.
  bool Process(const std::string& url, const std::string& body, int32_t type = FILETYPE_HTML,
               int32_t kind = 0) {
    // The local owner keeps the buffer alive until processing has returned.
    auto download = MakeDownload(url, body, type, kind);
    return ProcessDownloadedPage(&download->buffer);
  }
};

TEST_F(SpiderPageTest, MetaRobotsAndUrlKinds) {
  g_Config.ScanRobotsTxt = 1;
  StartSpider();
  const std::string links = "<a href=\"l.html\">l</a>";
  // Indexing and following are decided separately. This page forbids both; the next one forbids
  // only indexing, so it returns false and its link is queued all the same.
  EXPECT_FALSE(Process("http://e.com/both.html",
                       "<head><meta name=\"robots\" content=\"NOINDEX, nofollow\"></head>" + links));
  EXPECT_TRUE(logger_.Has(LOG_SKIPPED,
                          "Not indexing content on page: http://e.com/both.html (meta robots "
                          "\"noindex\" tag found)"));
  EXPECT_TRUE(logger_.Has(LOG_SKIPPED,
                          "Not following links on page: http://e.com/both.html (meta robots "
                          "\"nofollow\" tag found)"));
  EXPECT_TRUE(Queued().empty());
  EXPECT_FALSE(Process("http://e.com/noindex.html",
                       "<head><meta name='robots' content='noindex'></head>" + links));
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/l.html"}));
  // The URL kinds draw the same line without any tag: START_INDEX_ONLY indexes the page and leaves
  // o.html alone, START_FOLLOW_ONLY queues f.html and returns false.
  EXPECT_TRUE(Process("http://e.com/only.html", "<a href=\"o.html\">o</a> words", FILETYPE_HTML,
                      START_INDEX_ONLY));
  EXPECT_TRUE(Queued().empty());
  EXPECT_FALSE(Process("http://e.com/follow.html", "<a href=\"f.html\">f</a> words",
                       FILETYPE_HTML, START_FOLLOW_ONLY));
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/f.html"}));
  EXPECT_TRUE(Process("http://e.com/plain.html", "<title>Plain</title>words " + links));
  EXPECT_TRUE(Queued().empty());  // l.html was queued already
  // Pages held back by a META tag or by their kind are logged but not counted as skipped. Of the
  // five pages, only.html and plain.html were indexed, which makes the 2 below.
  EXPECT_EQ(g_Stats.filesSkipped.load(), 0);
  EXPECT_EQ(g_Stats.pagesProcessed.load(), 2);
  ASSERT_TRUE(Finish());
  std::vector<std::string> lines = Lines(kPageDataTempName);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(Read(kPageDataTempName).find("http://e.com/plain.html"), std::string::npos);
  EXPECT_EQ(Read(kPageDataTempName).find("noindex.html"), std::string::npos);
}

// ScanRobotsTxt governs the META tag as well as robots.txt. With it off, the same tag neither
// stops the page from being indexed nor its link from being queued.
TEST_F(SpiderPageTest, MetaRobotsIgnoredWithoutRobotsSetting) {
  g_Config.ScanRobotsTxt = 0;
  StartSpider();
  EXPECT_TRUE(Process("http://e.com/p.html",
                      "<head><meta name=\"robots\" content=\"noindex,nofollow\"></head>"
                      "<a href=\"x.html\">x</a>"));
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/x.html"}));
}

TEST_F(SpiderPageTest, EmptyDuplicateAndByteOrderMark) {
  g_Config.UseCRC = 1;
  StartSpider();
  // An empty body fails in the conversion to Unicode and is logged as an error, not as a skip.
  // That is why the skip count at the end is 1, for the duplicate alone.
  EXPECT_FALSE(Process("http://e.com/empty.html", ""));
  EXPECT_TRUE(logger_.Has(LOG_ERROR,
                          "Unable to spider index file from http://e.com/empty.html (Failed to "
                          "convert to Unicode)"));
  // The three leading bytes are the UTF-8 byte order mark. The literal works because "s" is no
  // hexadecimal digit; a word beginning with a to f would be read as part of the last escape.
  EXPECT_TRUE(Process("http://e.com/a.html", "\xEF\xBB\xBFsame words"));
  EXPECT_FALSE(Process("http://e.com/b.html", "\xEF\xBB\xBFsame words"));
  EXPECT_TRUE(logger_.Has(
      LOG_SKIPPED, "Skipping http://e.com/b.html (Identical page found: CRC signature matched)"));
  EXPECT_EQ(g_Stats.filesSkipped.load(), 1);
}

TEST_F(SpiderPageTest, DocumentsWithoutConverterAreIndexedByName) {
  // The image below has 2048 bytes and still counts as smaller than 5, so this setting is not
  // measured in bytes.
  g_Config.PluginImgMinFileSize = 5;
  AddScanExtension(".bin", "");
  StartSpider();
  // A small image is skipped before anything is written.
  EXPECT_FALSE(Process("http://e.com/i.gif", std::string(2048, 'g'), FILETYPE_IMAGE));
  EXPECT_TRUE(logger_.Has(
      LOG_SKIPPED,
      "Skipping http://e.com/i.gif (Image filesize smaller than minimum specified)"));
  // A binary file announced but not downloaded: its name only.
  auto download = MakeDownload("http://e.com/files/Annual%20Report.bin", "", FILETYPE_FILENAME_ONLY);
  // The body is empty while the announced size is not, which is the state of a file whose download
  // was left out. Processing must still succeed and must not take it for an empty page.
  download->buffer.byteCount = 123456;
  EXPECT_TRUE(ProcessDownloadedPage(&download->buffer)) << logger_.All();
  EXPECT_TRUE(logger_.Has(LOG_INDEXED, "Indexing filename only for binary file"));
  ASSERT_TRUE(Finish());
  // The indexed name is the last part of the URL with its escapes undone: Annual%20Report.bin
  // becomes "Annual Report.bin".
  EXPECT_NE(Read(kPageDataTempName).find("Annual Report.bin"), std::string::npos)
      << Read(kPageDataTempName);
  // No input file for a converter may be left behind, neither by the skipped image nor by the
  // document indexed by name.
  EXPECT_FALSE(std::ifstream(g_IndexSetup.pluginIn).good());
}

TEST_F(SpiderPageTest, SourceLinksRecordTheReferringPageAndImagesResolveAgainstThePage) {
  g_Config.UseVeskImage = 1;
  StartSpider();
  // The image path is relative to the page: from /dir/page.html, "../img/p.gif" leads to
  // /img/p.gif.
  ASSERT_TRUE(Process("http://e.com/dir/page.html",
                      "<head><meta name=\"VESKIMAGE\" content=\"../img/p.gif\"></head>words"));
  auto download = MakeDownload("http://e.com/frame.html", "<title>Frame</title>inside");
  // A frame's content makes sense inside its frameset, so for this origin the referring page is
  // recorded, and it has to come ahead of the frame's own URL.
  download->buffer.linkOrigin = LINK_ORIGIN_SOURCE;
  std::snprintf(download->buffer.referringPage, sizeof download->buffer.referringPage,
                "http://e.com/frameset.html");
  ASSERT_TRUE(ProcessDownloadedPage(&download->buffer));
  ASSERT_TRUE(Finish());
  std::string data = Read(kPageDataTempName);
  EXPECT_LT(data.find("http://e.com/frameset.html"), data.find("http://e.com/frame.html")) << data;
  EXPECT_NE(data.find("http://e.com/img/p.gif"), std::string::npos) << data;
}

// A page of links against a page of text of the same size, by processor
// time: link following must not make a page cost more than its size says.
TEST_F(SpiderPageTest, PageOfLinksCostsAboutAPageOfText) {
  // 4 MiB leaves room for both bodies, which end just above 2 MiB. A lower limit could cut or
  // refuse them, and the times would no longer compare like with like.
  g_Config.MaxFileSizeLimit = 4 << 20;
  g_Config.IndexLinkText = 1;
  StartSpider();
  // Without this, the time for writing a log line per queued link would be measured too.
  SetActiveLogger(nullptr);
  auto seconds = [&](const std::string& url, const std::string& body) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    Process(url, body);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  };
  const size_t size = 2 << 20;
  std::string text;
  // Both bodies draw on the same 5000 numbered words, so the vocabulary costs about the same and
  // the links make the difference. Each link has its own URL, which comes to about 60,000 new
  // queue entries.
  for (int i = 0; text.size() < size; ++i) text += "word" + std::to_string(i % 5000) + " text ";
  std::string links;
  for (int i = 0; links.size() < size; ++i) {
    links += "<a href=\"p" + std::to_string(i) + ".html\">word" + std::to_string(i % 5000) + "</a>\n";
  }
  double textSeconds = seconds("http://e.com/text.html", text);
  double linkSeconds = seconds("http://e.com/links.html", links);
  // The links may cost up to six times the text, because each one is also resolved, checked and
  // queued. The 0.5 s keeps a fast machine's small times from failing on noise.
  EXPECT_LT(linkSeconds, 6 * textSeconds + 0.5) << "text " << textSeconds << " links " << linkSeconds;
  std::printf("2 MiB page: text %.3f s, links %.3f s (%zu links queued)\n", textSeconds,
              linkSeconds, Queued().size());
}

}  // namespace
