#include "indexer/core/page_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/core/html_head.h"
#include "indexer/core/html_scan.h"
#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/word_case.h"
#include "indexer/core/word_chars.h"
#include "indexer/core/word_indexing.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/platform/crc64.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/hash_history.h"
#include "indexer/platform/skip_reason.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_extension.h"
#include "indexer/platform/url_path.h"

namespace {

// ---------------------------------------------------------------------------
// Character classes of the tokenizer.

enum CharKind : int8_t { KIND_LETTER = 0, KIND_SPACE = 1, KIND_OTHER = 2 };

struct CharInfo {
  int32_t cls;     // WordCharClass
  int8_t kind;     // CharKind
  uint8_t length;  // bytes of the character (more than 1 only for UTF-8)
};

CharKind KindOfFlags(int32_t flags) {
  if ((flags & kWordCharSpaceFlag) != 0) return KIND_SPACE;
  if (flags == kWordCharLetterFlags) return KIND_LETTER;
  return KIND_OTHER;
}

// The per-byte classes for the run's join characters and encoding, rebuilt
// only when either changes. In an 8-bit index the letters of its code page
// (bytes from 0x80 up that the code page's table calls letters or digits)
// are letters too, so that a site in that code page is found by its words.
class ByteClasses {
 public:
  const CharInfo* Table(bool utf8, int32_t codePage8Bit, const char* joinChars) {
    int32_t codePage = utf8 ? kCodePageUtf8 : codePage8Bit;
    if (!built_ || codePage != codePage_ || std::strcmp(joinChars_, joinChars) != 0) {
      Build(codePage, joinChars);
    }
    return table_;
  }

