// Recording word occurrences: AddWord takes one word that the tokenizer
// found on the page being indexed, records its page-text entry, finds or
// creates the word and its variant in the dictionary, works out the
// occurrence's context level and score, and adds or merges the page's entry
// in the word's row. It also enforces the run's word limits, logging each
// once and raising the stop request. Indexing thread only.
//
// It works on the run's objects of index set-up (g_IndexSetup: dictionary,
// stemmer, accent table, skip-word wildcard flag), the run files of
// index_run.h (g_IndexRun.pageCount is the current page), the block
// positions of page_state.h (g_Page.words), the settings record and the word
// map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "indexer/core/word_normalizer.h"

class WordCase;

// Remembers what surface forms of the run's known words resolved to: the
// word's ID and type and the surface's variant number. A page repeats its
// words, and a repeated surface form skips normalisation, the dictionary
// lookup and the variant search. The outcome of a surface form never changes
// within a run (words and variants are only added, the normalisation is the
// run's), so an entry stays true; only outcomes without side effects are
// kept. A fixed size, four surfaces per set (the newest first).
class KnownSurfaceCache {
 public:
  struct Outcome {
    int32_t id;
    uint8_t type;
    int32_t variant;
  };
  // The remembered outcome of the surface form (length bytes), or false.
  bool Find(const char* surface, size_t length, Outcome* outcome) const;
  void Remember(const char* surface, size_t length, const Outcome& outcome);

 private:
  static constexpr uint32_t kSlots = 16384;  // a power of two
  static constexpr uint32_t kWays = 4;
  static constexpr size_t kMaxSurface = 35;
  struct Slot {
    uint8_t length = 0;  // 0: empty
    uint8_t type = 0;
    uint8_t variant = 0;
    int32_t id = 0;
    char text[kMaxSurface] = {};
  };
  // The first slot of the surface's set.
  static uint32_t SetOf(const char* surface, size_t length);
  static bool Holds(const Slot& slot, const char* surface, size_t length);
  std::unique_ptr<Slot[]> slots_;
};

// Run state of word indexing that no other part keeps.
struct WordIndexingRun {
  // Once set, AddWord and the tokenizer return at once for the rest of the run.
  bool wordIndexingStopped = false;
  // Size vesk_wordmap.vdat will have: count width + entry size per new row,
  // entry size per further entry.
  uint64_t totalWordmapBytes = 0;
  // The encoding's case rules (#USE-UTF8 / #CODEPAGE).
  const WordCase* wordCase = nullptr;
  // A page number passed the entry layout's page field (logged once).
  bool pageFieldLimitReached = false;
  // The texts of the skip-word rows "*text", lower-cased by the run's
  // encoding.
  std::vector<std::string> skipPatterns;
  KnownSurfaceCache knownSurfaces;
};
extern WordIndexingRun g_WordRun;

// Resets g_WordRun for a new run, picks the case rules of the run's encoding
// and takes the skip-word patterns from the settings record. Index set-up
// calls it before loading synonyms and skip words.
void ResetWordIndexingRun();

// The run's normalisation: #MAPACCENTS (g_IndexSetup.accents), #NO_TOLOWER,
// #WORDJOINCHARS, the run's encoding and g_IndexSetup.stemmer.
WordNormalization RunWordNormalization();
// NormalizeWord with the run's normalisation.
int32_t NormalizeRunWord(char* word);

// Starts a text block of the given length: position 0, previous level 0.
void BeginTextBlock(int32_t length);

// The factor of g_ScoreFactors for an entry that already holds score
// (0 for 254, 255 and while the table is missing).
float GetScoreFactor(uint32_t score);
// Fills a 255-entry table with the factors by score.
void FillScoreFactors(float* table);

// Context level of the next occurrence (the forced level, or levels 1 to 7
// by the position in the block), updating the previous level: a level
// rises by one step at a time, never by two or more.
int32_t NextContextLevel();

// Records one occurrence. word: the surface form (at most 34 bytes, zero-
// terminated); weight: the weight in force; punctuationSet: 0 to 3, the
// spacing class of a one-byte punctuation word. Failures are thrown as
// message texts (const char*) or stop word indexing through the stop request.
void AddWord(const char* word, int32_t length, int32_t weight, int32_t punctuationSet);

// Special words (set-up and AddWord). Each normalises a copy of its word and
// returns without effect when that is empty.
int32_t AddSkippedWord(const char* word);  // ID, or -1
int32_t AddSkippedWordWithVariant(const char* normalized, const char* surface);
bool AddSynonymBaseWord(const char* word, int32_t* id);
int32_t AddSynonymWord(const char* word, int32_t baseId);  // ID, or -1
// True when the text of a skip-word row "*text" occurs somewhere in the
// word, both lower-cased by the run's encoding.
bool IsSkipWordPattern(const char* word);
