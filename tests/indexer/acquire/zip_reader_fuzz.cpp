// The ZIP reader over arbitrary bytes as a memory archive: listing every
// entry, looking one up by name and extracting each into memory, a bounded
// amount per entry. Never a crash, a hang or a read past the data.
#include <cstddef>
#include <cstdint>

#include "indexer/acquire/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZipHandle* zip = ZipOpen(data, size, kZipMemory, nullptr);
  if (zip == nullptr) return 0;
  ZipEntry entry;
  if (ZipGetItem(zip, -1, &entry) == kZipOk) {
    const int32_t count = entry.index < 64 ? entry.index : 64;
    char buffer[4096];
    for (int32_t i = 0; i < count; ++i) {
      if (ZipGetItem(zip, i, &entry) != kZipOk) continue;
      int32_t found = -1;
      ZipFindItem(zip, entry.name, true, &found, nullptr);
      for (int part = 0; part < 16; ++part) {
        if (ZipUnzipItem(zip, i, buffer, sizeof buffer, kZipMemory) != kZipMoreData) break;
      }
    }
  }
  ZipClose(zip);
  return 0;
}
