// Link extraction and URL queueing: how link values resolve, which tags
// give links, what is queued with which kind, origin and text, and the
// exact "Queued URL" and "Skipping" lines.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/indexer/acquire/spider_unit_support.h"

namespace {

// value is the attribute text as it follows the equals sign, quotes and trailing markup included.
// out is compared in failing rows too, so it states what the buffer must hold after a refusal:
// nothing for an unclosed quote or an overlong name, but "data:" for a data URI.
struct ResolveCase {
  const char* value;
  bool ok;
  const char* out;
};

TEST(ResolveLinkTest, GivesOneCanonicalFormPerPage) {
  ResetConfig();
  const std::string longValue(2083, 'a');
  // The rows resolve against /dir/index.html. An unquoted value ends at ">", a quoted one at its
  // closing quote. "../../../../up.html" climbs past the root and stops there, giving /up.html. An
  // existing %20 is kept, not escaped again to %2520. An empty value succeeds with an empty
  // result, while "#top" names the page itself.
  const ResolveCase cases[] = {
      {"page2.html#part", true, "http://e.com/dir/page2.html"},
      {"\"page2.html\"", true, "http://e.com/dir/page2.html"},
      {"'page2.html' more", true, "http://e.com/dir/page2.html"},
      {"page2.html>rest", true, "http://e.com/dir/page2.html"},
      {"\"a b.html\"", true, "http://e.com/dir/a%20b.html"},
      {"a%20b.html", true, "http://e.com/dir/a%20b.html"},
      {"\"caf\xC3\xA9.html\"", true, "http://e.com/dir/caf%C3%A9.html"},
      {"\"q.php?x=a b\"", true, "http://e.com/dir/q.php?x=a%20b"},
      {"\"q.php?a=1&amp;b=2\"", true, "http://e.com/dir/q.php?a=1&b=2"},
      {"../../../../up.html", true, "http://e.com/up.html"},
      {"/x//y/./z.html", true, "http://e.com/x/y/z.html"},
      {"HTTP://E.COM/Q.html?x=1#f", true, "http://e.com/Q.html?x=1"},
      {"http://e.com//a//b.html", true, "http://e.com/a/b.html"},
      {"//other.org/p.html", true, "http://other.org/p.html"},
      {"?page=2", true, "http://e.com/dir/index.html?page=2"},
      {"#top", true, "http://e.com/dir/index.html"},
      {"\"\"", true, ""},
      {"", true, ""},
      {"\"unclosed.html", false, ""},
      {"'data:image/png;base64,AAAA'", false, "data:"},
      {"mailto:a@e.com", true, "mailto:a@e.com"},
      {"javascript:void(0)", true, "javascript:void(0)"},
      {longValue.c_str(), false, ""},
  };
  for (const ResolveCase& c : cases) {
    char out[kMaxUrl];
    // out starts uninitialised and is read even when the call returns false, so ResolveLink has to
    // leave a terminated string on its failing paths as well.
    EXPECT_EQ(ResolveLink(c.value, "http://e.com/dir/index.html", out), c.ok) << c.value;
    EXPECT_STREQ(out, c.out) << c.value;
  }
}

// The single byte 0xE9 is é in Latin-1. With the setting on it is converted first and becomes the
// two bytes C3 A9, each escaped; with it off the byte is escaped as it stands, giving %E9.
TEST(ResolveLinkTest, EscapesAsUtf8WhenAsked) {
  ResetConfig();
  g_Config.EscapeURLsUTF8 = 1;
  char out[kMaxUrl];
  ASSERT_TRUE(ResolveLink("\"caf\xE9.html\"", "http://e.com/", out));
  EXPECT_STREQ(out, "http://e.com/caf%C3%A9.html");
  g_Config.EscapeURLsUTF8 = 0;
  ASSERT_TRUE(ResolveLink("\"caf\xE9.html\"", "http://e.com/", out));
  EXPECT_STREQ(out, "http://e.com/caf%E9.html");
}

TEST(UrlOriginTest, SchemeHostAndPortDecide) {
  struct OriginCase {
    const char* a;
    const char* b;
    bool same;
  };
  // A missing port counts as the default of the scheme, so http with :80 and https with :443 match
  // the bare host. Host case, user name, path and query play no part. A subdomain is another
  // origin, and a URL without a scheme matches nothing here.
  const OriginCase cases[] = {
      {"http://e.com/login", "http://E.COM/submit?x", true},
      {"http://e.com/", "http://e.com:80/a", true},
      {"https://e.com/", "https://e.com:443/a", true},
      {"https://e.com/", "http://e.com/a", false},
      {"http://e.com/", "http://e.com:8080/a", false},
      {"http://e.com/", "http://other.e.com/a", false},
      {"http://e.com/", "http://user@e.com/a", true},
      {"http://e.com/", "e.com/a", false},
  };
  for (const OriginCase& c : cases) EXPECT_EQ(UrlsShareOrigin(c.a, c.b), c.same) << c.a << " " << c.b;
}

// repeat tells the search whether to go on to later tags of the same name when the first one lacks
// the attribute; the two base rows differ in nothing else.
struct AttributeCase {
  const char* text;
  const char* tag;
  const char* attribute;
  bool repeat;
  const char* value;  // null: none
};

TEST(TagAttributeTest, FindsTheAttributeOfTheTag) {
  // The name has to match whole, so data-href is no href, and text inside another quoted value is
  // passed over, as in title='href=no'. The search also ends with the tag: "href=x.html" after the
  // ">" is page text.
  const AttributeCase cases[] = {
      {"<a href=\"x.html\">", "<a", "href", false, "x.html"},
      {"<A HREF = 'x.html'>", "<a", "href", false, "x.html"},
      {"<a\nhref=x.html>", "<a", "href", false, "x.html"},
      {"<a name=n>", "<a", "href", false, nullptr},
      {"<a data-href=x.html>", "<a", "href", false, nullptr},
      {"<a title='href=no' href=y.html>", "<a", "href", false, "y.html"},
      {"<a>text href=x.html", "<a", "href", false, nullptr},
      {"<base target=_top><base href=\"http://b.org/\">", "<base", "href", true, "http://b.org/"},
      {"<base target=_top><base href=\"http://b.org/\">", "<base", "href", false, nullptr},
  };
  for (const AttributeCase& c : cases) {
    char out[64];
    size_t n = std::strlen(c.text);
    GetTagAttributeValue(c.text, 0, n, c.tag, c.attribute, n, out, sizeof out - 1, c.repeat);
    // A missing attribute is expected as an empty string in out and as kNotFound from
    // FindTagAttribute, so both functions are held to the same answer for each row.
    EXPECT_STREQ(out, c.value != nullptr ? c.value : "") << c.text;
    EXPECT_EQ(FindTagAttribute(c.text, 0, n, c.tag, c.attribute, c.repeat) != kNotFound,
              c.value != nullptr)
        << c.text;
  }
  EXPECT_STREQ(SkipSpaces(" \t\r\nx"), "x");
}

class SpiderLinksTest : public SpiderUnitTest {};

// Origin 0 marks links from a and area, origin 1 those from frame, iframe, embed and img. The abbr
// tag checks that "<a" is matched as a whole tag name and not as a prefix, and the commented-out
// link checks that HTML comments are passed over.
TEST_F(SpiderLinksTest, EveryLinkTagGivesItsLink) {
  StartSpider();
  Scan("http://e.com/dir/index.html",
       "<html><head><title>t</title></head><body>"
       "<a href=\"a.html\">A</a>"
       "<area shape=rect href='area.html'>"
       "<abbr href=\"abbr.html\">no link</abbr>"
       "<frame src=frame.html>"
       "<iframe src=\"iframe.html\"></iframe>"
       "<embed src=\"embed.html\">"
       "<img src=\"pic.html\" alt=\"A picture\">"
       "<a name=\"anchor\">no href</a>"
       "<!-- <a href=\"comment.html\">x</a> -->"
       "<a href=\"javascript:go()\">js</a>"
       "<a href=\"mailto:me@e.com\">mail</a>"
       "<a href=\"data:text/html,hello\">data</a>"
       "</body></html>");
  std::vector<QueuedUrl> queued = Queued();
  std::vector<std::string> urls;
  // URL and origin are joined into one string, so a single comparison checks both along with the
  // page order.
  for (const QueuedUrl& q : queued) urls.push_back(q.url + " " + std::to_string(q.origin));
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "http://e.com/dir/a.html 0", "http://e.com/dir/area.html 0",
                      "http://e.com/dir/frame.html 1", "http://e.com/dir/iframe.html 1",
                      "http://e.com/dir/embed.html 1", "http://e.com/dir/pic.html 1"}));
  for (const QueuedUrl& q : queued) EXPECT_EQ(q.referring, "http://e.com/dir/index.html");
  EXPECT_EQ(LogLines(LOG_QUEUE).front(), "Queued URL: http://e.com/dir/a.html");
  // The javascript, mailto and data links are dropped without a "Skipping" line; they are not
  // treated as pages that were refused.
  EXPECT_TRUE(LogLines(LOG_SKIPPED).empty()) << logger_.All();
}

