/*
 * Writes the settings of an indexing run as a text file that the search side reads, in the syntax
 * of the chosen output platform: PHP, ASP or JavaScript source, or plain "key = value" lines for
 * CGI. WriteSettingsFile drives it: it opens a temporary file, writes the header, the key table
 * and the language texts, and deletes the file again on failure. The values come from the global
 * g_Config and from the run values the caller passes in. The small writers ask for the platform on
 * each call, so g_Config.Output must not change while a file is being written.
 */
#include "indexer/core/settings_file.h"

#include <cinttypes>
#include <cstring>
#include <vector>

#include "indexer/core/accent_table.h"
#include "indexer/core/index_format.h"
#include "indexer/core/language_file.h"
#include "indexer/core/settings_format.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/win32_file_api.h"

namespace {

int32_t Platform() { return CurrentOutputPlatform(); }

// The three script platforms run the file as source code; CGI is the one that reads it as data,
// which decides between escaped and raw text and between arrays and line blocks.
bool ScriptPlatform() { return Platform() != OUTPUT_CGI; }

// How one line of each form opens and closes on the current platform.
struct LineForm {
  const char* open;   // before the key
  const char* close;  // after the value, before the line end
};

// ASP and CGI share the bare form: a key K with value 5 becomes "$K = 5;" in PHP, "var K = 5;" in
// JavaScript and "K = 5" in the other two.
LineForm ValueForm() {
  switch (Platform()) {
    case OUTPUT_PHP: return {"$", ";"};
    case OUTPUT_JS: return {"var ", ";"};
    default: return {"", ""};
  }
}

// Array openings and closings: "K = " + open + items + close.
struct ArrayForm {
  const char* open;
  // Includes the statement end where the language needs one, so a writer that uses it must not add
  // LineForm::close as well.
  const char* close;
};

ArrayForm ArrayBrackets() {
  switch (Platform()) {
    case OUTPUT_PHP: return {"array(", ");"};
    case OUTPUT_ASP: return {"Array(", ")"};
    case OUTPUT_JS: return {"[ ", "];"};
    default: return {"", ""};
  }
}

// An array item or block text: escaped on the script platforms, where the
// file runs as code; as it is in settings.vdat, whose reader takes it raw.
std::string ItemText(const char* text) {
  if (ScriptPlatform()) return EscapeSettingsText(text, Platform());
  // A null text becomes an empty one, because a std::string cannot be built from a null pointer.
  return text != nullptr ? text : "";
}

// The list ends at a null pointer or at the first empty string, whichever comes first, so callers
// append a null to their vectors. Items {"a", "b", null} with separator ", " give "a", "b" with
// the quotes included.
void WriteQuotedItems(FILE* file, const char* const* items, const char* separator) {
  if (items == nullptr) return;
  for (size_t i = 0; items[i] != nullptr && items[i][0] != '\0'; ++i) {
    if (i > 0) std::fputs(separator, file);
    std::fprintf(file, "\"%s\"", ItemText(items[i]).c_str());
  }
}

const char* CharsetName() {
  // A code page that is not listed gives the index kCharsetCount, so this lookup relies on the
  // table having a row at that position.
  return g_Config.UseUTF8 ? "UTF-8" : kCharsetTable[GetCodePageIndex()].Name;
}

// The currency is written as an HTML entity, which is plain ASCII and so reads the same in
// whatever charset the index uses.
const char* MoneyCurrencyText(int32_t currency) {
  switch (currency) {
    case 1: return "&euro;";
    case 2: return "&pound;";
    case 3: return "&yen;";
    default: return "&#36;";  // 0, and any value outside the table
  }
}

// Maps the configured choice to the number written to the file: 1 gives 0, 2 gives 5, and every
// other value, 0 and negative ones included, gives -17.
int32_t ProximityWeight(int32_t setting) {
  if (setting == 1) return 0;
  if (setting == 2) return 5;
  return -17;
}

bool HasRecommendedLinks() {
  return g_Config.RecommendedLinks != nullptr && g_Config.RecommendedLinks->Count > 0;
}

bool HasMetaFields() { return g_Config.MetaFields != nullptr && g_Config.MetaFields->Count > 0; }

// With 10 start points and 7 reached the result is 3. When more were reached than the total says,
// or the total is 0, the result is 0, so it never goes negative.
int64_t StartPointsFailed(const SettingsRunValues& run) {
  if (run.StartPointTotal > 0 && run.StartPointTotal >= run.StartPointsReached)
    return run.StartPointTotal - run.StartPointsReached;
  return 0;
}

// The id is used directly as a row number, so the enum and the key table must keep the same order.
const char* Key(SettingsKeyId id) { return kSettingsKeys[id].name; }

// Some features write their keys with 0 when they are off, such as the recommended links; others
// leave their dependent keys out, such as stemming, spelling and categories. Whoever adds or moves
// a key must keep the file's readers in step with that choice.
void WriteKeyTable(FILE* f, const SettingsRunValues& run) {
  const bool js = Platform() == OUTPUT_JS;
  const bool cgi = Platform() == OUTPUT_CGI;
  const IndexerConfig& c = g_Config;

  // JavaScript takes its own value from the run here, while the other platforms take the
  // configured switch.
  WriteSettingInt(f, Key(SK_UseUTF8), js ? run.JsUtf8 : (c.UseUTF8 ? 1 : 0));
  WriteSettingString(f, Key(SK_Charset), CharsetName());
  if (!c.UseUTF8) WriteSettingInt(f, Key(SK_Codepage), c.Codepage);
  WriteSettingInt(f, Key(SK_UseStemming), c.UseStemming ? 1 : 0);
  if (c.UseStemming) WriteSettingInt(f, Key(SK_StemmingAlgo), c.StemAlgo);
  WriteSettingInt(f, Key(SK_NoCharset), c.NoCharset ? 1 : 0);
  WriteSettingInt(f, Key(SK_MapAccents), c.MapAccents ? 1 : 0);
  // The two arrays run in parallel: entry i of the first is replaced by entry i of the second, so
  // both must be filled in the same pass. Without an accent table both are written empty.
  if (c.MapAccents && !js) {
    std::vector<const char*> accented, plain;
    for (size_t i = 0; run.Accents != nullptr && i < run.Accents->Count(); ++i) {
      accented.push_back(run.Accents->Accented(i));
      plain.push_back(run.Accents->Plain(i));
    }
    // WriteQuotedItems finds the end of each array by this null; the vectors only borrow the
    // table's strings.
    accented.push_back(nullptr);
    plain.push_back(nullptr);
    WriteSettingArray(f, Key(SK_AccentChars), accented.data());
    WriteSettingArray(f, Key(SK_NormalChars), plain.data());
  }
  WriteSettingInt(f, Key(SK_MinWordLen), c.MinWordLen);
  WriteSettingInt(f, Key(SK_Highlighting), c.Highlighting);
  WriteSettingInt(f, Key(SK_GotoHighlight), c.GotoHighlight);
  WriteSettingInt(f, Key(SK_PdfHighlight), c.PluginPdfHighlight);
  WriteSettingInt(f, Key(SK_FormFormat), c.FormFormat);
  WriteSettingInt(f, Key(SK_Logging), c.Logging);
  WriteSettingString(f, Key(SK_LogFileName), c.LoggingFile);
  WriteSettingInt(f, Key(SK_MaxKeyWordLineLen), run.MaxKeyWordLineLen);
  WriteSettingInt(f, Key(SK_OutputBasewordBufferSize), run.OutputBasewordBufferSize);
  WriteSettingInt(f, Key(SK_OutputVariantBufferSize), run.OutputVariantBufferSize);
  WriteSettingInt(f, Key(SK_DictIDLen), run.DictIDLen);
  WriteSettingInt(f, Key(SK_NumKeywords), run.NumKeywords);
  WriteSettingInt(f, Key(SK_NumVariants), run.NumVariants);
  WriteSettingInt(f, Key(SK_NumPages), run.NumPages);
  if (js) {
    WriteSettingInt(f, Key(SK_DictArrayCount), run.DictArrayCount);
    WriteSettingInt(f, Key(SK_PageInfoArrayCount), run.PageInfoArrayCount);
    WriteSettingInt(f, Key(SK_PageDataArrayCount), run.PageDataArrayCount);
  }
  WriteSettingInt(f, Key(SK_PageInfoSize), run.PageInfoSize);
  // One setting selects all three limits: setting 2, for example, writes 500 matches, 300 context
  // seeks and 20 for the search time.
  OptimizeLimits limits = GetOptimizeLimits(c.OptimizeSetting);
  WriteSettingInt(f, Key(SK_MaxMatches), limits.MaxMatches);
  WriteSettingInt(f, Key(SK_MaxContextSeeks), limits.MaxContextSeeks);
  WriteSettingInt(f, Key(SK_MaxSearchTime), limits.MaxSearchTime);
  WriteSettingInt(f, Key(SK_MaxResultsPerQuery), c.MaxResultsPerQuery);
  WriteSettingInt(f, Key(SK_DictReservedLimit), kDictReservedLimit);
  WriteSettingInt(f, Key(SK_DictReservedSuffixes), kDictReservedSuffixes);
  WriteSettingInt(f, Key(SK_DictReservedPrefixes), kDictReservedPrefixes);
  WriteSettingInt(f, Key(SK_DictReservedNoSpaces), kDictReservedNoSpaces);
  WriteSettingInt(f, Key(SK_PluginOpenNewWindow), c.PluginOpenNewWindow);
  WriteSettingInt(f, Key(SK_FileTypePluginStart), kSettingsFileTypePluginStart);
  WriteSettingInt(f, Key(SK_WordSplit), kSettingsWordSplit);
  WriteSettingInt(f, Key(SK_VeskInfo), c.VeskInfo ? 1 : 0);
  WriteSettingInt(f, Key(SK_Timing), c.Timing ? 1 : 0);
  WriteSettingInt(f, Key(SK_DefaultToAnd), c.DefaultToAnd ? 1 : 0);
  WriteSettingInt(f, Key(SK_SearchAsSubstring), c.SearchAsSubstring ? 1 : 0);
  // The configuration holds the opposite sense, so the value is turned round: NoToLower set writes
  // 0.
  WriteSettingInt(f, Key(SK_ToLowerSearchWords), c.NoToLower ? 0 : 1);
  WriteSettingInt(f, Key(SK_StripDiacritics), c.StripDiacritics ? 1 : 0);
  WriteSettingInt(f, Key(SK_ContextSize), c.ContextSize);
  WriteSettingInt(f, Key(SK_MaxContextKeywords), kSettingsMaxContextKeywords);
  WriteSettingInt(f, Key(SK_WeightProximity), ProximityWeight(c.WordWeightProximity));
  WriteSettingInt(f, Key(SK_AllowExactPhrase), c.AllowExactPhrase ? 1 : 0);
  // An empty target text means that no link target is used, and then the text's own key is left
  // out.
  const bool useLinkTarget = c.LinkTarget[0] != '\0';
  WriteSettingInt(f, Key(SK_UseLinkTarget), useLinkTarget ? 1 : 0);
  if (useLinkTarget) WriteSettingString(f, Key(SK_LinkTarget), c.LinkTarget);
  WriteSettingInt(f, Key(SK_UseDateTime), c.UseDateTime ? 1 : 0);
  WriteSettingInt(f, Key(SK_DateRangeSearch), c.DateRangeSearch ? 1 : 0);
  WriteSettingInt(f, Key(SK_UseDomainDiversity), c.UseDomainDiversity ? 1 : 0);
  WriteSettingInt(f, Key(SK_DefaultSort), c.DefaultSort);
  WriteSettingInt(f, Key(SK_DateRangeFormat), c.DateRangeFormat);
  WriteSettingInt(f, Key(SK_DotNetUseFormTags), c.DotNetUseFormTags ? 1 : 0);
  WriteSettingInt(f, Key(SK_DotNetUsePostBacks), c.DotNetUsePostBacks ? 1 : 0);
  WriteSettingInt(f, Key(SK_UseVeskImage), c.UseVeskImage ? 1 : 0);
  WriteSettingString(f, Key(SK_WordJoinChars), c.WordJoinChars);
  WriteSettingInt(f, Key(SK_Spelling), c.Spelling ? 1 : 0);
  if (c.Spelling) {
    WriteSettingInt(f, Key(SK_SpellingWhenLessThan), c.SpellingWhenLessThan);
    WriteSettingInt(f, Key(SK_NumSpellings), run.NumSpellings);
  }
  // Without any links the count and the maximum are written as 0 too, whatever the run and the
  // configuration hold.
  const bool recommended = HasRecommendedLinks();
  WriteSettingInt(f, Key(SK_Recommended), recommended ? 1 : 0);
  WriteSettingInt(f, Key(SK_NumRecommended), recommended ? run.NumRecommended : 0);
  WriteSettingInt(f, Key(SK_RecommendedMax), recommended ? c.RecommendedMax : 0);
  if (c.UseAutoComplete != 0) WriteSettingInt(f, Key(SK_UseAutoComplete), c.UseAutoComplete);
  WriteSettingInt(f, Key(SK_UseCats), c.UseCats ? 1 : 0);
  if (c.UseCats) {
    WriteSettingInt(f, Key(SK_SearchMultiCats), c.SearchMultiCats ? 1 : 0);
    WriteSettingInt(f, Key(SK_DisplayCatSummary), c.DisplayCatSummary ? 1 : 0);
    WriteSettingInt(f, Key(SK_NumCats), run.NumCats);
    WriteSettingInt(f, Key(SK_NumCatBytes), run.NumCatBytes);
    // Can also fill in the default category's name in g_Config, so a later reader of that name
    // sees the changed value.
    WriteCategoryNames(f, Key(SK_catnames), c.Categories);
  }
  const bool metaFields = HasMetaFields();
  WriteSettingInt(f, Key(SK_UseMetaFields), metaFields ? 1 : 0);
  // The count is taken from the list itself, which is non-null whenever metaFields is true.
  WriteSettingInt(f, Key(SK_NumMetaFields), metaFields ? c.MetaFields->Count : 0);
  WriteSettingInt(f, Key(SK_DisplayMetaFields), metaFields ? 1 : 0);
  if (metaFields) {
    WriteSettingString(f, Key(SK_MetaMoneyCurrency), MoneyCurrencyText(c.MetaFieldMoneyCurrency));
    WriteSettingInt(f, Key(SK_MetaMoneyShowDec), c.MetaFieldMoneyShowDec);
    WriteMetaFieldSettings(f, Key(SK_metafields), c.MetaFields);
  }
  if (c.LinkBackURL[0] != '\0') WriteSettingString(f, Key(SK_LinkBackURL), c.LinkBackURL);
  // One number carries both the switch and the length: 0 is written when truncation is off.
  WriteSettingInt(f, Key(SK_TruncateShowURL), c.UseTruncateShowURL ? c.TruncateShowURLLen : 0);
  WriteSettingInt(f, Key(SK_DisplayNumber), c.DisplayNumber ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayTitle), c.DisplayTitle ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayMetaDesc), c.DisplayMetaDesc ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayContext), c.DisplayContext ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayTerms), c.DisplayTerms ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayScore), c.DisplayScore ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayURL), c.DisplayURL ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayDate), c.DisplayDate ? 1 : 0);
  WriteSettingInt(f, Key(SK_DisplayFilesize), c.DisplayFilesize ? 1 : 0);
  if (c.RewriteLinks) WriteSettingInt(f, Key(SK_RewriteLinks), 1);
  if (cgi) {
    WriteSettingInt(f, Key(SK_UseXML), c.UseXML);
    WriteSettingString(f, Key(SK_XMLTitle), c.XMLTitle);
    WriteSettingString(f, Key(SK_XMLDesc), c.XMLDesc);
    WriteSettingString(f, Key(SK_XMLURL), c.XMLURL);
    WriteSettingString(f, Key(SK_XMLXSLTURL), c.XMLXSLTURL);
    WriteSettingString(f, Key(SK_XMLOpenSearchDescURL), c.XMLOpenSearchDescURL);
    WriteSettingInt(f, Key(SK_XMLHighlight), c.XMLHighlight);
  }
  WriteSettingInt(f, Key(SK_StartPtFailed), StartPointsFailed(run));
  WriteSettingString(f, Key(SK_Version), kSettingsVersionText);
}

}  // namespace

