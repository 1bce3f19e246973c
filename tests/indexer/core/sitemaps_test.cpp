// Sitemaps written from page-data and page-info files made by the test: the
// URLs each file lists, the priority table, the escapes, the split into
// files of 40,000 URLs, and well-formed XML for hostile URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/core/existing_pages.h"
#include "indexer/core/index_format.h"
#include "indexer/core/sitemaps.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/shared_text.h"
#include "tests/support/capture_logger.h"
#include "tests/support/test_files.h"

namespace {

// The tests build page-data and page-info files in a fresh temporary folder, run WriteSitemaps or
// ExistingPageReader on them, and check the files and log messages that result. WriteIndex turns
// TestPage values into both files in one pass, because each page-info record holds the byte offset
// of its page's line in page-data. The code under test finds the folder and its options through
// the global g_Config, so a test changes settings before it calls WriteSitemaps.
struct TestPage {
  std::string line;      // the page-data line without its LF
  uint32_t date = 1700000000;
  uint8_t boost = 0;
  bool deleted = false;
};


class SitemapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/vesk_sitemaps_XXXXXX";
    folder_ = mkdtemp(pattern);
    // g_Config outlives a single test, so it is zeroed here. An option set by one test, such as
    // SitemapUseBaseURL, is off again in the next.
    memset(&g_Config, 0, sizeof g_Config);
    snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", folder_.c_str());
    snprintf(g_Config.BaseURL, sizeof g_Config.BaseURL, "%s", "http://www.example.com/");
    snprintf(g_Config.SitemapBaseURL, sizeof g_Config.SitemapBaseURL, "%s",
             "http://www.example.com/");
    g_Config.SitemapTXT = g_Config.SitemapXML = 1;
    g_Config.SitemapUsePageBoost = 1;
    g_Config.UseUTF8 = 1;
    g_Config.MaxPagesLimit = 1000;
    SetActiveLogger(&log_);
  }
  void TearDown() override {
    // The active logger is a global pointer to a member of this fixture, so it is cleared before
    // the fixture goes away.
    SetActiveLogger(nullptr);
    (void)!system(("rm -rf '" + folder_ + "'").c_str());
  }
  // Writes one line and one record per page, in the order given. Both files are opened for
  // truncation, so a second call in the same test replaces the index instead of adding to it.
  void WriteIndex(const std::vector<TestPage>& pages) {
    FILE* data = fopen((folder_ + "/" + kPageDataFileName).c_str(), "w");
    FILE* info = fopen((folder_ + "/" + kPageInfoFileName).c_str(), "wb");
    fputs(kPageDataHeaderLine, data);
    for (const TestPage& p : pages) {
      // Taken before the line is written, so it is the position of the line's first byte. The
      // header line comes first, which keeps offset 0 free as the mark of a deleted page.
      long offset = ftell(data);
      fprintf(data, "%s\n", p.line.c_str());
      PageInfoHead head{};
      // The size covers the head and the three bytes written after it. The two must agree, since a
      // reader steps from record to record by this size.
      PackInteger(sizeof head + 3, head.recordSize, 2);  // three bytes of category bits
      PackInteger(p.deleted ? 0 : static_cast<uint64_t>(offset), head.pageDataOffset,
                  kPackedOffsetBytes);
      PackInteger(p.date, head.date, 4);
      head.boost = p.boost;
      fwrite(&head, 1, sizeof head, info);
      fwrite("\x01\x02\x03", 1, 3, info);
    }
    fclose(data);
    fclose(info);
  }
  std::string File(const char* name) const { return vesk_test::ReadWholeFile(folder_ + "/" + name); }
  bool Exists(const std::string& name) const {
    struct stat info;
    return stat((folder_ + "/" + name).c_str(), &info) == 0;
  }
  // Well-formed XML by libxml2's checker (when it is installed).
  bool WellFormed(const char* name) const {
    // Without xmllint the check passes, so the tests also run on machines that lack the tool.
    if (system("command -v xmllint >/dev/null 2>&1") != 0) return true;
    return system(("xmllint --noout '" + folder_ + "/" + name + "' 2>/dev/null").c_str()) == 0;
  }

  std::string folder_;
  CaptureLogger log_;
};

TEST_F(SitemapsTest, PriorityFollowsThePageBoost) {
  // Indexed by boost + 9, from -9 to 9. The empty entry at index 8 is boost -1, which gets no
  // priority: its stored byte is 9. Stored byte 10 gives 0.6.
  const char* expected[] = {"0.1", "0.2", "0.2", "0.3", "0.3", "0.4", "0.4", "0.5", "",   "0.6",
                            "0.7", "0.7", "0.8", "0.8", "0.9", "0.9", "1.0", "1.0", "1.0"};
  // The stored byte is boost + 10; boost 0 is stored as 0 (none).
  for (int boost = -9; boost <= 9; ++boost) {
    EXPECT_EQ(SitemapPriority(static_cast<uint8_t>(boost + 10)), expected[boost + 9]) << boost;
  }
  // StoredPageBoost maps 0 to the "none" byte, so an unboosted page has no priority, unlike the
  // raw byte 10 in the loop above.
  EXPECT_EQ(SitemapPriority(StoredPageBoost(0)), "");
}