// The unquoted base is ignored, so y.html resolves beside its own page. That row also shows that
// the base of the first page does not carry over to the next scan. A base without a host, such as
// "/third/", is itself resolved against the page's URL first.
TEST_F(SpiderLinksTest, BaseHrefCountsOnlyQuoted) {
  StartSpider();
  Scan("http://e.com/dir/index.html",
       "<head><base href=\"http://e.com/other/\"></head><a href=\"x.html\">x</a>");
  Scan("http://e.com/dir/index2.html",
       "<head><base href=http://e.com/other/></head><a href=\"y.html\">y</a>");
  Scan("http://e.com/dir/index3.html", "<head><base href=\"/third/\"></head><a href=\"z.html\">z</a>");
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/other/x.html",
                                                    "http://e.com/dir/y.html",
                                                    "http://e.com/third/z.html"}));
}

TEST_F(SpiderLinksTest, LinkTextsAndAltTexts) {
  g_Config.IndexLinkText = 1;
  g_Config.IndexAltText = 1;
  StartSpider();
  Scan("http://e.com/",
       "<a href=\"1.html\">  The <b>first</b> page </a>"
       "<a href=\"2.html\">Click Here</a>"
       "<a href=\"3.html\"><img src=\"i.gif\" alt=\"Logo\"> Home</a>"
       "<a href=\"4.html\"><img src=\"j.gif\" alt=\"Only\"></a>"
       "<a href=\"5.html\">five</a><img src=\"later.gif\" alt=\"later\">");
  std::vector<std::string> texts;
  for (const QueuedUrl& q : Queued()) texts.push_back(q.url + "|" + q.linkText);
  // Each tag inside the link text becomes a space: "The <b>first</b> page" keeps its own spaces
  // and gains one per tag, hence the double spaces, while the ends are trimmed. "Click Here" says
  // nothing about its target and is dropped. Alt text joins the words with a comma, but only from
  // an image inside the link, so "later" is not added to "five".
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "http://e.com/1.html|The  first  page", "http://e.com/2.html|",
                       "http://e.com/3.html|Logo, Home", "http://e.com/4.html|Only",
                       "http://e.com/5.html|five"}));
}