 private:
  void Build(int32_t codePage, const char* joinChars) {
    std::strncpy(joinChars_, joinChars, sizeof joinChars_ - 1);
    joinChars_[sizeof joinChars_ - 1] = '\0';
    codePage_ = codePage;
    const WordCase& rules = WordCase::ForCodePage(codePage);
    for (int b = 0; b < 256; ++b) {
      int32_t flags = 0;
      int32_t cls = ClassifyWordChar(static_cast<uint8_t>(b), &flags, joinChars_);
      table_[b] = CharInfo{cls, static_cast<int8_t>(KindOfFlags(flags)), 1};
      const char single[2] = {static_cast<char>(b), '\0'};
      if (b >= 0x80 && !rules.IsUtf8() && cls != WORDCHAR_JOIN && cls != WORDCHAR_PLUS &&
          rules.StartsWithLetterOrDigit(single)) {
        table_[b] = CharInfo{WORDCHAR_LETTER, KIND_LETTER, 1};
      }
    }
    built_ = true;
  }
  CharInfo table_[256];
  char joinChars_[sizeof(IndexerConfig::WordJoinChars)] = {};
  int32_t codePage_ = 0;
  bool built_ = false;
};
ByteClasses g_ByteClasses;  // the indexing thread's

// U+2019, the right single quotation mark, stands for the apostrophe inside
// words ("don\u2019t"): where the apostrophe joins words, it joins them too
// and is kept as the apostrophe, so both spellings are one word.
constexpr uint32_t kRightSingleQuote = 0x2019;

bool IsSpaceCodePoint(uint32_t cp) {
  return cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// In an 8-bit index, a UTF-8 page (the index's settings do not say how its
// pages are encoded) carries no-break spaces, curly quotes, dashes, bullets and
// the like as 2-4 bytes that the code page may read as letters ("\xC2\xA0" is
// "\xC2" + no-break space in windows-1252). A well-formed UTF-8 sequence of
// such a character separates words as a whole, so the words around it stay
// whole. Only U+0080-U+00BF and U+2000 up are taken: a real code-page letter
// followed by code-page punctuation decodes to U+00C0-U+1FFF and keeps the
// byte classes.
bool IsUtf8SeparatorIn8Bit(uint32_t cp) {
  return (cp < 0xC0 || cp >= 0x2000) && !IsLetterOrDigitCodePoint(cp);
}

CharInfo Classify(const CharInfo* table, const char* text, size_t i, size_t end, bool utf8) {
  uint8_t byte = static_cast<uint8_t>(text[i]);
  // Only where the lead byte would join a word (single-byte code pages).
  if (!utf8 && byte >= 0xC2 && byte <= 0xF4 && table[byte].cls == WORDCHAR_LETTER) {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(text + i, end - i, &cp);
    if (length > 0 && IsUtf8SeparatorIn8Bit(cp)) {
      int8_t kind = IsSpaceCodePoint(cp) ? KIND_SPACE : KIND_OTHER;
      return CharInfo{WORDCHAR_SEPARATOR, kind, static_cast<uint8_t>(length)};
    }
  }
  // In a UTF-8 index every well-formed multi-byte character is one
  // character: a letter or digit, the apostrophe U+2019 where the apostrophe
  // joins, or else a separator as a whole (curly quotes, dashes, symbols,
  // spaces), never bytes of its own.
  if (utf8 && byte >= 0xC2) {
    uint32_t cp = 0;
    size_t length = DecodeUtf8(text + i, end - i, &cp);
    if (length > 0) {
      uint8_t n = static_cast<uint8_t>(length);
      if (IsLetterOrDigitCodePoint(cp)) return CharInfo{WORDCHAR_LETTER, KIND_LETTER, n};
      if (cp == kRightSingleQuote && table[static_cast<uint8_t>('\'')].cls == WORDCHAR_JOIN)
        return CharInfo{WORDCHAR_JOIN, table[static_cast<uint8_t>('\'')].kind, n};
      if (IsSpaceCodePoint(cp)) return CharInfo{WORDCHAR_SEPARATOR, KIND_SPACE, n};
      return CharInfo{WORDCHAR_SEPARATOR, KIND_OTHER, n};
    }
  }
  return table[byte];
}

// ---------------------------------------------------------------------------
// The tokenizer.

constexpr size_t kMaxWordBytes = 34;

// Where the tokenizer's words go: IndexingSink hands each to AddWord as it
// is found; a TokenRecorder (below) keeps them for the indexing thread.
// Each word comes with the position count of the block at that point.
struct IndexingSink {
  static bool Stopped() { return g_WordRun.wordIndexingStopped; }
  static void Word(const char* word, int32_t length, int32_t weight, int32_t set,
                   int32_t position) {
    g_Page.words.positionCounter = position;
    AddWord(word, length, weight, set);
  }
  static void End(int32_t position) {
    g_Page.words.positionCounter = position;
    WritePageTextWord(kWordIdBlockEnd, 0);
  }
};

// The words of a text block in a byte stream: per word its length (1 to 34),
// its punctuation set with a flag for a new weight, the position count since
// the word before (a variable-length number), the new weight as the change
// from the block's start weight (zigzag, when flagged) and its bytes with a
// zero byte; a zero length then the position count at the block's end close
// the stream.
class TokenRecorder {
 public:
  TokenRecorder(char* out, size_t room) : out_(out), room_(room) {}
  static bool Stopped() { return false; }
  void Word(const char* word, int32_t length, int32_t weight, int32_t set, int32_t position) {
    if (used_ + 2 + 10 + static_cast<size_t>(length) + 1 > room_) {
      full_ = true;
      return;
    }
    const bool newWeight = weight != weight_;
    out_[used_++] = static_cast<char>(length);
    out_[used_++] = static_cast<char>(set | (newWeight ? 4 : 0));
    PutNumber(static_cast<uint32_t>(position - position_));
    if (newWeight) PutNumber((static_cast<uint32_t>(weight) << 1) ^ static_cast<uint32_t>(weight >> 31));
    std::memcpy(out_ + used_, word, static_cast<size_t>(length));
    used_ += static_cast<size_t>(length);
    out_[used_++] = '\0';
    position_ = position;
    weight_ = weight;
  }
  void End(int32_t position) {
    if (used_ + 1 + 5 > room_) {
      full_ = true;
      return;
    }
    out_[used_++] = 0;
    PutNumber(static_cast<uint32_t>(position - position_));
  }
  // The stream's length; 0 when it did not fit its room.
  size_t Length() const { return full_ ? 0 : used_; }

 private:
  void PutNumber(uint32_t n) {
    while (n >= 0x80) {
      out_[used_++] = static_cast<char>(n | 0x80);
      n >>= 7;
    }
    out_[used_++] = static_cast<char>(n);
  }
  char* out_;
  size_t room_;
  size_t used_ = 0;
  int32_t position_ = 0;
  int32_t weight_ = 0;
  bool full_ = false;
};

template <typename Sink>
class Tokenizer {
 public:
  Tokenizer(char* text, size_t end, int32_t weight, bool counting, bool utf8,
            const CharInfo* table, Sink& sink)
      : text_(text), end_(end), weight_(weight), counting_(counting),
        utf8_(utf8), table_(table), sink_(sink) {}

  void Run();

 private:
  size_t NextNonSkip(size_t from) const {
    while (from < end_ && text_[from] == kFillSkip) ++from;
    return from;
  }
  bool OverPageLimit() const {
    return counting_ && g_Stats.currentPageWords.load() > g_Config.MaxWordsPerPageLimit;
  }
  bool Fits(size_t bytes) const { return length_ + bytes <= kMaxWordBytes; }
  void Append(const char* bytes, size_t n) {
    std::memcpy(word_ + length_, bytes, n);
    length_ += n;
  }
  void Emit(int32_t set) {
    if (length_ == 0) return;
    if (length_ > kMaxWordBytes) length_ = kMaxWordBytes;
    if (utf8_) {
      // Never hand over a character cut short.
      size_t start = length_;
      while (start > 0 && (static_cast<uint8_t>(word_[start - 1]) & 0xC0) == 0x80) --start;
      if (start > 0) {
        uint8_t lead = static_cast<uint8_t>(word_[start - 1]);
        if (lead >= 0xC0 && length_ - (start - 1) < static_cast<size_t>(Utf8SequenceLength(lead))) {
          length_ = start - 1;
        }
      }
      if (length_ == 0) return;
    }
    word_[length_] = '\0';
    sink_.Word(word_, static_cast<int32_t>(length_), weight_, set, position_);
    length_ = 0;
  }
  // Punctuation set from the blanks around a character.
  int32_t SetFor(bool nextSpace) const {
    if (blankBefore_ && nextSpace) return 0;
    if (nextSpace) return 1;
    if (blankBefore_) return 2;
    return 3;
  }
  void AfterChar(int32_t cls, int8_t kind) {
    if (cls != WORDCHAR_PUNCT) blankBefore_ = kind == KIND_SPACE || prevClass_ == WORDCHAR_PUNCT;
    prevClass_ = cls;
    prevKind_ = kind;
  }
  void Advance(size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) {
      char c = text_[i_ + k];
      if (c != kFillSeparate && c != kFillSkip) ++position_;
    }
    i_ += bytes;
  }
  // True when a one-byte separator at the current position would change
  // nothing but the position count (and so would the separators of its kind
  // that follow): a skip byte unless a cut-off word is being dropped; another
  // separator once one of its kind has ended the last word. Heading markers
  // carry a weight and are never passed over.
  bool BlankChangesNothing(char c) const {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == 0 || b >= 0x80 || c == kHeadingStartMarker || c == kHeadingEndMarker) return false;
    const CharInfo& blank = table_[b];
    if (blank.cls != WORDCHAR_SEPARATOR || skip_) return false;
    if (c == kFillSkip) return true;
    return length_ == 0 && prevClass_ == WORDCHAR_SEPARATOR && prevKind_ == blank.kind &&
           blankBefore_ == (blank.kind == KIND_SPACE);
  }
  // The first position from from on (below end_) that does not hold c, or
  // end_; compares eight bytes at a time.
  size_t SkipRunOf(char c, size_t from) const {
    const uint64_t all = 0x0101010101010101ull * static_cast<uint8_t>(c);
    while (from + 8 <= end_) {
      uint64_t word;
      std::memcpy(&word, text_ + from, 8);
      const uint64_t differ = word ^ all;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      if (differ != 0) return from + static_cast<size_t>(__builtin_clzll(differ) / 8);
#else
      if (differ != 0) return from + static_cast<size_t>(__builtin_ctzll(differ) / 8);
#endif
      from += 8;
    }
    while (from < end_ && text_[from] == c) ++from;
    return from;
  }
  // Passes the run that BlankChangesNothing admitted, as the loop would one
  // byte at a time: skip bytes anywhere in it, separators of the same kind
  // after a separator; each byte but a fill byte counts one position.
  void PassBlanks(char c) {
    if (c == kFillSkip) {
      i_ = SkipRunOf(kFillSkip, i_ + 1);
      return;
    }
    const int8_t kind = table_[static_cast<uint8_t>(c)].kind;
    const CharInfo& fill = table_[static_cast<uint8_t>(kFillSeparate)];
    const bool fillPasses = fill.cls == WORDCHAR_SEPARATOR && fill.kind == kind;
    int32_t counted = 0;
    for (; i_ < end_; ++i_) {
      if (fillPasses) {
        i_ = SkipRunOf(kFillSeparate, i_);  // the bulk of a run
        if (i_ == end_) break;
      }
      const char d = text_[i_];
      const uint8_t b = static_cast<uint8_t>(d);
      if (b == 0 || b >= 0x80 || d == kHeadingStartMarker || d == kHeadingEndMarker) break;
      const CharInfo& next = table_[b];
      if (next.cls != WORDCHAR_SEPARATOR) break;
      if (d == kFillSkip) continue;
      if (next.kind != kind) break;
      if (d != kFillSeparate) ++counted;
    }
    position_ += counted;
  }
  // After a letter: takes the one-byte letters of the same kind that follow
  // while the word has room, as the loop would one at a time (each extends
  // the word by itself and counts one position; the state stays as it is).
  void ExtendWordWithLetters() {
    size_t n = 0;
    const size_t room = length_ < kMaxWordBytes ? kMaxWordBytes - length_ : 0;
    while (n < room && i_ + n < end_) {
      const uint8_t b = static_cast<uint8_t>(text_[i_ + n]);
      if (b == 0 || b >= 0x80) break;  // multi-byte and code-page letters take the loop
      const CharInfo& next = table_[b];
      if (next.cls != WORDCHAR_LETTER || next.kind != prevKind_) break;
      ++n;
    }
    if (n == 0) return;
    Append(text_ + i_, n);
    i_ += n;
    position_ += static_cast<int32_t>(n);
    blankBefore_ = prevKind_ == KIND_SPACE;
  }
  bool HandlePlus();
  bool HandleJoin(const CharInfo& info);

