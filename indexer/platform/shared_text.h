// Helpers that the indexer and the search program share byte for byte:
// string replacement, wildcard matching, packed little-endian integers and
// URL percent escapes.
// No dependency on the engine's logger or settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Replaces in text (NUL-terminated, in place).
// - find equal to replacement: nothing changes, true.
// - byCharacter: for each position i of find, every find[i] in text becomes
//   replacement[i] (replacement at least as long as find); true.
// - otherwise every occurrence of find becomes replacement, scanning on
//   behind each replaced occurrence. When the result (without terminator)
//   is shorter than limit it replaces the text and the result is true;
//   otherwise text is unchanged and the result is false. text must hold
//   limit bytes. An empty find changes nothing (true).
bool ReplaceString(const char* find, const char* replacement, char* text, bool byCharacter,
                   size_t limit);

// '?' matches one character, '*' any run. stop (0 for none) ends text and
// pattern like a terminator. Unless caseSensitive, 'A'-'Z' compare as
// lower case.
bool WildcardMatch(const char* text, const char* pattern, bool caseSensitive, char stop);

// Case sensitive, '*' only ('?' is literal), and a '$' in the pattern ends
// it: at a '$' the match succeeds only at the end of the text.
bool WildcardMatchAnchored(const char* text, const char* pattern);

// Writes the low n bytes (n at most 8) of value, least significant first.
// Inline: the index readers call these for every entry, mostly with a
// constant n that the compiler then unrolls.
inline void PackInteger(uint64_t value, uint8_t* out, int n) {
  if (n > 8) n = 8;
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Reads n bytes (n at most 8) least significant first.
inline uint64_t UnpackInteger(const uint8_t* bytes, int n) {
  if (n > 8) n = 8;
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

// Length of the valid UTF-8 sequence at text (1 to 4, at most available
// bytes read), or 0 when the bytes there are no valid sequence: a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF
// or a sequence cut short. An ASCII byte is a sequence of 1.
size_t Utf8SequenceLength(const unsigned char* text, size_t available);

// True for an image address that may be written as an img src: http or
// https (any case), or one without a scheme (relative, or "//host/...").
// Anything else (javascript:, data:, a scheme hidden by blanks) is false.
bool IsSafeImageUrl(const char* url);

// Value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'), or -1.
int HexDigitValue(char c);
// Appends the byte as '%' and two upper-case hexadecimal digits.
void AppendPercentEscape(std::string& out, unsigned char byte);
