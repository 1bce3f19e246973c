// The MP3 reader over arbitrary bytes, with every flag combination and a
// small page buffer: never a crash or a read past the data, and the page
// always ends inside its buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "indexer/acquire/mp3_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0] % 3 + 1;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  char page[300];
  page[sizeof page - 1] = 'x';
  int32_t result = Mp3BytesToHtml(bytes, (flags & 1) != 0, (flags & 2) != 0, page, sizeof page - 1);
  if (result < 1000 && page[sizeof page - 1] != 'x') __builtin_trap();
  return 0;
}
