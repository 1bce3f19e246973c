/*
 * Opens the index files for a search, reads or maps them into the shared g_Search context, and
 * answers lookups of words, page records, page text and page titles from them. OpenIndexFiles and
 * LoadDictionary must succeed before the lookups are of use, and CloseIndexFiles releases what
 * they set up, including what a failed load left half done. Word lookups by ID go through one
 * cache that parses a dictionary line on first use, while page lookups find a record in the mapped
 * page info and follow its offset into the page data. Failures are reported on the result page as
 * they occur.
 */
#include "search/index_readers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"
#include "search/dictionary_view.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

// The lower bound also covers a zero or negative MaxKeyWordLineLen, which would otherwise become a
// useless or huge allocation size.
constexpr int32_t kMinLineBuffer = 32;
constexpr int32_t kMaxLineBuffer = 1 << 20;

const char kMissingIndexFiles[] =
    "Can not find one or more of the Vesk index files.<br />Please make sure the generated index "
    "files are uploaded to the same path as this search script.<br />Also check file permissions "
    "have been set to allow reading.<br />\n";

// An empty index folder gives the bare file name, which is then looked up in the working directory
// rather than at the root.
std::string IndexPath(const char* name) {
  std::string path = g_Search.indexFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Its result is false in every case, so that a bool loader can report, end the page and fail in
// one return statement.
bool ErrorPage(const char* text) {
  PrintErrorText(text);
  EndPage();
  return false;
}

// Clamps the configured length to the two bounds: 10 gives 32, 500 stays 500, and 5000000 gives
// 1048576.
size_t LineBufferSize() {
  int32_t size = g_Search.settings.MaxKeyWordLineLen;
  if (size > kMaxLineBuffer) size = kMaxLineBuffer;  // longer lines are read in pieces
  return static_cast<size_t>(size < kMinLineBuffer ? kMinLineBuffer : size);
}

// Strips a trailing LF and a CR before it.
void StripLineEnd(char* line) {
  // The length is tested again before each index, so an empty line never reads before the buffer.
  // For "ab\r\n" it goes from 4 to 3 to 2.
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n') line[--length] = '\0';
  if (length && line[length - 1] == '\r') line[--length] = '\0';
}

// Each line is a key followed by up to three IDs, separated by blanks. Lines without a key or
// without an ID take no slot, so the first spellingCount entries are all usable. False means that
// the error page has already been ended.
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
  // The extra entry keeps the request above zero bytes when NumSpellings is 0, so a null result
  // can be read as out of memory. On the failure path below the table stays in g_Search, where
  // CloseIndexFiles frees it.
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
    // Value initialisation leaves 0 in the ID places that a short line does not fill.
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

// The first four bytes tell a placeholder from real page text. A file shorter than that cannot
// match and is accepted as it is.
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
  // The probe above moved the stream, so it goes back to the start, and the record buffer is
  // emptied with it so that both agree on the position.
  SeekLargeFile(s.pageTextFile, 0);
  ResetPageTextBuffer();
  return true;
}

// Checks that a page record holds every field it claims: the head, the
// category bytes and each meta value.
bool RecordFieldsFit(const unsigned char* record, size_t size) {
  // Adds up the bytes the fields need in stored order. With a 17-byte head, no categories and one
  // text value whose length byte is 5, need goes from 17 to 23, so a 22-byte record is refused.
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
        // The length byte itself must lie inside the record before it is read on the next line.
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

// The size every page record has when no meta value varies in length; 0
// otherwise.
size_t FixedRecordSize() {
  // For example, a 17-byte head, 2 category bytes and one numeric value give 23. One text or
  // multiple-choice field is enough to give 0, which sends LoadPageInfo to the table of record
  // starts.
  const SearchContext& s = g_Search;
  size_t size = kPageInfoHeadSize;
  if (s.settings.UseCats == 1) size += static_cast<size_t>(s.settings.NumCatBytes);
  if (s.settings.UseMetaFields != 1) return size;
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    switch (s.metaFields[i].type) {
      case META_NUMERIC:
      case META_MONEY:
        size += 4;
        break;
      case META_TEXT:
      case META_MULTI:
        return 0;
      default:
        size += 1;
        break;
    }
  }
  return size;
}

