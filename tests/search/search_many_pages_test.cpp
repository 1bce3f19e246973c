// Queries over an index of many pages, whose rows are read a part at a time
// and whose page boosts are read a block of records at a time: phrases
// looked up in long rows, boosts of pages far into the site, and the
// excerpts of later result pages (on a site this large their match
// positions are found again after the ranking); wildcards over a site whose
// match table spans several huge pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/search/search_fixture.h"

using search_test::CgiRun;
using search_test::FixturePage;
using search_test::GetEnv;
using search_test::IndexFixture;
using search_test::MakePage;
using search_test::RunSearchProgram;
using search_test::TempFolder;

namespace {

constexpr int kPages = 20000;

// Every page begins with its own word "pN" (page N), so that an excerpt
// shows whose text it is. "gamma" on every page; "delta" on the even pages,
// never next to "gamma";
// the phrase "gamma delta" on the pages 7, 1007, ..., 19007; "zeta" on
// pages 150 and 16000; the words w0 to w299 on a few pages each (page p
// holds w(p % 300) when p % 7 == 0). Page 16000 is boosted, as are a few
// pages that hold the phrase.
IndexFixture ManyPages() {
  IndexFixture f;
  f.Set("Highlighting", "1");
  f.Set("DisplayContext", "1");
  f.Set("ContextSize", "12");
  f.Set("MaxContextSeeks", "0");  // every even page holds both phrase words
  for (int p = 0; p < kPages; ++p) {
    std::string text = "p" + std::to_string(p) + " gamma filler";
    if (p % 2 == 0) text += " delta filler";
    if (p % 1000 == 7) text += " gamma delta";
    if (p == 150 || p == 16000) text += " zeta";
    if (p % 7 == 0) text += " w" + std::to_string(p % 300);
    FixturePage page = MakePage("http://site/" + std::to_string(p) + ".html", "Page " + std::to_string(p), text);
    if (p == 16000 || p == 13007 || p == 5007) page.boost = 90;
    f.AddPage(page);
  }
  return f;
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string at = TempFolder("many_pages");
    ManyPages().Write(at);
    return at;
  }();
  return folder;
}

std::string Search(const std::string& query) {
  CgiRun run = RunSearchProgram(Folder(), GetEnv(query));
  EXPECT_EQ(run.status, 0) << query;
  return run.out;
}

// The result links in the order written.
std::vector<std::string> ResultUrls(const std::string& out) {
  std::vector<std::string> urls;
  const std::string mark = "<div class=\"result_title\"><a href=\"";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    size_t from = at + mark.size();
    urls.push_back(out.substr(from, out.find('"', from) - from));
  }
  return urls;
}

struct Shown {
  std::string page;     // "pN" of the result's link
  std::string excerpt;  // its excerpt
};

// The results shown (result page or feed), each with its excerpt.
std::vector<Shown> ShownResults(const std::string& out) {
  bool feed = out.find("<vesk:context>") != std::string::npos;
  const std::string link = feed ? "<link>http://site/" : "<div class=\"result_title\"><a href=\"http://site/";
  const std::string open = feed ? "<vesk:context>" : "<div class=\"context\">";
  const std::string close = feed ? "</vesk:context>" : "</div>";
  std::vector<Shown> shown;
  for (size_t at = out.find(link); at != std::string::npos; at = out.find(link, at + 1)) {
    size_t from = at + link.size();
    size_t context = out.find(open, from);
    if (context == std::string::npos) break;
    shown.push_back({"p" + out.substr(from, out.find(".html", from) - from),
                     out.substr(context, out.find(close, context) - context)});
  }
  return shown;
}

TEST(ManyPages, PhrasesAreFoundInLongRows) {
  std::string out = Search("vesk_query=%22gamma+delta%22&vesk_per_page=5&vesk_page=2");
  EXPECT_NE(out.find("20 RESULTS SUMMARY_FOUND"), std::string::npos) << out.substr(0, 4000);
  std::vector<Shown> shown = ShownResults(out);
  ASSERT_EQ(shown.size(), 5u) << out;
  for (const Shown& result : shown) {
    EXPECT_NE(result.excerpt.find("<span class=\"highlight\">gamma delta</span>"), std::string::npos)
        << result.excerpt;
    EXPECT_NE(result.excerpt.find(result.page + " "), std::string::npos) << result.page << result.excerpt;
  }
}

