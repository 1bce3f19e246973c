// The HTML helpers on their own: tag-pair text, the simple META lookup,
// event attributes, automatic descriptions and PARAM values.
#include <ostream>
#include <string>
#include <vector>

#include "indexer/core/html_head.h"
#include "indexer/core/page_state.h"
#include "tests/indexer/core/pages_run_support.h"

namespace {

// Returns a writable copy with a NUL at its end, because the helpers take a plain char pointer and
// may change the text in place. size() counts that NUL, so tests that need the text length pass
// size() - 1.
std::vector<char> Buffer(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return buffer;
}

// outSize is the capacity told to GetTagPairText, terminating NUL included. out is what the buffer
// must hold afterwards, also when the call returns false.
struct PairCase {
  std::string text;
  size_t outSize;
  bool result;
  std::string out;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case by its
// input rather than as raw bytes.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.text; }

class TagPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(TagPairTest, LinkText) {
  std::vector<char> text = Buffer(GetParam().text);
  char out[64] = "unchanged";
  ASSERT_LE(GetParam().outSize, sizeof out);
  EXPECT_EQ(GetTagPairText(text.data(), "<a ", "</a>", out, GetParam().outSize), GetParam().result);
  EXPECT_EQ(std::string(out), GetParam().out) << GetParam().text;
}

// Capacity 10 leaves room for nine of the ten digits, while capacity 9 is refused and leaves the
// buffer alone. A text without a link leaves it alone too but returns true, so true does not mean
// that a link was found.
INSTANTIATE_TEST_SUITE_P(Html, TagPairTest,
                         ::testing::Values(
                             PairCase{"<a href=\"x\"> Read <b>more</b>\r\nhere </a>", 64, true,
                                      "Read more  here"},
                             PairCase{"<a href=\"x\">0123456789</a>", 9, false, "unchanged"},
                             PairCase{"<a href=\"x\">0123456789</a>", 10, true, "012345678"},
                             PairCase{"no link at all", 64, true, "unchanged"}));

TEST(HtmlHelpers, GetMetaContentBlanksOnlyTheValue) {
  std::vector<char> text = Buffer("<meta name=\"robots\" content=\"noindex,\nfollow\">rest");
  char out[64];
  ASSERT_TRUE(GetMetaContent(text.data(), "ROBOTS", out, sizeof out));
  EXPECT_STREQ(out, "noindex, follow");
  // Reads up to the first NUL, so a NUL written into the value would cut the string short and fail
  // the check on its last five characters. The first 28 characters end with the equals sign before
  // the value.
  std::string after(text.data());
  EXPECT_EQ(after.substr(0, 28), "<meta name=\"robots\" content=");
  EXPECT_EQ(after.substr(after.size() - 5), ">rest");
  std::vector<char> none = Buffer("<meta name=\"other\" content=\"x\">");
  EXPECT_FALSE(GetMetaContent(none.data(), "robots", out, sizeof out));
}

// equals is the index of the equals sign, and blanked is the expected return value: the index just
// past the attribute's value, or 0 if nothing is blanked. In the first case the quoted value fills
// 8 to 12, so 13 is expected, and the '>' inside the quotes does not end it.
struct EventCase {
  std::string attribute;
  size_t equals;
  size_t blanked;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.attribute; }

class EventAttributeTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventAttributeTest, Blanked) {
  std::vector<char> text = Buffer(GetParam().attribute);
  EXPECT_EQ(BlankEventAttributes(text.data(), kFillSeparate, GetParam().equals, text.size() - 1),
            GetParam().blanked)
      << GetParam().attribute;
}

INSTANTIATE_TEST_SUITE_P(Html, EventAttributeTest,
                         ::testing::Values(EventCase{"onclick=\"a>b\" x>", 7, 13},
                                           EventCase{"ONMOUSEOVER = 'x' y>", 12, 17},
                                           EventCase{"onclick=go()>", 7, 12},
                                           EventCase{"onbogus=\"x\">", 7, 0},
                                           EventCase{"onclick=\"never closed", 7, 0}));

using HelperRunTest = PageRunTest;

TEST_F(HelperRunTest, AutoDescriptionEndsInDotsWithoutCuttingACharacter) {
  g_Config.DescLengthLimit = 12;
  Start();
  // The two control characters and two blanks come out as one blank. The Cyrillic letters take two
  // bytes each, so dropping just three of the 11 bytes for the dots would leave half a letter.
  std::string text = "ab\x01\x01  \xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6 tail";
  MakeAutoDescription(text.data(), text.size());
  // 11 bytes at most: "ab жжжж" is 11 bytes; three characters make way for the dots.
  EXPECT_STREQ(g_Page.description, "ab \xD0\xB6...");
}

TEST_F(HelperRunTest, ShortAutoDescriptionKeepsItsText) {
  Start();
  // A control character inside the text vanishes without leaving a blank, while the line breaks
  // and the blank after the comma shrink to one.
  std::string text = "\x01Hello,\n\n world\x02!";
  MakeAutoDescription(text.data(), text.size());
  EXPECT_STREQ(g_Page.description, "Hello, world!");
}

TEST_F(HelperRunTest, ParamValuesGoToTheKeywords) {
  Start();
  std::vector<char> text = Buffer("<param name=\"a\" value=\"first\"><param value='second'>x<param>");
  ExtractParamValues(text.data(), text.size() - 1);
  EXPECT_STREQ(g_Page.keywords, "first second");
  // The second tag is the one place where the input spells "param value", so its absence shows
  // that the tag was overwritten in the buffer.
  std::string after(text.data());
  EXPECT_EQ(after.find("param value"), std::string::npos);
}

}  // namespace
