// Recording word occurrences (see word_indexing.h).
#include "indexer/core/word_indexing.h"

#include <atomic>
#include <cstring>

#include "indexer/core/dictionary.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_state.h"
#include "indexer/core/word_case.h"
#include "indexer/core/word_chars.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/index_failure.h"

WordIndexingRun g_WordRun;

namespace {

constexpr const char kRowAllocFailed[] = "Could not allocate memory for wordmap row entry.";
// Variant numbers 1 to 255 fit the page-text record's variant byte; a
// 256th variant would be stored as 0, the dictionary form itself.
constexpr int32_t kMaxStoredVariants = 255;
constexpr int32_t kVariantWarningsShown = 10;

// Ends word indexing for the rest of the run and asks the run to stop.
void StopWordIndexing() {
  g_WordRun.wordIndexingStopped = true;
  SetStopFlag(1);
}

uint64_t WritePageText(int32_t wordId, int32_t variant) {
  if (!g_IndexRun.pageTextOn || wordId < 0) return 0;
  return WritePageTextWord(wordId, variant);
}

// Copies at most 35 bytes of text into a word buffer.
void CopyWord(char* buffer, const char* text) {
  std::strncpy(buffer, text, kWordBufferSize - 1);
  buffer[kWordBufferSize - 1] = 0;
}

// Only the indexing thread counts words (other threads read the counts):
// a plain increment avoids a locked instruction per word.
void Increment(std::atomic<int32_t>& count) {
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void CountWord() {
  Increment(g_Stats.wordsIndexed);
  Increment(g_Stats.currentPageWords);
}

// The warning for a variant beyond the ones the page-text record can name.
void WarnVariantLimit(const char* baseWord, const char* surface) {
  const int32_t shown = g_Stats.variantLimitWarnings.fetch_add(1);
  if (shown < kVariantWarningsShown)
    LogPrintf(LOG_WARNING,
              "Exceeded limit of %d variants for base word (%s) while adding (%s). Page "
              "context may be inaccurate.",
              kMaxStoredVariants, baseWord, surface);
  else if (shown == kVariantWarningsShown)
    LogPrintf(LOG_WARNING,
              "Exceeded limit of %d variants for base word (%s) while adding (%s). Variant "
              "warnings suppressed from here on.",
              kMaxStoredVariants, baseWord, surface);
}

// Known word: its variant number, adding a new variant while the page text
// is written. lasting: whether the same surface form will always get this
// number (not so past the variant limit, which warns each time, or when the
// variant could not be stored).
int32_t ResolveVariant(DictionaryWord* entry, const char* surface, bool* lasting) {
  *lasting = true;
  DictionaryVariant* last = nullptr;
  int32_t position = 0;
  if (g_IndexSetup.dictionary->FindVariant(entry, surface, &last, &position)) {
    return position;
  }
  if (!g_IndexRun.pageTextOn) return 0;
  *lasting = false;
  if (position > kMaxStoredVariants) {
    WarnVariantLimit(entry->text, surface);
    return 1;
  }
  // A variant that cannot be stored is recorded as the dictionary form.
  if (g_IndexSetup.dictionary->InsertVariant(entry, surface, last) == nullptr) return 0;
  *lasting = true;
  return position;
}

// Adds this page's occurrence to the word's row (merge or append).
void RecordInRow(wordmap_row*& slot, uint32_t baseScore, uint8_t flag, uint64_t position) {
  if (slot == kRowFreed) {
    slot = AllocWordmapRow(GetInitialRowCapacity(g_IndexSetup.dictionary->nextWordId));
    if (slot == nullptr) {
      slot = kRowFreed;
      throw IndexFailure{kRowAllocFailed, RUN_OUT_OF_MEMORY};
    }
  }
  if (!IsRealRow(slot)) return;
  wordmap_row* row = slot;
  const uint32_t page = static_cast<uint32_t>(g_IndexRun.pageCount);
  if (row->count > 0 && row->lastPage == page) {
    const uint32_t last = row->count - 1;
    const float factor = GetScoreFactor(GetRowEntryScore(row, last));
    const uint32_t added = static_cast<uint32_t>(static_cast<float>(baseScore) * factor + 0.5f);
    // The entry keeps the position of the page's first occurrence, also
    // when that is offset 0, the page-text file's first record (a merged
    // position replaces only a 0).
    MergeRowEntry(row, last, added, flag, 0);
    return;
  }
  if (row->count >= row->capacity) {
    const uint32_t capacity =
        GetGrownRowCapacity(row->capacity, g_Config.MaxPagesLimit, g_IndexRun.pageCount);
    wordmap_row* grown = GrowWordmapRow(row, capacity);
    if (grown == nullptr) {
      LogPrintf(LOG_ERROR,
                "Not enough memory to continue indexing more words (indexed %d unique words "
                "only)",
                g_IndexSetup.dictionary->nextWordId);
      StopWordIndexing();
      return;
    }
    slot = row = grown;
  }
  SetRowEntry(row, row->count, static_cast<uint8_t>(baseScore), flag, page, position);
  row->lastPage = page;
  ++row->count;
  g_WordRun.totalWordmapBytes += static_cast<uint64_t>(g_IndexRun.wordmapEntrySize);
}

// An occurrence of a word in the dictionary: its page-text record and its
// entry in the word's row.
void RecordKnownWord(const KnownSurfaceCache::Outcome& word, uint32_t baseScore, uint8_t flag) {
  const uint64_t position = WritePageText(word.id, word.variant);
  RecordInRow(GetWordRow(word.id, word.type), baseScore, flag, position);
}

// A new word with its first entry for this page.
void CreateWordWithRow(const char* normalized, const char* surface, bool isVariant,
                       uint32_t baseScore, uint8_t flag) {
  Dictionary* dictionary = g_IndexSetup.dictionary;
  DictionaryWord* entry = nullptr;
  int32_t id;
  int32_t variant = 0;
  if (isVariant) {
    id = dictionary->InsertWord(normalized, WORDTYPE_VIA_VARIANT, &entry);
    dictionary->InsertVariant(entry, surface, nullptr);
    variant = 1;
  } else {
    id = dictionary->InsertWord(normalized, WORDTYPE_ORDINARY, &entry);
  }
  const uint64_t position = WritePageText(id, variant);
  wordmap_row* row = AllocWordmapRow(GetInitialRowCapacity(dictionary->nextWordId));
  if (row == nullptr) throw IndexFailure{kRowAllocFailed, RUN_OUT_OF_MEMORY};
  SetRowEntry(row, 0, static_cast<uint8_t>(baseScore), flag,
              static_cast<uint32_t>(g_IndexRun.pageCount), position);
  row->lastPage = static_cast<uint32_t>(g_IndexRun.pageCount);
  row->count = 1;
  g_Wordmap[id] = row;
  g_WordRun.totalWordmapBytes +=
      static_cast<uint64_t>(g_IndexRun.wordmapCountWidth + g_IndexRun.wordmapEntrySize);
}

// Inserts a word, already normalised and known to be absent, that collects
// no entries; its ID, or -1 past the unique-words limit.
int32_t InsertSkippedWord(const char* normalized) {
  const int32_t id = g_IndexSetup.dictionary->InsertWord(normalized, WORDTYPE_ORDINARY, nullptr);
  if (g_Config.UseMaxWordsLimit && id >= g_Config.MaxWordsLimit) return -1;
  g_Wordmap[id] = kRowNone;
  return id;
}

// An unknown word that collects no entries.
void AddSkippedOccurrence(const char* normalized, const char* surface, bool isVariant) {
  if (isVariant) {
    WritePageText(AddSkippedWordWithVariant(normalized, surface), 1);
  } else {
    WritePageText(InsertSkippedWord(normalized), 0);
  }
}

// The run limits after a word was recorded: each logs once and stops the run.
void CheckLimits() {
  const int32_t next = g_IndexSetup.dictionary->nextWordId;
  if (next > kMaxWordId) {
    LogMessage("Maximum number of theoretical unique words has been reached.", LOG_ERROR);
    StopWordIndexing();
  } else if (g_Config.UseMaxWordsLimit && next >= g_Config.MaxWordsLimit) {
    LogPrintf(LOG_ERROR, "Maximum number of unique words limit (%d) has been reached.",
              g_Config.MaxWordsLimit);
    StopWordIndexing();
  } else if (g_WordRun.totalWordmapBytes + 50 > g_IndexRun.indexSizeLimit) {
    LogPrintf(LOG_ERROR,
              "The 32-bit address space limitation of your system has been reached (Total "
              "wordmap is exceeding %s in size). Stopping indexing ...",
              g_IndexRun.indexSizeLimit <= 2147483648ull ? "2GB" : "4GB");
    StopWordIndexing();
  }
}

// A page whose number the entry layout cannot store stops the run before
// any of its words is recorded (the number would wrap to another page's).
bool PageFitsLayout() {
  if (static_cast<uint32_t>(g_IndexRun.pageCount) <= MaxRowEntryPage()) return true;
  if (!g_WordRun.pageFieldLimitReached) {
    g_WordRun.pageFieldLimitReached = true;
    LogPrintf(LOG_ERROR,
              "Maximum number of pages the wordmap can refer to (%u) has been reached. "
              "Stopping indexing ...",
              MaxRowEntryPage() + 1);
  }
  StopWordIndexing();
  return false;
}

// Normalises a copy of word into buffer; false when it is empty or already
// in the dictionary.
bool NormalizeNewWord(const char* word, char* buffer) {
  CopyWord(buffer, word);
  if (NormalizeRunWord(buffer) == 0) return false;
  return g_IndexSetup.dictionary->FindWord(buffer, nullptr, nullptr) < 0;
}

// An occurrence of a surface form the known-surface cache does not hold:
// normalised, looked up, and recorded as a known word or as a new one (or
// skipped). False when it normalises to nothing.
bool RecordSurface(const char* surface, size_t surfaceLength, uint32_t baseScore, uint8_t flag) {
  Dictionary* dictionary = g_IndexSetup.dictionary;
  char normalized[kWordBufferSize];
  std::memcpy(normalized, surface, kWordBufferSize);
  if (NormalizeRunWord(normalized) == 0) return false;
  const bool isVariant = std::strcmp(normalized, surface) != 0;

  DictionaryWord* entry = nullptr;
  uint8_t type = 0;
  const int32_t id = dictionary->FindWord(normalized, &entry, &type);
  if (id >= 0) {
    bool lasting = true;
    const KnownSurfaceCache::Outcome known{
        id, type, isVariant ? ResolveVariant(entry, surface, &lasting) : 0};
    if (lasting) g_WordRun.knownSurfaces.Remember(surface, surfaceLength, known);
    RecordKnownWord(known, baseScore, flag);
  } else if (ClassifyWordChar(static_cast<uint8_t>(normalized[0]), nullptr,
                              g_Config.WordJoinChars) == WORDCHAR_PUNCT) {
    if (g_IndexRun.pageTextOn) WritePageText(InsertSkippedWord(normalized), 0);
  } else if (static_cast<int32_t>(surfaceLength) >= g_Config.MinWordLen &&
             !(g_IndexSetup.skipWordWildcard && IsSkipWordPattern(surface))) {
    CreateWordWithRow(normalized, surface, isVariant, baseScore, flag);
  } else {
    AddSkippedOccurrence(normalized, surface, isVariant);
  }
  return true;
}

}  // namespace

uint32_t KnownSurfaceCache::SetOf(const char* surface, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(surface[i])) * 16777619u;
  return (h ^ (h >> 15)) & (kSlots - kWays);
}

