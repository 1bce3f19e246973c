// The search program run as a web server runs it, over small index folders.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <libstemmer.h>

#include "indexer/core/metaphone.h"
#include "indexer/core/stemmer_names.h"
#include "tests/search/search_fixture.h"

using search_test::CgiRun;
using search_test::FixturePage;
using search_test::GetEnv;
using search_test::IndexFixture;
using search_test::MakePage;
using search_test::RunSearchProgram;
using search_test::TempFolder;

namespace {

// Writes small index folders with IndexFixture, runs the search program on them with a chosen
// environment, input and arguments, and looks for texts in what it prints. SiteFixture supplies
// the pages that most tests share. Settings are changed before Write, while damage to single files
// comes after it, since Write would put them right again. Tables of cases cover the queries, the
// malformed requests and the broken indexes. The folders are removed once, after all tests, by the
// environment registered further down.
uint32_t LocalDate(int year, int month, int day) {
  struct tm t {};
  // The C library counts years from 1900 and months from 0.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // Noon keeps the time well inside the day if an hour is added or taken for summer time; -1 below
  // leaves that question to mktime.
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&t));
}

// Four pages: two recipes, a page on another host without a date, and spam.
IndexFixture SiteFixture() {
  // The texts are chosen for the queries: "apple" is in a, b and c, "red" in a and c, but "red
  // apple" in that order only in a, since c has "apple red". Changing a word here changes the
  // results expected in many tests.
  IndexFixture f;
  // Pages name their categories by position in this list: 0 is Recipes, 1 is Baking.
  f.categories = {"Recipes", "Baking"};
  FixturePage a = MakePage("http://site/a.html", "Apple pie", "red apple pie recipe , with cinnamon");
  a.date = LocalDate(2010, 1, 1);
  a.categories = {0};
  FixturePage b = MakePage("http://site/b.html", "Banana bread", "banana bread recipe . no apple here");
  b.date = LocalDate(2009, 12, 31);
  b.categories = {1};
  // The only page on docs.site, in both categories and with no date set: it sorts as the oldest
  // and falls outside a date range.
  FixturePage c = MakePage("http://docs.site/c.html", "Cherry", "cherry tart apple red");
  c.categories = {0, 1};
  FixturePage d = MakePage("http://site/d.html", "Spam offer", "cheap offer spam");
  d.date = LocalDate(2011, 5, 5);
  // The order of these calls numbers the pages from 0. The recommended links and the test that
  // damages the word map rely on it, and the spelling test relies on "apple" being the second word
  // of page 0.
  f.AddPage(a);
  f.AddPage(b);
  f.AddPage(c);
  f.AddPage(d);
  f.Set("UseDateTime", "1");
  f.Set("DateRangeSearch", "1");
  return f;
}

std::string Body(const CgiRun& run) {
  // The headers end at the first empty line; without one the whole output is returned.
  size_t at = run.out.find("\n\n");
  return at == std::string::npos ? run.out : run.out.substr(at + 2);
}

