// Page indexing: what a page's text becomes in the page text (as tokens),
// the word map and the page records, for small pages that each show one
// behaviour; and hostile pages that must index in linear time.
#include <time.h>

#include <ostream>
#include <string>
#include <vector>

#include "indexer/core/page_indexing.h"
#include "indexer/core/page_state.h"
#include "tests/indexer/core/pages_run_support.h"

namespace {

// One page and the body tokens it must give. joinChars is copied to WordJoinChars, and type
// decides whether the text is taken as plain text or as markup. The name also becomes the test's
// name through CaseName, so two names must still differ once their punctuation is replaced.
struct TokenCase {
  const char* name;
  const char* joinChars;
  int32_t type;
  std::string text;
  // A punctuation mark is written as the mark, a slash and a number that varies with the blanks
  // around it. In these cases a full stop with a blank after it gives 0, a bracket with a blank
  // before it and a word right after gives 2, and a mark with no blank on either side gives 3.
  std::string body;  // expected tokens of the body, blank-separated
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// Builds words around the length limit. 33 letters are kept, 34 are dropped together with the word
// that follows, and 40 are dropped alone.
std::string Letters(char c, int n) { return std::string(static_cast<size_t>(n), c); }
// Repeats a whole string, since a multi-byte letter does not fit the single char that Letters
// takes. With it the cases show that the length limit goes by bytes: 16 two-byte letters are 32
// bytes and stay, while 18 are 36 bytes and are dropped, though 18 is well under 33 letters.
std::string Repeat(const std::string& s, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += s;
  return all;
}

// A test name made of a case's description.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so other
    // characters become underscores: "joined word" turns into "joined_word". The cast is needed
    // because isalnum is undefined for negative char values.
    name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

class TokenTest : public PageRunTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, BodyTokens) {
  const TokenCase& c = GetParam();
  std::snprintf(g_Config.WordJoinChars, sizeof g_Config.WordJoinChars, "%s", c.joinChars);
  // Settings are made before Start(), as in the other tests here that change them.
  Start();
  ASSERT_TRUE(Page("http://example.com/page.html", c.text, c.type));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Join(BodyTokens()), c.body) << c.name;
}

