#include "search/index_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

constexpr int32_t kVariantStoreLimit = 70;
constexpr int32_t kMinLineBuffer = 32;
constexpr int32_t kMaxLineBuffer = 1 << 20;

// Open addressing over keyword IDs (-1 empty), holding the lowest ID of each
// distinct base word.
std::vector<int32_t> g_keywordIndex;
int32_t g_keywordLookups = 0;
// A scan of the keyword table (first byte compared inline) costs about a
// twentieth of building its hash index; the index pays only for many lookups.
constexpr int32_t kScansBeforeIndex = 24;

const char kMissingIndexFiles[] =
    "Can not find one or more of the Vesk index files.<br />Please make sure the generated index "
    "files are uploaded to the same path as this search script.<br />Also check file permissions "
    "have been set to allow reading.<br />\n";

std::string IndexPath(const char* name) {
  std::string path = g_Search.indexFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

bool ErrorPage(const char* text) {
  PrintErrorText(text);
  EndPage();
  return false;
}

size_t LineBufferSize() {
  int32_t size = g_Search.settings.MaxKeyWordLineLen;
  if (size > kMaxLineBuffer) size = kMaxLineBuffer;  // longer lines are read in pieces
  return static_cast<size_t>(size < kMinLineBuffer ? kMinLineBuffer : size);
}

// Strips a trailing LF and a CR before it.
void StripLineEnd(char* line) {
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n') line[--length] = '\0';
  if (length && line[length - 1] == '\r') line[--length] = '\0';
}

bool LoadSpellingTable() {
  SearchContext& s = g_Search;
  FILE* file = fopen(IndexPath(kSpellingFileName).c_str(), "r");
  if (!file)
    return ErrorPage("Can not find one or more of the Vesk index files. Please make sure the "
                     "generated index files are uploaded to the same path as this search script. "
                     "Also check file permissions have been set to allow reading.");
  size_t size = LineBufferSize();
  char* line = static_cast<char*>(malloc(size));
  int32_t capacity = s.settings.NumSpellings;
  s.spellings = static_cast<SpellingEntry*>(calloc(static_cast<size_t>(capacity) + 1, sizeof(SpellingEntry)));
  if (!line || !s.spellings) {
    free(line);
    fclose(file);
    return ErrorPage("Error: Out of memory");
  }
  s.spellingCount = 0;
  while (s.spellingCount < capacity && fgets(line, static_cast<int>(size), file)) {
    char* save = nullptr;
    char* key = strtok_r(line, " \r\n", &save);
    if (!key) continue;
    SpellingEntry entry{};
    CopyText(entry.key, sizeof(entry.key), key);
    int32_t ids = 0;
    for (int k = 0; k < 3; ++k) {
      char* token = strtok_r(nullptr, " \r\n", &save);
      if (!token) break;
      entry.ids[k] = ParseInt(token);
      ++ids;
    }
    if (ids > 0) s.spellings[s.spellingCount++] = entry;
  }
  free(line);
  fclose(file);
  return true;
}

bool OpenPageText() {
  SearchContext& s = g_Search;
  s.pageTextFile = OpenLargeFile("rb", IndexPath(kPageTextFileName).c_str());
  if (!s.pageTextFile)
    return ErrorPage("Unable to open vesk_pagetext.vdat<br />Check file permissions and that file exists");
  char head[4] = {};
  size_t got = fread(head, 1, sizeof(head), s.pageTextFile);
  if (got == sizeof(head) && memcmp(head, kPageTextPlaceholderPrefix, 4) == 0) {
    fclose(s.pageTextFile);
    s.pageTextFile = nullptr;
    return ErrorPage("<b>Vesk config error:</b> The \"vesk_pagetext.vdat\" file is not properly "
                     "created for the search settings specified in \"setting.php\"<br />Please check "
                     "that you have re-indexed and try again.");
  }
  SeekLargeFile(s.pageTextFile, 0);
  ResetPageTextBuffer();
  return true;
}

// Checks that a page record holds every field it claims: the head, the
// category bytes and each meta value.
bool RecordFieldsFit(const unsigned char* record, size_t size) {
  const SearchContext& s = g_Search;
  size_t need = kPageInfoHeadSize;
  if (s.settings.UseCats == 1) need += static_cast<size_t>(s.settings.NumCatBytes);
  if (size < need) return false;
  if (s.settings.UseMetaFields != 1) return true;
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    switch (s.metaFields[i].type) {
      case META_NUMERIC:
      case META_MONEY:
        need += 4;
        break;
      case META_TEXT:
      case META_MULTI:
        if (need >= size) return false;
        need += 1 + record[need];
        break;
      default:
        need += 1;
        break;
    }
    if (need > size) return false;
  }
  return true;
}

