// The dictionary as the search program reads it, with the word index beside
// it and without: the same ID for every word asked for, the same lines, the
// same words for a literal start; a damaged word index never gives another
// answer than the dictionary alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "indexer/core/dictionary_lookup.h"
#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/dictionary_view.h"
#include "tests/search/search_fixture.h"

namespace {

// Reserved lines, then words in order of first appearance: "pear" (166) has
// the variants "Pear" and "b"; "Pear" (168) is a word too; "apple" twice.
std::string Dictionary() {
  std::string text = std::string(kDictionaryMarkerLine) + kDictionaryMarkerLine;
  for (int32_t id = kFirstPunctuationId; id < kFirstWordId; ++id) text += "p" + std::to_string(id) + " -1\n";
  return text +
         "pear 0 2\nPear\nb\n"
         "apple 120 0\n"
         "Pear -1 1\npear\n"
         "apples 340 0\n"
         "apple 400 0\n"
         "banana 500 0\n";
}
constexpr int32_t kWords = 6;
constexpr int64_t kVariants = 3;

class DictionaryViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = search_test::TempFolder("dictionary_view");
    dictionary_ = folder_ + "/" + kDictionaryFileName;
    lookup_ = folder_ + "/" + kDictionaryLookupFileName;
    std::ofstream(dictionary_, std::ios::binary) << Dictionary();
    ASSERT_TRUE(WriteDictionaryLookup(dictionary_, lookup_));
  }

  // Opens the view over the files as they are now.
  void Open(DictionaryView* view, bool useLookup) {
    std::string error;
    ASSERT_TRUE(view->Open(dictionary_.c_str(), useLookup ? lookup_.c_str() : nullptr, kFirstWordId + kWords,
                           kVariants, &error))
        << error;
  }

  std::string folder_, dictionary_, lookup_;
};

struct Answers {
  std::vector<int32_t> found;
  std::vector<std::string> lines;
  std::vector<std::vector<int32_t>> starting;
};

std::string LineText(const DictionaryLine& line) {
  std::string text(line.word ? line.word : "", line.wordLength);
  const char* at = line.variants;
  size_t length = 0;
  for (int32_t v = 0; v < line.variantCount; ++v)
    if (const char* variant = DictionaryView::NextVariant(&at, line.end, &length)) text += "|" + std::string(variant, length);
  return text;
}

// Every question the search program asks of a dictionary; the lines first
// or last (a damage is met by whichever question reads it first), one by
// one or all in one ReadLines.
Answers Ask(DictionaryView* view, bool linesFirst = false, bool together = false) {
  Answers a;
  auto lines = [&]() {
    std::vector<int32_t> ids;
    for (int32_t id = 160; id < view->Count() + 2; ++id) ids.push_back(id);
    if (!together) {
      for (int32_t id : ids) a.lines.push_back(LineText(view->Line(id)));
      return;
    }
    std::vector<int32_t> visited;
    view->ReadLines(ids, [&](int32_t id, const DictionaryLine& line) {
      visited.push_back(id);
      a.lines.push_back(LineText(line));
    });
    EXPECT_EQ(visited, ids);
  };
  if (linesFirst) lines();
  const std::vector<std::pair<std::string, int32_t>> finds = {
      {"pear", 0},   {"Pear", 0},  {"apple", 0},   {"apple", 168}, {"apple", 171}, {"b", 0},
      {"banana", 0}, {"apples", 0}, {"appl", 0},    {"zzz", 0},     {"", 0},        {"  -1", 0},
      {"-1", 0},     {"p2", 0},    {"pear 0", 0},  {"pear\n", 0}};
  for (const auto& f : finds) a.found.push_back(view->Find(f.first.data(), f.first.size(), f.second));
  if (!linesFirst) lines();
  const std::vector<std::pair<std::string, bool>> starts = {
      {"p", false}, {"P", true}, {"pe", true}, {"appl", false}, {"apples", false}, {"b", false}, {"x", false}};
  for (const auto& s : starts) {
    std::vector<std::pair<int32_t, size_t>> words;
    std::vector<int32_t> ids;
    if (view->WordsStartingWith(s.first.data(), s.first.size(), s.second, kFirstWordId,
                                [](const char*, size_t) { return true; }, &words))
      for (const auto& w : words) ids.push_back(w.first);
    a.starting.push_back(ids);
  }
  return a;
}

