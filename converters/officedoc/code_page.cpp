/*
 * Decodes byte strings into wide text and encodes wide text as UTF-8. MultiByteToWide chooses
 * between a UTF-8 decoder, the Windows-1252 table and iconv, and cuts the result at the first NUL.
 * Utf16ToWide copies surrogates unjoined, and WideToUtf8 later pairs them or replaces them. No
 * state survives a call; the iconv handle is opened and closed within one.
 */
#include "converters/officedoc/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace vesk::officedoc {
namespace {

// Windows-1252 bytes 0x80..0x9F; the rest equal their Latin-1 code points.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A malformed sequence costs one byte and yields one U+FFFD, then decoding resumes at the very
// next byte. E2 41 therefore gives U+FFFD and "A", and the letter is not swallowed.
std::wstring Utf8ToWide(const uint8_t* s, size_t n) {
  std::wstring out;
  out.reserve(n);
  size_t i = 0;
  while (i < n && s[i] != 0) {
    uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    // C0, C1, F5 and above, and stray continuation bytes match no range. They leave extra at 0 and
    // count as malformed.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07u;
    }
    bool good = extra > 0 && i + extra < n;
    for (size_t k = 1; good && k <= extra; ++k) {
      good = (s[i + k] & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    // Rejects overlong forms, encoded surrogates and values past U+10FFFF; E0 80 80, for one,
    // would decode to 0. Two-byte forms need no test, since C2 already starts at 0x80.
    if (good && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                 (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      good = false;
    }
    if (!good) {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += extra + 1;
  }
  return out;
}

}  // namespace

wchar_t Windows1252ToWide(uint8_t b) {
  return b >= 0x80 && b < 0xA0 ? static_cast<wchar_t>(kWindows1252High[b - 0x80]) : static_cast<wchar_t>(b);
}

std::wstring AnsiToWide(const uint8_t* bytes, size_t count) {
  std::wstring out(count, L'\0');
  for (size_t i = 0; i < count; ++i) out[i] = Windows1252ToWide(bytes[i]);
  return out;
}

std::wstring Utf16ToWide(const uint8_t* bytes, size_t count) {
  std::wstring out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint16_t u = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (u == 0) break;
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

std::wstring MultiByteToWide(const uint8_t* bytes, size_t count, uint32_t codePage) {
  if (codePage == 65001) return Utf8ToWide(bytes, count);
  if (codePage == 1252) {
    // AnsiToWide keeps NULs, so the cut is made here. Without a NUL, find returns npos and substr
    // keeps the whole text.
    std::wstring out = AnsiToWide(bytes, count);
    return out.substr(0, out.find(L'\0'));
  }
  if (codePage == 0 || count == 0) return std::wstring();
  char name[16];
  // The longest result, "CP4294967295", takes 13 bytes with its terminator.
  std::snprintf(name, sizeof name, "CP%u", codePage);
  iconv_t cd = iconv_open("WCHAR_T", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::wstring();
  std::vector<wchar_t> buffer(count + 1);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  size_t inLeft = count;
  std::wstring out;
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer.data());
    size_t outLeft = buffer.size() * sizeof(wchar_t);
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Done before the error test, so characters converted ahead of a bad byte are kept. On E2BIG
    // the loop simply goes round again with an emptied buffer, as iconv has already advanced in
    // and inLeft.
    out.append(buffer.data(), static_cast<size_t>(reinterpret_cast<wchar_t*>(outPtr) - buffer.data()));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not define: mark it and go on.
      out.push_back(L'\xFFFD');
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out.substr(0, out.find(L'\0'));
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is skipped only when
        // it really is a low surrogate; otherwise the next round handles it by itself.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // U+00E9 becomes C3 A9: the top bits go into the lead byte and the low six into the
      // continuation byte.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace vesk::officedoc
