/*
 * Prints the settings in force as text by walking kConfigKeys from first row to last, so the
 * table's order is the listing's order. DumpConfig reads plain numbers, flags and texts through
 * the row's offset; keys whose line needs more than one value or a global go to DumpSpecial, and
 * multi-line blocks go to DumpSection. The helpers read g_Config directly and change nothing in
 * it. Notes in parentheses are added for the person reading and are not part of the setting's
 * value.
 */
#include "indexer/engine/config_dump.h"

#include <cstring>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/plugin_settings.h"
#include "indexer/engine/start_url_list.h"

namespace {

// Looks at the first byte only, so the argument must be a terminated buffer and not null. The
// result is a string literal that can go straight into a format call.
const char* PasswordState(const char* password) { return password[0] != '\0' ? "set" : "none"; }

// Builds one line from three writes, because WriteConfigFlagNames adds neither the key nor a
// newline. Only for FlagSet rows: other rows carry a null flagSet, which is dereferenced here.
void DumpFlagSet(FILE* out, const ConfigKeyDef& key) {
  fputs(key.key, out);
  WriteConfigFlagNames(out, &g_Config, *key.flagSet);
  fputc('\n', out);
}

// Prints a fixed-size table of texts between two marker lines. The row callback is a plain
// function pointer, so the lambdas passed in cannot capture and read g_Config instead of a local
// reference.
void DumpRows(FILE* out, const char* start, const char* end, const char* (*row)(size_t),
              size_t rows) {
  fprintf(out, "%s\n", start);
  for (size_t i = 0; i < rows; ++i) {
    const char* text = row(i);
    // The first empty text ends the table before its full size is reached; a row behind a gap is
    // not listed.
    if (text[0] == '\0') break;
    fprintf(out, "%s\n", text);
  }
  fprintf(out, "%s\n", end);
}

// With options an entry takes three lines (URL, options, base URL), without them two.
void DumpStartList(FILE* out, const char* start, const char* end, const StartURLList* list,
                   bool withOptions) {
  // A missing list prints nothing at all, while an existing but empty one still prints both
  // markers.
  if (list == nullptr) return;
  fprintf(out, "%s\n", start);
  for (const StartURLNode* n = list->Head(); n != nullptr; n = n->Next) {
    fprintf(out, "%s\n", n->URL);
    // Type 0, UseLimit 1, PageLimit 50 and Boost 2 give "0|1|50|2".
    if (withOptions) fprintf(out, "%d|%d|%d|%d\n", n->Type, n->UseLimit, n->PageLimit, n->Boost);
    // An absent base URL still gets its empty line, which keeps the number of lines per entry
    // constant.
    fprintf(out, "%s\n", n->BaseURL != nullptr ? n->BaseURL : "");
  }
  fprintf(out, "%s\n", end);
}

// Writes one whole block including its markers. Synonyms, recommended links and meta fields are
// left out when their list pointer is null; the categories block appears even then, because the
// default category name is kept outside the list.
void DumpSection(FILE* out, ConfigSpecial section) {
  const IndexerConfig& c = g_Config;
  switch (section) {
    case ConfigSpecial::FtpInfo:
      fprintf(out, "#FTPINFO_START\n%s\n%d\n%s\n(password %s)\n%s\n#FTPINFO_END\n", c.FtpServer,
              c.FtpPort, c.FtpUser, PasswordState(c.FtpPassword), c.FtpUploadPath);
      break;
    case ConfigSpecial::Extensions:
      fputs("#EXTENSIONS_START\n", out);
      // The number of valid rows is held in a global of its own; no empty row is looked for here
      // as in DumpRows.
      for (uint32_t i = 0; i < g_ScanExtensionCount; ++i) {
        WriteScanExtensionRow(out, c.ScanExtensions[i]);
        fputc('\n', out);
      }
      fputs("#EXTENSIONS_END\n", out);
      break;
    case ConfigSpecial::AddStartURLs:
      DumpStartList(out, "#ADDSTARTURLS_START", "#ADDSTARTURLS_END", c.AddStartURLs, true);
      break;
    case ConfigSpecial::AddStartDirs:
      DumpStartList(out, "#ADDSTARTDIRS_START", "#ADDSTARTDIRS_END", c.AddStartDirs, false);
      break;
    case ConfigSpecial::SkipPages:
      DumpRows(out, "#SKIPPAGES_START", "#SKIPPAGES_END",
               [](size_t i) -> const char* { return g_Config.SkipPages[i].Pattern; },
               kSkipPageRows);
      break;
    case ConfigSpecial::SkipWords:
      DumpRows(out, "#SKIPWORDS_START", "#SKIPWORDS_END",
               [](size_t i) -> const char* { return g_Config.SkipWords[i].Word; }, kSkipWordRows);
      break;
    case ConfigSpecial::Categories:
      fprintf(out, "#CATEGORIES_START\n%s\n", c.DefCatName);
      for (const CategoryNode* n = c.Categories ? c.Categories->First : nullptr; n; n = n->Next) {
        fprintf(out, "%s\n%s\n%s|%d|\n", n->Name, n->Pattern, n->Description, n->Option);
      }
      fputs("#CATEGORIES_END\n", out);
      break;
    case ConfigSpecial::Synonyms:
      if (c.Synonyms == nullptr) break;
      fputs("#SYNONYMS_START:\n", out);
      for (const SynonymNode* n = c.Synonyms->First; n; n = n->Next) {
        fprintf(out, "%s,%s\n", n->Word, n->Synonyms);
      }
      fputs("#SYNONYMS_END\n", out);
      break;
    case ConfigSpecial::Recommended:
      if (c.RecommendedLinks == nullptr) break;
      fputs("#RECOMMENDED_START:\n", out);
      for (const RecommendedLinkNode* n = c.RecommendedLinks->First; n; n = n->Next) {
        fprintf(out, "%s\n%s\n%s\n%s\n%s\n", n->Words, n->URL, n->Title, n->Description,
                n->ImageURL);
      }
      fputs("#RECOMMENDED_END\n", out);
      break;
    case ConfigSpecial::MetaFields:
      if (c.MetaFields == nullptr) break;
      fputs("#METAFIELD_START:\n", out);
      for (const MetaFieldNode* n = c.MetaFields->First; n; n = n->Next) {
        fprintf(out, "%s\n%u\n%s\n%s\n%d\n", n->Name, n->Type, n->ShowName, n->FormName,
                n->SearchMethod);
        // Items are printed for these two field types only; for other types the Items array is not
        // read.
        if (n->Type == METAFIELD_DROPDOWN || n->Type == METAFIELD_MULTICHOICE) {
          fputs("#DROPDOWN_START:\n", out);
          // The index is tested before the text, so a completely filled array, which has no empty
          // item to stop at, is not read past its end.
          for (int i = 0; i < kMaxDropdownItems && n->Items[i].Text[0] != '\0'; ++i) {
            fprintf(out, "%s\n", n->Items[i].Text);
          }
          fputs("#DROPDOWN_END\n", out);
        }
      }
      fputs("#METAFIELD_END\n", out);
      break;
    case ConfigSpecial::Filters:
      fprintf(out, "(include filter %d)\n", c.UseIncludeFilter);
      DumpRows(out, "#FILTER_START", "#FILTER_END",
               [](size_t i) -> const char* { return g_Config.ContentFilters[i].Filter; },
               kContentFilterRows);
      break;
    case ConfigSpecial::AutoComplete:
      DumpRows(out, "#AUTOCOMPLETE_START", "#AUTOCOMPLETE_END",
               [](size_t i) -> const char* { return g_Config.AutoComplete[i].Word; },
               kAutoCompleteRows);
      break;
    default:
      break;
  }
}

// Handles the keys that one read at key.offset cannot show: the value is a name, comes from a
// global, or is printed with a second field. Fields are named directly here, so the row's offset
// is not used.
void DumpSpecial(FILE* out, const ConfigKeyDef& key) {
  const IndexerConfig& c = g_Config;
  static const char* const kOutputNames[] = {"PHP", "ASP", "JSFILE", "CGI"};
  switch (key.special) {
    case ConfigSpecial::Output:
      fprintf(out, "%s%s\n", key.key,
              c.Output >= 0 && c.Output <= 3 ? kOutputNames[c.Output] : "PHP");
      break;
    case ConfigSpecial::IsDotNet:
      fprintf(out, "%s%d\n", key.key, c.IsDotNet);
      break;
    case ConfigSpecial::AppDataPath:
      // This path and the next one are globals, not members of g_Config; their table rows have
      // kNoField as offset.
      fprintf(out, "%s%s\n", key.key, ProgramFolder);
      break;
    case ConfigSpecial::TvxTempDataPath:
      fprintf(out, "%s%s\n", key.key, g_TvxTempDataPath);
      break;
    case ConfigSpecial::MapAccents:
      // The words name what is switched off. MapAccents 1 with only the umlauts off prints "1
      // NOUMLAUTS"; with all three on, nothing follows the space.
      fprintf(out, "%s%d %s%s%s\n", key.key, c.MapAccents, c.MapAccentsAccents ? "" : "NOACCENTS",
              c.MapAccentsUmlauts ? "" : "NOUMLAUTS", c.MapAccentsLigatures ? "" : "NOLIGATURES");
      break;
    case ConfigSpecial::ExactPhrase:
      fprintf(out, "%s%d (number %d)\n", key.key, c.AllowExactPhrase, c.ExactPhrase);
      break;
    case ConfigSpecial::TruncateShowURL:
      fprintf(out, "%s%d (length %d)\n", key.key, c.UseTruncateShowURL, c.TruncateShowURLLen);
      break;
    case ConfigSpecial::PluginTimeoutValue:
      fprintf(out, "%s%d\n", key.key, c.PluginTimeoutValue);
      break;
    case ConfigSpecial::SrcPathScript:
      fprintf(out, "%s%s (use source path %d)\n", key.key, c.SrcPathScript, c.UseSrcPath);
      break;
    case ConfigSpecial::SrcPathTemplate:
      fprintf(out, "%s%s\n", key.key, c.SrcPathTemplate);
      break;
    case ConfigSpecial::AuthInfo:
      fprintf(out, "%s%s (password %s)\n", key.key, c.AuthUser, PasswordState(c.AuthPassword));
      break;
    case ConfigSpecial::CookiePassName:
      fprintf(out, "%s%s (password %s)\n", key.key, c.CookiePassName,
              PasswordState(c.CookiePassword));
      break;
    case ConfigSpecial::MaxFileSizeLimit:
      fprintf(out, "%s%u\n", key.key, c.MaxFileSizeLimit);
      break;
    default:
      break;
  }
}

}  // namespace

