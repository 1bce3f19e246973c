// Any double under any format index: a text of bounded length, never a
// crash (NaN, infinities, huge and negative values included).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "converters/gralix/excel_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  uint32_t format = data[8] | (uint32_t{data[9]} << 8);
  for (bool date1904 : {false, true}) {
    std::wstring text = vesk::gralix::FormatExcelNumber(value, format, date1904);
    // A fixed rendering of the largest double has 309 digits and a few more.
    if (text.size() > 400) __builtin_trap();
  }
  return 0;
}