void WriteSettingInt(FILE* file, const char* key, int64_t value) {
  if (file == nullptr) return;
  LineForm form = ValueForm();
  std::fprintf(file, "%s%s = %" PRId64 "%s\n", form.open, key, value, form.close);
}

// The text is escaped on every platform, CGI included, unlike array items and block texts, which
// CGI gets raw.
void WriteSettingString(FILE* file, const char* key, const char* text) {
  if (file == nullptr) return;
  LineForm form = ValueForm();
  std::fprintf(file, "%s%s = \"%s\"%s\n", form.open, key,
               EscapeSettingsText(text, Platform()).c_str(), form.close);
}

// Only the start of the text gets the comment mark, so the text must be a single line; a second
// line would be read as code or as a setting.
void WriteSettingComment(FILE* file, const char* text) {
  if (file == nullptr) return;
  std::fprintf(file, "%s %s\n", Platform() == OUTPUT_ASP ? "'" : "//", text != nullptr ? text : "");
}

// In PHP the result is "$K = array("a", "b");" and in ASP "K = Array("a", "b")". The closing
// bracket already holds the semicolon, which is why form.close is not used.
void WriteSettingArray(FILE* file, const char* key, const char* const* items) {
  if (file == nullptr) return;
  LineForm form = ValueForm();
  ArrayForm brackets = ArrayBrackets();
  std::fprintf(file, "%s%s = %s", form.open, key, brackets.open);
  WriteQuotedItems(file, items, ", ");
  std::fprintf(file, "%s\n", brackets.close);
}