  char* text_;
  size_t end_;
  int32_t weight_;
  bool counting_;
  bool utf8_;
  const CharInfo* table_;
  Sink& sink_;
  int32_t position_ = 0;  // characters passed in the block
  size_t i_ = 0;
  char word_[kMaxWordBytes + 4] = {};
  size_t length_ = 0;
  int32_t prevClass_ = WORDCHAR_SEPARATOR;
  int8_t prevKind_ = KIND_OTHER;
  int32_t repeat_ = 0;
  bool blankBefore_ = false;
  bool skip_ = false;
};

// '#' before a separator, or "++" before a separator, ends the word with the
// sign(s) kept ("c#", "c++"). The end of the text counts as a separator.
template <typename Sink>
bool Tokenizer<Sink>::HandlePlus() {
  char c = text_[i_];
  size_t j = NextNonSkip(i_ + 1);
  const bool atEnd = j >= end_ || text_[j] == '\0';
  if (c == '#') {
    CharInfo next{WORDCHAR_SEPARATOR, KIND_SPACE, 0};
    if (!atEnd) next = Classify(table_, text_, j, end_, utf8_);
    if (next.cls != WORDCHAR_SEPARATOR || !Fits(1) || length_ == 0) return false;
    Append("#", 1);
    Emit(0);
    Advance(j - i_);
    if (!atEnd) Advance(next.length);
    AfterChar(WORDCHAR_SEPARATOR, next.kind);
    return true;
  }
  if (atEnd) return false;
  if (c != '+' || text_[j] != '+' || !Fits(2) || length_ == 0) return false;
  size_t k = NextNonSkip(j + 1);
  CharInfo after{WORDCHAR_SEPARATOR, KIND_SPACE, 0};
  if (k < end_) {
    after = Classify(table_, text_, k, end_, utf8_);
    if (after.cls != WORDCHAR_SEPARATOR) return false;
  }
  Append("++", 2);
  Emit(0);
  Advance(k - i_);
  if (k < end_) Advance(after.length);
  AfterChar(WORDCHAR_SEPARATOR, after.kind);
  return true;
}