// One query string with the texts its page must and must not contain. The name becomes part of the
// test's name and of its folder's, so it has to be unique and made of letters, digits and
// underscores.
struct QueryCase {
  const char* name;
  // Passed on as it stands, so it has to be URL-encoded already.
  const char* query;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

class SiteQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(SiteQueries, FindsThePagesItShould) {
  const QueryCase& c = GetParam();
  std::string folder = TempFolder(std::string("site_") + c.name);
  SiteFixture().Write(folder);
  CgiRun run = RunSearchProgram(folder, GetEnv(c.query));
  EXPECT_EQ(run.status, 0) << run.out;
  // rfind with position 0 can match only at the very start, so nothing may be printed before the
  // header.
  EXPECT_EQ(run.out.rfind("Content-type: text/html; charset=UTF-8\n\n", 0), 0u) << run.out;
  for (const char* s : c.present) EXPECT_NE(run.out.find(s), std::string::npos) << s << "\n" << run.out;
  for (const char* s : c.absent) EXPECT_EQ(run.out.find(s), std::string::npos) << s << "\n" << run.out;
  EXPECT_NE(run.out.find("</html>"), std::string::npos) << "the template ends every page";
}

// Two phrase rows show the rule for word order and punctuation: "red apple" does not find c, and
// "recipe with" finds a although a comma stands between the words. Both ends of a date range
// count, so 31/12/2009 to 31/12/2009 finds b. Day 0 is no date and switches the range off, which
// brings the undated c back. In huge_page the product of page and page size does not fit in 32
// bits and must still end in the MAX_RESULTS text.
INSTANTIATE_TEST_SUITE_P(
    Search, SiteQueries,
    ::testing::Values(
        QueryCase{"exact", "vesk_query=apple", {"a.html", "b.html", "c.html", "3 RESULTS"}, {"d.html"}},
        QueryCase{"upper", "vesk_query=APPLE", {"a.html", "b.html", "c.html"}, {"d.html"}},
        QueryCase{"none", "vesk_query=durian", {"SUMMARY_NO_RESULTS_FOUND"}, {".html\">"}},
        QueryCase{"excluded", "vesk_query=apple+-banana", {"a.html", "c.html"}, {"b.html", "d.html"}},
        QueryCase{"only_excluded", "vesk_query=-spam", {"SUMMARY_NO_RESULTS_FOUND"}, {"d.html\""}},
        QueryCase{"phrase", "vesk_query=%22red+apple%22", {"a.html"}, {"b.html", "c.html"}},
        QueryCase{"phrase_punct", "vesk_query=%22recipe+with%22", {"a.html"}, {"b.html", "c.html"}},
        QueryCase{"wildcard", "vesk_query=app*", {"a.html", "b.html", "c.html"}, {"d.html"}},
        QueryCase{"wildcard_q", "vesk_query=ch%3Frry", {"c.html"}, {"a.html", "d.html"}},
        QueryCase{"and", "vesk_query=apple+red&vesk_and=1", {"a.html", "c.html"}, {"b.html"}},
        QueryCase{"or", "vesk_query=apple+red&vesk_and=0", {"a.html", "b.html", "c.html"}, {"d.html"}},
        QueryCase{"site", "vesk_query=apple+site:docs", {"c.html"}, {"a.html", "b.html"}},
        QueryCase{"site_only", "vesk_query=site:docs", {"c.html"}, {"a.html", "d.html"}},
        QueryCase{"category", "vesk_query=apple&vesk_cat=1", {"b.html", "c.html"}, {"a.html"}},
        QueryCase{"category_list", "vesk_query=apple&vesk_cat%5B%5D=0", {"a.html", "c.html"}, {"b.html"}},
        QueryCase{"category_all", "vesk_query=apple&vesk_cat=-1", {"a.html", "b.html", "c.html"}, {}},
        QueryCase{"category_bad", "vesk_query=apple&vesk_cat=7", {"SUMMARY_NO_RESULTS_FOUND"}, {"a.html\""}},
        QueryCase{"date_range", "vesk_query=apple&vesk_datefrom=31/12/2009&vesk_dateto=31/12/2009",
                  {"b.html"}, {"a.html", "c.html"}},
        QueryCase{"date_two_days", "vesk_query=apple&vesk_datefrom=31/12/2009&vesk_dateto=1/1/2010",
                  {"a.html", "b.html"}, {"c.html"}},
        QueryCase{"date_disabled", "vesk_query=apple&vesk_datefrom=0/1/2010&vesk_dateto=1/1/2010",
                  {"a.html", "b.html", "c.html"}, {}},
        QueryCase{"empty", "vesk_query=", {"NO_QUERY", "vesk_query"}, {".html\">"}},
        QueryCase{"no_query", "", {"name=\"vesk_query\""}, {"NO_QUERY"}},
        QueryCase{"max_page", "vesk_query=apple&vesk_page=101&vesk_per_page=10", {"MAX_RESULTS"}, {"a.html"}},
        QueryCase{"huge_page", "vesk_query=apple&vesk_page=2147483647&vesk_per_page=2147483647",
                  {"MAX_RESULTS"}, {"a.html"}},
        QueryCase{"page_two", "vesk_query=apple&vesk_page=2&vesk_per_page=2", {"3 RESULTS"}, {}},
        QueryCase{"encoded_name", "vesk%5Fquery=cherry", {"c.html"}, {"a.html"}},
        QueryCase{"markup", "vesk_query=%3Cscript%3Ealert(1)%3C/script%3E%22%27",
                  {"&#60;script&#62;"}, {"<script>", "value=\"<"}},
        QueryCase{"quotes", "vesk_query=%22%22%22%22%22%22%22", {"</html>"}, {"\"\"\""}},
        QueryCase{"nul", "vesk_query=apple%00banana", {"a.html"}, {"d.html"}},
        QueryCase{"bad_utf8", "vesk_query=%C3%28%FF%FE%E2%82", {"</html>"}, {}},
        QueryCase{"percent_end", "vesk_query=apple%2", {"</html>"}, {}},
        QueryCase{"pairs", "a=1&b&c=2&vesk_query=apple", {"a.html"}, {}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(SearchCgi, SortsByDateWithUndatedPagesOldest) {
  std::string folder = TempFolder("sort");
  SiteFixture().Write(folder);
  std::string newest = RunSearchProgram(folder, GetEnv("vesk_query=apple&vesk_sort=1")).out;
  std::string oldest = RunSearchProgram(folder, GetEnv("vesk_query=apple&vesk_sort=2")).out;
  // Order is read from where each link first appears: a is from 2010-01-01, b from the day before
  // and c has no date. The second query turns that order round, with c in front.
  EXPECT_LT(newest.find("a.html\""), newest.find("b.html\""));
  EXPECT_LT(newest.find("b.html\""), newest.find("c.html\""));
  EXPECT_LT(oldest.find("c.html\""), oldest.find("b.html\""));
  EXPECT_LT(oldest.find("b.html\""), oldest.find("a.html\""));
}

TEST(SearchCgi, PostBodyIsDecodedLikeAQueryString) {
  std::string folder = TempFolder("post");
  SiteFixture().Write(folder);
  // Only c holds both words, so finding it shows that '+' was decoded to a space and that the
  // second parameter was read too.
  std::string body = "vesk_query=cherry+tart&vesk_and=1";
  CgiRun run = RunSearchProgram(folder,
                                {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=POST",
                                 "CONTENT_TYPE=application/x-www-form-urlencoded",
                                 "CONTENT_LENGTH=" + std::to_string(body.size())},
                                body);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("c.html"), std::string::npos) << run.out;
}

// A request that is refused before any search: the environment, the bytes on standard input and
// the message expected.
struct CgiErrorCase {
  const char* name;
  std::vector<std::string> env;
  std::string input;
  const char* text;
};

class CgiErrors : public ::testing::TestWithParam<CgiErrorCase> {};

TEST_P(CgiErrors, FailWithTheirStatusText) {
  std::string folder = TempFolder(std::string("cgierr_") + GetParam().name);
  SiteFixture().Write(folder);
  CgiRun run = RunSearchProgram(folder, GetParam().env, GetParam().input);
  // A malformed request ends with status 1, whereas a broken index, tested below, ends with 0 and
  // an error in the page.
  EXPECT_EQ(run.status, 1);
  // The whole output is compared, so no template and no second message may follow.
  EXPECT_EQ(run.out, std::string("Content-type: text/html\n\n<H3>") + GetParam().text + "</H3>\n");
}

// A parameter after the content type is enough for a refusal. In short_body 50 bytes are announced
// and 12 arrive; the program must report that and not search with what it got. The length
// 99999999999 does not fit in 32 bits, and it and the negative one must fail in the same way.
INSTANTIATE_TEST_SUITE_P(
    Search, CgiErrors,
    ::testing::Values(
        CgiErrorCase{"charset",
                     {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded; charset=UTF-8",
                      "CONTENT_LENGTH=3"},
                     "a=1",
                     "MIME content type error"},
        CgiErrorCase{"head", {"REQUEST_METHOD=HEAD"}, "", "Request method error"},
        CgiErrorCase{"no_method", {}, "", "Request method error"},
        CgiErrorCase{"short_body",
                     {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
                      "CONTENT_LENGTH=50"},
                     "vesk_query=a",
                     "I/O error"},
        CgiErrorCase{"huge_length",
                     {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
                      "CONTENT_LENGTH=99999999999"},
                     "",
                     "I/O error"},
        CgiErrorCase{"negative_length",
                     {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
                      "CONTENT_LENGTH=-5"},
                     "",
                     "I/O error"}),
    [](const ::testing::TestParamInfo<CgiErrorCase>& info) { return std::string(info.param.name); });

// One way of damaging an index and all the texts the program must then print.
struct BrokenIndexCase {
  const char* name;
  // Has to write the folder itself, since the test runs the program right after it. That lets a
  // case change settings before Write or files after it. A plain function pointer, so the lambdas
  // cannot capture anything.
  void (*breakIt)(IndexFixture* f, const std::string& folder);
  std::vector<const char*> texts;
};

class BrokenIndexes : public ::testing::TestWithParam<BrokenIndexCase> {};

TEST_P(BrokenIndexes, GiveAClearErrorAndExitNormally) {
  std::string folder = TempFolder(std::string("broken_") + GetParam().name);
  IndexFixture f = SiteFixture();
  GetParam().breakIt(&f, folder);
  CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=apple"));
  // The error is part of a normal page, so the exit status stays 0.
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* text : GetParam().texts) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// Adds bytes behind those already written, so a file keeps its valid content and is only too long.
void Append(const std::string& path, const std::string& data) {
  FILE* file = fopen(path.c_str(), "ab");
  fwrite(data.data(), 1, data.size(), file);
  fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Search, BrokenIndexes,
    ::testing::Values(
        BrokenIndexCase{"no_settings",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Set("-nosettings", "1");
                          f->Write(folder);
                        },
                        {"Unable to open ", "/settings.vdat.<br />Check file permissions"}},
        BrokenIndexCase{"missing_text",
                        [](IndexFixture* f, const std::string& folder) {
                          // Fewer texts than the program expects, so it reports them missing
                          // instead of printing gaps.
                          f->languageStrings = 48;
                          f->Write(folder);
                        },
                        {"Error: Missing text in the settings.vdat file.", "The file appears to be invalid"}},
        BrokenIndexCase{"dictidlen_5",
                        [](IndexFixture* f, const std::string& folder) {
                          // Lengths 5 and 0 are both refused when the settings are read, before a
                          // dictionary entry is decoded with them.
                          f->Set("DictIDLen", "5");
                          f->Write(folder);
                        },
                        {"The file appears to be invalid"}},
        BrokenIndexCase{"dictidlen_0",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Set("DictIDLen", "0");
                          f->Write(folder);
                        },
                        {"The file appears to be invalid"}},
        BrokenIndexCase{"pageinfo_longer",
                        [](IndexFixture* f, const std::string& folder) {
                          // Writes the index once only to learn how large the page info file gets
                          // with one byte too many.
                          f->Write(folder);
                          Append(folder + "/vesk_pageinfo.vdat", "x");
                          IndexFixture g = *f;
                          struct stat st;
                          stat((folder + "/vesk_pageinfo.vdat").c_str(), &st);
                          // The setting now agrees with the lengthened file, so the check of file
                          // size against PageInfoSize passes and the one against the number of
                          // pages has to catch the extra byte.
                          g.Set("PageInfoSize", std::to_string(st.st_size));
                          g.Write(folder);
                          // The second Write made the file anew without the extra byte, so it is
                          // added again.
                          Append(folder + "/vesk_pageinfo.vdat", "x");
                        },
                        {"Warning: Pageinfo file and PageInfoSize does not match NumPages specified.",
                         "Unable to open vesk_pageinfo.vdat"}},
        BrokenIndexCase{"pageinfo_short",
                        [](IndexFixture* f, const std::string& folder) {
                          // Far larger than the real file: the opposite mismatch, in which the
                          // setting promises more than is there.
                          f->Set("PageInfoSize", "100000");
                          f->Write(folder);
                        },
                        {"Pageinfo file does not match PageInfoSize specified."}},
        BrokenIndexCase{"too_many_words",
                        [](IndexFixture* f, const std::string& folder) {
                          // Raised so that the two extra lines are not stopped by the buffer size
                          // and the count of words is what fails.
                          f->Set("OutputBasewordBufferSize", "100000");
                          f->Write(folder);
                          Append(folder + "/vesk_dictionary.vdat", "extra1 -1 0\nextra2 -1 0\n");
                        },
                        {"does not match NumKeywords", "Failed to load dictionary file."}},
        BrokenIndexCase{"no_blank",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          // A line with a word and no blank after it, so there is nothing to
                          // separate the word from its numbers.
                          Append(folder + "/vesk_dictionary.vdat", "word\n");
                        },
                        {"Invalid dictionary entry at record #", "Failed to load dictionary file."}},
        BrokenIndexCase{"no_wordmap",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          // Deleted only after Write, which would create it again.
                          unlink((folder + "/vesk_wordmap.vdat").c_str());
                        },
                        {"Can not find one or more of the Vesk index files."}},
        BrokenIndexCase{"short_wordmap",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          // Leaves the file in place but ends it after 20 bytes, so opening
                          // succeeds and reading the row for "apple" fails.
                          truncate((folder + "/vesk_wordmap.vdat").c_str(), 20);
                        },
                        {"Error in wordmap file: expected data not found."}},
        BrokenIndexCase{"no_pagedata",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          unlink((folder + "/vesk_pagedata.vdat").c_str());
                        },
                        {"Unable to open vesk_pagedata.vdat"}},
        BrokenIndexCase{"placeholder_pagetext",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          // The file exists and can be read but holds the placeholder instead of
                          // page text, which has to be reported as a configuration error.
                          IndexFixture::WriteFile(folder + "/vesk_pagetext.vdat", kPageTextPlaceholder);
                        },
                        {"<b>Vesk config error:</b>"}},
        BrokenIndexCase{"no_template",
                        [](IndexFixture* f, const std::string& folder) {
                          f->Write(folder);
                          unlink((folder + "/search_template.html").c_str());
                        },
                        {"Error: Could not open template file."}},
        BrokenIndexCase{"bad_stemmer",
                        [](IndexFixture* f, const std::string& folder) {
                          // The algorithm number is paired with stemming switched on; 16 is then
                          // refused as invalid.
                          f->Set("UseStemming", "1");
                          f->Set("StemmingAlgo", "16");
                          f->Write(folder);
                        },
                        {"Invalid stemming algorithm specified in settings file."}}),
    [](const ::testing::TestParamInfo<BrokenIndexCase>& info) { return std::string(info.param.name); });

