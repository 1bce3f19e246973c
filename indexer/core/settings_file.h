// The writer of the settings file for the search side (settings.vdat,
// settings.php, settings.asp or settings.js; layout in settings_format.h)
// and its line writers, which the JavaScript index writer shares.
//
// The file is written under its temporary name (kSettingsTempSuffix) in the
// output folder; finalisation renames it together with the index files, so
// that the live settings file always describes the live index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class AccentTable;
struct CategoryList;
struct MetaFieldList;

// What a run leaves for its settings file beyond the settings record: the
// index set-up's decisions and the index writers' counts. The caller (the
// indexing thread) fills it from the run's index data.
struct SettingsRunValues {
  uint8_t JsUtf8 = 0;                 // JavaScript platform with a code page announced as UTF-8
  int32_t DictIDLen = 4;              // bytes per page-text record (3 or 4)
  int32_t NumCats = 0;                // categories, the default one included
  int32_t NumCatBytes = 0;            // category bytes per page record
  const AccentTable* Accents = nullptr;  // the run's accent table, or null
  int64_t MaxKeyWordLineLen = 256;    // from the dictionary writer
  int64_t OutputBasewordBufferSize = 0;
  int64_t OutputVariantBufferSize = 0;
  int64_t NumKeywords = 0;            // words in the dictionary
  int64_t NumVariants = 0;            // variants in the dictionary
  int64_t NumPages = 0;               // pages indexed in the run
  int64_t DictArrayCount = 0;         // JavaScript arrays written
  int64_t PageInfoArrayCount = 0;
  int64_t PageDataArrayCount = 0;
  int64_t PageInfoSize = 0;           // bytes of page-info data
  int64_t NumSpellings = 0;           // lines of the spelling file
  int64_t NumRecommended = 0;         // recommended-link lines written
  int64_t StartPointTotal = 0;        // start points of the run
  int64_t StartPointsReached = 0;
};

// Writes the settings file of the run for #OUTPUT into outputFolder under
// its temporary name. Logs "Created script settings file (%s)" on success;
// on failure logs the error, removes the partial file and returns false
// (finalisation then refuses to replace the live index).
bool WriteSettingsFile(const char* outputFolder, const SettingsRunValues& run);

// #OUTPUT as an OutputPlatform value; a value outside 0..3 counts as CGI.
int32_t CurrentOutputPlatform();

// Path of the settings file in outputFolder for #OUTPUT, final or temporary.
std::string SettingsFilePath(const char* outputFolder, bool temporary);

// Line writers in the form of #OUTPUT (g_Config.Output). The integer and
// text writers do nothing for a null file. Texts are escaped for the
// platform; array items are written as they are, except on the script
// platforms, where every quoted item is escaped too.
void WriteSettingInt(FILE* file, const char* key, int64_t value);
void WriteSettingString(FILE* file, const char* key, const char* text);
void WriteSettingComment(FILE* file, const char* text);
// items ends with an empty text (or null); a null list writes no items.
void WriteSettingArray(FILE* file, const char* key, const char* const* items);

// The "catnames" block: each category's name in list order, then, with
// #USEDEFCATNAME, the default category name ("Misc." when empty, which is
// also stored in the settings record).
void WriteCategoryNames(FILE* file, const char* key, const CategoryList* categories);
// The "metafields" block, one record per custom meta field.
void WriteMetaFieldSettings(FILE* file, const char* key, const MetaFieldList* fields);

// Position of #CODEPAGE in the charset table (0..19), 20 when it is not
// listed (the final entry, whose name is empty).
int32_t GetCodePageIndex();

// The #OPTIMIZE_SETTING limits written for the search side; a setting
// outside 0..8 is taken as the nearest end of that range.
struct OptimizeLimits {
  int32_t MaxMatches;
  int32_t MaxContextSeeks;
  int32_t MaxSearchTime;  // seconds
};
OptimizeLimits GetOptimizeLimits(int32_t setting);
