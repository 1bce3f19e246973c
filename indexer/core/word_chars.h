// The characters of words: the punctuation string with its reserved word
// IDs (index_format.h) and the byte classes of the tokenizer.
//
// Plain functions without state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/core/index_format.h"

// The punctuation bytes: 32 ASCII characters followed by the UTF-8 forms of
// U+2122 U+00AE U+00A9 U+20AC U+00A3 U+00A5 U+00A2 U+201C U+201D.
constexpr size_t kPunctuationStringLength = 54;
extern const char kPunctuationString[kPunctuationStringLength + 1];

// Reserved dictionary IDs (kFirstPunctuationId, kPunctuationSetSize,
// kPunctuationSetCount, kFirstWordId) are stated in index_format.h.

// Reserved ID of a one-byte punctuation word in a set (0 to 3): 1 for a
// blank; 41*set + 2 + the position of the byte's first occurrence in the
// punctuation string; -1 when the byte is not punctuation, when its first
// occurrence lies at position 41 or later (those bytes are only parts of
// multi-byte characters and have no reserved ID), or when set is outside 0-3.
int32_t GetPunctuationWordId(uint8_t byte, int32_t set);

// Character classes of the tokenizer.
enum WordCharClass : int32_t {
  WORDCHAR_SEPARATOR = 0,
  WORDCHAR_LETTER = 1,   // ASCII letters and digits
  WORDCHAR_PUNCT = 2,    // '<', '>' and every byte of the punctuation string
  WORDCHAR_JOIN = 3,     // a byte of the word-join characters (#WORDJOINCHARS)
  WORDCHAR_PLUS = 4,     // '+', and '#' when '#' is a join character
};

// Flag bits written by ClassifyWordChar.
constexpr int32_t kWordCharSpaceFlag = 8;   // a separator of space kind
constexpr int32_t kWordCharLetterFlags = 3; // letter kind

// Class of one byte. joinChars is the word-join character text (may be null
// or empty). flags (may be null) receives 8 for separators of space kind
// (bytes 1, white space, 26, LF, CR), 3 for letters and digits, else 0.
// The classes do not depend on any locale: bytes from 0x80 up are separators
// unless they are join characters or punctuation bytes.
int32_t ClassifyWordChar(uint8_t byte, int32_t* flags, const char* joinChars);
