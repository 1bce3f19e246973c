/*
 * Loads the line-based settings file of the index folder into g_Search and answers a failed load
 * with an error page. LoadSearchSettings prepares the defaults and the output buffers, then
 * ParseSearchSettings hands the file line by line to ParseLine, which picks a handler by key: a
 * block reader, a table-driven store into g_Search.settings, or a language string slot. Block
 * readers take further lines from the same TextLines, so the file position is shared state, and
 * the counts they rely on must stand earlier in the file than the blocks. A final check of the
 * values decides whether the load succeeded. PrintSettingsXml writes a selection of the loaded
 * values back out as XML.
 */
#include "search/settings_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/core/settings_format.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/text_lines.h"
#include "search/text_utils.h"

namespace {

// Bounds on block counts, from the page record limits: a record is at most
// 65,534 bytes, so no index has more category bits or meta values than this.
constexpr int32_t kMaxCategories = 65534 * 8;
constexpr int32_t kMaxMetaFields = 65534;
// The request stores chosen options as bytes 0 to 254, which allows 255 options per field.
constexpr int32_t kMaxMetaOptions = 255;
// Counting stops here, so further accent entries are ignored and the file is still accepted.
constexpr int32_t kMaxAccents = 4096;

// Int is stored as a clamped int32_t, Int64 as the full int64_t, and Text as a terminated string
// in a char array.
enum class FieldKind { Int, Int64, Text };

// Ties a key of the file to a member of SearchSettings by byte offset. The kind must match the
// member's real type, because StoreBinding writes through a cast pointer and the compiler cannot
// check it.
struct FieldBinding {
  const char* name;
  FieldKind kind;
  size_t offset;
  size_t capacity;  // text fields: bytes including the terminator
};

// Both macros take the key's spelling from kSettingsKeys and the offset from the member. The text
// form also takes the capacity from the member's size, so enlarging an array needs no change in
// the table.
#define VESK_INT(id, field) {kSettingsKeys[id].name, FieldKind::Int, offsetof(SearchSettings, field), 0}
#define VESK_TEXT(id, field) \
  {kSettingsKeys[id].name, FieldKind::Text, offsetof(SearchSettings, field), sizeof(SearchSettings::field)}

// The keys the search program reads. HighlightLimit and DatePickerPath are
// read although the indexer does not write them.
const FieldBinding kBindings[] = {
    VESK_INT(SK_UseUTF8, UseUTF8),
    VESK_TEXT(SK_Charset, Charset),
    VESK_INT(SK_Codepage, Codepage),
    VESK_INT(SK_NoCharset, NoCharset),
    VESK_INT(SK_UseStemming, UseStemming),
    VESK_INT(SK_StemmingAlgo, StemmingAlgo),
    VESK_INT(SK_MinWordLen, MinWordLen),
    VESK_INT(SK_Highlighting, Highlighting),
    {"HighlightLimit", FieldKind::Int, offsetof(SearchSettings, HighlightLimit), 0},
    VESK_INT(SK_GotoHighlight, GotoHighlight),
    VESK_INT(SK_PdfHighlight, PdfHighlight),
    VESK_INT(SK_FormFormat, FormFormat),
    VESK_INT(SK_DisplayMetaDesc, DisplayMetaDesc),
    VESK_INT(SK_DisplayMetaFields, DisplayMetaFields),
    VESK_INT(SK_DotNetUseFormTags, DotNetUseFormTags),
    VESK_INT(SK_DotNetUsePostBacks, DotNetUsePostBacks),
    VESK_INT(SK_UseDateTime, UseDateTime),
    VESK_INT(SK_DisplayDate, DisplayDate),
    VESK_INT(SK_DefaultSort, DefaultSort),
    VESK_INT(SK_DateRangeSearch, DateRangeSearch),
    VESK_INT(SK_DateRangeFormat, DateRangeFormat),
    {"DatePickerPath", FieldKind::Text, offsetof(SearchSettings, DatePickerPath),
     sizeof(SearchSettings::DatePickerPath)},
    VESK_INT(SK_UseAutoComplete, UseAutoComplete),
    VESK_INT(SK_DisplayContext, DisplayContext),
    VESK_INT(SK_DisplayNumber, DisplayNumber),
    VESK_INT(SK_DisplayTitle, DisplayTitle),
    VESK_INT(SK_DisplayTerms, DisplayTerms),
    VESK_INT(SK_DisplayScore, DisplayScore),
    VESK_INT(SK_DisplayURL, DisplayURL),
    VESK_INT(SK_TruncateShowURL, TruncateShowURL),
    VESK_INT(SK_DisplayFilesize, DisplayFilesize),
    VESK_INT(SK_UseVeskImage, UseVeskImage),
    VESK_INT(SK_DisplayCatSummary, DisplayCatSummary),
    VESK_TEXT(SK_Version, Version),
    VESK_INT(SK_Logging, Logging),
    VESK_TEXT(SK_LogFileName, LogFileName),
    VESK_INT(SK_MaxKeyWordLineLen, MaxKeyWordLineLen),
    VESK_INT(SK_OutputVariantBufferSize, OutputVariantBufferSize),
    VESK_INT(SK_OutputBasewordBufferSize, OutputBasewordBufferSize),
    VESK_INT(SK_DictIDLen, DictIDLen),
    VESK_INT(SK_DictReservedLimit, DictReservedLimit),
    VESK_INT(SK_DictReservedPrefixes, DictReservedPrefixes),
    VESK_INT(SK_DictReservedSuffixes, DictReservedSuffixes),
    VESK_INT(SK_DictReservedNoSpaces, DictReservedNoSpaces),
    VESK_INT(SK_FileTypePluginStart, FileTypePluginStart),
    VESK_INT(SK_WordSplit, WordSplit),
    VESK_INT(SK_VeskInfo, VeskInfo),
    VESK_INT(SK_Timing, Timing),
    VESK_INT(SK_SearchAsSubstring, SearchAsSubstring),
    VESK_INT(SK_ToLowerSearchWords, ToLowerSearchWords),
    VESK_INT(SK_ContextSize, ContextSize),
    VESK_INT(SK_MaxContextKeywords, MaxContextKeywords),
    VESK_INT(SK_MaxResultsPerQuery, MaxResultsPerQuery),
    VESK_INT(SK_WeightProximity, WeightProximity),
    VESK_INT(SK_AllowExactPhrase, AllowExactPhrase),
    VESK_INT(SK_MaxContextSeeks, MaxContextSeeks),
    VESK_INT(SK_XMLHighlight, XMLHighlight),
    VESK_TEXT(SK_MetaMoneyCurrency, MetaMoneyCurrency),
    VESK_INT(SK_MetaMoneyShowDec, MetaMoneyShowDec),
    VESK_INT(SK_NumMetaFields, NumMetaFields),
    VESK_INT(SK_UseMetaFields, UseMetaFields),
    VESK_INT(SK_NumCatBytes, NumCatBytes),
    VESK_INT(SK_NumCats, NumCats),
    VESK_INT(SK_UseXML, UseXML),
    VESK_TEXT(SK_XMLTitle, XMLTitle),
    VESK_TEXT(SK_XMLDesc, XMLDesc),
    VESK_TEXT(SK_XMLURL, XMLURL),
    VESK_TEXT(SK_XMLXSLTURL, XMLXSLTURL),
    VESK_TEXT(SK_XMLOpenSearchDescURL, XMLOpenSearchDescURL),
    VESK_INT(SK_DefaultToAnd, DefaultToAnd),
    VESK_TEXT(SK_LinkBackURL, LinkBackURL),
    {kSettingsKeys[SK_PageInfoSize].name, FieldKind::Int64, offsetof(SearchSettings, PageInfoSize), 0},
    VESK_INT(SK_NumVariants, NumVariants),
    VESK_INT(SK_NumPages, NumPages),
    VESK_INT(SK_NumKeywords, NumKeywords),
    VESK_INT(SK_SearchMultiCats, SearchMultiCats),
    VESK_INT(SK_UseCats, UseCats),
    VESK_INT(SK_RecommendedMax, RecommendedMax),
    VESK_INT(SK_NumRecommended, NumRecommended),
    VESK_INT(SK_Recommended, Recommended),
    VESK_INT(SK_NumSpellings, NumSpellings),
    VESK_INT(SK_SpellingWhenLessThan, SpellingWhenLessThan),
    VESK_INT(SK_Spelling, Spelling),
    VESK_TEXT(SK_WordJoinChars, WordJoinChars),
    VESK_TEXT(SK_LinkTarget, LinkTarget),
    VESK_INT(SK_UseLinkTarget, UseLinkTarget),
    VESK_INT(SK_MaxSearchTime, MaxSearchTime),
    VESK_INT(SK_MaxMatches, MaxMatches),
};

#undef VESK_INT
#undef VESK_TEXT

// The binding of key (the first of kBindings with its name), among the
// bindings whose names begin with its first byte: they are grouped by that
// byte once per run.
const FieldBinding* FindBinding(const std::string& key) {
  // Groups does a counting sort of the table. If it held just UseUTF8, Charset and Codepage, the
  // counts would be 2 for 'C' and 1 for 'U', the starts 0 and 2, and order 1, 2, 0.
  constexpr size_t kCount = sizeof(kBindings) / sizeof(kBindings[0]);
  // start[256] holds kCount itself, so the count as well as the largest index has to fit in a
  // uint8_t.
  static_assert(kCount < 256, "binding indexes fit a byte");
  struct Groups {
    uint8_t order[kCount];  // binding indexes, grouped by first byte, in table order
    // The extra entry lets start[first + 1] mark the end of a group even for first byte 255.
    uint8_t start[257];     // where each first byte's group begins in order
    Groups() {
      size_t counts[256] = {};
      for (const FieldBinding& binding : kBindings) ++counts[static_cast<unsigned char>(binding.name[0])];
      size_t at = 0;
      for (size_t c = 0; c < 256; ++c) {
        start[c] = static_cast<uint8_t>(at);
        at += counts[c];
      }
      start[256] = static_cast<uint8_t>(at);
      // next is a moving copy of start: it advances as bindings are placed, while start keeps the
      // group bounds for lookups.
      size_t next[256];
      for (size_t c = 0; c < 256; ++c) next[c] = start[c];
      for (size_t i = 0; i < kCount; ++i) order[next[static_cast<unsigned char>(kBindings[i].name[0])]++] = static_cast<uint8_t>(i);
    }
  };
  // Built on the first call and reused for the rest of the run.
  static const Groups groups;
  unsigned char first = static_cast<unsigned char>(key[0]);
  // An empty group has equal bounds, so a key whose first byte begins no binding is turned down
  // without a string comparison.
  for (size_t k = groups.start[first]; k < groups.start[first + 1]; ++k) {
    const FieldBinding& binding = kBindings[groups.order[k]];
    if (strcmp(binding.name, key.c_str()) == 0) return &binding;
  }
  return nullptr;
}

// The language string slot of key; the file lists them in slot order, so
// *next (the slot after the last one found) is tried first.
int32_t LanguageStringSlot(const std::string& key, int32_t* next) {
  // With *next at 5 and the name of slot 5 as key, this returns 5 and leaves 6 for the following
  // line. A key out of order costs a full lookup, after which the guess continues from the slot
  // found; an unknown key leaves *next as it was.
  if (*next >= 0 && *next < STR_COUNT && key == kLanguageStringNames[*next]) return (*next)++;
  int32_t slot = FindLanguageStringSlot(key.c_str());
  if (slot >= 0) *next = slot + 1;
  return slot;
}

// One settings line without its line end; false at the end of the file.
bool ReadLine(TextLines* file, std::string* line) {
  char buffer[kSettingsMaxLineLen + 1];
  if (!file->Next(buffer, sizeof(buffer))) return false;
  size_t length = strlen(buffer);
  // The line feed has to go first, since a carriage return before it is not the last character
  // until then. One of each is removed at most, and trailing blanks stay part of the line.
  if (length && buffer[length - 1] == '\n') buffer[--length] = '\0';
  if (length && buffer[length - 1] == '\r') buffer[--length] = '\0';
  line->assign(buffer, length);
  return true;
}

// "NumCats = 12" gives "NumCats". A line that is empty or begins with a blank, tab or '=' gives an
// empty key, which ParseLine skips.
std::string KeyOf(const std::string& line) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '=') ++end;
  return line.substr(0, end);
}

