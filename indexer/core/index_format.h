// The byte layout of every index file the indexer writes and the search
// program reads. This header is the single statement of those layouts: the
// writers in indexer/core and the readers in search/ both include it, so file
// names, record widths, reserved word IDs and line forms cannot drift apart.
// Header-only, no dependencies beyond the C++ standard library.
//
// Multi-byte binary fields are little-endian and unaligned; records are
// declared as byte arrays so that sizeof() is the on-disk size. Read and write
// such a field with PackInteger / UnpackInteger (the platform text utilities)
// using the width of its array.
//
// Files (all in the output folder; written as ".tmp", renamed to ".vdat" when
// the run is finalised):
//   vesk_pagedata     text    one PageDataLine per page, after a header line
//   vesk_pageinfo     binary  one PageInfoRecord per page, back to back
//   vesk_pagetext     binary  PageTextRecords back to back (or a placeholder)
//   vesk_dictionary   text    reserved lines, then one DictionaryLine per word
//   vesk_wordindex    binary  where each dictionary line is, and its words sorted
//   vesk_wordmap      binary  WordmapFileRows back to back in dictionary order
//   vesk_recommended  text    one RecommendedLine per recommended word
//   vesk_spelling     text    one SpellingLine per phonetic key
//   vesk_wordmap%d.tmp        flushed word-map parts of a very large run
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/limits.h"

// ---------------------------------------------------------------------------
// File names.

constexpr const char kPageDataFileName[] = "vesk_pagedata.vdat";
constexpr const char kPageDataTempName[] = "vesk_pagedata.tmp";
constexpr const char kPageInfoFileName[] = "vesk_pageinfo.vdat";
constexpr const char kPageInfoTempName[] = "vesk_pageinfo.tmp";
constexpr const char kPageTextFileName[] = "vesk_pagetext.vdat";
constexpr const char kPageTextTempName[] = "vesk_pagetext.tmp";
constexpr const char kDictionaryFileName[] = "vesk_dictionary.vdat";
constexpr const char kDictionaryTempName[] = "vesk_dictionary.tmp";
constexpr const char kDictionaryLookupFileName[] = "vesk_wordindex.vdat";
constexpr const char kDictionaryLookupTempName[] = "vesk_wordindex.tmp";
constexpr const char kWordmapFileName[] = "vesk_wordmap.vdat";
constexpr const char kWordmapTempName[] = "vesk_wordmap.tmp";
constexpr const char kRecommendedFileName[] = "vesk_recommended.vdat";
constexpr const char kRecommendedTempName[] = "vesk_recommended.tmp";
constexpr const char kSpellingFileName[] = "vesk_spelling.vdat";
constexpr const char kSpellingTempName[] = "vesk_spelling.tmp";
constexpr const char kAutocompleteFileName[] = "vesk_autocomplete.vdat";
// The JavaScript platform's index (script source; see js_index.h).
constexpr const char kJsIndexFileName[] = "vesk_index.js";
// Flushed word-map parts, numbered from 1 (printf format, one %d).
constexpr const char kWordmapPartNameFormat[] = "vesk_wordmap%d.tmp";

// File offsets stored inside records (page-data line offsets in the page
// records, page-text positions in the word map) are unsigned 40-bit values.
constexpr int32_t kPackedOffsetBytes = 5;
constexpr uint64_t kPackedOffsetMax = (uint64_t{1} << 40) - 1;

// ---------------------------------------------------------------------------
// Reserved word IDs (dictionary line numbers, page-text IDs).
//
// ID 0 ends a page's title-and-description part (once per page); ID 1 ends a
// text block (body, URL part, title, description, file name, keywords, link
// text). IDs 2..165 are punctuation: four sets of 41, set s holding the IDs
// 41*s + 2 .. 41*s + 42 for the first 41 bytes of the punctuation string in
// order. The set tells the search program how to space the character when it
// rebuilds text: sets 0 and 1 follow the previous word without a blank, set 2
// takes a blank before and none after, set 3 none on either side. Words begin
// at 166.

constexpr int32_t kWordIdTitleEnd = 0;
constexpr int32_t kWordIdBlockEnd = 1;
constexpr int32_t kFirstPunctuationId = 2;
constexpr int32_t kPunctuationSetSize = 41;
constexpr int32_t kPunctuationSetCount = 4;
constexpr int32_t kFirstWordId = 166;
// The largest word ID any record can carry (24 bits).
constexpr int32_t kMaxWordId = 0xFFFFFF;

