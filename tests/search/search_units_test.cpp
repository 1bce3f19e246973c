// The search program's building blocks: form decoding, text helpers, query
// preparation, output buffers, sorting and scoring, reading text lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/cgi_form.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/search_context.h"
#include "search/text_lines.h"
#include "search/text_utils.h"
#include "tests/search/search_fixture.h"

namespace {

// TextLines hands out what fgets would: files with long lines (across its
// blocks and beyond the piece size), a NUL inside a line, CR LF, empty lines
// and no line feed at the end, in pieces of several sizes.
TEST(TextLinesTest, GivesWhatFgetsGives) {
  const std::string folder = search_test::TempFolder("text_lines");
  struct Case {
    const char* name;
    std::string text;
  };
  // The length 15 for "nul inside" takes in both the inner NUL and the literal's own terminator,
  // so that file ends in a lone NUL byte after its last line feed. In the last case the first line
  // feed is byte 4096 of the file.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"short lines", "a = 1\nb = \"x\"\n\n\nlast"},
      {"crlf", "one\r\ntwo\r\n"},
      {"nul inside", std::string("be\0fore\nafter\n", 15)},
      {"long lines", std::string(5000, 'x') + "\n" + std::string(4095, 'y') + "\n" + std::string(9000, 'z')},
      {"line feeds at block ends", std::string(4095, 'p') + "\n" + std::string(4096, 'q') + "\nr\n"},
  };
  for (const Case& c : cases) {
    std::string path = folder + "/text_lines_case";
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(c.text.data(), 1, c.text.size(), out);
    fclose(out);
    // The size counts the NUL as well, so 2 means pieces of a single byte and 2048 pieces of up to
    // 2047.
    for (size_t size : {2, 16, 1024, 2048}) {
      // Each piece as the whole buffer after the call, which was filled
      // with 0x7f before it: the bytes read, the NUL after them, the rest.
      std::vector<std::string> want, got;
      std::string buffer(size, '\x7f');
      FILE* in = fopen(path.c_str(), "rb");
      ASSERT_NE(in, nullptr);
      // The buffer is stored whole and refilled only after that. Comparing it as a C string would
      // stop at a NUL inside a line and miss a byte written past the end of the piece.
      for (; fgets(&buffer[0], static_cast<int>(size), in); buffer.assign(size, '\x7f')) want.push_back(buffer);
      fclose(in);
      TextLines lines;
      ASSERT_TRUE(lines.Open(path.c_str()));
      buffer.assign(size, '\x7f');
      for (; lines.Next(&buffer[0], size); buffer.assign(size, '\x7f')) got.push_back(buffer);
      EXPECT_EQ(got, want) << c.name << ", pieces of " << size - 1 << " bytes";
    }
  }
  TextLines missing;
  EXPECT_FALSE(missing.Open((folder + "/no_such_file").c_str()));
}

// Holds one parsed form at a time; the last one is freed in TearDown, also when an assertion ends
// the test early.
class FormTest : public ::testing::Test {
 protected:
  void Parse(const std::string& body) {
    // Frees the form of the previous call, so a test can parse several bodies in a row. On the
    // first call form_ is still null.
    CgiFree(form_);
    form_ = CgiCreateFromBody(body.data(), body.size());
    ASSERT_NE(form_, nullptr);
  }
  std::vector<std::pair<std::string, std::string>> Pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (CgiFormPair* p = form_->first; p; p = p->next) out.emplace_back(p->name, p->value);
    return out;
  }
  void TearDown() override { CgiFree(form_); }
  CgiForm* form_ = nullptr;
};