// The markup cases rest on two distinctions. Inline tags such as b vanish, so the letters on both
// sides form one word, while br separates them. A construct that needs an end, such as a script or
// a stop section, is removed only when that end is there; without it the text after the opening is
// kept, so that one missing tag does not lose the rest of a page.
const TokenCase kTokenCases[] = {
    {"joined word", "-", FILETYPE_TEXT, "e-mail", "e-mail"},
    {"doubled join ends the word", "-", FILETYPE_TEXT, "e--mail", "e- mail"},
    {"run of joins", "-", FILETYPE_TEXT, "a----b", "a-- b"},
    {"sharp kept before a blank", "#", FILETYPE_TEXT, "c# x", "c# x"},
    {"sharp kept at the end", "#", FILETYPE_TEXT, "learn c#", "learn c#"},
    {"two plus signs kept", "", FILETYPE_TEXT, "c++ x", "c++ x"},
    {"plus inside a word", "", FILETYPE_TEXT, "a+b", "a+b"},
    {"full stop after a word", "", FILETYPE_TEXT, "word. next", "word ./0 next"},
    {"bracket after a blank", "", FILETYPE_TEXT, "x (word", "x (/2 word"},
    {"bracket at the start", "", FILETYPE_TEXT, "(word", "(/3 word"},
    {"33 letters are a word", "", FILETYPE_TEXT, Letters('a', 33) + " ok",
     Letters('a', 33) + " ok"},
    {"34 letters and what follows are dropped", "", FILETYPE_TEXT,
     Letters('b', 34) + " lost ok", "ok"},
    {"40 letters are dropped", "", FILETYPE_TEXT, Letters('c', 40) + " ok", "ok"},
    {"Cyrillic stays whole", "", FILETYPE_TEXT, "привет мир", "привет мир"},
    {"Cyrillic with a 0x80 byte", "", FILETYPE_TEXT, "река рыба", "река рыба"},
    {"CJK is letters", "", FILETYPE_TEXT, "日本語 テキスト", "日本語 テキスト"},
    {"emoji separates words", "", FILETYPE_TEXT, "hi\xF0\x9F\x98\x80there", "hi there"},
    {"capitals keep their surface form", "", FILETYPE_TEXT, "Ärger über", "Ärger über"},
    {"16 two-byte letters fit", "", FILETYPE_TEXT, Repeat("ж", 16) + " ok",
     Repeat("ж", 16) + " ok"},
    {"18 two-byte letters are too long", "", FILETYPE_TEXT, Repeat("ж", 18) + " ok", "ok"},
    {"letters of 33 bytes and a two-byte letter", "", FILETYPE_TEXT,
     Letters('d', 33) + "ж ok", "ok"},
    {"bold tag inside a word", "", FILETYPE_HTML, "wo<b>rd</b> x", "word x"},
    {"line break splits a word", "", FILETYPE_HTML, "wo<br>rd", "wo rd"},
    {"stop section removed", "", FILETYPE_HTML,
     "<!--VESKSTOP-->hidden<!--VESKRESTART-->shown", "shown"},
    {"stop marker without restart", "", FILETYPE_HTML, "<!--VESKSTOP-->all shown", "all shown"},
    {"script removed", "", FILETYPE_HTML, "<script>var x;</script>text", "text"},
    {"unclosed script keeps the text", "", FILETYPE_HTML, "<script>text", "text"},
    {"event attribute with '>'", "", FILETYPE_HTML,
     "<p onclick=\"if(a>b) go()\">hello</p>", "hello"},
    {"unquoted event attribute keeps the text", "", FILETYPE_HTML,
     "<a onclick=go()>link text</a> more", "link text more"},
    {"odd quotes blank only that META tag", "", FILETYPE_HTML,
     "<meta name=\"description\" content=\"a\"b\"><p>hello world</p>", "hello world"},
    {"comment removed", "", FILETYPE_HTML, "a<!-- b -->c", "a c"},
    // Runs of blanked markup between words, after punctuation and inside words.
    {"markup run after a full stop", "", FILETYPE_HTML, "a.<br><br><hr>(b", "a ./0 (/2 b"},
    {"markup run after a blank and a full stop", "", FILETYPE_HTML, "a .<br><br>(b",
     "a ./0 (/2 b"},
    {"inline tags inside a word", "", FILETYPE_HTML, "wo<b><i></i></b>rd", "word"},
    {"inline tags after punctuation", "", FILETYPE_HTML, "a.<b><i>(b", "a ./3 (/3 b"},
    {"inline tags after a cut-off word", "", FILETYPE_HTML,
     Letters('e', 36) + "<b><i>f</i></b> ok", "f ok"},
};

INSTANTIATE_TEST_SUITE_P(Pages, TokenTest, ::testing::ValuesIn(kTokenCases),
                         CaseName<TokenCase>);

using PageTest = PageRunTest;

struct CodePageCase {
  int32_t codePage;
  std::string text;  // in that code page
};

void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.codePage; }

// Checks that bytes from 0x80 up count as letters according to the configured code page. Byte 0xEF
// occurs in both cases: it is a letter inside "naïve" in windows-1252 and the first letter of the
// Cyrillic word in windows-1251. The tokens must equal the input byte for byte, so nothing may be
// converted on the way.
class CodePageWordsTest : public PageRunTest, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePageWordsTest, LettersOfTheCodePageMakeWords) {
  g_Config.UseUTF8 = 0;
  g_Config.Codepage = GetParam().codePage;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", GetParam().text, FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Join(BodyTokens()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageWordsTest,
                         ::testing::Values(
                             // café naïve château (windows-1252)
                             CodePageCase{1252, "caf\xE9 na\xEFve ch\xE2teau"},
                             // привет мир (windows-1251)
                             CodePageCase{1251, "\xEF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0"}));

