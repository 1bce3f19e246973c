// Spider runs from end to end: `veskctl run` drives the real VeskEngine over
// a fixture site served by the test web server; the tests check the log
// lines, what the server was asked for, and what the deployed search
// program finds in the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/engine/engine_harness.h"
#include "tests/indexer/acquire/offline_run.h"
#include "tests/support/test_web_server.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using web_test::TestWebServer;
using web_test::WebRequest;

using acquire_test::Count;
using vesk_test::ReadWholeFile;

// One instance is one crawl with its own site, server, logs and index. The tests call Write for
// the pages, then Serve, then Run, and after that read Log, Paths, Server or Search. Run needs the
// server started, because it writes the server's addresses into the configuration.
class SpiderCrawl {
 public:
  // The members are built before this body runs, so copy_.Root() is usable here, and the site
  // folder exists even before the first Write.
  SpiderCrawl() { fs::create_directories(Site()); }
  std::string Site() const { return copy_.Root() + "/site"; }

  // Puts one file under the site folder and creates the folders on its path, so
  // "private/secret.html" needs no preparation. Binary mode keeps the bytes exactly as given. The
  // robots tests also use it for the marker files that steer the server's answer.
  void Write(const std::string& relative, const std::string& content) const {
    fs::path path = fs::path(Site()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  bool Serve() { return server_.Start(Site()); }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  const TestWebServer& Server() const { return server_; }

  // Crawls from start with the extra configuration lines; veskctl's exit code.
  int Run(const std::string& start, const std::string& extra) {
    // The start point and the base URL both come from the running server, and the base is the
    // site's root, which is what makes any other host or port external. The extra text is appended
    // after the extension list, so it must consist of whole lines, each with its own line end.
    std::string config = copy_.WriteConfig(
        "spider.vcfg", "#CURRENTMODE:1\n#SPIDERURL:" + Url(start) + "\n#BASEURL:" + Url("/") +
                           "\n#USE-UTF8:1\n#DLTHREADS:2\n#MAXPAGES_LIMIT:1000\n"
                           "#EXTENSIONS_START\n.html|FILETYPE:0\n.txt|FILETYPE:1\n.zip|FILETYPE:18\n"
                           ".docx|FILETYPE:15\n"
                           "#EXTENSIONS_END\n" +
                           extra);
    // The program's output goes into output_, so a failed assertion on the exit code can print
    // what veskctl said.
    return engine_test::RunToEnd(copy_.Veskctl(), {"run", config, "-p", copy_.IdText()}, &output_, 120000);
  }
  // Joins all log files into one text, so counts cover the whole run. The files are read again on
  // each call, which is why the tests keep the result in a variable.
  std::string Log() const {
    std::string text;
    for (const std::string& file : copy_.LogFiles()) text += ReadWholeFile(file);
    return text;
  }
  const std::string& Output() const { return output_; }

  // The deployed search program's answer to a query (as a CGI program).
  std::string Search(const std::string& query) const {
    // The query goes unescaped into both a shell command and a query string, so it has to be a
    // plain word: a quote would end the shell string and an ampersand would start another
    // parameter. Each call overwrites the same result file, but the returned text is a copy.
    std::string page = copy_.Root() + "/result.html";
    std::string command = "cd '" + copy_.Root() + "/out' && REQUEST_METHOD=GET QUERY_STRING='vesk_query=" +
                          query + "' REMOTE_ADDR=127.0.0.1 SCRIPT_NAME=/search.cgi timeout 20 "
                          "./search.cgi > '" + page + "' 2>&1";
    // A missing output folder, a failing program and a run stopped by timeout after 20 seconds all
    // give a non-zero status and so an empty answer.
    if (std::system(command.c_str()) != 0) return "";
    return ReadWholeFile(page);
  }

  // Gives each request as method and path, such as "GET /a%20b.html", in the server's order. Host
  // and cookie are left out; tests that need them go through Server().
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const WebRequest& r : server_.Requests()) paths.push_back(r.method + " " + r.path);
    return paths;
  }

 private:
  // Declared before server_, so it is destroyed after it: the server is gone before the folder
  // copy it serves from.
  ProgramFolderCopy copy_;
  TestWebServer server_;
  std::string output_;
};