bool KnownSurfaceCache::Holds(const Slot& slot, const char* surface, size_t length) {
  return slot.length == length && std::memcmp(slot.text, surface, length) == 0;
}

bool KnownSurfaceCache::Find(const char* surface, size_t length, Outcome* outcome) const {
  if (slots_ == nullptr || length == 0 || length > kMaxSurface) return false;
  const Slot* set = &slots_[SetOf(surface, length)];
  for (uint32_t way = 0; way < kWays; ++way) {
    if (Holds(set[way], surface, length)) {
      *outcome = Outcome{set[way].id, set[way].type, set[way].variant};
      return true;
    }
  }
  return false;
}

void KnownSurfaceCache::Remember(const char* surface, size_t length, const Outcome& outcome) {
  if (length == 0 || length > kMaxSurface || outcome.variant < 0 || outcome.variant > 255) return;
  if (slots_ == nullptr) slots_.reset(new Slot[kSlots]);
  Slot* set = &slots_[SetOf(surface, length)];
  // The newest surface goes first, the others move one way on (the last
  // one's surface, or this surface's older copy, is dropped).
  uint32_t drop = kWays - 1;
  for (uint32_t way = 0; way < kWays - 1; ++way) {
    if (Holds(set[way], surface, length)) {
      drop = way;
      break;
    }
  }
  for (uint32_t way = drop; way > 0; --way) set[way] = set[way - 1];
  Slot& slot = set[0];
  slot.length = static_cast<uint8_t>(length);
  slot.type = outcome.type;
  slot.variant = static_cast<uint8_t>(outcome.variant);
  slot.id = outcome.id;
  std::memcpy(slot.text, surface, length);
}

