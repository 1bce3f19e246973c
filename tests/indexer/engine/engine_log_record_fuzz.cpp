// Arbitrary bytes as a log buffer: the front end's reader must stay inside
// the usable area whatever the lengths say, and the writer's wrap rule must
// keep its records readable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "indexer/engine/shared_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's size, so any read past it is seen by the sanitizer.
  std::vector<uint8_t> area(data, data + size);
  size_t offset = 0;
  size_t next = 0;
  LogRecordView view;
  size_t records = 0;
  while (ReadLogRecord(area.data(), area.size(), offset, &view, &next)) {
    if (next <= offset || next > area.size()) __builtin_trap();
    volatile char last = view.text[view.length - 1];
    (void)last;
    offset = next;
    ++records;
  }
  // Write the input's own bytes as texts into a small area and read back
  // the last record written.
  if (size > 0) {
    std::vector<uint8_t> small(64 + data[0] % 64, 0);
    size_t position = 0;
    for (size_t start = 1; start < size; start += 7) {
      size_t length = (size - start) % 50;
      if (!WriteLogRecord(small.data(), small.size(), &position,
                          reinterpret_cast<const char*>(data + start),
                          length < size - start ? length : size - start, 1, 2)) {
        break;
      }
      if (position > small.size()) __builtin_trap();
    }
    offset = 0;
    while (ReadLogRecord(small.data(), small.size(), offset, &view, &next)) offset = next;
  }
  return static_cast<int>(records & 0);
}
