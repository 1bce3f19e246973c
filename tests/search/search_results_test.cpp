// The result page as the search program writes it: each section's markup,
// page navigation, context excerpts, highlighting, result links and the
// RSS feed (checked with an XML parser).
#include <gtest/gtest.h>

#include "tests/support/test_files.h"

#include <cstdio>
#include <ostream>
#include <ctime>
#include <string>
#include <vector>

#include "indexer/core/metaphone.h"
#include "tests/search/search_fixture.h"

using search_test::CgiRun;
using search_test::FixtureMetaField;
using search_test::FixturePage;
using search_test::GetEnv;
using search_test::IndexFixture;
using search_test::MakePage;
using search_test::RunSearchProgram;
using search_test::TempFolder;

namespace {

// The fields of struct tm count years from 1900 and months from 0, and timegm reads them as UTC,
// so the host's time zone has no part in the result. UtcNoon(2009, 12, 31) gives 1262260800, the
// number the feed test expects in vesk:datetime. Noon leaves twelve hours on either side before
// the calendar date would change.
uint32_t UtcNoon(int year, int month, int day) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  return static_cast<uint32_t>(timegm(&t));
}

// Settings that show every part of a result; the language strings are their
// slot names without "STR_" (the fixture writes them so).
IndexFixture ShowEverything() {
  IndexFixture f;
  // Text values carry their own quotation marks inside the C++ string, as XMLTitle and
  // WordJoinChars do further down, while numbers go in bare.
  f.Set("LinkBackURL", "\"search.cgi\"");
  f.Set("DictReservedSuffixes", "83");
  f.Set("DictReservedPrefixes", "124");
  f.Set("DictReservedNoSpaces", "165");
  f.Set("Highlighting", "1");
  f.Set("DisplayNumber", "1");
  f.Set("DisplayTitle", "1");
  f.Set("DisplayMetaDesc", "1");
  f.Set("DisplayContext", "1");
  // The expected excerpts further down are counted from this window of 30 words. Another size here
  // changes the expected text of nearly all excerpt cases, except those whose page is shorter than
  // the window.
  f.Set("ContextSize", "30");
  f.Set("DisplayTerms", "1");
  f.Set("DisplayDate", "1");
  f.Set("DisplayFilesize", "1");
  f.Set("DisplayURL", "1");
  f.Set("UseDateTime", "1");
  f.Set("DisplayCatSummary", "1");
  return f;
}

// Three fruit pages in two categories.
IndexFixture FruitSite() {
  // The expected counts rest on which page holds which word: "apple" is on all three pages,
  // "cinnamon" on a and c, "banana" and "one" on b, "pie" on a, "cherry" on c. Category 0
  // (Recipes) holds all three pages and category 1 (Baking) holds page a alone. Page c gets no
  // date. A word or category added here can change the summaries that the cases compare literally.
  IndexFixture f = ShowEverything();
  f.categories = {"Recipes", "Baking"};
  FixturePage a = MakePage("http://site/a.html", "Apple pie", "red apple pie recipe , with cinnamon");
  a.description = "Fresh apple pie";
  a.date = UtcNoon(2010, 1, 1);
  a.categories = {0, 1};
  FixturePage b = MakePage("http://site/b.html", "Banana bread", "banana bread recipe . one apple here");
  b.date = UtcNoon(2009, 12, 31);
  b.categories = {0};
  FixturePage c = MakePage("http://site/longer/path/to/c.html", "Cherry", "cherry tart with apple and cinnamon");
  c.text += std::string(2048, ' ');  // file size 2,048 + text: shows "2k"
  c.categories = {0};
  f.AddPage(a);
  f.AddPage(b);
  f.AddPage(c);
  return f;
}

// The first blank line ends the CGI header, and later blank lines stay in the body. Output without
// any blank line comes back whole, so that a failed comparison still prints what the program
// wrote.
std::string Body(const CgiRun& run) {
  size_t at = run.out.find("\n\n");
  return at == std::string::npos ? run.out : run.out.substr(at + 2);
}

// One case for the Sections test. The name becomes both the test's name and part of its folder
// name, so it has to be unique and made of letters, digits and underscores. The settings are laid
// over those of FruitSite, and the present and absent strings are searched in the body without the
// CGI header.
struct Fragment {
  const char* name;
  const char* query;
  std::vector<std::pair<const char*, const char*>> settings;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print a
// parameter. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Fragment& c, std::ostream* os) { *os << c.name; }

class Sections : public ::testing::TestWithParam<Fragment> {};

// Each case writes an index of its own, since its settings are part of the index folder. A bad
// exit status ends the case at once, while the fragments use EXPECT, so one run reports each
// missing or unwanted fragment along with the page.
TEST_P(Sections, WriteTheirMarkup) {
  const Fragment& c = GetParam();
  IndexFixture f = FruitSite();
  // Applied after FruitSite has set its values, so a case can turn a part off again: the case
  // empty_info_line sets four display settings from 1 back to 0.
  for (const auto& kv : c.settings) f.Set(kv.first, kv.second);
  std::string folder = TempFolder(std::string("sections_") + c.name);
  f.Write(folder);
  CgiRun run = RunSearchProgram(folder, GetEnv(c.query));
  ASSERT_EQ(run.status, 0) << run.out;
  std::string page = Body(run);
  for (const char* s : c.present) EXPECT_NE(page.find(s), std::string::npos) << s << "\n" << page;
  for (const char* s : c.absent) EXPECT_EQ(page.find(s), std::string::npos) << s << "\n" << page;
}

INSTANTIATE_TEST_SUITE_P(
    ResultPage, Sections,
    ::testing::Values(
        Fragment{"heading_all", "vesk_query=Apple", {},
                 {"<div class=\"searchheading\">RESULTS_FOR apple RESULTS_IN_ALL_CATEGORIES<br /><br /></div>\n"}, {}},
        Fragment{"heading_category", "vesk_query=apple&vesk_cat=1", {},
                 {"<div class=\"searchheading\">RESULTS_FOR apple RESULTS_IN_CATEGORY \"Baking\"<br /><br /></div>\n"},
                 {}},
        Fragment{"summary_one_word", "vesk_query=apple", {},
                 {"<div class=\"summary\">\n3 RESULTS SUMMARY_FOUND <br />\n</div>\n"}, {}},
        Fragment{"summary_all_and_some", "vesk_query=apple+cinnamon", {},
                 {"<div class=\"summary\">\n2 RESULTS SUMMARY_FOUND_CONTAINING_ALL_TERMS "
                  "1 RESULT SUMMARY_FOUND_CONTAINING_SOME_TERMS <br />\n</div>\n"},
                 {}},
        Fragment{"summary_none", "vesk_query=zebra", {},
                 {"<div class=\"summary\">\nSUMMARY_NO_RESULTS_FOUND<br />\n</div>\n"}, {"result_block"}},
        Fragment{"broaden_to_any_word", "vesk_query=banana+cinnamon&vesk_and=1", {},
                 {"<div class=\"summary\">\nSUMMARY_NO_RESULTS_FOUND<br />",
                  "<div class=\"suggestion\"><br />POSSIBLY_GET_MORE_RESULTS <a href=\"search.cgi?vesk_query=banana+cinnamon"
                  "&amp;vesk_per_page=10&amp;vesk_xml=0&amp;vesk_and=0&amp;vesk_sort=0\">ANY_OF_TERMS</a>.</div>"},
                 {}},
        Fragment{"broaden_to_all_categories", "vesk_query=banana&vesk_cat=0", {},
                 {"<a href=\"search.cgi?vesk_query=banana&amp;vesk_per_page=10&amp;vesk_cat=-1&amp;vesk_xml=0"
                  "&amp;vesk_and=0&amp;vesk_sort=0\">ALL_CATS</a>"},
                 {}},
        Fragment{"category_summary", "vesk_query=apple", {},
                 {"<div class=\"cat_summary\"><br />CAT_SUMMARY<ul><li><a href=\"search.cgi?vesk_query=apple"
                  "&amp;vesk_cat=1&amp;vesk_per_page=10&amp;vesk_xml=0&amp;vesk_and=0&amp;vesk_sort=0\">Baking</a> (1)</li>"
                  "</ul></div>"},
                 {">Recipes</a>"}},  // Recipes holds every candidate
        Fragment{"sort_by_relevance", "vesk_query=apple", {},
                 {"<div class=\"sorting\"><b>SORTEDBY_RELEVANCE</b> / <a href=\"search.cgi?vesk_query=apple&amp;vesk_page=1"
                  "&amp;vesk_per_page=10&amp;vesk_and=0&amp;vesk_xml=0&amp;vesk_sort=1\">SORTBY_DATE</a></div>\n"},
                 {}},
        Fragment{"sort_by_date", "vesk_query=apple&vesk_sort=1", {},
                 {"<div class=\"sorting\"><a href=\"search.cgi?vesk_query=apple&amp;vesk_page=1&amp;vesk_per_page=10"
                  "&amp;vesk_and=0&amp;vesk_xml=0&amp;vesk_sort=0\">SORTBY_RELEVANCE</a> / <a href=\"search.cgi?"
                  "vesk_query=apple&amp;vesk_page=1&amp;vesk_per_page=10&amp;vesk_and=0&amp;vesk_xml=0&amp;vesk_sort=2\">"
                  "SORTEDBY_DATE</a></div>\n"},
                 {}},
        Fragment{"sort_oldest_first", "vesk_query=apple&vesk_sort=2", {}, {"&amp;vesk_sort=1\">SORTEDBY_DATE_ASC</a>"}, {}},
        Fragment{"result_block", "vesk_query=pie", {},
                 {"<div class=\"result_block\">\n<div class=\"result_title\"><b>1.</b>&nbsp;<a href=\"http://site/a.html\" >"
                  "Apple <span class=\"highlight\">pie</span></a><span class=\"category\"> [Recipes] [Baking]</span></div>\n"
                  "<div class=\"description\">Fresh apple <span class=\"highlight\">pie</span></div>\n"},
                 {}},
        Fragment{"info_line", "vesk_query=banana", {{"TruncateShowURL", "12"}},
                 {"<div class=\"infoline\">RESULT_TERMS_MATCHED 1&nbsp; - &nbsp;31 Dec 2009&nbsp; - &nbsp;1k&nbsp; - "
                  "&nbsp;RESULT_URL http://site/...</div>\n</div>\n"},
                 {}},
        Fragment{"info_line_2k_and_score", "vesk_query=cherry", {{"DisplayScore", "1"}, {"DisplayTerms", "0"}},
                 {"<div class=\"infoline\">RESULT_SCORE ", "&nbsp; - &nbsp;2k&nbsp; - &nbsp;RESULT_URL http://site/longer/path/to/c.html</div>"},
                 {"Jan", "Dec"}},  // no date on the cherry page
        Fragment{"empty_info_line", "vesk_query=banana",
                 {{"DisplayTerms", "0"}, {"DisplayDate", "0"}, {"DisplayFilesize", "0"}, {"DisplayURL", "0"}},
                 {"<div class=\"infoline\"></div>\n"}, {}},
        Fragment{"title_off_shows_url", "vesk_query=banana", {{"DisplayTitle", "0"}, {"DisplayNumber", "0"}},
                 {"<div class=\"result_title\"><a href=\"http://site/b.html\" >http://site/b.html</a>"}, {}},
        Fragment{"footer_and_time", "vesk_query=apple", {{"VeskInfo", "1"}, {"Timing", "1"}},
                 {"\n<center><p><small>POWEREDBY <a href=", "target=\"_blank\"><b>Vesk Search Engine</b></a></small></p></center>\n",
                  "<div class=\"searchtime\"><br /><br />SEARCH_TOOK 0."},
                 {}},
        Fragment{"no_pages_count_for_one_page", "vesk_query=apple", {}, {}, {"result_pagescount", "result_pages\""}},
        Fragment{"alternate_blocks", "vesk_query=apple", {},
                 {"<div class=\"result_block\">", "<div class=\"result_altblock\">"}, {}}),
    [](const ::testing::TestParamInfo<Fragment>& info) { return std::string(info.param.name); });

// The forty added words stand on no page, so "apple" alone brings the results that make the
// program write its sort links. Together they make a query of well over 1,500 bytes.
TEST(ResultPage, LinksCarryTheWholeOfALongQuery) {
  std::string folder = TempFolder("long_query");
  FruitSite().Write(folder);
  std::string query = "apple";
  for (int i = 0; i < 40; ++i) query += "+nothing" + std::to_string(i) + "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=" + query)));
  // The searched string runs from the query through the parameters behind it to the end of the
  // link. A query cut short at any point, or a link that lost its tail, would therefore not match.
  EXPECT_NE(page.find("vesk_query=" + query + "&amp;vesk_page=1&amp;vesk_per_page=10&amp;vesk_and=0&amp;vesk_xml=0"
                      "&amp;vesk_sort=1\">SORTBY_DATE</a>"),
            std::string::npos)
      << page;
}