template <typename Sink>
bool Tokenizer<Sink>::HandleJoin(const CharInfo& info) {
  // A multi-byte join character is U+2019, kept as the apostrophe.
  char c = info.length > 1 ? '\'' : text_[i_];
  size_t j = NextNonSkip(i_ + info.length);
  if (j >= end_) return false;
  CharInfo next = Classify(table_, text_, j, end_, utf8_);
  const int32_t set = SetFor(next.kind == KIND_SPACE);
  if (next.cls != WORDCHAR_SEPARATOR) {
    if (text_[j] == c) ++repeat_;
    if (repeat_ >= 4) {
      Emit(0);  // a long run of one join character only ends the word
    } else if (length_ < 33 && (next.cls == WORDCHAR_LETTER || next.cls == WORDCHAR_JOIN) &&
               Fits(1 + (next.cls == WORDCHAR_LETTER ? next.length : 0))) {
      Append(&c, 1);
      if (next.cls == WORDCHAR_LETTER) {
        Append(text_ + j, next.length);
        repeat_ = 0;
      }
      Advance(j - i_);
      Advance(next.length);
      AfterChar(next.cls, next.kind);
      return true;
    } else {
      Emit(set);
      Append(&c, 1);
    }
  } else {
    Emit(length_ > 33 ? set : 0);
    Append(&c, 1);
    Emit(set);
  }
  Advance(info.length);
  AfterChar(WORDCHAR_JOIN, next.kind);
  return true;
}

template <typename Sink>
void Tokenizer<Sink>::Run() {
  while (i_ < end_ && text_[i_] != '\0' && !sink_.Stopped()) {
    if (OverPageLimit()) {
      LogPrintf(LOG_WARNING, "Max. number of words to index for this page has been reached: %s",
                g_Page.url);
      length_ = 0;
      break;
    }
    const char c = text_[i_];
    if (BlankChangesNothing(c)) {
      // Blanked markup and white space are most of a typical page: pass
      // their run at once.
      PassBlanks(c);
      continue;
    }
    // One-byte characters are their table entry in every encoding.
    CharInfo info = static_cast<uint8_t>(c) < 0x80 ? table_[static_cast<uint8_t>(c)]
                                                   : Classify(table_, text_, i_, end_, utf8_);
    if (skip_) {
      if (info.cls == WORDCHAR_LETTER) {
        info.cls = WORDCHAR_SEPARATOR;
        info.kind = KIND_SPACE;
      } else {
        skip_ = false;
        length_ = 0;
      }
    }
    if (info.cls == WORDCHAR_PLUS && HandlePlus()) continue;
    if (info.cls == WORDCHAR_JOIN && i_ + info.length < end_ && text_[i_ + info.length] != '\0' &&
        (prevClass_ == WORDCHAR_LETTER || prevClass_ == WORDCHAR_JOIN ||
         prevClass_ == WORDCHAR_PLUS) &&
        HandleJoin(info)) {
      continue;
    }
    const bool full = length_ >= kMaxWordBytes ||
                      (info.cls != WORDCHAR_SEPARATOR && !Fits(info.length));
    if (info.cls == WORDCHAR_SEPARATOR || full) {
      if (c == kHeadingStartMarker || c == kHeadingEndMarker) {
        Emit(0);
        Advance(1);
        if (i_ < end_ && text_[i_] != '\0') {
          uint8_t d = static_cast<uint8_t>(text_[i_]);
          if (d >= 1 && d <= 5) weight_ += c == kHeadingStartMarker ? d : -static_cast<int32_t>(d);
          Advance(1);
        }
        continue;
      }
      if (c == kFillSkip && info.cls == WORDCHAR_SEPARATOR) {
        Advance(1);
        continue;
      }
      if (full) {
        length_ = 0;
        skip_ = true;
      } else {
        Emit(0);
      }
      Advance(info.length);
      AfterChar(info.cls, info.kind);
      continue;
    }
    // A letter, punctuation, plus or join character that starts or extends
    // a word.
    int8_t kind = info.kind;
    if (info.cls == WORDCHAR_JOIN || info.cls == WORDCHAR_PLUS) {
      size_t j = NextNonSkip(i_ + info.length);
      kind = j < end_ && text_[j] != '\0' ? Classify(table_, text_, j, end_, utf8_).kind : static_cast<int8_t>(KIND_OTHER);
    }
    const bool breaks = kind != prevKind_ ||
                        (prevClass_ == WORDCHAR_PUNCT && info.cls == WORDCHAR_JOIN);
    if ((breaks || info.cls == WORDCHAR_PUNCT) && length_ > 0) {
      if (prevClass_ == WORDCHAR_PUNCT || prevClass_ == WORDCHAR_JOIN) {
        Emit(SetFor(info.cls == WORDCHAR_JOIN));
      } else {
        Emit(0);
      }
    }
    if (info.cls == WORDCHAR_JOIN && info.length > 1)
      Append("'", 1);  // U+2019 as the apostrophe
    else
      Append(text_ + i_, info.length);
    repeat_ = 0;
    Advance(info.length);
    AfterChar(info.cls, kind);
    if (info.cls == WORDCHAR_LETTER) ExtendWordWithLetters();
  }
  if (!sink_.Stopped()) Emit(0);
  sink_.End(position_);
}

uint32_t TakeNumber(const char* stream, size_t* at) {
  uint32_t n = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    const uint8_t byte = static_cast<uint8_t>(stream[(*at)++]);
    n |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return n;
}