int32_t DictionaryError(const std::string& text) {
  PrintErrorText(text.c_str());
  return 1;
}

struct DictionaryLoad {
  int32_t entries = 0;  // IDs taken
  int32_t pendingVariants = 0;
  bool firstVariantPending = false;
  size_t baseUsed = 0;
  size_t variantUsed = 0;
};

int32_t CorruptedEntry(const DictionaryLoad& load) {
  return DictionaryError("Error: Corrupted dictionary data. Invalid dictionary entry at record #" +
                         std::to_string(load.entries + 1) + "<br />");
}

// A decimal number with an optional '-' at p; p is left on the first
// character after the number's token. Digits beyond 64 bits wrap (a damaged
// offset then reads as no row, never as memory out of bounds).
int64_t ScanNumber(char*& p) {
  bool negative = *p == '-';
  p += negative;
  uint64_t value = 0;
  for (unsigned d; (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) < 10; ++p)
    value = value * 10 + d;
  while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
  int64_t result = static_cast<int64_t>(value);
  return negative ? -result : result;
}

int64_t ParseNumberText(const char* text) {
  char* p = const_cast<char*>(text);
  return ScanNumber(p);
}

// The lines below are parsed in one pass over their bytes; every line they
// see ends with '\n' (the caller hands over complete lines only).
int32_t ParseVariantLine(DictionaryLoad* load, char* p, char** next) {
  SearchContext& s = g_Search;
  --load->pendingVariants;
  bool first = load->firstVariantPending;
  load->firstVariantPending = false;
  while (*p == ' ' || *p == '\r') ++p;
  char* token = p;
  while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
  size_t length = static_cast<size_t>(p - token);
  while (*p != '\n') ++p;
  *next = p + 1;
  if (length == 0 || length >= static_cast<size_t>(kVariantStoreLimit)) return 0;
  if (load->variantUsed + length + 2 > s.variantBufferSize)
    return DictionaryError("Error: Out of memory for storing word variants. Settings file have been "
                           "modified or invalid.");
  unsigned char* at = s.variantBuffer + load->variantUsed;
  at[0] = static_cast<unsigned char>(length + 1);
  memcpy(at + 1, token, length);
  at[1 + length] = '\0';
  load->variantUsed += length + 2;
  if (first) s.keywords[load->entries - 1].firstVariant = at;
  return 0;
}

int32_t ParseWordLine(DictionaryLoad* load, char* line, char** next) {
  SearchContext& s = g_Search;
  char* p = line;
  while (*p == ' ') ++p;
  bool leadingBlank = p > line;
  if (*p == '\n') {
    *next = p + 1;
    return leadingBlank ? 0 : CorruptedEntry(*load);  // blanks only: no ID taken
  }
  char* word = p;
  while (*p != ' ' && *p != '\n') ++p;
  if (*p == '\n' && !leadingBlank) return CorruptedEntry(*load);  // no blank in the line
  // The table holds NumKeywords + 1 entries; check before storing.
  if (load->entries >= s.settings.NumKeywords + 1 || static_cast<size_t>(load->entries) >= s.keywordCapacity)
    return DictionaryError("Error: Dictionary data (entry " + std::to_string(load->entries + 1) +
                           ") does not match NumKeywords (" +
                           std::to_string(s.settings.NumKeywords) + ") specified in settings.vdat<br />");
  size_t wordLength = static_cast<size_t>(p - word);
  if (load->baseUsed + wordLength + 1 > s.baseWordBufferSize)
    return DictionaryError("Error: Out of memory for storing base words. Settings file have been "
                           "modified or invalid.");
  char* stored = s.baseWordBuffer + load->baseUsed;
  memcpy(stored, word, wordLength);
  stored[wordLength] = '\0';
  load->baseUsed += wordLength + 1;
  KeywordEntry& entry = s.keywords[load->entries++];
  entry.baseWord = stored;
  entry.rowOffsetText = nullptr;
  entry.variantCount = 0;
  entry.firstVariant = nullptr;
  while (*p == ' ') ++p;
  if (*p != '\n') {
    // Only the few words a query matches need their row offset: it is
    // parsed then (KeywordRowOffset), not for every line.
    entry.rowOffsetText = p;
    while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
    while (*p == ' ') ++p;
    if (*p != '\n' && *p != '\r') {
      int64_t count = ScanNumber(p);
      entry.variantCount = count > 0 ? static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)) : 0;
    }
  }
  while (*p != '\n') ++p;
  *next = p + 1;
  load->pendingVariants = entry.variantCount;
  load->firstVariantPending = entry.variantCount > 0;
  s.keywordCount = load->entries;
  return 0;
}