TEST_F(DictionaryViewTest, WordIndexGivesTheDictionarysAnswers) {
  DictionaryView alone, indexed;
  Open(&alone, false);
  Open(&indexed, true);
  EXPECT_FALSE(alone.HasLookup());
  ASSERT_TRUE(indexed.HasLookup());
  EXPECT_EQ(indexed.Count(), alone.Count());
  Answers want = Ask(&alone), got = Ask(&indexed);
  EXPECT_TRUE(indexed.HasLookup());
  EXPECT_EQ(got.found, want.found);
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.starting, want.starting);
  for (DictionaryView* view : {&alone, &indexed}) EXPECT_EQ(Ask(view, true, true).lines, want.lines);
  EXPECT_TRUE(indexed.HasLookup());
  // What the dictionary itself says.
  EXPECT_EQ(want.found, (std::vector<int32_t>{166, 168, 167, 170, -1, -1, 171, 169, -1, -1, -1, -1, 0, 2, 166, -1}));
  EXPECT_EQ(want.starting[0], (std::vector<int32_t>{166, 168}));
  EXPECT_EQ(want.starting[1], (std::vector<int32_t>{166, 168}));
  EXPECT_EQ(want.starting[3], (std::vector<int32_t>{167, 169, 170}));
  EXPECT_EQ(want.starting[5], (std::vector<int32_t>{166, 171}));
}

TEST_F(DictionaryViewTest, DamagedWordIndexGivesTheDictionarysAnswers) {
  DictionaryView alone;
  Open(&alone, false);
  Answers want = Ask(&alone);
  std::string intact = search_test::ReadWholeFile(lookup_);
  size_t entries = sizeof(DictionaryLookupHeader) + sizeof(DictionaryLookupLine) * (kFirstWordId + kWords);
  ASSERT_EQ(intact.size(), entries + sizeof(DictionaryLookupEntry) * (kWords + kVariants));
  struct Damage {
    const char* name;
    std::function<void(std::string*)> apply;
    bool used;  // whether the view takes it up at open
  };
  auto line = [](int32_t id) { return sizeof(DictionaryLookupHeader) + sizeof(DictionaryLookupLine) * id; };
  auto moveLine = [&](std::string* f, int32_t id, int64_t by) {
    uint8_t* at = reinterpret_cast<uint8_t*>(&(*f)[line(id)]);
    PackInteger(static_cast<uint64_t>(static_cast<int64_t>(UnpackInteger(at, 5)) + by), at, 5);
  };
  const std::vector<Damage> damages = {
      {"empty", [](std::string* f) { f->clear(); }, false},
      {"a count of IDs too many", [](std::string* f) { ++(*f)[offsetof(DictionaryLookupHeader, idCount)]; }, false},
      {"another version", [](std::string* f) { ++(*f)[offsetof(DictionaryLookupHeader, version)]; }, false},
      {"the first word's line elsewhere", [&](std::string* f) { ++(*f)[line(kFirstWordId)]; }, false},
      {"a line on the next word's line",
       [&](std::string* f) { f->replace(line(kFirstWordId + 1), 5, f->substr(line(kFirstWordId + 2), 5)); }, true},
      // "apple" (167) on the variant line "b" of 166, before it.
      {"a line on a variant line", [&](std::string* f) { moveLine(f, kFirstWordId + 1, -2); }, true},
      {"a line past the dictionary", [&](std::string* f) { (*f)[line(kFirstWordId + 3) + 4] = '\x7f'; }, true},
      {"entries naming the next ID",
       [&](std::string* f) {
         for (size_t at = entries; at < f->size(); at += sizeof(DictionaryLookupEntry)) ++(*f)[at + 5];
       },
       true},
      {"entries on the line before",
       [&](std::string* f) {
         for (size_t at = entries; at < f->size(); at += sizeof(DictionaryLookupEntry)) (*f)[at] -= 1;
       },
       true},
  };
  for (const Damage& damage : damages) {
    std::string bytes = intact;
    damage.apply(&bytes);
    std::ofstream(lookup_, std::ios::binary | std::ios::trunc) << bytes;
    for (int way = 0; way < 3; ++way) {
      bool linesFirst = way > 0, together = way == 2;
      DictionaryView view;
      Open(&view, true);
      EXPECT_EQ(view.HasLookup(), damage.used) << damage.name;
      Answers got = Ask(&view, linesFirst, together);
      EXPECT_EQ(got.found, want.found) << damage.name;
      EXPECT_EQ(got.lines, want.lines) << damage.name;
      EXPECT_EQ(got.starting, want.starting) << damage.name;
      // A damage met while answering sends the view to the dictionary alone.
      EXPECT_FALSE(view.HasLookup()) << damage.name;
    }
  }
}