// Title and body are inserted as they are, so the body may hold links and other markup.
std::string Page(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

TEST(SpiderCrawlTest, FollowsEveryLinkFormOnceAndObeysRobots) {
  SpiderCrawl crawl;
  // The group for OtherBot forbids everything. If the crawler took that group for its own, no page
  // would be fetched, so the test also shows that the "*" group is the one applied.
  crawl.Write("robots.txt", "# test\nUser-agent: OtherBot\nDisallow: /\n\nUser-agent: *\n"
                            "Disallow: /private/\nCrawl-delay: 0\n");
  // Several links are different spellings of one address: a fragment, dot segments, a blank
  // against %20, and raw UTF-8 bytes against %C3%A9. The link with four "../" climbs past the root
  // and must resolve to /up.html. The rest are links the crawler has to leave alone, or files that
  // need a converter or unpacking.
  crawl.Write("index.html",
              Page("Start", "harbour start "
                            "<a href=\"plain.html\">plain</a> <a href=\"plain.html#part\">again</a>"
                            "<a href=\"./sub/../plain.html\">same</a>"
                            "<a href=\"a b.html\">blank</a> <a href=\"a%20b.html\">escaped</a>"
                            "<a href=\"caf\xC3\xA9.html\">cafe</a> <a href=\"caf%C3%A9.html\">cafe2</a>"
                            "<map><area shape=rect href=\"area.html\"></map>"
                            "<iframe src=\"frame.html\"></iframe>"
                            "<a href=\"private/secret.html\">secret</a>"
                            "<a href=\"javascript:go()\">js</a><a href=\"mailto:a@b.c\">mail</a>"
                            "<a href=\"data:text/html,x\">data</a>"
                            "<a href=\"../../../../up.html\">up</a>"
                            "<a href=\"http://localhost:1/elsewhere.html\">away</a>"
                            "<!-- <a href=\"commented.html\">c</a> -->"
                            "<!--VESKSTOPFOLLOW--><a href=\"stopped.html\">s</a><!--VESKRESTARTFOLLOW-->"
                            "<a href=\"metarobots.html\">m</a><a href=\"docs.zip\">zip</a>"
                            "<a href=\"report.docx\">report</a>"));
  // Each target page carries a word of its own, so a search hit tells which page was indexed.
  crawl.Write("plain.html", Page("Plain", "plainword"));
  crawl.Write("a b.html", Page("Blank", "blankword"));
  // The hex escape ends at the dot. A letter from a to f directly after \xA9 would be read as part
  // of the escape.
  crawl.Write("caf\xC3\xA9.html", Page("Cafe", "cafeword"));
  crawl.Write("area.html", Page("Area", "areaword"));
  crawl.Write("frame.html", Page("Frame", "frameword"));
  crawl.Write("up.html", Page("Up", "upword"));
  // The forbidden pages really exist on the site, so their absence from requests and index comes
  // from the crawler's rules and not from a missing file.
  crawl.Write("private/secret.html", Page("Secret", "secretword"));
  crawl.Write("commented.html", Page("Commented", "commentedword"));
  crawl.Write("stopped.html", Page("Stopped", "stoppedword"));
  // Written without Page() because the META tag belongs in the head. The page itself must be
  // fetched for the tag to be seen; its word must then stay out of the index and its link must not
  // be followed.
  crawl.Write("metarobots.html",
              "<html><head><title>Meta</title><meta name=\"robots\" content=\"noindex,nofollow\">"
              "</head><body>metaword <a href=\"behindmeta.html\">b</a></body></html>");
  crawl.Write("behindmeta.html", Page("Behind", "behindword"));
  // Builds both archives with Python's zipfile module, so the test needs python3. A docx file is
  // itself a zip, and word/document.xml with one text run is enough to carry the word to be found.
  const std::string zip =
      "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1] + '/docs.zip', 'w') as z:\n"
      "    z.writestr('inner.html', '<title>Inner</title>zipword')\n"
      "with zipfile.ZipFile(sys.argv[1] + '/report.docx', 'w') as z:\n"
      "    z.writestr('[Content_Types].xml', '<Types/>')\n"
      "    z.writestr('word/document.xml', '<w:document xmlns:w=\"w\"><w:body><w:p><w:r>'\n"
      "               '<w:t>docxword</w:t></w:r></w:p></w:body></w:document>')\n";
  crawl.Write("make_zip.py", zip);
  ASSERT_EQ(std::system(("python3 '" + crawl.Site() + "/make_zip.py' '" + crawl.Site() + "'").c_str()),
            0);
  ASSERT_TRUE(crawl.Serve());
  ASSERT_EQ(crawl.Run("/index.html", "#SCAN_ROBOTSTXT:1\n#PLUGIN_ZIP_EXTRACT:1\n"), 0)
      << crawl.Output();
  const std::string log = crawl.Log();
  const std::string base = crawl.Url("/");

  // Each page once, in one canonical form.
  for (const char* path : {"plain.html", "a%20b.html", "caf%C3%A9.html", "area.html", "frame.html",
                           "up.html", "metarobots.html"}) {
    // The line end in the pattern makes the whole address count: a longer address that merely
    // begins with this one does not match.
    EXPECT_EQ(Count(log, "Queued URL: " + base + path + "\n"), 1) << path << "\n" << log;
  }
  std::vector<std::string> paths = crawl.Paths();
  for (const char* path : {"/plain.html", "/a%20b.html", "/caf%C3%A9.html"}) {
    // The same rule seen from the server: these three pages are linked under several spellings,
    // yet each may be fetched just once.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), std::string("GET ") + path), 1) << path;
  }
  // Never asked for: what robots.txt, comments, no-follow markers and META
  // robots keep out, and other schemes.
  for (const std::string& p : paths) {
    // Substring checks catch a forbidden page under any method or spelling, where comparing with
    // one exact path would not.
    EXPECT_EQ(p.find("/private/"), std::string::npos) << p;
    EXPECT_EQ(p.find("commented"), std::string::npos) << p;
    EXPECT_EQ(p.find("stopped"), std::string::npos) << p;
    EXPECT_EQ(p.find("behindmeta"), std::string::npos) << p;
  }
  EXPECT_EQ(Count(log, "Skipping " + base + "private/secret.html (Blocked by robots.txt)"), 1) << log;
  // A request to another host would not show in this server's list, so the log line is what proves
  // the link was refused.
  EXPECT_EQ(Count(log, "Skipping http://localhost:1/elsewhere.html (External site - does not match "
                       "base URL)"),
            1);
  EXPECT_NE(log.find("Downloading robots.txt file found at " + base + "robots.txt"), std::string::npos);
  EXPECT_NE(log.find("Not indexing content on page: " + base +
                     "metarobots.html (meta robots \"noindex\" tag found)"),
            std::string::npos);
  EXPECT_NE(log.find("Not following links on page: " + base +
                     "metarobots.html (meta robots \"nofollow\" tag found)"),
            std::string::npos);

  // The index: the search program finds the crawled pages, and only those.
  // A document goes through its converter, from its download.
  EXPECT_NE(crawl.Search("docxword").find(base + "report.docx"), std::string::npos)
      << crawl.Search("docxword") << log;
  // An archive's entries are pages of their own, read from its download.
  EXPECT_NE(crawl.Search("zipword").find(base + "docs.zip#inner.html"), std::string::npos)
      << crawl.Search("zipword");
  for (const char* word : {"plainword", "blankword", "cafeword", "areaword", "upword", "harbour"}) {
    EXPECT_NE(crawl.Search(word).find(word), std::string::npos) << word;
  }
  // The frame's words are found under the page that holds the frame.
  std::string frame = crawl.Search("frameword");
  // frame.html was queued under its own address above, yet its word has to lead back to
  // index.html.
  EXPECT_NE(frame.find(base + "index.html"), std::string::npos) << frame;
  // A hit is recognised by the site's base URL, which begins the address of each crawled page.
  for (const char* word : {"secretword", "metaword", "commentedword", "stoppedword"}) {
    std::string result = crawl.Search(word);
    EXPECT_EQ(result.find(base), std::string::npos) << word << "\n" << result;
  }
}

// One way of serving robots.txt and the outcome expected from it.
struct RobotsVariant {
  const char* name;
  const char* file;      // robots.txt
  const char* marker;    // a marker file of the route, or null
  // Content of the marker file; read only when marker is set, so both are null together.
  const char* markerText;
  bool secretRequested;
};

TEST(SpiderCrawlTest, RobotsThatCannotBeReadRestrictNothing) {
  // The first rule takes 34 bytes, then 40000 "#" characters form one comment line, and "Disallow:
  // /" follows after that. With the limit of 20000 given to Run, the cut falls inside the comment:
  // the first rule survives and the last one is lost.
  const std::string bigFile = "User-agent: *\nDisallow: /private/\n" + std::string(40000, '#') +
                              "\nDisallow: /\n";
  // The table keeps a bare pointer into bigFile, so that string has to outlive it.
  const RobotsVariant variants[] = {
      {"answered with a redirect", "User-agent: *\nDisallow: /private/\n", "robots.redirect",
       "/elsewhere/robots.txt", true},
      {"answered with an error", "", "robots.status", "500", true},
      {"cut at the limit", bigFile.c_str(), nullptr, nullptr, false},
  };
  for (const RobotsVariant& v : variants) {
    // A new instance for each variant keeps requests, logs and index from carrying over.
    SpiderCrawl crawl;
    crawl.Write("robots.txt", v.file);
    // Forbids everything, so following the redirect would also keep open.html from being fetched.
    crawl.Write("elsewhere/robots.txt", "User-agent: *\nDisallow: /\n");
    if (v.marker != nullptr) crawl.Write(v.marker, v.markerText);
    crawl.Write("index.html", Page("Start", "<a href=\"private/secret.html\">s</a>"
                                            "<a href=\"open.html\">o</a>"));
    crawl.Write("private/secret.html", Page("Secret", "secretword"));
    crawl.Write("open.html", Page("Open", "openword"));
    ASSERT_TRUE(crawl.Serve());
    ASSERT_EQ(crawl.Run("/index.html", "#SCAN_ROBOTSTXT:1\n#MAXFILESIZE_LIMIT:20000\n"), 0)
        << v.name << "\n" << crawl.Output();
    std::vector<std::string> paths = crawl.Paths();
    // True for the redirect and the error, where no rule applies; false for the cut file, whose
    // surviving rule still covers /private/.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /private/secret.html") == 1,
              v.secretRequested)
        << v.name;
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /open.html"), 1) << v.name;
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /elsewhere/robots.txt"), 0) << v.name;
  }
}