// A UTF-8 page in an 8-bit index: the multi-byte spaces, quotes and dashes
// separate words whole instead of gluing code-page "letters" onto them, while
// the code page's own punctuation next to its letters keeps them.
struct MixedEncodingCase {
  // Used as the test's name unchanged, so it may hold letters, digits and underscores only, unlike
  // the names that go through CaseName.
  const char* name;
  std::string text;
  std::string words;
};

void PrintTo(const MixedEncodingCase& c, std::ostream* os) { *os << c.name; }

class EightBitSeparatorsTest : public PageRunTest,
                               public ::testing::WithParamInterface<MixedEncodingCase> {};

TEST_P(EightBitSeparatorsTest, WordsAroundTheseCharactersStayWhole) {
  g_Config.UseUTF8 = 0;
  g_Config.Codepage = 1252;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", GetParam().text, FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Join(BodyTokens()), GetParam().words);
}

// Read byte by byte as windows-1252, the UTF-8 no-break space C2 A0 starts with a letter, which
// would stick to "hello". The sequence therefore has to be recognised whole. The last case guards
// the other direction: DF 94 is also a well-formed UTF-8 sequence, yet here it is a sharp s and a
// closing quote, and the sharp s must stay in its word. The literal "\x93" stands apart because a
// hex escape would swallow the c, a and f after it.
INSTANTIATE_TEST_SUITE_P(
    Pages, EightBitSeparatorsTest,
    ::testing::Values(
        MixedEncodingCase{"utf8_nbsp", "hello\xC2\xA0world", "hello world"},
        MixedEncodingCase{"utf8_curly_quotes", "say \xE2\x80\x9Chello\xE2\x80\x9D world",
                          "say hello world"},
        MixedEncodingCase{"utf8_dash_bullet", "hello\xE2\x80\x94world \xE2\x80\xA2 end",
                          "hello world end"},
        MixedEncodingCase{"utf8_bom", "\xEF\xBB\xBFhello world", "hello world"},
        MixedEncodingCase{"cp1252_quotes", "\x93" "caf\xE9\x94 na\xEFve\x85",
                          "caf\xE9 na\xEFve"},
        MixedEncodingCase{"cp1252_letter_then_quote", "stra\xDF\x94 fen\xEAtre",
                          "stra\xDF fen\xEAtre"}),
    [](const ::testing::TestParamInfo<MixedEncodingCase>& info) { return info.param.name; });

// Counts the messages that carry the advice. Each comparison adds 1 or 0.
int Utf8PageWarnings(const std::vector<std::string>& messages) {
  int n = 0;
  for (const std::string& m : messages) n += m.find("#USE-UTF8:1 is advised") != std::string::npos;
  return n;
}