// Listed categories come first in list order and the default category last, so a name's position
// follows the list. For CGI the names go one to a line after "K =", with no count in the block;
// WriteKeyTable writes the count before it.
void WriteCategoryNames(FILE* file, const char* key, const CategoryList* categories) {
  if (file == nullptr) return;
  std::vector<const char*> names;
  if (categories != nullptr)
    for (const CategoryNode* node = categories->First; node != nullptr; node = node->Next)
      names.push_back(node->Name);
  if (g_Config.UseDefCatName) {
    // The fallback name is stored in the configuration, not just written, and stays there after
    // the call.
    if (g_Config.DefCatName[0] == '\0')
      std::snprintf(g_Config.DefCatName, sizeof g_Config.DefCatName, "%s", "Misc.");
    names.push_back(g_Config.DefCatName);
  }
  if (!ScriptPlatform()) {
    std::fprintf(file, "%s =\n", key);
    for (const char* name : names) std::fprintf(file, "%s\n", name);
    return;
  }
  LineForm form = ValueForm();
  ArrayForm brackets = ArrayBrackets();
  std::fprintf(file, "%s%s = %s", form.open, key, brackets.open);
  names.push_back(nullptr);
  // ASP keeps the whole array on one line because a line break ends a VBScript statement; PHP and
  // JavaScript allow one name per line.
  WriteQuotedItems(file, names.data(), Platform() == OUTPUT_ASP ? "," : ",\n");
  std::fprintf(file, "%s\n", brackets.close);
}