// The word counts 3, 2 and 1 are there to rank the pages in the order 0, 1, 2, so that a limit of
// two results drops page 2. Neither category holds all three pages. That matters because a
// category which holds every candidate is left out of the summary, as the category_summary case
// shows for Recipes.
TEST(ResultPage, CategorySummaryCountsCandidatesPastTheResultLimit) {
  IndexFixture f = ShowEverything();
  f.categories = {"Zero", "One"};
  f.Set("MaxResultsPerQuery", "2");
  FixturePage p0 = MakePage("http://site/0.html", "P0", "apple apple apple");
  p0.categories = {1};
  FixturePage p1 = MakePage("http://site/1.html", "P1", "apple apple");
  p1.categories = {0};
  FixturePage p2 = MakePage("http://site/2.html", "P2", "apple");
  p2.categories = {0};
  f.AddPage(p0);
  f.AddPage(p1);
  f.AddPage(p2);
  std::string folder = TempFolder("category_summary_limit");
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=apple")));
  // Only two results are kept, but all three candidates are counted.
  EXPECT_EQ(page.find("http://site/2.html"), std::string::npos) << page;
  // Category Zero holds pages 1 and 2. Counted over the two kept results it would show 1, so the 2
  // proves that the dropped page was counted as well.
  EXPECT_NE(page.find(">Zero</a> (2)</li>"), std::string::npos) << page;
  EXPECT_NE(page.find(">One</a> (1)</li>"), std::string::npos) << page;
}

TEST(ResultPage, ThumbnailsLinkToTheirPage) {
  IndexFixture f = ShowEverything();
  f.Set("UseVeskImage", "1");
  FixturePage a = MakePage("http://site/a.html", "Apple pie", "apple pie");
  a.description = "Fresh pie|http://site/thumbs/a.jpg";  // the image field follows the description
  f.AddPage(a);
  f.AddPage(MakePage("http://site/b.html", "Apple tart", "apple tart"));
  std::string folder = TempFolder("thumbnails");
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=apple")));
  EXPECT_NE(page.find("<div class=\"result_image\"><a href=\"http://site/a.html\" ><img src=\"http://site/thumbs/a.jpg\" "
                      "alt=\"\" class=\"result_image\" /></a></div><div class=\"result_title\">"),
            std::string::npos)
      << page;
  // Page b has no image field, so a second block would mean an empty one was written for it. The
  // search starts one past the first hit in order not to find that hit again.
  size_t first = page.find("<div class=\"result_image\">");
  EXPECT_EQ(page.find("<div class=\"result_image\">", first + 1), std::string::npos) << "no image, no block";
  // The same index is asked again as a feed, where the image address has to come first inside the
  // item, directly before the title.
  std::string feed = Body(RunSearchProgram(folder, GetEnv("vesk_query=apple&vesk_xml=1")));
  EXPECT_NE(feed.find("<item>\n<vesk:imageURL>http://site/thumbs/a.jpg</vesk:imageURL><title>Apple pie</title>"),
            std::string::npos)
      << feed;
}

TEST(ResultPage, CustomMetaFieldsShowTheirValues) {
  IndexFixture f = ShowEverything();
  // The order of the fields here is the order in which the values must follow each other in
  // metaBytes. The three entries have different first numbers, and each of these has its own byte
  // layout, filled in below.
  f.metaFields = {{1, "author", 0, {}}, {2, "kind", 0, {"tart", "pie"}}, {0, "pages", 0, {}}};
  FixturePage a = MakePage("http://site/a.html", "Apple pie", "apple pie");
  // The text is stored as a length byte and its characters, the choice as an index into the list
  // (1 gives "pie"), the number as four bytes with the lowest first (7). The explicit lengths keep
  // the zero bytes in the strings. The literal is split after "\x03" because the A of "Ann" is a
  // hex digit and would otherwise be read as part of the escape.
  a.metaBytes = std::string("\x03" "Ann", 4) + std::string("\x01", 1) + std::string("\x07\x00\x00\x00", 4);
  FixturePage b = MakePage("http://site/b.html", "Apple tart", "apple tart");
  // The same three fields without a value: a text of length 0, the choice 0xFF and a number of
  // four 0xFF bytes. They still take up their places, since the fields are told apart by position
  // alone.
  b.metaBytes = std::string("\x00", 1) + std::string("\xFF", 1) + std::string("\xFF\xFF\xFF\xFF", 4);
  f.AddPage(a);
  f.AddPage(b);
  std::string folder = TempFolder("meta_fields");
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=apple")));
  EXPECT_NE(page.find("<div class=\"result_custommeta\"><span class=\"result_metaname_author\">author: </span>"
                      "<span class=\"result_metavalue_author\">Ann</span></div>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<span class=\"result_metavalue_kind\">pie</span>"), std::string::npos) << page;
  EXPECT_NE(page.find("<span class=\"result_metavalue_pages\">7</span>"), std::string::npos) << page;
  // Unset values show nothing: one block of each field only.
  size_t first = page.find("result_metaname_author");
  EXPECT_EQ(page.find("result_metaname_author", first + 1), std::string::npos) << page;
}