// Boundaries of the reserved range as the settings file carries them: the
// last IDs of sets 1, 2 and 3, and of the whole reserved range.
constexpr int32_t kDictReservedSuffixes = 83;
constexpr int32_t kDictReservedPrefixes = 124;
constexpr int32_t kDictReservedNoSpaces = 165;
constexpr int32_t kDictReservedLimit = 165;
static_assert(kFirstPunctuationId + kPunctuationSetCount * kPunctuationSetSize ==
                  kFirstWordId,
              "the punctuation sets fill IDs 2..165");
static_assert(kDictReservedSuffixes == 2 * kPunctuationSetSize + 1 &&
                  kDictReservedPrefixes == 3 * kPunctuationSetSize + 1 &&
                  kDictReservedNoSpaces == 4 * kPunctuationSetSize + 1,
              "set boundaries are the last IDs of sets 1, 2 and 3");

// The reserved ID of the punctuation byte at position pos (0..40) of the
// punctuation string in set s (0..3).
constexpr int32_t PunctuationWordId(int32_t set, int32_t pos) {
  return kFirstPunctuationId + set * kPunctuationSetSize + pos;
}

// ---------------------------------------------------------------------------
// vesk_pagetext: PageTextRecord.
//
// DictIDLen bytes per record: the word ID in the first DictIDLen - 1 bytes
// (little-endian), then one byte with the variant number (0 = the word's
// dictionary form, 1..255 = its variant in dictionary order; variant 256 is
// stored as its low byte, 0). A word-map entry's page-text position is the
// byte offset of the record of the word's first occurrence on that page.
//
// When the run does not write the page text, the file holds exactly the 46
// bytes of kPageTextPlaceholder (no terminator, no line end); a reader
// recognises it by its first four bytes, kPageTextPlaceholderPrefix.

struct PageTextRecord3 {   // DictIDLen 3: word IDs below 65,536
  uint8_t wordId[2];
  uint8_t variant;
};
static_assert(sizeof(PageTextRecord3) == 3, "3-byte page-text record");

struct PageTextRecord4 {   // DictIDLen 4: word IDs below 16,777,216
  uint8_t wordId[3];
  uint8_t variant;
};
static_assert(sizeof(PageTextRecord4) == 4, "4-byte page-text record");

constexpr int32_t kDictIdLenShort = 3;
constexpr int32_t kDictIdLenLong = 4;
// The largest #MAXWORDS_LIMIT for which the short record is used.
constexpr int32_t kShortDictIdMaxWords = 65499;
// Variant numbers a base word can have (stored modulo 256).
constexpr int32_t kMaxVariantNumber = 256;

// DictIDLen of a run: 3 when #USE_MAXWORDS_LIMIT is on and #MAXWORDS_LIMIT is
// at most 65,499 (the unique-word limit then keeps IDs below 65,536), else 4.
constexpr int32_t DictIdLenFor(bool useMaxWordsLimit, int64_t maxWordsLimit) {
  return (useMaxWordsLimit && maxWordsLimit <= kShortDictIdMaxWords) ? kDictIdLenShort
                                                                     : kDictIdLenLong;
}

constexpr const char kPageTextPlaceholder[] =
    "This file blank due to indexing configuration.";
constexpr size_t kPageTextPlaceholderLen = sizeof(kPageTextPlaceholder) - 1;
static_assert(kPageTextPlaceholderLen == 46, "placeholder is 46 bytes");
constexpr const char kPageTextPlaceholderPrefix[] = "This";

// ---------------------------------------------------------------------------
// vesk_wordmap: WordmapFileRow and WordmapEntry.
//
// A row is the entry count in the run's count width, then that many entries in
// the run's entry layout. Rows lie back to back in dictionary (word ID) order;
// only words with at least one entry have a row; the word's DictionaryLine
// holds the row's byte offset. Entries within a row are in ascending page
// order, at most one per page. The same entry layout is used for the rows in
// memory (the word map) and on disk.
//
//   score           1..255, the word's summed occurrence scores on the page
//   context flags   bit (128 >> level) for each context level the word had
//                   (0 title = 128, 1 description/META/first body part = 64,
//                   ... 7 = 1)
//   page            the page number (index of its PageInfoRecord); only the
//                   low 24 (wide) or 16 (narrow) bits are stored
//   position        page-text position; only the low 40 (wide) or 32
//                   (narrow) bits are stored; 0 when no page text is written
//
// Flushed parts (vesk_wordmap%d.tmp) hold, for every word ID from 166 up to
// (not including) the next word ID at the time of the flush, a count in the
// wide count width (4 bytes) and its entries; a word without entries since
// the last flush has a count of 0. Parts exist only for the wide layout.

