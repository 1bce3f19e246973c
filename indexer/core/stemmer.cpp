// The run's stemmer (see stemmer.h).
#include "indexer/core/stemmer.h"

#include <libstemmer.h>

#include <cstring>

#include "indexer/core/porter_stemmer.h"
#include "indexer/core/stemmer_names.h"
#include "indexer/platform/index_failure.h"

// The language is checked first so that an unknown index and a stemmer that libstemmer cannot
// create give different messages.
Stemmer::Stemmer(bool useSnowball, int32_t languageIndex, bool utf8) {
  if (useSnowball) {
    if (StemmerLanguageName(languageIndex) == nullptr) {
      throw IndexFailure{"Invalid stemming algorithm selected", RUN_FAILED};
    }
    snowball = CreateSnowballStemmer(languageIndex, utf8);
    if (snowball == nullptr) throw IndexFailure{"Unable to initialize stemmer", RUN_FAILED};
  } else {
    porter = PorterCreate();
    if (porter == nullptr) throw IndexFailure{"Unable to initialize stemmer", RUN_FAILED};
  }
}

Stemmer::~Stemmer() {
  if (snowball != nullptr) sb_stemmer_delete(snowball);
  if (porter != nullptr) PorterFree(porter);
}

// Expects a length above 0, which StemWord checks. A Result returned as it was constructed, with
// stemmed false, means no stem.
Stemmer::Result Stemmer::Compute(const char* word, int32_t length) {
  Result result;
  if (HasStemExclusionChar(word, static_cast<size_t>(length))) return result;
  if (snowball != nullptr) {
    // The text belongs to libstemmer and is overwritten by its next call, so StemWord copies it at
    // once.
    const sb_symbol* stem =
        sb_stemmer_stem(snowball, reinterpret_cast<const sb_symbol*>(word), length);
    if (stem == nullptr) return result;
    result.stemmed = true;
    result.text = reinterpret_cast<const char*>(stem);
    result.length = sb_stemmer_length(snowball);
    result.need = result.length;
    return result;
  }
  if (porter == nullptr) return result;
  // The Porter stemmer works in place, so it gets a copy of the word. The buffer only grows and is
  // reused between calls.
  if (length + 1 > porterBufferSize_) {
    porterBuffer_.reset(new char[static_cast<size_t>(length) + 1]);
    porterBufferSize_ = length + 1;
  }
  char* buffer = porterBuffer_.get();
  std::memcpy(buffer, word, static_cast<size_t>(length));
  buffer[length] = 0;
  const int32_t k = length - 1;
  const int32_t end = PorterStem(porter, buffer, k);
  result.stemmed = true;
  result.text = buffer;
  // PorterStem takes and returns the index of the last character. For "cats", k is 3 and an end of
  // 2 gives length 3, "cat".
  result.length = end < k ? end + 1 : length;
  result.need = length;  // the word itself must fit out
  return result;
}

bool Stemmer::StemWord(const char* word, int32_t length, char* out, int32_t outSize) {
  if (out == nullptr || length <= 0 || outSize <= 0) return false;
  const Result result = Compute(word, length);
  // For Porter, need is the length of the word, so "cats" is refused with an outSize of 3 although
  // "cat" would fit.
  if (!result.stemmed || result.need > outSize) return false;
  std::memcpy(out, result.text, static_cast<size_t>(result.length));
  out[result.length] = 0;  // out holds outSize + 1 bytes
  return true;
}
