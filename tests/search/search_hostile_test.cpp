// Hostile queries against the deployed search program over an index that
// VeskEngine wrote (driven by veskctl): the work one request may cost, the
// bytes a query may put into the page, the forms of the feed, and the image
// addresses a page's META may carry.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "indexer/platform/shared_text.h"
#include "tests/search/search_fixture.h"

using search_test::CgiRun;
using search_test::TempFolder;

namespace {

int Shell(const std::string& command) { return system(command.c_str()); }

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

// A word of letters only, distinct for each n.
std::string Word(int n) {
  std::string word = "qz";
  for (int i = 0; i < 4; ++i, n /= 26) word += static_cast<char>('a' + n % 26);
  return word;
}

// True when every byte of text belongs to a valid UTF-8 sequence.
bool StrictUtf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size();) {
    size_t n = Utf8SequenceLength(bytes + at, text.size() - at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

class HostileQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::string(TempFolder("hostile"));
    ASSERT_EQ(Shell("cp -a '" + std::string(VESK_DIST_DIR) + "' '" + *root_ + "/dist'"), 0);
    const std::string site = *root_ + "/site";
    ASSERT_EQ(Shell("mkdir -p '" + site + "' '" + *root_ + "/out'"), 0);
    // Many distinct words, so that a wildcard matches a long dictionary.
    for (int file = 0; file < 8; ++file) {
      std::string text = "json\n";
      for (int n = file * 2500; n < (file + 1) * 2500; ++n) text += Word(n) + "\n";
      WriteFile(site + "/words" + std::to_string(file) + ".txt", text);
    }
    WriteFile(site + "/trap.html",
              "<html><head><title>Trap</title><meta name=\"VESKIMAGE\" "
              "content=\"javascript:alert(1)\"></head><body>trapword</body></html>\n");
    WriteFile(site + "/fine.html",
              "<html><head><title>Fine</title><meta name=\"VESKIMAGE\" "
              "content=\"pics/fine.png\"></head><body>fineword</body></html>\n");
    std::string config = "__7_0Beta 8\n#CURRENTMODE:0\n#STARTDIR:" + site + "\n#BASEURL:http://localhost/\n#OUTDIR:" +
                         *root_ + "/out\n#USE-UTF8:1\n#OUTPUT:CGI\n#OUTPUT_OS:1\n#VESKIMAGE:1\n"
                         "#EXTENSIONS_START\n.html|FILETYPE:0\n.txt|FILETYPE:1\n#EXTENSIONS_END\n";
    WriteFile(*root_ + "/run.vcfg", config);
    status_ = Shell("cd '" + *root_ + "/dist' && timeout 300 ./veskctl run '" + *root_ + "/run.vcfg' -p " + std::to_string(vesk_test::TestProjectId()) + " > '" +
                    *root_ + "/run.log' 2>&1");
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *root_ + "'");
    delete root_;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << "the engine run failed; see " << *root_ << "/run.log"; }

  // Runs the deployed program as a web server does; *cpuSeconds gets the
  // processor time the request cost.
  static CgiRun Query(const std::string& query, double* cpuSeconds = nullptr) {
    std::string out = *root_ + "/out";
    WriteFile(*root_ + "/query", query);
    std::string command = "cd '" + out + "' && env -i GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET "
                          "QUERY_STRING=\"$(cat '" + *root_ + "/query')\" ./search.cgi > '" + *root_ +
                          "/answer' 2>&1";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    CgiRun run;
    int status = Shell(command);
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    if (cpuSeconds != nullptr)
      *cpuSeconds = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                    seconds(before.ru_stime);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = search_test::ReadWholeFile(*root_ + "/answer");
    return run;
  }
  static bool WellFormedXml(const std::string& body) {
    WriteFile(*root_ + "/feed.xml", body);
    return Shell("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '" + *root_ +
                 "/feed.xml' 2>/dev/null") == 0;
  }
  static std::string Body(const std::string& answer) {
    size_t end = answer.find("\n\n");
    return end == std::string::npos ? answer : answer.substr(end + 2);
  }

  static std::string* root_;
  static int status_;
};

std::string* HostileQueries::root_ = nullptr;
int HostileQueries::status_ = -1;

