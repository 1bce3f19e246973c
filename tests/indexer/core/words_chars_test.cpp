// The punctuation string with its reserved word IDs and the tokenizer's byte
// classes.
#include <gtest/gtest.h>

#include <cstring>

#include "indexer/core/word_chars.h"

namespace {

// An ID is 41 * set + 2 plus the byte's place in the string: '.' at place 0 gives 2 in set 0 and
// 84 in set 2. Letters, digits, a zero byte and sets outside 0 to 3 give -1.
TEST(WordChars, PunctuationIds) {
  EXPECT_EQ(std::strlen(kPunctuationString), kPunctuationStringLength);
  struct Case {
    uint8_t byte;
    int32_t set;
    int32_t expected;
  } cases[] = {
      {'.', 0, 2},    {'.', 2, 84},   {'<', 0, 33},  {'<', 3, 156}, {' ', 1, 1},
      {'a', 0, -1},   {'0', 0, -1},   {0xE2, 0, 34}, {0xA2, 1, 77}, {0x82, 3, 165},
      {0xAC, 0, -1},  {0x9D, 3, -1},  {0x80, 0, -1}, {'.', 4, -1},  {'.', -1, -1},
      {0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPunctuationWordId(c.byte, c.set), c.expected)
        << int(c.byte) << " in set " << c.set;
  }
  // Every reserved ID stays inside its set's range.
  for (int32_t set = 0; set < 4; ++set) {
    for (int b = 0; b < 256; ++b) {
      int32_t id = GetPunctuationWordId(static_cast<uint8_t>(b), set);
      // Leaves out -1 and the space's ID 1, which lies below the range of each set.
      if (id > 1) {
        // Set 1 covers 43 to 83 and set 2 starts at 84, so sets cannot overlap. Set 3 ends at 165,
        // just below the first word ID, 166.
        EXPECT_GE(id, 41 * set + 2);
        EXPECT_LE(id, 41 * set + 42);
      }
    }
  }
}

// The join string can change a byte's class: '7' stops being a letter when listed, while '#'
// becomes WORDCHAR_PLUS rather than WORDCHAR_JOIN.
TEST(WordChars, WordCharClasses) {
  struct Case {
    uint8_t byte;
    const char* join;
    int32_t cls;
    int32_t flags;
  } cases[] = {
      {1, "", WORDCHAR_SEPARATOR, 8},   {2, "", WORDCHAR_SEPARATOR, 0},
      {' ', "", WORDCHAR_SEPARATOR, 8}, {'\n', "", WORDCHAR_SEPARATOR, 8},
      {26, "", WORDCHAR_SEPARATOR, 8},  {'a', "", WORDCHAR_LETTER, 3},
      {'Z', "a", WORDCHAR_LETTER, 3},   {'7', "", WORDCHAR_LETTER, 3},
      {'7', "7", WORDCHAR_JOIN, 0},     {'-', "-", WORDCHAR_JOIN, 0},
      {'#', "#", WORDCHAR_PLUS, 0},     {'#', "", WORDCHAR_PUNCT, 0},
      {'+', "", WORDCHAR_PLUS, 0},      {'<', nullptr, WORDCHAR_PUNCT, 0},
      {0xE2, "", WORDCHAR_PUNCT, 0},    {0xE9, "", WORDCHAR_SEPARATOR, 0},
      {0xC3, "", WORDCHAR_SEPARATOR, 0},
      {0xC2, "", WORDCHAR_PUNCT, 0},    {0xFF, "", WORDCHAR_SEPARATOR, 0},
      {0x7F, "", WORDCHAR_SEPARATOR, 0}, {0, "", WORDCHAR_SEPARATOR, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves the flags unwritten fails.
    int32_t flags = -1;
    EXPECT_EQ(ClassifyWordChar(c.byte, &flags, c.join), c.cls) << int(c.byte);
    EXPECT_EQ(flags, c.flags) << int(c.byte);
  }
  // Both the flags pointer and the join string may be null.
  EXPECT_EQ(ClassifyWordChar('x', nullptr, nullptr), WORDCHAR_LETTER);
}

}  // namespace
