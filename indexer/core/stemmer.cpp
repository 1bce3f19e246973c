// The run's stemmer (see stemmer.h).
#include "indexer/core/stemmer.h"

#include <libstemmer.h>

#include <cstring>

#include "indexer/core/porter_stemmer.h"
#include "indexer/core/stemmer_names.h"
#include "indexer/platform/index_failure.h"

namespace {

// Words and stems up to this length are remembered; the dictionary's words
// are at most 35 bytes.
constexpr int32_t kCachedLength = 35;
constexpr uint32_t kCacheSlots = 8192;  // a power of two

uint32_t CacheIndex(const char* word, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(word[i])) * 16777619u;
  return (h ^ (h >> 15)) & (kCacheSlots - 1);
}

}  // namespace

// One remembered word: its outcome and, when stemmed, its stem.
struct Stemmer::CacheSlot {
  uint8_t state = 0;  // 0 empty, 1 no stem, 2 stemmed
  uint8_t wordLength = 0;
  uint8_t stemLength = 0;
  uint8_t need = 0;
  char word[kCachedLength];
  char stem[kCachedLength];
};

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

Stemmer::Result Stemmer::Compute(const char* word, int32_t length) {
  Result result;
  if (HasStemExclusionChar(word, static_cast<size_t>(length))) return result;
  if (snowball != nullptr) {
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
  result.length = end < k ? end + 1 : length;
  result.need = length;  // the word itself must fit out
  return result;
}

bool Stemmer::StemWord(const char* word, int32_t length, char* out, int32_t outSize) {
  if (out == nullptr || length <= 0 || outSize <= 0) return false;
  CacheSlot* slot = nullptr;
  Result result;
  if (length <= kCachedLength) {
    if (cache_ == nullptr) cache_.reset(new CacheSlot[kCacheSlots]);
    slot = &cache_[CacheIndex(word, length)];
    if (slot->state != 0 && slot->wordLength == length &&
        std::memcmp(slot->word, word, static_cast<size_t>(length)) == 0) {
      result.stemmed = slot->state == 2;
      result.text = slot->stem;
      result.length = slot->stemLength;
      result.need = slot->need;
      slot = nullptr;  // nothing to remember
    }
  }
  if (slot != nullptr || length > kCachedLength) {
    result = Compute(word, length);
    if (slot != nullptr && result.length <= kCachedLength && result.need <= kCachedLength) {
      slot->state = result.stemmed ? 2 : 1;
      slot->wordLength = static_cast<uint8_t>(length);
      slot->stemLength = static_cast<uint8_t>(result.length);
      slot->need = static_cast<uint8_t>(result.need);
      std::memcpy(slot->word, word, static_cast<size_t>(length));
      if (result.stemmed) std::memcpy(slot->stem, result.text, static_cast<size_t>(result.length));
    }
  }
  if (!result.stemmed || result.need > outSize) return false;
  std::memcpy(out, result.text, static_cast<size_t>(result.length));
  out[result.length] = 0;  // out holds outSize + 1 bytes
  return true;
}
