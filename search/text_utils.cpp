/*
 * Folds, compares, searches, escapes and parses the C strings that the search works with. The
 * comparisons and the search fold temporary copies through LowerCaseByEncoding, which reads the
 * encoding from g_Search.settings, so the settings must be loaded before their results mean
 * anything. The escaping and URL functions build their result in a string of their own and hand it
 * to CopyBounded, which cuts it to the caller's buffer and terminates it; that is why some of them
 * can write back over their own input.
 */
#include "search/text_utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "search/search_context.h"
#include "indexer/core/word_case.h"

namespace {

bool g_caseTablesReady = false;

std::string LoweredCopy(const char* text, size_t n) {
  std::string copy(text, strnlen(text, n));
  LowerCaseByEncoding(&copy[0]);
  // Folding can shorten the text, so the length is taken again from the new terminator.
  copy.resize(strlen(copy.c_str()));
  return copy;
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

bool IsUrlSafe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

const char* HtmlEntityFor(char c) {
  switch (c) {
    case '&': return "&#38;";
    case '<': return "&#60;";
    case '>': return "&#62;";
    case '"': return "&#34;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

void CopyBounded(char* out, size_t outSize, const std::string& text) {
  if (outSize == 0) return;
  size_t n = std::min(text.size(), outSize - 1);
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Length of a numeric reference "&#digits;" or "&#xhex;" starting at p whose
// ';' lies within 8 characters of the '&'; 0 when none starts there.
size_t NumericReferenceLength(const char* p, long* value) {
  if (p[0] != '&' || p[1] != '#') return 0;
  size_t i = 2;
  bool hex = p[2] == 'x' || p[2] == 'X';
  if (hex) ++i;
  size_t digitsStart = i;
  long v = 0;
  // Stopping after index 8 keeps the value small enough for any long and rejects longer
  // references. "&#65;" gives value 65 and length 5, "&#x41;" the same value and length 6; value
  // is left untouched when 0 is returned.
  while (i <= 8 && p[i]) {
    char c = p[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    v = v * (hex ? 16 : 10) + d;
    ++i;
  }
  if (i == digitsStart || i > 8 || p[i] != ';') return 0;
  *value = v;
  return i + 1;
}

}  // namespace

bool LoadUtf8CaseTables() {
  // The table is compiled in; checking one known mapping proves it usable.
  g_caseTablesReady = LowerCodePoint(0x41) == 0x61;
  return g_caseTablesReady;
}

void ReleaseUtf8CaseTables() { g_caseTablesReady = false; }

void LowerCaseByEncoding(char* text) {
  if (g_Search.settings.UseUTF8 == 1) {
    LowerCaseUtf8(text);
    return;
  }
  // The indexer lower-cased 8-bit words by the code page's own table, so the
  // query must be folded by the same table to meet them.
  // The settings carry the code page of every 8-bit index; without one only
  // ASCII letters are folded.
  WordCase::ForCodePage(g_Search.settings.Codepage).LowerCase(text);
}

int CompareNoCase(const char* a, const char* b) {
  return Sign(strcmp(LoweredCopy(a, SIZE_MAX).c_str(), LoweredCopy(b, SIZE_MAX).c_str()));
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return Sign(strncmp(LoweredCopy(a, n).c_str(), LoweredCopy(b, n).c_str(), n));
}

int CompareWords(const char* word, const char* text) {
  const SearchSettings& cfg = g_Search.settings;
  if (cfg.ToLowerSearchWords == 0) return Sign(strcmp(word, text));
  if (cfg.UseUTF8 != 1) return CompareNoCase(word, text);
  // Only text is folded here, so word must already be lower-case: "Brot" against "Brot" gives -1,
  // because 'B' sorts before 'b'.
  return Sign(strcmp(word, LoweredCopy(text, SIZE_MAX).c_str()));
}

bool MayBeSameWord(const char* word, size_t wordLength, const char* text, size_t textLength) {
  const SearchSettings& cfg = g_Search.settings;
  if (cfg.ToLowerSearchWords == 0) return wordLength == textLength && word[0] == text[0];
  if (cfg.UseUTF8 != 1) return true;
  if (textLength < wordLength) return false;
  unsigned char first = static_cast<unsigned char>(text[0]);
  // A non-ASCII first character may fold to different bytes, even to a single ASCII one, so its
  // first byte can't rule out a match.
  if (first >= 0x80) return true;
  if (first >= 'A' && first <= 'Z') first = static_cast<unsigned char>(first + 32);
  return first == static_cast<unsigned char>(word[0]);
}

int CompareWordsN(size_t n, const char* a, const char* b) {
  const SearchSettings& cfg = g_Search.settings;
  if (cfg.ToLowerSearchWords == 0) return Sign(strncmp(a, b, n));
  return CompareNoCaseN(a, b, n);
}

const char* FindTextNoCase(size_t length, const char* text, const char* pattern) {
  // A null argument gives null, while an empty pattern matches at the start of text.
  if (!text || !pattern) return nullptr;
  std::string haystack = LoweredCopy(text, length > 0 ? length : SIZE_MAX);
  std::string needle = LoweredCopy(pattern, SIZE_MAX);
  size_t at = haystack.find(needle);
  if (at == std::string::npos) return nullptr;
  // Lower-casing may shorten the copy; an offset past the text means no match.
  if (at > strlen(text)) return nullptr;
  return text + at;
}

void EscapeHtmlCopy(char* out, size_t size, const char* text) {
  if (size == 0) return;
  std::string result;
  for (const char* p = text; *p; ++p) {
    const char* entity = HtmlEntityFor(*p);
    size_t add = entity ? strlen(entity) : 1;
    // An entity is added whole or not at all: "a<b" becomes "a&#60;b" with size 8, but just "a"
    // with size 6, where the 5-byte entity no longer fits.
    if (result.size() + add > size - 1) break;
    if (entity)
      result += entity;
    else
      result += *p;
  }
  CopyBounded(out, size, result);
}

void EscapeHtmlChars(size_t size, char* text) {
  std::string copy(text);
  EscapeHtmlCopy(text, size, copy.c_str());
}

void UrlEncodeText(char* text, size_t size) {
  if (size == 0) return;
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  // Reading the bytes as unsigned keeps the kHex index between 0 and 15 for bytes from 0x80 up. "a
  // b/" becomes "a+b%2F".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    size_t add = (IsUrlSafe(*p) || *p == ' ') ? 1 : 3;
    if (result.size() + add > size - 1) break;
    if (IsUrlSafe(*p)) {
      result += static_cast<char>(*p);
    } else if (*p == ' ') {
      result += '+';
    } else {
      result += '%';
      result += kHex[*p >> 4];
      result += kHex[*p & 15];
    }
  }
  CopyBounded(text, size, result);
}

void AppendUrlParam(const char* parameter, const char* url, char* out, size_t outSize,
                    const char* value) {
  std::string result = url;
  // The parameter carries its own '=' and the value is added unencoded: "a?x=1" with "p=" and "2"
  // gives "a?x=1&amp;p=2".
  result += strchr(url, '?') ? "&amp;" : "?";
  result += parameter;
  result += value;
  CopyBounded(out, outSize, result);
}

void AppendUrlParamKeepAnchor(const char* parameter, const char* url, char* out,
                              size_t outSize, const char* value) {
  const char* anchor = strchr(url, '#');
  if (!anchor) {
    AppendUrlParam(parameter, url, out, outSize, value);
    return;
  }
  std::string base(url, static_cast<size_t>(anchor - url));
  std::string result = base;
  // Only the part before the anchor is searched, since a '?' after '#' starts no query.
  // "a.html#top" with "p=" and "2" gives "a.html?p=2#top".
  result += base.find('?') != std::string::npos ? "&amp;" : "?";
  result += parameter;
  result += value;
  result += anchor;
  CopyBounded(out, outSize, result);
}

void EncodeCharsAsEntities(const char* characters, const char* text, char* out, size_t outSize) {
  std::string result;
  for (const char* p = text; *p; ++p) {
    long ignored = 0;
    // Writing "&#" and stepping over both characters keeps an existing reference from being
    // encoded twice; its digits and ';' then go through the loop as ordinary bytes. With "<&"
    // listed, "&#60;<" becomes "&#60;&#60;", and a lone '&' becomes "&#38;".
    if (*p == '&' && NumericReferenceLength(p, &ignored) > 0) {
      result += "&#";
      ++p;
      continue;
    }
    if (strchr(characters, *p)) {
      result += "&#" + std::to_string(static_cast<unsigned char>(*p)) + ";";
    } else {
      result += *p;
    }
  }
  CopyBounded(out, outSize, result);
}

void DecodeCharEntities(char* out, size_t outSize, const char* text, const char* characters) {
  std::string result;
  for (const char* p = text; *p;) {
    long value = 0;
    size_t length = NumericReferenceLength(p, &value);
    // Zero is excluded because strchr would find the terminator of characters, and values from 256
    // up because the cast would turn 321 into 'A'. Decoded output isn't scanned again, so with
    // "&<" listed "&#38;#60;" ends as "&#60;".
    if (length > 0 && value > 0 && value < 256 && strchr(characters, static_cast<char>(value))) {
      result += static_cast<char>(value);
      p += length;
      continue;
    }
    result += *p++;
  }
  CopyBounded(out, outSize, result);
}

void CopyText(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  // Reads at most capacity - 1 bytes, so text needs no terminator within that range, and memmove
  // allows it to overlap out.
  size_t n = strnlen(text, capacity - 1);
  memmove(out, text, n);
  out[n] = '\0';
}

int TrimBlanks(char* text) {
  size_t length = strlen(text);
  size_t start = 0;
  while (start < length && (text[start] == ' ' || text[start] == '\t')) ++start;
  if (start == length) return 0;
  size_t end = length;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  memmove(text, text + start, end - start);
  text[end - start] = '\0';
  return 0;
}

int64_t ParseInt64(const char* text) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  // 18 digits always fit; further digits are ignored.
  uint64_t value = 0;
  // The unsigned subtraction turns characters below '0' into large numbers, so one comparison
  // rejects everything that isn't a digit.
  for (int digits = 0; digits < 18 && static_cast<unsigned>(*p - '0') < 10; ++digits, ++p)
    value = value * 10 + static_cast<unsigned>(*p - '0');
  int64_t result = static_cast<int64_t>(value);
  return negative ? -result : result;
}

int32_t ParseInt(const char* text) {
  int64_t value = ParseInt64(text);
  // Values outside the 32-bit range are clamped instead of wrapping: "3000000000" gives
  // 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