// --- navigation ------------------------------------------------------------

class Navigation : public ::testing::Test {
 protected:
  // The index is written once and shared by the tests of this class, which only read it. Each of
  // the 35 pages holds "lantern" once, so with 10 results a page there are four result pages, the
  // last one with results 31 to 35. A different number of pages changes the expected links and
  // counts in all three tests.
  static void SetUpTestSuite() {
    IndexFixture f = ShowEverything();
    for (int i = 1; i <= 35; ++i) {
      char url[64], title[32];
      snprintf(url, sizeof(url), "http://site/p%02d.html", i);
      snprintf(title, sizeof(title), "Page %02d", i);
      f.AddPage(MakePage(url, title, "lantern " + std::string(static_cast<size_t>(i), 'x')));
    }
    folder_ = new std::string(TempFolder("navigation"));
    f.Write(*folder_);
  }
  static void TearDownTestSuite() { delete folder_; }
  // Runs the program anew for the given result page. No state passes from one call to the next
  // except the index folder.
  static std::string Page(int number) {
    return Body(RunSearchProgram(*folder_, GetEnv("vesk_query=lantern&vesk_page=" + std::to_string(number))));
  }
  // The links are compared as text, so the order of the parameters counts. Navigation links end in
  // vesk_and, vesk_sort, vesk_xml, whereas the sort links in the Sections cases have vesk_xml
  // before vesk_sort. The link text and the closing tag are left to the caller.
  static std::string Link(int page) {
    return "<a href=\"search.cgi?vesk_query=lantern&amp;vesk_page=" + std::to_string(page) +
           "&amp;vesk_per_page=10&amp;vesk_and=0&amp;vesk_sort=0&amp;vesk_xml=0\">";
  }
  static std::string* folder_;
};
std::string* Navigation::folder_ = nullptr;

