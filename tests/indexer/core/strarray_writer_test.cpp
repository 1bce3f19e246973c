// StrArray: the script-array writer's separators, escaping, buffering and
// failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "indexer/core/str_array.h"
#include "tests/support/test_files.h"

namespace {


// The tests run StrArray on a temporary file and compare the file's content with what should have
// been written so far. Items gather in a buffer whose capacity is given to the constructor, and
// they reach the file on Flush or when a further item would not fit. The file is read while the
// array still has it open, which tells buffered text from written text. A full run goes through
// Open, BeginArray, AddItem, EndArray, Flush and Close in that order.
class StrArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk_strarray_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // Only the name is needed. The empty file stays behind, so reading it before the first flush
    // gives an empty string.
    close(fd);
    path_ = pattern;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

struct ItemCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> items;  // text, raw
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ItemCase. Failures then show the case name.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class StrArrayItems : public StrArrayTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(StrArrayItems, WritesTheArray) {
  StrArray array(1000);
  ASSERT_TRUE(array.Open(path_.c_str()));
  ASSERT_TRUE(array.BeginArray("pageinfo"));
  for (const auto& item : GetParam().items) ASSERT_TRUE(array.AddItem(item.first.c_str(), item.second));
  ASSERT_TRUE(array.EndArray());
  ASSERT_TRUE(array.Flush());
  ASSERT_TRUE(array.Close());
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), GetParam().expected) << GetParam().name;
}

// The separator goes before each item but the first, raw or not. The text that closes one array
// and opens the next is itself an item, so separators stand on both sides of it.
const ItemCase kItemCases[] = {
    {"no items", {}, "pageinfo = [];\n"},
    {"first item has no separator", {{"a", false}, {"b", false}},
     "pageinfo = [\"a\",\n\t\"b\"];\n"},
    {"quote and backslash escaped", {{"say \"hi\\\"", false}},
     "pageinfo = [\"say \\\"hi\\\\\\\"\"];\n"},
    {"markup characters as entities", {{"a<b>&c", false}}, "pageinfo = [\"a&lt;b&gt;&amp;c\"];\n"},
    {"raw item as it is", {{"[1,2]", true}, {"\"x\"", true}}, "pageinfo = [[1,2],\n\t\"x\"];\n"},
    {"empty text gives two quotes", {{"", false}, {"", true}}, "pageinfo = [\"\",\n\t\"\"];\n"},
    {"next array keeps the separator",
     {{"[1]", true}, {"];\npageinfo0 = [", true}, {"[2]", true}},
     "pageinfo = [[1],\n\t];\npageinfo0 = [,\n\t[2]];\n"},
};

INSTANTIATE_TEST_SUITE_P(StrArray, StrArrayItems, ::testing::ValuesIn(kItemCases));

TEST_F(StrArrayTest, NothingReachesTheFileBeforeAFlush) {
  StrArray array(100);
  ASSERT_TRUE(array.Open(path_.c_str()));
  ASSERT_TRUE(array.BeginArray("a"));
  ASSERT_TRUE(array.AddItem("x", false));
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), "");
  EXPECT_EQ(array.ItemCount(), 1);
}

TEST_F(StrArrayTest, ItemReachingTheCapacityFlushesFirst) {
  StrArray array(20);
  ASSERT_TRUE(array.Open(path_.c_str()));
  ASSERT_TRUE(array.AddItem("abcdef", true));   // used 6
  ASSERT_TRUE(array.AddItem("ghijk", true));    // ",\n\tghijk": 6 + 8 + 5 = 19, fits
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), "");
  ASSERT_TRUE(array.AddItem("l", true));        // 14 + 4 + 5 reaches 20: flush first
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), "abcdef,\n\tghijk");
  // The separator is 3 bytes, so ",\n\tl" leaves 4 in the buffer. It is written even though the
  // flush emptied the buffer, because it depends on earlier items and not on buffered text.
  EXPECT_EQ(array.Used(), 4u);
  ASSERT_TRUE(array.Flush());
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), "abcdef,\n\tghijk,\n\tl");
}

TEST_F(StrArrayTest, EscapedItemCountsWholeAgainstTheCapacity) {
  StrArray array(16);
  ASSERT_TRUE(array.Open(path_.c_str()));
  // Six bytes of text, but "&lt;" x 6 in quotes is 26 bytes: it can never fit.
  EXPECT_FALSE(array.AddItem("<<<<<<", false));
  EXPECT_EQ(array.Used(), 0u);
  EXPECT_FALSE(array.AddItem(std::string(17, 'x').c_str(), true));
  // The refused items left no trace: this one is still the first, so no separator comes before it.
  EXPECT_TRUE(array.AddItem("ok", false));
  ASSERT_TRUE(array.Flush());
  EXPECT_EQ(vesk_test::ReadWholeFile(path_), "\"ok\"");
}

TEST_F(StrArrayTest, FailedFlushKeepsTheBuffer) {
  StrArray array(12);
  EXPECT_TRUE(array.AddItem("abc", true));
  EXPECT_FALSE(array.Flush());                 // no file open
  EXPECT_EQ(array.Used(), 3u);
  // 3 bytes used, 7 for separator and text and the reserve of 5 make 15, which is over the
  // capacity of 12.
  EXPECT_FALSE(array.AddItem("defg", true));   // needs a flush, which fails
  EXPECT_EQ(array.Used(), 3u);
  EXPECT_FALSE(array.Close());
}

TEST_F(StrArrayTest, OpenRefusesLongPathsAndMissingFolders) {
  StrArray array(10);
  // The path is 265 characters long, and Open refuses it.
  EXPECT_FALSE(array.Open(("/tmp/" + std::string(260, 'x')).c_str()));
  EXPECT_FALSE(array.Open("/nonexistent-folder/x.tmp"));
  EXPECT_FALSE(array.Close());
}

TEST_F(StrArrayTest, WriteErrorIsReported) {
  StrArray array(64);
  // On Linux this device opens normally but fails every write with "no space left", so the error
  // first shows at the flush.
  ASSERT_TRUE(array.Open("/dev/full"));
  ASSERT_TRUE(array.AddItem("data", false));
  EXPECT_FALSE(array.Flush());
  // The text stays in the buffer after the failed write.
  EXPECT_GT(array.Used(), 0u);
}

}  // namespace
