// Any bytes as a presentation: loaded or refused, and the record walk of
// what loads ends, with and without placeholder text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converters/officedoc/code_page.h"
#include "converters/slankor/ppt_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool placeholders : {true, false}) {
    vesk::slankor::PPTDoc doc;
    if (doc.LoadDocFromMemory(std::vector<uint8_t>(data, data + size)) != 0) return 0;
    std::wstring text;
    doc.GetDocumentText(text, placeholders);
    vesk::officedoc::WideToUtf8(text);
  }
  return 0;
}