// A region needs both markers. The last stop marker has no restart after it, so it hides nothing
// and unended.html is still queued; otherwise one forgotten marker would cut off the rest of a
// page.
TEST_F(SpiderLinksTest, NoFollowRegionsAndMarkers) {
  StartSpider();
  Scan("http://e.com/",
       "<a href=\"before.html\">b</a><!--VESKSTOPFOLLOW--><a href=\"hidden.html\">h</a>"
       "<!--VESKRESTARTFOLLOW--><a href=\"after.html\">a</a>"
       "<!--VESKSTOPFOLLOW--><a href=\"unended.html\">u</a>");
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/before.html",
                                                    "http://e.com/after.html",
                                                    "http://e.com/unended.html"}));
}

TEST_F(SpiderLinksTest, SkipLinesOncePerUrlAndNothingQueuedTwice) {
  std::snprintf(g_Config.SkipPages[0].Pattern, sizeof g_Config.SkipPages[0].Pattern, "/private/");
  StartSpider();
  AddRobotsDisallow("http://e.com/secret/");
  const std::string page =
      "<a href=\"a.html\">a</a><a href=\"a.html#again\">a</a><a href=\"./x/../a.html\">a</a>"
      "<a href=\"http://other.org/x.html\">x</a>"
      "<a href=\"tool.exe\">exe</a>"
      "<a href=\"/private/p.html\">p</a>"
      "<a href=\"/secret/s.html\">s</a>"
      "<a href=\"sub/\">folder</a>"
      "<a href=\"file:///etc/passwd.html\">local</a>";
  Scan("http://e.com/", page);
  // The second page lies in the same folder, so its relative links resolve to the same URLs. It
  // must add no log line, no queue entry and no skip count: five refused URLs stay five.
  Scan("http://e.com/again.html", page);
  EXPECT_EQ(LogLines(LOG_QUEUE), (std::vector<std::string>{"Queued URL: http://e.com/a.html",
                                                         "Queued URL: http://e.com/sub/"}));
  EXPECT_EQ(LogLines(LOG_SKIPPED),
            (std::vector<std::string>{
                "Skipping http://other.org/x.html (External site - does not match base URL)",
                "Skipping http://e.com/tool.exe (Blocked by extensions list)",
                "Skipping http://e.com/private/p.html (Blocked by page skip list)",
                "Skipping http://e.com/secret/s.html (Blocked by robots.txt)",
                "Skipping file:///etc/passwd.html (External site - does not match base URL)"}));
  EXPECT_EQ(g_Stats.filesSkipped.load(), 5);
  EXPECT_EQ(Queued().size(), 2u);
}