TEST_F(PageTest, AUtf8PageInAn8BitIndexWarnsOnceARun) {
  g_Config.UseUTF8 = 0;
  g_Config.Codepage = 1252;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", "<html><head><title>a</title></head><p>caf\xE9 charset</p>"));
  // The first page has the word "charset" in its text but declares nothing, so it must not warn.
  // This is checked before the other pages, because a wrong warning here would otherwise pass as
  // the single one expected at the end. The next three pages each show UTF-8 in another way: an
  // http-equiv tag, a charset attribute and a byte order mark.
  EXPECT_EQ(Utf8PageWarnings(logger_.messages), 0);
  ASSERT_TRUE(Page("http://e.com/b.html", "<head><meta http-equiv=\"Content-Type\" "
                                          "content=\"text/html; charset=UTF-8\"></head><p>one</p>"));
  ASSERT_TRUE(Page("http://e.com/c.html", "<head><meta charset=\"utf-8\"></head><p>two</p>"));
  ASSERT_TRUE(Page("http://e.com/d.txt", "\xEF\xBB\xBFthree", FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Utf8PageWarnings(logger_.messages), 1);
}

TEST_F(PageTest, Utf8PagesInAUtf8IndexDoNotWarn) {
  g_Config.UseUTF8 = 1;
  Start();
  ASSERT_TRUE(Page("http://e.com/c.html", "<head><meta charset=\"utf-8\"></head><p>two</p>"));
  ASSERT_TRUE(Page("http://e.com/d.txt", "\xEF\xBB\xBFthree", FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Utf8PageWarnings(logger_.messages), 0);
}

TEST_F(PageTest, AutoDescriptionKeeps8BitCharacters) {
  g_Config.DisplayContext = 0;  // without excerpts the page gets a description
  g_Config.UseUTF8 = 0;
  g_Config.Codepage = 1252;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", "<p>Caf\xE9 cr\xE8me</p>"));
  ASSERT_TRUE(Finish());
  // The page's line is the second one in the file. Its fields are separated by '|': the URL, the
  // title, which is empty here, the description, and two more that are empty as well.
  EXPECT_EQ(Lines(kPageDataTempName)[1], "http://e.com/a.html||Caf\xE9 cr\xE8me ||");
}

TEST_F(PageTest, HeadingWeightRaisesScores) {
  g_Config.WordWeightHeadings = 3;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", "<h1>alpha</h1> beta"));
  ASSERT_TRUE(Finish());
  ASSERT_EQ(Row("alpha").size(), 1u);
  ASSERT_EQ(Row("beta").size(), 1u);
  // The difference is compared, not the scores themselves, so that whatever both words share
  // cancels out and the heading weight of 3 remains.
  EXPECT_EQ(Row("alpha")[0].score - Row("beta")[0].score, 3);
}

// A weight of 7 is not cut back to 5 but has no effect: the heading word scores the same as the
// word after it. The heading's tags are still removed from the tokens.
TEST_F(PageTest, HeadingWeightAboveFiveChangesNothing) {
  g_Config.WordWeightHeadings = 7;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", "<h2>alpha</h2> beta"));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Row("alpha")[0].score, Row("beta")[0].score);
  EXPECT_EQ(Join(BodyTokens()), "alpha beta");
}

// Without a closing tag the heading lasts to the end of the page, so both later words gain 2. The
// word before it is the baseline.
TEST_F(PageTest, UnclosedHeadingRaisesTheRest) {
  g_Config.WordWeightHeadings = 2;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html", "<p>first</p><h2>alpha beta"));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(Row("alpha")[0].score - Row("first")[0].score, 2);
  EXPECT_EQ(Row("beta")[0].score - Row("first")[0].score, 2);
}

TEST_F(PageTest, WordsPerPageLimitStopsTheBodyOnce) {
  g_Config.UseMaxWordsPerPageLimit = 1;
  g_Config.MaxWordsPerPageLimit = 10;
  Start();
  std::string text;
  for (int i = 0; i < 20; ++i) text += "w" + std::to_string(i) + " ";
  ASSERT_TRUE(Page("http://e.com/a.html", text, FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  // With a limit of 10 the body ends up with 11 words, w0 to w10. The nine words after them are
  // dropped, and the warning still appears just once.
  EXPECT_EQ(BodyTokens().size(), 11u);
  EXPECT_EQ(BodyTokens().back(), "w10");
  int warnings = 0;
  for (const std::string& m : logger_.messages) {
    warnings += m.find("Max. number of words to index for this page") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1);
}

// The first two texts differ only in blanks and line ends, so the later one is refused as a
// duplicate. It leaves no record either, which is why three submitted pages give two records.
TEST_F(PageTest, DuplicateApartFromBlanksIsRejected) {
  g_Config.UseCRC = 1;
  Start();
  EXPECT_TRUE(Page("http://e.com/a.html", "hello  world\r\n"));
  EXPECT_FALSE(Page("http://e.com/b.html", "hello world"));
  EXPECT_TRUE(Page("http://e.com/c.html", "hello there"));
  ASSERT_TRUE(Finish());
  EXPECT_EQ(PageRecords().size(), 2u);
}

TEST_F(PageTest, ContentFilterMatchesWholeWords) {
  g_Config.UseFilter = 1;
  // The minus sign makes the row an exclusion: a page with the word is refused and logged.
  // "secretary" contains the same letters but is another word, so that page passes.
  std::snprintf(g_Config.ContentFilters[0].Filter, sizeof g_Config.ContentFilters[0].Filter,
                "-secret");
  Start();
  EXPECT_FALSE(Page("http://e.com/a.html", "a secret here"));
  EXPECT_TRUE(Page("http://e.com/b.html", "the secretary"));
  EXPECT_TRUE(logger_.Has(LOG_FILTERED, "Filtered out file: http://e.com/a.html"));
  ASSERT_TRUE(Finish());
}

TEST_F(PageTest, ContentFilterTagRowDecides) {
  g_Config.UseFilter = 1;
  // The plus sign makes the row a requirement, so a page without the tag is refused. The row is
  // compared with the markup and not with the page's words, and the second page shows that the
  // case of the letters does not matter.
  std::snprintf(g_Config.ContentFilters[0].Filter, sizeof g_Config.ContentFilters[0].Filter,
                "+<div id=\"doc\">");
  Start();
  EXPECT_FALSE(Page("http://e.com/a.html", "<p>no marker</p>"));
  EXPECT_TRUE(Page("http://e.com/b.html", "<DIV ID=\"doc\">text</div>"));
  ASSERT_TRUE(Finish());
}

struct UrlCase {
  bool domain;
  bool path;
  const char* url;
  const char* tokens;  // the URL blocks after the body
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class UrlWordsTest : public PageRunTest, public ::testing::WithParamInterface<UrlCase> {};

// Splits the token list at the title marker and compares what follows it with the expected blocks.
// The test on the size comes first and ends the test on failure, so tokens[2] is not read past the
// end.
TEST_P(UrlWordsTest, UrlBlocks) {
  g_Config.IndexURLDomain = GetParam().domain;
  g_Config.IndexURLPath = GetParam().path;
  g_Config.IndexTitle = 0;
  Start();
  ASSERT_TRUE(Page(GetParam().url, "body", FILETYPE_TEXT));
  ASSERT_TRUE(Finish());
  // The URL's blocks follow the page's own words and its title marker.
  std::vector<std::string> tokens = Tokens();
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], "body");
  EXPECT_EQ(tokens[2], "#T");
  std::string after;
  for (size_t i = 3; i < tokens.size(); ++i) after += (after.empty() ? "" : " ") + tokens[i];
  EXPECT_EQ(after, GetParam().tokens) << GetParam().url;
}

// Each block ends with '|'. A leading "www" is passed over, and the path gives one block per
// folder plus one for the file name, without its extension or the query. The underscore in
// "intro_page" separates words, so that block has two. An address with neither a subdomain nor a
// path gives no block at all.
const UrlCase kUrlCases[] = {
    {true, true, "http://www.example.com/docs/intro_page.html", "example | docs | intro page |"},
    {true, false, "http://www.example.com/docs/intro.html", "example |"},
    {false, true, "http://example.com/docs/intro.html?x=1", "docs | intro |"},
    {true, true, "http://example.com", ""},
    {true, false, "http://shop.example.co.uk/a/b", "shop |"},
};

INSTANTIATE_TEST_SUITE_P(Pages, UrlWordsTest, ::testing::ValuesIn(kUrlCases));

TEST_F(PageTest, TitleAndDescriptionBlocks) {
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html",
                   "<html><head><title>My Page</title>"
                   "<meta name=\"description\" content=\"Short text\"></head>"
                   "<body>body words</body></html>"));
  ASSERT_TRUE(Finish());
  // The blocks follow the body in a fixed order, the description before the title, and the title
  // marker comes last.
  EXPECT_EQ(Join(Tokens()), "body words | Short text | My Page | #T");
  std::vector<std::string> lines = Lines(kPageDataTempName);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "http://e.com/a.html|My Page|Short text||");
}