TEST(SearchCgi, WordmapPageNumberOutOfRangeIsRefused) {
  std::string folder = TempFolder("badpage");
  IndexFixture f = SiteFixture();
  f.Write(folder);
  // Row of the first word ("red", the first of page 0's body): count, then
  // the first entry's page bytes at 6..8.
  FILE* file = fopen((folder + "/vesk_wordmap.vdat").c_str(), "r+b");
  fseek(file, 6, SEEK_SET);
  // Page numbers here run from 0 to 3, so this one lies far outside. Used unchecked, it would
  // index past the end of the page tables.
  fputc(0x7F, file);
  fclose(file);
  // The query must be "red": the altered entry belongs to its row, and another word would not read
  // it.
  CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=red"));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Error in wordmap: page number is invalid."), std::string::npos) << run.out;
}

TEST(SearchCgi, SettingsErrorEscapesTheFolder) {
  // No index is written here, so opening the settings fails and the message quotes the folder,
  // whose name holds markup.
  std::string folder = TempFolder("x<b>\"y");
  CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=a"));
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("x&#60;b&#62;&#34;y"), std::string::npos) << run.out;
  // The name must not appear raw anywhere, not even beside the escaped one.
  EXPECT_EQ(run.out.find("<b>\"y"), std::string::npos);
}