void ResetWordIndexingRun() {
  g_WordRun = WordIndexingRun();
  g_WordRun.wordCase = &WordCase::ForCodePage(g_Config.UseUTF8 ? kCodePageUtf8 : g_Config.Codepage);
  for (int i = 0; i < kSkipWordRows && g_Config.SkipWords[i].Word[0] != 0; ++i) {
    const char* row = g_Config.SkipWords[i].Word;
    if (row[0] != '*') continue;
    std::string pattern(row + 1);
    pattern.resize(g_WordRun.wordCase->LowerCase(&pattern[0]));
    g_WordRun.skipPatterns.push_back(pattern);
  }
}

WordNormalization RunWordNormalization() {
  WordNormalization how;
  how.accents = g_Config.MapAccents ? g_IndexSetup.accents : nullptr;
  how.toLower = !g_Config.NoToLower;
  how.wordCase = g_WordRun.wordCase;
  how.joinChars = g_Config.WordJoinChars;
  how.stemmer = g_IndexSetup.stemmer;
  return how;
}

int32_t NormalizeRunWord(char* word) { return NormalizeWord(word, RunWordNormalization()); }

void BeginTextBlock(int32_t length) {
  g_Page.words.textLength = length;
  g_Page.words.positionCounter = 0;
  g_Page.words.previousLevel = 0;
}