// Puts several special META names on one page to check which of them add up. The quoted VESKIMAGE
// stands in the body text, outside a tag, and must leave the page's line unchanged.
TEST_F(PageTest, MetaNamesAndTheirLimits) {
  g_Config.UseCats = 1;
  g_Config.UseDefCatName = 0;
  for (const char* name : {"news", "sport", "tech"}) {
    CategoryNode* node = new CategoryNode();
    InitCategoryNode(node);
    std::snprintf(node->Name, sizeof node->Name, "%s", name);
    AppendCategoryNode(g_Config.Categories, node);
  }
  g_Config.DescLengthLimit = 20;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html",
                   "<head><meta name=\"VESKPAGEBOOST\" content=\"5\">"
                   "<meta name=\"VESKPAGEBOOST\" content=\"5\">"
                   "<meta name='VESKCATEGORY' content=\"news\">"
                   "<meta name=\"VESKCATEGORY\" content=\"sport\">"
                   "<meta name=\"VESKCATEGORY\" content=\"tech\">"
                   "<meta name=\"description\" content=\"abcdefghijklmnopqrstuvwxyz\">"
                   "</head><body>the \"VESKIMAGE\" name in text</body>"));
  ASSERT_TRUE(Finish());
  std::vector<std::string> records = PageRecords();
  ASSERT_EQ(records.size(), 1u);
  // 17 fixed bytes and one byte of category bits.
  ASSERT_EQ(records[0].size(), 18u);
  EXPECT_EQ(static_cast<uint8_t>(records[0][kPageInfoBoostOffset]), 19);
  // The three category tags add up, one bit for each category in the order of the list: 1 + 2 + 4
  // is 7. One of the tags has its name in single quotes and must count too.
  EXPECT_EQ(static_cast<uint8_t>(records[0][17]), 0x07);
  std::vector<std::string> lines = Lines(kPageDataTempName);
  ASSERT_EQ(lines.size(), 2u);
  // A limit of 20 includes the terminating NUL, which leaves 19 bytes: 16 letters and three dots.
  EXPECT_EQ(lines[1], "http://e.com/a.html||abcdefghijklmnop...||");
}