enum WordmapLayout : int32_t {
  WORDMAP_LAYOUT_WIDE = 0,    // 10-byte entry, 4-byte count: the CGI platform
  WORDMAP_LAYOUT_NARROW = 1,  // 8-byte entry, 2-byte count: PHP, ASP, JavaScript
};

struct WordmapEntryWide {
  uint8_t score;
  uint8_t contextFlags;
  uint8_t page[3];
  uint8_t position[5];
};
static_assert(sizeof(WordmapEntryWide) == 10, "10-byte word-map entry");
static_assert(offsetof(WordmapEntryWide, page) == 2 &&
                  offsetof(WordmapEntryWide, position) == 5,
              "wide entry field offsets");

struct WordmapEntryNarrow {
  uint8_t score;
  uint8_t contextFlags;
  uint8_t page[2];
  uint8_t position[4];
};
static_assert(sizeof(WordmapEntryNarrow) == 8, "8-byte word-map entry");
static_assert(offsetof(WordmapEntryNarrow, page) == 2 &&
                  offsetof(WordmapEntryNarrow, position) == 4,
              "narrow entry field offsets");

struct WordmapRowCountWide {
  uint8_t count[4];
};
static_assert(sizeof(WordmapRowCountWide) == 4, "4-byte row count");

struct WordmapRowCountNarrow {
  uint8_t count[2];
};
static_assert(sizeof(WordmapRowCountNarrow) == 2, "2-byte row count");

// The layout a run uses for its output platform (OutputPlatform value).
constexpr WordmapLayout WordmapLayoutForPlatform(int32_t outputPlatform) {
  return outputPlatform == 3 ? WORDMAP_LAYOUT_WIDE : WORDMAP_LAYOUT_NARROW;
}
constexpr int32_t WordmapEntrySize(WordmapLayout layout) {
  return layout == WORDMAP_LAYOUT_WIDE ? static_cast<int32_t>(sizeof(WordmapEntryWide))
                                       : static_cast<int32_t>(sizeof(WordmapEntryNarrow));
}
constexpr int32_t WordmapCountWidth(WordmapLayout layout) {
  return layout == WORDMAP_LAYOUT_WIDE ? static_cast<int32_t>(sizeof(WordmapRowCountWide))
                                       : static_cast<int32_t>(sizeof(WordmapRowCountNarrow));
}
constexpr int32_t WordmapPageBytes(WordmapLayout layout) {
  return layout == WORDMAP_LAYOUT_WIDE ? 3 : 2;
}
constexpr int32_t WordmapPositionBytes(WordmapLayout layout) {
  return layout == WORDMAP_LAYOUT_WIDE ? 5 : 4;
}
// Byte offsets of the fields inside an entry (both layouts).
constexpr int32_t kWordmapEntryScoreOffset = 0;
constexpr int32_t kWordmapEntryFlagsOffset = 1;
constexpr int32_t kWordmapEntryPageOffset = 2;
constexpr int32_t WordmapEntryPositionOffset(WordmapLayout layout) {
  return kWordmapEntryPageOffset + WordmapPageBytes(layout);
}

// Pages per flushed part, and the fraction of a row's capacity below which a
// flush frees the row instead of keeping its memory.
constexpr int32_t kWordmapFlushPages = 100000;
constexpr double kWordmapFlushKeepRatio = 0.30;

// ---------------------------------------------------------------------------
// vesk_dictionary: DictionaryLine and DictionaryVariantLine (text, LF ends
// every line).
//
//   lines 0, 1      kDictionaryMarkerLine ("  -1"): the marker IDs 0 and 1
//   lines 2..165    set by set, one line per punctuation byte 0..40: the byte
//                   (apostrophe "&#39;", ampersand "&#38;", and the bytes the
//                   page-data entities map: '"' "&#34;", '<' "&#60;", '>'
//                   "&#62;", '|' "&#124;", 0x90 "&#39;"), then " -1"
//   from ID 166     per word, in ID order: text, ' ', the byte offset of its
//                   WordmapFileRow ("%lld", -1 when it has none), ' ', the
//                   number of its variants ("%d", 0 when none); then one line
//                   per variant, holding only the variant's text, in variant
//                   number order
//
// A word's ID is its line number when variant lines are not counted. A
// synonym directly after its base word carries the base word's row offset.
// Settings-file values that size the reader's buffers (written by the same
// pass): MaxKeyWordLineLen (at least kDictionaryMinLineLen; it also covers
// the recommended and spelling lines, which a reader reads with a buffer of
// that size), the base-word buffer size (starts at
// kDictionaryBasewordBufferStart; + text length + 1 per reserved or word
// line) and the variant buffer size (+ length + 2 per variant). A reader
// stores each variant as one length byte, the text and a terminator; each
// base word as its text and a terminator.

