// Drives the XML text helpers of pennmoor with arbitrary member bytes: the
// document filter, the head block, the shared strings and the cells of a
// sheet read through the strings that the same bytes give.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converters/pennmoor/office_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = fopen("/dev/null", "w");
  if (!sink) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string document = input;
  WriteStrippedText(&document[0], document.size(), sink);
  std::string core = input;
  WriteMetaHead(&core[0], core.size(), sink);
  StringTable table;
  if (ParseStringTableBuffer(input.data(), input.size(), &table)) {
    WriteExcelCells(input.data(), input.size(), table, sink);
    FreeStringTable(&table);
  }
  return 0;
}
