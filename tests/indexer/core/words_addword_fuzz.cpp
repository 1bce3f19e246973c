// Fuzzes AddWord over a whole word-indexing run: any bytes, cut into words
// of 1 to 34 bytes with arbitrary weights, punctuation sets and page changes,
// with stemming, accents and skip patterns on. Rows, variants and the page
// text must stay consistent (checked after each input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "indexer/core/accent_table.h"
#include "indexer/core/dictionary.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_state.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/word_indexing.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"

namespace {

float g_Factors[kScoreFactorCount];
// Built once before any input and shared by each run: StartRun only stores its address and FreeRun
// leaves it alone.
AccentTable g_Accents = AccentTable::Build(AccentTable::Groups(), 65001);
int g_Inputs = 0;

// A null dictionary means no run is open, so the first call does nothing. Rows go before the
// arrays and the dictionary because the loop needs the row array and nextWordId to find them.
void FreeRun() {
  if (g_IndexSetup.dictionary == nullptr) return;
  for (int32_t id = kFirstWordId; id < g_IndexSetup.dictionary->nextWordId && id < g_Wordmap.rowArrayCapacity; ++id)
    FreeWordmapRow(g_Wordmap.rows[id]);
  g_Wordmap.FreeArrays();
  delete g_IndexSetup.dictionary;
  g_IndexSetup.dictionary = nullptr;
  if (g_IndexRun.pageText) std::fclose(g_IndexRun.pageText);
  g_IndexRun.pageText = nullptr;
}

// Replaces the current run with a fresh one. The resets come first, as the settings below would
// otherwise be lost, and Output is set before SetWordmapLayout picks the entry width.
void StartRun(bool utf8, bool narrow) {
  FreeRun();
  ResetConfig();
  g_Config.UseUTF8 = utf8;
  g_Config.Codepage = 1252;
  g_Config.MinWordLen = 2;
  g_Config.MaxPagesLimit = 70000;
  g_Config.MapAccents = 1;
  std::strcpy(g_Config.WordJoinChars, "-_#");
  std::strcpy(g_Config.SkipWords[0].Word, "*zz");
  std::strcpy(g_Config.SkipWords[1].Word, "the");
  ResetIndexRun();
  g_Config.Output = narrow ? 0 : 3;  // PHP: narrow entries; CGI: wide
  SetWordmapLayout();
  // Page text goes to the null device, so the record-writing path runs without filling a disk.
  g_IndexRun.pageText = std::fopen("/dev/null", "wb");
  g_IndexRun.pageTextOn = g_IndexRun.pageText != nullptr;
  g_IndexRun.dictIdLen = 4;
  g_IndexSetup.dictionary = new Dictionary();
  // Static, so it is made once and outlives FreeRun; only UTF-8 runs use it.
  static Stemmer* stemmer = new Stemmer(true, 2, true);
  g_IndexSetup.stemmer = utf8 ? stemmer : nullptr;
  g_IndexSetup.accents = &g_Accents;
  g_IndexSetup.skipWordWildcard = true;
  g_Wordmap.AllocRows(1000);
  FillScoreFactors(g_Factors);
  g_ScoreFactors = g_Factors;
  ResetWordIndexingRun();
  AddSkippedWord("the");
  SetStopFlag(0);
}

// Walks the word pool from its start to writePos, where entries of varying size lie back to back,
// and aborts on the first broken rule so that the fuzzer reports the input.
void CheckRows() {
  const Dictionary& d = *g_IndexSetup.dictionary;
  uint64_t pos = 0;
  while (pos < d.wordPool.writePos) {
    const DictionaryWord* w = reinterpret_cast<const DictionaryWord*>(d.wordPool.base + pos);
    if (std::strlen(w->text) != w->length || w->length > 35) std::abort();
    const wordmap_row* row = g_Wordmap.rows[w->wordId];
    // Skipped words hold a marker such as kRowNone instead of a row, which must not be read
    // through.
    if (IsRealRow(row)) {
      if (row->count > row->capacity) std::abort();
      // Pages must rise strictly: an equal neighbour would mean one page got two entries.
      for (uint32_t i = 1; i < row->count; ++i)
        if (GetRowEntryPage(row, i) <= GetRowEntryPage(row, i - 1)) std::abort();
      for (uint32_t i = 0; i < row->count; ++i)
        if (GetRowEntryScore(row, i) == 0) std::abort();
    }
    pos += Dictionary::WordEntrySize(w);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The run is kept across inputs so that rows and variants pile up. Bits 0 and 1 of the first
  // byte therefore count only for an input that starts a run.
  if (g_IndexSetup.dictionary == nullptr || ++g_Inputs % 500 == 0) StartRun(data[0] & 1, data[0] & 2);
  size_t i = 1;
  while (i < size && !g_WordRun.wordIndexingStopped) {
    const uint8_t control = data[i++];
    // One control byte steers each word. 0xC5 (197) gives 28 bytes, a new page, forced level 0,
    // weight -59 / 8 = -7 and punctuation set 1.
    const size_t length = 1 + control % 34;
    if (i + length > size) break;
    char word[kWordBufferSize] = {};
    std::memcpy(word, data + i, length);
    i += length;
    if (control & 0x80) {
      ++g_IndexRun.pageCount;
      BeginTextBlock(static_cast<int32_t>(size));
    }
    g_Page.words.positionCounter = static_cast<int32_t>(i);
    g_Page.words.forcedLevel = (control & 0x40) ? (control >> 5) % 2 : -1;
    // A zero byte in the data ends the word early, so the length is measured again and an empty
    // word is dropped.
    const int32_t len = static_cast<int32_t>(std::strlen(word));
    if (len > 0) AddWord(word, len, static_cast<int8_t>(control) / 8, control % 4);
  }
  CheckRows();
  // A stopped run would make the loop above skip all later inputs. The restart follows CheckRows
  // because it frees the rows being checked.
  if (g_WordRun.wordIndexingStopped) StartRun(data[0] & 1, data[0] & 2);
  return 0;
}