TEST(SearchCgi, IndexFolderArgumentOnlyOutsideAWebServer) {
  std::string folder = TempFolder("argfolder");
  SiteFixture().Write(folder);
  // Holds no index, so a result can only come from the folder given as an argument.
  std::string elsewhere = TempFolder("argempty");
  // Under a web server the arguments come from the visitor: ignored.
  CgiRun web = RunSearchProgram(elsewhere, GetEnv("vesk_query=apple"), "", {"/I", folder});
  EXPECT_NE(web.out.find("Unable to open"), std::string::npos) << web.out;
  // From a shell the folder argument is honoured.
  CgiRun shell = RunSearchProgram(elsewhere, {"REQUEST_METHOD=GET", "QUERY_STRING=vesk_query=apple"}, "",
                                  {"/i", folder});
  EXPECT_NE(shell.out.find("a.html"), std::string::npos) << shell.out;
}

TEST(SearchCgi, XmlModeWrapsErrorsAndClosesTheFeed) {
  std::string folder = TempFolder("xml");
  IndexFixture f = SiteFixture();
  f.Write(folder);
  unlink((folder + "/vesk_wordmap.vdat").c_str());
  CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=apple&vesk_xml=1"));
  // The declaration must be the very first thing in an XML document, so it has to follow the
  // headers with nothing between.
  EXPECT_EQ(run.out.rfind("Content-type: text/xml; charset=UTF-8\n\n<?xml", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("<vesk:error>Can not find"), std::string::npos) << run.out;
  // After the error the open elements are still closed, so that a feed reader gets a well-formed
  // document.
  EXPECT_NE(run.out.find("</vesk:error>\n</channel>\n</rss>"), std::string::npos) << run.out;
}

TEST(SearchCgi, HostileQueriesNeverCrashOrEchoMarkup) {
  std::string folder = TempFolder("hostile");
  SiteFixture().Write(folder);
  // The long runs use characters that grow when escaped: 2000 quotes at five characters each, as
  // "&#34;", come to 10000. In the fourth query the growth starts only after 1500 plain letters.
  // The row of single letters has 68 words, more than the 64 the program searches. The last three
  // carry negative, too large and impossible numbers.
  std::vector<std::string> queries = {std::string("vesk_query=") + std::string(2000, '"'),
                                      std::string("vesk_query=") + std::string(2000, '<'),
                                      std::string("vesk_query=") + std::string(3000, 'a'),
                                      "vesk_query=" + std::string(1500, 'a') + std::string(1500, '\''),
                                      std::string("vesk_query=") + std::string(2000, '*'),
                                      "vesk_query=a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p+q+r+s+t+u+v+w+x+y+z+a+b+c+d+e+f+g"
                                      "+h+i+j+k+l+m+n+o+p+q+r+s+t+u+v+w+x+y+z+a+b+c+d+e+f+g+h+i+j+k+l+m+n+o+p",
                                      "vesk_query=%22a+%22b+%22c",
                                      "vesk_query=-+-+-",
                                      "vesk_query=site:+url:",
                                      "vesk_query=apple&vesk_per_page=-5&vesk_page=-3",
                                      "vesk_query=apple&vesk_cat%5B%5D=-7&vesk_cat%5B%5D=99999999999",
                                      "vesk_query=apple&vesk_datefrom=99/99/99999&vesk_dateto=-1/-1/-1"};
  for (const std::string& q : queries) {
    CgiRun run = RunSearchProgram(folder, GetEnv(q));
    EXPECT_EQ(run.status, 0) << q.substr(0, 60) << "\n" << run.out.substr(0, 400);
    std::string body = Body(run);
    // A run of '<' echoed without escaping would show up as two in a row.
    EXPECT_EQ(body.find("<<"), std::string::npos) << q.substr(0, 60);
    // Quotes echoed raw into the search box would close its value at once and leave this text.
    EXPECT_EQ(body.find("value=\"\""), std::string::npos) << q.substr(0, 60);
    // The template's end shows that the page was finished and not broken off.
    EXPECT_NE(body.find("</html>"), std::string::npos) << q.substr(0, 60);
  }
}

TEST(SearchCgi, StemsQueryWordsInTwoLanguages) {
  struct Case {
    int algo;
    const char* stored;  // the word as the page has it
    const char* query;   // URL-encoded
  };
  // Each pair must come to the same stem. The second query also has capitals around a two-byte
  // letter, so the word has to be lowered before it is stemmed.
  for (const Case& c : {Case{2, "running", "runs"}, Case{5, "h\xC3\xA4user", "H%C3%A4USER"}}) {
    sb_stemmer* stemmer = CreateSnowballStemmer(c.algo, true);
    ASSERT_NE(stemmer, nullptr);
    const sb_symbol* stem = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(c.stored),
                                            static_cast<int>(strlen(c.stored)));
    // The stem lies in memory that belongs to the stemmer, so it is copied before the stemmer is
    // deleted. Its length is asked for separately.
    std::string stored(reinterpret_cast<const char*>(stem), static_cast<size_t>(sb_stemmer_length(stemmer)));
    sb_stemmer_delete(stemmer);
    IndexFixture f;
    f.Set("UseStemming", "1");
    f.Set("StemmingAlgo", std::to_string(c.algo));
    // The page is indexed under the stem, so the query finds it only if the program stems the
    // query with the same algorithm.
    f.AddPage(MakePage("http://site/s.html", "Stems", stored));
    std::string folder = TempFolder("stem" + std::to_string(c.algo));
    f.Write(folder);
    CgiRun run = RunSearchProgram(folder, GetEnv(std::string("vesk_query=") + c.query));
    EXPECT_NE(run.out.find("s.html"), std::string::npos) << c.algo << "\n" << run.out;
  }
}