namespace {

// These two types carry a list of values to choose from; for other types a 0 stands in its place.
bool IsDropdownType(uint32_t type) {
  return type == static_cast<uint32_t>(kSettingsMetaDropdownType) ||
         type == static_cast<uint32_t>(kSettingsMetaMultiType);
}

// Collects the texts up to the first empty one. The pointers lead into the node, so the result
// must not outlive it.
std::vector<const char*> DropdownValues(const MetaFieldNode* node) {
  std::vector<const char*> values;
  for (int i = 0; i <= kMaxDropdownItems && node->Items[i].Text[0] != '\0'; ++i)
    values.push_back(node->Items[i].Text);
  return values;
}

void WriteMetaFieldItem(FILE* file, const MetaFieldNode* node) {
  // Item opening and closing: "array(" ")" (PHP), "Array(" ")" (ASP), "[" "]" (JS).
  const bool js = Platform() == OUTPUT_JS;
  // ArrayBrackets cannot serve here: its PHP and JavaScript closings end the statement, while this
  // array is nested inside another.
  const char* open = Platform() == OUTPUT_PHP ? "array(" : (js ? "[" : "Array(");
  const char* close = js ? "]" : ")";
  std::fprintf(file, "%s%u, \"%s\", \"%s\", \"%s\", %d, ", open, node->Type,
               ItemText(node->Name).c_str(), ItemText(node->ShowName).c_str(),
               ItemText(node->FormName).c_str(), node->SearchMethod);
  if (IsDropdownType(node->Type)) {
    std::vector<const char*> values = DropdownValues(node);
    values.push_back(nullptr);
    std::fputs(open, file);
    WriteQuotedItems(file, values.data(), ", ");
    std::fputs(close, file);
  } else {
    // Keeps the item at six elements for every type, so the values are found at the same position.
    // A plain field in PHP reads array(1, "a", "b", "c", 0, 0).
    std::fputs("0", file);
  }
  std::fputs(close, file);
}

}  // namespace