// On page 1 the number stands in bold without a link, pages 2 to 4 are linked, and the "next" link
// points to page 2 again. The checks for "10." and "11." pin the end of the page: results 1 to 10
// and no more.
TEST_F(Navigation, FirstPageHasNoPreviousLink) {
  std::string page = Page(1);
  EXPECT_NE(page.find("<div class=\"result_pagescount\"><br />4 PAGES_OF_RESULTS</div>\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<div class=\"result_pages\">RESULT_PAGES <b aria-current=\"page\">1</b> " + Link(2) + "2</a> " + Link(3) + "3</a> " + Link(4) +
                      "4</a> " + Link(2) + "RESULT_PAGES_NEXT &gt;&gt;</a> </div>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("&lt;&lt;"), std::string::npos);
  EXPECT_NE(page.find("<b>10.</b>"), std::string::npos);
  EXPECT_EQ(page.find("<b>11.</b>"), std::string::npos);
}

// The "previous" link equals the link of number 1 and the "next" link that of number 3, so each
// appears twice in the expected row.
TEST_F(Navigation, MiddlePageLinksBothWays) {
  std::string page = Page(2);
  EXPECT_NE(page.find("<div class=\"result_pages\">RESULT_PAGES " + Link(1) + "&lt;&lt; RESULT_PAGES_PREVIOUS</a> " +
                      Link(1) + "1</a> <b aria-current=\"page\">2</b> " + Link(3) + "3</a> " + Link(4) + "4</a> " + Link(3) +
                      "RESULT_PAGES_NEXT &gt;&gt;</a> </div>"),
            std::string::npos)
      << page;
  // Results 11 to 20; the 12th, 14th ... (odd index) in the alternate block.
  EXPECT_NE(page.find("<div class=\"result_block\">\n<div class=\"result_title\"><b>11.</b>"), std::string::npos) << page;
  // The alternate block goes by the index counted from 0: result 11 has index 10 and gets the
  // plain block, result 12 has index 11 and gets the alternate one, and so on to result 20 with
  // index 19.
  EXPECT_NE(page.find("<div class=\"result_altblock\">\n<div class=\"result_title\"><b>12.</b>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"result_altblock\">\n<div class=\"result_title\"><b>20.</b>"), std::string::npos);
  EXPECT_EQ(page.find("<b>10.</b>"), std::string::npos);
  EXPECT_EQ(page.find("<b>21.</b>"), std::string::npos);
}

// The expected row closes directly after the bold 4, which leaves no room for a "next" link. The
// page is also the short one: it ends with result 35, although ten would fit.
TEST_F(Navigation, LastPageHasNoNextLink) {
  std::string page = Page(4);
  EXPECT_NE(page.find(Link(3) + "&lt;&lt; RESULT_PAGES_PREVIOUS</a> "), std::string::npos) << page;
  EXPECT_NE(page.find(Link(3) + "3</a> <b aria-current=\"page\">4</b> </div>"), std::string::npos) << page;
  EXPECT_EQ(page.find("RESULT_PAGES_NEXT"), std::string::npos);
  EXPECT_NE(page.find("<b>35.</b>"), std::string::npos);
  EXPECT_EQ(page.find("<b>36.</b>"), std::string::npos);
}

// --- excerpts --------------------------------------------------------------

// The text of the first context block of a page, or "".
std::string Context(const std::string& page, size_t from = 0) {
  // The result is the text between the opening tag with its line break and the next closing div,
  // including the " <b>...</b>" marks at both ends. A page without a context block and one with an
  // empty block both give "", so a test that needs to tell them apart has to search for the markup
  // itself. With a start position the search skips the blocks of earlier results.
  const std::string open = "<div class=\"context\">\n";
  size_t at = page.find(open, from);
  if (at == std::string::npos) return "";
  at += open.size();
  return page.substr(at, page.find("</div>", at) - at);
}

// Words("w", 3) gives "w0 w1 w2". There is no blank at either end, so callers add their own when
// they join pieces. The numbers show in an expected excerpt exactly where its window begins and
// ends.
std::string Words(const char* prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(out.empty() ? "" : " ") + prefix + std::to_string(i);
  return out;
}

// The expected text is compared as a whole, with its blanks and end marks, so a window that is off
// by one word fails. As with Fragment, the name serves for the test and for its folder.
struct ExcerptCase {
  const char* name;
  std::vector<std::string> texts;  // one page each (title "T<n>")
  const char* query;
  std::vector<std::pair<const char*, const char*>> settings;
  std::string expected;  // the first result's context text
};

void PrintTo(const ExcerptCase& c, std::ostream* os) { *os << c.name; }

class Excerpts : public ::testing::TestWithParam<ExcerptCase> {};

// The texts become pages in the order given, and that order matters: the cases about the start and
// the end of a page depend on a neighbour whose words must not leak into the excerpt.
TEST_P(Excerpts, ShowTheTextAroundMatches) {
  const ExcerptCase& c = GetParam();
  IndexFixture f = ShowEverything();
  for (size_t i = 0; i < c.texts.size(); ++i)
    f.AddPage(MakePage("http://site/" + std::to_string(i) + ".html", "T" + std::to_string(i), c.texts[i]));
  for (const auto& kv : c.settings) f.Set(kv.first, kv.second);
  std::string folder = TempFolder(std::string("excerpts_") + c.name);
  f.Write(folder);
  CgiRun run = RunSearchProgram(folder, GetEnv(c.query));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Context(Body(run)), c.expected) << Body(run);
}

const char* kOn = "<span class=\"highlight\">";
// Builds the markup the program puts around a match on the result page. Some expected strings in
// the Sections cases spell out the same span by hand, so a change of the markup has to be made
// there too.
std::string Hl(const std::string& word) { return std::string(kOn) + word + "</span>"; }

// With one match the window is 30 words. In "middle" that is w15 to w29 (15 words), the match, and
// v0 to v13 (14 words). With two matches each excerpt gets 15 words: a23 to a29, the match, b0 to
// b6. In "overlap_continues" the first excerpt runs on to c1, so the second starts at c2 and still
// takes its 15 words, up to c16. In "end_of_page" only the 15 words before the match remain, and
// the words after it are not made up for.
INSTANTIATE_TEST_SUITE_P(
    Context, Excerpts,
    ::testing::Values(
        // A match among the first words starts its excerpt.
        ExcerptCase{"start_of_first_page", {"goal " + Words("w", 40)}, "vesk_query=goal", {},
                    " <b>...</b> " + Hl("goal") + " " + Words("w", 29) + " <b>...</b>"},
        // Half the window before the match, half after.
        ExcerptCase{"middle", {Words("w", 30) + " goal " + Words("v", 30)}, "vesk_query=goal", {},
                    " <b>...</b> w15 w16 w17 w18 w19 w20 w21 w22 w23 w24 w25 w26 w27 w28 w29 " + Hl("goal") +
                        " v0 v1 v2 v3 v4 v5 v6 v7 v8 v9 v10 v11 v12 v13 <b>...</b>"},
        // The end of a page ends the excerpt: nothing of the next page.
        ExcerptCase{"end_of_page", {Words("w", 40) + " goal", "other words entirely"}, "vesk_query=goal", {},
                    " <b>...</b> w25 w26 w27 w28 w29 w30 w31 w32 w33 w34 w35 w36 w37 w38 w39 " + Hl("goal") +
                        " <b>...</b>"},
        // The start of a later page: the previous page's text stays out.
        ExcerptCase{"start_of_later_page", {Words("w", 40), "goal " + Words("v", 40)}, "vesk_query=goal", {},
                    " <b>...</b> " + Hl("goal") + " " + Words("v", 29) + " <b>...</b>"},
        // Two matches far apart: two excerpts of 15 words.
        ExcerptCase{"two_excerpts", {Words("a", 30) + " goal " + Words("b", 30) + " gate " + Words("c", 30)},
                    "vesk_query=goal+gate", {},
                    " <b>...</b> a23 a24 a25 a26 a27 a28 a29 " + Hl("goal") + " b0 b1 b2 b3 b4 b5 b6 <b>...</b> b23 b24 "
                        "b25 b26 b27 b28 b29 " + Hl("gate") + " c0 c1 c2 c3 c4 c5 c6 <b>...</b>"},
        // Matches 5 words apart: the second excerpt goes on where the first ended.
        ExcerptCase{"overlap_continues", {Words("a", 30) + " goal b0 b1 b2 b3 gate " + Words("c", 30)},
                    "vesk_query=goal+gate", {},
                    " <b>...</b> a23 a24 a25 a26 a27 a28 a29 " + Hl("goal") + " b0 b1 b2 b3 " + Hl("gate") +
                        " c0 c1 <b>...</b> c2 c3 c4 c5 c6 c7 c8 c9 c10 c11 c12 c13 c14 c15 c16 <b>...</b>"},
        // Two query words matching at the same place: the second excerpt
        // goes on after the first instead of repeating it.
        ExcerptCase{"same_position_twice", {Words("a", 30) + " goal " + Words("b", 30)}, "vesk_query=goal+goa*", {},
                    " <b>...</b> a23 a24 a25 a26 a27 a28 a29 " + Hl("goal") + " b0 b1 b2 b3 b4 b5 b6 <b>...</b> b7 b8 b9 "
                        "b10 b11 b12 b13 b14 b15 b16 b17 b18 b19 b20 b21 <b>...</b>"},
        // Suffix punctuation follows its word without a blank (the fixture's
        // dictionary spells the comma's ID as '+').
        ExcerptCase{"punctuation", {Words("f", 20), "red apple pie , with cinnamon . end"}, "vesk_query=cinnamon", {},
                    " <b>...</b> red apple pie+ with " + Hl("cinnamon") + ". end <b>...</b>"},
        // Zero keywords per result still shows one excerpt (no division by zero).
        ExcerptCase{"zero_context_keywords", {"goal " + Words("w", 5)}, "vesk_query=goal", {{"MaxContextKeywords", "0"}},
                    " <b>...</b> " + Hl("goal") + " " + Words("w", 5) + " <b>...</b>"},
        // Without highlighting the words are plain.
        ExcerptCase{"no_highlighting", {"goal " + Words("w", 3)}, "vesk_query=goal", {{"Highlighting", "0"}},
                    " <b>...</b> goal w0 w1 w2 <b>...</b>"},
        // A phrase is marked from its first to its last word.
        ExcerptCase{"phrase", {Words("f", 20), "one two three four"}, "vesk_query=%22two+three%22", {},
                    " <b>...</b> one " + std::string(kOn) + "two three</span> four <b>...</b>"}),
    [](const ::testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

// The query word stands only in the title of the second page, so the page is found but its text
// has nothing to show. The context block is still written, empty. The filler page keeps the tested
// page away from the beginning of the page text.
TEST(ExcerptsLimits, ATitleOnlyExcerptIsNotShownFirst) {
  IndexFixture f = ShowEverything();
  f.AddPage(MakePage("http://site/0.html", "Filler", Words("f", 20)));
  f.AddPage(MakePage("http://site/a.html", "Red apples", "pears and plums"));
  std::string folder = TempFolder("excerpt_title");
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=apples")));
  EXPECT_NE(page.find("<div class=\"context\">\n</div>\n"), std::string::npos) << page;
}

TEST(ExcerptsLimits, ALongExcerptIsCutBetweenWholeWords) {
  IndexFixture f = ShowEverything();
  std::string text;
  // A highlighted "goal" takes 35 bytes and the word after it five bytes plus its digits. A pair
  // with its blanks comes to about 44 bytes, so 600 pairs are more than 25,000 bytes and the limit
  // has to cut the excerpt after some 46 of them. The two-byte letters give the cut a chance to
  // fall inside a character.
  for (int i = 0; i < 600; ++i) text += "goal \xC3\xA9t\xC3\xA9" + std::to_string(i) + " ";
  f.AddPage(MakePage("http://site/a.html", "Long", text));
  f.Set("ContextSize", "1200");
  std::string folder = TempFolder("excerpt_long");
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=goal")));
  std::string context = Context(page);
  ASSERT_FALSE(context.empty()) << page;
  // The opening mark with its two blanks is 12 characters long and the closing one with its single
  // blank 11. What remains is the text that the size limit applies to.
  std::string excerpt = context.substr(12, context.size() - 12 - 11);  // without the " <b>...</b> " ends
  EXPECT_LE(excerpt.size(), 2047u);
  // The lower bound shows that the excerpt was filled close to the limit. An excerpt that stopped
  // early would pass the other checks just as well.
  EXPECT_GT(excerpt.size(), 1800u);
  size_t opened = 0, closed = 0;
  for (size_t at = 0; (at = excerpt.find("<span", at)) != std::string::npos; ++at) ++opened;
  for (size_t at = 0; (at = excerpt.find("</span>", at)) != std::string::npos; ++at) ++closed;
  // A cut inside a marked word would leave a span without its end tag, and the markup would then
  // run on into the rest of the page.
  EXPECT_EQ(opened, closed);
  std::string lastWord = excerpt.substr(excerpt.rfind(' ') + 1);
  bool whole = lastWord == "goal</span>" || (lastWord.rfind("\xC3\xA9t\xC3\xA9", 0) == 0 && lastWord.size() > 5);
  EXPECT_TRUE(whole) << lastWord;
  // No broken UTF-8 sequence at the cut.
  unsigned char last = static_cast<unsigned char>(context[context.size() - 12]);
  // This is the last byte before the 11 characters of the closing mark. The words of this text end
  // in a digit or in an end tag, both ASCII, while each byte of a longer UTF-8 sequence is 0x80 or
  // more. A high byte here would mean that the text stops within or right after an accented
  // letter, before the word's digits.
  EXPECT_LT(last, 0x80);
}

// A page-text record of an ID the dictionary lacks: the warning stands in
// that result's block, just before its excerpts, and the other results keep
// theirs.
TEST(ExcerptsLimits, ARecordTheDictionaryLacksWarnsInItsOwnResult) {
  IndexFixture f = ShowEverything();
  f.AddPage(MakePage("http://site/a.html", "First", "goal alpha beta gamma"));
  f.AddPage(MakePage("http://site/b.html", "Second", "goal delta epsilon"));
  f.AddPage(MakePage("http://site/c.html", "Third", "goal zeta eta"));
  std::string folder = TempFolder("excerpt_damaged");
  f.Write(folder);
  // IDs in order of first appearance: goal alpha beta gamma first, then
  // delta; the fixture's NumKeywords is one past the last word's ID.
  const int words = 11;  // goal alpha beta gamma first delta epsilon second zeta eta third
  // Builds the four bytes of one page-text record: the ID packed into three bytes and a zero in
  // the fourth. The length is passed to the string explicitly because a record contains zero
  // bytes.
  auto record = [](int id) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    PackInteger(static_cast<uint64_t>(id), bytes, 3);
    return std::string(reinterpret_cast<char*>(bytes), 4);
  };
  std::string pagetext = search_test::ReadWholeFile(folder + "/" + kPageTextFileName);
  // By the order of first appearance "goal" is number 0, "alpha" 1, "beta" 2, "gamma" 3, "first" 4
  // and "delta" 5, so this finds the record of "delta" on the second page.
  size_t at = pagetext.find(record(kFirstWordId + 5));
  ASSERT_NE(at, std::string::npos);
  // The new ID lies one past the last word: numbers 0 to 10 are taken, and 11 is free. The record
  // keeps its four bytes, so the records behind it stay where they were and the damage is limited
  // to one word.
  pagetext.replace(at, 4, record(kFirstWordId + words));
  IndexFixture::WriteFile(folder + "/" + kPageTextFileName, pagetext);
  std::string page = Body(RunSearchProgram(folder, GetEnv("vesk_query=goal")));
  const std::string warning = "Critical error with pagetext file.";
  size_t warned = page.find(warning);
  ASSERT_NE(warned, std::string::npos) << page;
  // A second warning would mean that the damage was also reported for another result or more than
  // once for this one.
  EXPECT_EQ(page.find(warning, warned + 1), std::string::npos) << page;
  size_t second = page.find("Second</a>");
  ASSERT_NE(second, std::string::npos) << page;
  EXPECT_LT(second, warned) << page;
  // Nothing between the warning and the excerpt block.
  size_t block = page.find("<div class=\"context\">", warned);
  ASSERT_NE(block, std::string::npos) << page;
  // The next tag after the warning is the opening of the context block, so no other markup stands
  // between them.
  EXPECT_EQ(page.find('<', warned), block) << page;
  // The excerpt ends at the damaged record. "goal" before it is shown, while "epsilon" behind it
  // is not, although its own record is intact.
  EXPECT_EQ(Context(page, warned), " <b>...</b> " + Hl("goal") + " <b>...</b>") << page;
  const std::vector<std::pair<const char*, const char*>> others = {{"First</a>", "alpha beta gamma"},
                                                                   {"Third</a>", "zeta eta"}};
  for (const auto& other : others) {
    size_t title = page.find(other.first);
    ASSERT_NE(title, std::string::npos) << page;
    EXPECT_NE(Context(page, title).find(other.second), std::string::npos) << page;
  }
}

// Page lines of every length up to what the page data holds, read whole:
// around the reader's 1,024-byte pieces, between shorter neighbours.
TEST(PageLines, ShowTheirWholeTitleAndDescription) {
  const std::vector<size_t> lengths = {40, 1023, 1024, 1025, 1026, 2047, 2048, 2049, 3000};
  for (size_t length : lengths) {
    IndexFixture f = ShowEverything();
    const std::string url = "http://site/long.html";
    // The length is that of the whole line without its line end: the address (21 characters), four
    // separators, title and description. For 1,024 this leaves 999 characters, 333 for the title
    // and 666 for the description. Lengths below 25 would make the unsigned subtraction wrap
    // around, so the list has to stay above that.
    size_t rest = length - url.size() - 4;  // url|title|description||
    size_t titleLength = std::min<size_t>(rest / 3, 1000);
    std::string title(titleLength, 't');
    std::string description(rest - titleLength, 'd');
    f.AddPage(MakePage("http://site/before.html", "Before", "goal first"));
    FixturePage page = MakePage(url, title, "goal middle");
    page.description = description;
    f.AddPage(page);
    f.AddPage(MakePage("http://site/after.html", "After", "goal last"));
    std::string folder = TempFolder("page_lines");
    f.Write(folder);
    CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=goal"));
    ASSERT_EQ(run.status, 0) << length;
    std::string shown = Body(run);
    // The closing tag directly behind the title makes the comparison exact at its end, and the
    // description is checked in the same way. A part lost where two pieces of the line are joined
    // would show as a shorter run of letters.
    EXPECT_NE(shown.find(">" + title + "</a>"), std::string::npos) << length;
    EXPECT_NE(shown.find("<div class=\"description\">" + description + "</div>"), std::string::npos) << length;
    // The neighbours show that the reader also finds the right start of the lines before and after
    // the long one.
    EXPECT_NE(shown.find(">Before</a>"), std::string::npos) << length;
    EXPECT_NE(shown.find(">After</a>"), std::string::npos) << length;
  }
}

// --- highlighting and links -----------------------------------------------

struct HighlightCase {
  const char* name;
  std::string title;
  const char* query;
  std::vector<std::pair<const char*, const char*>> settings;
  std::string expected;  // the title link's text
};

void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

class TitleHighlight : public ::testing::TestWithParam<HighlightCase> {};

// The page text contains "apples" in every case, so a query with that word finds the page whatever
// the title looks like. The title can then hold odd bytes or references without deciding whether
// there is a result at all.
TEST_P(TitleHighlight, MarksQueryWordsOnly) {
  const HighlightCase& c = GetParam();
  IndexFixture f = ShowEverything();
  f.AddPage(MakePage("http://site/a.html", c.title, "apples pears plums"));
  for (const auto& kv : c.settings) f.Set(kv.first, kv.second);
  std::string folder = TempFolder(std::string("title_") + c.name);
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv(c.query)));
  // The blank before the closing bracket is part of what the program writes. Without it the link
  // would not be found.
  std::string open = "<a href=\"http://site/a.html\" >";
  size_t at = page.find(open);
  ASSERT_NE(at, std::string::npos) << page;
  at += open.size();
  EXPECT_EQ(page.substr(at, page.find("</a>", at) - at), c.expected);
}

