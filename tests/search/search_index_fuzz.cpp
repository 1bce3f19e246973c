// Fuzzes the index readers and the search over them: the input becomes a
// dictionary, page records, a word map and page text in a scratch folder,
// with the counts of the settings taken from its first bytes; a fixed set of
// queries (exact, wildcard, phrase, excluded) then runs over it. One input
// bit adds the word index made from that dictionary, another damages it with
// the input's bytes. Damaged files must end in an error text, never in a
// crash or a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/dictionary_lookup.h"
#include "indexer/core/index_format.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/text_utils.h"

namespace {

std::string g_folder;

void WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = fopen((g_folder + "/" + name).c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

size_t Take(const uint8_t*& data, size_t& size, size_t want) {
  size_t n = want < size ? want : size;
  data += n;
  size -= n;
  return n;
}

void RemoveFolder() {
  for (const char* name : {kDictionaryFileName, kDictionaryLookupFileName, kPageInfoFileName, kWordmapFileName,
                           kPageTextFileName, kPageDataFileName})
    unlink((g_folder + "/" + name).c_str());
  rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/vesk_index_fuzz.XXXXXX";
  if (mkdtemp(pattern)) {
    g_folder = pattern;
    atexit(RemoveFolder);
  }
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || g_folder.empty()) return 0;
  const uint8_t* head = data;
  size_t dictSize = head[0] | (head[1] << 8);
  size_t infoSize = head[2] | (head[3] << 8);
  size_t mapSize = head[4] | (head[5] << 8);
  uint8_t keywords = head[6], pages = head[7], flags = head[8], query = head[9];
  uint8_t variants = head[10], baseSize = head[11];
  Take(data, size, 12);
  const uint8_t* dict = data;
  dictSize = Take(data, size, dictSize);
  const uint8_t* info = data;
  infoSize = Take(data, size, infoSize);
  const uint8_t* map = data;
  mapSize = Take(data, size, mapSize);
  WriteFile(kDictionaryFileName, dict, dictSize);
  unlink((g_folder + "/" + kDictionaryLookupFileName).c_str());
  if (variants & 0x80) {
    std::vector<uint8_t> lookup = BuildDictionaryLookup(reinterpret_cast<const char*>(dict), dictSize);
    for (size_t i = sizeof(DictionaryLookupHeader); (variants & 0x40) && i < lookup.size() && size > 0; ++i)
      lookup[i] ^= data[i % size];
    WriteFile(kDictionaryLookupFileName, lookup.data(), lookup.size());
  }
  WriteFile(kPageInfoFileName, info, infoSize);
  WriteFile(kWordmapFileName, map, mapSize);
  WriteFile(kPageTextFileName, data, size);
  WriteFile(kPageDataFileName, reinterpret_cast<const uint8_t*>("## x\nhttp://a|t|d||\n"), 20);

  g_Search = SearchContext();
  SearchSettings& cfg = g_Search.settings;
  CopyText(g_Search.indexFolder, sizeof(g_Search.indexFolder), g_folder.c_str());
  cfg.NumKeywords = kFirstWordId + keywords;
  cfg.NumPages = pages;
  cfg.PageInfoSize = static_cast<int64_t>(infoSize);
  cfg.NumVariants = variants & 0x3F;
  cfg.OutputVariantBufferSize = variants * 4;
  cfg.OutputBasewordBufferSize = (flags & 1) ? 0 : baseSize * 16;
  cfg.DictIDLen = (flags & 2) ? 3 : 4;
  cfg.AllowExactPhrase = (flags >> 2) & 1;
  cfg.SearchAsSubstring = (flags >> 3) & 1;
  cfg.UseDateTime = (flags >> 4) & 1;
  cfg.MaxMatches = (flags & 32) ? 3 : 1000;
  cfg.MaxContextSeeks = 50;
  cfg.MaxResultsPerQuery = (flags & 64) ? 2 : 1000;
  cfg.DictReservedLimit = 165;
  cfg.ToLowerSearchWords = 1;
  g_Search.request.sort = (flags >> 6) % 3;
  static const char* const kQueries[] = {"a", "b* -c", "\"a b\" c", "?", "a b c d", "-a"};
  CopyText(g_Search.request.query, sizeof(g_Search.request.query), kQueries[query % 6]);
  g_Search.startTime = ReadTimer();
  if (AllocOutputBuffers() == 0) {
    PrepareQueryText();
    if (SplitQueryWords() && OpenIndexFiles() && LoadDictionary()) RunSearch();
  }
  FreeSearchContext();
  return 0;
}