void FillScoreFactors(float* table) {
  for (int32_t s = 0; s < kScoreFactorCount; ++s) {
    float f;
    if (s <= 9) f = 1.0f;
    else if (s <= 19) f = 0.8f;
    else if (s <= 49) f = 0.7f;
    else if (s <= 79) f = 0.6f;
    else if (s <= 99) f = 0.5f;
    else if (s <= 129) f = 0.4f;
    else if (s <= 159) f = 0.2f;
    else if (s <= 179) f = 0.1f;
    else if (s <= 189) f = 0.08f;
    else if (s <= 253) f = 0.05f;
    else f = 0.0f;
    table[s] = f;
  }
}

float GetScoreFactor(uint32_t score) {
  if (g_ScoreFactors == nullptr || score >= static_cast<uint32_t>(kScoreFactorCount)) return 0.0f;
  return g_ScoreFactors[score];
}

int32_t NextContextLevel() {
  PageWordState& s = g_Page.words;
  int32_t level;
  if (s.forcedLevel >= 0) {
    level = s.forcedLevel;
  } else {
    const int32_t span = s.textLength - s.blankedBytes;
    float ratio = span > 0 ? static_cast<float>(s.positionCounter) / static_cast<float>(span) : 1.0f;
    if (ratio > 1.0f) ratio = 1.0f;
    level = static_cast<int32_t>(ratio * 6.0f + 0.5f) + 1;
  }
  if (s.previousLevel > 0 && level > s.previousLevel + 1) level = s.previousLevel + 1;
  s.previousLevel = level;
  return level;
}

