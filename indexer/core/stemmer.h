// The run's stemmer: a Snowball stemmer through libstemmer, or the built-in
// Porter stemmer. Exactly one of the two handles is set.
#pragma once

#include <cstdint>
#include <memory>

struct sb_stemmer;
struct PorterStemmer;

class Stemmer {
 public:
  // With useSnowball: throws "Invalid stemming algorithm selected" for a
  // language index outside 0 to 15 and "Unable to initialize stemmer" when
  // libstemmer has no stemmer for the language and encoding (see
  // stemmer_names.h). Without: the Porter stemmer; the arguments are unused.
  Stemmer(bool useSnowball, int32_t languageIndex, bool utf8);
  virtual ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  // Writes the stem of word[0..length) into out (zero-terminated) and returns
  // true. False, out untouched, when out is null, when the word holds a
  // character of the exclusion set (HasStemExclusionChar), or when Snowball
  // gives no stem or one longer than outSize. Not safe for concurrent calls
  // (word indexing remembers the outcome of repeated words itself).
  bool StemWord(const char* word, int32_t length, char* out, int32_t outSize);

  sb_stemmer* snowball = nullptr;
  PorterStemmer* porter = nullptr;

 private:
  struct Result {
    bool stemmed = false;
    int32_t need = 0;  // the smallest outSize that takes the stem
    const char* text = nullptr;
    int32_t length = 0;
  };
  // The stem of the word; text stays valid until the next call.
  Result Compute(const char* word, int32_t length);

  std::unique_ptr<char[]> porterBuffer_;
  int32_t porterBufferSize_ = 0;
};