// Returns the failure code of LoadDictionaryFile but leaves the page open; LoadDictionary adds its
// own message and ends it.
int32_t DictionaryError(const std::string& text) {
  PrintErrorText(text.c_str());
  return 1;
}

// Variants are kept from 1 to 69 bytes; when the first is not kept, none is.
constexpr size_t kVariantStoreLimit = 70;

// Calls keep(text, length) for each variant of line that is kept.
template <typename Keep>
void ForEachKeptVariant(const DictionaryLine& line, Keep keep) {
  // NextVariant moves the cursor on, so a variant that is skipped is still stepped over. Lengths
  // 4, 80 and 6 hand over the first and third, while 80, 4 and 6 hand over nothing.
  const char* at = line.variants;
  for (int32_t n = 0; n < line.variantCount; ++n) {
    size_t length = 0;
    const char* text = DictionaryView::NextVariant(&at, line.end, &length);
    if (length == 0 || length >= kVariantStoreLimit) {
      if (n == 0) break;
      continue;
    }
    keep(text, length);
  }
}

// Overwrites a Keyword that the caller may reuse from word to word. variantCount is the line's own
// count and can be larger than variants.size(), so loops over the texts must go by the vector.
void FillKeyword(const DictionaryLine& line, Keyword* out) {
  out->base.assign(line.word, line.wordLength);
  out->rowOffset = line.rowOffset ? DictionaryView::ParseNumber(line.rowOffset) : 0;
  out->variantCount = line.variantCount;
  out->variants.clear();
  ForEachKeptVariant(line, [out](const char* text, size_t length) { out->variants.emplace_back(text, length); });
}

// The words a request has asked for by ID, each parsed once: their fields
// in the order parsed, found by ID through a small open-addressed table, and
// their texts (NUL-terminated, so that a text with a NUL in it reads as far
// as a C string would) in blocks that never move, so the texts handed out
// stay valid until the cache is cleared.
class WordCache {
 public:
  struct Word {
    int64_t rowOffset = 0;
    int32_t id = 0;
    int32_t variantCount = 0;  // as its line says
    uint32_t keptCount = 0;    // variants kept
    const char* base = nullptr;
    const char* const* variants = nullptr;
  };

  // Room for n more words without growing.
  void Reserve(size_t n) {
    // Sizes both the word list and the table in advance, so that adding n words neither moves the
    // list nor rebuilds the table on the way.
    words_.reserve(words_.size() + n);
    while ((words_.size() + n) * 2 > slots_.size()) Grow();
  }

