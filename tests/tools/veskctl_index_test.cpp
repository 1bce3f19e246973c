// `veskctl delete` and `veskctl pages` on an index VeskEngine wrote, with
// its sitemaps, and what the search program finds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using engine_test::RunToEnd;
using engine_test::SegmentsGone;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}


// A line feed at the end adds no empty last line, so the size of the result is the number of lines
// written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Added to the configuration of the test site. The base URL is what sitemap_index.xml puts in
// front of the name of each sitemap.
const char kSitemaps[] =
    "#SITEMAP_TXT:1\n#SITEMAP_XML:1\n#SITEMAP_BASEURL:http://localhost/\n";

// Each test gets its own program folder with a site of five pages, already indexed by a real run,
// so it may delete pages or index files without affecting the others.
class VeskctlIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so without built programs nothing
    // here fails.
    if (!copy_.Ok()) GTEST_SKIP() << "programs not built";
    config_ = copy_.WriteSite(5, kSitemaps);
    std::string output;
    ASSERT_EQ(Veskctl({"run", config_}, &output), 0) << output;
  }
  // Runs veskctl with the arguments and returns its exit status. The project id of this copy is
  // added to each call, which keeps its shared memory apart from that of tests running in
  // parallel.
  int Veskctl(std::vector<std::string> arguments, std::string* output) {
    arguments.push_back("-p");
    arguments.push_back(copy_.IdText());
    return RunToEnd(copy_.Veskctl(), arguments, output, 120000);
  }
  std::string Out(const std::string& name) const { return vesk_test::ReadWholeFile(copy_.Root() + "/out/" + name); }
  // Pages the search program finds for a word (its RSS answer).
  int Found(const std::string& word) const {
    // Calls the program as a web server would, with the request in environment variables. The word
    // goes into the shell command and the query string unescaped, so pass plain letters and digits
    // only.
    std::string command = "cd '" + copy_.Root() + "/out' && REQUEST_METHOD=GET "
                          "QUERY_STRING='vesk_query=" + word + "&vesk_xml=1' ./search.cgi";
    FILE* pipe = popen(command.c_str(), "r");
    std::string answer;
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) answer.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    size_t at = answer.find("totalResults>");
    // 13 is the length of the text searched for, so the number starts right behind it. The result
    // -1 tells an answer without a total, or a program that did not start, from a search that
    // found 0 pages.
    return at == std::string::npos ? -1 : atoi(answer.c_str() + at + 13);
  }
  ProgramFolderCopy copy_;
  std::string config_;
};

TEST_F(VeskctlIndex, RunWritesSitemapsAndPagesListsTheIndex) {
  EXPECT_EQ(Lines(Out("urllist.txt")).size(), 5u) << Out("urllist.txt");
  std::string xml = Out("sitemap.xml");
  EXPECT_NE(xml.find("<loc>http://localhost/page3.html</loc>"), std::string::npos) << xml;
  EXPECT_NE(Out("sitemap_index.xml").find("<loc>http://localhost/sitemap.xml</loc>"),
            std::string::npos);
  // The check for well-formed XML is an extra: where xmllint is not installed it is left out and
  // the test goes on.
  if (system("command -v xmllint >/dev/null 2>&1") == 0) {
    for (const char* name : {"sitemap.xml", "sitemap_index.xml"}) {
      EXPECT_EQ(system(("xmllint --noout '" + copy_.Root() + "/out/" + name + "'").c_str()), 0);
    }
  }
  std::string listing;
  ASSERT_EQ(Veskctl({"pages", config_}, &listing), 0) << listing;
  std::vector<std::string> lines = Lines(listing);
  ASSERT_EQ(lines.size(), 5u) << listing;
  // The URL is the part before the tab. A backward search limited to position 0 finds the prefix
  // only at the very start, whichever page comes first.
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')).rfind("http://localhost/page", 0), 0u);
  EXPECT_TRUE(Contains(listing, "http://localhost/page2.html\tPage 2\n")) << listing;
  EXPECT_TRUE(SegmentsGone(copy_.Folder(), copy_.Id()));
}

