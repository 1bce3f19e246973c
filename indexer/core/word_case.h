// Case folding and letter tests for the text encodings of an index, built
// from fixed tables (Unicode 5.0 simple lower-case mappings, the byte maps of
// the single-byte code pages) so that the indexer and the search program
// agree on every byte whatever locale either process runs in.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kCodePageUtf8 = 65001;

// Case rules of one text encoding. Instances are immutable and shared; get
// one with ForCodePage and keep the reference for the run or request.
class WordCase {
 public:
  // 65001: UTF-8 through the Unicode 5.0 table. A single-byte code page of
  // the charset table (850, 874, 1250-1257, 28591, 28592, 28595, 28597,
  // 28598, 28599, 28605, 20866): its own byte table. The double-byte code
  // pages 950 and 20936: ASCII letters of single-byte characters only, trail
  // bytes untouched. Any other number: ASCII only.
  static const WordCase& ForCodePage(int32_t codePage);

  WordCase(const WordCase&) = delete;
  WordCase& operator=(const WordCase&) = delete;
  virtual ~WordCase() = default;

  // Lower-cases the zero-terminated text in place and returns its new
  // length. The text never grows (a mapping that would lengthen a UTF-8
  // sequence is not applied); in UTF-8 it may shrink, and a sequence that
  // runs past the end of the text ends the text there.
  size_t LowerCase(char* text) const;

  // True when the first character of the text is a letter or a digit of
  // this encoding.
  bool StartsWithLetterOrDigit(const char* text) const;

  bool IsUtf8() const { return kind_ == Kind::kUtf8; }

 private:
  enum class Kind { kUtf8, kSingleByte, kDoubleByte, kAscii };
  WordCase(Kind kind, int32_t codePage);
  friend struct WordCaseRegistry;

  Kind kind_;
  uint8_t lower_[256];
  uint8_t alnum_[256];
};

// Lower-cases a UTF-8 text in place through the Unicode 5.0 table (same
// rules as WordCase::ForCodePage(65001).LowerCase); returns the new length.
size_t LowerCaseUtf8(char* text);

// 'A' to 'Z' become 'a' to 'z' in place; other bytes are kept.
void LowerCaseAscii(char* text);

// Simple lower-case mapping of one code point (Unicode 5.0); the code point
// itself when it has none.
uint32_t LowerCodePoint(uint32_t codePoint);

// True for code points that are letters or digits.
bool IsLetterOrDigitCodePoint(uint32_t codePoint);

// Length of the UTF-8 sequence that begins with this byte, by its first
// byte alone: 0xF0 and above 4, 0xE0-0xEF 3, 0xC0-0xDF 2, anything else 1.
inline int Utf8SequenceLength(uint8_t first) {
  return first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
}

// The byte of a single-byte code page that stands for a code point, or -1
// when the code page has none (ASCII code points map to themselves).
int32_t CodePageByteFor(int32_t codePage, uint32_t codePoint);