// Hands the words of a TokenRecorder's stream to the sink as the tokenizer
// that recorded them would have, with weight as the block's start weight.
void ReplayTokens(const char* stream, int32_t weight, IndexingSink& sink) {
  int32_t position = 0;
  int32_t wordWeight = weight;
  for (size_t at = 0;;) {
    const size_t length = static_cast<uint8_t>(stream[at++]);
    if (length == 0) {
      position += static_cast<int32_t>(TakeNumber(stream, &at));
      break;
    }
    const int32_t flags = static_cast<uint8_t>(stream[at++]);
    position += static_cast<int32_t>(TakeNumber(stream, &at));
    if ((flags & 4) != 0) {
      const uint32_t zigzag = TakeNumber(stream, &at);
      wordWeight = weight + static_cast<int32_t>((zigzag >> 1) ^ (0u - (zigzag & 1)));
    }
    const char* word = stream + at;
    at += length + 1;
    // A word after the run stopped is dropped by AddWord, as the tokenizer's
    // last words are.
    sink.Word(word, static_cast<int32_t>(length), wordWeight, flags & 3, position);
  }
  sink.End(position);
}

// ---------------------------------------------------------------------------
// Page preparation.

bool IsHtmlTextType(int32_t type) {
  switch (type) {
    case FILETYPE_TEXT: case FILETYPE_UNKNOWN_TEXT: case FILETYPE_DOC: case FILETYPE_WPD:
    case FILETYPE_RTF: case FILETYPE_DJVU: case FILETYPE_PDF:
      return false;
    default:
      return true;
  }
}

bool IsAlnumAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when word occurs in text as a whole word (ignoring case).
bool ContainsWholeWord(const char* text, size_t length, const char* word) {
  size_t n = std::strlen(word);
  if (n == 0) return false;
  for (size_t at = FindNoCase(text, 0, length, word, n); at != kNotFound;
       at = FindNoCase(text, at + 1, length, word, n)) {
    bool before = at == 0 || !IsAlnumAscii(text[at - 1]);
    bool after = at + n >= length || !IsAlnumAscii(text[at + n]);
    if (before && after) return true;
  }
  return false;
}

// The content filter: true when the page is wanted.
bool PassesContentFilter(const char* text, size_t length) {
  bool hasInclude = false;
  for (int32_t r = 0; r < kContentFilterRows && g_Config.ContentFilters[r].Filter[0] != '\0'; ++r) {
    if (g_Config.ContentFilters[r].Filter[0] != '-') hasInclude = true;
  }
  bool wanted = !hasInclude;
  for (int32_t r = 0; r < kContentFilterRows && g_Config.ContentFilters[r].Filter[0] != '\0'; ++r) {
    const char* row = g_Config.ContentFilters[r].Filter;
    bool include = true;
    if (row[0] == '+' || row[0] == '-') include = *row++ == '+';
    if (row[0] == '\0') continue;
    if (row[0] == '<') {
      if (FindNoCase(text, 0, length, row, std::strlen(row)) != kNotFound) {
        wanted = include;
        break;
      }
    } else if (ContainsWholeWord(text, length, row)) {
      wanted = include;
    }
  }
  return wanted;
}

int32_t PageLengthWeight(size_t length) {
  if (g_Config.WordWeightDensity <= 0) return 0;
  int64_t n = static_cast<int64_t>(length) - g_Page.words.blankedBytes;
  if (n <= 19999) return 5;
  double l = std::log10(static_cast<double>(n));
  int32_t w = 0;
  if (g_Config.WordWeightDensity == 1) w = static_cast<int32_t>(40.0 / (2.0 * l)) - 5;
  else if (g_Config.WordWeightDensity == 2) w = static_cast<int32_t>(40.0 / (4.0 * l)) - 5;
  return w < -5 ? -5 : w > 5 ? 5 : w;
}

size_t CopyUrl(const char* url, char* out, size_t size) {
  std::strncpy(out, url != nullptr ? url : "", size - 1);
  out[size - 1] = '\0';
  return std::strlen(out);
}

void BlankFirst(char* text, size_t from, size_t end, const char* pattern) {
  size_t at = FindNoCase(text, from, end, pattern, std::strlen(pattern));
  if (at != kNotFound) std::memset(text + at, kFillSeparate, std::strlen(pattern));
}

}  // namespace

void IndexTextWords(char* text, size_t length, int32_t weight, bool countAgainstLimit) {
  if (text == nullptr || g_WordRun.wordIndexingStopped) return;
  bool counting = countAgainstLimit && g_Config.UseMaxWordsPerPageLimit;
  if (counting && g_Stats.currentPageWords.load() > g_Config.MaxWordsPerPageLimit) return;
  BeginTextBlock(static_cast<int32_t>(length));
  IndexingSink sink;
  Tokenizer<IndexingSink> tokenizer(
      text, length, weight, counting, g_Config.UseUTF8 != 0,
      g_ByteClasses.Table(g_Config.UseUTF8 != 0, g_Config.Codepage, g_Config.WordJoinChars), sink);
  tokenizer.Run();
}

void IndexTitleWords(char* text, size_t length, int32_t weight) {
  g_Page.words.forcedLevel = 0;
  IndexTextWords(text, length, weight, false);
  g_Page.words.forcedLevel = -1;
}

void IndexMetaWords(char* text, size_t length, int32_t weight) {
  g_Page.words.forcedLevel = 1;
  IndexTextWords(text, length, weight, false);
  g_Page.words.forcedLevel = -1;
}

uint64_t ComputeCrc64Skipping(const void* buffer, size_t length, const char* skip) {
  bool leaveOut[256] = {};
  for (const char* p = skip; p != nullptr && *p != '\0'; ++p) leaveOut[static_cast<uint8_t>(*p)] = true;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  uint64_t reg = kCrc64Init;
  for (size_t i = 0; i < length; ++i) {
    if (!leaveOut[bytes[i]]) reg = Crc64Step(reg, bytes[i]);
  }
  return ~reg;
}

