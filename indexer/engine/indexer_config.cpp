/*
 * Holds the process-wide settings record and gives it its defaults, path clean-up and release.
 * Start-up calls InitStartupLimits and then ResetConfig, which combines the key table's defaults
 * with values set by hand. A configuration reader then fills the record, adding extension rows
 * through AddScanExtension, and the Normalize functions rewrite backslashes in place.
 * GetExtensionFileType searches those rows during use, and FreeConfigLists ends the record's life
 * by releasing its heap lists. All of them work on g_Config without locking.
 */
#include "indexer/engine/indexer_config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/plugin_settings.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"

// Static storage makes every list pointer null at first, which the null tests in FreeSettingsLists
// and ResetConfig depend on.
IndexerConfig g_Config;
char g_TvxTempDataPath[33000 + 1];
uint32_t g_ScanExtensionCount;
uint64_t g_ConfigChecksum;

namespace {

// Static initialisation: every scan-extension row starts as an unknown text
// type with empty texts (main zeroes the block again before use).
struct ScanExtensionStaticInit {
  ScanExtensionStaticInit() { ResetScanExtensions(&g_Config); }
} g_scanExtensionStaticInit;

// A flag set has no single field: each of its first readCount names carries its own offset, reset
// mark and default. The key's own reset mark is therefore not consulted for such a set.
void ApplyTableDefaults(IndexerConfig* config) {
  for (size_t i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKeyDef& key = kConfigKeys[i];
    if (key.kind == ConfigValueKind::FlagSet) {
      for (uint32_t n = 0; n < key.flagSet->readCount; ++n) {
        const ConfigFlagName& name = key.flagSet->names[n];
        if (name.reset) *ConfigFieldU8(config, name.offset) = name.defaultOn;
      }
      continue;
    }
    // Keys marked as not reset keep their current value, and a key without a field has no offset
    // to write through.
    if (!key.reset || key.offset == kNoField) continue;
    switch (key.kind) {
      case ConfigValueKind::FlagNonZero:
      case ConfigValueKind::FlagOne:
      case ConfigValueKind::FlagPositive:
        *ConfigFieldU8(config, key.offset) = static_cast<uint8_t>(key.defaultInt);
        break;
      case ConfigValueKind::Int:
        *ConfigFieldI32(config, key.offset) = key.defaultInt;
        break;
      case ConfigValueKind::Text:
        CopyConfigText(ConfigFieldText(config, key.offset), key.defaultText, key.size);
        break;
      default:
        break;  // special keys: below
    }
    // Runs for special kinds too, since their break leaves only the switch. A companion flag thus
    // goes back to 0 whenever its key is reset.
    if (key.onFlagOffset != kNoField) *ConfigFieldU8(config, key.onFlagOffset) = 0;
  }
}

// Frees the contents of each list, then its head, then clears the pointer, so a repeated call does
// nothing. ResetConfig passes false because it replaces the category list itself.
void FreeSettingsLists(IndexerConfig* config, bool categoriesToo) {
  if (config->Synonyms != nullptr) {
    FreeSynonymList(config->Synonyms);
    delete config->Synonyms;
    config->Synonyms = nullptr;
  }
  if (config->RecommendedLinks != nullptr) {
    FreeRecommendedLinkList(config->RecommendedLinks);
    delete config->RecommendedLinks;
    config->RecommendedLinks = nullptr;
  }
  if (config->MetaFields != nullptr) {
    FreeMetaFieldList(config->MetaFields);
    delete config->MetaFields;
    config->MetaFields = nullptr;
  }
  if (categoriesToo && config->Categories != nullptr) {
    FreeCategoryList(config->Categories);
    delete config->Categories;
    config->Categories = nullptr;
  }
}

}  // namespace

void ResetScanExtension(ScanExtensionEntry* entry) {
  memset(entry, 0, sizeof *entry);
  // Must follow the memset, because the unknown-text code is 2 and not 0.
  entry->FileType = FILETYPE_UNKNOWN_TEXT;
}

void ResetScanExtensions(IndexerConfig* config) {
  for (int i = 0; i < kScanExtensionRows; ++i) ResetScanExtension(&config->ScanExtensions[i]);
}