  // The word of id, or null; valid until the next Add.
  const Word* Find(int32_t id) const {
    // The mask in the probe needs a table that is not empty. Probing ends at the first empty slot,
    // and one always exists because Add and Reserve keep the table at most half full.
    if (slots_.empty()) return nullptr;
    for (size_t i = Slot(id, slots_.size());; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == 0) return nullptr;
      const Word& word = words_[slots_[i] - 1];
      if (word.id == id) return &word;
    }
  }

  // Adds the word of id (not yet in the cache) from its line; valid until
  // the next Add.
  const Word* Add(int32_t id, const DictionaryLine& line) {
    // Growing comes before the insertion to keep the table at most half full: with 256 slots, the
    // 129th word needs 258 and doubles the table to 512. The caller must have ruled out the ID
    // first, since duplicates are not looked for here.
    if ((words_.size() + 1) * 2 > slots_.size()) Grow();
    Word word;
    word.id = id;
    word.rowOffset = line.rowOffset ? DictionaryView::ParseNumber(line.rowOffset) : 0;
    word.variantCount = line.variantCount;
    word.base = Store(line.word, line.wordLength);
    kept_.clear();
    ForEachKeptVariant(line, [&](const char* text, size_t length) { kept_.push_back(Store(text, length)); });
    word.keptCount = static_cast<uint32_t>(kept_.size());
    if (word.keptCount > 0) {
      // The pointers are gathered in kept_ first because storing the texts uses the same blocks;
      // only then can the pointer array be laid out in one piece. It asks for pointer alignment,
      // as the texts before it may end at any address.
      auto** variants = static_cast<const char**>(Allocate(kept_.size() * sizeof(const char*), alignof(const char*)));
      std::copy(kept_.begin(), kept_.end(), variants);
      word.variants = variants;
    }
    words_.push_back(word);
    size_t i = Slot(id, slots_.size());
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    // After the push the size is the word's place plus one, which is the stored form that leaves 0
    // free to mean empty.
    slots_[i] = static_cast<uint32_t>(words_.size());
    return &words_.back();
  }

  // Frees the blocks, so every text pointer handed out before this call becomes invalid. The write
  // position is reset too, or the next Allocate would carry on in a freed block.
  void Clear() {
    slots_.clear();
    words_.clear();
    blocks_.clear();
    blockLeft_ = 0;
    next_ = nullptr;
  }

 private:
  static constexpr size_t kBlock = 16384;

  // size must be a power of two for the mask to work. The multiplier is odd, so a run of
  // consecutive IDs no longer than the table falls into distinct slots: with 256 slots, ID 1 goes
  // to 177 and ID 2 to 98.
  static size_t Slot(int32_t id, size_t size) { return (static_cast<uint32_t>(id) * 2654435761u) & (size - 1); }

  // Starts at 256 slots and then doubles, keeping the size a power of two. The words stay where
  // they are; only their places are entered anew, without comparing IDs because each is in the
  // list once.
  void Grow() {
    std::vector<uint32_t> slots(std::max<size_t>(slots_.size() * 2, 256), 0);
    for (size_t k = 0; k < words_.size(); ++k) {
      size_t i = Slot(words_[k].id, slots.size());
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = static_cast<uint32_t>(k + 1);
    }
    slots_.swap(slots);
  }

  // Hands out bytes from the current block and opens a new one when padding and request do not
  // fit, leaving the rest of the old block unused. With an address ending in 5 and an alignment of
  // 8, pad is 3. Single pieces are never freed, only all blocks together in Clear.
  void* Allocate(size_t n, size_t align) {
    size_t pad = next_ ? (align - reinterpret_cast<uintptr_t>(next_) % align) % align : 0;
    if (!next_ || pad + n > blockLeft_) {
      // A request larger than a block gets a block of its own, and the added align leaves room for
      // the padding worked out below.
      size_t size = std::max(kBlock, n + align);
      blocks_.emplace_back(new char[size]);
      next_ = blocks_.back().get();
      blockLeft_ = size;
      pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    }
    char* at = next_ + pad;
    next_ = at + n;
    blockLeft_ -= pad + n;
    return at;
  }

  const char* Store(const char* text, size_t length) {
    char* copy = static_cast<char*>(Allocate(length + 1, 1));
    // An empty text may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
  }

  std::vector<const char*> kept_;  // Add's variants before they are stored together
  std::vector<uint32_t> slots_;  // 1 + the word's place in words_; 0: empty
  std::vector<Word> words_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t blockLeft_ = 0;
};

// Shared by all the word lookups below. It is filled singly by CachedWordAt or in bulk by
// ReadKeywords, and emptied by CloseIndexFiles, since its IDs mean something only for the open
// dictionary.
WordCache g_keywordCache;

}  // namespace

// Takes the mode before the path, the reverse of fopen, and both are plain strings, so the
// compiler does not notice a swap.
FILE* OpenLargeFile(const char* mode, const char* path) { return fopen(path, mode); }

void PrintSeekError() {
  PrintErrorText("Error seeking in file. This may be due to an incompatible CGI build for your "
                 "operating system. Please contact Quillmere for help.");
}

// Returns 0 on success and 1 after printing the error. A negative offset fails without touching
// the stream.
int SeekLargeFile(FILE* file, int64_t offset) {
  if (offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) return 0;
  PrintSeekError();
  return 1;
}

