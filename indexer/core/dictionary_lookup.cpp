#include "indexer/core/dictionary_lookup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"

namespace {

constexpr int kIdBytes = static_cast<int>(sizeof(DictionaryLookupEntry::id));
constexpr int kOffsetBytes = static_cast<int>(sizeof(DictionaryLookupEntry::offset));
static_assert(kOffsetBytes == sizeof(DictionaryLookupLine::offset), "one offset width");
static_assert(kMaxWordId < (1 << (8 * kIdBytes)), "every word ID fits an entry");

// The line feed that ends the line at p, or null when the line holds a CR
// (readers end keys and fields at CRs too; such a file gets no word index).
const char* LineEnd(const char* p, const char* end) {
  const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  return memchr(p, '\r', static_cast<size_t>(feed - p)) ? nullptr : feed;
}

bool AllDigits(const char* p, const char* end) {
  if (p == end) return false;
  for (; p < end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

void PutHeader(uint64_t size, uint32_t ids, uint64_t variants, uint32_t entries, std::vector<uint8_t>* out) {
  out->assign(sizeof(DictionaryLookupHeader), 0);
  DictionaryLookupHeader* header = reinterpret_cast<DictionaryLookupHeader*>(out->data());
  memcpy(header->magic, kDictionaryLookupMagic, sizeof header->magic);
  PackInteger(kDictionaryLookupVersion, header->version, sizeof header->version);
  PackInteger(size, header->dictionarySize, sizeof header->dictionarySize);
  PackInteger(ids, header->idCount, sizeof header->idCount);
  PackInteger(variants, header->variantLines, sizeof header->variantLines);
  PackInteger(entries, header->entryCount, sizeof header->entryCount);
}

// A word-index entry while the entries are sorted: the first 8 bytes of its
// key as a big-endian number, zero-padded, and the line's offset above its
// 24-bit ID. Keys whose prefixes differ are in the order of their prefixes,
// so the sort reads the dictionary only for keys that share their first 8
// bytes.
struct SortEntry {
  uint64_t prefix;
  uint64_t entry;
};

SortEntry MakeSortEntry(const char* data, const char* key, size_t keyLength, uint64_t id) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < keyLength ? static_cast<uint8_t>(key[i]) : 0u);
  return {prefix, static_cast<uint64_t>(key - data) << 24 | id};
}

// By key, then by ID.
void SortEntries(const char* data, std::vector<SortEntry>* entries) {
  std::sort(entries->begin(), entries->end(), [data](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const char* aKey = data + (a.entry >> 24);
    const char* bKey = data + (b.entry >> 24);
    int order = CompareDictionaryKeys(aKey, DictionaryKeyLength(aKey), bKey, DictionaryKeyLength(bKey));
    if (order != 0) return order < 0;
    return (a.entry & 0xFFFFFF) < (b.entry & 0xFFFFFF);
  });
}

}  // namespace

int CompareDictionaryKeys(const char* a, size_t aLength, const char* b, size_t bLength) {
  int order = memcmp(a, b, std::min(aLength, bLength));
  if (order != 0) return order;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

std::vector<uint8_t> BuildDictionaryLookup(const char* data, size_t size) {
  std::vector<uint8_t> out;
  PutHeader(size, 0, 0, 0, &out);
  // Text after the last line feed is no line.
  const char* last = size > 0 ? static_cast<const char*>(memrchr(data, '\n', size)) : nullptr;
  const char* end = last ? last + 1 : data;
  if (size > kPackedOffsetMax) return out;
  std::vector<uint64_t> starts;  // per ID
  std::vector<SortEntry> entries;
  // One entry per line at most: reserving that much keeps the run's peak
  // memory below what growing the vector step by step would reach.
  entries.reserve(static_cast<size_t>(std::count(data, end, '\n')));
  const char* p = data;
  // The reserved lines: each holds a blank and something else.
  for (int32_t id = 0; id < kFirstWordId; ++id) {
    if (p >= end) return out;
    const char* feed = LineEnd(p, end);
    if (!feed) return out;
    const char* blank = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(feed - p)));
    if (!blank || static_cast<size_t>(std::count(p, feed, ' ')) == static_cast<size_t>(feed - p)) return out;
    starts.push_back(static_cast<uint64_t>(p - data));
    p = feed + 1;
  }
  // Word lines exactly as the indexer writes them: text, blank, row offset
  // ("-"? digits), blank, variant count (digits); then that many variant
  // lines without a blank.
  uint64_t variants = 0;
  while (p < end) {
    const char* feed = LineEnd(p, end);
    if (!feed) return out;
    const char* first = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(feed - p)));
    if (!first || first == p) return out;
    const char* second = static_cast<const char*>(memchr(first + 1, ' ', static_cast<size_t>(feed - first - 1)));
    if (!second || !AllDigits(first + 1 + (first[1] == '-'), second) || !AllDigits(second + 1, feed)) return out;
    if (feed - second > 10) return out;  // counts below 10^9
    int64_t count = 0;
    for (const char* d = second + 1; d < feed; ++d) count = count * 10 + (*d - '0');
    uint64_t id = starts.size();
    if (id > static_cast<uint64_t>(kMaxWordId)) return out;
    uint64_t offset = static_cast<uint64_t>(p - data);
    starts.push_back(offset);
    entries.push_back(MakeSortEntry(data, p, static_cast<size_t>(first - p), id));
    p = feed + 1;
    for (int64_t v = 0; v < count; ++v, ++variants) {
      if (p >= end) return out;
      const char* variantFeed = LineEnd(p, end);
      if (!variantFeed || memchr(p, ' ', static_cast<size_t>(variantFeed - p))) return out;
      entries.push_back(MakeSortEntry(data, p, static_cast<size_t>(variantFeed - p), id));
      p = variantFeed + 1;
    }
  }
  if (entries.size() > UINT32_MAX) return out;
  SortEntries(data, &entries);
  PutHeader(size, static_cast<uint32_t>(starts.size()), variants, static_cast<uint32_t>(entries.size()), &out);
  size_t at = out.size();
  out.resize(at + starts.size() * sizeof(DictionaryLookupLine) + entries.size() * sizeof(DictionaryLookupEntry));
  for (uint64_t start : starts) {
    PackInteger(start, &out[at], kOffsetBytes);
    at += sizeof(DictionaryLookupLine);
  }
  for (const SortEntry& sorted : entries) {
    const uint64_t entry = sorted.entry;
    PackInteger(entry >> 24, &out[at], kOffsetBytes);
    PackInteger(entry & 0xFFFFFF, &out[at + kOffsetBytes], kIdBytes);
    at += sizeof(DictionaryLookupEntry);
  }
  return out;
}

bool WriteDictionaryLookup(const std::string& dictionaryPath, const std::string& lookupPath) {
  int fd = open(dictionaryPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(info.st_size);
  void* map = nullptr;
  if (size > 0) {
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return false;
    }
  }
  close(fd);
  std::vector<uint8_t> bytes = BuildDictionaryLookup(static_cast<const char*>(map), size);
  if (map) munmap(map, size);
  FILE* file = fopen(lookupPath.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = fclose(file) == 0 && ok;
  return ok;
}
