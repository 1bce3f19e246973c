// Dictionary form of a word (see word_normalizer.h).
#include "indexer/core/word_normalizer.h"

#include <cstring>

#include "indexer/core/stemmer.h"

// False covers two cases: nothing was replaced, or the mapped text did not fit. NormalizeWord
// ignores the result and carries on with whatever the word then holds.
bool MapAccents(char* word, const AccentTable& accents) {
  bool fitted = true;
  const bool replaced = accents.Map(word, kMaxAccentMappedLength, &fitted);
  return replaced && fitted;
}

size_t MakeLowercase(char* text, const WordCase* wordCase) {
  if (wordCase != nullptr) return wordCase->LowerCase(text);
  LowerCaseAscii(text);
  return std::strlen(text);
}

int32_t NormalizeWord(char* word, const WordNormalization& how) {
  int32_t length = -1;  // known once the word is lower-cased
  if (how.accents != nullptr) MapAccents(word, *how.accents);
  // The test for an empty word matters: strchr also finds the terminating zero, so an empty word
  // would otherwise count as starting with a join character.
  if (how.toLower && word[0] != 0) {
    const bool letterOrDigit = how.wordCase != nullptr
                                   ? how.wordCase->StartsWithLetterOrDigit(word)
                                   : ((word[0] >= '0' && word[0] <= '9') ||
                                      ((word[0] | 0x20) >= 'a' && (word[0] | 0x20) <= 'z'));
    const bool joinChar =
        how.joinChars != nullptr && std::strchr(how.joinChars, word[0]) != nullptr;
    if (letterOrDigit || joinChar) length = static_cast<int32_t>(MakeLowercase(word, how.wordCase));
  }
  // Still -1 when lower-casing was off or skipped because of the first character.
  if (length < 0) length = static_cast<int32_t>(std::strlen(word));
  if (how.stemmer != nullptr && length > 0) {
    char stem[kWordBufferSize] = {};
    // The limit of 35 leaves the last byte of the zeroed buffer as terminator. The copy below
    // moves all 36 bytes, so word must really be a buffer of kWordBufferSize.
    if (how.stemmer->StemWord(word, length, stem, kWordBufferSize - 1)) {
      std::memcpy(word, stem, kWordBufferSize);
      length = static_cast<int32_t>(std::strlen(word));
    }
  }
  return length;
}