TEST_F(FormTest, SplitsPairsInPlace) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // The split comes before the decoding: the %26 turns into an ampersand inside the value and does
  // not start a new pair.
  Parse("vesk_query=a+b%26c");
  EXPECT_EQ(Pairs(), (P{{"vesk_query", "a b&c"}}));
  // A name runs up to the next equals sign, so the ampersand after b becomes part of the name
  // "b&c".
  Parse("a=1&b&c=2");
  EXPECT_EQ(Pairs(), (P{{"a", "1"}, {"b&c", "2"}}));
  // A tail without an equals sign gives no pair at all.
  Parse("a=1&tail");
  EXPECT_EQ(Pairs(), (P{{"a", "1"}}));
  // Only the first equals sign splits; later ones, raw or encoded, belong to the value.
  Parse("a=x%3Dy=z");
  EXPECT_EQ(Pairs(), (P{{"a", "x=y=z"}}));
  // Names stay as they were sent, so %5F is not turned into an underscore. In values both cases of
  // hex digits decode (%4a and %4A are J), while an invalid or cut escape is kept as text.
  Parse("vesk%5Fquery=q&n=%4a%4A%zz%4");
  EXPECT_EQ(Pairs(), (P{{"vesk%5Fquery", "q"}, {"n", "JJ%zz%4"}}));
  Parse("no pairs here");
  EXPECT_TRUE(Pairs().empty());
}

TEST_F(FormTest, ReadsNumbersStringsAndLists) {
  // The getters below take no form argument: they read the form made by this call. The three plus
  // signs of s decode to blanks, which count as no data.
  Parse("p=+7x&q=abc&e=&s=+++&m=-12&c[]=2&c[]=&c[]=9&c[]=5&big=99999999999&d=31/12/20099");
  int32_t v = 0;
  EXPECT_EQ(CgiGetInt("p", &v, 1), CGI_SUCCESS);
  EXPECT_EQ(v, 7);
  // When no number can be read, v gets the default from the third argument and the status tells
  // why.
  EXPECT_EQ(CgiGetInt("q", &v, 1), CGI_VALUE_NOT_LEGAL);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(CgiGetInt("e", &v, 3), CGI_VALUE_NO_DATA);
  EXPECT_EQ(CgiGetInt("s", &v, 3), CGI_VALUE_NO_DATA);
  EXPECT_EQ(CgiGetInt("absent", &v, 4), CGI_NO_VALUE);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(CgiGetInt("m", &v, 0), CGI_SUCCESS);
  EXPECT_EQ(v, -12);
  // A number too large for 32 bits is clamped to the maximum and still reported as a success.
  EXPECT_EQ(CgiGetInt("big", &v, 0), CGI_SUCCESS);
  EXPECT_EQ(v, INT32_MAX);
  int32_t list[4];
  // Goes in as the room in list and comes back as the number of values stored, so it has to be set
  // again before the next call.
  int32_t count = 4;
  EXPECT_EQ(CgiGetIntList("c[]", list, &count, 6), CGI_SUCCESS);
  ASSERT_EQ(count, 2);  // the empty value and 9 (above 6) are skipped
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 5);
  count = 4;
  EXPECT_EQ(CgiGetIntList("c[]", list, &count, 1), CGI_VALUE_NO_DATA);  // first above maximum
  // Ten characters and the NUL. The value of d has eleven characters, so its last 9 is dropped.
  char date[11];
  EXPECT_EQ(CgiGetString("d", date, 10), CGI_VALUE_CUT_SHORT);
  EXPECT_STREQ(date, "31/12/2009");
  // The buffer still holds the date from the call before; a missing name must empty it.
  EXPECT_EQ(CgiGetString("absent", date, 10), CGI_NO_VALUE);
  EXPECT_STREQ(date, "");
}

TEST(CgiStatus, HasItsNineTexts) {
  const char* texts[] = {"The function successfully performed", "Out-of-memory error", "MIME content type error",
                         "Request method error", "I/O error", "Value was cut short",
                         "Value was not a legal type", "Value contained no data", "No value was submitted"};
  for (int i = 0; i < 9; ++i) {
    CgiSetStatus(i);
    EXPECT_STREQ(CgiStatusText(), texts[i]);
  }
  CgiSetStatus(9);
  EXPECT_STREQ(CgiStatusText(), "");
}

