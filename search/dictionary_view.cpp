#include "search/dictionary_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>

#include "indexer/core/dictionary_lookup.h"
#include "indexer/core/index_format.h"
#include "indexer/platform/shared_text.h"

namespace {

// Number of blanks and line feeds in [p, end): 16 bytes a step, counted in
// byte lanes that are summed before they can overflow.
void CountBytes(const char* p, const char* end, uint64_t* blanks, uint64_t* feeds) {
  uint64_t b = 0, f = 0;
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' '), feed = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i laneBlanks = zero, laneFeeds = zero;
    for (int step = 0; step < 255 && end - p >= 16; ++step, p += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      laneBlanks = _mm_sub_epi8(laneBlanks, _mm_cmpeq_epi8(bytes, blank));
      laneFeeds = _mm_sub_epi8(laneFeeds, _mm_cmpeq_epi8(bytes, feed));
    }
    __m128i sumBlanks = _mm_sad_epu8(laneBlanks, zero), sumFeeds = _mm_sad_epu8(laneFeeds, zero);
    b += static_cast<uint64_t>(_mm_cvtsi128_si64(sumBlanks)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sumBlanks, sumBlanks)));
    f += static_cast<uint64_t>(_mm_cvtsi128_si64(sumFeeds)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sumFeeds, sumFeeds)));
  }
#endif
  for (; p < end; ++p) {
    b += *p == ' ';
    f += *p == '\n';
  }
  *blanks += b;
  *feeds += f;
}

uint64_t CountBlanks(const char* p, const char* end) {
  uint64_t b = 0, f = 0;
  CountBytes(p, end, &b, &f);
  return b;
}

// The first place of needle (at least 3 bytes) in [p, end), or null. Looks
// for its second and its next-to-last byte 16 places at a time (for a
// "\nword " needle: the word's first and last letter) and compares the rest
// only where both are.
const char* FindBytes(const char* p, const char* end, const char* needle, size_t length) {
  if (length < 3 || static_cast<size_t>(end - p) < length) return nullptr;
  const char* last = end - length;  // the last place a match can start
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(needle[1]), second = _mm_set1_epi8(needle[length - 2]);
  for (; p + 16 <= last; p += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 2));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(c, second))));
    while (mask) {
      int bit = __builtin_ctz(mask);
      if (memcmp(p + bit, needle, length) == 0) return p + bit;
      mask &= mask - 1;
    }
  }
#endif
  for (; p <= last; ++p)
    if (p[1] == needle[1] && memcmp(p, needle, length) == 0) return p;
  return nullptr;
}

// Whether the key [text, text + length) begins with literal: the same
// bytes, ASCII letters in either case unless caseSensitive.
bool BeginsWith(const char* text, size_t length, const char* literal, size_t literalLength, bool caseSensitive) {
  if (length < literalLength) return false;
  for (size_t i = 0; i < literalLength; ++i) {
    char a = text[i], b = literal[i];
    if (!caseSensitive) {
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    }
    if (a != b) return false;
  }
  return true;
}

// The byte strings the first bytes of literal stand for: itself, and with
// each ASCII letter in its other case too unless caseSensitive. A few bytes
// narrow the word index's range enough; more would multiply the searches.
std::vector<std::string> LiteralForms(const char* literal, size_t length, bool caseSensitive) {
  constexpr size_t kFormBytes = 4;
  std::vector<std::string> forms(1);
  for (size_t i = 0; i < std::min(length, kFormBytes); ++i) {
    char c = literal[i];
    char other = c;
    if (!caseSensitive && c >= 'a' && c <= 'z') other = static_cast<char>(c - 'a' + 'A');
    if (!caseSensitive && c >= 'A' && c <= 'Z') other = static_cast<char>(c - 'A' + 'a');
    size_t count = forms.size();
    for (size_t f = 0; f < count; ++f) {
      if (other != c) forms.push_back(forms[f] + other);
      forms[f] += c;
    }
  }
  return forms;
}

std::string CorruptedAt(int32_t entries) {
  return "Error: Corrupted dictionary data. Invalid dictionary entry at record #" + std::to_string(entries + 1) +
         "<br />";
}

std::string TooManyAt(int32_t entries, int32_t numKeywords) {
  return "Error: Dictionary data (entry " + std::to_string(entries + 1) + ") does not match NumKeywords (" +
         std::to_string(numKeywords) + ") specified in settings.vdat<br />";
}

}  // namespace