// A page whose text the caller has indexed already (a scanned file): the
// record gets the caller's size, date and type, the title for a page
// without one, and the categories of its name (a local path), not its URL.
TEST_F(PageTest, ScannedPageTakesWhatTheCallerFilled) {
  g_Config.UseCats = 1;
  g_Config.UseDefCatName = 0;
  CategoryNode* node = new CategoryNode();
  InitCategoryNode(node);
  std::snprintf(node->Name, sizeof node->Name, "docs");
  // The pattern occurs in the page's name but not in its URL, so the category bit checked below
  // can be set only if the name was the one compared.
  std::snprintf(node->Pattern, sizeof node->Pattern, "/site/docs/");
  AppendCategoryNode(g_Config.Categories, node);
  Start();
  ResetPage("/site/docs/a.txt");
  // text is not set, as the words are taken to be indexed already. IndexPage then has the record
  // and the page's line to add.
  PageInput page;
  page.url = "http://e.com/a.html";
  page.name = "/site/docs/a.txt";
  page.documentType = FILETYPE_TEXT;
  page.emptyTitle = "No title";
  page.fileSize = 1234;
  page.date = 99;
  ASSERT_TRUE(IndexPage(page));
  ASSERT_TRUE(Finish());
  std::vector<std::string> lines = Lines(kPageDataTempName);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "http://e.com/a.html|No title|||");
  std::vector<std::string> records = PageRecords();
  ASSERT_EQ(records.size(), 1u);
  const uint8_t* record = reinterpret_cast<const uint8_t*>(records[0].data());
  EXPECT_EQ(UnpackInteger(record + kPageInfoFileSizeOffset, 4), 1234u);
  EXPECT_EQ(UnpackInteger(record + kPageInfoDateOffset, 4), 99u);
  EXPECT_EQ(record[kPageInfoFileTypeOffset], FILETYPE_TEXT);
  EXPECT_EQ(record[records[0].size() - 1], 0x01);
  EXPECT_EQ(g_IndexRun.pageCount, 1);
}