namespace {

int32_t CheckHistory(HashHistory* history, uint64_t crc) {
  if (history == nullptr) return 1;
  if (history->Contains(crc)) return 0;
  history->Add(crc);
  return 1;
}

// True when the page says it is UTF-8: a UTF-8 byte order mark, or an HTML
// page whose head (first 4 KiB) declares charset=utf-8 / utf8.
bool PageDeclaresUtf8(const char* text, size_t length, bool html) {
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) return true;
  if (!html) return false;
  size_t end = length < 4096 ? length : 4096;
  for (size_t at = FindNoCase(text, 0, end, "charset", 7); at != kNotFound;
       at = FindNoCase(text, at + 7, end, "charset", 7)) {
    size_t i = at + 7;
    while (i < end && (text[i] == ' ' || text[i] == '=' || text[i] == '"' || text[i] == '\'')) ++i;
    if (FindNoCase(text, i, end < i + 5 ? end : i + 5, "utf-8", 5) == i ||
        FindNoCase(text, i, end < i + 4 ? end : i + 4, "utf8", 4) == i) {
      return true;
    }
  }
  return false;
}

// An 8-bit index cannot hold a UTF-8 page's non-ASCII words in a form a query
// meets; the owner hears it once a run. Called for a page that declares
// itself UTF-8.
void WarnOfUtf8PageIn8BitIndex() {
  if (g_Config.UseUTF8 != 0 || g_IndexRun.warnedUtf8PageIn8Bit) return;
  g_IndexRun.warnedUtf8PageIn8Bit = true;
  LogPrintf(LOG_WARNING,
            "Page is UTF-8 but the index is not (#USE-UTF8:0): its words with non-ASCII letters "
            "cannot be found; #USE-UTF8:1 is advised for this site: %s",
            g_Page.url);
}

}  // namespace

uint64_t PageTextCrc(const char* text, size_t length) {
  static const char kIgnored[] = {kFillSeparate, kFillSkip, ' ', '\n', '\r', '\0'};
  return ComputeCrc64Skipping(text, length, kIgnored);
}

uint64_t FileContentCrc(const void* buffer, size_t length) {
  uint64_t crc = 0;
  Crc64(buffer, &crc, length);
  return crc;
}

int32_t CheckPageCRC(const char* text, size_t length) {
  return RememberPageCrc(PageTextCrc(text, length));
}

int32_t RememberPageCrc(uint64_t crc) { return CheckHistory(g_IndexSetup.duplicatePages, crc); }

int32_t CheckContentCRC(const void* buffer, size_t length) {
  return RememberContentCrc(FileContentCrc(buffer, length));
}

int32_t RememberContentCrc(uint64_t crc) { return CheckHistory(g_IndexSetup.duplicateFiles, crc); }

PagePreparationSettings PagePreparationSettings::FromConfig() {
  PagePreparationSettings settings;
  settings.utf8 = g_Config.UseUTF8 != 0;
  settings.useCrc = g_Config.UseCRC != 0;
  settings.headingWeight = g_Config.WordWeightHeadings;
  settings.codePage = g_Config.Codepage;
  std::snprintf(settings.joinChars, sizeof settings.joinChars, "%s", g_Config.WordJoinChars);
  settings.tokens = g_Config.IndexContent != 0 && !g_Config.UseMaxWordsPerPageLimit;
  return settings;
}

void PreparePageText(char* text, size_t length, int32_t textType,
                     const PagePreparationSettings& settings, char* marked, char* tokens,
                     size_t tokensRoom, PreparedPageText* out) {
  length = strnlen(text, length);
  const bool html = IsHtmlTextType(textType);
  out->textType = textType;
  out->length = length;
  out->declaresUtf8 = !settings.utf8 && PageDeclaresUtf8(text, length, html);
  out->removedBlanked =
      html ? BlankTagBlocksDetached(text, length, kRemovedBlocks, kFillSeparate, true) : 0;
  const bool imageOrVideo = textType == FILETYPE_IMAGE || textType == FILETYPE_MEDIA;
  out->pageCrc = settings.useCrc && !imageOrVideo ? PageTextCrc(text, length) : 0;
  out->markedBlanked = 0;
  out->wellFormed = true;
  out->marked = nullptr;
  out->tokens = nullptr;
  if (!html || marked == nullptr) return;
  std::memcpy(marked, text, length + 1);
  size_t open = 0;
  size_t close = 0;
  if (FindTitleElement(marked, HeadLength(marked, length), &open, &close)) {
    std::memset(marked + open, kFillSeparate, close + 8 - open);
  }
  out->wellFormed =
      BlankPageMarkup(marked, length, settings.headingWeight, settings.utf8, &out->markedBlanked);
  out->marked = marked;
  out->tokens = nullptr;
  if (tokens == nullptr || tokensRoom == 0) return;
  // The words as IndexTextWords would find them in the marked text, with the
  // weights relative to the start weight, which the page's length decides.
  thread_local ByteClasses classes;
  TokenRecorder recorder(tokens, tokensRoom);
  Tokenizer<TokenRecorder> tokenizer(marked, length, 0, false, settings.utf8,
                                     classes.Table(settings.utf8, settings.codePage,
                                                   settings.joinChars),
                                     recorder);
  tokenizer.Run();
  if (recorder.Length() > 0) out->tokens = tokens;
}

void GetExtensionImageUrl(const char* extension, char* out) {
  const ScanExtensionEntry* row = FindScanExtensionRow(extension);
  if (row == nullptr || out == nullptr) return;
  std::strncpy(out, row->ImageURL, kPageImageSize);
  out[kPageImageSize] = '\0';
}