// A new value kind needs a case here, since the switch has no default and an unhandled row would
// be left out without notice.
void DumpConfig(FILE* out) {
  for (size_t i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKeyDef& key = kConfigKeys[i];
    switch (key.kind) {
      case ConfigValueKind::FlagNonZero:
      case ConfigValueKind::FlagOne:
      case ConfigValueKind::FlagPositive:
        fprintf(out, "%s%d\n", key.key, *ConfigFieldU8(&g_Config, key.offset));
        break;
      case ConfigValueKind::Int:
        fprintf(out, "%s%d", key.key, *ConfigFieldI32(&g_Config, key.offset));
        // An Int row may have a companion flag. Rows with a refusal message are limits, whose flag
        // shows as "on"; without a message it shows as "given", as in "#REPORT_TOP10:3 (given 0)".
        if (key.onFlagOffset != kNoField) {
          fprintf(out, " (%s %d)", key.refusedMessage != nullptr ? "on" : "given",
                  *ConfigFieldU8(&g_Config, key.onFlagOffset));
        }
        fputc('\n', out);
        break;
      case ConfigValueKind::Text:
        fprintf(out, "%s%s\n", key.key, ConfigFieldText(&g_Config, key.offset));
        break;
      case ConfigValueKind::FlagSet:
        DumpFlagSet(out, key);
        break;
      case ConfigValueKind::Special:
        DumpSpecial(out, key);
        break;
      case ConfigValueKind::Section:
        DumpSection(out, key.special);
        break;
    }
  }
  // Plugin settings are not rows of kConfigKeys, so the loop cannot reach them and they follow at
  // the end.
  WritePluginSettingsForDisplay(out);
}
