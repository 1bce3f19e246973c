// Text helpers of the search program: case folding that honours UseUTF8 and
// ToLowerSearchWords, case-insensitive search, escaping for HTML and URLs,
// URL parameters, character references and blank trimming.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the built-in UTF-8 case table ready for this request (the shared
// Unicode table of indexer/core/word_case.h); false on failure.
bool LoadUtf8CaseTables();
void ReleaseUtf8CaseTables();

// Lower-cases in place by the index's encoding: the UTF-8 table when
// UseUTF8 is 1, else ASCII letters only.
void LowerCaseByEncoding(char* text);

int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
int CompareWords(const char* word, const char* text);
// False only when CompareWords(word, text) cannot be 0, found from the
// lengths and first bytes alone (lower-casing never lengthens a UTF-8 text
// and folds an ASCII byte to one byte).
bool MayBeSameWord(const char* word, size_t wordLength, const char* text, size_t textLength);
int CompareWordsN(size_t n, const char* a, const char* b);
// Where `pattern` begins in `text` (the first `length` bytes when length > 0)
// ignoring case, or null.
const char* FindTextNoCase(size_t length, const char* text, const char* pattern);

// Escapes & < > " ' in place as numeric references within `size` bytes. When
// the result does not fit it ends before the first character whose escaped
// form would not fit, so no raw markup and no broken reference remain.
void EscapeHtmlChars(size_t size, char* text);
// Same, from `text` into `out` (size bytes).
void EscapeHtmlCopy(char* out, size_t size, const char* text);
// Form-encodes in place within `size` bytes: letters, digits, '-' and '_'
// stay, blank becomes '+', every other byte %XX; stops before what won't fit.
void UrlEncodeText(char* text, size_t size);

// out = url + ("&amp;" when url has '?', else "?") + parameter + value.
void AppendUrlParam(const char* parameter, const char* url, char* out, size_t outSize,
                    const char* value);
// As AppendUrlParam, but the parameter goes before a '#' anchor of the url.
void AppendUrlParamKeepAnchor(const char* parameter, const char* url, char* out,
                              size_t outSize, const char* value);

// Writes each byte of text found in `characters` as "&#N;" (existing numeric
// references are kept as they are).
void EncodeCharsAsEntities(const char* characters, const char* text, char* out, size_t outSize);
// Replaces numeric references of the characters listed by those characters.
void DecodeCharEntities(char* out, size_t outSize, const char* text, const char* characters);

// Copies text into out (capacity bytes), cut to fit, always terminated.
void CopyText(char* out, size_t capacity, const char* text);

// Removes leading and trailing blanks and tabs; a text of only blanks and
// tabs stays as it is. Returns 0.
int TrimBlanks(char* text);

// Leading spaces, an optional '-', decimal digits; 0 without digits.
int32_t ParseInt(const char* text);
int64_t ParseInt64(const char* text);