constexpr const char kDictionaryMarkerLine[] = "  -1\n";
constexpr const char kDictionaryNoRowSuffix[] = " -1";
constexpr const char kDictionaryWordFormat[] = "%s %lld";
constexpr const char kDictionaryVariantCountFormat[] = " %d\n";
constexpr int32_t kDictionaryMinLineLen = 256;
constexpr int32_t kDictionaryBasewordBufferStart = 6;
constexpr int64_t kDictionaryNoRow = -1;

// ---------------------------------------------------------------------------
// vesk_wordindex: DictionaryLookupHeader, one DictionaryLookupLine per ID, then
// DictionaryLookupEntry records. Written from the finished dictionary and put
// in place together with it, so that a reader finds an ID's line and a word
// without a pass over the dictionary. A reader uses it only when the header
// describes the dictionary it has (byte size, IDs, variant lines, the
// settings' counts) and reads the dictionary itself otherwise; every offset
// read from it is checked against the dictionary's bytes.
//
//   header    kDictionaryLookupMagic, kDictionaryLookupVersion, the
//             dictionary's byte size, its IDs (reserved ones included), its
//             variant lines, the number of entries
//   lines     per ID in ID order: the byte offset of the ID's line
//   entries   one per word line and per variant line after the reserved
//             lines (IDs - kFirstWordId + variant lines of them): the line's
//             byte offset and its ID (a variant line's is its word's), sorted
//             by the line's key (its bytes up to the first blank, CR or LF,
//             compared as unsigned bytes, a prefix first), then by ID
//
// A header with 0 IDs (and nothing after it) says that the dictionary is not
// laid out as the indexer writes it: readers then read the dictionary alone.

struct DictionaryLookupHeader {
  uint8_t magic[4];
  uint8_t version[4];
  uint8_t dictionarySize[8];
  uint8_t idCount[4];
  uint8_t variantLines[8];
  uint8_t entryCount[4];
};
static_assert(sizeof(DictionaryLookupHeader) == 32, "32-byte word-index header");
static_assert(offsetof(DictionaryLookupHeader, dictionarySize) == 8 &&
                  offsetof(DictionaryLookupHeader, idCount) == 16 &&
                  offsetof(DictionaryLookupHeader, variantLines) == 20 &&
                  offsetof(DictionaryLookupHeader, entryCount) == 28,
              "word-index header field offsets");

struct DictionaryLookupLine {
  uint8_t offset[5];
};
static_assert(sizeof(DictionaryLookupLine) == 5, "5-byte line offset");

struct DictionaryLookupEntry {
  uint8_t offset[5];
  uint8_t id[3];
};
static_assert(sizeof(DictionaryLookupEntry) == 8, "8-byte word-index entry");
static_assert(offsetof(DictionaryLookupEntry, id) == 5, "word-index entry field offsets");

constexpr const char kDictionaryLookupMagic[] = "VWIX";
constexpr uint32_t kDictionaryLookupVersion = 1;

// ---------------------------------------------------------------------------
// vesk_pagedata: PageDataLine (text).
//
// The file begins with kPageDataHeaderLine. Then one line per page:
//   URL '|' title '|' description '|' image URL '|' [own URL] LF
// Inside the fields '"' '&' '\'' '<' '>' '|' and byte 0x90 are written as
// "&#34;" "&#38;" "&#39;" "&#60;" "&#62;" "&#124;" "&#39;", so a line holds no
// '|' but its separators and no LF but its end. A line is addressed by its
// byte offset from the start of the file (kept in the page's PageInfoRecord);
// offset 0 (the header line) marks a deleted page.

constexpr const char kPageDataHeaderLine[] = "## WARNING: DO NOT EDIT THIS FILE.\n";
constexpr char kPageDataSeparator = '|';
constexpr int32_t kPageDataFieldCount = 4;       // separators after the fields
constexpr int32_t kPageDataMaxLineLen = 7260;    // what the reader reads of a line
constexpr int32_t kPageTitleMaxLen = 511;        // title text bytes
constexpr int32_t kPageUrlMaxLen = 2083;         // URL and image URL text bytes
static_assert(kPageUrlMaxLen == static_cast<int32_t>(kMaxUrlChars), "a page data URL is one URL");