// Enough words that the word index's line table is read in many pieces and
// its kept pieces are replaced: every ID's line, asked for in orders that
// jump back and forth, is the dictionary's own.
TEST(DictionaryViewLines, ManyIdsInAnyOrderGiveTheDictionarysLines) {
  std::string folder = search_test::TempFolder("dictionary_view_many");
  std::string dictionary = folder + "/" + kDictionaryFileName, lookup = folder + "/" + kDictionaryLookupFileName;
  constexpr int32_t kMany = 6000;
  std::string text = std::string(kDictionaryMarkerLine) + kDictionaryMarkerLine;
  for (int32_t id = kFirstPunctuationId; id < kFirstWordId; ++id) text += "p" + std::to_string(id) + " -1\n";
  int64_t variants = 0;
  for (int32_t w = 0; w < kMany; ++w) {
    bool varied = w % 7 == 3;
    // Two words with variant lines longer than a first read of a line.
    int32_t many = w == 2500 || w == kMany - 2 ? 60 : 0;
    if (many > 0) {
      text += "w" + std::to_string(w) + " " + std::to_string(w * 10) + " " + std::to_string(many) + "\n";
      for (int32_t v = 0; v < many; ++v) text += "Variant" + std::to_string(v) + "OfWord" + std::to_string(w) + "\n";
      variants += many;
      continue;
    }
    text += "w" + std::to_string(w) + " " + std::to_string(w * 10) + (varied ? " 1\nW" + std::to_string(w) + "\n" : " 0\n");
    variants += varied;
  }
  std::ofstream(dictionary, std::ios::binary) << text;
  ASSERT_TRUE(WriteDictionaryLookup(dictionary, lookup));
  auto lineText = LineText;
  DictionaryView alone, indexed;
  std::string error;
  ASSERT_TRUE(alone.Open(dictionary.c_str(), nullptr, kFirstWordId + kMany, variants, &error)) << error;
  ASSERT_TRUE(indexed.Open(dictionary.c_str(), lookup.c_str(), kFirstWordId + kMany, variants, &error)) << error;
  ASSERT_TRUE(indexed.HasLookup());
  const int32_t count = alone.Count();
  ASSERT_EQ(indexed.Count(), count);
  const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> orders = {
      {"ascending", [](int32_t i) { return i; }},
      {"descending", [count](int32_t i) { return count - 1 - i; }},
      {"strided", [count](int32_t i) { return static_cast<int32_t>((static_cast<int64_t>(i) * 2053) % count); }},
      {"alternating ends", [count](int32_t i) { return i % 2 ? count - 1 - i / 2 : i / 2; }},
  };
  for (const auto& order : orders) {
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = order.second(i);
      ASSERT_EQ(lineText(indexed.Line(id)), lineText(alone.Line(id))) << order.first << " ID " << id;
    }
  }
  EXPECT_TRUE(indexed.HasLookup());
  EXPECT_EQ(lineText(indexed.Line(kFirstWordId + kMany - 1)), "w" + std::to_string(kMany - 1));
  // Read together: sets whose IDs lie close (their offsets and their lines
  // in a read per 8 KB), far apart (two reads each) and both,
  // with the reserved IDs (read at open), the last ID and one past it. The
  // lines longer than a first read of a line are read in their span too.
  struct Step {
    const char* name;
    int32_t step;
    uint64_t maxReads;
  };
  const std::vector<Step> steps = {{"every ID", 1, 20},         {"every 5th", 5, 20},      {"every 97th", 97, 16},
                                   {"every 1,001st", 1001, 14}, {"every 4,000th", 4000, 6}};
  for (const Step& step : steps) {
    std::vector<int32_t> ids = {0, 3, kFirstWordId - 1};
    for (int32_t id = kFirstWordId; id < count; id += step.step) ids.push_back(id);
    if (ids.back() != count - 1) ids.push_back(count - 1);
    ids.push_back(count);
    std::vector<int32_t> visited;
    uint64_t readsBefore = indexed.Reads();
    indexed.ReadLines(ids, [&](int32_t id, const DictionaryLine& line) {
      visited.push_back(id);
      EXPECT_EQ(lineText(line), lineText(alone.Line(id))) << step.name << " ID " << id;
    });
    EXPECT_EQ(visited, ids) << step.name;
    EXPECT_LE(indexed.Reads() - readsBefore, step.maxReads) << step.name;
  }
  EXPECT_TRUE(indexed.HasLookup());
}

}  // namespace
