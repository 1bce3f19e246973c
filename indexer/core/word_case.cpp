// Locale-free case folding and letter tests (see word_case.h).
#include "indexer/core/word_case.h"

#include <algorithm>
#include <cstring>

namespace {
#include "indexer/core/word_char_tables.inc"

constexpr size_t kLowerPairCount = sizeof(kLowerPairs) / sizeof(kLowerPairs[0]);
constexpr size_t kAlnumRangeCount = sizeof(kAlnumRanges) / sizeof(kAlnumRanges[0]);
constexpr size_t kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

const CodePageChars* FindCodePage(int32_t codePage) {
  for (size_t i = 0; i < kCodePageCount; ++i)
    if (kCodePages[i].codePage == codePage) return &kCodePages[i];
  return nullptr;
}

bool IsAsciiAlnum(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Number of bytes of the UTF-8 form of a code point.
int Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes as many bytes as Utf8Length gives and no terminating zero. U+00E9 gives 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9.
void EncodeUtf8(uint32_t cp, char* out) {
  switch (Utf8Length(cp)) {
    case 1: out[0] = static_cast<char>(cp); break;
    case 2:
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    default:
      out[0] = static_cast<char>(0xF0 | (cp >> 18));
      out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the n-byte sequence at s; returns false unless it is the shortest
// well-formed encoding of a code point (other byte runs map to themselves).
bool DecodeUtf8(const unsigned char* s, int n, uint32_t* cp) {
  uint32_t c;
  switch (n) {
    case 2: c = s[0] & 0x1F; break;
    case 3: c = s[0] & 0x0F; break;
    case 4: c = s[0] & 0x07; break;
    default: *cp = s[0]; return s[0] < 0x80;
  }
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return false;
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms: 0xC0 0x80 decodes to 0, whose length is 1 and not 2.
  if (Utf8Length(c) != n || c > 0x10FFFF) return false;
  *cp = c;
  return true;
}

// Lower-cases the UTF-8 sequence of n bytes at s into out; returns the
// bytes written (at most n).
int LowerUtf8Sequence(const unsigned char* s, int n, char* out) {
  uint32_t cp;
  if (n > 1 && DecodeUtf8(s, n, &cp)) {
    uint32_t lower = LowerCodePoint(cp);
    // A longer result would overwrite input that LowerCaseUtf8 has not read yet, since both share
    // one buffer, so a two-byte character whose lower case needs three bytes stays as it is.
    if (lower != cp && Utf8Length(lower) <= n) {
      EncodeUtf8(lower, out);
      return Utf8Length(lower);
    }
  } else if (n == 1 && s[0] >= 'A' && s[0] <= 'Z') {
    out[0] = static_cast<char>(s[0] + 32);
    return 1;
  }
  // Once an earlier character has shrunk, out lies a few bytes before s, so the ranges can overlap
  // and memcpy would not do.
  std::memmove(out, s, n);
  return n;
}

}  // namespace

uint32_t LowerCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80)
    return (codePoint >= 'A' && codePoint <= 'Z') ? codePoint + 32 : codePoint;
  // Binary search for the first pair whose code point is not below the wanted one; it depends on
  // kLowerPairs being sorted by its first column.
  size_t lo = 0, hi = kLowerPairCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kLowerPairs[mid][0] < codePoint) lo = mid + 1;
    else hi = mid;
  }
  return (lo < kLowerPairCount && kLowerPairs[lo][0] == codePoint) ? kLowerPairs[lo][1]
                                                                   : codePoint;
}

bool IsLetterOrDigitCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80) return IsAsciiAlnum(codePoint);
  // Finds the first range whose end is not below the code point, then tests its start. With ranges
  // 10-20 and 30-40, 25 lands on the second and fails because 30 is above it. The ranges must be
  // sorted and must not overlap.
  size_t lo = 0, hi = kAlnumRangeCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kAlnumRanges[mid][1] < codePoint) lo = mid + 1;
    else hi = mid;
  }
  return lo < kAlnumRangeCount && kAlnumRanges[lo][0] <= codePoint;
}

int32_t CodePageByteFor(int32_t codePage, uint32_t codePoint) {
  // ASCII is answered before the page lookup, so it maps to itself even for a code page without a
  // table.
  if (codePoint < 0x80) return static_cast<int32_t>(codePoint);
  const CodePageChars* page = FindCodePage(codePage);
  if (page == nullptr || codePoint > 0xFFFF) return -1;
  for (int i = 0; i < 128; ++i)
    if (page->upper[i] == codePoint) return 0x80 + i;
  return -1;
}

size_t LowerCaseUtf8(char* text) {
  unsigned char* read = reinterpret_cast<unsigned char*>(text);
  char* write = text;
  while (*read != 0) {
    if (*read < 0x80) {  // ASCII
      const unsigned char c = *read++;
      *write++ = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
      continue;
    }
    int n = Utf8SequenceLength(*read);
    // Without this check, read += n could step over the terminating zero. The bytes 0x61, 0xE2,
    // 0x84 followed by the end become just 0x61, with length 1.
    for (int i = 1; i < n; ++i) {
      if (read[i] == 0) {  // the sequence runs past the end: the text ends here
        *write = 0;
        return static_cast<size_t>(write - text);
      }
    }
    write += LowerUtf8Sequence(read, n, write);
    read += n;
  }
  *write = 0;
  return static_cast<size_t>(write - text);
}