bool IndexPageText(char* text, size_t length, const char* url, int32_t textType,
                   int32_t documentType, const PreparedPageText* prepared, char* out) {
  if (text == nullptr || length == 0 || text[0] == '\0') return false;
  if (prepared != nullptr && (prepared->textType != textType || out == nullptr)) return false;
  length = prepared != nullptr ? prepared->length : strnlen(text, length);
  g_Stats.bytesScanned += length;
  g_Stats.currentPageWords = 0;
  g_Page.words.blankedBytes = 0;
  g_Page.url = url != nullptr ? url : "";
  const bool html = IsHtmlTextType(textType);
  const bool imageOrVideo = textType == FILETYPE_IMAGE || textType == FILETYPE_MEDIA;
  const bool utf8 = g_Config.UseUTF8 != 0;

  // The body to index; a PDF converter's META head stays in front of it.
  char* body = text;
  size_t bodyLength = length;
  bool pdfMetaHead = textType == FILETYPE_PDF && g_Config.PluginPdfMeta;
  if (pdfMetaHead) {
    size_t pre = FindNoCase(text, 0, length, "<pre>", 5);
    size_t endPre = FindLastNoCase(text, length, length, "</pre>", 6);
    if (pre != kNotFound && endPre != kNotFound && endPre > pre) {
      body = text + pre + 5;
      bodyLength = endPre - (pre + 5);
    }
  }

  if (prepared != nullptr) {
    if (prepared->declaresUtf8) WarnOfUtf8PageIn8BitIndex();
    g_Page.words.blankedBytes += static_cast<int32_t>(prepared->removedBlanked);
  } else {
    if (!utf8 && !g_IndexRun.warnedUtf8PageIn8Bit && PageDeclaresUtf8(text, length, html)) {
      WarnOfUtf8PageIn8BitIndex();
    }
    if (html) BlankTagBlocks(text, length, kRemovedBlocks, kFillSeparate, true);
  }
  if (g_Config.UseCRC && !imageOrVideo &&
      (prepared != nullptr ? RememberPageCrc(prepared->pageCrc) : CheckPageCRC(text, length)) ==
          0) {
    SetSkipReason(SKIP_DUPLICATE);
    CountSkippedFile();
    return false;
  }
  if (g_Config.UseFilter && !PassesContentFilter(text, length)) {
    LogPrintf(LOG_FILTERED, "Filtered out file: %s", g_Page.url);
    g_Stats.filesFiltered++;
    SetSkipReason(SKIP_CONTENT_FILTER);
    return false;
  }

  // The prepared markup blanking assumed that the head parse blanks only the
  // title element; every other blanking of it is counted.
  const int32_t blankedBeforeHead = g_Page.words.blankedBytes;
  const bool email = documentType >= FILETYPE_PST && documentType <= FILETYPE_DBX;
  if (!(documentType == FILETYPE_PST && !html)) {
    char* title = g_Page.title;
    bool titleWasEmpty = title == nullptr || title[0] == '\0';
    ParseHtmlHead(text, length, pdfMetaHead, email);
    if (textType == FILETYPE_XLS && titleWasEmpty && title != nullptr) title[0] = '\0';
  }
  if (g_Config.IndexParam) ExtractParamValues(text, length);

  if (textType == FILETYPE_DOC) {
    size_t from = length > 42100 ? length - 42100 : 0;
    size_t meta = FindNoCase(text, from, length, "<meta", 5);
    if (meta != kNotFound) {
      text[meta] = '\0';
      length = meta;
      if (body == text) bodyLength = length;
    }
  }
  if (textType == FILETYPE_PDF && length < 3) {
    LogPrintf(LOG_WARNING, "No text content extracted from PDF file: %s", g_Page.url);
  }

  LogPrintf(LOG_INDEXED, "Indexing %s", g_Page.url);
  PublishCurrentPage(g_Page.url);

  if (g_Page.image[0] == '\0') {
    char extension[kUrlExtensionSize];
    GetUrlExtension(g_Page.url, extension, sizeof extension);
    FindPageImage(g_Page.image, documentType, g_Page.url, extension);
  }

  bool markedAhead = false;
  if (prepared != nullptr) {
    markedAhead = html && prepared->marked != nullptr && g_Page.title != nullptr &&
                  g_Page.words.blankedBytes == blankedBeforeHead;
    std::memcpy(out, markedAhead ? prepared->marked : text, length + 1);
    if (body == text) body = out;
    text = out;
  }
  if (html) {
    size_t blanked = prepared != nullptr && markedAhead ? prepared->markedBlanked : 0;
    const bool wellFormed =
        markedAhead ? prepared->wellFormed
                    : BlankPageMarkup(text, length, g_Config.WordWeightHeadings, utf8, &blanked);
    g_Page.words.blankedBytes += static_cast<int32_t>(blanked);
    if (!wellFormed && g_Config.LogHTMLErrors) {
      LogPrintf(LOG_WARNING,
                "Suspected invalid HTML (possible unmatched quote characters) on page: %s "
                "(content may not be correctly indexed)",
                g_Page.url);
    }
  }
  g_Page.text = text;
  g_Page.textLength = length;
  if (!g_Config.IndexContent) return true;

  const int32_t weight = g_Config.WordWeightContent + PageLengthWeight(length);
  if (markedAhead && prepared->tokens != nullptr && body == text && bodyLength == length &&
      !g_Config.UseMaxWordsPerPageLimit) {
    if (g_WordRun.wordIndexingStopped) return true;
    BeginTextBlock(static_cast<int32_t>(length));
    IndexingSink sink;
    ReplayTokens(prepared->tokens, weight, sink);
    return true;
  }
  IndexTextWords(body, bodyLength, weight, true);
  return true;
}