TEST(SearchCgi, EightBitAndUtf8Indexes) {
  IndexFixture utf8;
  // The literal is split because 'c' is a hex digit: in one piece, "\xA9c" would be read as a
  // single escape.
  utf8.AddPage(MakePage("http://site/e.html", "Ecole", "\xC3\xA9" "cole"));
  std::string a = TempFolder("utf8");
  utf8.Write(a);
  // %C3%89 is the capital of the stored letter, so folding has to work beyond ASCII.
  EXPECT_NE(RunSearchProgram(a, GetEnv("vesk_query=%C3%89COLE")).out.find("e.html"), std::string::npos);

  IndexFixture latin;
  // The three settings belong together: the words are single bytes, the header names their
  // character set, and the code page says how to fold their case.
  latin.Set("UseUTF8", "0");
  latin.Set("Charset", "\"windows-1252\"");
  latin.Set("Codepage", "1252");
  latin.AddPage(MakePage("http://site/c.html", "Cafe", "caf\xE9"));
  std::string b = TempFolder("latin");
  latin.Write(b);
  // The code page's own table folds the capital: CAF\xC9 meets caf\xE9.
  CgiRun run = RunSearchProgram(b, GetEnv("vesk_query=CAF%C9"));
  EXPECT_EQ(run.out.rfind("Content-type: text/html; charset=windows-1252\n\n", 0), 0u);
  EXPECT_NE(run.out.find("c.html"), std::string::npos) << run.out;
}