// Parses every line from p to last, which is a '\n'.
int32_t ParseDictionaryLines(DictionaryLoad* load, char* p, char* last) {
  while (p <= last) {
    char* next = nullptr;
    int32_t result = load->pendingVariants > 0 ? ParseVariantLine(load, p, &next)
                                               : ParseWordLine(load, p, &next);
    if (result != 0) return result;
    p = next;
  }
  return 0;
}

// Sizes from the settings are bounded by what the dictionary file can hold,
// so a damaged settings file cannot ask for huge buffers.
int32_t AllocDictionaryBuffers(char** readBuffer, size_t fileSize) {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  // The whole file in one read: the row offsets stay in it for later.
  *readBuffer = static_cast<char*>(malloc(fileSize + 1));
  // Every entry line takes at least 3 bytes ("a b" and its line feed).
  size_t entries = std::min(static_cast<size_t>(cfg.NumKeywords) + 1, fileSize / 3 + 2);
  s.keywords = static_cast<KeywordEntry*>(calloc(entries, sizeof(KeywordEntry)));
  s.keywordCapacity = entries;
  if (!*readBuffer || !s.keywords) return DictionaryError("Error: out of memory");
  s.baseWordBufferSize = cfg.OutputBasewordBufferSize > 0
                             ? static_cast<size_t>(cfg.OutputBasewordBufferSize)
                             : static_cast<size_t>(cfg.NumKeywords) * 71;
  s.baseWordBufferSize = std::min(s.baseWordBufferSize, fileSize + 1);
  s.baseWordBuffer = static_cast<char*>(malloc(s.baseWordBufferSize + 1));
  if (!s.baseWordBuffer)
    return DictionaryError("Error: Could not allocate memory for storing base words.<br />");
  // Each stored variant takes a length byte besides its text and terminator,
  // which the writer's size does not count.
  s.variantBufferSize = cfg.OutputVariantBufferSize > 0
                            ? static_cast<size_t>(cfg.OutputVariantBufferSize) +
                                  static_cast<size_t>(cfg.NumVariants)
                            : static_cast<size_t>(cfg.NumVariants) * 10;
  s.variantBufferSize = std::min(s.variantBufferSize, 2 * fileSize + 2);
  s.variantBuffer = static_cast<unsigned char*>(malloc(s.variantBufferSize + 1));
  if (!s.variantBuffer) return DictionaryError("Error: Out of memory for storing word variants.");
  return 0;
}

}  // namespace

FILE* OpenLargeFile(const char* mode, const char* path) { return fopen(path, mode); }

