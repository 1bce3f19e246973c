// String, character-set, entity and line-reading helpers of the indexer.
// Most work in place on 8-bit NUL-terminated text. Case rules are ASCII
// only and no function depends on or changes the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Marker bytes inside page text: 1 separates words, 2 is skipped without
// separating them.
constexpr char kMarkerSeparate = 1;
constexpr char kMarkerSkip = 2;

// ---- case-insensitive comparison (ASCII) ---------------------------------
// 0 when equal ignoring case, else the difference of the first differing
// upper-cased bytes (as unsigned). Null arguments: 0 when both are null,
// else null sorts first.
int _stricmp(const char* a, const char* b);
// As _stricmp over at most n characters.
int _strnicmp(const char* a, const char* b, size_t n);
// First position of c ignoring case, or null.
char* StrChrIA(const char* text, int c);
// First position of pattern ignoring case, or null; "" gives text.
char* StrStrIA(const char* text, const char* pattern);
// Last position before end (null: the whole text) where pattern starts
// ignoring case, or null.
char* StrRStrIA(const char* text, const char* end, const char* pattern);

// ---- small text helpers ---------------------------------------------------
// Removes white space and the given characters (may be null) from both ends
// in place. False for a null or empty text, else true.
bool TrimString(char* text, const char* characters);
// True when text begins (ignoring case) with list, or, when list holds ';',
// with one of its non-empty ';'-separated items.
bool MatchesPrefixList(const char* text, const char* list);
void* FillBytes(void* buffer, int value, size_t count);
// Removes the marker bytes 1 and 2 in place.
void StripMarkerBytes(char* text);
// Ends text at length (no effect when the text is shorter); returns text.
char* TruncateString(char* text, size_t length);
// Every run of '/' becomes one '/', in place.
void CollapseSlashes(char* text);
void BackslashesToSlashes(char* text);
// Removes one '/' at the end of text, in place.
void RemoveTrailingSlash(char* text);
void SlashesToBackslashes(char* text);
char* UpperCaseAscii(char* text);
// LowerCaseAscii lives in indexer/core/word_case.h (shared with the search
// program).
// Current local time "%H:%M:%S" / date "%m/%d/%y" into a 9-byte buffer.
char* _strtime(char* buffer);
char* _strdate(char* buffer);
// Prints the first length characters of text (all when length is 0 or
// beyond the text) through format, which must hold one "%s". A null text
// prints as "".
void PrintBounded(FILE* file, const char* format, const char* text, size_t length);

// ---- character sets -------------------------------------------------------
struct CharsetEntry {
  const char* Name;   // "windows-1252"; "" in the final entry
  int32_t CodePage;   // 1252; 0 in the final entry
};
// The 20 known charsets and an empty final entry.
constexpr size_t kCharsetCount = 20;
extern const CharsetEntry kCharsetTable[kCharsetCount + 1];
// Code page of a charset name (ignoring case): "utf-8" 65001, a table name
// its code page, anything else 0.
int32_t CodePageFromCharsetName(const char* name);
// Finds "charset=" (ignoring case); the value runs to the next blank, ';',
// quote, '>' or line end. 0 when there is none or the name is unknown.
int32_t CodePageFromCharset(const char* text);
// As CodePageFromCharset for a value that may be quoted: a leading '"' is
// skipped and the value ends at the closing quote; with stopAtBlank it also
// ends at the next blank or line feed.
int32_t CodePageFromQuotedCharset(const char* text, bool stopAtBlank);

// ---- entities ---------------------------------------------------------------
// Numeric entity of a character that needs one in script strings and HTML
// ('"' "&#34;", '&' "&#38;", '\'' and 0x90 "&#39;", '<' "&#60;", '>' "&#62;",
// '|' "&#124;"). Writes the entity (terminated when room is left) and its
// length into *outSize; when it is longer than *outSize a single '.' is
// written instead (length 1). False (nothing written) for other characters.
bool CharToEntity(char c, char* out, int32_t* outSize);
// Writes text as the inside of a quoted script string: '"' becomes '""'
// when asp, else '\"'; '\' becomes '\\'; unless raw, every character with an
// entity is written as that entity. Returns the bytes written.
int32_t WriteScriptString(FILE* file, const char* text, bool raw, bool asp);

