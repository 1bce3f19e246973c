// Language files of any bytes: reading never fails unsafely, and every entry
// it keeps respects the name and text limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "indexer/core/language_file.h"
#include "indexer/core/settings_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  LanguageFile language;
  language.Read(file);
  std::fclose(file);
  for (const LanguageFile::Entry& entry : language.Entries()) {
    if (entry.name.size() > static_cast<size_t>(kLanguageNameMax) ||
        entry.text.size() > static_cast<size_t>(kLanguageTextMax) ||
        entry.name.compare(0, 4, "STR_") != 0 || entry.slot >= STR_COUNT)
      std::abort();
  }
  return 0;
}