void IndexUrlWords(const char* url) {
  if (!g_Config.IndexURLDomain && !g_Config.IndexURLPath) return;
  if (url == nullptr || !PathIsURLA(url)) return;
  char copy[kPageImageSize + 1];
  size_t length = CopyUrl(url, copy, sizeof copy);
  const char* scheme = std::strstr(copy, "://");
  char* start = scheme != nullptr ? copy + (scheme - copy) + 3 : copy;
  char* slash = std::strchr(start, '/');
  // Without a path there are no path words; without URLDOMAIN nothing else.
  if (slash == nullptr && (g_Config.IndexURLPath || !g_Config.IndexURLDomain)) return;
  if (g_Config.IndexURLDomain) {
    size_t hostEnd = slash != nullptr ? static_cast<size_t>(slash - copy) : length;
    size_t hostStart = static_cast<size_t>(start - copy);
    if (slash != nullptr && hostEnd - hostStart >= 3 && copy[hostEnd - 3] == '.' &&
        IsAlnumAscii(copy[hostEnd - 2]) && !(copy[hostEnd - 2] >= '0' && copy[hostEnd - 2] <= '9') &&
        IsAlnumAscii(copy[hostEnd - 1]) && !(copy[hostEnd - 1] >= '0' && copy[hostEnd - 1] <= '9')) {
      std::memset(copy + hostEnd - 3, kFillSeparate, 3);
    }
    for (const char* part : {"www.", ".com", ".edu", ".org", ".net"}) {
      BlankFirst(copy, hostStart, hostEnd, part);
    }
  } else {
    start = slash + 1;
  }
  if (!g_Config.IndexURLPath) {
    if (char* cut = std::strchr(start, '/')) *cut = '\0';
  }
  char* lastSlash = std::strrchr(start, '/');
  char* tail = lastSlash != nullptr ? lastSlash + 1 : start;
  if (char* q = std::strchr(tail, '?')) *q = '\0';
  if (char* dot = std::strchr(tail, '.')) *dot = '\0';
  for (char* p = start; *p != '\0'; ++p) {
    if (*p == '_' || *p == '-') *p = kFillSeparate;
  }
  int32_t part = 0;
  for (char* p = start;; ++part) {
    char* next = std::strchr(p, '/');
    if (next != nullptr) *next = '\0';
    IndexMetaWords(p, std::strlen(p), part);
    if (next == nullptr) break;
    p = next + 1;
  }
}

void IndexTitleAndDescription(int32_t documentType, const char* url, const char* linkText,
                              bool makeDescription) {
  const bool utf8 = g_Config.UseUTF8 != 0;
  char* description = g_Page.description;
  if (description != nullptr && description[0] != '\0') {
    DecodeEntitiesKeepLength(description, utf8);
    StripMarkerBytes(description);
    IndexMetaWords(description, std::strlen(description), g_Config.WordWeightDesc);
  }
  char* title = g_Page.title;
  if (title != nullptr && title[0] != '\0') {
    if (documentType == FILETYPE_PDF) {
      static const char kWordPrefix[] = "Microsoft Word - ";
      size_t prefix = sizeof kWordPrefix - 1;
      if (std::strncmp(title, kWordPrefix, prefix) == 0) {
        std::memmove(title, title + prefix, std::strlen(title + prefix) + 1);
        size_t n = std::strlen(title);
        if (n > 4 && _stricmp(title + n - 4, ".doc") == 0) title[n - 4] = '\0';
      }
    }
    DecodeEntitiesKeepLength(title, utf8);
    StripMarkerBytes(title);
    if (g_Config.IndexTitle) IndexTitleWords(title, std::strlen(title), g_Config.WordWeightTitle);
  }
  if (g_Config.IndexFilename && url != nullptr) {
    char name[kPageImageSize + 1];
    const char* fileName = PathFindFileNameA(url);
    if (documentType == FILETYPE_PST) {
      const char* hash = std::strrchr(url, '#');
      if (hash != nullptr && hash[1] != '\0') fileName = hash + 1;
    }
    CopyUrl(fileName, name, sizeof name);
    UrlUnescapeA(name, nullptr, nullptr, URL_UNESCAPE_INPLACE);
    if ((documentType == FILETYPE_TEXT || documentType == FILETYPE_BINARY ||
         documentType == FILETYPE_FILENAME_ONLY) &&
        title != nullptr && title[0] == '\0') {
      CopyTextAtCharBoundary(title, kPageTitleSize + 1, name, utf8);
    }
    IndexMetaWords(name, std::strlen(name), g_Config.WordWeightFilename);
  }
  if (g_Page.keywords[0] != '\0') {
    DecodeEntitiesKeepLength(g_Page.keywords, utf8);
    StripMarkerBytes(g_Page.keywords);
    IndexMetaWords(g_Page.keywords, std::strlen(g_Page.keywords), g_Config.WordWeightKeywords);
    g_Page.keywords[0] = '\0';
    g_Page.keywordsLength = 0;
  }
  const bool email = documentType >= FILETYPE_PST && documentType <= FILETYPE_DBX;
  if (makeDescription && description != nullptr && (description[0] == '\0' || email) &&
      (!g_Config.DisplayContext || email) && g_Page.text != nullptr) {
    if (documentType != FILETYPE_TEXT && documentType != FILETYPE_UNKNOWN_TEXT &&
        documentType != FILETYPE_BINARY) {
      BlankTags(g_Page.text, g_Page.textLength, kFillSeparate);
    }
    MakeAutoDescription(g_Page.text, g_Page.textLength);
  }
  WritePageTextWord(kWordIdTitleEnd, 0);
  if (linkText != nullptr && linkText[0] != '\0' &&
      (g_Config.IndexLinkText || g_Config.IndexAltText)) {
    std::string copy(linkText);
    IndexMetaWords(&copy[0], copy.size(), g_Config.WordWeightLinkText);
  }
}