// The expected titles show three treatments of special text. References already stored, such as
// &#38; or &amp;, pass through unchanged; raw '<', '>' and '&' become numeric references; control
// bytes become blanks. Join characters are also written as references, '-' as &#45; for one, but
// ';' stays as it is. In control_bytes the literal is split after "\x01" because the 'a' that
// follows is a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleHighlight,
    ::testing::Values(
        HighlightCase{"case_folded", "Red Apples", "vesk_query=apples", {}, "Red " + Hl("Apples")},
        // A word that folds to the query from a capital beyond ASCII, and
        // words shorter or longer than the query that it must not mark.
        HighlightCase{"utf8_case_folded", "\xC3\x84pfel \xC3\x84pfelchen pfel", "vesk_query=%C3%A4pfel+apples", {},
                      Hl("\xC3\x84pfel") + " \xC3\x84pfelchen pfel"},
        // Without case folding only the same bytes match.
        HighlightCase{"case_kept", "apples Apples APPLES Apple", "vesk_query=Apples+apples",
                      {{"ToLowerSearchWords", "0"}}, Hl("apples") + " " + Hl("Apples") + " APPLES Apple"},
        HighlightCase{"wildcard", "Red Apples and Applets", "vesk_query=appl*", {},
                      "Red " + Hl("Apples") + " and " + Hl("Applets")},
        HighlightCase{"phrase", "Fresh red apples today", "vesk_query=%22red+apples%22", {},
                      "Fresh " + Hl("red apples") + " today"},
        HighlightCase{"join_character", "e-mail apples", "vesk_query=apples", {{"WordJoinChars", "\"-\""}},
                      "e&#45;mail " + Hl("apples")},
        // Text that looks like the old temporary markers stays text, also
        // when those characters join words.
        HighlightCase{"marker_lookalikes", "[;!]apples[!;] x", "vesk_query=apples", {{"WordJoinChars", "\"[;!]\""}},
                      "&#91;;&#33;&#93;apples&#91;&#33;;&#93; x"},
        HighlightCase{"control_bytes", "\x01" "apples\x02 pie", "vesk_query=apples", {}, " " + Hl("apples") + "  pie"},
        HighlightCase{"stored_references", "Tom &#38; apples &#60;b&#62;", "vesk_query=apples", {},
                      "Tom &#38; " + Hl("apples") + " &#60;b&#62;"},
        // A query word never lands inside a reference, also with ';' or '&'
        // among the join characters.
        HighlightCase{"named_reference", "Tom &amp; apples", "vesk_query=apples+amp", {}, "Tom &amp; " + Hl("apples")},
        HighlightCase{"join_reference_characters", "&lt;b&gt; x;y apples", "vesk_query=apples+lt",
                      {{"WordJoinChars", "\";&#\""}}, "&lt;b&gt; x;y " + Hl("apples")},
        HighlightCase{"raw_markup_escaped", "<b>apples</b> & co", "vesk_query=apples", {},
                      "&#60;b&#62;" + Hl("apples") + "&#60;/b&#62; &#38; co"}),
    [](const ::testing::TestParamInfo<HighlightCase>& info) { return std::string(info.param.name); });