TEST_F(PageTest, EmailWholeTextTakesTheLastDescription) {
  Start();
  // IndexPageText is called directly here and not through the Page helper, so the test resets the
  // page state itself.
  ResetPage();
  std::string text =
      "<meta name=\"description\" content=\"first\"><p>x</p>"
      "<meta name=\"description\" content=\"second\">";
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  // The text is HTML while the document is a mailbox. In this combination a later description
  // replaces an earlier one.
  ASSERT_TRUE(IndexPageText(buffer.data(), text.size(), "mail://a", FILETYPE_HTML, FILETYPE_MBOX));
  EXPECT_STREQ(g_Page.description, "second");
}

// Checks the bytes that custom META fields add after the 17 fixed bytes of a record, in the order
// in which the fields were configured. The second page has none of them and shows the value stored
// for a missing field.
TEST_F(PageTest, CustomMetaFieldsGoToTheRecord) {
  g_Config.MetaFields = new MetaFieldList();
  InitMetaFieldList(g_Config.MetaFields);
  // Returns the node so that a caller can go on filling it after it was appended. The colour items
  // below are set that way, which relies on the list holding this very node and not a copy.
  auto add = [](uint32_t type, const char* name) {
    MetaFieldNode* node = new MetaFieldNode();
    InitMetaFieldNode(node);
    node->Type = type;
    std::snprintf(node->Name, sizeof node->Name, "%s", name);
    AppendMetaFieldNode(g_Config.MetaFields, node);
    return node;
  };
  add(METAFIELD_NUMBER, "year");
  add(METAFIELD_TEXT, "author");
  MetaFieldNode* colour = add(METAFIELD_MULTICHOICE, "colour");
  std::snprintf(colour->Items[0].Text, sizeof colour->Items[0].Text, "red");
  std::snprintf(colour->Items[1].Text, sizeof colour->Items[1].Text, "blue");
  add(METAFIELD_MONEY, "price");
  g_Config.MetaFieldMoneyShowDec = 1;
  Start();
  ASSERT_TRUE(Page("http://e.com/a.html",
                   "<head><meta name=\"year\" content=\"2009\">"
                   "<meta name=\"author\" content=\"Ann|Bo\">"
                   "<meta name=\"colour\" content=\"Blue\"><meta name=\"colour\" content=\"red\">"
                   "<meta name=\"price\" content=\"$12.5\"></head>x"));
  ASSERT_TRUE(Page("http://e.com/b.html", "no meta"));
  ASSERT_TRUE(Finish());
  std::vector<std::string> records = PageRecords();
  ASSERT_EQ(records.size(), 2u);
  // 2009 is 0x07D9, stored low byte first. The text has a length byte of 6 and a blank where the
  // '|' was. The choices are a count of 2, then item 1 for "Blue", matched regardless of case, and
  // item 0 for "red". $12.5 is stored as 1250 hundredths, or 0x04E2. Explicit lengths keep the NUL
  // bytes, and "\x06" stands apart so that the escape does not take in the A.
  const std::string expected1 = std::string("\xD9\x07\x00\x00", 4) + "\x06" "Ann Bo" +
                                std::string("\x02\x01\x00", 3) + std::string("\xE2\x04\x00\x00", 4);
  EXPECT_EQ(records[0].substr(17), expected1);
  // A missing number or amount is stored as four 0xFF bytes, which keeps it distinct from zero. A
  // missing text is a length of 0 and a missing choice a count of 0, so the whole takes 4 + 1 + 1
  // + 4 bytes.
  const std::string expected2 = std::string("\xFF\xFF\xFF\xFF\x00\x00\xFF\xFF\xFF\xFF", 10);
  EXPECT_EQ(records[1].substr(17), expected2);
}

