/*
 * Groups the indexed words by phonetic key and writes one line of word IDs for each key.
 * WriteSpellingFile walks the dictionary's word pool, gathers entries in a vector with a hash map
 * from key to position, then sorts the vector and writes it under the temporary name.
 * KeepSpellingWord decides which words stay when several share a key. A failure it detects sets
 * g_IndexRun.writeFailed as well as returning false.
 */
#include "indexer/core/spelling_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexer/core/dictionary.h"
#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/metaphone.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/logging.h"

int CompareSpellingEntries(const SpellingEntry& a, const SpellingEntry& b) {
  return std::strcmp(a.key, b.key);
}

// Keeps the counts in descending order. An empty pair has count 0, so any word with pages can take
// it. Equal counts do not replace each other: a second word on 5 pages turns 5,0,0 into 5,5,0, and
// the earlier word stays first.
void KeepSpellingWord(SpellingEntry& entry, int32_t pageCount, int32_t wordId) {
  for (int32_t (&pair)[2] : entry.pairs) {
    if (pair[0] < pageCount) {
      pair[0] = pageCount;
      pair[1] = wordId;
      return;
    }
  }
}

bool WriteSpellingFile(const char* outputFolder) {
  const Dictionary* dictionary = g_IndexSetup.dictionary;
  std::vector<SpellingEntry> entries;
  std::unordered_map<std::string, size_t> byKey;
  try {
    if (dictionary != nullptr) {
      // One slot for each word ID handed out, as a word adds at most one entry. Reserving here
      // brings the large allocations under the catch below.
      size_t words = static_cast<size_t>(dictionary->nextWordId - kFirstWordId);
      entries.reserve(words);
      byKey.reserve(words);
    }
  } catch (...) {
    LogMessage("Error: Could not allocate memory for spelling table", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  if (dictionary != nullptr && dictionary->wordPool.base != nullptr) {
    const char* base = dictionary->wordPool.base;
    for (uint64_t at = 0; at < dictionary->wordPool.writePos;) {
      const DictionaryWord* word = reinterpret_cast<const DictionaryWord*>(base + at);
      // Records vary in size, so the step comes from the record itself. It is taken before the
      // checks, so that each continue below still moves on.
      at += Dictionary::WordEntrySize(word);
      wordmap_row* row = GetWordRow(static_cast<int32_t>(word->wordId), word->type);
      if (!IsRealRow(row) || row->count == 0) continue;
      const char* text = word->text;
      // The key is then made from the first variant's text, while the ID stored is still that of
      // the word.
      if (word->type == WORDTYPE_VIA_VARIANT && word->firstVariant != 0) {
        text = dictionary->VariantAt(word->firstVariant)->text;
      }
      char key[kSpellingKeyMaxLen + 3] = {};
      if (!MetaphoneKey(text, key, kSpellingKeyMaxLen)) continue;
      int32_t pages = static_cast<int32_t>(row->count);
      auto found = byKey.find(key);
      if (found == byKey.end()) {
        SpellingEntry entry = {};
        std::snprintf(entry.key, sizeof entry.key, "%s", key);
        entry.pairs[0][0] = pages;
        entry.pairs[0][1] = static_cast<int32_t>(word->wordId);
        // The size before push_back is the position the new entry is about to get.
        byKey.emplace(key, entries.size());
        entries.push_back(entry);
      } else {
        KeepSpellingWord(entries[found->second], pages, static_cast<int32_t>(word->wordId));
      }
    }
  }
  // Sorting moves the entries and makes the positions in byKey stale, so it must come after the
  // last lookup.
  std::sort(entries.begin(), entries.end(), [](const SpellingEntry& a, const SpellingEntry& b) {
    return CompareSpellingEntries(a, b) < 0;
  });

  FILE* file = OpenIndexOutputFile(outputFolder, kSpellingTempName, "w");
  if (file == nullptr) {
    LogMessage("Error: Could not open vesk_spelling.vdat file for writing", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  for (const SpellingEntry& entry : entries) {
    std::fprintf(file, kSpellingFirstFormat, entry.key, entry.pairs[0][1]);
    // Pair 0 is filled when the entry is created; a later pair still holding ID 0 is unused and is
    // left out of the line.
    for (int p = 1; p < 3; ++p) {
      if (entry.pairs[p][1] > 0) std::fprintf(file, kSpellingMoreFormat, entry.pairs[p][1]);
    }
    std::fputc('\n', file);
  }
  bool ok = std::ferror(file) == 0;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    LogMessage("Error: Failed to write vesk_spelling.tmp (disk full or file not writable)",
               LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  g_Stats.spellingEntries = static_cast<int32_t>(entries.size());
  LogMessage("Created spelling data file (vesk_spelling.vdat)", LOG_FILEIO);
  return true;
}
