// The word index beside the dictionary (vesk_wordindex; layout in
// index_format.h): what a line's key is, the order of the entries, and the
// one function that writes the file from a finished dictionary. The indexer
// writes it and the search program reads it through these same definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of the key of the dictionary line at line: up to its first blank, CR
// or LF. The line must end with a LF.
inline size_t DictionaryKeyLength(const char* line) {
  const char* p = line;
  while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
  return static_cast<size_t>(p - line);
}

// Below, equal to or above 0 as key a sorts before, with or after key b:
// unsigned bytes, a key before every longer key it begins.
int CompareDictionaryKeys(const char* a, size_t aLength, const char* b, size_t bLength);

// The whole word index of the dictionary bytes [data, data + size). A
// dictionary that is not laid out as the indexer writes it gets the header
// with 0 IDs.
std::vector<uint8_t> BuildDictionaryLookup(const char* data, size_t size);

// Writes the word index of the dictionary file at dictionaryPath to
// lookupPath (replacing it). False when the dictionary could not be read or
// the word index not written whole.
bool WriteDictionaryLookup(const std::string& dictionaryPath, const std::string& lookupPath);
