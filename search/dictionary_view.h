// vesk_dictionary.vdat mapped read-only (layout in indexer/core/index_format.h).
//
// Nothing is copied or parsed at open but the reserved lines. With the word
// index beside it (vesk_wordindex.vdat) that describes this very dictionary,
// an ID's line is read from its table of line offsets and a word is found by
// a binary search of its sorted entries, so a request reads only the lines
// it needs. Without one (an index written before it existed, or one that does
// not fit) the passes over the whole file keep only a window of it resident:
// an exact word is found by scanning the mapped bytes for its line, and an
// ID's line by counting blanks, since after the reserved lines every word
// line holds exactly two blanks and a variant line none. One pass at open
// then counts the blanks and line feeds per 4 KB block; when those counts do
// not agree with the settings (NumVariants), the file is parsed line by line
// instead, which finds the damaged line and gives its error. Either way an ID
// means the same line: the line number when variant lines are not counted.
// The word index and the lines it leads to are read with pread rather than
// through the mapping, so that a request's resident memory holds only what
// it reads. An offset of the word index that does not point at a line of the
// kind it names sends the view back to reading the dictionary alone, so a
// damaged word index costs time, never a wrong line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One ID's line split into its fields. Pointers into the mapping, or into a
// copy of the line and its variant lines read for it (valid until the next
// Line or LineAt); none is terminated.
struct DictionaryLine {
  const char* word = nullptr;  // the base word (empty for a line of blanks)
  size_t wordLength = 0;
  const char* rowOffset = nullptr;  // the row-offset token, or null
  int32_t variantCount = 0;
  const char* variants = nullptr;  // the first variant line (variantCount lines follow)
  const char* end = nullptr;       // one past the last byte the variant lines may use
};

class DictionaryView {
 public:
  DictionaryView() = default;
  ~DictionaryView();
  DictionaryView(const DictionaryView&) = delete;
  DictionaryView& operator=(const DictionaryView&) = delete;

  // Maps the file and checks its lines against the settings' counts; uses
  // the word index at lookupPath (may be null) when it fits. On failure
  // *error holds the error text and the view is empty.
  bool Open(const char* path, const char* lookupPath, int32_t numKeywords, int64_t numVariants,
            std::string* error);
  // Whether the word index is in use.
  bool HasLookup() const { return lookupFd_ >= 0; }
  // The reads of the files the view has made since it was opened (a
  // request's cost is mostly these).
  uint64_t Reads() const { return reads_; }
  void Close();

  // A decimal number with an optional '-' at p, as the fields hold it.
  // Digits beyond 64 bits wrap (a damaged offset then reads as no row, never
  // as memory out of bounds).
  static int64_t ParseNumber(const char* p);

  // IDs in the file (reserved ones included).
  int32_t Count() const { return count_; }
  // The lowest ID at or above firstId whose base word is word, or -1.
  int32_t Find(const char* word, size_t length, int32_t firstId);
  // The fields of an ID's line; no fields for an ID not below Count().
  DictionaryLine Line(int32_t id);
  // Calls visit(id, line) for every ID from first to last in order, in one
  // pass over the lines that keeps only a window of them resident; visit
  // returns false to stop.
  template <typename Visit>
  void ForEach(int32_t first, int32_t last, Visit visit) {
    if (first < 0) first = 0;
    if (first >= count_) return;
    // Finding the first line may drop a damaged word index and so the count.
    const char* p = data_ + LineStart(first);
    if (last >= count_) last = count_ - 1;
    if (first > last) return;
    // The pages behind are let go a window at a time.
    const char* released = p;
    for (int32_t id = first; id <= last; ++id) {
      if (!counted_) p = data_ + starts_[static_cast<size_t>(id)];
      // Lines whose variant counts do not fit the file can end it early.
      if (p >= end_) return;
      if (p - released >= static_cast<ptrdiff_t>(kWindow)) {
        Release(released, p);
        released = p;
      }
      DictionaryLine line = ParseLine(p, end_);
      if (!visit(id, line)) return;
      p = NextLine(p, end_);
      for (int32_t v = 0; v < line.variantCount && p < end_; ++v) p = NextLine(p, end_);
    }
  }

  // The IDs at or above firstId, in order, of the words whose base word or
  // a variant line begins with literal (length bytes at least 1; ASCII
  // letters in either case unless caseSensitive) and passes mayMatch (given
  // the line's text up to a blank, CR or LF, and its length); each with
  // where its line starts (for LineAt). Found in the word index's sorted
  // entries, else by one scan of the mapped bytes. False (nothing found)
  // when the file was read line by line, where ForEach serves.
  bool WordsStartingWith(const char* literal, size_t length, bool caseSensitive, int32_t firstId,
                         const std::function<bool(const char*, size_t)>& mayMatch,
                         std::vector<std::pair<int32_t, size_t>>* words);
  // The fields of the line that starts at byte start.
  DictionaryLine LineAt(size_t start);
  // Calls visit(id, line) for each of ids (ascending, distinct) with what
  // Line(id) gives. With the word index, the offsets and lines of IDs that
  // lie close together are read a span at a time rather than one by one.
  void ReadLines(const std::vector<int32_t>& ids, const std::function<void(int32_t, const DictionaryLine&)>& visit);

  // The next line of a variant list that ends before end (a line's end): its
  // text (blanks and CRs before it left out, ending at a blank, CR or the
  // line end) in *length bytes. Advances *at past the line; null at the end.
  static const char* NextVariant(const char** at, const char* end, size_t* length);

 private:
  static constexpr size_t kBlockSize = 4096;
  // The whole-file passes let go of the pages behind them a window at a
  // time, so that a request's resident memory stays small.
  static constexpr size_t kWindow = 1 << 20;

