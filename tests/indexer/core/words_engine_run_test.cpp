// The word store in a real run: VeskEngine, driven by veskctl, indexes a
// small site offline with stemming, accent mapping, synonyms and skip words;
// the dictionary and word-map files it writes show the dictionary forms,
// their variants, shared synonym rows and skipped words.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/engine/engine_harness.h"

namespace {

struct DictionaryEntry {
  int32_t id = 0;
  int64_t offset = -1;
  std::vector<std::string> variants;
};

// Word lines of vesk_dictionary.vdat by text (the 166 reserved lines skipped).
std::map<std::string, DictionaryEntry> ReadDictionary(const std::string& path) {
  std::map<std::string, DictionaryEntry> words;
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < 166 && std::getline(in, line); ++i) {
  }
  int32_t id = 166;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text;
    DictionaryEntry entry;
    int count = 0;
    fields >> text >> entry.offset >> count;
    entry.id = id++;
    for (int v = 0; v < count && std::getline(in, line); ++v) entry.variants.push_back(line);
    words[text] = entry;
  }
  return words;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t RowCount(const std::vector<uint8_t>& wordmap, int64_t offset) {
  if (offset < 0 || static_cast<size_t>(offset) + 4 > wordmap.size()) return 0;
  const uint8_t* p = wordmap.data() + offset;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(WordsEngineRun, DictionaryFormsVariantsSynonymsAndSkippedWords) {
  engine_test::ProgramFolderCopy copy;
  ASSERT_TRUE(copy.Ok());
  {
    std::ofstream page(copy.Root() + "/site/one.html");
    page << "<html><head><title>Bakery News</title></head><body>\n"
         << "<p>The bakery opened. Running the ovens, we bake cakes at the CAFÉ.</p>\n"
         << "<p>Our car park has room for every auto. Call xyzzy123 or plughxyzzy.</p>\n"
         << "</body></html>\n";
    std::ofstream second(copy.Root() + "/site/two.html");
    second << "<html><head><title>Opening hours</title></head><body>\n"
           << "<p>Bakeries open early; the automobile waits. Cakes run out.</p>\n"
           << "</body></html>\n";
  }
  const std::string config = copy.WriteConfig(
      "words.vcfg",
      "#USESTEMMING:1\n#STEMALGO:2\n#USE-UTF8:1\n#MAPACCENTS:1\n#MINWORDLEN:2\n"
      "#EXTENSIONS_START\n.html|FILETYPE:0\n#EXTENSIONS_END\n"
      "#SYNONYMS_START\ncar,auto,automobile\n#SYNONYMS_END\n"
      "#SKIPWORDS_START\nthe\n*xyzzy\n#SKIPWORDS_END\n");
  std::string output;
  ASSERT_EQ(engine_test::RunToEnd(copy.Veskctl(), {"run", config, "-p", copy.IdText()}, &output), 0) << output;

  const auto words = ReadDictionary(copy.Root() + "/out/vesk_dictionary.vdat");
  const std::vector<uint8_t> wordmap = ReadBytes(copy.Root() + "/out/vesk_wordmap.vdat");
  ASSERT_FALSE(words.empty()) << output;

  // Synonym groups take the first IDs; the synonyms share the base row.
  ASSERT_TRUE(words.count("car") && words.count("auto") && words.count("automobil"));
  EXPECT_EQ(words.at("car").id, 166);
  EXPECT_GE(words.at("car").offset, 0);
  EXPECT_EQ(words.at("auto").offset, words.at("car").offset);
  EXPECT_EQ(words.at("automobil").offset, words.at("car").offset);
  EXPECT_EQ(RowCount(wordmap, words.at("car").offset), 2u);  // both pages

  // Skipped words: listed, no row; a pattern row skips every word holding it.
  ASSERT_TRUE(words.count("the"));
  EXPECT_EQ(words.at("the").offset, -1);
  ASSERT_TRUE(words.count("xyzzy123") && words.count("plughxyzzi"));
  EXPECT_EQ(words.at("xyzzy123").offset, -1);
  EXPECT_EQ(words.at("plughxyzzi").offset, -1);

  // Stemmed and lower-cased dictionary forms with their surface variants.
  struct Case { const char* word; std::vector<std::string> variants; uint32_t pages; } cases[] = {
      {"bakeri", {"bakery", "Bakery", "Bakeries"}, 2},
      {"open", {"opened", "Opening"}, 2},
      {"cake", {"cakes", "Cakes"}, 2},
      {"run", {"Running"}, 2},
      {"cafe", {"CAFÉ"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(words.count(c.word)) << output;
    const DictionaryEntry& entry = words.at(c.word);
    for (const std::string& v : c.variants)
      EXPECT_NE(std::find(entry.variants.begin(), entry.variants.end(), v), entry.variants.end())
          << v;
    EXPECT_EQ(RowCount(wordmap, entry.offset), c.pages);
  }
}

}  // namespace