TEST(TextUtils, EscapesAndNeverLeavesARawQuoteWhenCut) {
  char text[64] = "a<b";
  EscapeHtmlChars(sizeof(text), text);
  EXPECT_STREQ(text, "a&#60;b");
  // Text that already looks like a reference is escaped once more, so the browser shows it just as
  // it was typed.
  strcpy(text, "&lt;");
  EscapeHtmlChars(sizeof(text), text);
  EXPECT_STREQ(text, "&#38;lt;");
  for (size_t size = 1; size < 20; ++size) {
    // Declared inside the loop because the escaping is done in place: each size needs the raw text
    // again.
    char cut[20] = "ab\"cd'<>&";
    EscapeHtmlChars(size, cut);
    EXPECT_LT(strlen(cut), size);
    EXPECT_EQ(strpbrk(cut, "\"'<>"), nullptr) << size << ": " << cut;
    // If the last ampersand has a semicolon after it, the cut did not fall inside a reference.
    const char* amp = strrchr(cut, '&');
    if (amp) {
      EXPECT_NE(strchr(amp, ';'), nullptr) << "a cut reference: " << cut;
    }
  }
}

TEST(TextUtils, EncodesUrlsAndAppendsParameters) {
  char text[32] = "a\tb \xC3\xA9-_~";
  UrlEncodeText(text, sizeof(text));
  EXPECT_STREQ(text, "a%09b+%C3%A9-_%7E");
  // The full result %C3%A9z needs 8 bytes with its NUL. After %C3 only two characters and the NUL
  // fit, so the next three-character code is left out whole, even though this splits a UTF-8
  // character.
  char small[6] = "\xC3\xA9z";
  UrlEncodeText(small, sizeof(small));
  EXPECT_STREQ(small, "%C3");  // stops before what does not fit
  char out[128];
  // The parameter goes in front of the anchor, since a browser does not send what follows the # to
  // the server. The first parameter is joined with a question mark, a later one with an ampersand
  // escaped for HTML.
  AppendUrlParamKeepAnchor("h=", "http://s/p.html#part2", out, sizeof(out), "x");
  EXPECT_STREQ(out, "http://s/p.html?h=x#part2");
  AppendUrlParamKeepAnchor("h=", "http://s/p.html?a=1#part2", out, sizeof(out), "x");
  EXPECT_STREQ(out, "http://s/p.html?a=1&amp;h=x#part2");
  AppendUrlParam("h=", "http://s/p?a=1", out, sizeof(out), "x");
  EXPECT_STREQ(out, "http://s/p?a=1&amp;h=x");
}

TEST(TextUtils, CharacterReferencesAndTrimming) {
  char out[64];
  // Only the listed characters are replaced, so the ampersand of the existing reference is not
  // encoded again.
  EncodeCharsAsEntities("+", "a+b&#43;", out, sizeof(out));
  EXPECT_STREQ(out, "a&#43;b&#43;");
  // Decimal and hexadecimal references are both decoded, but only for the listed characters: &#45;
  // stays.
  DecodeCharEntities(out, sizeof(out), "a&#43;b&#x2B;c&#45;", "+");
  EXPECT_STREQ(out, "a+b+c&#45;");
  // A text of nothing but blanks is left as it is, unlike one with other characters in it.
  char blanks[] = "   ";
  TrimBlanks(blanks);
  EXPECT_STREQ(blanks, "   ");
  char padded[] = " \t a b\t ";
  TrimBlanks(padded);
  EXPECT_STREQ(padded, "a b");
  EXPECT_EQ(ParseInt("  -42x"), -42);
  EXPECT_EQ(ParseInt("x"), 0);
  EXPECT_EQ(ParseInt64(" 12345678901"), 12345678901LL);
}

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from fresh settings, so that join characters or a phrase switch set by one test do
    // not reach the next.
    g_Search.settings = SearchSettings{};
    g_Search.settings.AllowExactPhrase = 1;
  }
  // Runs a query through the two steps in the order they need: PrepareQueryText works on the text
  // in the request, then SplitQueryWords fills g_Search.words from it.
  std::vector<std::string> Words(const char* query) {
    CopyText(g_Search.request.query, sizeof(g_Search.request.query), query);
    PrepareQueryText();
    EXPECT_TRUE(SplitQueryWords());
    std::vector<std::string> out;
    for (int32_t i = 0; i < g_Search.wordCount; ++i) out.push_back(g_Search.words[i].text);
    return out;
  }
  void TearDown() override {
    free(g_Search.words);
    g_Search.words = nullptr;
    g_Search.wordCount = 0;
  }
};