// The 88 named entities of the entity table, with their characters.
struct EntityEntry {
  const char* Name;
  uint16_t CodePoint;  // the character written in UTF-8 mode (the HTML 4
                       // character; curly quotes become plain ones)
  uint8_t Byte;        // the 8-bit form: the Windows-1252 byte; nbsp a blank,
                       // curly quotes plain, euro 128
};
constexpr size_t kEntityCount = 88;
extern const EntityEntry kEntityTable[kEntityCount];
// The entry whose name is exactly name (length bytes), or null.
const EntityEntry* FindEntity(const char* name, size_t length);

// Decodes numeric and named references in place, shortening the text.
// Numeric: "&#65;" / "&#x41;" within 7 characters of the ';'; named:
// within 8, exact spelling. In UTF-8 mode the character is written as
// UTF-8; in 8-bit mode as its byte when it has one in Latin-1 (the euro
// and the curly quotes keep their 8-bit forms), else a blank. A number that
// would give a byte below 32 other than TAB, LF and CR gives a blank, so
// page content never yields NUL or the marker bytes 1 to 4.
void DecodeEntities(char* text, bool utf8);
// As DecodeEntities but the text keeps its length: a reference is
// overwritten with marker bytes 2 and its character is written at its
// start (numeric values pass MapTypographicChar first; a value of 32 or less
// leaves only markers); an unknown name becomes marker bytes 1.
void DecodeEntitiesKeepLength(char* text, bool utf8);
// U+2018 and U+2019 give '\'', U+201C, U+201D and U+201E '"', U+00AD (soft
// hyphen) the marker byte 2; any other value is returned unchanged.
uint32_t MapTypographicChar(uint32_t codePoint);

// Appends the UTF-8 form of a code point to out (room for 4 bytes); returns
// the bytes written, 0 for surrogates and values above U+10FFFF.
size_t EncodeUtf8(uint32_t codePoint, char* out);
// Decodes one well-formed UTF-8 sequence of 2 to 4 bytes at text (at most
// length bytes are looked at) into *codePoint; returns its length, or 0 when
// the bytes there are ASCII, a stray byte, overlong, a surrogate or beyond
// U+10FFFF.
size_t DecodeUtf8(const char* text, size_t length, uint32_t* codePoint);

// ---- line reading -----------------------------------------------------------
// The UTF-16LE to UTF-8 conversion of ReadTextLine has no state; these
// remain for callers that bracket their reading with them. Open returns true.
bool OpenUtf16Converter();
void CloseUtf16Converter();
// Reads one line into buffer (size + 1 bytes). 8-bit: bytes up to end of
// file, LF or size bytes; CR dropped, LF consumed. UTF-16LE: 2-byte code
// units up to end of file, U+000A or size bytes; U+000D dropped; converted
// to UTF-8 (at most size bytes, never cutting a character; a bad surrogate
// becomes U+FFFD). Null at end of file before any byte. unused is ignored.
char* ReadTextLine(char* buffer, int32_t size, FILE* file, void* unused, bool utf16);
// As ReadTextLine, and *status (may be null) receives kTextLineCut when size
// was reached before the line end or end of file (the rest stays for the
// next call), kTextLineBadUtf16 when an unpaired surrogate or an odd last
// byte was met.
constexpr uint32_t kTextLineCut = 1;
constexpr uint32_t kTextLineBadUtf16 = 2;
char* ReadTextLineEx(char* buffer, int32_t size, FILE* file, bool utf16, uint32_t* status);
