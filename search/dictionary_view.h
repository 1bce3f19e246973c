// vesk_dictionary.vdat mapped read-only (layout in indexer/core/index_format.h).
//
// Nothing is copied or parsed at open but the reserved lines, and the passes
// over the whole file keep only a window of it resident: an exact word
// is found by scanning the mapped bytes for its line, and an ID's line by
// counting blanks, since after the reserved lines every word line holds
// exactly two blanks and a variant line none. One pass at open counts the
// blanks and line feeds per 4 KB block; when those counts do not agree with
// the settings (NumVariants), the file is parsed line by line instead, which
// finds the damaged line and gives its error. Either way an ID means the
// same line: the line number when variant lines are not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One ID's line split into its fields. Pointers into the mapping; none is
// terminated.
struct DictionaryLine {
  const char* word = nullptr;  // the base word (empty for a line of blanks)
  size_t wordLength = 0;
  const char* rowOffset = nullptr;  // the row-offset token, or null
  int32_t variantCount = 0;
  const char* variants = nullptr;  // the first variant line (variantCount lines follow)
};

class DictionaryView {
 public:
  DictionaryView() = default;
  ~DictionaryView();
  DictionaryView(const DictionaryView&) = delete;
  DictionaryView& operator=(const DictionaryView&) = delete;

  // Maps the file and checks its lines against the settings' counts. On
  // failure *error holds the error text and the view is empty.
  bool Open(const char* path, int32_t numKeywords, int64_t numVariants, std::string* error);
  void Close();

  // A decimal number with an optional '-' at p, as the fields hold it.
  // Digits beyond 64 bits wrap (a damaged offset then reads as no row, never
  // as memory out of bounds).
  static int64_t ParseNumber(const char* p);

  // IDs in the file (reserved ones included).
  int32_t Count() const { return count_; }
  // The lowest ID at or above firstId whose base word is word, or -1.
  int32_t Find(const char* word, size_t length, int32_t firstId) const;
  // The fields of an ID's line; id must be below Count().
  DictionaryLine Line(int32_t id) const;
  // Calls visit(id, line) for every ID from first to last in order, in one
  // pass over the lines; visit returns false to stop.
  template <typename Visit>
  void ForEach(int32_t first, int32_t last, Visit visit) const {
    if (first < 0) first = 0;
    if (last >= count_) last = count_ - 1;
    if (first > last) return;
    const char* p = data_ + LineStart(first);
    for (int32_t id = first; id <= last; ++id) {
      if (!counted_) p = data_ + starts_[static_cast<size_t>(id)];
      DictionaryLine line = ParseLine(p);
      if (!visit(id, line)) return;
      p = NextLine(p);
      for (int32_t v = 0; v < line.variantCount && p < end_; ++v) p = NextLine(p);
    }
  }

  // The IDs at or above firstId, in order, of the words whose base word or
  // a variant begins with byte a or byte b and passes mayMatch (given the
  // text and its length), found by one scan of the mapped bytes; each with
  // where its line starts (for LineAt). False (nothing found) when the file
  // was read line by line, where ForEach serves.
  bool WordsStartingWith(char a, char b, int32_t firstId, const std::function<bool(const char*, size_t)>& mayMatch,
                         std::vector<std::pair<int32_t, size_t>>* words) const;
  // The fields of the line that starts at byte start.
  DictionaryLine LineAt(size_t start) const { return ParseLine(data_ + start); }

  // The next line of a variant list: its text (blanks and CRs before it
  // left out, ending at a blank, CR or the line end) in *length bytes.
  // Advances *at past the line; null at the end of the file.
  const char* NextVariant(const char** at, size_t* length) const;

 private:
  static constexpr size_t kBlockSize = 4096;
  // The whole-file passes let go of the pages behind them a window at a
  // time, so that a request's resident memory stays small.
  static constexpr size_t kWindow = 1 << 20;

  void Release(const char* from, const char* to) const;

  bool ParseAll(int32_t numKeywords, std::string* error);
  bool CountBlocks(int32_t numKeywords, int64_t numVariants, std::string* error);
  DictionaryLine ParseLine(const char* line) const;
  const char* NextLine(const char* line) const;
  size_t LineStart(int32_t id) const;
  int32_t IdAt(size_t lineStart) const;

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
};
