// The word index written beside the dictionary: its header, line table and
// sorted entries for a dictionary laid out as the indexer writes it, and the
// header with 0 IDs (readers then read the dictionary alone) for every layout
// the readers would read differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "indexer/core/dictionary_lookup.h"
#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"

namespace {

// The reserved lines as the indexer writes them (their text does not matter
// to the word index beyond a blank in each).
std::string Reserved() {
  std::string text = std::string(kDictionaryMarkerLine) + kDictionaryMarkerLine;
  for (int32_t id = kFirstPunctuationId; id < kFirstWordId; ++id) text += "p" + std::to_string(id) + " -1\n";
  return text;
}

struct Decoded {
  uint64_t dictionarySize = 0, ids = 0, variants = 0, entries = 0;
  std::vector<uint64_t> lines;
  std::vector<std::pair<uint64_t, uint64_t>> sorted;  // offset, ID
};

// Reads the file by its stated layout; fails the test when the size does not fit it.
Decoded Decode(const std::vector<uint8_t>& file) {
  Decoded d;
  EXPECT_GE(file.size(), sizeof(DictionaryLookupHeader));
  if (file.size() < sizeof(DictionaryLookupHeader)) return d;
  const auto* header = reinterpret_cast<const DictionaryLookupHeader*>(file.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header->magic), 4), kDictionaryLookupMagic);
  EXPECT_EQ(UnpackInteger(header->version, 4), kDictionaryLookupVersion);
  d.dictionarySize = UnpackInteger(header->dictionarySize, 8);
  d.ids = UnpackInteger(header->idCount, 4);
  d.variants = UnpackInteger(header->variantLines, 8);
  d.entries = UnpackInteger(header->entryCount, 4);
  EXPECT_EQ(file.size(), sizeof(DictionaryLookupHeader) + d.ids * 5 + d.entries * 8);
  if (file.size() != sizeof(DictionaryLookupHeader) + d.ids * 5 + d.entries * 8) return d;
  const uint8_t* p = file.data() + sizeof(DictionaryLookupHeader);
  for (uint64_t i = 0; i < d.ids; ++i, p += 5) d.lines.push_back(UnpackInteger(p, 5));
  for (uint64_t i = 0; i < d.entries; ++i, p += 8) d.sorted.emplace_back(UnpackInteger(p, 5), UnpackInteger(p + 5, 3));
  return d;
}

std::vector<uint8_t> Build(const std::string& text) { return BuildDictionaryLookup(text.data(), text.size()); }

std::string KeyAt(const std::string& text, uint64_t at) {
  return text.substr(at, text.find_first_of(" \r\n", at) - at);
}

TEST(DictionaryLookupTest, DescribesEveryLineAndSortsTheWords) {
  // Word IDs 166.. in order of first appearance, not sorted; "pear" is also
  // a variant of 166, "b" a variant key shorter than the words it begins.
  const std::string words =
      "pear 0 2\nPear\nb\n"
      "apple 120 0\n"
      "Pear -1 1\npear\n"
      "apples 340 0\n"
      "\xc3\xa9t\xc3\xa9 400 0\n"
      "banana 500 0\n";
  std::string text = Reserved() + words;
  Decoded d = Decode(Build(text));
  EXPECT_EQ(d.dictionarySize, text.size());
  ASSERT_EQ(d.ids, static_cast<uint64_t>(kFirstWordId + 6));
  EXPECT_EQ(d.variants, 3u);
  ASSERT_EQ(d.entries, 9u);
  // Each ID's offset starts its line; the reserved lines first, one per line.
  std::vector<uint64_t> wordLines;
  for (size_t at = 0, line = 0; at < text.size(); at = text.find('\n', at) + 1, ++line) {
    if (line < static_cast<size_t>(kFirstWordId) || text.find(' ', at) < text.find('\n', at)) wordLines.push_back(at);
  }
  EXPECT_EQ(d.lines, wordLines);
  // Unsigned bytes, a key before the longer keys it begins, then by ID; a
  // variant line carries its word's ID.
  std::vector<std::pair<std::string, uint64_t>> got;
  for (const auto& entry : d.sorted) got.emplace_back(KeyAt(text, entry.first), entry.second);
  const std::vector<std::pair<std::string, uint64_t>> want = {
      {"Pear", 166}, {"Pear", 168}, {"apple", 167}, {"apples", 169}, {"b", 166},
      {"banana", 171}, {"pear", 166}, {"pear", 168}, {"\xc3\xa9t\xc3\xa9", 170}};
  EXPECT_EQ(got, want);
  // The variant line "Pear" of 166 and the word line "Pear" (168) are told apart.
  EXPECT_EQ(d.sorted[0].first, text.find("Pear\n", Reserved().size()));
  EXPECT_EQ(d.sorted[1].first, text.find("Pear -1"));
}

