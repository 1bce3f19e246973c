// Recording word occurrences: AddWord takes one word that the tokenizer
// found on the page being indexed, records its page-text entry, finds or
// creates the word and its variant in the dictionary, works out the
// occurrence's context level and score, and adds or merges the page's entry
// in the word's row. It also enforces the run's word limits, logging each
// once and raising the stop request. Indexing thread only.
#ifndef VESK_INDEXER_CORE_WORD_INDEXING_H
#define VESK_INDEXER_CORE_WORD_INDEXING_H

#include <cstdint>
#include <string>
#include <vector>

#include "indexer/core/accent_table.h"
#include "indexer/core/word_normalizer.h"

class Dictionary;
struct DictionaryWord;

// Writes one page-text record (word ID, variant number) and returns its byte
// offset, or 0 when the page text is not written.
using PageTextWriter = uint64_t (*)(int32_t wordId, int32_t variant);

// The run's word-indexing state. Index set-up fills the "run" part (see
// PrepareWordIndexingRun) before the synonyms and skipped words are loaded;
// page indexing sets the page and block fields as it goes.
struct WordIndexingRun {
  // --- run settings, fixed by index set-up ---
  Dictionary* dictionary = nullptr;
  WordNormalization normalization;   // accents, case, join chars, stemmer
  AccentTable accents;               // the table normalization.accents points to
  int32_t minWordLen = 1;            // #MINWORDLEN
  bool useMaxWordsLimit = false;     // #USE_MAXWORDS_LIMIT
  int32_t maxWordsLimit = 0;         // #MAXWORDS_LIMIT
  int32_t maxPagesLimit = 0;         // #MAXPAGES_LIMIT (row growth)
  bool pageTextWritten = false;      // page-text records are written
  PageTextWriter writePageText = nullptr;  // the page-text writer
  uint64_t wordmapSizeLimit = 4294967296ull;  // 2 GB or 4 GB
  bool skipPatternsExist = false;    // a skip-word row begins with '*'
  std::vector<std::string> skipPatterns;  // texts after the '*', lower-cased

  // --- run counters ---
  bool wordIndexingStopped = false;
  uint64_t totalWordmapBytes = 0;
  int32_t variantWarnings = 0;
  uint64_t totalWords = 0;           // word occurrences counted in the run
  uint64_t pageWords = 0;            // ... on the current page (page indexing resets it)

  // --- page and text block ---
  int32_t currentPage = 0;           // index of the page's PageInfoRecord
  int32_t forcedContextLevel = -1;   // 0 title, 1 description/META, -1 none
  int32_t positionCounter = 0;       // bytes of the block passed so far
  int32_t textLength = 0;            // length of the block
  int32_t blankedBytes = 0;          // bytes of the page blanked by tag removal
  int32_t previousLevel = 0;         // reset to 0 at the start of each block
};
extern WordIndexingRun g_WordRun;

// Resets g_WordRun and fills its settings from the settings record, the
// dictionary, the stemmer (null = none) and the page-text writer; builds the
// accent table when #MAPACCENTS is on; copies the skip-word patterns.
// Index set-up calls it once per run after creating dictionary and stemmer.
void PrepareWordIndexingRun(Dictionary* dictionary, Stemmer* stemmer, bool pageTextWritten,
                            PageTextWriter writer, uint64_t sizeLimit);

// Starts a text block of the given length (context levels restart).
void BeginTextBlock(int32_t length);

// Score factor table: 255 factors by the score an entry already holds.
// Built once at engine start-up; InitWordPositionWeights returns 1 on
// success, 0 when it cannot allocate the table.
int32_t InitWordPositionWeights();
void FreeWordPositionWeights();
float GetScoreFactor(uint32_t score);  // 0 for 254, 255 and a missing table

// Context level of an occurrence at the block's current position (or the
// forced level), updating the previous level. Levels 1 to 7 follow the
// position in the block; a level may rise by one step at a time only.
int32_t NextContextLevel(WordIndexingRun& run);

// Records one occurrence. word: the surface form (at most 34 bytes, zero-
// terminated); weight: the weight in force; punctuationSet: 0 to 3, the
// spacing class of a one-byte punctuation word. Failures are thrown as
// message texts or stop word indexing through the stop request.
void AddWord(const char* word, int32_t length, int32_t weight, int32_t punctuationSet);

// Special words (set-up and AddWord). Each normalises a copy of its word and
// returns without effect when that is empty.
int32_t AddSkippedWord(const char* word);  // ID, or -1
int32_t AddSkippedWordWithVariant(const char* normalized, const char* surface);
bool AddSynonymBaseWord(const char* word, int32_t* id);
int32_t AddSynonymWord(const char* word, int32_t baseId);  // ID, or -1
// True when a skip-word pattern (row "*text") occurs in the word, compared
// without regard to ASCII case.
bool IsSkipWordPattern(const char* word);

#endif