TEST_F(SpiderLinksTest, FileLimitStopsTheRunOnce) {
  StartSpider();
  // With a limit of 0 the first link already reaches it. The other two links then show that the
  // error is reported once per run and not once per link.
  g_Config.MaxPagesLimit = 0;
  MaxFilesReached = 0;
  Scan("http://e.com/", "<a href=\"1.html\">1</a><a href=\"2.html\">2</a><a href=\"3.html\">3</a>");
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(StopRequested.load(), 1);
  int reported = 0;
  // Only lines with this exact text are counted, so an unrelated error in the log does not disturb
  // the result.
  for (const std::string& line : LogLines(LOG_ERROR)) {
    if (line == "The maximum number of files to be indexed has been reached") ++reported;
  }
  EXPECT_EQ(reported, 1) << logger_.All();
  // These flags are process-wide and outlive the fixture's test, so a stop left set here could end
  // the runs of later tests.
  MaxFilesReached = 0;
  SetStopFlag(0);
}

TEST_F(SpiderLinksTest, StartPointTypesDecideKinds) {
  // Kind 0 is a real kind, an ordinary link, so "not queued" needs a value outside the range and
  // is written as -1.
  struct KindCase {
    int32_t startType;
    int32_t insideKind;   // -1: not queued
    int32_t outsideKind;  // -1: not queued
  };
  const KindCase cases[] = {
      {START_INDEX_AND_FOLLOW, 0, -1},
      {START_INDEX_FOLLOW_OUTSIDE, 0, START_INDEX_ONLY},
      {START_LINKED_PAGES_ONLY, START_INDEX_ONLY, START_INDEX_ONLY},
  };
  StartSpider();
  int n = 0;
  for (const KindCase& c : cases) {
    CurrentStartPoint.type = c.startType;
    // The spider is started once for all rows and does not queue a known URL twice. The number
    // keeps the names apart: the second row links to in1.html and out1.html, since in0.html would
    // be taken as already seen.
    std::string suffix = std::to_string(n++);
    Scan("http://e.com/", "<a href=\"in" + suffix + ".html\">i</a><a href=\"https://other.org/out" +
                              suffix + ".html\">o</a><a href=\"ftp://other.org/f" + suffix +
                              ".html\">f</a>");
    // Queued() hands over what has been added since its last call, so each round sees its own
    // links only. They come in page order, which is why the inside kind is expected before the
    // outside one.
    std::vector<QueuedUrl> queued = Queued();
    std::vector<int32_t> kinds;
    for (const QueuedUrl& q : queued) kinds.push_back(q.kind);
    std::vector<int32_t> expected;
    if (c.insideKind >= 0) expected.push_back(c.insideKind);
    if (c.outsideKind >= 0) expected.push_back(c.outsideKind);
    EXPECT_EQ(kinds, expected) << "start type " << c.startType;
  }
  // Other schemes are never fetched, whatever the start point lets in.
  for (const std::string& line : LogLines(LOG_QUEUE)) EXPECT_EQ(line.find("ftp:"), std::string::npos);
}

