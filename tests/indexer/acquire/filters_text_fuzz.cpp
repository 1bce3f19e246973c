// Any bytes as a URL, path or libmagic description: the extension helpers,
// the local-file-name mapping and the description table stay in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "indexer/acquire/filters.h"
#include "indexer/platform/magic_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first zero byte, as the callers see it
  char extension[kUrlExtensionSize];
  GetUrlExtension(text.c_str(), extension, sizeof extension);
  char small[4];
  GetUrlExtension(text.c_str(), small, sizeof small);
  std::string copy = text;
  GetUrlExtensionCut(&copy[0], extension, sizeof extension);
  char local[300];
  GetLocalFileNameForUrl("/d/", text.c_str(), local, sizeof local);
  MapMagicDescription(text.c_str());
  return 0;
}
