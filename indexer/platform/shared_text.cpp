/*
 * Offers text replacement, two wildcard matchers, hexadecimal and percent-escape helpers, an image
 * address check and a UTF-8 validator. Both matchers run the same template and differ only in the
 * functions that tell where text and pattern end and which characters are equal. ReplaceString
 * builds its result apart from the text and copies it back only when it fits. The functions keep
 * no state between calls.
 */
#include "indexer/platform/shared_text.h"

#include <algorithm>
#include <cstring>
#include <string>

bool ReplaceString(const char* find, const char* replacement, char* text, bool byCharacter,
                   size_t limit) {
  if (find == nullptr || replacement == nullptr || text == nullptr) return false;
  if (std::strcmp(find, replacement) == 0) return true;
  if (byCharacter) {
    // The pairs are applied one after the other over the whole text, so a later pair also changes
    // what an earlier one wrote: find "ab" with replacement "bc" turns "a" into "b" and then into
    // "c".
    size_t pairs = std::min(std::strlen(find), std::strlen(replacement));
    for (size_t i = 0; i < pairs; ++i) {
      if (find[i] == replacement[i]) continue;
      for (char* p = text; (p = std::strchr(p, find[i])) != nullptr; ++p) *p = replacement[i];
    }
    return true;
  }
  size_t findLength = std::strlen(find);
  if (findLength == 0) return true;
  size_t replacementLength = std::strlen(replacement);
  std::string result;
  const char* p = text;
  bool replaced = false;
  for (const char* hit; (hit = std::strstr(p, find)) != nullptr; p = hit + findLength) {
    result.append(p, static_cast<size_t>(hit - p));
    result.append(replacement, replacementLength);
    replaced = true;
    // Stopping here bounds the memory used when a short find has many hits; text has not been
    // touched yet.
    if (result.size() >= limit) return false;
  }
  if (!replaced) return std::strlen(text) < limit;
  result.append(p);
  if (result.size() >= limit) return false;
  // The result is shorter than limit, so it fits together with its terminator.
  std::memcpy(text, result.c_str(), result.size() + 1);
  return true;
}

namespace {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// One pass with a remembered star: on a mismatch behind a '*', the star
// takes one more text character and matching resumes behind it.
// textEnd and patternEnd tell where each ends; same compares one pattern
// character with one text character.
template <typename TextEnd, typename PatternEnd, typename Same>
bool MatchWithStars(const char* text, const char* pattern, TextEnd textEnd, PatternEnd patternEnd,
                    Same same) {
  const char* t = text;
  const char* p = pattern;
  const char* starPattern = nullptr;  // pattern position behind the last '*'
  const char* starText = nullptr;     // text position that '*' last stood for
  while (!textEnd(t)) {
    if (*p == '*') {
      ++p;
      // A star at the end of the pattern takes all the remaining text.
      if (patternEnd(p)) return true;
      starPattern = p;
      starText = t;
      continue;
    }
    if (!patternEnd(p) && same(*p, *t)) {
      ++p;
      ++t;
      continue;
    }
    // Only the last star is remembered, as an earlier one never needs to take more. For "*ab"
    // against "aab", the 'b' fails at the second 'a', the star takes the first 'a', and matching
    // resumes at "ab".
    if (starPattern == nullptr) return false;
    p = starPattern;
    t = ++starText;
  }
  while (*p == '*') ++p;
  return patternEnd(p);
}

}  // namespace

bool WildcardMatch(const char* text, const char* pattern, bool caseSensitive, char stop) {
  if (text == nullptr || pattern == nullptr) return false;
  auto atEnd = [stop](const char* s) { return *s == '\0' || (stop != '\0' && *s == stop); };
  auto same = [caseSensitive](char p, char t) {
    return p == '?' || p == t || (!caseSensitive && LowerAscii(p) == LowerAscii(t));
  };
  return MatchWithStars(text, pattern, atEnd, atEnd, same);
}

bool WildcardMatchAnchored(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return false;
  auto textEnd = [](const char* s) { return *s == '\0'; };
  auto patternEnd = [](const char* s) { return *s == '\0' || *s == '$'; };
  auto same = [](char p, char t) { return p == t; };
  return MatchWithStars(text, pattern, textEnd, patternEnd, same);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

bool IsSafeImageUrl(const char* url) {
  if (url == nullptr) return false;
  auto startsNoCase = [url](const char* prefix) {
    for (size_t i = 0; prefix[i] != '\0'; ++i) {
      // The loop cannot run past the end of url, because its terminator differs from every prefix
      // character and returns false.
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  // This test comes first because the colon test below would refuse these two schemes. There
  // "data:x" stops at ':' and fails, while "a/b:c" stops at '/' and passes.
  if (startsNoCase("http://") || startsNoCase("https://")) return true;
  // A ':' before any '/', '?' or '#' names a scheme.
  return url[std::strcspn(url, ":/?#")] != ':';
}

size_t Utf8SequenceLength(const unsigned char* text, size_t available) {
  if (available == 0) return 0;
  unsigned char c = text[0];
  if (c < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up lie beyond
  // U+10FFFF. Bytes 0x80 to 0xBF are continuations and cannot lead.
  size_t length = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
  if (length == 0 || length > available) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && text[1] < 0xA0) return 0;  // overlong
  if (c == 0xED && text[1] >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && text[1] < 0x90) return 0;  // overlong
  if (c == 0xF4 && text[1] >= 0x90) return 0;  // above U+10FFFF
  return length;
}