TEST_F(SpiderLinksTest, FileLinksOnlyBelowTheStartFolders) {
  g_Config.ScanFileLinks = 1;
  std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "/srv/site");
  StartSpider();
  // The folder has to match at a path separator: /srv/site-other begins with the same characters
  // as /srv/site but lies beside it. Dot segments are folded before the check, so the third link
  // counts as /etc/x.html.
  Scan("http://e.com/",
       "<a href=\"file:///srv/site/doc.html\">in</a>"
       "<a href=\"file:///srv/site-other/doc.html\">beside</a>"
       "<a href=\"file:///srv/site/../../etc/x.html\">climbing</a>"
       "<a href=\"file:///etc/passwd.txt\">out</a>");
  std::vector<QueuedUrl> queued = Queued();
  ASSERT_EQ(queued.size(), 1u) << logger_.All();
  EXPECT_EQ(queued[0].url, "file:///srv/site/doc.html");
  EXPECT_EQ(queued[0].kind, URL_LOCAL_FILE);
  EXPECT_EQ(LogLines(LOG_SKIPPED).size(), 3u) << logger_.All();
  EXPECT_TRUE(logger_.Has(LOG_SKIPPED,
                          "Skipping file:///etc/passwd.txt (File link outside the start folders)"));
}

TEST_F(SpiderLinksTest, DataUrisAndInvalidValues) {
  g_Config.LogDebugMode = 1;
  StartSpider();
  // The three bad values must not take the good link with them. The quote before broken.html is
  // never closed, yet the scan resumes behind that tag and still finds ok.html.
  Scan("http://e.com/p.html",
       "<a href=\"data:" + std::string(3000, 'A') + "\">d</a>"
       "<a href=\"" + std::string(10000, 'b') + ".html\">long</a>"
       "<a href='broken.html>x</a><a href=\"ok.html\">ok</a>");
  EXPECT_TRUE(logger_.Has(LOG_DEBUG, "Data URI skipped on page: http://e.com/p.html"));
  EXPECT_TRUE(logger_.Has(LOG_WARNING, "Invalid HTML found while spidering http://e.com/p.html"));
  EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://e.com/ok.html"}));
}

