// Text extraction from the XML members of an Office 2007 package.
//
// The helpers work on the raw bytes of a member: they do not parse XML,
// decode entities or convert character sets, so the text keeps the member's
// UTF-8 bytes and its entity references ("&amp;"). Every helper runs in time
// linear in its input, whatever the input holds (unclosed tags, CDATA,
// entities, huge attribute values, deep nesting), and never reads or writes
// outside the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdio>

// Fill bytes that FilterTags writes over a matched tag.
enum TagFill : char {
  TAG_FILL_SPACE = 1,  // the tag separates words: one blank
  TAG_FILL_JOIN = 2,   // the tag joins its neighbours: nothing
  TAG_FILL_LINE = 3,   // the tag ends a paragraph: one line feed
};

// A tag table: start strings and the end string each waits for, both lists
// ended by an empty string.
extern const char* const JoinStartTags[];
extern const char* const JoinEndTags[];
extern const char* const LineBreakStartTags[];
extern const char* const LineBreakEndTags[];
extern const char* const SkipStartTags[];
extern const char* const SkipEndTags[];

// The largest member that FileToMemory reads; bytes beyond it are left out.
// The member extraction applies the same cap (package_members.h).
constexpr size_t kMaxMemberBytes = 128u * 1024 * 1024;

// Reads the file whole (at most kMaxMemberBytes) into *data, NUL-terminated,
// with its length in *length. 1 on success; 0 when it cannot be opened or
// read or memory runs out (then *data is null). Free *data with free().
int FileToMemory(const char* path, char** data, int* length);

// Overwrites in place, from each "<" where a start string of the table
// matches, through the end of the first occurrence of its end string, with
// fill. Unless anyTag, the byte after the start string must be a blank or
// ">" (or the text ends there), so "<w:t" does not match "<w:tbl".
void FilterTags(char* text, size_t length, const char* const* startTags,
                const char* const* endTags, char fill, bool anyTag);

// Copies the text of the first startTag...endTag element into out (at most
// outSize - 1 bytes, NUL-terminated; out is "" when there is none): bytes
// above 20 and 0x80 and above are kept, line feeds and carriage returns
// become blanks, other control bytes are dropped. The element is then
// overwritten with byte 1. Returns the number of bytes copied.
size_t GetTagContent(char* xml, size_t length, const char* startTag,
                     const char* endTag, char* out, size_t outSize);

// Sets n bytes of s to c.
void strnset(char* s, int c, size_t n);

// Writes the head block of a core properties member (title, description,
// author, keywords) to out. Values are escaped for an HTML attribute and
// element: '"', '<' and '>' become entity references; '&' stays, since the
// member's own entity references are kept as they are.
void WriteMetaHead(char* coreXml, size_t length, FILE* out);

// Writes the text of a document or slide member to out: Word runs and text
// elements join without a blank, paragraph ends become line feeds, every
// other tag becomes one blank. Modifies xml.
void WriteStrippedText(char* xml, size_t length, FILE* out);

// The shared strings of a workbook: one entry per string item, the texts of
// its runs joined (phonetic runs left out).
struct StringTable {
  char** strings = nullptr;
  int count = 0;
};
// Fills table from the bytes of a sharedStrings member. 1 on success, 0 when
// memory runs out (the table is then empty).
int ParseStringTableBuffer(const char* xml, size_t length, StringTable* table);
void FreeStringTable(StringTable* table);

// Writes the cells of one worksheet member to out: per row each cell's
// value (a shared string for t="s" cells) and a tab, then a line feed.
void WriteExcelCells(const char* xml, size_t length, const StringTable& table, FILE* out);

// The file forms used by the converter. Each returns 1 on success, 0 when
// the member cannot be read or the output cannot be opened for appending.
int ParseXMLForMeta(const char* coreXmlPath, const char* outputPath);
int ParseAndStripXMLFile(const char* xmlPath, const char* outputPath);
int ParseStringTable(const char* xmlPath, StringTable* table);
int ParseExcelFile(const char* sheetPath, const StringTable& table, FILE* output);
