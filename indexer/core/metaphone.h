// Phonetic keys of the spelling suggestions. The indexer's spelling file and
// the search program's suggestions both call this one function, so a query
// word finds the keys of indexed words that sound alike.
#pragma once

#include <cstdint>

// Writes the key of word into out and returns true when the key is not
// empty. Only the ASCII letters of the word count. out must hold
// maxLength + 2 bytes: an X at the last position codes as two letters.
// Both programs use maxLength 4.
bool MetaphoneKey(const char* word, char* out, int32_t maxLength);