void AddWord(const char* word, int32_t length, int32_t weight, int32_t punctuationSet) {
  if (g_WordRun.wordIndexingStopped || g_IndexSetup.dictionary == nullptr || length <= 0) return;

  if (length == 1) {
    const int32_t id = GetPunctuationWordId(static_cast<uint8_t>(word[0]), punctuationSet);
    if (id >= kFirstPunctuationId && id < kFirstWordId) {
      WritePageText(id, 0);
      return;
    }
  }
  if (!PageFitsLayout()) return;

  const int32_t level = NextContextLevel();
  const uint8_t flag = static_cast<uint8_t>(128u >> level);
  const uint32_t baseScore = static_cast<uint32_t>(weight + 6 < 1 ? 1 : weight + 6) & 0xFF;

  // The surface form is the word's first 35 bytes (CopyWord).
  const size_t surfaceLength = strnlen(word, kWordBufferSize - 1);
  KnownSurfaceCache::Outcome known;
  if (g_WordRun.knownSurfaces.Find(word, surfaceLength, &known)) {
    RecordKnownWord(known, baseScore, flag);
  } else {
    char surface[kWordBufferSize];
    CopyWord(surface, word);
    if (!RecordSurface(surface, surfaceLength, baseScore, flag)) return;
  }
  if (g_WordRun.wordIndexingStopped) return;  // the row could not grow
  CheckLimits();
  CountWord();
}

int32_t AddSkippedWord(const char* word) {
  char buffer[kWordBufferSize];
  if (!NormalizeNewWord(word, buffer)) return -1;
  return InsertSkippedWord(buffer);
}

int32_t AddSkippedWordWithVariant(const char* normalized, const char* surface) {
  Dictionary* dictionary = g_IndexSetup.dictionary;
  DictionaryWord* entry = nullptr;
  const int32_t id = dictionary->InsertWord(normalized, WORDTYPE_ORDINARY, &entry);
  g_Wordmap[id] = kRowNone;
  dictionary->InsertVariant(entry, surface, nullptr);
  return id;
}

bool AddSynonymBaseWord(const char* word, int32_t* id) {
  char buffer[kWordBufferSize];
  if (!NormalizeNewWord(word, buffer)) return false;
  Dictionary* dictionary = g_IndexSetup.dictionary;
  const int32_t newId = dictionary->InsertWord(buffer, WORDTYPE_SYNONYM_BASE, nullptr);
  wordmap_row* row = AllocWordmapRow(GetInitialRowCapacity(dictionary->nextWordId));
  if (row == nullptr) throw IndexFailure{kRowAllocFailed, RUN_OUT_OF_MEMORY};
  g_Wordmap[newId] = row;
  if (id != nullptr) *id = newId;
  return true;
}

int32_t AddSynonymWord(const char* word, int32_t baseId) {
  char buffer[kWordBufferSize];
  if (!NormalizeNewWord(word, buffer)) return -1;
  Dictionary* dictionary = g_IndexSetup.dictionary;
  const int32_t id = dictionary->InsertWord(buffer, WORDTYPE_SYNONYM, nullptr);
  g_Wordmap[id];  // the row array covers the new ID
  return g_Wordmap.LinkRow(id, baseId) ? id : -1;
}

bool IsSkipWordPattern(const char* word) {
  char lowered[kWordBufferSize];
  CopyWord(lowered, word);
  MakeLowercase(lowered, g_WordRun.wordCase);
  for (const std::string& pattern : g_WordRun.skipPatterns)
    if (std::strstr(lowered, pattern.c_str()) != nullptr) return true;
  return false;
}
