// The Snowball stemmer choice shared by the indexer and the search program:
// language index (#STEMALGO / StemmingAlgo) to libstemmer's algorithm name,
// the encoding name by the UTF-8 setting, and the set of characters that keep
// a word from being stemmed.
#pragma once

#include <cstddef>
#include <cstdint>

struct sb_stemmer;

constexpr int32_t kStemmerLanguageCount = 16;

// "danish", "dutch", "english", "finnish", "french", "german", "hungarian",
// "italian", "norwegian", "porter", "portuguese", "romanian", "russian",
// "spanish", "swedish", "turkish" for 0 to 15; nullptr otherwise.
const char* StemmerLanguageName(int32_t languageIndex);

// "UTF_8" when utf8; else "ISO_8859_2" for 11 (romanian), "KOI8_R" for 12
// (russian), "ISO_8859_1" for every other index.
const char* StemmerEncodingName(int32_t languageIndex, bool utf8);

// sb_stemmer_new for the language and encoding above; nullptr for an index
// outside 0 to 15 or a pair the linked library lacks (the library has no
// 8-bit hungarian or turkish). Delete with sb_stemmer_delete.
sb_stemmer* CreateSnowballStemmer(int32_t languageIndex, bool utf8);

// True when one of the first length bytes is a digit or one of the ASCII
// characters ` - = [ ] \ ; ' , . / ~ ! @ # $ % ^ & * _ + | : " < > ?
// Such words are never stemmed.
bool HasStemExclusionChar(const char* word, size_t length);
