// A page's two records: its line in vesk_pagedata (URL, title, description,
// image) and its record in vesk_pageinfo (where that line is, size, date,
// boost, type, categories and custom meta values), in the binary form of
// index_format.h or, for the JavaScript platform, as script arrays. Also the
// assignment of categories and the lookup of a page's image.
//
// All functions run on the indexing thread and use g_IndexRun and g_Config.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ScanExtensionEntry;

// Writes the page's data line (JavaScript: its pagedata item) and returns
// the byte offset at which the line starts (0 for the JavaScript form).
// ownUrl may be null. URLs are rewritten by #REWRITEFIND/#REWRITEWITH when
// #REWRITELINKS is on; the title is cut to #TRUNCATE_TITLELEN when that
// switch is on (never inside a UTF-8 character).
uint64_t WritePageDataRecord(const char* url, const char* title, const char* description,
                             const char* imageUrl, const char* ownUrl);

// Writes each byte of text, the page-data entities for the characters that
// need one; returns the bytes written (what the file grew by).
size_t WriteEntityEscaped(FILE* file, const char* text);

// Writes the page's record and advances g_IndexRun.pageCount. date < 0
// means none; categoryFlags (numCats bytes of '0'/'1') may be null. After
// writing, every custom meta field is reset for the next page. A record
// that would not fit its 16-bit size is logged and written without its meta
// values (all marked none), so later pages keep their numbers.
void WritePageInfoRecord(uint64_t pageDataOffset, uint32_t fileSize, int64_t date, int32_t boost,
                         const char* categoryFlags, int32_t fileType);

// Sets flags[i] to '1' for each category whose URL pattern (';'-separated
// parts, each matched as "*part*" without regard to case) matches the URL;
// a matching category with a non-zero option ends the assignment. With
// #USEDEFCATNAME a page without any '1' gets the default (last) category.
// False only without flags or categories.
bool AssignCategories(const char* url, char* flags);

// Sets flags[i] to '1' for each category named name (case-insensitive); a
// match with a non-zero option ends the search. False only without a name,
// flags or categories.
bool MatchMetaCategories(const char* name, char* flags);

// Sets bit i mod 8 of bytes[i / 8].
void SetCategoryBit(int32_t i, uint8_t* bytes);

// Fills image (kPageImageSize + 1 bytes) with the image of the scan-
// extension row of the page's extension; unchanged when no row matches.
void FindPageImage(char* image, int32_t fileType, const char* url, const char* extension);

// The first scan-extension row whose extension equals extension (ignoring
// case), or null.
const ScanExtensionEntry* FindScanExtensionRow(const char* extension);

// Resolves a thumbnail image for a row that uses thumbnails: writes the
// thumbnail URL into out (size bytes) and returns true, or false when the
// page gets no image (a checked thumbnail is missing). The thumbnail code
// registers it; without one, rows with thumbnails give no image.
using ThumbnailResolver = bool (*)(const ScanExtensionEntry& row, const char* pageUrl, char* out,
                                   size_t size);
void SetThumbnailResolver(ThumbnailResolver resolver);

// Adds one to the "Emails indexed" counter.
void CountIndexedEmail();

// Cuts text to at most maxBytes bytes; in UTF-8 mode the cut moves back to
// the start of a character it would split. Returns the new length.
size_t CutTextAtCharBoundary(char* text, size_t maxBytes, bool utf8);
// Copies text into out (size bytes, terminated), cut as above.
size_t CopyTextAtCharBoundary(char* out, size_t size, const char* text, bool utf8);
