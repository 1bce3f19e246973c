// Bencode reading over arbitrary bytes: never a crash, a hang or a read past
// the data, and the page always fits its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "indexer/acquire/torrent_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  char page[512];
  std::memset(page, 0, sizeof page);
  if (TorrentFileToHtml(file, page, sizeof page) == kTorrentSuccess &&
      page[sizeof page - 1] != '\0') {
    __builtin_trap();
  }
  std::fclose(file);
  return 0;
}