int SeekLargeFile(FILE* file, int64_t offset) {
  if (offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return 0;
  PrintErrorText("Error seeking in file. This may be due to an incompatible CGI build for your "
                 "operating system. Please contact Quillmere for help.");
  return 1;
}

int64_t FileSizeOf(FILE* file) {
  struct stat info;
  if (!file || fstat(fileno(file), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

int32_t LoadPageInfo() {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  FILE* file = OpenLargeFile("rb", IndexPath(kPageInfoFileName).c_str());
  if (!file) return 1;
  int64_t fileSize = FileSizeOf(file);
  size_t size = static_cast<size_t>(cfg.PageInfoSize);
  if (fileSize < cfg.PageInfoSize) {
    fclose(file);
    PrintErrorText("Pageinfo file does not match PageInfoSize specified.");
    return 1;
  }
  // Every record holds at least its 17-byte head.
  if (static_cast<int64_t>(cfg.NumPages) > cfg.PageInfoSize / kPageInfoHeadSize) {
    fclose(file);
    PrintErrorText("Pageinfo file and PageInfoSize does not match NumPages specified.");
    return 1;
  }
  s.pageInfoBlock = static_cast<unsigned char*>(malloc(size + 1));
  s.pageRecords = static_cast<const unsigned char**>(
      calloc(static_cast<size_t>(cfg.NumPages) + 1, sizeof(const unsigned char*)));
  if (!s.pageInfoBlock || !s.pageRecords) {
    fclose(file);
    PrintErrorText("Error: Out of memory");
    return 1;
  }
  size_t got = size ? fread(s.pageInfoBlock, 1, size, file) : 0;
  fclose(file);
  if (got != size) {
    PrintErrorText("Pageinfo file does not match PageInfoSize specified.");
    return 1;
  }
  size_t at = 0;
  for (int32_t page = 0; page < cfg.NumPages; ++page) {
    if (at + 2 > size) {
      PrintErrorText("Pageinfo file and PageInfoSize does not match NumPages specified.");
      return 1;
    }
    const unsigned char* record = s.pageInfoBlock + at;
    size_t recordSize = UnpackInteger(record, 2);
    if (at + recordSize > size || !RecordFieldsFit(record, recordSize)) {
      PrintErrorText("Pageinfo file and PageInfoSize does not match NumPages specified.");
      return 1;
    }
    s.pageRecords[page] = record;
    at += recordSize;
  }
  if (at != size) {
    PrintErrorText("Warning: Pageinfo file and PageInfoSize does not match NumPages specified.");
    return 1;
  }
  return 0;
}

bool LoadRecommendedLinks() {
  SearchContext& s = g_Search;
  FILE* file = fopen(IndexPath(kRecommendedFileName).c_str(), "r");
  if (!file) {
    PrintText(kMissingIndexFiles);
    return false;
  }
  size_t size = LineBufferSize();
  char* line = static_cast<char*>(malloc(size));
  int32_t capacity = s.settings.NumRecommended;
  s.recommended = static_cast<RecommendedSlot*>(calloc(static_cast<size_t>(capacity) + 1, sizeof(RecommendedSlot)));
  if (!line || !s.recommended) {
    free(line);
    fclose(file);
    ErrorPage("Error: out of memory");
    return false;
  }
  s.recommendedCount = 0;
  while (s.recommendedCount < capacity && fgets(line, static_cast<int>(size), file)) {
    StripLineEnd(line);
    char* blank = strrchr(line, ' ');
    if (!blank || blank == line) continue;
    *blank = '\0';
    RecommendedSlot& slot = s.recommended[s.recommendedCount++];
    CopyText(slot.keyword, sizeof(slot.keyword), line);
    slot.page = ParseInt64(blank + 1);
  }
  free(line);
  fclose(file);
  return true;
}

bool OpenIndexFiles() {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  s.pageDataFile = OpenLargeFile("r", IndexPath(kPageDataFileName).c_str());
  if (!s.pageDataFile) {
    std::string text = std::string("Unable to open ") + kPageDataFileName +
                       "<br />Check file permissions and that file exists";
    return ErrorPage(text.c_str());
  }
  if (cfg.Recommended == 1) {
    LoadRecommendedLinks();
    if (s.pageEnded) return false;
  }
  if (LoadPageInfo() != 0) {
    std::string text = std::string("Unable to open ") + kPageInfoFileName +
                       "<br />Check file permissions and that file exists";
    return ErrorPage(text.c_str());
  }
  if ((cfg.DisplayContext == 1 || cfg.AllowExactPhrase == 1) && !OpenPageText()) return false;
  s.wordmapFile = OpenLargeFile("rb", IndexPath(kWordmapFileName).c_str());
  if (!s.wordmapFile) return ErrorPage(kMissingIndexFiles);
  if (cfg.Spelling == 1 && !LoadSpellingTable()) return false;
  return true;
}

int32_t LoadDictionaryFile() {
  FILE* file = OpenLargeFile("rb", IndexPath(kDictionaryFileName).c_str());
  if (!file) return DictionaryError(kMissingIndexFiles);
  char* buffer = nullptr;
  int64_t fileSize = FileSizeOf(file);
  if (AllocDictionaryBuffers(&buffer, fileSize > 0 ? static_cast<size_t>(fileSize) : 0) != 0) {
    free(buffer);
    fclose(file);
    return 1;
  }
  DictionaryLoad load;
  size_t size = fileSize > 0 ? static_cast<size_t>(fileSize) : 0;
  size_t got = size ? fread(buffer, 1, size, file) : 0;
  buffer[got] = '\0';
  int32_t result = 0;
  // Text after the last line feed is no line.
  if (char* last = static_cast<char*>(memrchr(buffer, '\n', got))) result = ParseDictionaryLines(&load, buffer, last);
  g_Search.dictionaryText = buffer;
  fclose(file);
  return result;
}

bool LoadDictionary() {
  if (LoadDictionaryFile() == 0) return true;
  PrintErrorText("Failed to load dictionary file.<br />\n");
  EndPage();
  return false;
}

void CloseIndexFiles() {
  SearchContext& s = g_Search;
  for (FILE** file : {&s.pageDataFile, &s.pageTextFile, &s.wordmapFile}) {
    if (*file) fclose(*file);
    *file = nullptr;
  }
  free(s.keywords);
  free(s.dictionaryText);
  s.dictionaryText = nullptr;
  free(s.baseWordBuffer);
  free(s.variantBuffer);
  free(s.pageInfoBlock);
  free(s.pageRecords);
  free(s.spellings);
  free(s.recommended);
  s.keywords = nullptr;
  s.baseWordBuffer = nullptr;
  s.variantBuffer = nullptr;
  s.pageInfoBlock = nullptr;
  s.pageRecords = nullptr;
  s.spellings = nullptr;
  s.recommended = nullptr;
  s.keywordCount = 0;
  s.keywordCapacity = 0;
  std::vector<int32_t>().swap(g_keywordIndex);
  g_keywordLookups = 0;
  s.spellingCount = 0;
  s.recommendedCount = 0;
}

namespace {

uint32_t HashWord(const char* word) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) h = (h ^ *p) * 16777619u;
  return h;
}

void BuildKeywordIndex() {
  const SearchContext& s = g_Search;
  size_t size = 16;
  while (size < static_cast<size_t>(s.keywordCount) * 2) size <<= 1;
  g_keywordIndex.assign(size, -1);
  for (int32_t id = 0; id < s.keywordCount; ++id) {
    const char* word = s.keywords[id].baseWord;
    if (!word) continue;
    for (size_t slot = HashWord(word) & (size - 1);; slot = (slot + 1) & (size - 1)) {
      int32_t held = g_keywordIndex[slot];
      if (held < 0) {
        g_keywordIndex[slot] = id;
        break;
      }
      if (strcmp(s.keywords[held].baseWord, word) == 0) break;
    }
  }
}

}  // namespace

int64_t KeywordRowOffset(int32_t id) {
  const char* text = g_Search.keywords[id].rowOffsetText;
  return text ? ParseNumberText(text) : 0;
}

int32_t FindKeywordFrom(const char* word, int32_t firstId) {
  const SearchContext& s = g_Search;
  if (s.settings.NumKeywords == 0 || s.keywordCount == 0) return -1;
  if (g_keywordIndex.empty()) {
    // A few lookups are cheaper as scans; the index pays after that.
    if (g_keywordLookups++ < kScansBeforeIndex) {
      for (int32_t id = firstId < 0 ? 0 : firstId; id < s.keywordCount; ++id) {
        const char* base = s.keywords[id].baseWord;
        if (base && base[0] == word[0] && strcmp(base, word) == 0) return id;
      }
      return -1;
    }
    BuildKeywordIndex();
  }
  size_t mask = g_keywordIndex.size() - 1;
  for (size_t slot = HashWord(word) & mask;; slot = (slot + 1) & mask) {
    int32_t id = g_keywordIndex[slot];
    if (id < 0) return -1;
    if (strcmp(s.keywords[id].baseWord, word) != 0) continue;
    if (id >= firstId) return id;
    // A reserved line with the same text comes first: look further on.
    for (int32_t next = firstId; next < s.keywordCount; ++next)
      if (s.keywords[next].baseWord && strcmp(s.keywords[next].baseWord, word) == 0) return next;
    return -1;
  }
}

int32_t FindKeyword(const char* word) { return FindKeywordFrom(word, 0); }

const char* GetNthVariant(const unsigned char* list, int32_t n) {
  if (!list || n <= 0) return nullptr;
  const unsigned char* at = list;
  for (int32_t i = 1; i < n; ++i) at += 1 + at[0];
  return reinterpret_cast<const char*>(at + 1);
}

const char* GetWordVariant(int32_t id, int32_t n) {
  const KeywordEntry& entry = g_Search.keywords[id];
  if (entry.firstVariant && n >= 1 && n <= entry.variantCount) {
    // Variants that were too long were not stored: walk only stored ones.
    const SearchContext& s = g_Search;
    const unsigned char* at = entry.firstVariant;
    const unsigned char* end = s.variantBuffer + s.variantBufferSize;
    for (int32_t i = 1; i < n; ++i) {
      at += 1 + at[0];
      if (at >= end || at[0] == 0) return entry.baseWord;
    }
    return reinterpret_cast<const char*>(at + 1);
  }
  return entry.baseWord;
}

const char* GetFirstWordVariant(int32_t id) {
  const KeywordEntry& entry = g_Search.keywords[id];
  if (entry.firstVariant && entry.variantCount > 0) return reinterpret_cast<const char*>(entry.firstVariant + 1);
  return entry.baseWord;
}

void ResetPageTextBuffer() {
  g_Search.pageTextFill = 0;
  g_Search.pageTextPos = 0;
}

int32_t ReadPageTextRecord(FILE* file, int32_t* id, int32_t* variant) {
  SearchContext& s = g_Search;
  size_t length = static_cast<size_t>(s.settings.DictIDLen);
  if (s.pageTextFill - s.pageTextPos < length) {
    size_t left = s.pageTextFill - s.pageTextPos;
    memmove(s.pageTextBuffer, s.pageTextBuffer + s.pageTextPos, left);
    s.pageTextPos = 0;
    s.pageTextFill = left + fread(s.pageTextBuffer + left, 1, sizeof(s.pageTextBuffer) - left, file);
    if (s.pageTextFill < length) return 0;
  }
  const unsigned char* at = s.pageTextBuffer + s.pageTextPos;
  *id = static_cast<int32_t>(UnpackInteger(at, static_cast<int>(length - 1)));
  *variant = at[length - 1];
  s.pageTextPos += length;
  return static_cast<int32_t>(length);
}

const unsigned char* PageRecord(int32_t page) { return g_Search.pageRecords[page]; }

uint32_t PageDate(int32_t page) {
  return static_cast<uint32_t>(UnpackInteger(PageRecord(page) + kPageInfoDateOffset, 4));
}

uint8_t PageBoost(int32_t page) { return PageRecord(page)[kPageInfoBoostOffset]; }

uint8_t PageFileType(int32_t page) { return PageRecord(page)[kPageInfoFileTypeOffset]; }

uint32_t PageFileSize(int32_t page) {
  return static_cast<uint32_t>(UnpackInteger(PageRecord(page) + kPageInfoFileSizeOffset, 4));
}

const unsigned char* PageCategoryBytes(int32_t page) { return PageRecord(page) + kPageInfoHeadSize; }

const unsigned char* PageMetaValues(int32_t page) {
  const SearchSettings& cfg = g_Search.settings;
  return PageRecord(page) + kPageInfoHeadSize + (cfg.UseCats == 1 ? cfg.NumCatBytes : 0);
}

namespace {

bool ReadPageLine(int32_t page, std::string* line) {
  const SearchContext& s = g_Search;
  if (page < 0 || page >= s.settings.NumPages || !s.pageDataFile || !s.pageRecords) return false;
  uint64_t offset = UnpackInteger(PageRecord(page) + kPageInfoPageDataOffset, kPackedOffsetBytes);
  SeekLargeFile(s.pageDataFile, static_cast<int64_t>(offset));
  char buffer[kPageDataMaxLineLen + 1];
  if (!fgets(buffer, sizeof(buffer), s.pageDataFile)) return false;
  StripLineEnd(buffer);
  line->assign(buffer);
  return true;
}

void CopyField(char* out, size_t capacity, const std::string& text) {
  CopyText(out, capacity, text.c_str());
}

}  // namespace

bool ReadPageData(int32_t page, char* url, char* title, char* description, char* image) {
  url[0] = title[0] = description[0] = image[0] = '\0';
  std::string line;
  if (!ReadPageLine(page, &line)) return false;
  std::string fields[4];
  size_t start = 0;
  for (std::string& field : fields) {
    size_t bar = line.find(kPageDataSeparator, start);
    if (bar == std::string::npos) return false;
    field = line.substr(start, bar - start);
    start = bar + 1;
  }
  CopyField(url, kPageUrlMaxLen + 1, fields[0]);
  CopyField(title, 1025, fields[1]);
  CopyField(description, 2001, fields[2]);
  CopyField(image, kPageUrlMaxLen + 1, fields[3]);
  return true;
}

bool ReadPageUrl(char* out, size_t outSize, int32_t page) {
  out[0] = '\0';
  std::string line;
  if (!ReadPageLine(page, &line)) return false;
  CopyField(out, outSize, line.substr(0, line.find(kPageDataSeparator)));
  return out[0] != '\0';
}