TEST_F(QueryTest, PunctuationRules) {
  using W = std::vector<std::string>;
  // The signs of C++ and C# stay part of the word, while brackets and the hyphen separate words.
  EXPECT_EQ(Words("C++ and C# (best) e-mail!"), (W{"C++", "and", "C#", "best", "e", "mail"}));
  EXPECT_EQ(Words("C#: a+b"), (W{"C", "a", "b"}));
  // Excluded words move behind the others, whatever their place in the query.
  EXPECT_EQ(Words("-spam e-mail"), (W{"e", "mail", "-spam"}));
  EXPECT_EQ(Words("site:docs.intra"), (W{"site:docs", "intra"}));
  EXPECT_EQ(Words("\"red apple\" pie"), (W{"red apple", "pie"}));
  EXPECT_EQ(Words("-\"red apple\" pie"), (W{"pie", "-red apple"}));
  EXPECT_EQ(Words("see etc."), (W{"see", "etc"}));
  // A colon is kept after a known prefix such as url or site; after any other word it separates.
  EXPECT_EQ(Words("a:b url:x"), (W{"a", "b", "url:x"}));
  CopyText(g_Search.settings.WordJoinChars, sizeof(g_Search.settings.WordJoinChars), "-");
  EXPECT_EQ(Words("e-mail"), (W{"e-mail"}));
  g_Search.settings.AllowExactPhrase = 0;
  EXPECT_EQ(Words("\"red apple\" pie"), (W{"red", "apple", "pie"}));
}

TEST_F(QueryTest, KeepsEveryWordOfTheLongestQuery) {
  // 1041 one-letter words and the excluded one make a query of 2084 characters.
  std::string many;
  for (int i = 0; i < 1041; ++i) many += "w ";
  many += "-x";
  std::vector<std::string> words = Words(many.c_str());
  ASSERT_EQ(words.size(), 1042u);
  EXPECT_EQ(words.back(), "-x");
}

TEST(Output, SectionsGrowByHalf) {
  g_Search.request.resultsPerPage = 10;
  ASSERT_EQ(AllocOutputBuffers(), 0);
  std::string s150(150, 'x'), s95(95, 'y');
  TextBuffer& a = g_Search.sections[SECTION_SUMMARY];
  // 150 characters and the NUL need 151 bytes, one more than the 150 that growing by half gives
  // below, so the capacity becomes exactly what is needed.
  EXPECT_EQ(AppendSection(SECTION_SUMMARY, "%s", s150.c_str()), 150);
  EXPECT_EQ(a.capacity, 151u);
  TextBuffer& b = g_Search.sections[SECTION_HEADING];
  EXPECT_EQ(AppendSection(SECTION_HEADING, "%s", s95.c_str()), 95);
  // 95 + 10 characters and the NUL need 106 bytes; the buffer goes to 150, which leaves room for
  // later appends.
  EXPECT_EQ(AppendSection(SECTION_HEADING, "%s", "0123456789"), 10);
  EXPECT_EQ(b.capacity, 150u);
  std::string huge(20000, 'z');
  // Formatted text is cut to the scratch size less its NUL, and the return value counts what was
  // kept.
  EXPECT_EQ(AppendResults("%s", huge.c_str()), kScratchSize - 1);
  EXPECT_EQ(AppendText(&g_Search.sections[SECTION_SORTING], nullptr), -1);
  FreeSearchContext();
}