// Excluded wildcards count against the match and time limits like any other
// word: 63 of them over a 20,000-word dictionary stay cheap.
TEST_F(HostileQueries, ExcludedWildcardsCostNoMoreThanTheLimitsAllow) {
  double plain = 0;
  CgiRun one = Query("vesk_query=json", &plain);
  ASSERT_EQ(one.status, 0);
  ASSERT_NE(one.out.find("words0.txt"), std::string::npos) << one.out.substr(0, 800);
  std::string query = "vesk_query=";
  for (int i = 0; i < 63; ++i) query += "-*+";
  query += "json";
  double hostile = 0;
  CgiRun run = Query(query, &hostile);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out.substr(0, 800);
  EXPECT_LT(hostile, 2.0 + 4 * plain) << "one request cost " << hostile << " s of processor time";
}

// Whatever bytes the visitor sends, the UTF-8 page stays UTF-8: invalid
// sequences are replaced and the length cut never splits a character.
TEST_F(HostileQueries, InvalidUtf8InTheQueryNeverReachesThePage) {
  const std::string longQuery = std::string(2084, 'a') + "%C3%A9";  // the cut falls inside é
  const char* cases[] = {"%FF%FEjson", "json%C3%28", "%ED%A0%80json", "%F4%90%80%80", "%C0%AFjson",
                         "%E2%82"};
  std::vector<std::string> queries(std::begin(cases), std::end(cases));
  queries.push_back(longQuery);
  for (const std::string& q : queries) {
    for (const char* xml : {"", "&vesk_xml=1"}) {
      CgiRun run = Query("vesk_query=" + q + xml);
      EXPECT_EQ(run.status, 0) << q;
      EXPECT_TRUE(StrictUtf8(run.out)) << q << xml;
      if (*xml) EXPECT_TRUE(WellFormedXml(Body(run.out))) << q << "\n" << run.out.substr(0, 600);
    }
  }
  CgiRun kept = Query("vesk_query=%FF%FEjson");
  EXPECT_NE(kept.out.find("??json"), std::string::npos) << kept.out.substr(0, 800);
}

// The suggestion list has its own form, even when a feed is asked for; every
// answer that is a feed is well-formed.
TEST_F(HostileQueries, FeedAnswersAreWellFormedAndSuggestionsAreNoFeed) {
  CgiRun suggestions = Query("vesk_ac=1&vesk_xml=1&vesk_query=jso");
  EXPECT_EQ(suggestions.out.rfind("Content-type: text/html", 0), 0u) << suggestions.out.substr(0, 300);
  EXPECT_EQ(suggestions.out.find("<rss"), std::string::npos);
  for (const char* query : {"json", "", "zzznothing", "trapword", "-*+json"}) {
    CgiRun feed = Query(std::string("vesk_xml=1&vesk_query=") + query);
    EXPECT_EQ(feed.out.rfind("Content-type: text/xml", 0), 0u) << query;
    EXPECT_TRUE(WellFormedXml(Body(feed.out))) << query << "\n" << feed.out.substr(0, 600);
  }
}

// Only http, https and relative image addresses are written.
TEST_F(HostileQueries, ScriptImageAddressesAreNeverWritten) {
  for (const char* xml : {"", "&vesk_xml=1"}) {
    CgiRun trap = Query(std::string("vesk_query=trapword") + xml);
    EXPECT_NE(trap.out.find("trap.html"), std::string::npos) << trap.out.substr(0, 800);
    EXPECT_EQ(trap.out.find("javascript:"), std::string::npos) << trap.out;
    CgiRun fine = Query(std::string("vesk_query=fineword") + xml);
    EXPECT_NE(fine.out.find("http://localhost/pics/fine.png"), std::string::npos) << fine.out.substr(0, 1200);
  }
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {{"http://a/b.png", true},  {"HTTPS://a/b.png", true}, {"pics/b.png", true},
               {"/b.png", true},          {"//host/b.png", true},   {"b.png?x=a:b", true},
               {"javascript:alert(1)", false}, {" javascript:x", false}, {"JaVaScRiPt:x", false},
               {"data:image/png;base64,AA", false}, {"java\tscript:x", false}, {"vbscript:x", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeImageUrl(c.url), c.safe) << c.url;
}

}  // namespace
