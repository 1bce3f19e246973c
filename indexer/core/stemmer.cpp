// The run's stemmer (see stemmer.h).
#include "indexer/core/stemmer.h"

#include <libstemmer.h>

#include <cstring>

#include "indexer/core/porter_stemmer.h"
#include "indexer/core/stemmer_names.h"

Stemmer::Stemmer(bool useSnowball, int32_t languageIndex, bool utf8) {
  if (useSnowball) {
    if (StemmerLanguageName(languageIndex) == nullptr) throw "Invalid stemming algorithm selected";
    snowball = CreateSnowballStemmer(languageIndex, utf8);
    if (snowball == nullptr) throw "Unable to initialize stemmer";
  } else {
    porter = PorterCreate();
    if (porter == nullptr) throw "Unable to initialize stemmer";
  }
}

Stemmer::~Stemmer() {
  if (snowball != nullptr) sb_stemmer_delete(snowball);
  if (porter != nullptr) PorterFree(porter);
}

bool Stemmer::StemWord(const char* word, int32_t length, char* out, int32_t outSize) {
  if (out == nullptr || length <= 0 || outSize <= 0) return false;
  if (HasStemExclusionChar(word, static_cast<size_t>(length))) return false;
  if (snowball != nullptr) {
    const sb_symbol* stem =
        sb_stemmer_stem(snowball, reinterpret_cast<const sb_symbol*>(word), length);
    if (stem == nullptr) return false;
    const int stemLength = sb_stemmer_length(snowball);
    if (stemLength > outSize) return false;
    std::memcpy(out, stem, static_cast<size_t>(stemLength));
    out[stemLength] = 0;  // out holds outSize + 1 bytes
    return true;
  }
  if (porter == nullptr || length > outSize) return false;
  std::memcpy(out, word, static_cast<size_t>(length));
  out[length] = 0;
  const int32_t k = length - 1;
  const int32_t end = PorterStem(porter, out, k);
  if (end < k) out[end + 1] = 0;
  return true;
}