// XOR with 0x1F maps each byte to its partner and back, so applying it twice restores the
// password: "p" (0x70) becomes "o" (0x6F). The result stands on a configuration line of its own,
// so a password must not contain 0x15, which would turn into a line end.
std::string Scrambled(const std::string& password) {
  std::string out = password;
  for (char& c : out) c = static_cast<char>(c ^ 0x1F);
  return out;
}

TEST(SpiderCrawlTest, FormLoginOpensTheMembersPagesAndKeepsTheCookieThere) {
  SpiderCrawl crawl;
  // Another site on the same host: a start point of type 3 indexes its
  // page, but the login cookie is not sent there.
  SpiderCrawl other;
  other.Write("outside.html", Page("Outside", "outsideword"));
  // Started before the members page is written, because that page embeds this server's address.
  ASSERT_TRUE(other.Serve());
  crawl.Write("members/index.html",
              Page("Members", "memberword <a href=\"secret.html\">s</a><a href=\"" +
                                  other.Url("/outside.html") + "\">o</a>"));
  crawl.Write("members/secret.html", Page("Member secret", "membersecretword"));
  ASSERT_TRUE(crawl.Serve());
  // The scrambled password takes the line right after its field name. User name and password
  // contain "&", "=", "%" and "+" on purpose, since these have a meaning of their own in a form
  // body.
  const std::string login = "#USE-COOKIELOGIN:1\n#COOKIELOGINURL:" + crawl.Url("/login/page") +
                            "\n#COOKIELOGINNAME:user\n#COOKIELOGINVALUE:ann&x\n"
                            "#COOKIEPASSNAME:pass\n" + Scrambled("pa=ss%+1") +
                            "\n#COOKIEPARAMS:remember=1\n#SPIDERURLTYPE:3\n";
  ASSERT_EQ(crawl.Run("/members/index.html", login), 0) << crawl.Output();
  std::vector<WebRequest> posts = crawl.Server().RequestsFor("/login/submit");
  // Stops the test here if the count is wrong, as posts[0] is read next.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The password arrives unscrambled and percent-encoded: "pa=ss%+1" becomes pa%3Dss%25%2B1. The
  // configured extra parameter follows, and then token and next, which the configuration does not
  // contain.
  EXPECT_EQ(posts[0].body,
            "user=ann%26x&pass=pa%3Dss%25%2B1&remember=1&token=a%2Fb%2Bc&next=%2Fmembers%2F");
  const std::string log = crawl.Log();
  EXPECT_NE(log.find("Automatic login details submitted to " + crawl.Url("/login/submit")),
            std::string::npos)
      << log;
  // The cookie is required on each of these requests, so the login has to be finished before the
  // first members page is fetched.
  for (const WebRequest& r : crawl.Server().RequestsFor("/members/")) {
    EXPECT_NE(r.cookie.find("auth=ok"), std::string::npos) << r.path;
  }
  EXPECT_NE(crawl.Search("membersecretword").find("membersecretword"), std::string::npos);
  std::vector<WebRequest> outside = other.Server().RequestsFor("/outside.html");
  ASSERT_EQ(outside.size(), 1u) << log;
  EXPECT_EQ(outside[0].cookie, "");
  EXPECT_NE(crawl.Search("outsideword").find(other.Url("/outside.html")), std::string::npos);
}