// CGI gets a block of lines for each field, the script platforms an array of arrays. The lines
// have no escaping, so a name or value that contained a line break would shift everything after
// it.
void WriteMetaFieldSettings(FILE* file, const char* key, const MetaFieldList* fields) {
  if (file == nullptr) return;
  if (!ScriptPlatform()) {
    std::fprintf(file, "%s =\n", key);
    for (const MetaFieldNode* node = fields != nullptr ? fields->First : nullptr; node != nullptr;
         node = node->Next) {
      std::fprintf(file, "%u\n%s\n%s\n%s\n%d\n", node->Type, node->Name, node->ShowName,
                   node->FormName, node->SearchMethod);
      if (IsDropdownType(node->Type)) {
        std::vector<const char*> values = DropdownValues(node);
        std::fprintf(file, "%zu\n", values.size());
        for (const char* value : values) std::fprintf(file, "%s\n", value);
      } else {
        std::fputs("0\n", file);
      }
    }
    return;
  }
  LineForm form = ValueForm();
  ArrayForm brackets = ArrayBrackets();
  std::fprintf(file, "%s%s = %s", form.open, key, brackets.open);
  const char* separator = Platform() == OUTPUT_ASP ? "," : ",\n";
  bool first = true;
  for (const MetaFieldNode* node = fields != nullptr ? fields->First : nullptr; node != nullptr;
       node = node->Next) {
    if (!first) std::fputs(separator, file);
    first = false;
    WriteMetaFieldItem(file, node);
  }
  std::fprintf(file, "%s\n", brackets.close);
}

