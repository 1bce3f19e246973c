// Spider runs from end to end: `veskctl run` drives the real VeskEngine over
// sites that tests/support/test_web_server.py serves on a free loopback
// port; the tests read the engine's log, the index it wrote (through the
// search program) and what the server received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/acquire/zip_fixtures.h"
#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"
#include "tests/support/test_web_server.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using engine_test::RunToEnd;
using engine_test::WaitUntil;
using web_test::TestWebServer;
using web_test::WebRequest;


// The search resumes one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Html(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

// The address goes into the attribute unescaped, and the space after the tag keeps neighbouring
// links apart when several are joined.
std::string Link(const std::string& href) { return "<a href=\"" + href + "\">link</a> "; }

// A program folder copy, a site folder served by the test web server, and
// spider runs over it.
class SpiderSite {
 public:
  std::string Site() const { return copy_.Root() + "/site"; }
  std::string Out() const { return copy_.Root() + "/out"; }
  const ProgramFolderCopy& Copy() const { return copy_; }
  TestWebServer& Server() { return server_; }

  // Creates missing folders on the way. Binary mode keeps the bytes as given, which the image
  // content needs, and the stream closes on return, so the file is complete before the server is
  // asked for it.
  void Write(const std::string& relative, const std::string& content) const {
    fs::path path = fs::path(Site()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  // pages pages folder/page0.html ... in a ring, each also linking seven
  // pages on; each holds the word "word<i>" and the title "Page <i>".
  void WriteRing(const std::string& folder, int pages) const {
    // The modulo closes the ring: of 20 pages, page 3 links to page4 and page10, and page 19 to
    // page0 and page6. All pages can therefore be reached from any one of them, and most are
    // linked more than once.
    for (int i = 0; i < pages; ++i) {
      Write(folder + "page" + std::to_string(i) + ".html",
            Html("Page " + std::to_string(i),
                 "word" + std::to_string(i) + " harbour " +
                     Link("page" + std::to_string((i + 1) % pages) + ".html") +
                     Link("page" + std::to_string((i + 7) % pages) + ".html#part")));
    }
  }
  // Comes before Config in each test, because the addresses put into the configuration are taken
  // from the running server.
  bool Serve(const std::vector<std::string>& options = {}) { return server_.Start(Site(), options); }

  // A spider configuration: start URL and base URL (default: the server's
  // root), download threads and further lines.
  std::string Config(const std::string& start, const std::string& extra = "", int threads = 2,
                     const std::string& base = "") const {
    std::string path = copy_.Root() + "/spider.vcfg";
    // There is one configuration file per site, and each call overwrites it. The extra lines go
    // last, after the extension list is closed, so they can open sections of their own.
    std::ofstream out(path);
    out << "__7_0\n#CURRENTMODE:1\n#SPIDERURL:" << start << "\n#BASEURL:"
        << (base.empty() ? server_.Url("/") : base) << "\n#OUTDIR:" << Out()
        << "\n#OUTPUT:CGI\n#OUTPUT_OS:1\n#DLTHREADS:" << threads
        << "\n#SCAN_NOEXTENSION:1\n#EXTENSIONS_START\n.html|FILETYPE:0\n.txt|FILETYPE:1\n"
           "#EXTENSIONS_END\n"
        << extra;
    return path;
  }
  // Blocks until the run has ended and gives its exit code. The tests here expect 0 for a
  // completed run, 1 for a failed one and 2 for one stopped by the user. What the program printed
  // is kept for failure messages.
  int Run(const std::string& config) {
    return RunToEnd(copy_.Veskctl(), {"run", config, "-p", copy_.IdText()}, &output_, 180000);
  }
  // Sends a single command to the same program folder through -p, which is how pause, status and
  // stop find a run already under way.
  int Veskctl(const std::vector<std::string>& arguments, std::string* said) const {
    std::vector<std::string> all = arguments;
    all.push_back("-p");
    all.push_back(copy_.IdText());
    return RunToEnd(copy_.Veskctl(), all, said, 30000);
  }

  std::string Log() const {
    std::string text;
    for (const std::string& file : copy_.LogFiles()) text += vesk_test::ReadWholeFile(file);
    return text;
  }
  // The first of the two names that exists is used. With neither there the result is empty, and
  // PageLines then yields no records.
  std::string PageData() const {
    for (const char* ending : {".vdat", ".tmp"}) {
      std::string path = Out() + "/vesk_pagedata" + ending;
      if (fs::exists(path)) return vesk_test::ReadWholeFile(path);
    }
    return "";
  }
  // The search program's answer for a query over the index in out/.
  std::string Search(const std::string& query) const {
    // Runs the search program the way a web server would, with the request in its environment and
    // out/ as its working folder. The query is pasted into a quoted shell string without escaping,
    // so callers pass plain words: "word3" becomes vesk_query=word3.
    std::string command = "cd '" + Out() + "' && REQUEST_METHOD=GET QUERY_STRING='vesk_query=" +
                          query + "' ./search.cgi 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[4096];
      // The chunk is not terminated by a zero, so exactly the number of bytes read is appended.
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
      pclose(pipe);
    }
    return text;
  }
  const std::string& Output() const { return output_; }

 private:
  // Members are destroyed in reverse order of declaration, so the server goes before the folder
  // copy whose site it serves.
  ProgramFolderCopy copy_;
  TestWebServer server_;
  std::string output_;
};

// The page-data lines that name pages of the server, sorted.
std::vector<std::string> PageLines(const std::string& pageData, const std::string& prefix) {
  std::vector<std::string> lines;
  std::stringstream in(pageData);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(prefix);
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(SpiderCrawlTest, TwentyPageSiteGivesTheSameIndexWithOneAndFourThreads) {
  std::vector<std::string> pagesSeen[2];
  std::string answers[2];
  const int threads[2] = {1, 4};
  // Each round has its own program folder and server, so the second cannot build on anything the
  // first wrote.
  for (int run = 0; run < 2; ++run) {
    SpiderSite site;
    site.WriteRing("", 20);
    ASSERT_TRUE(site.Serve());
    ASSERT_EQ(site.Run(site.Config(site.Server().Url("/page0.html"), "", threads[run])), 0)
        << site.Output();
    std::string log = site.Log();
    EXPECT_EQ(Count(log, "Could not download file"), 0) << log;
    EXPECT_NE(log.find("Files indexed: 20"), std::string::npos) << log;
    // Every page was asked for once: fragments and repeated links add none.
    EXPECT_EQ(site.Server().RequestsFor("/page").size(), 20u);
    // From the path on: the port differs between the two runs.
    pagesSeen[run] = PageLines(site.PageData(), "/page");
    for (int i = 0; i < 20; ++i) {
      std::string word = "word" + std::to_string(i);
      // The leading slash and the ending keep the names apart: "/page1.html" does not occur in
      // "/page10.html".
      std::string page = "/page" + std::to_string(i) + ".html";
      std::string answer = site.Search(word);
      EXPECT_NE(answer.find(page), std::string::npos) << word << "\n" << answer;
      // Only found or missing is noted, because the answers themselves contain the port, which
      // changes from round to round.
      answers[run] += word + (answer.find(page) != std::string::npos ? " found\n" : " missing\n");
    }
  }
  // Checked before the comparison, since two empty lists would also be equal.
  ASSERT_EQ(pagesSeen[0].size(), 20u);
  EXPECT_EQ(pagesSeen[0], pagesSeen[1]);
  EXPECT_EQ(answers[0], answers[1]);
}

TEST(SpiderCrawlTest, EachResponseEndsWithItsOwnLogLine) {
  SpiderSite site;
  ASSERT_TRUE(site.Serve());
  const std::string url = site.Server().Url("");
  // This is the same server under another host name. The base URL uses the numeric address, so
  // these links count as external although the server would answer them.
  const std::string other = "http://localhost:" + std::to_string(site.Server().Port());
  // One row per kind of answer. All links sit on a single start page and are crawled in one run
  // with a single download thread, which is why the expected lines can name thread #1.
  struct Case {
    std::string link;      // a link on the start page
    std::string expected;  // a line of the log (%u: the link's URL)
  } cases[] = {
      {"/status/403", "Could not download file: %u (Forbidden)"},
      {"/status/404", "Could not download file: %u (File not found)"},
      {"/status/408", "Could not download file: %u (Connection timed out)"},
      {"/status/418", "Could not download file: %u (418 HTTP Error)"},
      {"/status/500", "Could not download file: %u (Internal server error)"},
      {"/redirect/301/r1.html", "URL redirected to: " + url + "/r1.html [thread #1]"},
      {"/redirect/307/r7.html", "URL redirected to: " + url + "/r7.html [thread #1]"},
      {"/redirect/308/r8.html", "URL redirected to: " + url + "/r8.html [thread #1]"},
      {"/redirect/302/index.html", "Redirected file already scanned [thread #1]"},
      {"/redirect/303/?to=" + other + "/elsewhere.html",
       "Skipping " + other + "/elsewhere.html (External site - does not match base URL)"},
      {"/redirect/302/", "Invalid URL redirection to:  [thread #1]"},
      {"/short", "Could not download file: Failed to read file located at %u"},
      {"/reset", "Could not download file: Failed to read file located at %u"},
      {"/download", "Index Thread got ready buffer for %u (Content-type: Unknown type)"},
      {"/download?name=report.txt", "Index Thread got ready buffer for %u (Content-type: Plain text)"},
      {"/download?ext=notes.html", "Index Thread got ready buffer for %u (Content-type: HTML text)"},
      // Images are typed as such; with exiftool in plugins/ one below the
      // minimum image size is skipped, without it none can be indexed.
      {"/image?size=2048",
       std::filesystem::exists(std::string(VESK_DIST_DIR) + "/plugins/exiftool")
           ? "Skipping %u (Image filesize smaller than minimum specified)"
           : "Could not download file: Plugin not installed for this file format"},
      // Servers that misbehave.
      {"/big?size=2000000", "Could not download file: %u (File size limit exceeded)"},
      {"/empty", "Unable to spider index file from %u (Failed to convert to Unicode)"},
      {"/garbage", "Could not download file: %u (Transfer failed: "},
      {"/loop/0", "URL redirected to: " + url + "/loop/1 [thread #1]"},
  };
  std::string body;
  for (const Case& c : cases) body += Link(c.link);
  site.Write("index.html", Html("Start", "start page " + body));
  // Only the three redirects meant to succeed get a real page; each page's text is its own name,
  // so that the search below can find it.
  for (const char* name : {"r1", "r7", "r8"}) site.Write(std::string(name) + ".html", Html(name, name));
  ASSERT_EQ(site.Run(site.Config(url + "/index.html", "", 1)), 0) << site.Output();
  std::string log = site.Log();
  for (const Case& c : cases) {
    std::string expected = c.expected;
    // The placeholder becomes the full address, so "/status/403" turns into the server's root
    // address with that path behind it. The result is searched for anywhere in the log, so a row
    // may stop before a part that varies, as "(Transfer failed: " does.
    size_t at = expected.find("%u");
    if (at != std::string::npos) expected.replace(at, 2, url + c.link);
    EXPECT_NE(log.find(expected), std::string::npos) << c.link << ": " << expected << "\n" << log;
  }
  // 403 and 404 of a link found on a page are broken links.
  EXPECT_EQ(Count(log, "Broken link found on page: " + url + "/index.html"), 2) << log;
  // A redirect target is downloaded once, and never the redirect's own
  // "Could not download" line.
  for (const char* target : {"/r1.html", "/r7.html", "/r8.html"}) {
    EXPECT_EQ(site.Server().RequestsFor(target).size(), 1u) << target;
  }
  // The shared "/redirect/" prefix covers all the redirect rows with one search.
  EXPECT_EQ(log.find("Could not download file: " + url + "/redirect/"), std::string::npos) << log;
  // Bodies that ended early are never indexed; whole ones are.
  EXPECT_EQ(site.Search("cutshort").find("/short"), std::string::npos);
  EXPECT_EQ(site.Search("cutshort").find("/reset"), std::string::npos);
  EXPECT_NE(site.Search("r7").find("/r7.html"), std::string::npos);
  EXPECT_NE(site.Search("downloaded").find("name=report.txt"), std::string::npos);
  // A redirect without a target is indexed as the page it is.
  EXPECT_NE(site.Search("moved").find("/redirect/302/"), std::string::npos);
  // The external target is refused before any request is made, not after a download.
  EXPECT_EQ(site.Server().RequestsFor("/elsewhere.html").size(), 0u);
  // A redirect loop ends once both of its URLs were asked for.
  EXPECT_EQ(site.Server().RequestsFor("/loop/").size(), 2u);
  EXPECT_NE(log.find("Indexing completed"), std::string::npos);
}

TEST(SpiderCrawlTest, StartPointLimitAndAdditionalStartUrls) {
  SpiderSite site;
  site.WriteRing("main/", 20);
  site.WriteRing("other/", 3);
  ASSERT_TRUE(site.Serve());
  const std::string url = site.Server().Url("");
  // An additional start URL takes three lines: the address, a row of numbers and its own base URL.
  // The second entry has text that is no URL in the base URL's place, and the third repeats the
  // main start page.
  std::string extra =
      "#SPIDERURLUSELIMIT:1\n#SPIDERURLLIMIT:5\n"
      "#ADDSTARTURLS_START\n" +
      url + "/other/page0.html\n0|0|0|0\n" + url + "/other/\n" +  // its own base URL
      url + "/third/page0.html\n0|0|0|0\nnot a url\n" +             // passed over
      url + "/main/page0.html\n0|0|0|0\n" + url + "/main/\n" +      // visited already
      "#ADDSTARTURLS_END\n";
  ASSERT_EQ(site.Run(site.Config(url + "/main/page0.html", extra, 4, url + "/main/")), 0)
      << site.Output();
  std::string log = site.Log();
  EXPECT_NE(log.find("Max. number of files to be indexed for this start point (5) has been reached"),
            std::string::npos)
      << log;
  // The limit applies to each start point and not to the run: five pages under main/ and all three
  // under other/ make eight, more than the limit of 5.
  EXPECT_EQ(PageLines(site.PageData(), "/main/").size(), 5u) << log;
  EXPECT_EQ(PageLines(site.PageData(), "/other/").size(), 3u) << log;
  EXPECT_NE(log.find("Moving on to next start point: " + url + "/other/page0.html"),
            std::string::npos);
  // The entry with the unusable base URL must not even be announced as a start point.
  EXPECT_EQ(log.find("Moving on to next start point: " + url + "/third/"), std::string::npos);
  EXPECT_NE(log.find("Additional start URL invalid or already scanned: " + url + "/main/page0.html"),
            std::string::npos)
      << log;
  // The configuration keeps its start URLs as they were written.
  std::string listed;
  // The file is listed after the run, which shows that crawling did not rewrite the start URLs in
  // it.
  RunToEnd(site.Copy().Veskctl(), {"config", site.Copy().Root() + "/spider.vcfg"}, &listed);
  EXPECT_NE(listed.find(url + "/other/page0.html"), std::string::npos) << listed;
}

TEST(SpiderCrawlTest, PauseHoldsEveryThreadAndStopWritesThePartialIndex) {
  SpiderSite site;
  site.WriteRing("", 60);
  ASSERT_TRUE(site.Serve());
  // 200 ms between two requests: the crawl lasts about 12 s.
  std::string config = site.Config(site.Server().Url("/page0.html"), "#THROTTLEDELAY:200\n", 4);
  // The run goes on in the background, so this test can send commands to it while it works.
  EngineProcess session;
  ASSERT_TRUE(session.Start(site.Copy().Veskctl(), {"run", config, "-p", site.Copy().IdText()}));
  // Waits for three finished downloads, so that the later stop has something to keep. The check
  // for an exit ends the wait early if the run dies, and the commands after it then fail with a
  // clear message.
  ASSERT_TRUE(WaitUntil([&] {
    session.ReadLines();
    return Count(site.Log(), "Index Thread got ready buffer") >= 3 || session.Exited();
  }, 60000));
  std::string said;
  ASSERT_EQ(site.Veskctl({"pause"}, &said), 0) << said;
  // The pause command can return before all threads have come to rest, so the status is asked for
  // again until each of the four download threads shows the expected state.
  ASSERT_TRUE(WaitUntil([&] {
    session.ReadLines();
    site.Veskctl({"status"}, &said);
    return said.find("status: 16 ") != std::string::npos && Count(said, ": state 6,") == 4;
  }, 60000)) << said;
  EXPECT_NE(said.find("download threads: 4"), std::string::npos) << said;
  // Nothing is fetched while paused (a transfer under way at the pause
  // has reached the server after the first second).
  sleep(2);
  // Two counts taken a second apart must agree. At the configured delay, a crawl that was still
  // going would have sent several requests in that time.
  size_t before = site.Server().Requests().size();
  sleep(1);
  EXPECT_EQ(site.Server().Requests().size(), before);
  // The run is resumed first, so the stop reaches a working crawl and not a paused one.
  ASSERT_EQ(site.Veskctl({"resume"}, &said), 0) << said;
  ASSERT_EQ(site.Veskctl({"stop"}, &said), 0) << said;
  ASSERT_TRUE(WaitUntil([&] {
    session.ReadLines();
    return session.Exited();
  }, 60000));
  std::string log = site.Log();
  EXPECT_EQ(session.ExitCode(), 2) << log;
  EXPECT_NE(log.find("Partial indexing completed (stopped by user)"), std::string::npos) << log;
  size_t pages = PageLines(site.PageData(), "/page").size();
  // At least the three pages waited for above are in the index, and fewer than the full 60 show
  // that the stop cut the crawl short.
  EXPECT_GE(pages, 3u);
  EXPECT_LT(pages, 60u);
}

TEST(SpiderCrawlTest, StopDuringAStalledDownloadEndsTheRunAtOnce) {
  SpiderSite site;
  site.Write("index.html", Html("Start", "start page " + Link("/stall")));
  ASSERT_TRUE(site.Serve());
  std::string config = site.Config(site.Server().Url("/index.html"), "", 2);
  EngineProcess session;
  ASSERT_TRUE(session.Start(site.Copy().Veskctl(), {"run", config, "-p", site.Copy().IdText()}));
  // Once the server has seen the request, a transfer is under way, so the stop really falls into
  // the stalled download.
  ASSERT_TRUE(WaitUntil([&] {
    session.ReadLines();
    return site.Server().RequestsFor("/stall").size() == 1 || session.Exited();
  }, 60000));
  std::string said;
  // The clock starts before the command is sent, so the time the command takes counts towards the
  // limit as well.
  auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(site.Veskctl({"stop"}, &said), 0) << said;
  ASSERT_TRUE(WaitUntil([&] {
    session.ReadLines();
    return session.Exited();
  }, 60000));
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  stopped).count();
  // The stall would hold the transfer for 30 s; the stop ends it at once.
  EXPECT_LT(seconds, 15);
  std::string log = site.Log();
  EXPECT_EQ(session.ExitCode(), 2) << log;
  EXPECT_NE(log.find("Partial indexing completed (stopped by user)"), std::string::npos) << log;
  // The page finished before the stop is kept in the partial index, while the interrupted one
  // leaves no record.
  EXPECT_EQ(PageLines(site.PageData(), "/index.html").size(), 1u);
  EXPECT_EQ(PageLines(site.PageData(), "/stall").size(), 0u);
}

TEST(SpiderCrawlTest, AStalledBodyFailsAndTheRunCompletes) {
  SpiderSite site;
  site.Write("index.html", Html("Start", "start page " + Link("/stall") + Link("after.html")));
  site.Write("after.html", Html("After", "afterwards"));
  ASSERT_TRUE(site.Serve());
  const std::string url = site.Server().Url("");
  // Without a stop the run has to sit the stall out and still return 0: one failed download does
  // not fail the run, and after.html is indexed all the same.
  ASSERT_EQ(site.Run(site.Config(url + "/index.html", "", 2)), 0) << site.Output();
  std::string log = site.Log();
  EXPECT_NE(log.find("Could not download file: Failed to read file located at " + url + "/stall"),
            std::string::npos)
      << log;
  EXPECT_EQ(PageLines(site.PageData(), "/stall").size(), 0u);
  EXPECT_EQ(PageLines(site.PageData(), "/after.html").size(), 1u);
}

TEST(SpiderCrawlTest, HttpsCertificatesAreVerified) {
  const struct {
    const char* kind;
    bool trusted;  // the test CA is named by SSL_CERT_FILE
  } cases[] = {{"self", false}, {"ca", true}};
  // Both rounds request the same pages over TLS; only the certificate differs, and with it whether
  // its issuer is known to the run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SpiderSite site;
    site.WriteRing("", 3);
    ASSERT_TRUE(site.Serve({"--tls", c.kind}));
    // The variable reaches the engine because child processes inherit the environment. It is
    // removed right after the run, so that the tests that follow do not see it.
    if (c.trusted) setenv("SSL_CERT_FILE", site.Server().CaFile().c_str(), 1);
    int code = site.Run(site.Config(site.Server().Url("/page0.html")));
    unsetenv("SSL_CERT_FILE");
    std::string log = site.Log();
    if (c.trusted) {
      EXPECT_EQ(code, 0) << log;
      EXPECT_EQ(PageLines(site.PageData(), "/page").size(), 3u) << log;
    } else {
      // The start page is all the crawl has to begin with. Refusing its certificate leaves nothing
      // to follow, so the whole run fails and not just one download.
      EXPECT_EQ(code, 1) << log;
      EXPECT_NE(log.find(site.Server().Url("/page0.html") + " (Invalid Security Certificate)"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("No files found to spider from"), std::string::npos) << log;
    }
  }
}

// The scrambled form of a password, as a configuration file stores it.
std::string Scrambled(const SpiderSite& site, const std::string& password) {
  // The password goes in on standard input with a line end added. It is placed between single
  // quotes in the shell command, so it must not contain one itself.
  std::string command = "printf '%s\\n' '" + password + "' | '" + site.Copy().Veskctl() + "' scramble";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The line ends after the scrambled text are gone by now. The form is put on a line of its own
  // in the configuration, where an extra line end would push an empty line in.
  return text;
}

TEST(SpiderCrawlTest, CredentialsGoOnlyToTheBaseUrlAndTheUserAgentIsMarked) {
  for (const char* realm : {"basic", "digest"}) {
    SCOPED_TRACE(realm);
    SpiderSite site;
    const std::string folder = std::string("/") + realm + "/";
    // The leading slash is dropped, "/basic/" becoming "basic/", because joining an absolute path
    // to the site folder would replace that folder instead of extending it.
    site.WriteRing(folder.substr(1), 3);
    ASSERT_TRUE(site.Serve({"--auth", "alice:s3cret"}));
    const std::string url = site.Server().Url("");
    const std::string other = "http://localhost:" + std::to_string(site.Server().Port());
    // The configuration has the user and password for the main start point and adds a second one,
    // the same folder on the same server but under the name localhost.
    std::string extra = "#USE-AUTH:1\n#AUTHINFO:alice\n" + Scrambled(site, "s3cret") +
                        "\n#USERAGENTSTR:VeskTestAgent\n#ADDSTARTURLS_START\n" + other + folder +
                        "page0.html\n0|0|0|0\n" + other + folder + "\n#ADDSTARTURLS_END\n";
    ASSERT_EQ(site.Run(site.Config(url + folder + "page0.html", extra, 2, url + folder)), 0)
        << site.Output();
    std::string log = site.Log();
    // The prefix includes the host, so only pages fetched from the base URL's own address are
    // counted here.
    EXPECT_EQ(PageLines(site.PageData(), url + folder).size(), 3u) << log;
    // Without credentials the server refuses the other host name, which shows from the log what
    // the loop below checks from the server's side.
    EXPECT_NE(log.find(other + folder + "page0.html (401 HTTP Error)"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    int withCredentials = 0;
    for (const WebRequest& request : site.Server().Requests()) {
      EXPECT_EQ(request.userAgent, "VeskTestAgent [VSKBOT]") << request.path;
      bool sameOrigin = request.host == "127.0.0.1:" + std::to_string(site.Server().Port());
      if (!sameOrigin) EXPECT_EQ(request.credentials, "") << request.host << request.path;
      // The server reports the scheme and user it saw, such as "digest:alice". At least three are
      // expected and not an exact number, since some requests may arrive without credentials
      // before the server has asked for them.
      if (request.credentials == std::string(realm) + ":alice") ++withCredentials;
    }
    EXPECT_GE(withCredentials, 3);
  }
}

TEST(SpiderCrawlTest, DefaultUserAgentAndFailedStartUrl) {
  SpiderSite site;
  ASSERT_TRUE(site.Serve());
  // No such page exists, and the address has no slash at its end, which goes with the hint checked
  // for below.
  const std::string start = site.Server().Url("/missing");
  EXPECT_EQ(site.Run(site.Config(start)), 1);
  std::string log = site.Log();
  EXPECT_NE(log.find("Could not download file: " + start + " (File not found)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("No files found to spider from " + start), std::string::npos) << log;
  EXPECT_NE(log.find("If you wish to spider from a directory, check that it ends with a '/' slash."),
            std::string::npos);
  // A start URL has no referring page: no broken-link lines.
  EXPECT_EQ(log.find("Broken link found"), std::string::npos);
  auto requests = site.Server().RequestsFor("/missing");
  // Stops the test here if the count is wrong, since the next line reads the first entry.
  ASSERT_EQ(requests.size(), 1u);
  const std::string agent = requests[0].userAgent;
  EXPECT_EQ(agent.rfind("VeskSpider - ", 0), 0u) << agent;
  // The marker " [VSKBOT]" is 9 characters long with its leading space. It ends the built-in agent
  // text just as it ends a configured one.
  EXPECT_EQ(agent.substr(agent.size() - 9), " [VSKBOT]") << agent;
}

}  // namespace

namespace {

TEST(SpiderCrawlTest, ThrottleDelaySpacesTheRequestsOfAllThreads) {
  SpiderSite site;
  site.WriteRing("", 8);
  ASSERT_TRUE(site.Serve());
  auto start = std::chrono::steady_clock::now();
  // Four threads could fetch these pages almost at once, so only a delay shared between them can
  // stretch the run.
  ASSERT_EQ(site.Run(site.Config(site.Server().Url("/page0.html"), "#THROTTLEDELAY:400\n", 4)), 0)
      << site.Output();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start).count();
  // Eight requests to one host, 400 ms apart whatever the thread count.
  EXPECT_GE(elapsed, 7 * 400);
  EXPECT_EQ(PageLines(site.PageData(), "/page").size(), 8u);
}

TEST(SpiderCrawlTest, EveryThreadFailingItsSessionFailsTheRun) {
  SpiderSite site;
  site.WriteRing("", 2);
  ASSERT_TRUE(site.Serve());
  // Authentication on without a user: no download thread can start (and
  // no session of the index thread's own is made to refuse it first).
  const std::string extra =
      "#USE-AUTH:1\n#SCAN_ROBOTSTXT:0\n#SCAN_CHECKTHUMBS:0\n#PARSEJSLINKS:0\n#USE-COOKIELOGIN:0\n";
  EXPECT_EQ(site.Run(site.Config(site.Server().Url("/page0.html"), extra, 3)), 1);
  std::string log = site.Log();
  // One message for each of the three threads: all of them tried and failed, and only then is
  // there no thread left to carry the run.
  EXPECT_EQ(Count(log, "Invalid authentication information"), 3) << log;
  EXPECT_NE(log.find("No download thread is running"), std::string::npos) << log;
  EXPECT_NE(log.find("Indexing failed"), std::string::npos);
  // The refusal comes before any traffic, so the server has seen nothing at all.
  EXPECT_TRUE(site.Server().Requests().empty());
}

}  // namespace

namespace {

TEST(SpiderCrawlTest, DownloadedZipArchiveGivesAPagePerEntry) {
  SpiderSite site;
  site.Write("index.html", Html("Home", "start " + Link("files/docs.zip")));
  // The third entry's name climbs two folders up. It is there to show that an entry's path cannot
  // choose where anything is written or what address its page gets.
  ASSERT_TRUE(zip_test::MakeZip(site.Site() + "/files/docs.zip", R"PY(
add('guide.html', b'<html><head><title>Guide</title></head><body>lighthouse keeper</body></html>')
add('notes/readme.txt', b'quartermaster notes')
add('../../evil.html', b'<html><body>climbing out</body></html>')
)PY"));
  ASSERT_TRUE(site.Serve());
  const std::string zip = site.Server().Url("/files/docs.zip");
  // The archive's extension joins the configuration's one extension list.
  const std::string config = site.Config(site.Server().Url("/index.html"));
  std::string text = vesk_test::ReadWholeFile(config);
  // The 16 characters replaced are the .txt row with its line end; the row is put back followed by
  // one for .zip, so both stand inside the extension section.
  text.replace(text.find(".txt|FILETYPE:1\n"), 16, ".txt|FILETYPE:1\n.zip|FILETYPE:18\n");
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // run opens it.
  std::ofstream(config) << text;
  ASSERT_EQ(site.Run(config), 0) << site.Output() << site.Log();
  const std::string log = site.Log();
  EXPECT_NE(log.find("Processing ZIP file " + zip), std::string::npos) << log;
  const std::string pages = site.PageData();
  for (const std::string& url :
       {zip + "#guide.html|Guide|", zip + "#notes/readme.txt|", zip + "#evil.html|", zip + "|"}) {
    // The line break in front ties the match to the start of a record. The archive has a record of
    // its own next to those of its three entries, and the climbing entry appears as plain
    // "#evil.html".
    EXPECT_NE(pages.find("\n" + url), std::string::npos) << url << "\n" << pages;
  }
  EXPECT_EQ(pages.find(".."), std::string::npos) << pages;
  // Two levels above a work folder inside out/ is the program folder's root, so this is where the
  // third entry would land if its path were followed from there.
  EXPECT_FALSE(fs::exists(site.Copy().Root() + "/evil.html"));
  // The names used while unpacking must be gone from the output folder once the run has ended.
  for (const char* work : {"/vesk_zip.in", "/vesk_zip.out"}) {
    EXPECT_FALSE(fs::exists(site.Out() + work)) << work;
  }
  EXPECT_NE(site.Search("lighthouse").find("docs.zip#guide.html"), std::string::npos);
  EXPECT_NE(site.Search("quartermaster").find("docs.zip#notes/readme.txt"), std::string::npos);
}

// With #SCAN_CHECKTHUMBS a spider run asks the server whether each image's
// thumbnail exists before the page record names it.
TEST(SpiderCrawlTest, ThumbnailsAreCheckedOverHttp) {
  SpiderSite site;
  // The bytes begin with the PNG signature and are otherwise filler, so this is no real picture.
  // The run sets the minimum image size to 0, so the size is no reason to skip it.
  std::string png = "\x89PNG\r\n\x1a\n" + std::string(6000, 'x');
  site.Write("index.html", Html("Home", "pictures " + Link("pics/a.png") + Link("pics/b.png")));
  site.Write("pics/a.png", png);
  site.Write("pics/b.png", png);
  // Only the first image gets a thumbnail; the second is the case where the check has to fail.
  site.Write("pics/thumbs/t_a.jpg", "small a");
  ASSERT_TRUE(site.Serve());
  const std::string config = site.Config(site.Server().Url("/index.html"),
                                         "#SCAN_CHECKTHUMBS:1\n#PLUGIN_IMG_MINFILESIZE:0\n");
  std::string text = vesk_test::ReadWholeFile(config);
  // The new .png row says how a thumbnail is named: pics/a.png gives the folder thumbs/, the
  // prefix t_ and a .jpg ending, together pics/thumbs/t_a.jpg.
  text.replace(text.find(".txt|FILETYPE:1\n"), 16,
               ".txt|FILETYPE:1\n.png|FILETYPE:12|USETHUMBS|THUMBSPATH:thumbs/|THUMBSPREFIX:t_\n");
  std::ofstream(config) << text;
  ASSERT_EQ(site.Run(config), 0) << site.Output() << site.Log();
  const std::string log = site.Log();
  EXPECT_FALSE(site.Server().RequestsFor("/pics/thumbs/t_a.jpg").empty());
  // The missing thumbnail must have been asked for too; otherwise its absence from the index would
  // not prove that a check took place.
  EXPECT_FALSE(site.Server().RequestsFor("/pics/thumbs/t_b.jpg").empty());
  EXPECT_NE(log.find("Thumbnail not found: " + site.Server().Url("/pics/thumbs/t_b.jpg")),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Thumbnail not found: " + site.Server().Url("/pics/thumbs/t_a.jpg")),
            std::string::npos)
      << log;
  const std::string pages = site.PageData();
  // The record names the thumbnail by its full address when the server has it, and leaves it out
  // when it does not.
  EXPECT_NE(pages.find(site.Server().Url("/pics/thumbs/t_a.jpg")), std::string::npos) << pages;
  EXPECT_EQ(pages.find("t_b.jpg"), std::string::npos) << pages;
}

}  // namespace