TEST(DictionaryLookupTest, KeysThatShareTheirFirstBytesSortByTheirWholeText) {
  // Keys longer and shorter than 8 bytes that agree on their first 8, 7 or
  // all bytes, bytes above 0x7F and a key that is another's first 8 bytes.
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // word lines in this order, no variants
  };
  const std::vector<Case> cases = {
      {"a shared 8-byte prefix", {"abcdefghz", "abcdefghb", "abcdefgh", "abcdefghba"}},
      {"differing at byte 8", {"abcdefgz", "abcdefga", "abcdefg", "abcdefgay"}},
      {"bytes above 0x7F", {"abcdefgh\xc3\xa9", "abcdefgh\x7f", "\xff", "abcdefghe", "\xc3\xa9t\xc3\xa9"}},
      {"the same key for two IDs", {"longwordtext", "longwordtexts", "longwordtext", "longwordtex"}},
      {"short keys", {"b", "ab", "a", "ba", "aa"}},
  };
  for (const Case& c : cases) {
    std::string text = Reserved();
    for (const std::string& key : c.keys) text += key + " 1 0\n";
    Decoded d = Decode(Build(text));
    ASSERT_EQ(d.entries, c.keys.size()) << c.name;
    std::vector<std::pair<std::string, uint64_t>> want;
    for (size_t i = 0; i < c.keys.size(); ++i) want.emplace_back(c.keys[i], kFirstWordId + i);
    std::sort(want.begin(), want.end());  // unsigned bytes, then ID
    std::vector<std::pair<std::string, uint64_t>> got;
    for (const auto& entry : d.sorted) got.emplace_back(KeyAt(text, entry.first), entry.second);
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(DictionaryLookupTest, ReservedLinesOnlyGiveNoEntries) {
  std::string text = Reserved();
  Decoded d = Decode(Build(text));
  EXPECT_EQ(d.ids, static_cast<uint64_t>(kFirstWordId));
  EXPECT_EQ(d.entries, 0u);
}

TEST(DictionaryLookupTest, LayoutsReadersReadOtherwiseGetNoIds) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string reserved = Reserved();
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"too few reserved lines", std::string(kDictionaryMarkerLine) + "a 1 0\n"},
      {"a reserved line without a blank", reserved.substr(0, reserved.size() - 4) + "x\n"},
      {"a word line with one blank", reserved + "apple 120\n"},
      {"a word line with three blanks", reserved + "apple 120 0 x\n"},
      {"a word line starting with a blank", reserved + " apple 120 0\n"},
      {"a row offset that is no number", reserved + "apple 12x 0\n"},
      {"a variant count that is no number", reserved + "apple 120 -1\n"},
      {"a CR in a word line", reserved + "apple 120 0\r\n"},
      {"a CR in a variant line", reserved + "apple 120 1\nApple\r\n"},
      {"a variant line with a blank", reserved + "apple 120 1\nApple pie\n"},
      {"more variants named than lines", reserved + "apple 120 2\nApple\n"},
      {"an empty line among the words", reserved + "apple 120 0\n\nbanana 1 0\n"},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(Build(c.text));
    EXPECT_EQ(d.ids, 0u) << c.name;
    EXPECT_EQ(d.entries, 0u) << c.name;
    EXPECT_EQ(d.dictionarySize, c.text.size()) << c.name;
  }
  // Text after the last line feed is no line: it does not make the layout wrong.
  Decoded tail = Decode(Build(reserved + "apple 120 0\nbana"));
  EXPECT_EQ(tail.ids, static_cast<uint64_t>(kFirstWordId + 1));
}

}  // namespace