void LowerCaseAscii(char* text) {
  for (; *text != 0; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + 32);
}

// Owner of the shared WordCase objects. singleByte[i] belongs to kCodePages[i], and ForCodePage
// relies on the two sharing an index. Get builds the registry on first use, and the references
// handed out stay valid until static objects are destroyed at exit.
struct WordCaseRegistry {
  WordCase utf8{WordCase::Kind::kUtf8, kCodePageUtf8};
  WordCase ascii{WordCase::Kind::kAscii, 0};
  WordCase big5{WordCase::Kind::kDoubleByte, 950};
  WordCase gb2312{WordCase::Kind::kDoubleByte, 20936};
  WordCase* singleByte[kCodePageCount] = {};
  WordCaseRegistry() {
    for (size_t i = 0; i < kCodePageCount; ++i)
      singleByte[i] = new WordCase(WordCase::Kind::kSingleByte, kCodePages[i].codePage);
  }
  ~WordCaseRegistry() {
    for (WordCase* c : singleByte) delete c;
  }
  static WordCaseRegistry& Get() {
    static WordCaseRegistry registry;
    return registry;
  }
};

// Both tables start with the ASCII rules, with bytes from 0x80 up mapped to themselves and not
// counted as letters. Only a single-byte code page then refines that upper half.
WordCase::WordCase(Kind kind, int32_t codePage) : kind_(kind) {
  for (int b = 0; b < 256; ++b) {
    lower_[b] = static_cast<uint8_t>((b >= 'A' && b <= 'Z') ? b + 32 : b);
    alnum_[b] = IsAsciiAlnum(static_cast<uint32_t>(b)) ? 1 : 0;
  }
  if (kind != Kind::kSingleByte) return;
  const CodePageChars* page = FindCodePage(codePage);
  if (page == nullptr) return;
  for (int b = 0x80; b < 256; ++b) {
    uint32_t cp = page->upper[b - 0x80];
    if (cp == 0) continue;
    alnum_[b] = IsLetterOrDigitCodePoint(cp) ? 1 : 0;
    uint32_t lower = LowerCodePoint(cp);
    if (lower == cp) continue;
    // The mapping goes from byte to code point, to lower case, and back to a byte of the same
    // page: in 1252, 0xC9 is U+00C9, lowers to U+00E9 and gives 0xE9. When the page lacks the
    // lower-case form, the byte is kept.
    int32_t target = CodePageByteFor(codePage, lower);
    if (target >= 0) lower_[b] = static_cast<uint8_t>(target);
  }
}

const WordCase& WordCase::ForCodePage(int32_t codePage) {
  WordCaseRegistry& r = WordCaseRegistry::Get();
  if (codePage == kCodePageUtf8) return r.utf8;
  if (codePage == 950) return r.big5;
  if (codePage == 20936) return r.gb2312;
  for (size_t i = 0; i < kCodePageCount; ++i)
    if (kCodePages[i].codePage == codePage) return *r.singleByte[i];
  return r.ascii;
}

size_t WordCase::LowerCase(char* text) const {
  switch (kind_) {
    case Kind::kUtf8:
      return LowerCaseUtf8(text);
    case Kind::kDoubleByte: {
      // A lead byte from 0x81 up and its trail byte stay as they are.
      unsigned char* p = reinterpret_cast<unsigned char*>(text);
      while (*p != 0) {
        if (*p >= 0x81) {
          // Trail bytes can equal ASCII letters: lowering the second byte of 0xA4 0x41 to 0x61
          // would make a different character. A lead byte right before the terminating zero
          // advances by one, so the zero is not skipped.
          p += (p[1] != 0) ? 2 : 1;
          continue;
        }
        *p = lower_[*p];
        ++p;
      }
      return static_cast<size_t>(reinterpret_cast<char*>(p) - text);
    }
    default: {
      unsigned char* p = reinterpret_cast<unsigned char*>(text);
      for (; *p != 0; ++p) *p = lower_[*p];
      return static_cast<size_t>(reinterpret_cast<char*>(p) - text);
    }
  }
}

bool WordCase::StartsWithLetterOrDigit(const char* text) const {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  // The first 128 table entries hold the ASCII rules for every kind, so one lookup serves here. An
  // empty text reads entry 0 and gives false.
  if (*s < 0x80 || kind_ == Kind::kSingleByte || kind_ == Kind::kAscii)
    return alnum_[*s] != 0;
  if (kind_ == Kind::kDoubleByte) return *s >= 0x81 && s[1] != 0;  // a double-byte character
  int n = Utf8SequenceLength(*s);
  // Keeps DecodeUtf8 from reading past the terminating zero.
  for (int i = 1; i < n; ++i)
    if (s[i] == 0) return false;
  uint32_t cp;
  return DecodeUtf8(s, n, &cp) && IsLetterOrDigitCodePoint(cp);
}