TEST_F(SpiderLinksTest, ScriptUrlsAreQueuedAndBlankedAsFound) {
  g_Config.ParseJSLinks = 1;
  StartSpider();
  std::string page =
      "<script>var a='http://e.com/js/abs.pdf'; var b = \"rel.pdf\"; w('www.e.com/w.html');"
      "open(\"http://e.com/x.html\")</script><script>var later='http://e.com/later.html';</script>";
  // ExtractScriptLinks overwrites the URLs it finds, so it gets a writable copy. The closing zero
  // is added for the text's end but is not part of the length passed.
  std::vector<char> text(page.begin(), page.end());
  text.push_back('\0');
  ExtractScriptLinks(text.data(), page.size(), "http://e.com/dir/p.html");
  std::vector<QueuedUrl> queued = Queued();
  std::vector<std::string> urls;
  for (const QueuedUrl& q : queued) {
    urls.push_back(q.url);
    EXPECT_EQ(q.origin, LINK_ORIGIN_SCRIPT);
  }
  // Absolute URLs come first and the relative one last, although rel.pdf stands before x.html in
  // the script. The URL in the second script block is expected to stay out of the queue and, as
  // checked below, to remain in the text.
  EXPECT_EQ(urls, (std::vector<std::string>{"http://e.com/js/abs.pdf", "http://e.com/x.html",
                                            "http://e.com/dir/rel.pdf"}))
      << logger_.All();
  // "www." names a host, not a file beside the page.
  EXPECT_TRUE(logger_.Has(
      LOG_SKIPPED, "Skipping http://www.e.com/w.html (External site - does not match base URL)"));
  // Each found text was blanked exactly: the quotes around it survive.
  std::string after(text.data(), page.size());
  // The filler is the byte 1. One check looks for it right after the opening quote and the next
  // right before the closing quote, so blanking one character too many on either side would fail.
  EXPECT_NE(after.find("var a='\x01"), std::string::npos);
  EXPECT_NE(after.find("\x01'; var b"), std::string::npos);
  EXPECT_NE(after.find("http://e.com/later.html"), std::string::npos);
}

// Processor time of scanning pages of the given unit: linear work grows
// with the page, a rescan per tag with its square.
double ScanSeconds(SpiderUnitTest* test, const std::string& unit, size_t bytes, int id) {
  std::string page;
  for (int i = 0; page.size() < bytes; ++i) {
    std::string u = unit;
    size_t at = u.find('#');
    // The # becomes the run's id and a counter, as in p4-0.html. Without it the pages would repeat
    // one URL, and the duplicate check would hide the cost of queueing new ones.
    if (at != std::string::npos) u.replace(at, 1, std::to_string(id) + "-" + std::to_string(i));
    page += u;
  }
  std::vector<char> text(page.begin(), page.end());
  text.push_back('\0');
  timespec start{};
  timespec end{};
  // The page is built before the clock starts. Processor time is used so that waiting for other
  // programs does not count.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  ExtractLinks(text.data(), page.size(), "http://e.com/");
  ExtractScriptLinks(text.data(), page.size(), "http://e.com/");
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  (void)test;
  // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 2.1 s
  // gives 1 - 0.8 = 0.2.
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

TEST_F(SpiderLinksTest, HostilePagesScanInLinearTime) {
  g_Config.IndexLinkText = 1;
  g_Config.IndexAltText = 1;
  g_Config.ParseJSLinks = 1;
  StartSpider();
  SetActiveLogger(nullptr);  // hundreds of thousands of queue lines
  // Many of these units open a tag, quote, script or region and never close it. A search for the
  // missing end that runs to the end of the page each time would make the work quadratic.
  const char* units[] = {
      "<a href=\"p#.html\">x</a>\n", "<a href=\"x ",  "<a href='", "<a ",  "<img alt=\"a",
      "<a href=p#.html><img alt=x>", "<script>http://e.com/s#.html ", "<!--VESKSTOPFOLLOW--><a ",
      "<area href=\"z#.html\">",
  };
  // Eight times the bytes: linear work takes about eight times as long,
  // quadratic work sixty-four times.
  int id = 0;
  for (const char* unit : units) {
    double small = ScanSeconds(this, unit, 64 << 10, id++);
    double large = ScanSeconds(this, unit, 512 << 10, id++);
    // The factor 32 lies between the 8 of linear and the 64 of quadratic work, and the 0.2 s
    // absorbs noise in very short runs. If small is 0.01 s, the limit is 0.52 s: linear work needs
    // about 0.08 s, quadratic about 0.64 s.
    EXPECT_LT(large, 32 * small + 0.2) << unit << " small " << small << " large " << large;
    // Empties the queue, so that the links of one unit do not pile up into the next.
    Queued();
  }
}

}  // namespace