// A value outside the known range counts as CGI, so the result can index the table of file names
// and select a form without further checks.
int32_t CurrentOutputPlatform() {
  int32_t output = g_Config.Output;
  return output >= OUTPUT_PHP && output <= OUTPUT_CGI ? output : OUTPUT_CGI;
}

// Returns the first row with the configured code page, or kCharsetCount when there is none;
// callers must allow for that value.
int32_t GetCodePageIndex() {
  for (size_t i = 0; i < kCharsetCount; ++i)
    if (kCharsetTable[i].CodePage == g_Config.Codepage) return static_cast<int32_t>(i);
  return static_cast<int32_t>(kCharsetCount);
}

// Out-of-range settings take the nearest row: -1 gives {50, 100, 5} and 12 gives {200000, 30000,
// 300}.
OptimizeLimits GetOptimizeLimits(int32_t setting) {
  static constexpr OptimizeLimits kTable[9] = {
      {50, 100, 5},        {100, 200, 10},      {500, 300, 20},
      {1000, 500, 30},     {5000, 1000, 60},    {10000, 5000, 120},
      {50000, 10000, 180}, {100000, 20000, 240}, {200000, 30000, 300}};
  if (setting < 0) setting = 0;
  if (setting > 8) setting = 8;
  return kTable[setting];
}

