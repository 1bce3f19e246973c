// The run's index data and its set-up and clean-up.
//
// Every indexing run, spider or offline, begins with InitIndexDataTable and
// ends with CleanUpIndexData, both on the run's indexing thread. Set-up adapts
// the limits to the output platform, opens the temporary index files, creates
// the dictionary, stemmer, file-type analyser and histories, sizes the word
// map and the per-page buffers, prepares categories and accents and loads
// synonyms and skip words. The files, page counters, categories, DictIDLen,
// word-map layout and size limit live in g_IndexRun (index_run.h); the
// objects below live here. Everything is valid from the end of set-up to
// clean-up; clean-up may run after a failed set-up and frees what exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/limits.h"

class Dictionary;
class Stemmer;
class MagicWrapper;
class HashHistory;
class AccentTable;
struct SettingsRunValues;

// Sizes of the fixed per-run texts (with their terminators).
constexpr size_t kRunUrlBufferSize = kMaxUrl;
constexpr size_t kRunTitleBufferSize = 513;
constexpr size_t kRunConverterPathSize = 288;

struct IndexSetupData {
  Dictionary* dictionary = nullptr;
  Stemmer* stemmer = nullptr;          // only while stemming is on
  MagicWrapper* magic = nullptr;       // only with #SCAN_UNKNOWNEXTENSIONS
  HashHistory* visitedUrls = nullptr;  // spider runs only
  HashHistory* skippedUrls = nullptr;  // spider runs only
  HashHistory* duplicatePages = nullptr;  // with #USE-CRC: page-text check
  HashHistory* duplicateFiles = nullptr;  // with #USE-CRC: whole-file check

  // The read buffer (raw file bytes) and the text buffer (text handed to
  // page indexing), each scanBufferSize = #MAXFILESIZE_LIMIT + 2 bytes.
  char* readBuffer = nullptr;
  char* textBuffer = nullptr;
  size_t scanBufferSize = 0;
  // The current page's title, description, temporary URL and category
  // flags are allocated here but live in g_Page (page_state.h).

  AccentTable* accents = nullptr;  // null when #MAPACCENTS is off
  bool skipWordWildcard = false;   // a skip word begins with '*'
  bool jsUtf8 = false;             // JavaScript index announced as UTF-8

  // "vesk_plugin.in", "vesk_plugin.out", "vesk_zip.in", "vesk_zip.out" in
  // #OUTDIR.
  char pluginIn[kRunConverterPathSize] = {};
  char pluginOut[kRunConverterPathSize] = {};
  char zipIn[kRunConverterPathSize] = {};
  char zipOut[kRunConverterPathSize] = {};

  char* savedLocale = nullptr;     // LC_CTYPE name before set-up (#USE-UTF8 off)
  int32_t synonymCount = 0;        // dictionary entries made from synonyms
  char currentBaseUrl[kRunUrlBufferSize] = {};  // #BASEURL, then each start point's
};

extern IndexSetupData g_IndexSetup;

// The score factor table: 255 factors indexed by the score a word's entry
// already holds for the current page; null before InitWordPositionWeights.
constexpr int32_t kScoreFactorCount = 255;
extern float* g_ScoreFactors;

// Sets up the run's index data. Throws a message text (const char*) on
// failure; what was created stays for CleanUpIndexData.
void InitIndexDataTable();
// Frees the run's index data; safe after a failed set-up and after the
// index writers have freed parts of it.
void CleanUpIndexData();
// Gives back the memory of the scan buffers beyond their first
// kScanBufferKeptBytes (touched by a large page or converter output); its
// whole memory pages read as zero again. Every page starts with it (ResetPage), so a large
// page does not hold its memory for the rest of the run.
constexpr size_t kScanBufferKeptBytes = 256 * 1024;
void DiscardScanBufferPages();
// Frees the word-map rows and the dictionary (keeps its word count in the
// statistics). Safe to call twice.
void DeleteDictionary();
// Frees every word's word-map row and the word map's arrays. Safe twice.
void DeleteWordmapData();
// Closes the temporary files, restores the locale, frees buffers and
// histories. Safe twice.
void DeletePresavedIndexData();

// Estimated bytes a run needs (logged only).
uint64_t EstimateRam(int64_t maxPages, int64_t maxWords, uint64_t maxFileSize,
                     int64_t descLength);
double LogOfBase(double x, double base);
// Word-map file layout from #OUTPUT into g_IndexRun.
void SetWordmapLayout();

// 1 when the table was built, 0 when it could not be allocated.
int32_t InitWordPositionWeights();
void FreeWordPositionWeights();

// Accent table of #MAPACCENTS into g_IndexSetup.accents (a failure logs
// the warning and switches the option off for the run).
void BuildAccentTable();
void FreeAccentTables();

// The dictionary's word count: its next word ID, which counts the 166
// reserved IDs too (word IDs below it are valid; the search side sizes its
// table by it). Variants: the variant entries. 0 without a dictionary.
int32_t DictionaryWordCount();
int32_t DictionaryVariantCount();
// The run's values for the settings file and finalisation, from the index
// data; call it after the index writers and before clean-up. The accent
// table pointer is only valid until clean-up.
SettingsRunValues CollectSettingsRunValues();

// Largest path that set-up builds inside #OUTDIR (a longer one ends set-up).
constexpr size_t kRunPathSize = kMaxPath;