// The expected address is the one in the page's markup, so an ampersand inside it is written as
// &amp;.
struct LinkCase {
  const char* name;
  const char* url;
  const char* query;
  std::vector<std::pair<const char*, const char*>> settings;
  const char* expected;  // href of the result
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class ResultLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ResultLinks, CarryTheHighlightParameters) {
  const LinkCase& c = GetParam();
  IndexFixture f = ShowEverything();
  f.AddPage(MakePage(c.url, "Apple pie", "apple pie"));
  for (const auto& kv : c.settings) f.Set(kv.first, kv.second);
  std::string folder = TempFolder(std::string("links_") + c.name);
  f.Write(folder);
  std::string page = Body(RunSearchProgram(folder, GetEnv(c.query)));
  // The opening and closing quotes belong to the searched string. An address with anything extra
  // in front or behind therefore does not match.
  EXPECT_NE(page.find(std::string("<a href=\"") + c.expected + "\" >"), std::string::npos) << c.expected << "\n" << page;
}

// The parameter joins with '?' when the address has no query yet and with &amp; when it has one,
// and it goes in front of a '#' part. Substring search uses another parameter name. For PDF files
// the words go behind "#search=" in encoded quotes, the extension counts in capitals too, and the
// '&' typed in the last query does not reach the link.
INSTANTIATE_TEST_SUITE_P(
    Links, ResultLinks,
    ::testing::Values(
        LinkCase{"plain", "http://site/a.html", "vesk_query=apple", {}, "http://site/a.html"},
        LinkCase{"goto_highlight", "http://site/a.html", "vesk_query=apple+pie", {{"GotoHighlight", "1"}},
                 "http://site/a.html?vesk_highlight=apple+pie"},
        LinkCase{"goto_highlight_query_url", "http://site/a.php?id=1", "vesk_query=apple", {{"GotoHighlight", "1"}},
                 "http://site/a.php?id=1&amp;vesk_highlight=apple"},
        LinkCase{"goto_highlight_fragment", "http://site/a.html?x=1#part", "vesk_query=apple", {{"GotoHighlight", "1"}},
                 "http://site/a.html?x=1&amp;vesk_highlight=apple#part"},
        LinkCase{"substring", "http://site/a.html", "vesk_query=appl", {{"GotoHighlight", "1"}, {"SearchAsSubstring", "1"}},
                 "http://site/a.html?vesk_highlightsub=appl"},
        LinkCase{"pdf", "http://site/doc.PDF", "vesk_query=%22apple+pie%22", {{"PdfHighlight", "1"}},
                 "http://site/doc.PDF#search=%22apple%20pie%22"},
        LinkCase{"pdf_encoded_query", "http://site/doc.pdf", "vesk_query=apple%26", {{"PdfHighlight", "1"}},
                 "http://site/doc.pdf#search=%22apple%22"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// --- the feed ---------------------------------------------------------------

// True when xmllint accepts the feed (the body after the CGI header).
bool WellFormed(const std::string& body, const std::string& folder, std::string* errors) {
  // The body is stored in the index folder so that xmllint can read it, and its messages go to a
  // file beside it. The folder name is put in single quotes for the shell and must not contain
  // one. A shell that cannot find xmllint also ends with a nonzero status, so a false result is to
  // be read together with the error text, of which up to 4,096 bytes are returned.
  std::string path = folder + "/feed.xml";
  IndexFixture::WriteFile(path, body);
  std::string command = "xmllint --noout '" + path + "' > '" + folder + "/xmllint.txt' 2>&1";
  int status = system(command.c_str());
  FILE* file = fopen((folder + "/xmllint.txt").c_str(), "rb");
  char buffer[4096];
  size_t n = file ? fread(buffer, 1, sizeof(buffer), file) : 0;
  if (file) fclose(file);
  errors->assign(buffer, n);
  return status == 0;
}

class Feed : public ::testing::TestWithParam<const char*> {};

TEST_P(Feed, IsWellFormedXml) {
  // Without the tool the check cannot tell anything about the feed, so the test is reported as
  // skipped and not as failed.
  if (system("command -v xmllint > /dev/null") != 0) GTEST_SKIP() << "xmllint is not installed";
  IndexFixture f = FruitSite();
  f.Set("XMLHighlight", "1");
  f.Set("DisplayScore", "1");
  f.Set("Timing", "1");
  f.Set("XMLTitle", "\"Fruit & <veg>\"");
  // Neither name can serve as an XML element name as it stands: one contains a blank and the other
  // begins with a digit. The value "a&b" needs escaping.
  f.metaFields = {{1, "my field", 0, {}}, {3, "2tags", 0, {"a&b", "c"}}};
  // Each page gets bytes for both fields: a text of length 2 made of two control characters, then
  // a count of 2 with the choices 0 and 1. The control characters are not allowed in XML 1.0 even
  // as references.
  for (FixturePage& p : f.pages) p.metaBytes = std::string("\x02" "\x01\x0b", 3) + std::string("\x02\x00\x01", 3);
  // Damaged stored texts: control bytes, raw markup, stray '&', bad UTF-8.
  FixturePage odd = MakePage("http://site/x.html?a=1&b=2", "Apple \x01\x1f <i> & &nbsp; \xff\xfe", "apple odd");
  // The bytes EF BF BE and EF BF BF are U+FFFE and U+FFFF. They are correctly formed UTF-8, yet
  // XML 1.0 forbids both characters, also when written as a reference like the one at the end. A
  // check of the encoding alone would let them through.
  odd.description = "apple \x0b\x0c desc & <b> \xc3 \xef\xbf\xbe\xef\xbf\xbf &#xFFFE;";
  odd.categories = {1};
  odd.metaBytes = f.pages[0].metaBytes;
  f.AddPage(odd);
  // For a parameterized test the name has the form "IsWellFormedXml/0". The slash is replaced
  // because it would otherwise split the folder name into two levels.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& ch : name)
    if (ch == '/') ch = '_';
  std::string folder = TempFolder("feed_" + name);
  f.Write(folder);
  CgiRun run = RunSearchProgram(folder, GetEnv(GetParam()));
  ASSERT_EQ(run.status, 0) << run.out;
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // output begins with the feed's header. An HTML page is rejected here, before xmllint sees it.
  ASSERT_EQ(run.out.rfind("Content-type: text/xml", 0), 0u) << run.out;
  std::string errors;
  EXPECT_TRUE(WellFormed(Body(run), folder, &errors)) << errors << "\n" << Body(run);
}

// The queries reach the feed through different fields: the words, the phrase, and a category that
// is not a number. They carry control bytes, markup characters, bytes that are not UTF-8, the
// forbidden U+FFFE and U+FFFF, and ED A0 80, an encoded surrogate. The first has no query and the
// last no result. The tests are numbered by position, so a new query belongs at the end if the
// numbers are to stay.
INSTANTIATE_TEST_SUITE_P(Queries, Feed,
                         ::testing::Values("vesk_xml=1", "vesk_xml=1&vesk_query=apple",
                                           "vesk_xml=1&vesk_query=%01%02%3C%26%22%27%1b",
                                           "vesk_xml=1&vesk_query=%22apple+pie%22+cinnamon&masternode=1",
                                           "vesk_xml=1&vesk_query=apple&vesk_cat=1&vesk_page=1",
                                           "vesk_xml=1&vesk_query=%FF%FEapple",
                                           "vesk_xml=1&vesk_query=%EF%BF%BE%EF%BF%BF",
                                           "vesk_xml=1&vesk_query=apple%EF%BF%BF+%ED%A0%80%EF%BF%BE",
                                           "vesk_xml=1&vesk_query=apple&vesk_cat=%EF%BF%BE",
                                           "vesk_xml=1&vesk_query=zebra"));

TEST(FeedItems, CarryTheResultFields) {
  IndexFixture f = FruitSite();
  f.Set("XMLHighlight", "1");
  f.Set("PdfHighlight", "1");
  // The address is changed before the index is written, so page b is treated as a PDF file and
  // gets the "#search=" part. Of the query "one &" only "one" remains, and page b is the only page
  // with that word, hence one item in total.
  f.pages[1].url = "http://site/b.pdf";
  std::string folder = TempFolder("feed_items");
  f.Write(folder);
  std::string body = Body(RunSearchProgram(folder, GetEnv("vesk_xml=1&vesk_query=one+%26&masternode=1")));
  // Several of these strings span more than one element and so fix their order inside the item as
  // well. The date appears twice, as text and as the number that UtcNoon gave page b.
  for (const char* s :
       {"<vesk:searchquery>one</vesk:searchquery>\n", "<vesk:searchcategory>All</vesk:searchcategory>\n",
        "<opensearch:totalResults>1</opensearch:totalResults>\n", "<opensearch:startIndex>1</opensearch:startIndex>\n",
        "<item>\n<title>Banana bread</title>\n<link>http://site/b.pdf#search=%22one%22</link>\n"
        "<category>Recipes</category>\n<vesk:filetype>0</vesk:filetype>\n",
        "<vesk:context> ... banana bread recipe. <vesk:highlight>one</vesk:highlight> apple here ...</vesk:context>\n",
        "<vesk:termsMatched>1</vesk:termsMatched>\n", "<pubDate>Thu, 31 Dec 2009 12:00:00 UTC</pubDate>\n",
        "<vesk:datetime>1262260800</vesk:datetime>\n", "<vesk:fileSize>1k</vesk:fileSize>\n</item>\n"})
    EXPECT_NE(body.find(s), std::string::npos) << s << "\n" << body;
  EXPECT_EQ(body.find("<div"), std::string::npos) << "no HTML blocks in the feed";
}

}  // namespace

// Each query triggers one of the two features. "pie" finds one page, which is not less than
// SpellingWhenLessThan, while "aple" finds none and so asks for a spelling.
TEST(FeedItems, RecommendedLinksAndSpellingsStandAtTheirPlaces) {
  IndexFixture f = FruitSite();
  f.Set("Recommended", "1");
  f.Set("NumRecommended", "1");
  f.Set("RecommendedMax", "1");
  f.Set("Spelling", "1");
  f.Set("NumSpellings", "1");
  f.Set("SpellingWhenLessThan", "1");
  std::string folder = TempFolder("feed_suggestions");
  f.Write(folder);
  IndexFixture::WriteFile(folder + "/vesk_recommended.vdat", "pie 0\n");
  char key[8] = {};
  // The key of the spelling file is computed from the misspelt query and not written out by hand.
  // The buffer is filled with zeros and larger than the four characters asked for, so it can be
  // used as a C string below.
  ASSERT_TRUE(MetaphoneKey("aple", key, 4));
  IndexFixture::WriteFile(folder + "/vesk_spelling.vdat", std::string(key) + " 166\n");  // 166: "apple"
  std::string errors;
  std::string pie = Body(RunSearchProgram(folder, GetEnv("vesk_xml=1&vesk_query=pie")));
  size_t category = pie.find("<vesk:searchcategory>"), recommended = pie.find("<vesk:recommended>");
  size_t total = pie.find("<opensearch:totalResults>");
  // A missing element gives npos, the largest value of its type. The rising order together with
  // the last test therefore also proves that all three elements are present.
  EXPECT_TRUE(category < recommended && recommended < total && total != std::string::npos) << pie;
  EXPECT_TRUE(WellFormed(pie, folder, &errors)) << errors << "\n" << pie;
  std::string aple = Body(RunSearchProgram(folder, GetEnv("vesk_xml=1&vesk_query=aple")));
  size_t perPage = aple.find("<opensearch:itemsPerPage>"), spelling = aple.find("<vesk:spelling>");
  EXPECT_TRUE(perPage < spelling && spelling != std::string::npos) << aple;
  EXPECT_TRUE(WellFormed(aple, folder, &errors)) << errors << "\n" << aple;
}

// --- over an index the engine wrote -----------------------------------------

// VeskEngine indexes a small site with stemming and accent mapping on; the
// deployed program then answers, so the words and their spellings are the
// engine's own.
// Twenty words before the sentences the tests look at, so that no excerpt
// starts at the very beginning of the page text.
std::string Lead() { return "Intro " + Words("lead", 19) + "."; }

// Indexes root/site with the demo configuration plus extra keys (they replace
// the demo's lines of the same keys) into root/out; veskctl's exit status.
int IndexSiteWithEngine(const std::string& root, const std::string& extraKeys) {
  std::string config = root + "/run.vcfg";
  std::string drop = "-e '^#STARTDIR:' -e '^#OUTDIR:'";
  // Collects a grep pattern for each extra key so that the demo's own line for it is dropped. For
  // "#MAPACCENTS:1" the colon is at 11 and the pattern becomes '^#MAPACCENTS:'. The loop stops at
  // text without a colon or a line end, so the last key needs its line end too.
  for (size_t at = 0; at < extraKeys.size();) {
    size_t colon = extraKeys.find(':', at);
    size_t end = extraKeys.find('\n', at);
    if (colon == std::string::npos || end == std::string::npos) break;
    drop += " -e '^" + extraKeys.substr(at, colon + 1 - at) + "'";
    at = end + 1;
  }
  // The steps are joined with &&, so the first failure ends the chain and gives a nonzero status.
  // The filtered demo file has to be written first, because the folders and extra keys are
  // appended to it. The engine runs from its own copy of the program folder and is stopped after
  // 120 seconds. The keys are passed in single quotes and must not contain one; root/site has to
  // exist beforehand.
  std::string command = "mkdir -p '" + root + "/out' && cp -a '" + std::string(VESK_DIST_DIR) + "' '" + root +
                        "/dist' && grep -v " + drop + " '" + std::string(VESK_SOURCE_DIR) + "/examples/demo.vcfg' > '" +
                        config + "' && printf '#STARTDIR:%s\\n#OUTDIR:%s\\n' '" + root + "/site' '" + root +
                        "/out' >> '" + config + "' && printf '%s' '" + extraKeys + "' >> '" + config + "' && cd '" +
                        root + "/dist' && timeout 120 ./veskctl run '" + config + "' -p " + std::to_string(vesk_test::TestProjectId()) + " > '" + root + "/run.log' 2>&1";
  return system(command.c_str());
}

class EngineIndex : public ::testing::Test {
 protected:
  // The engine runs once for the whole class, as a run is slow compared with a query. Its status
  // is kept, and each test asserts it first, so a failed run is reported as such and not as
  // missing words in a page.
  static void SetUpTestSuite() {
    root_ = new std::string(TempFolder("engine_index"));
    std::string site = *root_ + "/site";
    Shell("mkdir -p '" + site + "'");
    IndexFixture::WriteFile(site + "/a.html",
                            "<html><head><meta charset=\"utf-8\"><title>Baking Apples at Home</title></head><body>\n"
                            "<p>" + Lead() + "</p>\n<p>Our crème brûlée needs cream (fresh), vanilla &amp; sugar; apples come later.</p>\n"
                            "</body></html>\n");
    IndexFixture::WriteFile(site + "/b.html",
                            "<html><head><meta charset=\"utf-8\"><title>Café opening hours</title></head><body>\n"
                            "<p>" + Lead() + "</p>\n<p>The café opens at eight. Bakers baked bread before dawn.</p></body></html>\n");
    status_ = IndexSiteWithEngine(*root_, "#MAPACCENTS:1\n#USESTEMMING:1\n#STEMALGO:2\n");
  }
  static void TearDownTestSuite() {
    Shell("rm -rf '" + *root_ + "'");
    delete root_;
  }
  static int Shell(const std::string& command) { return system(command.c_str()); }
  static std::string Query(const std::string& query) {
    return Body(RunSearchProgram(*root_ + "/out", GetEnv(query)));
  }
  static std::string* root_;
  static int status_;
};
std::string* EngineIndex::root_ = nullptr;
int EngineIndex::status_ = -1;

// The query is compared by its stem, but the marks go around the word as the page has it, with its
// capital and its ending: "apple" marks "Apples" in the title and "apples" in the text, and "bake"
// marks both "Baking" and "baked".
TEST_F(EngineIndex, HighlightsStemmedWordsAsThePageSpellsThem) {
  ASSERT_EQ(status_, 0);
  std::string page = Query("vesk_query=apple");
  EXPECT_NE(page.find("Baking " + Hl("Apples") + " at Home"), std::string::npos) << page;
  EXPECT_NE(page.find("sugar; " + Hl("apples") + " come later."), std::string::npos) << page;
  page = Query("vesk_query=bake");
  // "Bakers" stems to "baker", not to "bake".
  EXPECT_NE(page.find("Bakers " + Hl("baked") + " bread"), std::string::npos) << page;
  EXPECT_NE(page.find(Hl("Baking") + " Apples at Home"), std::string::npos) << page;
}

// Accents are mapped in the query as well as in the index: "cafe" and "café" lead to the same
// title. The marked word keeps its accent and capital, so the spelling shown comes from the page
// and not from the mapped form.
TEST_F(EngineIndex, HighlightsAccentedWordsForAQueryWithoutAccents) {
  ASSERT_EQ(status_, 0);
  std::string page = Query("vesk_query=creme");
  EXPECT_NE(page.find("Our " + Hl("crème") + " brûlée"), std::string::npos) << page;
  page = Query("vesk_query=cafe");
  EXPECT_NE(page.find(Hl("Café") + " opening hours"), std::string::npos) << page;
  page = Query("vesk_query=caf%C3%A9");
  EXPECT_NE(page.find(Hl("Café") + " opening hours"), std::string::npos) << page;
}

TEST_F(EngineIndex, SpacesPunctuationLikeThePage) {
  ASSERT_EQ(status_, 0);
  std::string page = Query("vesk_query=vanilla");
  // The opening bracket stands against the word after it, and the closing bracket and the comma
  // stand against the word before them.
  EXPECT_NE(page.find("needs cream (fresh), " + Hl("vanilla") + "&#38; sugar; apples"), std::string::npos) << page;
}

TEST_F(EngineIndex, TheFeedIsWellFormed) {
  ASSERT_EQ(status_, 0);
  if (system("command -v xmllint > /dev/null") != 0) GTEST_SKIP() << "xmllint is not installed";
  // The accented words are sent as percent-encoded UTF-8 and once as a phrase, where one mark
  // spans two words of more than one byte per letter.
  for (const char* q : {"vesk_xml=1&vesk_query=creme+apple", "vesk_xml=1&vesk_query=%22cr%C3%A8me+br%C3%BBl%C3%A9e%22"}) {
    std::string body = Query(q);
    std::string errors;
    EXPECT_TRUE(WellFormed(body, *root_, &errors)) << q << "\n" << errors << "\n" << body;
    // A feed without results would be well-formed too, so an item is required for the check to
    // mean anything.
    EXPECT_NE(body.find("<item>"), std::string::npos) << body;
  }
}

// An 8-bit index (windows-1252): a page in that code page is found by its
// accented words, and a UTF-8 page keeps its plain words whole around no-break
// spaces, curly quotes and dashes.
TEST(EightBitEngineIndex, FindsCodePageWordsAndWordsAroundUtf8Punctuation) {
  std::string root = TempFolder("engine_index_8bit");
  ASSERT_EQ(system(("mkdir -p '" + root + "/site'").c_str()), 0);
  IndexFixture::WriteFile(root + "/site/a.html",
                          "<html><head><title>Caf\xE9 hours</title></head><body><p>The caf\xE9 opens "
                          "\x93soon\x94 at eight.</p></body></html>\n");
  // The literal is broken before "again" because its first letter is a hex digit and would be
  // taken into the escape before it.
  IndexFixture::WriteFile(root + "/site/b.html",
                          "<html><head><meta charset=\"utf-8\"><title>Greeting</title></head><body><p>Say"
                          "\xC2\xA0hello\xE2\x80\x9D world\xE2\x80\x94" "again \xE2\x80\x9Cquoted\xE2\x80\x9D.</p>"
                          "</body></html>\n");
  ASSERT_EQ(IndexSiteWithEngine(root, "#USE-UTF8:0\n#CODEPAGE:1252\n"), 0);
  struct Expect {
    const char* query;
    const char* url;
  };
  // E9 and C9 are the small and the capital accented e in windows-1252, so the second query also
  // checks case folding beyond ASCII in that code page. "soon" stands between that page's own
  // curly quotes 93 and 94. The words of b.html border on multi-byte punctuation: if its bytes
  // were taken for letters, "say" and "hello" would be one word and neither would be found.
  for (const Expect& e : {Expect{"caf%E9", "a.html"}, Expect{"CAF%C9", "a.html"}, Expect{"soon", "a.html"},
                          Expect{"hello", "b.html"}, Expect{"world", "b.html"}, Expect{"again", "b.html"},
                          Expect{"quoted", "b.html"}, Expect{"say", "b.html"}}) {
    std::string page = Body(RunSearchProgram(root + "/out", GetEnv(std::string("vesk_query=") + e.query)));
    EXPECT_NE(page.find(e.url), std::string::npos) << e.query << "\n" << page;
    EXPECT_EQ(page.find("No results"), std::string::npos) << e.query << "\n" << page;
  }
  system(("rm -rf '" + root + "'").c_str());
}

namespace {

// Well-formed UTF-8 (no U+FFFD, no stray or cut bytes).
bool CleanUtf8(const std::string& text) {
  // U+FFFD is itself correct UTF-8, but it stands in for bytes that could not be read, so its
  // presence means a character was lost on the way.
  if (text.find("\xEF\xBF\xBD") != std::string::npos) return false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The first byte gives the length of the sequence: C3 starts two bytes, E2 three, F0 four.
    // Zero marks bytes that cannot begin one, namely the continuation bytes 80 to BF, C0 and C1,
    // which would only encode ASCII in a longer form, and F5 and above, which lie past the last
    // code point.
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3 : (c >= 0xF0 && c < 0xF5) ? 4 : 0;
    // The second condition catches a sequence cut at the end: a lone C3 as last byte asks for two
    // bytes where one is left. It also keeps the loop below inside the string.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

// A UTF-8 index: punctuation of more than one byte separates words whole and
// never shows as bytes of its own; U+2019 between letters is the apostrophe
// (a join character by default). Each case is the query and a piece of the
// excerpt as the visitor gets it.
TEST(Utf8EngineIndex, MultiBytePunctuationInWordsAndExcerpts) {
  std::string root = TempFolder("engine_index_utf8_punct");
  ASSERT_EQ(system(("mkdir -p '" + root + "/site'").c_str()), 0);
  IndexFixture::WriteFile(root + "/site/a.html",
                          "<html><head><meta charset=\"utf-8\"><title>Punctuation</title></head><body><p>"
                          "A \xE2\x80\x9Cnice\xE2\x80\x9D loaf. Don\xE2\x80\x99t forget it\xE2\x80\x94really, "
                          "wait\xE2\x80\xA6 then pay \xE2\x82\xAC" "5 for Vesk\xE2\x84\xA2 bread\xC2\xA0rolls "
                          "\xC2\xABtoday\xC2\xBB.</p></body></html>\n");
  ASSERT_EQ(IndexSiteWithEngine(root, "#USE-UTF8:1\n"), 0);
  struct Case {
    const char* query;
    std::string excerpt;
  };
  // The page has an em dash between "it" and "really", an ellipsis after "wait" and a trade mark
  // sign after "Vesk"; in the excerpts these leave a plain word gap. The straight and the curly
  // apostrophe in the query both find "Don't", which is written with the reference &#39; in either
  // case.
  const Case cases[] = {
      {"nice", Hl("nice") + " loaf. Don&#39;t forget it really, wait then pay"},
      {"don%27t", Hl("Don&#39;t") + " forget it"},
      {"don%E2%80%99t", Hl("Don&#39;t") + " forget it"},
      {"really", Hl("really") + ", wait"},
      {"wait", Hl("wait") + " then pay"},
      {"vesk", Hl("Vesk") + " bread rolls"},
      {"rolls", "bread " + Hl("rolls") + " today"},
      {"today", Hl("today") + "."},
  };
  for (const Case& c : cases) {
    std::string page = Body(RunSearchProgram(root + "/out", GetEnv(std::string("vesk_query=") + c.query)));
    EXPECT_NE(page.find("a.html"), std::string::npos) << c.query << "\n" << page;
    size_t context = page.find("class=\"context\"");
    ASSERT_NE(context, std::string::npos) << c.query << "\n" << page;
    // The piece starts inside the opening tag, at its class attribute, and ends before the closing
    // div. Only this part goes through the byte check, so the template's own text has no influence
    // on it.
    std::string excerpt = page.substr(context, page.find("</div>", context) - context);
    EXPECT_TRUE(CleanUtf8(excerpt)) << c.query << "\n" << excerpt;
    EXPECT_NE(excerpt.find(c.excerpt), std::string::npos) << c.query << "\n" << excerpt;
  }
  // The word before the curly apostrophe is not a word of its own.
  std::string page = Body(RunSearchProgram(root + "/out", GetEnv("vesk_query=don")));
  // The apostrophe joins the letters on both sides into one word. Had it separated them, "don"
  // would have been indexed and the page found.
  EXPECT_EQ(page.find("a.html"), std::string::npos) << page;
  system(("rm -rf '" + root + "'").c_str());
}
