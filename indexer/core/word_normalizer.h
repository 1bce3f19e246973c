// Dictionary form of a word: accents mapped, lower-cased, stemmed; and the
// special dictionary words that index set-up loads before the first page
// (skipped words, synonym groups).
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/core/accent_table.h"
#include "indexer/core/word_case.h"

class Stemmer;
class Dictionary;
class Wordmap;

constexpr int32_t kWordBufferSize = 36;   // 35 bytes of text and a zero
constexpr int32_t kMaxAccentMappedLength = 34;

// What NormalizeWord applies. The run's instance is g_WordRun.normalization
// (word_indexing.h); tests and tools may build their own.
struct WordNormalization {
  const AccentTable* accents = nullptr;  // #MAPACCENTS on: the run's table
  bool toLower = true;                   // #NO_TOLOWER off
  const WordCase* wordCase = nullptr;    // the run's encoding; null = ASCII
  const char* joinChars = "";            // #WORDJOINCHARS
  Stemmer* stemmer = nullptr;            // null: no stemming
};

// Brings the word (a zero-terminated text of at most 35 bytes in a buffer of
// kWordBufferSize bytes) to its dictionary form in place; returns its new
// length (0 = rejected).
int32_t NormalizeWord(char* word, const WordNormalization& how);

// MapAccents with the 34-byte bound; see AccentTable::Map.
bool MapAccents(char* word, const AccentTable& accents);

// Lower-cases the text in place by the encoding's table; returns its new
// length.
size_t MakeLowercase(char* text, const WordCase* wordCase);