int64_t FileSizeOf(FILE* file) {
  struct stat info;
  if (!file || fstat(fileno(file), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Returns 0 when the records can be used and 1 otherwise. A missing file gives no message here, as
// OpenIndexFiles prints one for any failure. What was mapped or allocated before a failure stays
// in g_Search for CloseIndexFiles.
int32_t LoadPageInfo() {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  FILE* file = OpenLargeFile("rb", IndexPath(kPageInfoFileName).c_str());
  if (!file) return 1;
  int64_t fileSize = FileSizeOf(file);
  size_t size = static_cast<size_t>(cfg.PageInfoSize);
  // An unknown size of -1 fails here too. A longer file passes, but only PageInfoSize bytes of it
  // are mapped. This check matters because touching a mapped page beyond the end of the file
  // raises SIGBUS.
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
  // Mapped, not read: a request touches the records of the pages it shows.
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (map != MAP_FAILED) {
      // Small pages only: a touched record must not bring a large folio in.
      madvise(map, size, MADV_NOHUGEPAGE);
      s.pageInfoBlock = static_cast<const unsigned char*>(map);
      s.pageInfoMapSize = size;
    }
  }
  // The mapping remains valid after the stream is closed.
  fclose(file);
  if (size > 0 && !s.pageInfoBlock) {
    PrintErrorText("Error: Out of memory");
    return 1;
  }
  // Records of one size (no text or multiple-choice meta values) are found
  // by their number; others through a table of where each starts.
  size_t fixed = FixedRecordSize();
  // The total must match exactly, say 1000 records of 23 bytes in 23000, and the first and last
  // records must state that same length. The size tests come first so that both lengths are read
  // inside the mapping.
  if (fixed > 0 && cfg.NumPages > 0 && size == fixed * static_cast<size_t>(cfg.NumPages) &&
      UnpackInteger(s.pageInfoBlock, 2) == fixed && UnpackInteger(s.pageInfoBlock + size - fixed, 2) == fixed) {
    s.pageRecordSize = fixed;
    // A separate descriptor lets ReadPageBoosts read records without touching the mapping. If the
    // open fails it stays negative, and the boosts are taken from the mapping instead.
    s.pageInfoFd = open(IndexPath(kPageInfoFileName).c_str(), O_RDONLY | O_CLOEXEC);
    return 0;
  }
  s.pageRecords = static_cast<const unsigned char**>(
      calloc(static_cast<size_t>(cfg.NumPages) + 1, sizeof(const unsigned char*)));
  if (!s.pageRecords) {
    PrintErrorText("Error: Out of memory");
    return 1;
  }
  size_t at = 0;
  for (int32_t page = 0; page < cfg.NumPages; ++page) {
    // The two length bytes must lie inside the block before they are unpacked.
    if (at + 2 > size) {
      PrintErrorText("Pageinfo file and PageInfoSize does not match NumPages specified.");
      return 1;
    }
    const unsigned char* record = s.pageInfoBlock + at;
    size_t recordSize = UnpackInteger(record, 2);
    // A stated length below the head size is refused by RecordFieldsFit, so each accepted record
    // moves the position forward. The table holds pointers into the mapping and is valid only as
    // long as it is.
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

// A missing file prints a message and returns false without ending the page, whereas running out
// of memory ends it. OpenIndexFiles therefore ignores the result and goes by pageEnded, so a
// search can go on without recommended links.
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
    // The last blank separates the page number, so the keyword may contain blanks itself: "red
    // shoes 12" gives "red shoes" and 12. A line with no blank, or with its only blank at the
    // start, is skipped.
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

// False means that an error page has been ended and the search must stop. Files opened before the
// failure stay open in g_Search until CloseIndexFiles.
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
  // The page text is needed only for excerpts and exact phrases, so its absence does not matter
  // when both are off.
  if ((cfg.DisplayContext == 1 || cfg.AllowExactPhrase == 1) && !OpenPageText()) return false;
  s.wordmapFile = OpenLargeFile("rb", IndexPath(kWordmapFileName).c_str());
  if (!s.wordmapFile) return ErrorPage(kMissingIndexFiles);
  s.wordmapSize = FileSizeOf(s.wordmapFile);
  // Rows are read front to back, a frequent word's a megabyte or more: a
  // read call per 64 KiB rather than per 4 KiB. No row is longer than an
  // entry per page, so a small site's buffer holds its longest row and no
  // more (each fresh buffer page costs a fault, each refill fills it all).
  constexpr uint64_t kMaxBuffer = 1 << 16;
  const uint64_t longestRow = static_cast<uint64_t>(std::max(s.settings.NumPages, 0)) * sizeof(WordmapEntryWide) + 4;
  // Rounds up to whole 4096-byte steps and caps the result: a longest row of 5000 bytes gives
  // 8192, and anything above 61440 gives 65536.
  const size_t bufferSize = static_cast<size_t>(std::min(kMaxBuffer, (longestRow + 4095) & ~uint64_t{4095}));
  s.wordmapBuffer = static_cast<char*>(malloc(bufferSize));
  // The buffer has to be set before the first read and must outlive the stream. When the
  // allocation failed, the stream keeps its default buffering.
  if (s.wordmapBuffer) setvbuf(s.wordmapFile, s.wordmapBuffer, _IOFBF, bufferSize);
  if (cfg.Spelling == 1 && !LoadSpellingTable()) return false;
  return true;
}

// Returns 0 on success and 1 after printing an error. keywordCount stays 0 until the dictionary
// has opened, so the ID checks of the lookups refuse every ID after a failure.
int32_t LoadDictionaryFile() {
  SearchContext& s = g_Search;
  delete s.dictionary;
  s.dictionary = new DictionaryView;
  s.keywordCount = 0;
  std::string error;
  if (!s.dictionary->Open(IndexPath(kDictionaryFileName).c_str(), IndexPath(kDictionaryLookupFileName).c_str(),
                          s.settings.NumKeywords, s.settings.NumVariants, &error))
    return DictionaryError(error.empty() ? std::string(kMissingIndexFiles) : error);
  s.keywordCount = s.dictionary->Count();
  return 0;
}

bool LoadDictionary() {
  if (LoadDictionaryFile() == 0) return true;
  PrintErrorText("Failed to load dictionary file.<br />\n");
  EndPage();
  return false;
}

// Can be called after a partial load or twice in a row, because each resource is tested or may be
// null and is reset once released.
void CloseIndexFiles() {
  SearchContext& s = g_Search;
  for (FILE** file : {&s.pageDataFile, &s.pageTextFile, &s.wordmapFile}) {
    if (*file) fclose(*file);
    *file = nullptr;
  }
  // Must follow the fclose of the wordmap stream, which uses this buffer until it is closed.
  free(s.wordmapBuffer);
  s.wordmapBuffer = nullptr;
  s.wordmapSize = 0;
  delete s.dictionary;
  s.dictionary = nullptr;
  g_keywordCache.Clear();
  if (s.pageInfoBlock) munmap(const_cast<unsigned char*>(s.pageInfoBlock), s.pageInfoMapSize);
  s.pageInfoBlock = nullptr;
  s.pageInfoMapSize = 0;
  free(s.pageRecords);
  free(s.spellings);
  free(s.recommended);
  s.pageRecords = nullptr;
  s.pageRecordSize = 0;
  if (s.pageInfoFd >= 0) close(s.pageInfoFd);
  s.pageInfoFd = -1;
  s.spellings = nullptr;
  s.recommended = nullptr;
  s.keywordCount = 0;
  s.spellingCount = 0;
  s.recommendedCount = 0;
}

namespace {

// The word of an ID, parsed on first use in a request; null when the ID is
// not in the dictionary.
const WordCache::Word* CachedWordAt(int32_t id) {
  // The returned entry can move when another word is added, so callers take what they need from it
  // at once. The texts it points to do not move.
  const SearchContext& s = g_Search;
  if (!s.dictionary || id < 0 || id >= s.keywordCount) return nullptr;
  if (const WordCache::Word* word = g_keywordCache.Find(id)) return word;
  return g_keywordCache.Add(id, s.dictionary->Line(id));
}

}  // namespace

// Loads many words in one pass over the dictionary, so that later single lookups find them cached.
// The list is taken by value because it is sorted and thinned here.
void ReadKeywords(std::vector<int32_t> ids) {
  const SearchContext& s = g_Search;
  if (!s.dictionary) return;
  // Sorting brings equal IDs together for unique, and the cache must not be given an ID twice.
  // With 3 already cached, the list 7, 3, 7, -1 shrinks to just 7.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.erase(std::remove_if(ids.begin(), ids.end(),
                           [&](int32_t id) { return id < 0 || id >= s.keywordCount || g_keywordCache.Find(id); }),
            ids.end());
  g_keywordCache.Reserve(ids.size());
  s.dictionary->ReadLines(ids, [](int32_t id, const DictionaryLine& line) { g_keywordCache.Add(id, line); });
}

void ForEachKeyword(int32_t first, int32_t last, const std::string& literalStart, bool caseSensitive,
                    const std::function<bool(const char*, size_t)>& mayMatch,
                    const std::function<bool(int32_t, const Keyword&)>& visit) {
  // Visits the words from first to last that may match, until visit returns false. A literal start
  // lets the view list the candidates directly; without one, or when the view cannot do so, the
  // whole range is scanned. The Keyword passed to visit is reused for the next word, so a visitor
  // must copy what it wants to keep.
  const SearchContext& s = g_Search;
  if (!s.dictionary) return;
  DictionaryView& view = *s.dictionary;
  Keyword keyword;
  std::vector<std::pair<int32_t, size_t>> words;
  if (!literalStart.empty() && first >= kFirstWordId &&
      view.WordsStartingWith(literalStart.data(), literalStart.size(), caseSensitive, first, mayMatch, &words)) {
    for (const auto& word : words) {
      // Stopping here rather than skipping relies on the candidates being in ascending ID order.
      if (word.first > last) break;
      FillKeyword(view.LineAt(word.second), &keyword);
      bool may = mayMatch(keyword.base.data(), keyword.base.size());
      for (size_t n = 0; !may && n < keyword.variants.size(); ++n)
        may = mayMatch(keyword.variants[n].data(), keyword.variants[n].size());
      if (may && !visit(word.first, keyword)) return;
    }
    return;
  }
  view.ForEach(first, last, [&](int32_t id, const DictionaryLine& line) {
    // The texts are tested as they stand in the line, and a Keyword with its string copies is
    // built only for words that pass.
    bool may = mayMatch(line.word, line.wordLength);
    const char* at = line.variants;
    for (int32_t n = 0; !may && n < line.variantCount; ++n) {
      size_t length = 0;
      const char* text = DictionaryView::NextVariant(&at, line.end, &length);
      if (!text) break;
      may = length > 0 && length < kVariantStoreLimit && mayMatch(text, length);
    }
    if (!may) return true;
    FillKeyword(line, &keyword);
    return visit(id, keyword);
  });
}

// An unknown ID and a line without an offset both give 0, so the result does not tell them apart.
int64_t KeywordRowOffset(int32_t id) {
  const WordCache::Word* word = CachedWordAt(id);
  return word ? word->rowOffset : 0;
}

int32_t FindKeywordFrom(const char* word, int32_t firstId) {
  const SearchContext& s = g_Search;
  if (s.settings.NumKeywords == 0 || s.keywordCount == 0 || !s.dictionary) return -1;
  return s.dictionary->Find(word, strlen(word), firstId);
}

int32_t FindKeyword(const char* word) { return FindKeywordFrom(word, 0); }

// Null for an unknown ID; otherwise the text stays valid until CloseIndexFiles, even while more
// words are looked up.
const char* KeywordBaseWord(int32_t id) {
  const WordCache::Word* word = CachedWordAt(id);
  return word ? word->base : nullptr;
}

const char* GetWordVariant(int32_t id, int32_t n) {
  const WordCache::Word* word = CachedWordAt(id);
  if (!word) return nullptr;
  // n counts from 1 over the kept variants. With two kept, 2 gives the second, while 0 or 3 falls
  // through to the base word, so only an unknown ID gives null.
  if (n >= 1 && n <= word->variantCount && static_cast<uint32_t>(n) <= word->keptCount) return word->variants[n - 1];
  return word->base;
}

const char* GetFirstWordVariant(int32_t id) {
  const WordCache::Word* word = CachedWordAt(id);
  if (!word) return nullptr;
  return word->keptCount == 0 ? word->base : word->variants[0];
}

// Has to accompany every seek of the page text stream, or the next records would still come from
// bytes buffered at the old position.
void ResetPageTextBuffer() {
  g_Search.pageTextFill = 0;
  g_Search.pageTextPos = 0;
}

// Returns the record length, or 0 when no whole record is left. The stream runs ahead of the
// record being returned, so its own position does not tell where the next record starts.
int32_t ReadPageTextRecord(FILE* file, int32_t* id, int32_t* variant) {
  SearchContext& s = g_Search;
  size_t length = static_cast<size_t>(s.settings.DictIDLen);
  if (s.pageTextFill - s.pageTextPos < length) {
    // A record can straddle two reads. With 4-byte records and 3 bytes left, those 3 move to the
    // front and the new bytes are placed right after them.
    size_t left = s.pageTextFill - s.pageTextPos;
    memmove(s.pageTextBuffer, s.pageTextBuffer + s.pageTextPos, left);
    s.pageTextPos = 0;
    s.pageTextFill = left + fread(s.pageTextBuffer + left, 1, sizeof(s.pageTextBuffer) - left, file);
    if (s.pageTextFill < length) return 0;
  }
  DecodePageTextRecord(s.pageTextBuffer + s.pageTextPos, length, id, variant);
  s.pageTextPos += length;
  return static_cast<int32_t>(length);
}

// Works like ReadPageTextRecord but with its own buffer and offset. pread leaves the descriptor's
// position alone, so several readers can share one file. A negative offset, a read error and the
// end of the file all give 0.
int32_t PageTextRecords::Next(int32_t* id, int32_t* variant) {
  size_t length = static_cast<size_t>(g_Search.settings.DictIDLen);
  if (fill_ - pos_ < length) {
    size_t left = fill_ - pos_;
    memmove(buffer_, buffer_ + pos_, left);
    pos_ = 0;
    fill_ = left;
    ssize_t n = at_ >= 0 ? pread(fd_, buffer_ + left, sizeof(buffer_) - left, static_cast<off_t>(at_)) : -1;
    if (n > 0) {
      fill_ += static_cast<size_t>(n);
      at_ += n;
    }
    if (fill_ < length) return 0;
  }
  DecodePageTextRecord(buffer_ + pos_, length, id, variant);
  pos_ += length;
  return static_cast<int32_t>(length);
}

// Lets the kernel drop the mapped pages holding the records from first up to but not including
// last. The data is not lost: a later access brings it in from the file again.
void ReleasePageRecords(int32_t first, int32_t last) {
  const SearchContext& s = g_Search;
  if (!s.pageInfoBlock || first < 0 || last <= first || last >= s.settings.NumPages) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so pages shared with records outside the range are
  // kept. With 4096-byte pages, addresses 5000 to 20000 release only 8192 to 16384, and a range
  // without a whole page releases nothing.
  uintptr_t from = (reinterpret_cast<uintptr_t>(PageRecord(first)) + page - 1) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(PageRecord(last)) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// Reads the run of records in one call and picks a byte from each, so the mapping is not touched.
// With 23-byte records, first 100 and count 50 read 1150 bytes at offset 2300. A failed or short
// read falls back to the mapping, and out needs room for count values.
void ReadPageBoosts(int32_t first, int32_t count, uint8_t* out) {
  const SearchContext& s = g_Search;
  size_t size = s.pageRecordSize;
  if (size > 0 && s.pageInfoFd >= 0 && count > 0) {
    size_t bytes = size * static_cast<size_t>(count);
    std::unique_ptr<uint8_t[]> records(new uint8_t[bytes]);
    off_t at = static_cast<off_t>(size * static_cast<size_t>(first));
    if (pread(s.pageInfoFd, records.get(), bytes, at) == static_cast<ssize_t>(bytes)) {
      const uint8_t* boost = records.get() + kPageInfoBoostOffset;
      for (int32_t i = 0; i < count; ++i, boost += size) out[i] = *boost;
      return;
    }
  }
  // Records of several sizes were all read when they were loaded.
  for (int32_t i = 0; i < count; ++i) out[i] = PageBoost(first + i);
}

// Like the other accessors here it does not check the page, which must be from 0 to NumPages - 1
// after LoadPageInfo has succeeded.
uint32_t PageDate(int32_t page) {
  return static_cast<uint32_t>(UnpackInteger(PageRecord(page) + kPageInfoDateOffset, 4));
}

uint8_t PageFileType(int32_t page) { return PageRecord(page)[kPageInfoFileTypeOffset]; }

uint32_t PageFileSize(int32_t page) {
  return static_cast<uint32_t>(UnpackInteger(PageRecord(page) + kPageInfoFileSizeOffset, 4));
}

// These bytes are categories only when UseCats is 1; otherwise the meta values start at this same
// place.
const unsigned char* PageCategoryBytes(int32_t page) { return PageRecord(page) + kPageInfoHeadSize; }

// The values follow the category bytes when there are any: a 17-byte head and 2 category bytes put
// them at offset 19. Text values vary in length, so a later field is reached by walking over those
// before it, as RecordFieldsFit does.
const unsigned char* PageMetaValues(int32_t page) {
  const SearchSettings& cfg = g_Search.settings;
  return PageRecord(page) + kPageInfoHeadSize + (cfg.UseCats == 1 ? cfg.NumCatBytes : 0);
}

namespace {

bool ReadPageLine(int32_t page, std::string* line) {
  const SearchContext& s = g_Search;
  if (page < 0 || page >= s.settings.NumPages || !s.pageDataFile || (!s.pageRecords && s.pageRecordSize == 0))
    return false;
  uint64_t offset = UnpackInteger(PageRecord(page) + kPageInfoPageDataOffset, kPackedOffsetBytes);
  // What fgets would read there (up to kPageDataMaxLineLen bytes, through
  // the line feed), read with pread a piece at a time: one system call for
  // most lines, and the stream's position is left alone.
  char buffer[kPageDataMaxLineLen + 1];
  constexpr size_t kPiece = 1024;
  const int fd = fileno(s.pageDataFile);
  size_t got = 0;
  while (got < static_cast<size_t>(kPageDataMaxLineLen)) {
    // Each piece is cut to what remains of the limit, which leaves the last byte of the buffer
    // free for the NUL.
    size_t want = std::min(kPiece, static_cast<size_t>(kPageDataMaxLineLen) - got);
    ssize_t n = pread(fd, buffer + got, want, static_cast<off_t>(offset + got));
    // At the end of the file or on an error, the bytes read so far still count as the line; only a
    // read that got nothing at all fails.
    if (n <= 0) break;
    const char* feed = static_cast<const char*>(memchr(buffer + got, '\n', static_cast<size_t>(n)));
    if (feed) {
      got = static_cast<size_t>(feed + 1 - buffer);
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got == 0) return false;
  buffer[got] = '\0';
  StripLineEnd(buffer);
  line->assign(buffer);
  return true;
}

void CopyField(char* out, size_t capacity, const std::string& text) {
  CopyText(out, capacity, text.c_str());
}

}  // namespace

// The caller's buffers must hold kPageUrlMaxLen + 1 bytes for url and image, 1025 for title and
// 2001 for description. They are emptied first and filled only once the whole line has been split,
// so a failure leaves four empty strings.
bool ReadPageData(int32_t page, char* url, char* title, char* description, char* image) {
  url[0] = title[0] = description[0] = image[0] = '\0';
  std::string line;
  if (!ReadPageLine(page, &line)) return false;
  std::string fields[4];
  size_t start = 0;
  for (std::string& field : fields) {
    // Each field must be closed by a separator, the fourth included, so a line with only three of
    // them is refused.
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
  // A line without a separator is taken whole as the URL, because substr accepts npos as a length.
  // An empty URL counts as failure on the next line.
  CopyField(out, outSize, line.substr(0, line.find(kPageDataSeparator)));
  return out[0] != '\0';
}
