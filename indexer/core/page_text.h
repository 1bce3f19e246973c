// Page text indexing: turns the text of one page (HTML or text, or what a
// converter or built-in reader produced) into word occurrences. A page is
// indexed through IndexPage (page_indexing.h), which runs these steps in
// their order: IndexPageText, IndexTitleAndDescription, IndexUrlWords, then
// the page's records.
//
// The page text is modified in place and never shortened (see html_head.h
// for the fill and marker bytes). All of it runs on the indexing thread and
// takes time linear in the page's size.
#pragma once

#include <cstddef>
#include <cstdint>

// Prepares and indexes a page. text holds length bytes followed by a zero
// byte (the text also ends at an earlier zero byte); url names the page in
// log lines and the status block. textType is the FileType that decides how
// the text is treated, documentType the page's own. True when the page is
// indexed (its records are to be written); false when it was rejected as a
// duplicate (skip reason 3) or by the content filter (16), or was empty.
bool IndexPageText(char* text, size_t length, const char* url, int32_t textType,
                   int32_t documentType);

// The tokenizer: splits text into words and punctuation and passes each to
// AddWord with the running weight (heading markers change it), then writes
// the end-of-block record. countAgainstLimit: stop at the page's
// #MAXWORDS_PER_PAGE_LIMIT. With #USE-UTF8 a multi-byte character is one
// character: a letter or digit joins words whole, other characters separate
// them, and no cut splits one.
void IndexTextWords(char* text, size_t length, int32_t weight, bool countAgainstLimit);
// IndexTextWords with the forced context level 0 (title) or 1 (description
// and META texts) for the duration of the call.
void IndexTitleWords(char* text, size_t length, int32_t weight);
void IndexMetaWords(char* text, size_t length, int32_t weight);

// Indexes the words of the page's URL (#INDEXOPTIONS URLDOMAIN / URLPATH).
void IndexUrlWords(const char* url);

// Indexes the description, title, file name and keywords, makes the
// automatic description when asked, writes the title marker record and
// indexes the link text (may be null).
void IndexTitleAndDescription(int32_t documentType, const char* url, const char* linkText,
                              bool makeDescription);

// The image URL of the first scan-extension row whose extension equals the
// given one (ignoring case) into out (2,084 bytes); out unchanged when none.
void GetExtensionImageUrl(const char* extension, char* out);

// 0 when an identical page text (ignoring the bytes 1, 2, blank, LF and CR)
// was already indexed, else 1 (and the page is recorded).
int32_t CheckPageCRC(const char* text, size_t length);
// The same for whole files.
int32_t CheckContentCRC(const void* buffer, size_t length);
// CRC-64 of the buffer leaving out every byte of skip (a zero-terminated
// set of bytes).
uint64_t ComputeCrc64Skipping(const void* buffer, size_t length, const char* skip);