TEST(SearchCgi, MetaFieldsFilterAndSearchAlone) {
  IndexFixture f;
  f.metaFields = {{kSettingsMetaDropdownType, "colour", 0, {"red", "green"}}, {0, "price", 3, {}}};
  // Builds one page's meta data in the order of the fields above: one byte for the chosen option,
  // then four for the price, five in all.
  auto meta = [](uint8_t option, uint32_t price) {
    std::string bytes(1, static_cast<char>(option));
    uint8_t p[4];
    PackInteger(price, p, 4);
    bytes.append(reinterpret_cast<char*>(p), 4);
    return bytes;
  };
  FixturePage red = MakePage("http://site/red.html", "Red", "shirt cotton");
  red.metaBytes = meta(0, 20);
  FixturePage green = MakePage("http://site/green.html", "Green", "shirt wool");
  green.metaBytes = meta(1, 50);
  f.AddPage(red);
  f.AddPage(green);
  std::string folder = TempFolder("meta");
  f.Write(folder);
  // The dropdown value is a position counted from 0, so 1 means "green".
  std::string byColour = RunSearchProgram(folder, GetEnv("vesk_query=shirt&colour=1")).out;
  EXPECT_NE(byColour.find("green.html"), std::string::npos) << byColour;
  EXPECT_EQ(byColour.find("red.html"), std::string::npos);
  // With an empty query the meta field alone selects the pages: a price of 30 keeps the page at 20
  // and drops the one at 50.
  std::string byPrice = RunSearchProgram(folder, GetEnv("vesk_query=&price=30")).out;
  EXPECT_NE(byPrice.find("red.html"), std::string::npos) << byPrice;
  EXPECT_EQ(byPrice.find("green.html"), std::string::npos);
}

}  // namespace

namespace {

// Removes the index folders this run wrote.
class RemoveTempFolders : public ::testing::Environment {
 public:
  void TearDown() override {
    // The process number in the pattern limits the removal to this run's folders, so test programs
    // running at the same time keep theirs.
    std::string cmd = "rm -rf " + std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vesk_search_" +
                      std::to_string(getpid()) + "_*";
    // Failing to clean up is only reported; it does not turn a passed run into a failed one.
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove the test folders\n");
  }
};

// Initialised before main, so the environment is registered before the tests start. GoogleTest
// takes ownership of it, so it must not be deleted here; the constant exists only to make the
// call.
const ::testing::Environment* const kCleanup = ::testing::AddGlobalTestEnvironment(new RemoveTempFolders);

}  // namespace

namespace {

TEST(SearchTemplate, MarkersAreReplacedInPlaceAndUnknownOnesKept) {
  IndexFixture f = SiteFixture();
  // Markers stand in the middle of lines, side by side and twice, to show that replacing one
  // leaves the text around it in place.
  f.templateText =
      "<html><body>\n"
      "A<!--VESK_SHOW_SUMMARY-->B<!--VESK_SHOW_PAGESCOUNT-->C\n"
      "x<!--VESK_UNKNOWN--> <!--VESK_SHOW_QUERY--> tail\n"
      "[<!--VESK_SHOW_QUERY-->]\n"
      "<!--VESK_SHOW_RESULTS--><!--VESK_SHOW_RESULTS-->\n"
      "</body></html>\n";
  std::string folder = TempFolder("template");
  f.Write(folder);
  std::string body = Body(RunSearchProgram(folder, GetEnv("vesk_query=cherry+%3Ctart%3E")));
  EXPECT_NE(body.find("A<div class=\"summary\">"), std::string::npos) << body;
  // The three results fit on one page, so the page count section prints nothing and B and C meet.
  EXPECT_NE(body.find("</div>\nBC\n"), std::string::npos) << "an empty section leaves its neighbours";
  EXPECT_NE(body.find("x<!--VESK_UNKNOWN--> <!--VESK_SHOW_QUERY--> tail"), std::string::npos)
      << "an unknown marker keeps the rest of its line";
  // The query is put into the template's own text, so it has to be escaped there as well.
  EXPECT_NE(body.find("[cherry &#60;tart&#62;]"), std::string::npos) << body;
  size_t first = body.find("c.html");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(body.find("c.html", first + 1), std::string::npos) << "the results appear twice";
  EXPECT_EQ(body.find("<script"), std::string::npos) << "no </head>, no head scripts";
}

}  // namespace

namespace {

TEST(SearchCut, KeepsTheBestScoredPagesWhenTheLimitCuts) {
  IndexFixture f;
  // All 20 pages match but only 5 may be kept. Cutting in page order would keep pages 1 to 5, so
  // the test needs the best pages to be the last ones added.
  f.Set("MaxResultsPerQuery", "5");
  // Page i holds the word i times: its score grows with i.
  for (int i = 1; i <= 20; ++i) {
    std::string text;
    for (int k = 0; k < i; ++k) text += "w ";
    f.AddPage(MakePage("http://site/p" + std::to_string(i) + ".html", "P", text));
  }
  std::string folder = TempFolder("cut");
  f.Write(folder);
  std::string out = RunSearchProgram(folder, GetEnv("vesk_query=w&vesk_per_page=5")).out;
  for (int i = 16; i <= 20; ++i)
    EXPECT_NE(out.find("/p" + std::to_string(i) + ".html\""), std::string::npos) << i << "\n" << out;
  for (int i = 1; i <= 15; ++i)
    EXPECT_EQ(out.find("/p" + std::to_string(i) + ".html\""), std::string::npos) << i;
  // The pages that were kept are also sorted: 20 occurrences come before 16.
  EXPECT_LT(out.find("/p20.html\""), out.find("/p16.html\""));
}

}  // namespace

