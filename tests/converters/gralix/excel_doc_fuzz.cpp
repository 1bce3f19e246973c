// Any bytes as an Excel workbook: loaded or refused, and the text of what
// loads is collected and written as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converters/gralix/excel_doc.h"
#include "converters/officedoc/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::gralix::ExcelDoc doc;
  if (doc.LoadDocFromMemory(std::vector<uint8_t>(data, data + size)) == 0) {
    std::wstring text;
    doc.GetDocumentText(text);
    vesk::officedoc::WideToUtf8(text);
  }
  return 0;
}