// ---------------------------------------------------------------------------
// vesk_pageinfo: PageInfoRecord (binary, no file header, records back to back
// in page order; a page's number is the index of its record).
//
//   0   u16   record size in bytes, this field included (at most 65,534)
//   2   u40   byte offset of the page's PageDataLine (0: deleted page)
//   7   u32   file size in bytes
//   11  u32   date (time_t seconds); kPageInfoNoDate when none is known
//   15  u8    boost: 0 none, else page boost + 10 (-9..9 -> 1..19)
//   16  u8    FileType of the document
//   17  NumCatBytes bytes, only when categories are on: bit i (least
//       significant first) of byte i / 8 set when the page is in category i
//   then per custom meta field, in list order:
//       numeric (0), money (4)  u32 value, kMetaNoValue32 when none
//       text (1)                u8 length N (0..255), then N bytes
//       drop-down (2)           u8 option index, kMetaNoOption when none
//       multiple choice (3)     u8 count N (0 when none), then N u8 indexes
//
// The sum of the record sizes is PageInfoSize (a settings-file value); a
// reader checks that NumPages records fill exactly PageInfoSize bytes.

struct PageInfoHead {
  uint8_t recordSize[2];
  uint8_t pageDataOffset[5];
  uint8_t fileSize[4];
  uint8_t date[4];
  uint8_t boost;
  uint8_t fileType;
};
static_assert(sizeof(PageInfoHead) == 17, "17-byte page record head");
static_assert(offsetof(PageInfoHead, pageDataOffset) == 2 &&
                  offsetof(PageInfoHead, fileSize) == 7 &&
                  offsetof(PageInfoHead, date) == 11 &&
                  offsetof(PageInfoHead, boost) == 15 &&
                  offsetof(PageInfoHead, fileType) == 16,
              "page record head field offsets");

constexpr int32_t kPageInfoHeadSize = static_cast<int32_t>(sizeof(PageInfoHead));
constexpr int32_t kPageInfoRecordSizeOffset = 0;
constexpr int32_t kPageInfoPageDataOffset = 2;
constexpr int32_t kPageInfoFileSizeOffset = 7;
constexpr int32_t kPageInfoDateOffset = 11;
constexpr int32_t kPageInfoBoostOffset = 15;
constexpr int32_t kPageInfoFileTypeOffset = 16;
constexpr int32_t kPageInfoMaxRecordSize = 65534;
constexpr uint32_t kPageInfoNoDate = 0xFFFFFFFFu;
constexpr uint32_t kMetaNoValue32 = 0xFFFFFFFFu;
constexpr uint8_t kMetaNoOption = 0xFF;
constexpr int32_t kMetaTextMaxLen = 255;

// The stored boost byte of a page boost (-9..9; 0 = none).
constexpr uint8_t StoredPageBoost(int32_t boost) {
  return boost == 0 ? 0
                    : (boost + 10 > 255 ? 255
                                        : (boost + 10 < 1 ? 1 : static_cast<uint8_t>(boost + 10)));
}
// Bytes of category bits for NumCats categories.
constexpr int32_t CategoryByteCount(int32_t numCats) { return (numCats + 7) / 8; }

// ---------------------------------------------------------------------------
// vesk_recommended: RecommendedLine (text): a word, ' ', the recommended
// page's number, LF. A reader splits the line at its last blank, so the word
// may contain blanks.

constexpr const char kRecommendedLineFormat[] = "%s %d\n";

// ---------------------------------------------------------------------------
// vesk_spelling: SpellingLine (text), lines sorted by key (strcmp): the key,
// ' ', the first word ID, then " %d" for a second and third ID when present,
// LF.

constexpr const char kSpellingFirstFormat[] = "%s %d";
constexpr const char kSpellingMoreFormat[] = " %d";
constexpr int32_t kSpellingKeyMaxLen = 4;

// ---------------------------------------------------------------------------
// JavaScript output platform: array forms of the page files.

constexpr const char kJsPageDataBegin[] = "pagedata = [ ";
constexpr const char kJsPageDataNextFormat[] = "pagedata%d = [";
constexpr const char kJsPageInfoArrayName[] = "pageinfo";
constexpr const char kJsPageInfoNextFormat[] = "];\npageinfo%d = [";
constexpr const char kJsArrayEnd[] = "];\n";
constexpr const char kJsRecommendedBegin[] = "recommended = [ ";
constexpr int32_t kJsItemsPerArray = 65535;