namespace {

TEST(SearchAutocomplete, ListsSuggestionsThatBeginWithAQueryWord) {
  IndexFixture f = SiteFixture();
  std::string folder = TempFolder("autocomplete");
  f.Write(folder);
  // The list has a capital, an empty line, and an entry with quotes and markup. It is written
  // beside the finished index and is not part of it.
  IndexFixture::WriteFile(folder + "/vesk_autocomplete.vdat", "apple pie\nApricot\n\nbanana 'split' <b>\n");
  // Both spellings must find "apple pie", so case is ignored. "Apricot" shares only its first two
  // letters with the query and stays out.
  for (const char* query : {"vesk_ac=1&vesk_query=app", "vesk_ac=1&vesk_query=App"}) {
    CgiRun run = RunSearchProgram(folder, GetEnv(query));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("onclick=\"VeskAutoComplete_UseSuggestion('apple pie');\"><a class=\"vesk_ac_item\" "
                           "href=\"#\">apple pie</a></div>\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Apricot"), std::string::npos);
    EXPECT_EQ(run.out.find("</html>"), std::string::npos) << "no template in this mode";
  }
  std::string quoted = RunSearchProgram(folder, GetEnv("vesk_ac=1&vesk_query=ban")).out;
  // The suggestion stands in a script string inside an HTML attribute, so a quote needs both
  // escapes. The browser first turns "&#39;" into a quote, and the backslash before it then keeps
  // it from ending the string. The link text below needs only the HTML one.
  EXPECT_NE(quoted.find("UseSuggestion('banana \\&#39;split\\&#39; &#60;b&#62;')"), std::string::npos) << quoted;
  EXPECT_NE(quoted.find(">banana &#39;split&#39; &#60;b&#62;</a>"), std::string::npos) << quoted;
}

TEST(SearchLog, AppendsOneLinePerSearch) {
  IndexFixture f = SiteFixture();
  std::string folder = TempFolder("log");
  std::string log = folder + "/words.log";
  f.Set("Logging", "1");
  f.Set("LogFileName", "\"" + log + "\"");
  f.Write(folder);
  // Decodes to a quote and a line break inside the query. Written unchanged, the break would begin
  // a second line in the log and the quote would end the field.
  RunSearchProgram(folder, GetEnv("vesk_query=apple+%22x%0D%0Afake"));
  RunSearchProgram(folder, GetEnv("vesk_query=cherry&vesk_page=1&vesk_and=1&vesk_cat=0"));
  struct stat info;
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  // The mask leaves the permission bits and drops those for the file type.
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "visitors' addresses are not for everyone";
  FILE* file = fopen(log.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[4096];
  size_t n = fread(buffer, 1, sizeof(buffer), file);
  fclose(file);
  std::string text(buffer, n);
  // Lines end in CR LF, so the first pair ends the first search's line and everything behind it
  // belongs to the second.
  size_t first = text.find("\r\n");
  ASSERT_NE(first, std::string::npos) << text;
  std::string one = text.substr(0, first), two = text.substr(first + 2);
  // The quote in the query is doubled and the line break has become two blanks, so the field stays
  // whole. With no page or category in the request, 0 and "All" are logged.
  EXPECT_NE(one.find(", 127.0.0.1, \"apple \"\"x  fake\", Matches = 3, OR, PerPage = 10, PageNum = 0, \"Cat = All\", Time = "),
            std::string::npos)
      << one;
  EXPECT_NE(one.find(", Rec = 0"), std::string::npos);
  // The category is logged by its name, looked up from position 0, and the page number as it was
  // sent.
  EXPECT_NE(two.find(", \"cherry\", Matches = 1, AND, PerPage = 10, PageNum = 1, \"Cat = Recipes\""), std::string::npos)
      << two;
  // The last line break is also the end of the file, so nothing follows the second line.
  EXPECT_EQ(two.size() - two.rfind("\r\n"), 2u);
}

TEST(SearchLog, AMissingFolderIsReported) {
  IndexFixture f = SiteFixture();
  std::string folder = TempFolder("nolog");
  f.Set("Logging", "1");
  // The folder "missing" is not created, so the log cannot be opened. The file name holds markup,
  // since the message repeats it in the page.
  f.Set("LogFileName", "\"" + folder + "/missing/<x>.log\"");
  f.Write(folder);
  CgiRun run = RunSearchProgram(folder, GetEnv("vesk_query=apple"));
  // A log that cannot be written does not stop the search; the error is shown in the page.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("No such file or directory. Log filename and path not found ("), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/missing/&#60;x&#62;.log)"), std::string::npos);
}

}  // namespace

namespace {

TEST(SearchPhrase, NeverReadsIntoTheNextPage) {
  IndexFixture f;
  std::string many;
  // Gives page a many places where "create" stands without "table" after it, each of which the
  // phrase check has to follow up and reject.
  for (int i = 0; i < 40; ++i) many += "we create a view . ";
  // Page a has both words, but never next to each other, and "table" comes near its very end. The
  // real phrase is in the page added next, so a check that ran on past the end of a would credit a
  // with it.
  f.AddPage(MakePage("http://site/a.html", "Alpha", many + "the table grows ."));
  f.AddPage(MakePage("http://site/b.html", "Beta", "you create table rows here ."));
  std::string folder = TempFolder("phrase_end");
  f.Write(folder);
  std::string out = RunSearchProgram(folder, GetEnv("vesk_query=%22create+table%22")).out;
  EXPECT_NE(out.find("b.html\""), std::string::npos) << out;
  EXPECT_EQ(out.find("a.html\""), std::string::npos) << out;
}

}  // namespace