// A null or empty folder gives the bare file name, without a leading slash that would point to the
// root. The folder "out" gives "out/" followed by the platform's file name.
std::string SettingsFilePath(const char* outputFolder, bool temporary) {
  std::string path = outputFolder != nullptr ? outputFolder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += kSettingsFileNames[Platform()];
  if (temporary) path += kSettingsTempSuffix;
  return path;
}

// On success the file stays under its temporary name and the final one is untouched; putting it in
// place is left to the caller's side. Messages still name the final path, which is the one a user
// knows.
bool WriteSettingsFile(const char* outputFolder, const SettingsRunValues& run) {
  std::string path = SettingsFilePath(outputFolder, true);
  std::string finalPath = SettingsFilePath(outputFolder, false);
  // Binary mode keeps each "\n" as one byte, where text mode on Windows would write two.
  FILE* file = OpenFileRetry(path.c_str(), "wb");
  if (file == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open %s file for writing", finalPath.c_str());
    return false;
  }
  const int32_t platform = Platform();
  // The opening tag must be the first bytes of the file, as PHP sends anything before it to the
  // browser as page output.
  if (platform == OUTPUT_PHP) std::fputs("<?php\n", file);
  if (platform == OUTPUT_ASP) std::fputs("<%\n", file);
  std::fputs("\n", file);
  for (const char* comment : kSettingsHeaderComments) WriteSettingComment(file, comment);
  std::fputs("\n", file);
  WriteKeyTable(file, run);
  // JavaScript skips the call altogether and gets no language texts. On the other platforms the
  // call writes the texts, so it has to stand after the key table and before the closing tag.
  const bool texts = platform == OUTPUT_JS || WriteLanguageStrings(file) != 0;
  if (platform == OUTPUT_PHP) std::fputs("?>\n", file);
  if (platform == OUTPUT_ASP) std::fputs("%>\n", file);
  if (!texts) {
    // Without its texts the new index would be refused by every search: no
    // settings file is left, so the run fails and the old index stays.
    std::fclose(file);
    // The file is closed before this, since Windows can refuse to delete a file that is still
    // open.
    DeleteFileA(path.c_str());
    LogPrintf(LOG_ERROR, "Error: %s was not written: the language file lacks texts or cannot be "
              "read", finalPath.c_str());
    return false;
  }

  // The error flag has to be read before fclose, which destroys the stream. fclose writes out the
  // last buffered bytes and can itself fail on a full disk; it stands first in the condition so
  // that it runs even after an earlier error.
  bool ok = std::ferror(file) == 0;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    LogPrintf(LOG_ERROR, "Error: Could not write %s file (disk full or no write access?)",
              finalPath.c_str());
    DeleteFileA(path.c_str());
    return false;
  }
  LogPrintf(LOG_FILEIO, "Created script settings file (%s)", kSettingsFileNames[platform]);
  return true;
}
