// Fuzzes word normalisation with every option, the UTF-8 lower-casing and
// the Metaphone key: no input may overrun a buffer, and the results keep
// their promised lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/core/accent_table.h"
#include "indexer/core/metaphone.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/word_case.h"
#include "indexer/core/word_normalizer.h"

namespace {

// Held in a static by the fuzz entry point, so the tables and stemmers are built once and reused
// for each input.
struct Setup {
  AccentTable utf8Accents = AccentTable::Build(AccentTable::Groups(), 65001);
  AccentTable latinAccents = AccentTable::Build(AccentTable::Groups(), 1252);
  Stemmer porter{false, 0, false};
  Stemmer english{true, 2, true};
  Stemmer russian{true, 12, false};
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // After this cut text.size() equals the C string length, which the lower-casing check below
  // relies on.
  text = text.c_str();  // up to the first zero byte

  char word[kWordBufferSize] = {};
  // Copies at most kWordBufferSize - 1 bytes into a zeroed buffer, so a long input is cut and
  // still terminated.
  std::strncpy(word, text.c_str(), kWordBufferSize - 1);
  WordNormalization how;
  const bool utf8 = options & 1;
  // Bit 1 matters only when bit 0 is clear. Options 0x4D, for example, mean UTF-8 with accents and
  // lower-casing, no join characters and stemmer 2, the English one.
  how.wordCase = &WordCase::ForCodePage(utf8 ? 65001 : ((options & 2) ? 1251 : 1252));
  how.accents = (options & 4) ? (utf8 ? &setup.utf8Accents : &setup.latinAccents) : nullptr;
  how.toLower = options & 8;
  how.joinChars = (options & 16) ? "_-#" : "";
  Stemmer* stemmers[] = {nullptr, &setup.porter, &setup.english, &setup.russian};
  how.stemmer = stemmers[(options >> 5) & 3];
  const int32_t length = NormalizeWord(word, how);
  Check(length >= 0 && length <= kWordBufferSize - 1);
  Check(static_cast<size_t>(length) == std::strlen(word));

  std::string lower = text;
  // Works in place, so the result must never grow past the input.
  const size_t lowered = LowerCaseUtf8(&lower[0]);
  Check(lowered <= text.size() && lowered == std::strlen(lower.c_str()));

  char key[8];
  // The fill byte marks untouched space. With maximum length 4, a key of up to 5 characters and
  // its terminator use bytes 0 to 5, so bytes 6 and 7 must keep the fill even when no key is made.
  std::memset(key, 0x7f, sizeof key);
  if (MetaphoneKey(text.c_str(), key, 4)) Check(std::strlen(key) >= 1 && std::strlen(key) <= 5);
  Check(key[6] == 0x7f && key[7] == 0x7f);  // never beyond maximum length + 2
  return 0;
}
