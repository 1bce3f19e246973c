// The spelling data for the search program's suggestions: for each phonetic
// key (MetaphoneKey, maximum length 4) of the run's indexed words, the IDs of
// up to three words with that key, those on the most pages first kept.
// Written as vesk_spelling.tmp (lines "KEY ID[ ID[ ID]]", sorted by key in
// byte order); finalisation renames it.
#pragma once

#include <cstdint>

// One key's entry: the key and three (page count, word ID) pairs, 0 when
// empty.
struct SpellingEntry {
  char key[8];
  int32_t pairs[3][2];
};
static_assert(sizeof(SpellingEntry) == 32, "32-byte spelling entry");

// Byte order of two entries' keys (the file's order).
int CompareSpellingEntries(const SpellingEntry& a, const SpellingEntry& b);

// Keeps a word with its page count in the entry: it replaces the first of
// the three pairs whose count is lower than its own; when none is lower it
// is not kept.
void KeepSpellingWord(SpellingEntry& entry, int32_t pageCount, int32_t wordId);

// Walks the dictionary (words whose row has entries) and writes the file;
// the number of lines goes to g_Stats.spellingEntries. False (with the
// message logged) when the table or the file fails.
bool WriteSpellingFile(const char* outputFolder);