namespace {

TEST(SearchSuggestions, RecommendedLinksForMatchingKeywords) {
  IndexFixture f = SiteFixture();
  f.Set("Recommended", "1");
  f.Set("NumRecommended", "4");
  f.Set("RecommendedMax", "2");
  std::string folder = TempFolder("recommended");
  f.Write(folder);
  // Each line is a list of keywords separated by commas, then the number of a page counted from 0.
  // Page 999 does not exist and must be passed over without losing the lines after it. A keyword
  // may have several words, and a blank after a comma is not part of it.
  IndexFixture::WriteFile(folder + "/vesk_recommended.vdat", "broken 999\nshoes, boots 1\ncheap flights 0\ngloves,mittens 2\n");
  std::string boots = RunSearchProgram(folder, GetEnv("vesk_query=boots")).out;
  EXPECT_NE(boots.find("<div class=\"recommended_heading\">RECOMMENDED</div>"), std::string::npos) << boots;
  // Keyword "boots" stands second on its line, behind a comma and a blank, and page 1 is b.html.
  EXPECT_NE(boots.find("<div class=\"recommend_title\"><a href=\"http://site/b.html\""), std::string::npos) << boots;
  EXPECT_EQ(boots.find("recommend_title\"><a href=\"http://site/a.html\""), std::string::npos);
  std::string flights = RunSearchProgram(folder, GetEnv("vesk_query=cheap+flights")).out;
  EXPECT_NE(flights.find("recommend_title\"><a href=\"http://site/a.html\""), std::string::npos) << flights;
  std::string mittens = RunSearchProgram(folder, GetEnv("vesk_query=mittens")).out;
  EXPECT_NE(mittens.find("recommend_title\"><a href=\"http://docs.site/c.html\""), std::string::npos) << mittens;
  // An ordinary hit with no line in the list must not bring up an empty block.
  std::string none = RunSearchProgram(folder, GetEnv("vesk_query=apple")).out;
  EXPECT_EQ(none.find("recommend_block"), std::string::npos);
  std::string feed = RunSearchProgram(folder, GetEnv("vesk_query=boots&vesk_xml=1")).out;
  EXPECT_EQ(feed.find("recommend_block"), std::string::npos) << "no HTML blocks in the feed";
}

TEST(SearchSuggestions, DidYouMeanForWordsWithFewPages) {
  IndexFixture f = SiteFixture();
  f.Set("Spelling", "1");
  f.Set("NumSpellings", "1");
  // A suggestion appears only for a word found on fewer pages than this: "aple" is on none,
  // "apple" on three.
  f.Set("SpellingWhenLessThan", "1");
  std::string folder = TempFolder("spelling");
  f.Write(folder);
  char key[8] = {};
  // The list is keyed by sound, so the entry is written under the key of the misspelt word itself,
  // which is how the program will look it up.
  ASSERT_TRUE(MetaphoneKey("aple", key, 4));
  // "apple" is the second word of page 0's body: ID 167.
  IndexFixture::WriteFile(folder + "/vesk_spelling.vdat", std::string(key) + " 167\n");
  std::string out = RunSearchProgram(folder, GetEnv("vesk_query=aple")).out;
  EXPECT_NE(out.find("<div class=\"suggestion\"><br />DIDYOUMEAN <a href=\"search.cgi?vesk_query=apple"), std::string::npos)
      << out;
  EXPECT_NE(out.find(">apple</a>?</div>"), std::string::npos);
  std::string found = RunSearchProgram(folder, GetEnv("vesk_query=apple")).out;
  EXPECT_EQ(found.find("DIDYOUMEAN"), std::string::npos) << "enough pages: no suggestion";
}

}  // namespace

namespace {

TEST(SearchCgi, WordsPastTheLimitAreListedAsSkipped) {
  std::string folder = TempFolder("many_words");
  SiteFixture().Write(folder);
  std::string query = "vesk_query=";
  // With "apple" these make 65 words, one over the limit, and the word that matters comes last.
  for (int i = 1; i <= 64; ++i) query += "-x" + std::to_string(i) + "+";
  query += "apple";
  std::string out = RunSearchProgram(folder, GetEnv(query)).out;
  // The searched word must keep its place although it comes last: the last excluded word, "-x64",
  // gives way and is listed as skipped.
  EXPECT_NE(out.find("3 RESULTS"), std::string::npos) << out;
  EXPECT_NE(out.find("SKIPPED_FOLLOWING_WORDS \"<b>-x64</b>\""), std::string::npos) << out;
  // 64 searched words that find nothing and apple beyond them: apple is
  // listed as skipped, not searched under the wrong meaning.
  std::string many = "vesk_query=";
  // This time no excluded word can give way, so "apple" is the 65th and is itself left out.
  for (int i = 1; i <= 64; ++i) many += "zz" + std::to_string(i) + "+";
  many += "apple";
  std::string none = RunSearchProgram(folder, GetEnv(many)).out;
  EXPECT_NE(none.find("\"<b>apple</b>\""), std::string::npos) << none;
}

}  // namespace