TEST(SpiderCrawlTest, LoginFailuresAreLoggedAsFailures) {
  // A null page stands for an address outside the test server. The posted flag says whether the
  // form's target should receive a request at all.
  struct LoginCase {
    const char* name;
    const char* page;
    std::string password;
    const char* line;  // a part of the failure line
    bool posted;
  };
  // The cases fail at different stages: no usable form, a form with a foreign target, a refused
  // answer, and a login page that cannot be loaded. Only the wrong password gets as far as
  // posting.
  const LoginCase cases[] = {
      {"no form", "/login/noform", "pa=ss%+1", "Unable to automatically fill login form on page:",
       false},
      {"form posting elsewhere", "/login/offsite", "pa=ss%+1", "not on the login page's site",
       false},
      {"wrong password", "/login/page", "wrong", "answered the login with status 403", true},
      {"unreachable login page", nullptr, "pa=ss%+1",
       "Error downloading login page: http://127.0.0.1:1/login (Invalid URL or domain name)", false},
  };
  for (const LoginCase& c : cases) {
    SpiderCrawl crawl;
    crawl.Write("index.html", Page("Start", "startword"));
    ASSERT_TRUE(crawl.Serve());
    const std::string page = c.page != nullptr ? crawl.Url(c.page) : "http://127.0.0.1:1/login";
    const std::string login = "#USE-COOKIELOGIN:1\n#COOKIELOGINURL:" + page +
                              "\n#COOKIELOGINNAME:user\n#COOKIELOGINVALUE:ann&x\n"
                              "#COOKIEPASSNAME:pass\n" + Scrambled(c.password) + "\n";
    // A failed login does not fail the run: veskctl still has to exit with 0, and the failure
    // shows in the log.
    ASSERT_EQ(crawl.Run("/index.html", login), 0) << c.name << "\n" << crawl.Output();
    const std::string log = crawl.Log();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
    // Matters most for the wrong password, where the form is really sent but the 403 answer must
    // keep the success line out of the log.
    EXPECT_EQ(log.find("Automatic login details submitted"), std::string::npos) << c.name;
    EXPECT_EQ(crawl.Server().RequestsFor("/login/submit").empty(), !c.posted) << c.name;
    // The password never reaches another host.
    for (const WebRequest& r : crawl.Server().Requests()) {
      EXPECT_EQ(r.host.find("localhost"), std::string::npos) << c.name << " " << r.path;
    }
  }
}

}  // namespace