TEST_F(SitemapsTest, XmlUrlsAreEscapedAndAlwaysWellFormed) {
  // Markup characters become numeric entities, while bytes that are control characters or not
  // valid UTF-8 become percent escapes. E2 82 lacks the third byte its lead byte announces, and ED
  // A0 80 encodes a surrogate, which UTF-8 does not allow, so each of those bytes is escaped by
  // itself.
  const std::pair<std::string, std::string> cases[] = {
      {"http://a/x?b=1&c=\"2\"", "http://a/x?b=1&#38;c=&#34;2&#34;"},
      {"http://a/<it's>|", "http://a/&#60;it&#39;s&#62;&#124;"},
      {"http://a/caf\xC3\xA9", "http://a/caf\xC3\xA9"},   // valid UTF-8 stays
      {"http://a/bad\xFF\xFE", "http://a/bad%FF%FE"},      // invalid bytes escaped
      {"http://a/ctl\x01\x1F\x7F", "http://a/ctl%01%1F%7F"},
      {"http://a/half\xE2\x82", "http://a/half%E2%82"},    // a cut sequence
      {"http://a/sur\xED\xA0\x80", "http://a/sur%ED%A0%80"},
  };
  for (const auto& [url, xml] : cases) EXPECT_EQ(SitemapXmlUrl(url.c_str()), xml) << url;
}