void ResetConfig() {
  IndexerConfig* c = &g_Config;
  // 1. Every scan-extension row empty.
  memset(c->ScanExtensions, 0, sizeof c->ScanExtensions);

  // 2. The defaults of the key table, then those of the special keys.
  ApplyTableDefaults(c);
  // Has to go back to 0 along with the cleared rows, so that the next AddScanExtension fills row
  // 0.
  g_ScanExtensionCount = 0;
  c->ContentFilters[0].Filter[0] = '\0';
  c->UseIncludeFilter = 0;
  c->AutoComplete[0].Word[0] = '\0';
  g_TvxTempDataPath[0] = '\0';
  // ProgramFolder must already be set when ResetConfig runs, as the default log path is built from
  // it here.
  std::string logName = std::string(ProgramFolder) + '/' + "temp" + '/' + "indexlog.txt";
  CopyConfigText(c->LogWriteToFileName, logName.c_str(), kCfgPathLen);
  c->Output = kOutputPHP;
  c->IsDotNet = 0;
  c->MapAccents = 0;
  c->MapAccentsAccents = 1;
  c->MapAccentsUmlauts = 1;
  c->MapAccentsLigatures = 1;
  c->AllowExactPhrase = 1;
  c->ExactPhrase = 500;
  c->UseSrcPath = 0;
  c->AuthUser[0] = '\0';
  c->AuthPassword[0] = '\0';
  c->CookiePassName[0] = '\0';
  c->CookiePassword[0] = '\0';
  c->FtpServer[0] = '\0';
  c->FtpPort = 21;
  c->FtpUser[0] = '\0';
  c->FtpPassword[0] = '\0';
  c->FtpUploadPath[0] = '\0';
  CopyConfigText(c->DefCatName, "Misc.", kCfgNameLen);

  // 3. The synonym, recommended-link and meta-field lists go.
  FreeSettingsLists(c, false);

  // 4. Values that the tables above do not name.
  c->MetaFieldMoneyCurrency = 0;
  c->MetaFieldMoneyShowDec = 1;
  c->RecommendedMax = 3;
  // The switches go off while the limit numbers set by InitStartupLimits stay as they are.
  c->UseMaxWordsLimit = 0;
  c->UseMaxPagesPerStartPtLimit = 0;
  c->UseMaxWordsPerPageLimit = 0;
  c->UseTruncateTitleLen = 0;
  c->TruncateTitleLen = 512;
  c->UseTruncateShowURL = 0;
  c->TruncateShowURLLen = kCfgUrlLen;

  // 5. A new empty category list.
  if (c->Categories != nullptr) {
    // A reset can run again on a filled record, so the previous categories are released before the
    // pointer is overwritten.
    FreeCategoryList(c->Categories);
    delete c->Categories;
  }
  c->Categories = new CategoryList;
  InitCategoryList(c->Categories);
}

void InitStartupLimits() {
  g_Config.MaxWordsLimit = 50000;
  g_Config.MaxPagesLimit = 1000;
  g_Config.MaxFileSizeLimit = 1048576;
  g_Config.DescLengthLimit = 150;
  // These are copies taken once, 1,000 pages and 50,000 words. Changing MaxPagesLimit or
  // MaxWordsLimit later does not carry over.
  g_Config.MaxPagesPerStartPtLimit = g_Config.MaxPagesLimit;
  g_Config.MaxWordsPerPageLimit = g_Config.MaxWordsLimit;
}

FileType GetExtensionFileType(const char* extension) {
  if (extension == nullptr || *extension == '\0') return FILETYPE_UNKNOWN_TEXT;
  for (int32_t i = 0; i < kMaxScanExtensions; ++i) {
    const ScanExtensionEntry& row = g_Config.ScanExtensions[i];
    // An empty row is skipped and does not end the search. With duplicate extensions the lowest
    // row wins, and ".PDF" matches a row holding ".pdf".
    if (row.Extension[0] != '\0' && _stricmp(row.Extension, extension) == 0) {
      return static_cast<FileType>(row.FileType);
    }
  }
  return GetFileTypeFromExtension(extension);
}

// Writes just the two texts; the row's file type and thumbnail fields keep what they held before.
int32_t AddScanExtension(const char* extension, const char* imageURL) {
  // Stops at 100 rows, so the last of the 101 rows stays free as the empty end row.
  if (g_ScanExtensionCount >= static_cast<uint32_t>(kMaxScanExtensions)) return -1;
  ScanExtensionEntry* row = &g_Config.ScanExtensions[g_ScanExtensionCount];
  CopyConfigText(row->Extension, extension, sizeof row->Extension - 1);
  CopyConfigText(row->ImageURL, imageURL, sizeof row->ImageURL - 1);
  // Returns the count before the increment: with 3 rows in use the new one is row 3 and the count
  // becomes 4.
  return static_cast<int32_t>(g_ScanExtensionCount++);
}

void NormalizeConfigPaths() {
  // The first empty pattern ends the table, so patterns must be stored without gaps.
  for (int i = 0; i < kSkipPageRows && g_Config.SkipPages[i].Pattern[0] != '\0'; ++i) {
    BackslashesToSlashes(g_Config.SkipPages[i].Pattern);
  }
  if (g_Config.UseCats && g_Config.Categories != nullptr) {
    for (CategoryNode* node = g_Config.Categories->First; node != nullptr; node = node->Next) {
      BackslashesToSlashes(node->Pattern);
    }
  }
}

void NormalizeConfigFilePaths() {
  IndexerConfig& c = g_Config;
  for (char* path : {c.StartDir, c.OutDir, c.ScanLocalDescPath, c.VLangFile, c.SrcPathScript,
                     c.SrcPathTemplate, c.ReportLogFile, c.ReportOutDir, c.LogWriteToFileName}) {
    BackslashesToSlashes(path);
  }
  // Covers all rows regardless of g_ScanExtensionCount; an empty path has nothing to change.
  for (ScanExtensionEntry& row : c.ScanExtensions) BackslashesToSlashes(row.ThumbsPath);
  if (c.AddStartDirs != nullptr) {
    for (StartURLNode* node = c.AddStartDirs->Head(); node != nullptr; node = node->Next) {
      if (node->URL != nullptr) BackslashesToSlashes(node->URL);
    }
  }
}

void FreeConfigLists() {
  FreeSettingsLists(&g_Config, true);
  // Deleting a null pointer is harmless, so absent start-point lists need no test, and clearing
  // the pointers allows a second call.
  delete g_Config.AddStartURLs;
  g_Config.AddStartURLs = nullptr;
  delete g_Config.AddStartDirs;
  g_Config.AddStartDirs = nullptr;
}