TEST_F(VeskctlIndex, DeletedPagesAreGoneFromSearchListingAndSitemaps) {
  // Makes sure the word is found before the deletion; otherwise the 0 expected afterwards would
  // prove nothing.
  ASSERT_EQ(Found("word1"), 1);
  std::string output;
  // Matching ignores case.
  ASSERT_EQ(Veskctl({"delete", config_, "HTTP://LOCALHOST/PAGE1.HTML"}, &output), 0) << output;
  EXPECT_TRUE(Contains(output, "1 page(s) successfully removed from your existing index.")) << output;
  EXPECT_EQ(Found("word1"), 0);
  // The pages that stay must still be found once the index has been rewritten.
  EXPECT_EQ(Found("word2"), 1);
  EXPECT_FALSE(Contains(Out("urllist.txt"), "page1.html"));
  EXPECT_FALSE(Contains(Out("sitemap.xml"), "page1.html"));

  // A list with CR LF ends, a blank line, a line twice and a URL that
  // matches nothing: each matching line counts once.
  std::string list = copy_.Root() + "/delete.txt";
  // The unnamed stream is closed at the end of this statement, so the list is complete on disk
  // before veskctl reads it. Page 2 is named twice and page 3 once: 3 is reported although two
  // pages go.
  std::ofstream(list) << "http://localhost/page2.html\r\n\r\nhttp://localhost/nothing.html\r\n"
                         "http://localhost/page2.html\r\nhttp://localhost/page3.html\n";
  ASSERT_EQ(Veskctl({"delete", config_, "--list", list}, &output), 0) << output;
  EXPECT_TRUE(Contains(output, "3 page(s) successfully removed")) << output;
  std::string listing;
  ASSERT_EQ(Veskctl({"pages", config_, "--descriptions"}, &listing), 0) << listing;
  // Five pages less page 1 and now pages 2 and 3.
  EXPECT_EQ(Lines(listing).size(), 2u) << listing;
  EXPECT_FALSE(Contains(listing, "page2.html"));
  EXPECT_EQ(Found("word3"), 0);
  EXPECT_EQ(Found("harbour5"), 2);  // a word of every page: the two left
  // The temporary files used for the rewriting must not stay behind in the output folder.
  EXPECT_FALSE(fs::exists(copy_.Root() + "/out/vesk_wordmap.tmp"));
  EXPECT_FALSE(fs::exists(copy_.Root() + "/out/vesk_pageinfo.old.tmp"));
}

// Takes the index files and the sitemap as they are after the run and compares them byte for byte
// after each refused call.
TEST_F(VeskctlIndex, RefusalsChangeNothing) {
  const std::string out = copy_.Root() + "/out/";
  const std::string wordmap = Out("vesk_wordmap.vdat");
  const std::string pageinfo = Out("vesk_pageinfo.vdat");
  const std::string sitemap = Out("sitemap.xml");
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> urls;
    std::string message;
  };
  // The same site with a different minimum word length, so these settings no longer match the
  // index in the output folder.
  std::string changed = copy_.WriteConfig(
      "changed.vcfg", "#EXTENSIONS_START\n.html|FILETYPE:0\n#EXTENSIONS_END\n" +
                          std::string(kSitemaps) + "#MINWORDLEN:4\n");
  const Case cases[] = {
      {"no page matches", config_, {"http://localhost/none.html"},
       "Delete pages failed. No matching pages found in your existing index to be removed."},
      {"configuration changed", changed, {"http://localhost/page1.html"},
       "Your configuration has changed since you last generated"},
      {"no list file", config_, {"--list", "/nonexistent/list.txt"},
       "Error: Could not open text file containing list of pages to delete: /nonexistent/list.txt"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to any failure message, as the checks below are the same for all
    // of them.
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{"delete", c.config};
    arguments.insert(arguments.end(), c.urls.begin(), c.urls.end());
    std::string output;
    EXPECT_EQ(Veskctl(arguments, &output), 1) << output;
    EXPECT_TRUE(Contains(output, c.message)) << output;
    EXPECT_TRUE(Contains(output, "veskctl: no page deleted")) << output;
    EXPECT_EQ(Out("vesk_wordmap.vdat"), wordmap);
    EXPECT_EQ(Out("vesk_pageinfo.vdat"), pageinfo);
    EXPECT_EQ(Out("sitemap.xml"), sitemap);
  }
  std::string output;
  // Listing refuses a changed configuration as well, not just deleting.
  EXPECT_EQ(Veskctl({"pages", changed}, &output), 1) << output;

  // An output folder without an index.
  fs::remove(out + "settings.vdat");
  // Without settings.vdat the folder counts as having no index, even though the word map and page
  // files are still there.
  EXPECT_EQ(Veskctl({"delete", config_, "http://localhost/page1.html"}, &output), 1);
  EXPECT_TRUE(Contains(output, "No existing index files found")) << output;
  // Refused calls, too, must leave no shared memory behind.
  EXPECT_TRUE(SegmentsGone(copy_.Folder(), copy_.Id()));
}

}  // namespace