TEST_F(SitemapsTest, ListsEachLivePageOnce) {
  // Each entry is one case of the listing rules. The date 0 still lists the page, but
  // kPageInfoNoDate leaves it out. A page with a URL in its last field is listed under that URL
  // instead of its own. Members that are not given keep the defaults of TestPage.
  std::vector<TestPage> pages = {
      {"http://www.example.com/a.html|A|desc a||", 1700000000, StoredPageBoost(9)},
      {"http://www.example.com/b.html|B|||", 0, StoredPageBoost(-1)},  // no date, boost -1
      {"http://www.example.com/gone.html|Gone|||", 1700000000, 0, true},
      {"http://www.example.com/rec.html|Recommended|||", kPageInfoNoDate},
      {"http://www.example.com/a.html|A again|||"},                     // listed before
      {"http://www.example.com/frame.html|Frame|||http://www.example.com/inner.html"},
      {"http://other.example.org/x.html|Elsewhere|||"},
      {"http://www.example.com/q.html?a=1&#38;b=2|Q|||"},               // entities decoded
      {"http://www.example.com/bad\x01\xFF.html|Bad|||"},
  };
  WriteIndex(pages);
  // With this on, the XML sitemap drops URLs outside the base URL. The text sitemap still has
  // other.example.org.
  g_Config.SitemapUseBaseURL = 1;
  ASSERT_EQ(WriteSitemaps(), 1) << log_.All();
  // The text file holds the URLs in page order with entities decoded and raw bytes unchanged. The
  // XML file escapes those same bytes.
  EXPECT_EQ(File(kSitemapTextName),
            "http://www.example.com/a.html\n"
            "http://www.example.com/b.html\n"
            "http://www.example.com/inner.html\n"
            "http://other.example.org/x.html\n"
            "http://www.example.com/q.html?a=1&b=2\n"
            "http://www.example.com/bad\x01\xFF.html\n");
  std::string xml = File(kSitemapFirstName);
  EXPECT_TRUE(WellFormed(kSitemapFirstName)) << xml;
  EXPECT_TRUE(WellFormed(kSitemapIndexName)) << File(kSitemapIndexName);
  // The date 1700000000 is late on 14 November 2023 in UTC. The text stops before the last digit,
  // so a time zone where it is already the 15th matches as well.
  const char* present[] = {
      "<url>\n<loc>http://www.example.com/a.html</loc>\n<lastmod>2023-11-1",
      "<priority>1.0</priority>\n</url>\n",
      "<url>\n<loc>http://www.example.com/b.html</loc>\n</url>\n",  // no date, no priority
      "<loc>http://www.example.com/inner.html</loc>",
      "<loc>http://www.example.com/q.html?a=1&#38;b=2</loc>",
      "<loc>http://www.example.com/bad%01%FF.html</loc>",
  };
  for (const char* text : present) EXPECT_NE(xml.find(text), std::string::npos) << text << xml;
  for (const char* absent : {"gone.html", "rec.html", "other.example.org", "frame.html"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(xml.find("a.html"), xml.rfind("a.html"));  // once
  EXPECT_NE(File(kSitemapIndexName).find("<loc>http://www.example.com/sitemap.xml</loc>"),
            std::string::npos);
  // A finished run leaves no temporary file beside the sitemap.
  EXPECT_FALSE(Exists(std::string(kSitemapFirstName) + ".tmp"));
}

TEST_F(SitemapsTest, FortyThousandUrlsAFile) {
  // 40,000 URLs just fill one file, while 80,001 need three: 40,000, 40,000 and 1. The smaller
  // total has to run first, because both rounds share the folder and the first one checks that
  // sitemap2.xml does not exist.
  for (int total : {40000, 80001}) {
    SCOPED_TRACE(total);
    std::vector<TestPage> pages;
    for (int i = 0; i < total; ++i) {
      pages.push_back({"http://www.example.com/p" + std::to_string(i) + ".html|T|||"});
    }
    WriteIndex(pages);
    g_Config.MaxPagesLimit = total;
    // Drops the messages of the round before, so the searches below see only this run.
    log_.messages.clear();
    ASSERT_EQ(WriteSitemaps(), 1) << log_.All();
    if (total == 40000) {
      EXPECT_NE(log_.All().find("Created XML sitemap file (sitemap.xml)"), std::string::npos);
      EXPECT_FALSE(Exists("sitemap2.xml"));
    } else {
      EXPECT_NE(log_.All().find("Created XML sitemap files (sitemap.xml to sitemap3.xml)"),
                std::string::npos)
          << log_.All();
      std::string second = File("sitemap2.xml");
      // URLs count from p0, so p40000 is the 40,001st and must be the first entry of the second
      // file. Equal positions show that no other entry comes before it.
      EXPECT_EQ(second.find("<loc>http://www.example.com/p40000.html</loc>"),
                second.find("<loc>"));
      EXPECT_NE(File("sitemap3.xml").find("p80000.html"), std::string::npos);
      std::string index = File(kSitemapIndexName);
      EXPECT_NE(index.find("/sitemap3.xml</loc>"), std::string::npos);
    }
  }
}

TEST_F(SitemapsTest, FailuresAreLoggedAndLeaveOldFiles) {
  // No index in the folder.
  EXPECT_EQ(WriteSitemaps(), 0);
  EXPECT_NE(log_.All().find("Error: Could not open or find existing pagedata file at: "),
            std::string::npos);
  // A relative base URL and no sitemap base URL: no XML sitemap at all.
  WriteIndex({{"http://www.example.com/a.html|A|||"}});
  // A planted older sitemap shows whether a refused run touches the existing file.
  std::ofstream(folder_ + "/" + kSitemapFirstName) << "old";
  g_Config.SitemapBaseURL[0] = '\0';
  snprintf(g_Config.BaseURL, sizeof g_Config.BaseURL, "%s", "/site/");
  EXPECT_EQ(WriteSitemaps(), 0);
  EXPECT_NE(log_.All().find("Sitemap base URL not specified. This is required for XML sitemaps."),
            std::string::npos);
  EXPECT_EQ(File(kSitemapFirstName), "old");
  // Only the text sitemap: every live URL, no duplicate removal.
  g_Config.SitemapXML = 0;
  WriteIndex({{"http://www.example.com/a.html|A|||"}, {"http://www.example.com/a.html|A|||"}});
  EXPECT_EQ(WriteSitemaps(), 1);
  EXPECT_EQ(File(kSitemapTextName), "http://www.example.com/a.html\nhttp://www.example.com/a.html\n");
  EXPECT_EQ(File(kSitemapFirstName), "old");
}

TEST_F(SitemapsTest, PageReaderStopsAtADamagedRecord) {
  WriteIndex({{"http://www.example.com/a.html|A|||"}, {"http://www.example.com/b.html|B|||"}});
  // A record size below the head's cannot be: the walk ends there.
  FILE* info = fopen((folder_ + "/" + kPageInfoFileName).c_str(), "r+b");
  // The first record is the head plus three bytes, so this offset is the start of the second
  // record, where its two size bytes lie. Writing 5 and 0 there makes its size 5.
  fseek(info, static_cast<long>(sizeof(PageInfoHead) + 3), SEEK_SET);
  fputc(5, info);
  fputc(0, info);
  fclose(info);
  ExistingPageReader reader;
  ASSERT_TRUE(reader.Open());
  ExistingPage page;
  EXPECT_TRUE(reader.Next(&page));
  EXPECT_EQ(page.Url(true), "http://www.example.com/a.html");
  EXPECT_EQ(page.Field(1), "A");
  EXPECT_FALSE(reader.Next(&page));
}

}  // namespace
