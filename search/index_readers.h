// Readers of the index files in the index folder: the keyword table of the
// dictionary with its variants, the page records, page lines, page text,
// the word map, the spelling table and the recommended links.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens the page data, loads the page records (and, when configured, the
// recommended links, the page text and the spelling table) and opens the
// word map. False after the error page was written and the page ended.
bool OpenIndexFiles();
// Loads vesk_dictionary.vdat; false after the error page and the page end.
bool LoadDictionary();
int32_t LoadDictionaryFile();
int32_t LoadPageInfo();
bool LoadRecommendedLinks();
void CloseIndexFiles();

// The ID whose base word equals word exactly, or -1.
int32_t FindKeyword(const char* word);
// The lowest ID at or above firstId whose base word equals word, or -1.
// Uses a hash index of the keyword table, built on first use per request.
int32_t FindKeywordFrom(const char* word, int32_t firstId);
// The byte offset of a word's row in vesk_wordmap.vdat (-1: no row),
// read from the dictionary text when first asked for.
int64_t KeywordRowOffset(int32_t id);
const char* GetNthVariant(const unsigned char* list, int32_t n);
const char* GetWordVariant(int32_t id, int32_t n);
const char* GetFirstWordVariant(int32_t id);

// One page-text record through the read-ahead buffer: DictIDLen, or 0 at
// the end of the file.
int32_t ReadPageTextRecord(FILE* file, int32_t* id, int32_t* variant);
// Empties the read-ahead buffer (after a seek).
void ResetPageTextBuffer();

// Page record fields; page must be below NumPages.
const unsigned char* PageRecord(int32_t page);
uint32_t PageDate(int32_t page);
uint8_t PageBoost(int32_t page);
uint8_t PageFileType(int32_t page);
uint32_t PageFileSize(int32_t page);
const unsigned char* PageCategoryBytes(int32_t page);
const unsigned char* PageMetaValues(int32_t page);

// Reads a page's line; false when the line has fewer than four '|' (or the
// page number is out of range). Output buffers: url and image 2,084 bytes,
// title 1,025, description 2,001.
bool ReadPageData(int32_t page, char* url, char* title, char* description, char* image);
bool ReadPageUrl(char* out, size_t outSize, int32_t page);

FILE* OpenLargeFile(const char* mode, const char* path);
int SeekLargeFile(FILE* file, int64_t offset);
// Size of an open file in bytes, or -1.
int64_t FileSizeOf(FILE* file);
