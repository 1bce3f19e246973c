// Snowball stemmer choice shared by the indexer and the search program.
#include "indexer/core/stemmer_names.h"

#include <libstemmer.h>

namespace {
// The position in this list is the language index, so moving an entry would also break the tests
// for 11 and 12 in StemmerEncodingName.
const char* const kLanguages[kStemmerLanguageCount] = {
    "danish",    "dutch",  "english",    "finnish",  "french",  "german",
    "hungarian", "italian", "norwegian", "porter",   "portuguese", "romanian",
    "russian",   "spanish", "swedish",   "turkish",
};
}  // namespace

const char* StemmerLanguageName(int32_t languageIndex) {
  if (languageIndex < 0 || languageIndex >= kStemmerLanguageCount) return nullptr;
  return kLanguages[languageIndex];
}

const char* StemmerEncodingName(int32_t languageIndex, bool utf8) {
  if (utf8) return "UTF_8";
  if (languageIndex == 11) return "ISO_8859_2";
  if (languageIndex == 12) return "KOI8_R";
  return "ISO_8859_1";
}

sb_stemmer* CreateSnowballStemmer(int32_t languageIndex, bool utf8) {
  const char* language = StemmerLanguageName(languageIndex);
  if (language == nullptr) return nullptr;
  return sb_stemmer_new(language, StemmerEncodingName(languageIndex, utf8));
}

bool HasStemExclusionChar(const char* word, size_t length) {
  static constexpr char kExcluded[] = "`1234567890-=[]\\;',./~!@#$%^&*_+|:\"<>?";
  static_assert(sizeof(kExcluded) - 1 == 38, "38 characters keep a word unstemmed");
  // Built once, on the first call, so each later test of a byte is a single array lookup.
  static const struct Table {
    bool excluded[256] = {};
    Table() {
      for (const char* c = kExcluded; *c != 0; ++c) excluded[static_cast<unsigned char>(*c)] = true;
    }
  } table;
  // The unsigned cast puts bytes from 0x80 up at 128 to 255, where no entry is set, so non-ASCII
  // letters never block stemming. A length of 0 gives false.
  for (size_t i = 0; i < length; ++i)
    if (table.excluded[static_cast<unsigned char>(word[i])]) return true;
  return false;
}