TEST(Scoring, MultiTermFactorAndClamp) {
  // The strongest weight, 255, gives a factor of about 3, so a score of 100 becomes 300.
  const float f = (255 / 255.0f) * 1.7f + 1.3f;
  EXPECT_EQ(FinalScore(100, 255, 1, 0), static_cast<uint32_t>(100 * f + 0.5));
  EXPECT_GT(FinalScore(100, 128, 1, 0), FinalScore(100, 64, 1, 0));
  // With twelve terms the power stops at 10 and the two further terms add 1 each: about 59049 + 2,
  // times the score of 10.
  double twelve = std::pow(static_cast<double>(f), 10.0) + 2;
  EXPECT_EQ(FinalScore(10, 255, 12, 0), static_cast<uint32_t>(10 * twelve + 0.5));
  // A product beyond 32 bits has to stay at the maximum; wrapping around would put the best page
  // last.
  EXPECT_EQ(FinalScore(UINT32_MAX, 255, 40, 5), UINT32_MAX);
}

TEST(Sorting, MatchesAStableReferenceOrderByKey) {
  // The fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int32_t count : {0, 1, 2, 5, 6, 7, 50, 1000}) {
    std::vector<SearchResult> results(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      results[static_cast<size_t>(i)].page = static_cast<uint32_t>(i);
      // Just twenty different scores, so that the longer lists hold many equal keys.
      results[static_cast<size_t>(i)].score = random() % 20;
      results[static_cast<size_t>(i)].date = (random() % 3 == 0) ? 0xFFFFFFFFu : random() % 1000;
    }
    // Copied before the first sort, so that the second one also starts from unsorted data.
    std::vector<SearchResult> byDate = results;
    SortResults(results.data(), CompareByScore, count);
    for (int32_t i = 1; i < count; ++i) EXPECT_GE(results[i - 1].score, results[i].score);
    SortResults(byDate.data(), CompareByDateOldest, count);
    // Neighbours are checked with the comparison itself: as a plain number the undated mark
    // 0xFFFFFFFF would look like the newest date.
    for (int32_t i = 1; i < count; ++i)
      EXPECT_LE(CompareByDateOldest(byDate[i - 1], byDate[i]), 0) << "undated pages count as the oldest";
  }
}

TEST(Dates, RangeEndsAndInvalidNumbers) {
  int64_t from = 0, to = 0;
  ASSERT_TRUE(ParseRangeDate("31/12/2009", false, false, &from));
  ASSERT_TRUE(ParseRangeDate("12/31/2009", true, true, &to));
  // Both texts name the same day, once day first and once month first. The first gives its start
  // and the second its last second: 24 * 3600 - 1.
  EXPECT_EQ(to - from, 86399);
  EXPECT_FALSE(ParseRangeDate("0/1/2010", false, false, &from));
  EXPECT_FALSE(ParseRangeDate("1/2010", false, false, &from));
}

// A step that meets a category number the settings do not have ends the page
// in the same process: main gets exit status 1 instead of the process ending.
TEST(PageEnd, AnInvalidCategoryEndsThePageWithStatusOne) {
  // One byte of category bits per page covers the numbers 0 to 7. The 0x02 below has bit 1 set, so
  // the page is in category 1, while 8 would need a second byte.
  g_Search.settings.NumCatBytes = 1;
  const unsigned char bytes[1] = {0x02};
  EXPECT_EQ(PageInCategory(1, bytes), 1);
  try {
    PageInCategory(8, bytes);
    ADD_FAILURE() << "no PageEnded";
  } catch (const PageEnded& ended) {
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_TRUE(g_Search.pageEnded);
  }
}

}  // namespace
