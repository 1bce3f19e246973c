// A word-indexing run in memory for the word tests: a dictionary, the word
// map, a page-text file in a temporary file, the score factors, default
// settings and the tests' capture logger.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "indexer/core/dictionary.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_state.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/word_indexing.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "tests/support/capture_logger.h"

// Messages of the logger that hold the text.
inline int CountMessages(const CaptureLogger& logger, const std::string& part) {
  // Counts messages, not occurrences: one message that holds the text twice adds one.
  int n = 0;
  for (const std::string& m : logger.messages) n += m.find(part) != std::string::npos;
  return n;
}

// The code under test works on process-wide globals, so SetUp brings them to a known state before
// each test and TearDown releases what was allocated. The static helpers act on those same
// globals.
class WordRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfig();
    g_Config.MinWordLen = 1;
    g_Config.UseMaxWordsLimit = 0;
    g_Config.MaxPagesLimit = 1000;
    g_Config.NoToLower = 0;
    g_Config.UseUTF8 = 1;
    g_Config.MapAccents = 0;
    g_Config.WordJoinChars[0] = 0;
    for (SkipWordEntry& row : g_Config.SkipWords) row.Word[0] = 0;
    SetActiveLogger(&logger_);
    SetStopFlag(0);
    g_Stats.wordsIndexed = 0;
    g_Stats.currentPageWords = 0;
    g_Stats.variantLimitWarnings = 0;

    ResetIndexRun();
    UseLayout(WORDMAP_LAYOUT_WIDE);
    g_IndexRun.pageText = std::tmpfile();
    // A failed assertion here skips the test body, but TearDown still runs, which is why it checks
    // the file and the dictionary for null.
    ASSERT_NE(g_IndexRun.pageText, nullptr);
    g_IndexRun.pageTextOn = true;
    g_IndexRun.dictIdLen = 4;
    g_IndexRun.indexSizeLimit = 4294967296ull;
    g_IndexRun.pageCount = 0;

    g_IndexSetup.dictionary = new Dictionary();
    g_IndexSetup.stemmer = nullptr;
    g_IndexSetup.accents = nullptr;
    g_IndexSetup.skipWordWildcard = false;
    ASSERT_TRUE(g_Wordmap.AllocRows(65535));
    // The global keeps a raw pointer into this vector, so the vector gets its full size first and
    // must not be resized during a test.
    scores_.resize(kScoreFactorCount);
    FillScoreFactors(scores_.data());
    g_ScoreFactors = scores_.data();
    ResetWordIndexingRun();
    g_Page.words = PageWordState();
    BeginTextBlock(100);
  }

  void TearDown() override {
    // Rows go before the arrays that hold them and before the dictionary, whose nextWordId bounds
    // the loop. The second bound keeps the index inside the allocated rows.
    for (int32_t id = kFirstWordId; g_IndexSetup.dictionary && id < g_IndexSetup.dictionary->nextWordId &&
                                    id < g_Wordmap.rowArrayCapacity;
         ++id)
      FreeWordmapRow(g_Wordmap.rows[id]);
    g_Wordmap.FreeArrays();
    delete g_IndexSetup.dictionary;
    g_IndexSetup.dictionary = nullptr;
    delete g_IndexSetup.stemmer;
    g_IndexSetup.stemmer = nullptr;
    g_ScoreFactors = nullptr;
    if (g_IndexRun.pageText) std::fclose(g_IndexRun.pageText);
    g_IndexRun.pageText = nullptr;
    ResetIndexRun();
    SetActiveLogger(nullptr);
    SetStopFlag(0);
  }

  static void UseLayout(WordmapLayout layout) {
    // Only the output type is set here; SetWordmapLayout derives the layout from it.
    g_Config.Output = layout == WORDMAP_LAYOUT_WIDE ? 3 : 0;  // CGI, else PHP
    SetWordmapLayout();
  }

  // Adds a word at a position of the current block.
  static void Add(const char* word, int32_t position = 0, int32_t weight = 1, int32_t set = 0) {
    // AddWord has no position argument, so the position goes in through the page state. Calls that
    // leave it out all use position 0.
    g_Page.words.positionCounter = position;
    AddWord(word, static_cast<int32_t>(std::strlen(word)), weight, set);
  }

  static int32_t Id(const char* normalized) {
    // Lookups need the normalised form of a word, which can differ from the text given to Add.
    return g_IndexSetup.dictionary->FindWord(normalized, nullptr, nullptr);
  }
  static DictionaryWord* Entry(const char* normalized) {
    DictionaryWord* e = nullptr;
    g_IndexSetup.dictionary->FindWord(normalized, &e, nullptr);
    return e;
  }
  static wordmap_row* Row(const char* normalized) {
    DictionaryWord* e = Entry(normalized);
    // A word that is not in the dictionary gives null, so a test can check for absence as well.
    return e ? GetWordRow(static_cast<int32_t>(e->wordId), e->type) : nullptr;
  }
  static std::vector<std::string> Variants(const char* normalized) {
    std::vector<std::string> out;
    DictionaryWord* e = Entry(normalized);
    // Variants form a chain of indexes that ends where VariantAt gives null; an unknown word
    // yields an empty list.
    for (DictionaryVariant* v = e ? g_IndexSetup.dictionary->VariantAt(e->firstVariant) : nullptr;
         v != nullptr; v = g_IndexSetup.dictionary->VariantAt(v->next))
      out.push_back(v->text);
    return out;
  }
  // The page-text records written so far, as (word ID, variant byte).
  static std::vector<std::pair<int32_t, int32_t>> Records() {
    // The stream is flushed and repositioned before reading, as C requires when switching from
    // writing, and then set back to the end so that later records are appended.
    std::fflush(g_IndexRun.pageText);
    std::vector<uint8_t> bytes(g_IndexRun.pageTextSize);
    std::rewind(g_IndexRun.pageText);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), g_IndexRun.pageText);
    std::fseek(g_IndexRun.pageText, 0, SEEK_END);
    EXPECT_EQ(got, bytes.size());
    std::vector<std::pair<int32_t, int32_t>> out;
    // A record has four bytes: the word ID in three, lowest first, then the variant. The bytes 5,
    // 1, 0, 2 read as word 261, variant 2.
    for (size_t i = 0; i + 4 <= got; i += 4)
      out.emplace_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16), bytes[i + 3]);
    return out;
  }

  CaptureLogger logger_;
  std::vector<float> scores_;
};