int64_t DictionaryView::ParseNumber(const char* p) {
  bool negative = *p == '-';
  p += negative;
  uint64_t value = 0;
  for (unsigned d; (d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0')) < 10; ++p)
    value = value * 10 + d;
  int64_t result = static_cast<int64_t>(value);
  return negative ? -result : result;
}

DictionaryView::~DictionaryView() { Close(); }

void DictionaryView::Release(const char* from, const char* to) const {
  // Whole pages only; a page let go is read again from the file when needed.
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (map_ && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void DictionaryView::Close() {
  CloseLookup();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  line_.clear();
  span_.reset();
  spanCapacity_ = 0;
  if (map_) munmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  data_ = end_ = nullptr;
  count_ = 0;
  starts_.clear();
  starts_.shrink_to_fit();
  blanksBefore_.clear();
  blanksBefore_.shrink_to_fit();
  counted_ = false;
  wordsStart_ = 0;
}

bool DictionaryView::Open(const char* path, const char* lookupPath, int32_t numKeywords, int64_t numVariants,
                          std::string* error) {
  Close();
  reads_ = 0;
  numKeywords_ = numKeywords;
  numVariants_ = numVariants;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return false;
  }
  if (info.st_size > 0) {
    void* map = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      *error = "Error: out of memory";
      return false;
    }
    map_ = static_cast<char*>(map);
    mapSize_ = static_cast<size_t>(info.st_size);
    // Without this a touched byte can bring a whole large folio (a
    // megabyte here) into the request's resident memory.
    madvise(map, mapSize_, MADV_NOHUGEPAGE);
  }
  fd_ = fd;
  data_ = map_;
  // Text after the last line feed is no line.
  const char* last = map_ ? static_cast<const char*>(memrchr(map_, '\n', mapSize_)) : nullptr;
  end_ = last ? last + 1 : data_;
  if (lookupPath && OpenLookup(lookupPath, numKeywords, numVariants)) return true;
  if (CountBlocks(numKeywords, numVariants, error)) return true;
  if (!error->empty()) {
    Close();
    return false;
  }
  if (ParseAll(numKeywords, error)) return true;
  Close();
  return false;
}

DictionaryLine DictionaryView::ParseLine(const char* p, const char* end) {
  DictionaryLine line;
  line.end = end;
  while (*p == ' ') ++p;
  line.word = p;
  while (*p != ' ' && *p != '\n') ++p;
  line.wordLength = static_cast<size_t>(p - line.word);
  while (*p == ' ') ++p;
  if (*p != '\n') {
    // Only the few words a query matches need their row offset: it is
    // parsed then, not for every line.
    line.rowOffset = p;
    while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
    while (*p == ' ') ++p;
    if (*p != '\n' && *p != '\r') {
      int64_t count = ParseNumber(p);  // a negative or zero count is none
      if (count > 0) line.variantCount = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    }
  }
  line.variants = NextLine(line.word, end);
  return line;
}

const char* DictionaryView::NextLine(const char* line, const char* end) {
  const char* feed = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
  return feed ? feed + 1 : end;
}

const char* DictionaryView::NextVariant(const char** at, const char* end, size_t* length) {
  const char* p = *at;
  *length = 0;
  if (!p || p >= end) return nullptr;
  while (*p == ' ' || *p == '\r') ++p;
  const char* token = p;
  while (*p != ' ' && *p != '\r' && *p != '\n') ++p;
  *length = static_cast<size_t>(p - token);
  *at = NextLine(p, end);
  return token;
}

// Line by line, as the file says: an ID per word line, its variant lines
// after it; the first line that breaks the layout gives the error.
bool DictionaryView::ParseAll(int32_t numKeywords, std::string* error) {
  starts_.clear();
  counted_ = false;
  int32_t entries = 0;
  for (const char* p = data_; p < end_;) {
    const char* line = p;
    while (*p == ' ') ++p;
    bool leadingBlank = p > line;
    if (*p == '\n') {
      if (!leadingBlank) {
        *error = CorruptedAt(entries);
        return false;
      }
      ++p;  // blanks only: no ID taken
      continue;
    }
    while (*p != ' ' && *p != '\n') ++p;
    if (*p == '\n' && !leadingBlank) {
      *error = CorruptedAt(entries);  // no blank in the line
      return false;
    }
    if (entries >= numKeywords + 1) {
      *error = TooManyAt(entries, numKeywords);
      return false;
    }
    starts_.push_back(static_cast<size_t>(line - data_));
    ++entries;
    DictionaryLine fields = ParseLine(line, end_);
    p = fields.variants;
    for (int32_t v = 0; v < fields.variantCount && p < end_; ++v) p = NextLine(p, end_);
  }
  count_ = entries;
  wordsStart_ = count_ > kFirstWordId ? starts_[kFirstWordId] : static_cast<size_t>(end_ - data_);
  return true;
}

// The reserved lines one by one, then the blanks and line feeds of the word
// lines by blocks. False without an error when the file is not laid out as
// the writer lays it out (ParseAll then reads it); with one when it holds
// more words than the settings say.
bool DictionaryView::CountBlocks(int32_t numKeywords, int64_t numVariants, std::string* error) {
  if (!ParseReserved()) return false;
  const char* p = data_ + wordsStart_;
  size_t area = static_cast<size_t>(end_ - p);
  blanksBefore_.assign(area / kBlockSize + 1, 0);
  uint64_t blanks = 0, feeds = 0;
  const char* released = p;
  for (size_t block = 0; block < blanksBefore_.size(); ++block) {
    blanksBefore_[block] = blanks;
    const char* from = p + block * kBlockSize;
    const char* to = std::min(from + kBlockSize, end_);
    CountBytes(from, to, &blanks, &feeds);
    if (to - released >= static_cast<ptrdiff_t>(kWindow)) {
      Release(released, to);
      released = to;
    }
  }
  if (blanks % 2 != 0 || numVariants < 0 || feeds != blanks / 2 + static_cast<uint64_t>(numVariants) ||
      (area > 0 && (*p == ' ' || *p == '\n'))) {
    blanksBefore_.clear();
    return false;
  }
  uint64_t words = blanks / 2;
  if (words + kFirstWordId > static_cast<uint64_t>(numKeywords) + 1) {
    *error = TooManyAt(numKeywords + 1, numKeywords);
    return false;
  }
  count_ = static_cast<int32_t>(words + kFirstWordId);
  counted_ = true;
  return true;
}

// The reserved lines one by one, each with a blank and no variants; false
// when one is not so. Sets where the word lines begin.
bool DictionaryView::ParseReserved() {
  starts_.clear();
  const char* p = data_;
  for (int32_t id = 0; id < kFirstWordId; ++id) {
    if (p >= end_) return false;
    const char* blank = static_cast<const char*>(memchr(p, ' ', static_cast<size_t>(end_ - p)));
    const char* next = NextLine(p, end_);
    if (!blank || blank >= next || *p == '\n') return false;
    const char* q = p;
    while (*q == ' ') ++q;
    if (*q == '\n' || ParseLine(p, end_).variantCount != 0) return false;
    starts_.push_back(static_cast<size_t>(p - data_));
    p = next;
  }
  wordsStart_ = static_cast<size_t>(p - data_);
  return true;
}

bool DictionaryView::ReadAt(int fd, uint64_t at, void* out, size_t n) const {
  char* to = static_cast<char*>(out);
  while (n > 0) {
    ++reads_;
    ssize_t got = pread(fd, to, n, static_cast<off_t>(at));
    if (got <= 0) return false;
    to += got;
    at += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool DictionaryView::OpenLookup(const char* path, int32_t numKeywords, int64_t numVariants) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  DictionaryLookupHeader header;
  if (fstat(fd, &info) != 0 || !ReadAt(fd, 0, &header, sizeof header)) {
    close(fd);
    return false;
  }
  uint64_t ids = UnpackInteger(header.idCount, sizeof header.idCount);
  uint64_t variants = UnpackInteger(header.variantLines, sizeof header.variantLines);
  uint64_t entries = UnpackInteger(header.entryCount, sizeof header.entryCount);
  // It must describe this dictionary and fit the settings' counts; a
  // dictionary with more words than the settings say is left to the reading
  // that reports it.
  bool ok = memcmp(header.magic, kDictionaryLookupMagic, sizeof header.magic) == 0 &&
            UnpackInteger(header.version, sizeof header.version) == kDictionaryLookupVersion &&
            UnpackInteger(header.dictionarySize, sizeof header.dictionarySize) == mapSize_ &&
            ids >= static_cast<uint64_t>(kFirstWordId) && numKeywords >= 0 &&
            ids <= static_cast<uint64_t>(numKeywords) + 1 && numVariants >= 0 &&
            variants == static_cast<uint64_t>(numVariants) && entries == ids - kFirstWordId + variants &&
            static_cast<uint64_t>(info.st_size) == sizeof(DictionaryLookupHeader) +
                                                       ids * sizeof(DictionaryLookupLine) +
                                                       entries * sizeof(DictionaryLookupEntry) &&
            ParseReserved();
  if (ok) {
    lookupFd_ = fd;
    entriesAt_ = sizeof(DictionaryLookupHeader) + ids * sizeof(DictionaryLookupLine);
    entryCount_ = static_cast<uint32_t>(entries);
    count_ = static_cast<int32_t>(ids);
    counted_ = true;
    size_t words = count_ > kFirstWordId ? LookupLineStart(kFirstWordId) : static_cast<size_t>(end_ - data_);
    ok = words == wordsStart_;
  }
  if (ok) return true;
  if (lookupFd_ < 0) close(fd);
  CloseLookup();
  starts_.clear();
  count_ = 0;
  counted_ = false;
  return false;
}

void DictionaryView::CloseLookup() {
  entries_.clear();
  tableChunkOf_.clear();
  if (lookupFd_ >= 0) close(lookupFd_);
  lookupFd_ = -1;
  entriesAt_ = 0;
  entryCount_ = 0;
}

void DictionaryView::DropLookup() {
  CloseLookup();
  std::string error;
  if (CountBlocks(numKeywords_, numVariants_, &error)) return;
  if (error.empty() && ParseAll(numKeywords_, &error)) return;
  // The dictionary does not fit the settings either: nothing is found in it.
  count_ = 0;
  counted_ = false;
  starts_.clear();
  blanksBefore_.clear();
}

bool DictionaryView::ReadKey(size_t at, std::string* key, char* terminator) const {
  size_t fileEnd = static_cast<size_t>(end_ - data_);
  if (at < wordsStart_ || at >= fileEnd) return false;
  // From the line feed before the line; the file's last byte is a line feed.
  char bytes[128];
  std::string longer;
  key->clear();
  for (size_t from = at - 1;;) {
    size_t n = std::min(sizeof bytes, fileEnd - from);
    if (!ReadAt(fd_, from, bytes, n)) return false;
    size_t i = 0;
    if (from == at - 1) {
      if (bytes[0] != '\n') return false;
      i = 1;
    }
    for (; i < n; ++i) {
      char c = bytes[i];
      if (c == ' ' || c == '\r' || c == '\n') {
        *terminator = c;
        return true;
      }
      key->push_back(c);
    }
    from += n;
    if (from >= fileEnd) return false;
  }
}

bool DictionaryView::ReadLineTable(int32_t first, size_t n, uint8_t* out) const {
  constexpr size_t kWidth = sizeof(DictionaryLookupLine);
  const uint64_t ids = static_cast<uint64_t>(count_);
  if (first < 0) return false;
  if (tableChunkOf_.empty()) {
    // Not zeroed: a slot's bytes are read before they are used.
    tableChunks_.reset(new uint8_t[kTableChunks * kTableChunkIds * kWidth]);
    tableChunkOf_.assign(kTableChunks, UINT64_MAX);
  }
  for (size_t k = 0; k < n; ++k) {
    uint64_t id = static_cast<uint64_t>(first) + k;
    if (id >= ids) return false;
    uint64_t chunk = id / kTableChunkIds;
    size_t slot = static_cast<size_t>(chunk % kTableChunks);
    uint8_t* bytes = tableChunks_.get() + slot * kTableChunkIds * kWidth;
    if (tableChunkOf_[slot] != chunk) {
      uint64_t from = chunk * kTableChunkIds;
      uint64_t count = std::min<uint64_t>(kTableChunkIds, ids - from);
      tableChunkOf_[slot] = UINT64_MAX;
      if (!ReadAt(lookupFd_, sizeof(DictionaryLookupHeader) + from * kWidth, bytes, static_cast<size_t>(count * kWidth)))
        return false;
      tableChunkOf_[slot] = chunk;
    }
    memcpy(out + k * kWidth, bytes + (id - chunk * kTableChunkIds) * kWidth, kWidth);
  }
  return true;
}

size_t DictionaryView::LookupLineOffset(int32_t id) const {
  if (id < kFirstWordId || id >= count_) return SIZE_MAX;
  // The offsets of id - 1, id and id + 1 (the file's end after the last).
  constexpr size_t kWidth = sizeof(DictionaryLookupLine);
  uint8_t bytes[3 * kWidth];
  size_t n = id + 1 < count_ ? 3 : 2;
  if (!ReadLineTable(id - 1, n, bytes)) return SIZE_MAX;
  uint64_t before = UnpackInteger(bytes, kWidth), at = UnpackInteger(bytes + kWidth, kWidth);
  uint64_t after = n == 3 ? UnpackInteger(bytes + 2 * kWidth, kWidth) : static_cast<uint64_t>(end_ - data_);
  // Between its neighbours the only word line is the ID's own: the lines
  // between are variant lines, without a blank.
  if (at <= before || at >= after || at < wordsStart_) return SIZE_MAX;
  return static_cast<size_t>(at);
}

size_t DictionaryView::LookupLineStart(int32_t id) const {
  size_t at = LookupLineOffset(id);
  // The word index is written only where no line holds a CR, so a word
  // line's key ends at its blank.
  std::string key;
  char terminator = 0;
  if (at == SIZE_MAX || !ReadKey(at, &key, &terminator) || terminator != ' ') return SIZE_MAX;
  return at;
}

size_t DictionaryView::LookupEntry(uint32_t i, int32_t* id) const {
  uint8_t entry[sizeof(DictionaryLookupEntry)];
  if (i >= entryCount_ || !ReadAt(lookupFd_, entriesAt_ + static_cast<uint64_t>(i) * sizeof entry, entry, sizeof entry))
    return SIZE_MAX;
  uint64_t at = UnpackInteger(entry, sizeof(DictionaryLookupEntry::offset));
  uint64_t word = UnpackInteger(entry + offsetof(DictionaryLookupEntry, id), sizeof(DictionaryLookupEntry::id));
  if (at < wordsStart_ || at >= static_cast<uint64_t>(end_ - data_) || word < static_cast<uint64_t>(kFirstWordId) ||
      word >= static_cast<uint64_t>(count_))
    return SIZE_MAX;
  *id = static_cast<int32_t>(word);
  return static_cast<size_t>(at);
}

bool DictionaryView::ReadEntry(uint32_t i, LookupKey* entry) const {
  auto found = entries_.find(i);
  if (found != entries_.end()) {
    *entry = found->second;
    return true;
  }
  entry->at = LookupEntry(i, &entry->id);
  if (entry->at == SIZE_MAX || !ReadKey(entry->at, &entry->key, &entry->terminator)) return false;
  if (entries_.size() < kMaxCachedEntries) entries_.emplace(i, *entry);
  return true;
}

int DictionaryView::LineInWindow(const char* window, size_t want, bool toFileEnd, DictionaryLine* line,
                                 bool* wordLine) {
  *wordLine = false;
  if (window[0] != '\n') return 0;
  const char* begin = window + 1;
  const char* end = window + want;
  const char* feed = static_cast<const char*>(memchr(begin, '\n', static_cast<size_t>(end - begin)));
  if (feed) {
    *line = ParseLine(begin, end);
    *wordLine = begin[0] != ' ' && begin[DictionaryKeyLength(begin)] == ' ';
    const char* p = line->variants;
    int32_t v = 0;
    for (; v < line->variantCount && p < end; ++v) {
      const char* next = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!next) break;
      p = next + 1;
    }
    if (v == line->variantCount || toFileEnd) {
      line->end = p;
      return 1;
    }
  }
  *wordLine = false;
  return toFileEnd ? 0 : -1;  // no line feed at the file's end: no line
}

DictionaryLine DictionaryView::ReadLine(size_t start, bool* wordLine) {
  *wordLine = false;
  size_t fileEnd = static_cast<size_t>(end_ - data_);
  if (start < wordsStart_ || start >= fileEnd) return DictionaryLine{};
  // From the line feed before the line: the word line, then as many variant
  // lines as it names (or to the file's end).
  size_t want = std::min<size_t>(kLineWindow, fileEnd - start + 1);
  for (;;) {
    line_.resize(want);
    if (!ReadAt(fd_, start - 1, line_.data(), want)) return DictionaryLine{};
    DictionaryLine line;
    int got = LineInWindow(line_.data(), want, start - 1 + want >= fileEnd, &line, wordLine);
    if (got >= 0) return got ? line : DictionaryLine{};
    want = std::min(want * 4, fileEnd - start + 1);
  }
}

char* DictionaryView::SpanBuffer(size_t n) {
  // A group's table entries (two more than its IDs) fit it as a span does.
  static_assert((kTableGroupIds + 2) * sizeof(DictionaryLookupLine) <= kMaxSpan, "a table group fits the buffer");
  // Not zeroed: only the bytes read are looked at. One buffer serves the
  // table and the lines, so that few fresh pages are touched.
  if (spanCapacity_ < n) {
    spanCapacity_ = std::max(n, kMaxSpan + kLineWindow);
    span_.reset(new char[spanCapacity_]);
  }
  return span_.get();
}

void DictionaryView::ReadLines(const std::vector<int32_t>& ids,
                               const std::function<void(int32_t, const DictionaryLine&)>& visit) {
  constexpr size_t kWidth = sizeof(DictionaryLookupLine);
  const size_t fileEnd = static_cast<size_t>(end_ - data_);
  std::vector<size_t> offsets;
  size_t i = 0;
  while (i < ids.size()) {
    int32_t first = ids[i];
    if (lookupFd_ < 0 || first < kFirstWordId || first >= count_) {
      visit(first, Line(first));
      ++i;
      continue;
    }
    // A group of IDs whose line offsets lie close together in the table,
    // with the offsets around each (the file's end after the last ID).
    size_t j = i + 1;
    while (j < ids.size() && ids[j] < count_ && ids[j] - ids[j - 1] <= kTableGapIds &&
           ids[j] - first < kTableGroupIds)
      ++j;
    int32_t last = ids[j - 1];
    int32_t tableEnd = std::min(last + 2, count_);  // one past the last entry read
    size_t entries = static_cast<size_t>(tableEnd - (first - 1));
    const uint8_t* table = reinterpret_cast<const uint8_t*>(SpanBuffer(entries * kWidth));
    offsets.assign(j - i, SIZE_MAX);
    if (ReadAt(lookupFd_, sizeof(DictionaryLookupHeader) + static_cast<uint64_t>(first - 1) * kWidth, span_.get(),
               entries * kWidth)) {
      auto offsetOf = [&](int32_t id) {
        return id < tableEnd ? UnpackInteger(table + static_cast<size_t>(id - (first - 1)) * kWidth, kWidth)
                             : static_cast<uint64_t>(fileEnd);
      };
      for (size_t k = i; k < j; ++k) {
        uint64_t before = offsetOf(ids[k] - 1), at = offsetOf(ids[k]), after = offsetOf(ids[k] + 1);
        // As LookupLineOffset checks an offset.
        if (at > before && at < after && at >= wordsStart_ && at < fileEnd) offsets[k - i] = static_cast<size_t>(at);
      }
    }
    // Spans of the dictionary that hold the group's lines close together,
    // each read at once; a line that does not fit its span, or whose offset
    // or line is not as the word index says, is read by Line, which knows
    // what to do with a damaged word index.
    size_t k = i;
    while (k < j) {
      if (lookupFd_ < 0 || offsets[k - i] == SIZE_MAX) {
        visit(ids[k], Line(ids[k]));
        ++k;
        continue;
      }
      size_t spanStart = offsets[k - i] - 1;
      size_t spanEnd = std::min(spanStart + kLineWindow, fileEnd);
      size_t m = k + 1;
      for (; m < j; ++m) {
        size_t at = offsets[m - i];
        // Offsets out of order come only from a damaged table: a span of its own.
        if (at == SIZE_MAX || at - 1 < spanStart || at - 1 > spanEnd + kSpanGap ||
            at - 1 + kLineWindow - spanStart > kMaxSpan)
          break;
        spanEnd = std::max(spanEnd, std::min(at - 1 + kLineWindow, fileEnd));
      }
      bool read = ReadAt(fd_, spanStart, SpanBuffer(spanEnd - spanStart), spanEnd - spanStart);
      for (; k < m; ++k) {
        size_t start = offsets[k - i];
        size_t want = std::min(kLineWindow, fileEnd - start + 1);
        int got = -1;
        bool wordLine = false;
        DictionaryLine line;
        while (read && lookupFd_ >= 0 && start - 1 >= spanStart && start - 1 + want <= spanEnd) {
          got = LineInWindow(span_.get() + (start - 1 - spanStart), want, start - 1 + want >= fileEnd, &line,
                             &wordLine);
          if (got >= 0) break;
          want = std::min(want * 4, fileEnd - start + 1);
        }
        if (got == 1 && wordLine) {
          visit(ids[k], line);
        } else {
          visit(ids[k], Line(ids[k]));
        }
      }
    }
    i = j;
  }
}

DictionaryLine DictionaryView::LineAt(size_t start) {
  bool wordLine = false;
  // The reserved lines, read at open, are read in the mapping.
  if (lookupFd_ >= 0 && start >= wordsStart_) return ReadLine(start, &wordLine);
  return ParseLine(data_ + start, end_);
}

int64_t DictionaryView::LookupLowerBound(const char* key, size_t length) const {
  uint32_t low = 0, high = entryCount_;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    LookupKey probe;
    if (!ReadEntry(middle, &probe)) return kLookupBroken;
    if (CompareDictionaryKeys(probe.key.data(), probe.key.size(), key, length) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int32_t DictionaryView::LookupFind(const char* word, size_t length, int32_t firstId) {
  int64_t from = LookupLowerBound(word, length);
  if (from < 0) return kLookupBroken;
  // Entries of one key lie in ID order; variant lines among them are passed.
  for (uint32_t i = static_cast<uint32_t>(from); i < entryCount_; ++i) {
    LookupKey entry;
    if (!ReadEntry(i, &entry)) return kLookupBroken;
    if (entry.key.size() != length || memcmp(entry.key.data(), word, length) != 0) return -1;
    if (entry.terminator != ' ') continue;
    if (LookupLineStart(entry.id) != entry.at) return kLookupBroken;
    if (entry.id >= firstId) return entry.id;
  }
  return -1;
}

bool DictionaryView::LookupStartingWith(const char* literal, size_t length, bool caseSensitive, int32_t firstId,
                                        const std::function<bool(const char*, size_t)>& mayMatch,
                                        std::vector<std::pair<int32_t, size_t>>* words) {
  std::vector<int32_t> ids;
  for (const std::string& form : LiteralForms(literal, length, caseSensitive)) {
    int64_t from = LookupLowerBound(form.data(), form.size());
    if (from < 0) return false;
    for (uint32_t i = static_cast<uint32_t>(from); i < entryCount_; ++i) {
      LookupKey entry;
      if (!ReadEntry(i, &entry)) return false;
      const std::string& key = entry.key;
      if (key.size() < form.size() || memcmp(key.data(), form.data(), form.size()) != 0) break;
      if (!BeginsWith(key.data(), key.size(), literal, length, caseSensitive) || !mayMatch(key.data(), key.size()))
        continue;
      // A word line is its ID's line; a variant line lies after it and
      // before the next ID's.
      int32_t id = entry.id;
      size_t start = LookupLineStart(id);
      if (start == SIZE_MAX) return false;
      if (entry.terminator == ' ' ? start != entry.at : start >= entry.at) return false;
      if (entry.terminator != ' ' && id + 1 < count_ && LookupLineStart(id + 1) <= entry.at) return false;
      if (id >= firstId) ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (int32_t id : ids) words->emplace_back(id, LookupLineStart(id));
  return true;
}

size_t DictionaryView::LineStart(int32_t id) {
  if (static_cast<size_t>(id) < starts_.size()) return starts_[static_cast<size_t>(id)];
  if (lookupFd_ >= 0) {
    size_t at = LookupLineStart(id);
    if (at != SIZE_MAX) return at;
    DropLookup();
    if (static_cast<size_t>(id) < starts_.size()) return starts_[static_cast<size_t>(id)];
    // Fewer IDs than the word index said: the caller checks the count.
    if (id >= count_ || !counted_) return 0;
  }
  // The line's first blank is blank number 2 * (id - kFirstWordId) of the
  // word lines, counted from 0; the line starts after the line feed before it.
  uint64_t target = 2 * static_cast<uint64_t>(id - kFirstWordId);
  size_t block = static_cast<size_t>(
      std::upper_bound(blanksBefore_.begin(), blanksBefore_.end(), target) - blanksBefore_.begin() - 1);
  uint64_t seen = blanksBefore_[block];
  const char* p = data_ + wordsStart_ + block * kBlockSize;
#ifdef __SSE2__
  // Whole 16-byte steps while the blank sought lies beyond them.
  const __m128i blank = _mm_set1_epi8(' ');
  while (end_ - p >= 16) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), blank)));
    unsigned n = static_cast<unsigned>(__builtin_popcount(mask));
    if (seen + n > target) break;
    seen += n;
    p += 16;
  }
#endif
  for (; p < end_; ++p) {
    if (*p != ' ') continue;
    if (seen == target) break;
    ++seen;
  }
  const char* base = data_ + wordsStart_;
  const char* feed = p > base ? static_cast<const char*>(memrchr(base, '\n', static_cast<size_t>(p - base))) : nullptr;
  return feed ? static_cast<size_t>(feed + 1 - data_) : wordsStart_;
}

int32_t DictionaryView::IdAt(size_t lineStart) const {
  if (lookupFd_ >= 0 && lineStart >= wordsStart_) {
    // The line table is in line order.
    auto startOf = [this](int32_t id) {
      uint8_t bytes[sizeof(DictionaryLookupLine)];
      uint64_t at = sizeof(DictionaryLookupHeader) + static_cast<uint64_t>(id) * sizeof bytes;
      return ReadAt(lookupFd_, at, bytes, sizeof bytes) ? UnpackInteger(bytes, sizeof bytes) : UINT64_MAX;
    };
    int32_t low = kFirstWordId, high = count_;
    while (low < high) {
      int32_t middle = low + (high - low) / 2;
      if (startOf(middle) < lineStart) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low < count_ && startOf(low) == lineStart ? low : -1;
  }
  if (!counted_ || lineStart < wordsStart_) {
    auto it = std::lower_bound(starts_.begin(), starts_.end(), lineStart);
    return it != starts_.end() && *it == lineStart ? static_cast<int32_t>(it - starts_.begin()) : -1;
  }
  size_t offset = lineStart - wordsStart_;
  size_t block = offset / kBlockSize;
  const char* from = data_ + wordsStart_ + block * kBlockSize;
  uint64_t blanks = blanksBefore_[block] + CountBlanks(from, data_ + lineStart);
  return static_cast<int32_t>(kFirstWordId + blanks / 2);
}

DictionaryLine DictionaryView::Line(int32_t id) {
  if (id < 0 || id >= count_) return DictionaryLine{};
  if (lookupFd_ >= 0 && id >= kFirstWordId) {
    // The offset and the line in two reads; the line read shows whether it
    // is a word line.
    size_t at = LookupLineOffset(id);
    bool wordLine = false;
    DictionaryLine line = at != SIZE_MAX ? ReadLine(at, &wordLine) : DictionaryLine{};
    if (wordLine) return line;
    DropLookup();
    if (id >= count_) return DictionaryLine{};
  }
  size_t start = LineStart(id);
  // Dropping a damaged word index may leave fewer IDs.
  if (id >= count_) return DictionaryLine{};
  return LineAt(start);
}

int32_t DictionaryView::Find(const char* word, size_t length, int32_t firstId) {
  if (firstId < 0) firstId = 0;
  if (length == 0 || firstId >= count_) return -1;
  int32_t reserved = std::min(count_, kFirstWordId);
  for (int32_t id = firstId; id < reserved; ++id) {
    DictionaryLine line = Line(id);
    if (line.wordLength == length && memcmp(line.word, word, length) == 0) return id;
  }
  if (count_ <= kFirstWordId) return -1;
  // A word with a blank or a line end in it is found the way the scan finds
  // it, across lines.
  if (lookupFd_ >= 0 && !memchr(word, ' ', length) && !memchr(word, '\r', length) && !memchr(word, '\n', length)) {
    int32_t id = LookupFind(word, length, firstId);
    if (id != kLookupBroken) return id;
    DropLookup();
    if (count_ <= kFirstWordId) return -1;
  }
  // "\n" word " ": the line feed before the first word line ends the last
  // reserved line.
  std::string needle = "\n" + std::string(word, length) + " ";
  // A window at a time, each let go once searched.
  const char* from = data_ + wordsStart_ - 1;
  while (from < end_) {
    const char* windowEnd = std::min(from + kWindow, end_);
    const char* searchEnd = std::min(windowEnd + needle.size() - 1, end_);
    const char* hit = FindBytes(from, searchEnd, needle.data(), needle.size());
    if (!hit) {
      Release(from, windowEnd);
      from = windowEnd;
      continue;
    }
    size_t start = static_cast<size_t>(hit + 1 - data_);
    int32_t id = IdAt(start);
    if (id >= firstId && id < count_) return id;
    from = hit + 1;
  }
  return -1;
}

bool DictionaryView::WordsStartingWith(const char* literal, size_t length, bool caseSensitive, int32_t firstId,
                                       const std::function<bool(const char*, size_t)>& mayMatch,
                                       std::vector<std::pair<int32_t, size_t>>* ids) {
  ids->clear();
  if (length == 0) return false;
  if (lookupFd_ >= 0) {
    if (LookupStartingWith(literal, length, caseSensitive, firstId, mayMatch, ids)) return true;
    ids->clear();
    DropLookup();
  }
  if (!counted_) return false;
  if (count_ <= kFirstWordId) return true;
  char a = literal[0], b = literal[0];
  if (!caseSensitive && a >= 'a' && a <= 'z') b = static_cast<char>(a - 'a' + 'A');
  if (!caseSensitive && a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
  const char* base = data_ + wordsStart_;
  // A line that begins with a or b: its line feed is at p, its first byte at p + 1.
  auto visit = [&](const char* feed) {
    const char* line = feed + 1;
    const char* token = line;
    while (*token != ' ' && *token != '\r' && *token != '\n') ++token;
    size_t tokenLength = static_cast<size_t>(token - line);
    if (!BeginsWith(line, tokenLength, literal, length, caseSensitive) || !mayMatch(line, tokenLength)) return;
    const char* next = NextLine(line, end_);
    // A variant line (no blank) belongs to the word line above it.
    while (!memchr(line, ' ', static_cast<size_t>(next - line)) && line > base) {
      next = line;
      const char* previous = static_cast<const char*>(memrchr(base, '\n', static_cast<size_t>(line - 1 - base)));
      line = previous ? previous + 1 : base;
    }
    int32_t id = IdAt(static_cast<size_t>(line - data_));
    if (id >= firstId && id < count_ && (ids->empty() || ids->back().first != id))
      ids->emplace_back(id, static_cast<size_t>(line - data_));
  };
  const char* p = base - 1;
  const char* last = end_ - 1;  // the file's last line feed starts no line
  const char* released = p;
#ifdef __SSE2__
  const __m128i feed = _mm_set1_epi8('\n'), first = _mm_set1_epi8(a), other = _mm_set1_epi8(b);
  for (; p + 16 < last; p += 16) {
    if (p - released >= static_cast<ptrdiff_t>(kWindow)) {
      Release(released, p);
      released = p;
    }
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i starts = _mm_or_si128(_mm_cmpeq_epi8(after, first), _mm_cmpeq_epi8(after, other));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, feed), starts)));
    while (mask) {
      visit(p + __builtin_ctz(mask));
      mask &= mask - 1;
    }
  }
#endif
  for (; p < last; ++p)
    if (*p == '\n' && (p[1] == a || p[1] == b)) visit(p);
  return true;
}