// "K = N" with optional blanks; false when the value is no decimal number.
bool ReadIntValue(const std::string& line, size_t keyLength, int64_t* out) {
  // keyLength must come from KeyOf on the same line, so that p starts right behind the key.
  const char* p = line.c_str() + keyLength;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p++ != '=') return false;
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  long long value = strtoll(p, &end, 10);
  // strtoll stops at the first character that is no digit, so "12 x" reads as 12; just a value
  // without leading digits fails, and *out then keeps its old content.
  if (end == p) return false;
  *out = value;
  return true;
}

bool ReadTextValue(const std::string& line, size_t keyLength, std::string* out) {
  const char* p = line.c_str() + keyLength;
  while (*p == ' ' || *p == '\t') ++p;
  // p stays on the '=' here, unlike in ReadIntValue, because ReadSettingsTextValue is given the
  // text from that sign onwards.
  if (*p != '=') return false;
  return ReadSettingsTextValue(p, strlen(p), out);
}

// Cuts to capacity - 1 bytes and terminates. The capacity must be at least 1, as capacity - 1
// would wrap around for 0.
void CopyText(char* out, size_t capacity, const std::string& text) {
  size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A line whose value cannot be read leaves the member unchanged, so its earlier value stays in
// force. When a key is repeated, the last readable line wins.
void StoreBinding(const FieldBinding& binding, const std::string& line, size_t keyLength) {
  char* base = reinterpret_cast<char*>(&g_Search.settings);
  if (binding.kind == FieldKind::Text) {
    std::string text;
    if (ReadTextValue(line, keyLength, &text))
      CopyText(base + binding.offset, binding.capacity, text);
    return;
  }
  int64_t value = 0;
  if (!ReadIntValue(line, keyLength, &value)) return;
  if (binding.kind == FieldKind::Int64) {
    *reinterpret_cast<int64_t*>(base + binding.offset) = value;
  } else {
    // Clamped before the cast, which would otherwise drop the high bits: 3000000000 is stored as
    // 2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *reinterpret_cast<int32_t*>(base + binding.offset) = static_cast<int32_t>(value);
  }
}

// The quoted items of an array line, each cut to `capacity` - 1 bytes.
std::string NextQuotedItem(const std::string& line, size_t* pos) {
  // *pos moves behind the closing quote: on the text "a","b" the calls return a with *pos 3, then
  // b with *pos 7. The end is signalled by npos and not by the empty result, because an item may
  // itself be empty. A quote without a partner also counts as the end.
  size_t open = line.find('"', *pos);
  if (open == std::string::npos) {
    *pos = std::string::npos;
    return std::string();
  }
  size_t close = line.find('"', open + 1);
  if (close == std::string::npos) {
    *pos = std::string::npos;
    return std::string();
  }
  *pos = close + 1;
  return line.substr(open + 1, close - open - 1);
}

// Reads the two lines that follow a MapAccents line with value 1: the accented forms, then their
// plain forms at the same positions. A file that ends here, or a first line without quoted items,
// is accepted and leaves the tables as they were.
int32_t ReadAccentTables(TextLines* file) {
  std::string accentLine, normalLine;
  if (!ReadLine(file, &accentLine)) return SETTINGS_OK;
  ReadLine(file, &normalLine);
  int32_t count = 0;
  // This first pass just counts the items, so that both tables can be allocated once at their
  // final size.
  for (size_t pos = 0; count < kMaxAccents;) {
    NextQuotedItem(accentLine, &pos);
    if (pos == std::string::npos) break;
    ++count;
  }
  if (count == 0) return SETTINGS_OK;
  SearchContext& s = g_Search;
  // A repeated MapAccents block replaces the earlier tables.
  free(s.accentChars);
  free(s.normalChars);
  s.accentChars = static_cast<char(*)[10]>(calloc(static_cast<size_t>(count), sizeof(*s.accentChars)));
  s.normalChars = static_cast<char(*)[5]>(calloc(static_cast<size_t>(count), sizeof(*s.normalChars)));
  // The count stays 0 until both tables are filled, so a failed allocation does not leave a count
  // that promises entries.
  s.accentCount = 0;
  if (!s.accentChars || !s.normalChars) return SETTINGS_NO_MEMORY;
  size_t accentPos = 0, normalPos = 0;
  for (int32_t i = 0; i < count; ++i) {
    CopyText(s.accentChars[i], sizeof(*s.accentChars), NextQuotedItem(accentLine, &accentPos));
    // A shorter second line is allowed: once it runs out, the remaining plain forms stay empty
    // strings from calloc.
    if (normalPos != std::string::npos)
      CopyText(s.normalChars[i], sizeof(*s.normalChars), NextQuotedItem(normalLine, &normalPos));
  }
  s.accentCount = count;
  return SETTINGS_OK;
}

// Takes one line per category, in category number order. NumCats must already have been read,
// because it alone says how many of the following lines belong to the block.
int32_t ReadCategoryNames(TextLines* file) {
  SearchContext& s = g_Search;
  int32_t count = s.settings.NumCats;
  if (count <= 0) return SETTINGS_OK;
  if (count > kMaxCategories) return SETTINGS_INVALID;
  if (s.categoryNames) return SETTINGS_INVALID;  // a second block
  s.categoryNames = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
  if (!s.categoryNames) return SETTINGS_NO_MEMORY;
  // Set before the names are read, so entries can be null when the file ends early. That is not
  // treated as an error, and readers of categoryNames have to allow for it.
  s.categoryNameCount = count;
  std::string line;
  for (int32_t i = 0; i < count && ReadLine(file, &line); ++i) {
    s.categoryNames[i] = strdup(line.c_str());
    if (!s.categoryNames[i]) return SETTINGS_NO_MEMORY;
  }
  return SETTINGS_OK;
}

// Each record is a run of lines: type, three names, method, option count, then the option texts if
// the type has them. NumMetaFields must stand earlier in the file, and a second block is refused.
int32_t ReadMetaFields(TextLines* file) {
  SearchContext& s = g_Search;
  int32_t count = s.settings.NumMetaFields;
  if (count <= 0) return SETTINGS_OK;
  if (count > kMaxMetaFields || s.metaFields) return SETTINGS_INVALID;
  s.metaFields = static_cast<SearchMetaField*>(calloc(static_cast<size_t>(count), sizeof(SearchMetaField)));
  if (!s.metaFields) return SETTINGS_NO_MEMORY;
  std::string line;
  for (int32_t i = 0; i < count; ++i) {
    // A file that ends right after the heading passes here with metaFieldCount 0, but
    // SettingsAreSound still refuses it when UseMetaFields is 1. An end after the first record is
    // an error at once.
    if (!ReadLine(file, &line)) return i == 0 ? SETTINGS_OK : SETTINGS_INVALID;
    SearchMetaField& field = s.metaFields[i];
    // Raised as soon as the record is begun, so option memory allocated further down belongs to a
    // counted field even if a later line is missing.
    s.metaFieldCount = i + 1;
    field.type = ParseInt(line.c_str());
    std::string texts[3];
    for (std::string& text : texts)
      if (!ReadLine(file, &text)) return SETTINGS_INVALID;
    CopyText(field.name, sizeof(field.name), texts[0]);
    CopyText(field.showName, sizeof(field.showName), texts[1]);
    CopyText(field.formName, sizeof(field.formName), texts[2]);
    if (!ReadLine(file, &line)) return SETTINGS_INVALID;
    field.method = ParseInt(line.c_str());
    if (!ReadLine(file, &line)) return SETTINGS_INVALID;
    int32_t options = ParseInt(line.c_str());
    if (options < 0 || options > kMaxMetaOptions) return SETTINGS_INVALID;
    // Other types carry an option count too, but no option lines are read for them; the next line
    // then starts the next record.
    if ((field.type == META_DROPDOWN || field.type == META_MULTI) && options > 0) {
      field.options = static_cast<char(*)[65]>(calloc(static_cast<size_t>(options), sizeof(*field.options)));
      if (!field.options) return SETTINGS_NO_MEMORY;
      for (int32_t k = 0; k < options; ++k) {
        if (!ReadLine(file, &line)) return SETTINGS_INVALID;
        CopyText(field.options[k], sizeof(*field.options), line);
        // Grows with each text stored, so it covers filled options even if the file ends within
        // the list.
        field.optionCount = k + 1;
      }
    }
  }
  return SETTINGS_OK;
}

// A line without a readable text is not counted, which later shows up in ParseSearchSettings as
// missing text.
void StoreLanguageString(int32_t slot, const std::string& line, size_t keyLength) {
  std::string text;
  if (!ReadTextValue(line, keyLength, &text)) return;
  // The copy is made before the old string is freed, so running out of memory keeps the old one.
  // Slots must hold null or heap memory, as they are passed to free.
  char* copy = strdup(text.c_str());
  if (!copy) return;
  free(g_Search.languageStrings[slot]);
  g_Search.languageStrings[slot] = copy;
  ++g_Search.languageStringsRead;
}

// One line (and the lines of a block it starts); *nextSlot as for
// LanguageStringSlot.
int32_t ParseLine(TextLines* file, const std::string& line, int32_t* nextSlot) {
  std::string key = KeyOf(line);
  if (key.empty()) return SETTINGS_OK;
  // A key is text up to a blank, tab or '=' of a line without NULs.
  auto is = [&key](SettingsKeyId id) { return strcmp(key.c_str(), kSettingsKeys[id].name) == 0; };
  // Block headings are tested before the table because their handlers consume the lines that
  // follow. The lines of a block would otherwise be parsed as settings of their own.
  if (is(SK_catnames)) return ReadCategoryNames(file);
  if (is(SK_metafields)) return ReadMetaFields(file);
  // Handled outside the table since the value 1 announces two more lines, whereas with another
  // value parsing goes on at the next line.
  if (is(SK_MapAccents)) {
    int64_t value = 0;
    if (!ReadIntValue(line, key.size(), &value)) return SETTINGS_OK;
    g_Search.settings.MapAccents = static_cast<int32_t>(value);
    return value == 1 ? ReadAccentTables(file) : SETTINGS_OK;
  }
  if (const FieldBinding* binding = FindBinding(key)) {
    StoreBinding(*binding, line, key.size());
    // Stops the parse at once for a length over 4; SettingsAreSound later narrows the accepted
    // values to 3 and 4.
    if (is(SK_DictIDLen) && g_Search.settings.DictIDLen > 4)
      return SETTINGS_INVALID;
    return SETTINGS_OK;
  }
  // A key that matches nothing, or an STR_ name without a slot, is skipped without an error.
  if (key.compare(0, 4, "STR_") == 0) {
    int32_t slot = LanguageStringSlot(key, nextSlot);
    if (slot >= 0) StoreLanguageString(slot, line, key.size());
  }
  return SETTINGS_OK;
}

// Values that later steps divide by, index by or allocate from must make
// sense before any index file is read.
bool SettingsAreSound() {
  const SearchSettings& cfg = g_Search.settings;
  // Also catches a file that lacks this key, unless the member already held 3 or 4.
  if (cfg.DictIDLen != 3 && cfg.DictIDLen != 4) return false;
  if (cfg.NumKeywords < 0 || cfg.NumPages < 0 || cfg.NumVariants < 0) return false;
  if (cfg.PageInfoSize < 0 || cfg.NumCats < 0 || cfg.NumCatBytes < 0) return false;
  if (cfg.NumMetaFields < 0 || cfg.NumSpellings < 0 || cfg.NumRecommended < 0) return false;
  if (cfg.MaxKeyWordLineLen < 0 || cfg.OutputBasewordBufferSize < 0) return false;
  if (cfg.OutputVariantBufferSize < 0) return false;
  // Loops over the meta fields run to metaFieldCount, so the announced number and the number read
  // must agree once the feature is on.
  if (cfg.UseMetaFields == 1 && g_Search.metaFieldCount != cfg.NumMetaFields) return false;
  return true;
}

std::string XmlEscaped(const char* text) {
  // Reserves five bytes per input byte, the length of "&amp;", and one for the terminator: "a&b"
  // gets 16. The resize then drops the unused tail, which would otherwise remain in the string as
  // NULs.
  std::string out(strlen(text) * 5 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

int32_t ParseSearchSettings(bool* missingText) {
  *missingText = false;
  std::string path = std::string(g_Search.indexFolder) + "/" + kSettingsFileNames[3];
  TextLines file;
  if (!file.Open(path.c_str())) return SETTINGS_CANNOT_OPEN;
  int32_t result = SETTINGS_OK;
  std::string line;
  // Lives across the whole loop, since LanguageStringSlot predicts the next slot from the previous
  // line. The loop ends at the first line that fails, leaving later lines unread.
  int32_t nextSlot = 0;
  while (result == SETTINGS_OK && ReadLine(&file, &line)) result = ParseLine(&file, line, &nextSlot);
  // Done after the loop because a LinkBackURL line can replace the default. An address such as
  // "page?id=4" already has its '?', so further parameters are joined with an escaped ampersand.
  if (strchr(g_Search.settings.LinkBackURL, '?')) strcpy(g_Search.linkSeparator, "&amp;");
  if (result != SETTINGS_OK) return result;
  // Tested before the values, so that the caller can name missing text as the cause. The result is
  // SETTINGS_INVALID as well, and LoadSearchSettings then prints both messages.
  if (g_Search.languageStringsRead < kLanguageStringCount) {
    *missingText = true;
    return SETTINGS_INVALID;
  }
  return SettingsAreSound() ? SETTINGS_OK : SETTINGS_INVALID;
}

int32_t LoadSearchSettings(SearchRequest* request) {
  SearchContext& s = g_Search;
  // The folder has to be copied before the parse, which builds the file's path from
  // g_Search.indexFolder.
  CopyText(s.indexFolder, sizeof(s.indexFolder), request->indexFolder);
  CopyText(s.scriptName, sizeof(s.scriptName), request->scriptName);
  // Defaults that the file may override: links lead back to the script itself and start their
  // parameters with '?'.
  CopyText(s.settings.LinkBackURL, sizeof(s.settings.LinkBackURL), request->scriptName);
  strcpy(s.linkSeparator, "?");
  bool missingText = false;
  // If the output buffers cannot be allocated, the file is not opened and the failure is reported
  // as lack of memory.
  int32_t result = AllocOutputBuffers() == 0 ? ParseSearchSettings(&missingText) : SETTINGS_NO_MEMORY;
  if (result == SETTINGS_OK) {
    // defaultSort is kept apart from sort because ReadSearchRequest overwrites sort and needs the
    // default when the visitor gives none.
    request->sort = s.settings.DefaultSort;
    request->defaultSort = s.settings.DefaultSort;
    return 0;
  }
  // A failure is answered with a page of its own, so the header has to be written here.
  PrintText("Content-type: text/html\n\n");
  if (missingText)
    PrintText("Error: Missing text in the settings.vdat file. Check that your VLANG file is valid "
              "if you have modified it.<br />\n");
  if (result == SETTINGS_INVALID) {
    PrintText("Unable to load settings.vdat file.<br />The file appears to be invalid and may "
              "have been corrupted.");
  } else if (result == SETTINGS_NO_MEMORY) {
    PrintText("Unable to load settings.vdat file due to lack of memory.<br />Check that the file "
              "is valid and not corrupted and that server load is normal.");
  } else {
    // Reached for SETTINGS_CANNOT_OPEN. The folder is escaped because it is printed into HTML.
    PrintFormatted("Unable to open %s/%s.<br />Check file permissions and that file exists",
                   XmlEscaped(s.indexFolder).c_str(), kSettingsFileNames[3]);
  }
  fflush(stdout);
  return result;
}

void PrintSettingsXml() {
  const SearchSettings& cfg = g_Search.settings;
  // The integers are split into three lists so that the text settings can be printed between them;
  // the order of the lists is the order of the output.
  struct IntItem {
    const char* name;
    int32_t value;
  };
  auto printInt = [](const char* name, int32_t value) {
    PrintFormatted("<vesk:setting name=\"%s\" value=\"%d\" />\n", name, value);
  };
  // Values are escaped because they stand inside a quoted attribute. The names are literals from
  // this function and need no escaping.
  auto printText = [](const char* name, const char* value) {
    PrintFormatted("<vesk:setting name=\"%s\" value=\"%s\" />\n", name, XmlEscaped(value).c_str());
  };
  const IntItem first[] = {
      {"UseUTF8", cfg.UseUTF8}, {"MinWordLen", cfg.MinWordLen},
      {"Highlighting", cfg.Highlighting}, {"HighlightLimit", cfg.HighlightLimit},
      {"GotoHighlight", cfg.GotoHighlight}, {"PdfHighlight", cfg.PdfHighlight},
      {"DisplayMetaDesc", cfg.DisplayMetaDesc}, {"DisplayCatSummary", cfg.DisplayCatSummary},
      {"UseDateTime", cfg.UseDateTime}, {"DisplayDate", cfg.DisplayDate},
      {"DisplayContext", cfg.DisplayContext}, {"DisplayTitle", cfg.DisplayTitle},
      {"DisplayTerms", cfg.DisplayTerms}, {"DisplayScore", cfg.DisplayScore},
      {"DisplayURL", cfg.DisplayURL}, {"DisplayFilesize", cfg.DisplayFilesize},
  };
  for (const IntItem& item : first) printInt(item.name, item.value);
  printText("LinkTarget", cfg.LinkTarget);
  printInt("UseVeskImage", cfg.UseVeskImage);
  printText("Version", cfg.Version);
  const IntItem second[] = {
      {"WordSplit", cfg.WordSplit}, {"SearchAsSubstring", cfg.SearchAsSubstring},
      {"ToLowerSearchWords", cfg.ToLowerSearchWords}, {"ContextSize", cfg.ContextSize},
      {"MaxContextKeywords", cfg.MaxContextKeywords}, {"AllowExactPhrase", cfg.AllowExactPhrase},
      {"MaxContextSeeks", cfg.MaxContextSeeks}, {"MaxSearchTime", cfg.MaxSearchTime},
  };
  for (const IntItem& item : second) printInt(item.name, item.value);
  printText("WordJoinChars", cfg.WordJoinChars);
  const IntItem third[] = {
      {"Spelling", cfg.Spelling}, {"SpellingWhenLessThan", cfg.SpellingWhenLessThan},
      {"Recommended", cfg.Recommended}, {"RecommendedMax", cfg.RecommendedMax},
      {"UseCats", cfg.UseCats}, {"SearchMultiCats", cfg.SearchMultiCats},
      {"XMLHighlight", cfg.XMLHighlight},
  };
  for (const IntItem& item : third) printInt(item.name, item.value);
  if (cfg.UseCats == 1) {
    printInt("NumCats", cfg.NumCats);
    // A null name is printed as an empty element and not skipped, so an element's position still
    // equals its category number.
    for (int32_t i = 0; i < g_Search.categoryNameCount; ++i)
      PrintFormatted("<vesk:category>%s</vesk:category>\n",
                     XmlEscaped(g_Search.categoryNames[i] ? g_Search.categoryNames[i] : "").c_str());
  }
  printInt("MapAccents", cfg.MapAccents);
  // The entries of a table are written one after another without a separator. Both loops run to
  // accentCount, as the two tables have equal length.
  if (g_Search.accentCount > 0) {
    PrintText("<vesk:setting name=\"AccentChars\">");
    for (int32_t i = 0; i < g_Search.accentCount; ++i) PrintText(XmlEscaped(g_Search.accentChars[i]).c_str());
    PrintText("</vesk:setting>\n");
    PrintText("<vesk:setting name=\"NormalChars\">");
    for (int32_t i = 0; i < g_Search.accentCount; ++i) PrintText(XmlEscaped(g_Search.normalChars[i]).c_str());
    PrintText("</vesk:setting>\n");
  }
}
