// The built-in Porter stemmer (the published algorithm in the form of its
// reference implementation, with its "bli" -> "ble" and "logi" -> "log"
// rules). Bytes outside 'a' to 'z' count as consonants.
#pragma once

#include <cstdint>

struct PorterStemmer {
  char* b = nullptr;  // the word being stemmed
  int32_t k = 0;      // end index
  int32_t j = 0;      // work index
};

PorterStemmer* PorterCreate();
void PorterFree(PorterStemmer* state);
// Stems buffer[0..k] in place and returns the new end index; a word with k
// below 2 (one or two letters) is returned unchanged.
int32_t PorterStem(PorterStemmer* state, char* buffer, int32_t k);