TEST(ManyPages, BoostsOfPagesFarIntoTheSiteCount) {
  struct Case {
    const char* query;
    std::vector<std::string> first;  // the first results, in order
  };
  const std::vector<Case> cases = {
      {"vesk_query=zeta", {"http://site/16000.html", "http://site/150.html"}},
      {"vesk_query=%22gamma+delta%22", {"http://site/5007.html", "http://site/13007.html"}},
      {"vesk_query=gamma", {"http://site/5007.html", "http://site/13007.html", "http://site/16000.html"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> urls = ResultUrls(Search(c.query));
    ASSERT_GE(urls.size(), c.first.size()) << c.query;
    EXPECT_EQ(std::vector<std::string>(urls.begin(), urls.begin() + static_cast<long>(c.first.size())), c.first)
        << c.query;
  }
}

TEST(ManyPages, LaterResultPagesShowTheirMatches) {
  struct Case {
    const char* query;
    const char* highlighted;  // in every excerpt shown ("" in the feed, which marks nothing)
  };
  const std::vector<Case> cases = {
      {"vesk_query=w*&vesk_page=40", "<span class=\"highlight\">w"},
      {"vesk_query=zeta+w*+nothinghere&vesk_page=3", "<span class=\"highlight\">"},
      {"vesk_query=delta+gamma&vesk_and=1&vesk_page=7", "<span class=\"highlight\">delta</span>"},
      {"vesk_query=delta+gamma+w7&vesk_page=5", "<span class=\"highlight\">gamma</span>"},
      {"vesk_query=gamma+delta+-zeta&vesk_xml=1&vesk_page=90", ""},
  };
  for (const Case& c : cases) {
    std::string out = Search(c.query);
    std::vector<Shown> shown = ShownResults(out);
    ASSERT_EQ(shown.size(), 10u) << c.query << out;
    for (const Shown& result : shown) {
      EXPECT_NE(result.excerpt.find(c.highlighted), std::string::npos) << c.query << result.excerpt;
      // The excerpt is the result's own text.
      EXPECT_NE(result.excerpt.find(result.page + " "), std::string::npos) << c.query << result.excerpt;
    }
  }
}

// A site of 140,000 pages, whose wildcard match table (16 bytes a page)
// takes more than one 2 MiB huge page: page p holds "p<p>" and the word
// "w<p % 500>"; page 139,999 is boosted.
constexpr int kHugeTablePages = 140000;

const std::string& HugeTableFolder() {
  static const std::string folder = [] {
    IndexFixture f;
    for (int p = 0; p < kHugeTablePages; ++p) {
      FixturePage page = MakePage("http://site/" + std::to_string(p) + ".html", "Page " + std::to_string(p),
                                  "p" + std::to_string(p) + " w" + std::to_string(p % 500));
      if (p == kHugeTablePages - 1) page.boost = 90;
      f.AddPage(page);
    }
    std::string at = TempFolder("huge_table");
    f.Write(at);
    return at;
  }();
  return folder;
}

TEST(ManyPages, WildcardsCountEveryPageOfALargeMatchTable) {
  struct Case {
    const char* query;
    int found;          // w1, w10-w19 and w100-w199 are 111 of every 500 pages
    const char* first;  // the first result
  };
  const Case cases[] = {
      {"vesk_query=w*", kHugeTablePages, "http://site/139999.html"},
      {"vesk_query=w1*", 111 * (kHugeTablePages / 500), "http://site/1.html"},
      {"vesk_query=w499*", kHugeTablePages / 500, "http://site/139999.html"},
  };
  for (const Case& c : cases) {
    CgiRun run = RunSearchProgram(HugeTableFolder(), GetEnv(c.query));
    ASSERT_EQ(run.status, 0) << c.query;
    EXPECT_NE(run.out.find(std::to_string(c.found) + " RESULTS SUMMARY_FOUND"), std::string::npos)
        << c.query << run.out.substr(0, 4000);
    std::vector<std::string> urls = ResultUrls(run.out);
    ASSERT_FALSE(urls.empty()) << c.query;
    EXPECT_EQ(urls[0], c.first) << c.query;
  }
}

}  // namespace
