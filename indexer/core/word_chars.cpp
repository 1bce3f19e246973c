/*
 * Gives punctuation bytes their reserved word IDs and sorts bytes into tokenizer classes, both
 * from the same punctuation string. The position of a byte in that string decides its ID, so
 * reordering the string changes the IDs, while classification only asks whether the byte occurs.
 */
#include "indexer/core/word_chars.h"

#include <cstring>

const char kPunctuationString[kPunctuationStringLength + 1] =
    ".,:?!`)[{;>$%@#(]}~*+-^_|&=/\"'\\<"
    "\xE2\x84\xA2\xC2\xAE\xC2\xA9\xE2\x82\xAC\xC2\xA3\xC2\xA5\xC2\xA2\xE2\x80\x9C\xE2\x80\x9D";
static_assert(sizeof(kPunctuationString) == kPunctuationStringLength + 1,
              "the punctuation string holds 54 bytes");

int32_t GetPunctuationWordId(uint8_t byte, int32_t set) {
  if (byte == ' ') return 1;
  if (byte == 0 || set < 0 || set >= kPunctuationSetCount) return -1;
  const void* hit = std::memchr(kPunctuationString, byte, kPunctuationStringLength);
  if (hit == nullptr) return -1;
  int32_t position = static_cast<int32_t>(static_cast<const char*>(hit) - kPunctuationString);
  // 0x82 first stands at position 40 and gets an ID; 0xAC at 41 does not.
  if (position >= kPunctuationSetSize) return -1;
  return PunctuationWordId(set, position);
}

int32_t ClassifyWordChar(uint8_t byte, int32_t* flags, const char* joinChars) {
  int32_t dummy = 0;
  int32_t& f = flags != nullptr ? *flags : dummy;
  f = 0;
  if (byte == 1) {
    f = kWordCharSpaceFlag;
    return WORDCHAR_SEPARATOR;
  }
  if (byte == 2) return WORDCHAR_SEPARATOR;
  // ASCII white space (the C locale's isspace), 26 (end-of-file mark).
  if (byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == 26) {
    f = kWordCharSpaceFlag;
    return WORDCHAR_SEPARATOR;
  }
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
    f = kWordCharLetterFlags;
    return WORDCHAR_LETTER;
  }
  // Join characters are tested before punctuation and digits, so a hyphen listed in joinChars
  // counts as a join character, while letters keep their class. The zero test matters because
  // strchr would match byte 0 at the terminator.
  if (byte != 0 && joinChars != nullptr && std::strchr(joinChars, byte) != nullptr) {
    return byte == '#' ? WORDCHAR_PLUS : WORDCHAR_JOIN;
  }
  // The plus sign is also in the punctuation string, so this test has to come first.
  if (byte == '+') return WORDCHAR_PLUS;
  if (byte == '<' || byte == '>' ||
      (byte != 0 && std::memchr(kPunctuationString, byte, kPunctuationStringLength) != nullptr)) {
    return WORDCHAR_PUNCT;
  }
  if (byte >= '0' && byte <= '9') {
    f = kWordCharLetterFlags;
    return WORDCHAR_LETTER;
  }
  return WORDCHAR_SEPARATOR;
}
