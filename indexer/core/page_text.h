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

// The settings page preparation reads, copied from the run's configuration
// so that another thread can prepare pages.
struct PagePreparationSettings {
  bool utf8 = false;
  bool useCrc = false;
  int32_t headingWeight = 0;
  int32_t codePage = 0;  // of an 8-bit index
  char joinChars[64] = {};
  bool tokens = false;  // the page's words are recorded too
  static PagePreparationSettings FromConfig();
};

// What IndexPageText computes from a page's text alone, made ahead of the
// page's turn by PreparePageText (on any thread).
struct PreparedPageText {
  int32_t textType = 0;
  size_t length = 0;          // up to the text's first zero byte
  bool declaresUtf8 = false;  // in an 8-bit index: the page says it is UTF-8
  size_t removedBlanked = 0;  // bytes of the removed blocks
  uint64_t pageCrc = 0;       // with useCrc: the page duplicate check's CRC
  // HTML: the text as the markup blanking leaves it after a head parse that
  // blanks only the title element (length + 1 bytes; null for other text),
  // the bytes that blanking counted and whether the tags were well formed.
  const char* marked = nullptr;
  size_t markedBlanked = 0;
  bool wellFormed = true;
  // With settings.tokens: the words of the marked text as the tokenizer hands
  // them to word indexing, in a stream the indexing thread replays (null
  // when they did not fit their room).
  const char* tokens = nullptr;
};

// Blanks the removed blocks of text (textType as for IndexPageText) in place
// and fills out; an HTML text's marked copy goes to marked (room for length
// + 1 bytes) and its word stream to tokens (tokensRoom bytes; null or 0: no
// stream). Reads only text and settings: safe on any thread.
void PreparePageText(char* text, size_t length, int32_t textType,
                     const PagePreparationSettings& settings, char* marked, char* tokens,
                     size_t tokensRoom, PreparedPageText* out);

// Prepares and indexes a page. text holds length bytes followed by a zero
// byte (the text also ends at an earlier zero byte); url names the page in
// log lines and the status block. textType is the FileType that decides how
// the text is treated, documentType the page's own. True when the page is
// indexed (its records are to be written); false when it was rejected as a
// duplicate (skip reason 3) or by the content filter (16), or was empty.
//
// prepared (optional): what PreparePageText made of this page's text, which
// then holds the text PreparePageText left; the indexed text goes to out
// (room for the text and its zero byte), and the page's words, records and
// log lines are those that the text alone would give.
bool IndexPageText(char* text, size_t length, const char* url, int32_t textType,
                   int32_t documentType, const PreparedPageText* prepared = nullptr,
                   char* out = nullptr);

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
// The two checks in two steps: the CRC (any thread), then its check
// against the run's history (the indexing thread).
uint64_t PageTextCrc(const char* text, size_t length);
uint64_t FileContentCrc(const void* buffer, size_t length);
int32_t RememberPageCrc(uint64_t crc);
int32_t RememberContentCrc(uint64_t crc);
// CRC-64 of the buffer leaving out every byte of skip (a zero-terminated
// set of bytes).
uint64_t ComputeCrc64Skipping(const void* buffer, size_t length, const char* skip);