// Hostile pages: each is a page of repeated constructs that a naive scan
// would rescan to the end of the page for every occurrence.
struct HostileCase {
  const char* name;
  std::string unit;
  // The entity decoder scans with strstr/strchr, which the address
  // sanitizer checks with a strlen of the rest of the page on every call:
  // linear in a normal build, quadratic in that one.
  bool quadraticUnderAddressSanitizer = false;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature and GCC defines __SANITIZE_ADDRESS__. The two conditions are
// nested because a compiler without __has_feature could not parse the call in the same #if.
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESK_ADDRESS_SANITIZER 1
#endif

class HostilePageTest : public PageRunTest, public ::testing::WithParamInterface<HostileCase> {
 protected:
  // Processor time of indexing one page of the given size, the least of
  // three runs, so that other processes on the machine do not count.
  double Seconds(size_t bytes) {
    // Grows by whole units, so the page may be longer than asked for by less than one unit.
    std::string text;
    while (text.size() < bytes) text += GetParam().unit;
    // Larger than any real run, so the first measurement replaces it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      timespec start{};
      timespec end{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
      // Size and run number go into the URL, so no address repeats within a test. The result is
      // not checked, since only the time counts here.
      Page("http://e.com/h" + std::to_string(bytes) + "-" + std::to_string(run) + ".html", text);
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
      double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                       static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
      if (seconds < best) best = seconds;
    }
    return best;
  }
};

TEST_P(HostilePageTest, IndexesInLinearTime) {
#ifdef VESK_ADDRESS_SANITIZER
  if (GetParam().quadraticUnderAddressSanitizer) GTEST_SKIP() << "sanitizer-checked string scans";
#endif
  g_Config.WordWeightHeadings = 2;
  g_Config.IndexParam = 1;
  g_Config.IndexAuthor = 1;
  g_Config.LogHTMLErrors = 0;
  // 4 MiB, twice the larger page, so that the size limit does not shorten the work being timed.
  g_Config.MaxFileSizeLimit = 4 << 20;
  Start();
  // 256 KiB here against 2 MiB below, a factor of eight. The allowed factor of 32 lies between the
  // linear 8 and the quadratic 64, and the added 0.1 seconds absorbs noise when the small page is
  // very quick. A small time of 0.01 seconds allows 0.42, while quadratic work would take about
  // 0.64.
  double small = Seconds(256 << 10);
  double large = Seconds(2 << 20);
  // Eight times the bytes: linear work takes about eight times as long,
  // quadratic work sixty-four times.
  EXPECT_LT(large, 32 * small + 0.1) << GetParam().name << " small " << small << " large " << large;
  // The ratio alone would accept work that is linear but very slow for both sizes, so the large
  // page also has a fixed ceiling.
  EXPECT_LT(large, 20.0) << GetParam().name;
  EXPECT_TRUE(Finish());
}

// Each unit is repeated until the page is full: "<h1 " has four bytes, so the 2 MiB page holds
// 524,288 headings that never close. The last unit needs its explicit length because a NUL inside
// it would otherwise end the string after four bytes. The count of 10 also takes in the literal's
// own terminating NUL, so each repeat has two.
const HostileCase kHostileCases[] = {
    {"unclosed headings", "<h1 "},
    {"unclosed server code", "<% x "},
    {"unclosed comments", "<!-- "},
    {"unclosed scripts", "<script "},
    {"unclosed inline tags", "<span "},
    {"repeated meta names", "<meta name=\"Author\" content=\"a\">"},
    {"meta names outside tags", "\"description\" "},
    {"meta names with odd quotes", "<meta name=\"Author\" content=\"a>"},
    {"param tags without values", "<param value=\"x> "},
    {"unclosed event attributes", "<a onclick=\"x "},
    {"join characters", "a-b-c-d "},
    {"unfinished entities", "&#x &amp &nbsp; &#12", true},
    {"unclosed quotes in tags", "<a href=\"x "},
    {"title tags", "<title>"},
    {"invalid UTF-8 and NULs", std::string("\xC3\x28\xE2\x82\x00\xFF <b", 10)},
};

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, ::testing::ValuesIn(kHostileCases),
                         CaseName<HostileCase>);

}  // namespace