  // What a search of the word index found when it met an offset that does
  // not fit the dictionary.
  static constexpr int32_t kLookupBroken = -2;

  void Release(const char* from, const char* to) const;

  bool ParseAll(int32_t numKeywords, std::string* error);
  bool ParseReserved();
  bool CountBlocks(int32_t numKeywords, int64_t numVariants, std::string* error);
  static DictionaryLine ParseLine(const char* line, const char* end);
  static const char* NextLine(const char* line, const char* end);
  size_t LineStart(int32_t id);
  int32_t IdAt(size_t lineStart) const;

  // The word index: mapped and checked against the dictionary at open;
  // dropped (the dictionary then counted as without one) at the first
  // offset that does not fit.
  bool OpenLookup(const char* path, int32_t numKeywords, int64_t numVariants);
  void CloseLookup();
  void DropLookup();
  // n bytes of the file at at; false when they are not all there.
  bool ReadAt(int fd, uint64_t at, void* out, size_t n) const;
  mutable uint64_t reads_ = 0;
  // The key of the line the word index says starts at at, read from the
  // file, and the byte that ends it; false when at starts no line of the
  // word lines.
  bool ReadKey(size_t at, std::string* key, char* terminator) const;
  // The line offset the word index holds for id when it lies between the
  // offsets of the IDs around it, else SIZE_MAX.
  size_t LookupLineOffset(int32_t id) const;
  // The same, SIZE_MAX too when it does not start a word line.
  size_t LookupLineStart(int32_t id) const;
  // Entry i's line offset (SIZE_MAX when it is outside the word lines) and ID.
  size_t LookupEntry(uint32_t i, int32_t* id) const;
  // An entry of the word index with the key of its line.
  struct LookupKey {
    int32_t id = 0;
    size_t at = 0;        // the line's offset
    std::string key;
    char terminator = 0;  // the byte after the key
  };
  // Entry i; false when it does not lead to a line.
  bool ReadEntry(uint32_t i, LookupKey* entry) const;
  // The line at start and its variant lines, read into line_; no fields when
  // start does not follow a line feed. *wordLine tells whether it is a word
  // line (its key ends at a blank).
  DictionaryLine ReadLine(size_t start, bool* wordLine);
  // The bytes read first for a line, from the line feed before it; four
  // times as many each time the line and its variant lines are longer.
  static constexpr size_t kLineWindow = 256;
  // The line in window (want bytes of the file from the line feed before
  // it; toFileEnd when they reach the file's end): 1 with its fields, 0 no
  // line, -1 when it needs a longer window.
  static int LineInWindow(const char* window, size_t want, bool toFileEnd, DictionaryLine* line, bool* wordLine);
  // ReadLines: IDs at most kTableGapIds apart (and kTableGroupIds in all)
  // share one read of the line table; lines at most kSpanGap bytes apart
  // (and kMaxSpan in all) one read of the dictionary. Both go to span_: a
  // page of fresh memory costs about what a read does.
  static constexpr size_t kMaxSpan = 1 << 13;
  static constexpr int32_t kTableGapIds = 800;
  static constexpr int32_t kTableGroupIds = 1600;
  static constexpr size_t kSpanGap = 4096;
  // At least n bytes of span_.
  char* SpanBuffer(size_t n);
  std::unique_ptr<char[]> span_;
  size_t spanCapacity_ = 0;
  // The first entry whose key is not below key, or kLookupBroken.
  int64_t LookupLowerBound(const char* key, size_t length) const;
  int32_t LookupFind(const char* word, size_t length, int32_t firstId);
  bool LookupStartingWith(const char* literal, size_t length, bool caseSensitive, int32_t firstId,
                          const std::function<bool(const char*, size_t)>& mayMatch,
                          std::vector<std::pair<int32_t, size_t>>* words);

  char* map_ = nullptr;     // the mapping (null for an empty file)
  size_t mapSize_ = 0;
  const char* data_ = nullptr;
  const char* end_ = nullptr;  // one past the last line feed
  int32_t count_ = 0;
  // Line by line: every ID's line start.
  std::vector<size_t> starts_;
  // Counted: the reserved lines' starts, where the word lines begin, and the
  // blanks before each block of the word lines.
  bool counted_ = false;
  size_t wordsStart_ = 0;
  std::vector<uint64_t> blanksBefore_;
  // The settings' counts, for counting the file when the word index is dropped.
  int32_t numKeywords_ = 0;
  int64_t numVariants_ = 0;
  // The dictionary file, for reading lines the word index leads to.
  int fd_ = -1;
  // The word index file (-1 when none is used), where its entries begin and
  // how many there are.
  int lookupFd_ = -1;
  uint64_t entriesAt_ = 0;
  uint32_t entryCount_ = 0;
  // The lines Line and LineAt read last.
  std::vector<char> line_;
  // The entries ReadEntry read, kept while the view is open: the searches
  // for a request's words (each looked up more than once) share their
  // first probes. At most kMaxCachedEntries are kept.
  static constexpr size_t kMaxCachedEntries = 4096;
  mutable std::unordered_map<uint32_t, LookupKey> entries_;
  // The word index's line table, read kTableChunkIds IDs at a time: the
  // IDs of one page's text lie close together. kTableChunks are kept, each
  // slot holding the last chunk read whose number it is modulo kTableChunks.
  static constexpr uint64_t kTableChunkIds = 32;
  static constexpr size_t kTableChunks = 64;
  // The line offsets of n IDs from first (below Count()) into out.
  bool ReadLineTable(int32_t first, size_t n, uint8_t* out) const;
  mutable std::unique_ptr<uint8_t[]> tableChunks_;
  mutable std::vector<uint64_t> tableChunkOf_;  // UINT64_MAX: the slot is empty
};
