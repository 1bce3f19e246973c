// The index file writers: page-text records during the run, and at its end
// vesk_dictionary, vesk_wordmap (directly, or through parts flushed every
// 100,000 pages and merged), vesk_recommended and the closing of the page
// files. Layouts are those of index_format.h. Every file is written under
// its ".tmp" name in the output folder; finalisation renames it.
//
// Writers report failure by their result and by g_IndexRun.writeFailed (a
// write error such as a full disk is never reported as success); failures
// are logged with their message. Indexing thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens name inside the output folder (a '/' is put between them when
// needed); null when the path would not fit a local path or the file cannot
// be opened.
FILE* OpenIndexOutputFile(const char* outputFolder, const char* name, const char* mode);

// Writes the low n bytes of value little-endian into buffer and returns the
// number of bytes the value needs (more than n: it does not fit).
int32_t EncodeWordId(uint32_t value, uint8_t* buffer, int32_t n);

// Appends one page-text record (word ID, variant number) and returns the
// byte offset it was written at, or 0 when the page text is not written.
// Throws "Failed to allocate dictionary ID for word. Indexing halted." for an
// ID wider than DictIDLen - 1 bytes and "Exceeded limit of 256 variants per
// base word. Indexing halted." for a variant above 256. Past the size limit
// it logs once, raises the stop request and stops word indexing.
uint64_t WritePageTextWord(int32_t wordId, int32_t variant);

// The end-of-run driver: recommended links, closing the page files, the
// spelling file (#SPELLING, spelling_file.h), the dictionary and the word
// map. False when any index file
// could not be written completely.
bool WriteIndexFiles(const char* outputFolder);

// Writes vesk_dictionary.tmp and, without flushed parts, vesk_wordmap.tmp
// (then frees the word map's rows, which nothing reads afterwards);
// records MaxKeyWordLineLen and the reader's buffer sizes in g_IndexRun.
bool WriteDictionaryFiles(const char* outputFolder);

// CGI platform: after each page once the page count exceeds 99,999 (not in
// incremental runs). Writes the word map out as the next part when the page
// count reaches the next multiple of 100,000 (always when forced) and
// empties the rows. False when the part could not be written.
bool FlushWordmap(const char* outputFolder, bool force);

// Merges the flushed parts into vesk_wordmap.tmp, recording each word's row
// offset in g_IndexRun.mergedOffsets; deletes the parts.
bool MergeFlushedWordmaps(const char* outputFolder);

// Frees g_IndexRun.mergedOffsets (clean-up; safe twice).
void FreeMergedWordmapOffsets();

// Writes vesk_recommended.tmp and adds each recommended link as a page.
bool WriteRecommendedFile(const char* outputFolder);
