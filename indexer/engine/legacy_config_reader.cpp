/*
 * Turns an older-format configuration file into settings in the global g_Config, in one forward
 * pass. ReadLegacyConfigFile checks the five-byte mark, then ReadSections calls small readers, one
 * per section or group of sections. They share one LegacySections object, whose current header is
 * the only lookahead: a reader that recognises it takes the value lines and leaves the next header
 * behind, while one that does not leaves it in place. The calls must therefore follow the order of
 * the sections in the file. A Fail unwinds to ReadLegacyConfigFile, which logs the reason and
 * returns false; settings stored before it stay in g_Config.
 */
#include "indexer/engine/legacy_config_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/config_line_reader.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/config_value.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

namespace {

// A fatal format error leaves through this throw. The catch in ReadLegacyConfigFile logs the
// message and closes the file, so the readers only have to hold their allocations in owning
// pointers.
[[noreturn]] void Fail(const char* message) { throw ConfigLoadError{message}; }

// The current section header and the lines behind it.
class LegacySections {
 public:
  explicit LegacySections(ConfigLineReader& lines) : lines_(lines) {}

  // Readers also call this directly when they meet a '[' line while looking for a value. That line
  // is already consumed, so it has to become the header here or its section would be lost. Null
  // marks the end of the file, after which Holds is false for every name.
  void SetHeader(const char* line) {
    present_ = line != nullptr;
    header_ = line != nullptr ? line : "";
    upper_ = header_;
    for (char& ch : upper_) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  // Reads the next line as the header (none at the end of the file).
  void Advance() { SetHeader(lines_.Next()); }
  bool AtEnd() const { return !present_; }
  // True when the header holds name (a-z compared as A-Z).
  bool Holds(const char* name) const { return present_ && upper_.find(name) != std::string::npos; }
  const std::string& Header() const { return header_; }

  // The next line, or null at the end of the file.
  const char* Line() { return lines_.Next(); }
  // The next line; "" at the end of the file.
  const char* Value() {
    // A missing value counts as an empty one here; Required is for values whose absence must end
    // the load.
    const char* line = lines_.Next();
    return line != nullptr ? line : "";
  }
  // The next line, which must exist.
  const char* Required(const char* message) {
    const char* line = lines_.Next();
    if (line == nullptr) Fail(message);
    return line;
  }

 private:
  // Borrowed, not owned: the line reader must outlive this object.
  ConfigLineReader& lines_;
  std::string header_;
  // Upper-case copy that Holds searches, so the names passed to Holds must be in capitals. The
  // search is for a substring: brackets need no stripping, and one header can carry several words.
  std::string upper_;
  // Tells the end of the file from an empty header line, since both leave header_ empty.
  bool present_ = false;
};

IndexerConfig& C() { return g_Config; }

void SetText(char* field, size_t maxLen, const char* value) { CopyConfigText(field, value, maxLen); }

// A number by the bound rule the current format gives its key.
void SetNumber(const char* key, const char* value) {
  // A key without a table row stores nothing, so the field keeps the value it had.
  const ConfigKeyDef* row = FindConfigKey(key);
  if (row != nullptr) SetConfigInt(*row, value);
}

// A section that is a flag: present on, absent off (or the reverse).
void Flag(LegacySections& s, const char* name, uint8_t& field, bool presentMeansOn = true) {
  // A flag section has no value lines, so the line right after it is the next header. With
  // presentMeansOn false, as for DONOTSKIPUNDERSCORE, a present section stores 0 and an absent one
  // stores 1.
  bool present = s.Holds(name);
  field = present == presentMeansOn ? 1 : 0;
  if (present) s.Advance();
}

// A section with one number; absent gives the default.
void Number(LegacySections& s, const char* name, const char* key, int32_t& field,
            int32_t absent) {
  // The default goes straight into field, but a value from the file is stored through the table
  // row of key. Both must therefore name the same setting, or the value would land elsewhere.
  if (!s.Holds(name)) {
    field = absent;
    return;
  }
  SetNumber(key, s.Value());
  s.Advance();
}

// A section with one text; absent gives the default.
void Text(LegacySections& s, const char* name, char* field, size_t maxLen, const char* absent) {
  // The default is only for an absent section: a present one with an empty value line passes on
  // that empty text.
  if (!s.Holds(name)) {
    SetText(field, maxLen, absent);
    return;
  }
  SetText(field, maxLen, s.Value());
  s.Advance();
}

// Unlike Text, an absent section ends the load. Only the header is compulsory, though: at the end
// of the file Value supplies an empty text.
void Required(LegacySections& s, const char* name, char* field, size_t maxLen,
              const char* message) {
  if (!s.Holds(name)) Fail(message);
  SetText(field, maxLen, s.Value());
  s.Advance();
}

// The output kind is in the header's name, not in a value. When none of the three names is there,
// PHP is chosen and the header stays for the next section, so that branch returns before the final
// Advance.
void ReadOutput(LegacySections& s) {
  IndexerConfig& c = C();
  if (s.Holds("OUTPUT_JSFILE")) {
    c.Output = kOutputJSFILE;
  } else if (s.Holds("OUTPUT_ASP")) {
    c.Output = kOutputASP;
  } else if (s.Holds("OUTPUT_CGI")) {
    c.Output = kOutputCGI;
    c.OutputOS = 0;
    const char* line = s.Line();
    // The number after OUTPUT_CGI is optional. A '[' here is already the following header, so it
    // becomes the current one and Advance is skipped; otherwise that section would be jumped over.
    if (line != nullptr && line[0] == '[') {
      s.SetHeader(line);
      return;
    }
    if (line != nullptr) {
      int32_t os = ParseConfigInt(line);
      // Only 0 to 2 are accepted: a line with 5 stores 0.
      c.OutputOS = os >= 0 && os <= 2 ? os : 0;
    }
  } else {
    c.Output = kOutputPHP;
    return;
  }
  s.Advance();
}

void ReadLogOptions(LegacySections& s) {
  if (!s.Holds("LOGOPTIONS")) return;
  // Flags that the section names; the header line itself lists them.
  static const char* const kNames[] = {"SCANNED", "SKIPPED", "INIT",    "DOWNLOAD", "UPLOAD",
                                       "FILEIO",  "PLUGIN",  "INFO",    "ERROR",    "WARNING",
                                       "QUEUE",   "SUMMARY", "THREAD",  "BROKEN"};
  // All flags are cleared first, so the header acts as a complete list: [LOGOPTIONS ERROR WARNING]
  // turns on at most those two. Without the section the function has already returned and the
  // flags keep their earlier values.
  for (uint32_t i = 0; i < kLogOptionNames.count; ++i) {
    *ConfigFieldU8(&C(), kLogOptionNames.names[i].offset) = 0;
  }
  for (const char* name : kNames) {
    if (!s.Holds(name)) continue;
    // The match looks at the first readCount entries of the table, whereas the clearing above
    // covers count entries.
    for (uint32_t i = 0; i < kLogOptionNames.readCount; ++i) {
      if (strcmp(kLogOptionNames.names[i].name, name) == 0) {
        *ConfigFieldU8(&C(), kLogOptionNames.names[i].offset) = 1;
      }
    }
  }
  s.Advance();
}

void ReadCodePage(LegacySections& s) {
  IndexerConfig& c = C();
  // 1252 stands unless a code page from kCharsetTable replaces it; a number outside the table is
  // ignored. ENCODING is tested after CODEPAGE, so it wins when a file has both and its name is
  // known.
  c.Codepage = 1252;
  if (s.Holds("CODEPAGE")) {
    int32_t page = ParseConfigInt(s.Value());
    for (size_t i = 0; i < kCharsetCount; ++i) {
      if (kCharsetTable[i].CodePage == page) c.Codepage = page;
    }
    s.Advance();
  }
  // A charset name of the charset table selects its code page; other names
  // leave the code page as it is.
  if (s.Holds("ENCODING")) {
    int32_t page = CodePageFromCharsetName(s.Value());
    for (size_t i = 0; i < kCharsetCount; ++i) {
      if (page != 0 && kCharsetTable[i].CodePage == page) c.Codepage = page;
    }
    s.Advance();
  }
}

void ReadMapAccents(LegacySections& s) {
  IndexerConfig& c = C();
  if (!s.Holds("MAPACCENTS")) {
    c.MapAccents = 0;
    return;
  }
  // The header switches the mapping on and also lists the exceptions, so all kinds start at 1 and
  // are then taken out: [MAPACCENTS NOUMLAUTS] gives accents 1, umlauts 0, ligatures 1. The words
  // must be tested before Advance replaces the header.
  c.MapAccents = c.MapAccentsAccents = c.MapAccentsUmlauts = c.MapAccentsLigatures = 1;
  if (s.Holds("NOACCENTS")) c.MapAccentsAccents = 0;
  if (s.Holds("NOUMLAUTS")) c.MapAccentsUmlauts = 0;
  if (s.Holds("NOLIGATURES")) c.MapAccentsLigatures = 0;
  s.Advance();
}

void ReadResultFormat(LegacySections& s) {
  if (!s.Holds("RESULTFORMAT")) return;
  IndexerConfig& c = C();
  // One number stands for a combination of display flags. The cases clear flags but set none, so
  // the outcome builds on the values from before the load: 1 leaves DisplayMetaDesc as it was, 2
  // leaves DisplayContext, and a number such as 3 clears nothing.
  switch (ParseConfigInt(s.Value())) {
    case 0:
      c.DisplayMetaDesc = c.DisplayContext = c.DisplayDate = 0;
      break;
    case 1:
      c.DisplayContext = c.DisplayDate = 0;
      break;
    case 2:
      c.DisplayMetaDesc = c.DisplayDate = 0;
      break;
    default:
      break;
  }
  s.Advance();
}

void ReadSearchOptions(LegacySections& s) {
  IndexerConfig& c = C();
  Flag(s, "DONOTSKIPUNDERSCORE", c.SkipUnderscore, false);
  Number(s, "MINWORDLEN", "#MINWORDLEN", c.MinWordLen, 2);
  Number(s, "FORMFORMAT", "#FORMFORMAT", c.FormFormat, 2);
  ReadResultFormat(s);
  c.Highlighting = s.Holds("HIGHLIGHTING") ? 1 : 0;
  if (c.Highlighting) {
    s.Value();  // the section's one line carries nothing that is kept
    s.Advance();
  }
  // Taken before Text runs, because Text moves past the header when LOGGING is present and the
  // name could then no longer be tested.
  c.Logging = s.Holds("LOGGING") ? 1 : 0;
  Text(s, "LOGGING", c.LoggingFile, kCfgPathLen, "./logs/searchwords.log");
  Flag(s, "TIMING", c.Timing);
  Flag(s, "DEFAULT_TO_AND", c.DefaultToAnd);
  // Overrides the IndexMetaDesc value that ReadSections stored from NOMETADESC. Without this
  // section the four flags are left alone.
  if (s.Holds("INDEXMETAONLY")) {
    c.IndexMetaDesc = c.IndexKeywords = c.IndexTitle = 1;
    c.IndexFilename = 0;
    s.Advance();
  }
  Number(s, "CONTEXTSIZE", "#CONTEXTSIZE", c.ContextSize, 30);
  c.AllowExactPhrase = s.Holds("EXACTPHRASE") ? 1 : 0;
  // Stands when the section is absent; AllowExactPhrase records whether it was there.
  c.ExactPhrase = 500;
  if (c.AllowExactPhrase) {
    c.ExactPhrase = ParseConfigInt(s.Value());
    s.Advance();
  }
  Text(s, "LINKTARGET", c.LinkTarget, kCfgUrlLen, "");
  Flag(s, "SEARCHASSUBSTRING", c.SearchAsSubstring);
  Flag(s, "NO_TOLOWER", c.NoToLower);
  Flag(s, "NOVESKINFO", c.VeskInfo, false);
  Flag(s, "USEDATETIME", c.UseDateTime);
  Text(s, "WORDJOINCHARS", c.WordJoinChars, 15, "._-'");
  Text(s, "LINKBACKURL", c.LinkBackURL, kCfgUrlLen, "");
  Text(s, "REPORTLOGFILE", c.ReportLogFile, kCfgPathLen, "");
}

// A report section: given with its value, or not given with the default.
void Report(LegacySections& s, const char* name, int32_t& field, uint8_t& given,
            int32_t absent) {
  // Keeps apart what field alone cannot show: a file that states 3 for REPORT_TOP10 and one that
  // omits the section both store 3, but only the first sets given to 1.
  given = s.Holds(name) ? 1 : 0;
  field = absent;
  if (given) {
    field = ParseConfigInt(s.Value());
    s.Advance();
  }
}

void ReadReports(LegacySections& s) {
  IndexerConfig& c = C();
  Report(s, "REPORT_TOP10", c.ReportTop10, c.ReportTop10Given, 3);
  Report(s, "REPORT_TOPNR", c.ReportTopNr, c.ReportTopNrGiven, 3);
  Report(s, "REPORT_DAY", c.ReportDay, c.ReportDayGiven, 3);
  Number(s, "REPORT_DAY_TYPE", "#REPORT_DAY_TYPE", c.ReportDayType, 0);
  Report(s, "REPORT_WEEK", c.ReportWeek, c.ReportWeekGiven, 2);
  Number(s, "REPORT_WEEK_TYPE", "#REPORT_WEEK_TYPE", c.ReportWeekType, 0);
  Report(s, "REPORT_MONTH", c.ReportMonth, c.ReportMonthGiven, 3);
  Number(s, "REPORT_MONTH_TYPE", "#REPORT_MONTH_TYPE", c.ReportMonthType, 0);
}

void ReadWeightsAndPaths(LegacySections& s) {
  IndexerConfig& c = C();
  // Zero is the result for a file without the section. With it, three value lines follow by
  // position: title, desc, keywords.
  c.WordWeightTitle = c.WordWeightDesc = c.WordWeightKeywords = 0;
  if (s.Holds("WORDWEIGHTING")) {
    SetNumber("#WORDWEIGHT_TITLE", s.Value());
    SetNumber("#WORDWEIGHT_DESC", s.Value());
    SetNumber("#WORDWEIGHT_KEYWORDS", s.Value());
    s.Advance();
  }
  c.UseSrcPath = s.Holds("USESRCPATH") ? 1 : 0;
  // Two value lines follow by position, the script path and then the template path. The MessageBox
  // call only writes to the log, so the load does not wait for an answer.
  if (c.UseSrcPath) {
    SetText(c.SrcPathScript, kCfgPathLen, s.Value());
    SetText(c.SrcPathTemplate, kCfgPathLen, s.Value());
    MessageBox(nullptr,
               "You are using a VCFG file from an older version of Vesk (Version 3.1 or "
               "earlier)\nwhich specifies a custom path for the source script.\n\nPlease note "
               "that this script needs to be updated with the current version.\nOlder versions "
               "of the search script will not work with the new index data generated.",
               "Warning: Custom script path defined for old VCFG file");
    s.Advance();
  }
}

void ReadAccount(LegacySections& s) {
  IndexerConfig& c = C();
  Flag(s, "USE-AUTH", c.UseAuth);
  c.AuthUser[0] = c.AuthPassword[0] = '\0';
  if (!s.Holds("AUTHINFO")) {
    // USE-AUTH alone is not enough: without an AUTHINFO section the flag read above is turned off
    // again.
    c.UseAuth = 0;
    return;
  }
  const char* user = s.Line();
  if (user != nullptr && user[0] != '\0') {
    SetText(c.AuthUser, kCfgNameLen, user);
    // The password line is read only behind a non-empty user line. The user is copied into the
    // settings before this next line is fetched, and ScramblePassword then works on the stored
    // copy of the password.
    const char* password = s.Line();
    if (password != nullptr && password[0] != '\0') {
      SetText(c.AuthPassword, kCfgNameLen, password);
      ScramblePassword(c.AuthPassword);
    }
  }
  s.Advance();
}

void ReadFtp(LegacySections& s) {
  IndexerConfig& c = C();
  // Defaults are stored before the header test, so a file without FTPINFO ends up with empty
  // texts, port 21 and the three flags off.
  c.FtpServer[0] = c.FtpUser[0] = c.FtpPassword[0] = c.FtpUploadPath[0] = '\0';
  c.FtpPort = 21;
  c.FtpAuto = c.FtpNoTemplate = c.FtpRenameTmp = 0;
  if (!s.Holds("FTPINFO")) return;
  // Once the section is present, its five lines are read by position: server, port, user,
  // password, upload path. An empty line still counts as a line; only the end of the file fails.
  SetText(c.FtpServer, kCfgUrlLen, s.Required("Missing FTP information"));
  int32_t port = ParseConfigInt(s.Required("Missing FTP server information"));
  c.FtpPort = port <= 0 ? 21 : port;
  SetText(c.FtpUser, 100, s.Required("Missing FTP login information"));
  SetText(c.FtpPassword, 40, s.Required("Missing FTP login information"));
  ScramblePassword(c.FtpPassword);
  SetText(c.FtpUploadPath, kCfgPathLen, s.Required("Missing FTP upload path"));
  // A header must follow the upload path. A file that ended here could not load anyway, since
  // later sections such as EXTENSIONS are compulsory.
  s.SetHeader(s.Required("Missing information after FTP info"));
  if (s.Holds("FTPAUTO")) {
    c.FtpAuto = 1;
    s.Advance();
  }
}

// The description-file or meta-data flags of the eight document kinds of
// the older format.
void ReadPluginKinds(LegacySections& s, const char* name, bool meta) {
  IndexerConfig& c = C();
  uint8_t* const desc[] = {&c.PluginPdfDescFile, &c.PluginDocDescFile, &c.PluginXlsDescFile,
                           &c.PluginPptDescFile, &c.PluginRtfDescFile, &c.PluginDjvuDescFile,
                           &c.PluginSwfDescFile, &c.PluginWpdDescFile};
  uint8_t* const data[] = {&c.PluginPdfMeta, &c.PluginDocMeta, &c.PluginXlsMeta,
                           &c.PluginPptMeta, &c.PluginRtfMeta, &c.PluginDjvuMeta,
                           &c.PluginSwfMeta, &c.PluginWpdMeta};
  uint8_t on = s.Holds(name) ? 1 : 0;
  // One section sets all eight kinds alike. Both arrays must keep the same length: with different
  // lengths the conditional would yield a plain pointer, and this loop would not compile.
  for (uint8_t* flag : meta ? data : desc) *flag = on;
  if (on) s.Advance();
}

// Describes one limit section for ReadLimit. The missing text ends the load when the file stops
// behind the header; the refused text is only logged.
struct LegacyLimit {
  const char* name;
  const char* key;        // the current format's key: its bounds
  const char* missing;
  const char* refused;
};

// One limit section; true when a valid value was stored.
bool ReadLimit(LegacySections& s, const LegacyLimit& limit) {
  // False stands for an absent section as well as for a refused value, and in both cases the
  // setting keeps its earlier value.
  if (!s.Holds(limit.name)) return false;
  const char* line = s.Required(limit.missing);
  // A '[' in the number's place means that the value was left out. It counts as 0 in the range
  // check, and the line becomes the current header below instead of being read past.
  bool header = line[0] == '[';
  bool stored = false;
  if (strcmp(limit.key, "#MAXFILESIZE_LIMIT") == 0) {
    // Parsed in 64 bits because the field is an unsigned 32-bit number: 3000000000 would not fit
    // an int32_t. The range check comes before the narrowing cast.
    int64_t size = header ? 0 : ParseConfigInt64(line);
    stored = size > 0 && size <= static_cast<int64_t>(kMaxFileSizeLimitCap);
    if (stored) C().MaxFileSizeLimit = static_cast<uint32_t>(size);
  } else {
    const ConfigKeyDef* row = FindConfigKey(limit.key);
    int32_t n = header ? 0 : ParseConfigInt(line);
    // Checked here and not through SetNumber, which returns nothing: the caller has to know
    // whether a value was stored.
    stored = row != nullptr && n >= row->min && n <= row->max;
    if (stored) *ConfigFieldI32(&C(), row->offset) = n;
  }
  if (!stored) LogMessage(limit.refused, LOG_INIT);
  if (header) {
    s.SetHeader(line);
  } else {
    s.Advance();
  }
  return stored;
}

void ReadLimits(LegacySections& s) {
  static const LegacyLimit kLimits[] = {
      {"MAXPAGES_LIMIT", "#MAXPAGES_LIMIT", "Missing max files limit defined in .vcfg file",
       "Invalid max files defined in .vcfg file. Setting skipped."},
      {"MAXWORDS_LIMIT", "#MAXWORDS_LIMIT", "Missing max words limit defined in .vcfg file",
       "Invalid max words defined in .vcfg file. Setting skipped."},
      {"MAXFILESIZE_LIMIT", "#MAXFILESIZE_LIMIT",
       "Missing max file size limit defined in .vcfg file",
       "Max file size defined in .vcfg file invalid. Setting skipped."},
      {"DESCLENGTH_LIMIT", "#DESCLENGTH_LIMIT",
       "Missing description length limit value defined in .vcfg file",
       "Description length defined in .vcfg file invalid. Setting skipped."},
  };
  // The results can be ignored, as ReadLimit has already logged a refused value.
  for (const LegacyLimit& limit : kLimits) ReadLimit(s, limit);
  static const LegacyLimit kPerStartPoint = {
      "MAXPAGES_PER_STARTPT_LIMIT", "#MAXPAGES_PER_STARTPT_LIMIT",
      "Missing max files (per start point) value defined in .vcfg file",
      "Invalid max files (per start point) defined in .vcfg file. Setting skipped."};
  IndexerConfig& c = C();
  if (s.Holds(kPerStartPoint.name)) {
    if (ReadLimit(s, kPerStartPoint)) c.UseMaxPagesPerStartPtLimit = 1;
  } else {
    c.UseMaxPagesPerStartPtLimit = 0;
    // Without its own section the per-start-point limit copies the overall one, so this has to run
    // after the loop above has settled MaxPagesLimit. If that loop stored 500, this becomes 500
    // too.
    c.MaxPagesPerStartPtLimit = c.MaxPagesLimit;
  }
}

void ReadExtensions(LegacySections& s) {
  while (!s.AtEnd() && !s.Holds("EXTENSIONS")) s.Advance();
  // The loop above skips whatever stands before the extensions. Up to this point an unrecognised
  // line stays current, and the sections tested against it count as absent.
  if (s.AtEnd()) Fail("Could not find expected [EXTENSIONS] section");
  g_ScanExtensionCount = 0;
  for (;;) {
    // The end of the file is an error here, because the list needs a following header to close it.
    const char* line = s.Required("Invalid settings for file extensions");
    if (line[0] == '[') {
      s.SetHeader(line);
      return;
    }
    if (g_ScanExtensionCount >= static_cast<uint32_t>(kMaxScanExtensions)) {
      continue;  // a full table takes no more; the list still ends at its header
    }
    size_t length = strlen(line);
    // An entry needs a leading dot and at least one more character: ".htm" passes, while "htm" and
    // "." are skipped without a message.
    if (length > 256 || line[0] != '.' || length <= 1) continue;
    if (IsUnsupportedExtension(line)) {
      char text[1024];
      snprintf(text, sizeof text,
               "An entry in the extensions list (%s) is recognised as an unsupported file "
               "format.\n\nVesk supports several non-HTML file formats via the use of "
               "plug-ins.\nIf this is a plugin supported file format, make sure you have "
               "downloaded and\ncorrectly installed the appropriate plugin from our "
               "website.\n\nCheck the Users Guide for more information.",
               line);
      MessageBox(nullptr, text, "Invalid entry in extension list");
      continue;
    }
    int32_t index = AddScanExtension(line, nullptr);
    // A negative index must not reach the row access below, so such an entry is passed over.
    if (index < 0) continue;
    ScanExtensionEntry& row = g_Config.ScanExtensions[index];
    // The older format names no type: the extension's usual one is taken.
    row.FileType = GetFileTypeFromExtension(row.Extension);
    row.UseThumbs = 0;
    row.ThumbsPath[0] = row.ThumbsExt[0] = row.ThumbsPrefix[0] = row.ThumbsPostfix[0] = '\0';
  }
}

// Lines of ';'-separated pieces up to a header; each non-empty line adds a
// start point. Returns the new list.
StartURLList* ReadStartPoints(LegacySections& s, bool withType) {
  // Owned here until the release at the end, so an exception on the way frees the list. After that
  // the caller owns it.
  std::unique_ptr<StartURLList> list(new StartURLList);
  for (;;) {
    const char* line = s.Line();
    if (line == nullptr) {
      s.SetHeader(nullptr);
      break;
    }
    if (line[0] == '[') {
      s.SetHeader(line);
      break;
    }
    // strtok_r writes into its input, hence the copy. Pieces after the third are ignored, and a
    // run of ';' counts as one separator, so "A;;B" yields just A and B.
    std::string copy(line);
    char* pieces[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    char* rest = nullptr;
    for (char* p = strtok_r(&copy[0], ";", &rest); p != nullptr && count < 3;
         p = strtok_r(nullptr, ";", &rest)) {
      pieces[count++] = p;
    }
    if (pieces[0] == nullptr) {
      s.Advance();  // a line without a start point ends the list
      break;
    }
    char url[kCfgUrlLen + 1];
    CopyConfigText(url, pieces[0], kCfgUrlLen);
    int32_t type = 0;
    // With a type the pieces are start point, type, base; without one they are start point, base.
    // "A;2;B" gives type 2 and base B, while "A;9" gives type 0, because only 0 to 6 are accepted.
    const char* base = withType ? pieces[2] : pieces[1];
    if (withType && pieces[1] != nullptr) type = ParseConfigInt(pieces[1]);
    if (type < 0 || type > 6) type = 0;
    char baseURL[kMaxUrl];
    // A missing base comes from the folder part of the start point, or from the whole start point
    // when GetFolderPart fails. In the form without a type it is left empty.
    if (base != nullptr) {
      CopyConfigText(baseURL, base, kCfgUrlLen);
    } else if (!withType || !GetFolderPart(url, baseURL, false)) {
      CopyConfigText(baseURL, withType ? url : "", kCfgUrlLen);
    }
    list->AddUrl(url, type, nullptr, baseURL, 0, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0);
  }
  return list.release();
}

void ReadStartLists(LegacySections& s) {
  IndexerConfig& c = C();
  // Earlier lists are freed and their pointers cleared before any reading, so neither an absent
  // section nor a failed load leaves a pointer to freed memory.
  delete c.AddStartURLs;
  c.AddStartURLs = nullptr;
  delete c.AddStartDirs;
  c.AddStartDirs = nullptr;
  if (s.Holds("OTHER_BASEURLS")) c.AddStartURLs = ReadStartPoints(s, true);
  if (s.Holds("OTHER_STARTDIRS")) c.AddStartDirs = ReadStartPoints(s, false);
}

// Rows of one text each up to a header; rows past the table's room are
// dropped. The row behind the last filled one is emptied.
template <typename Row, size_t N>
void ReadRows(LegacySections& s, const char* name, const char* missing, Row (&rows)[N],
              size_t maxRows, char* (*text)(Row&), size_t textLen) {
  // The section must be there but may have no rows: a header right behind it gives a table whose
  // first row is empty.
  if (!s.Holds(name)) Fail(missing);
  size_t filled = 0;
  for (;;) {
    const char* line = s.Line();
    if (line == nullptr || line[0] == '[') {
      s.SetHeader(line);
      break;
    }
    // Extra rows are still read, since the loop has to reach the next header.
    if (filled < maxRows) CopyConfigText(text(rows[filled++]), line, textLen);
  }
  // The callers pass one less than the table's row constant as maxRows, which leaves room for this
  // end row: of 10 rows at most 9 are filled, and index 9 is the end.
  text(rows[filled])[0] = '\0';
}

void ReadCategories(LegacySections& s) {
  IndexerConfig& c = C();
  c.UseCats = s.Holds("USECATS") ? 1 : 0;
  // This name survives only when the file ends right after USECATS. Otherwise the first line of
  // CATEGORIES replaces it, or the load fails.
  CopyConfigText(c.DefCatName, "Misc.", kCfgNameLen);
  c.UseDefCatName = 1;
  if (c.UseCats) {
    s.Advance();
    if (s.AtEnd()) return;  // a file may end after [USECATS]
  }
  if (!s.Holds("CATEGORIES")) Fail("Could not find expected [CATEGORIES] section");
  const char* name = s.Line();
  if (name == nullptr || name[0] == '\0') Fail("Invalid [CATEGORIES] syntax");
  CopyConfigText(c.DefCatName, name, kCfgNameLen);
  // Only the first two semicolons split a line: "News;/news/;Daily;all" gives the name News, the
  // pattern /news/ and the description "Daily;all". A line without a semicolon is just a name.
  for (const char* line = s.Line(); line != nullptr && line[0] != '\0' && line[0] != '[';
       line = s.Line()) {
    const char* firstSemi = strchr(line, ';');
    size_t nameLength = firstSemi != nullptr ? static_cast<size_t>(firstSemi - line) : strlen(line);
    if (nameLength == 0) Fail("Incorrect categories syntax (no category name specified)");
    // Held by unique_ptr until AppendCategoryNode receives it, so an exception during the copies
    // cannot leak the node.
    std::unique_ptr<CategoryNode> node(new CategoryNode);
    InitCategoryNode(node.get());
    CopyConfigText(node->Name, std::string(line, nameLength).c_str(), kCfgNameLen);
    if (firstSemi != nullptr) {
      const char* pattern = firstSemi + 1;
      const char* secondSemi = strchr(pattern, ';');
      size_t patternLength =
          secondSemi != nullptr ? static_cast<size_t>(secondSemi - pattern) : strlen(pattern);
      CopyConfigText(node->Pattern, std::string(pattern, patternLength).c_str(), kCfgUrlLen);
      if (secondSemi != nullptr) CopyConfigText(node->Description, secondSemi + 1, 1000);
    }
    node->Option = 0;
    AppendCategoryNode(c.Categories, node.release());
  }
}

// This and the next function tell ReadRows which member of a row holds its text, so one template
// serves both tables.
char* SkipPageText(SkipPageEntry& row) { return row.Pattern; }
char* SkipWordText(SkipWordEntry& row) { return row.Word; }

// The call order is the section order of the format. With [BEEP-ON-FINISH] as the current header,
// USE-CRC stores 0 and the header waits for the next call. A header that comes too late for its
// own call blocks the optional sections behind it until ReadExtensions skips ahead.
void ReadSections(LegacySections& s) {
  IndexerConfig& c = C();
  Required(s, "STARTDIR", c.StartDir, kCfgDirLen, "Could not find expected [STARTDIR] section.");
  Required(s, "SPIDERURL", c.SpiderURL, kCfgUrlLen,
           "Could not find expected [SPIDERURL] section.");
  Required(s, "BASEURL", c.BaseURL, kCfgUrlLen, "Could not find expected [BASEURL] section.");
  Required(s, "OUTDIR", c.OutDir, kCfgDirLen, "Could not find expected [OUTDIR] section.");
  Number(s, "SPIDERURLTYPE", "#SPIDERURLTYPE", c.SpiderURLType, 0);
  Flag(s, "USE-CRC", c.UseCRC);
  Flag(s, "BEEP-ON-FINISH", c.BeepOnFinish);
  ReadOutput(s);
  Flag(s, "VERBOSE", c.Verbose);
  ReadLogOptions(s);
  Flag(s, "SCAN_NOEXTENSION", c.ScanNoExtension);
  Flag(s, "NOMETADESC", c.IndexMetaDesc, false);
  Flag(s, "USE-UTF8", c.UseUTF8);
  ReadCodePage(s);
  ReadMapAccents(s);
  ReadSearchOptions(s);
  ReadReports(s);
  ReadWeightsAndPaths(s);
  ReadAccount(s);
  ReadFtp(s);
  ReadPluginKinds(s, "USE-DESCFILES", false);
  ReadPluginKinds(s, "USE-PLUGINMETA", true);
  ReadLimits(s);
  ReadExtensions(s);
  ReadStartLists(s);
  ReadRows(s, "SKIPPAGES", "Could not find expected [SKIPPAGES] section", c.SkipPages,
           kSkipPageRows - 1, SkipPageText, kCfgPathLen);
  ReadRows(s, "SKIPWORDS", "Could not find expected [SKIPWORDS] section", c.SkipWords,
           kSkipWordRows - 1, SkipWordText, 35);
  ReadCategories(s);
}

}  // namespace

bool ReadLegacyConfigFile(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  char mark[5];
  size_t got = fread(mark, 1, sizeof mark, file);
  try {
    // Tested inside the try block, so that an empty or very short file is logged like other format
    // errors.
    if (got < sizeof mark) Fail("Unable to check version control of .vcfg file format");
    if (memcmp(mark, "__2_1", 5) != 0 && memcmp(mark, "__3_0", 5) != 0) {
      if (mark[0] == '_' && mark[1] == '_') {
        Fail("Invalid VCFG file format. Possible single-byte (ANSI) file when double-byte "
             "(Unicode) is expected.");
      }
      Fail("Could not find expected [STARTDIR] section.");
    }
    // Both objects live inside the try block, so they are gone before either fclose runs.
    ConfigLineReader lines(file, false);
    LegacySections sections(lines);
    sections.Advance();  // the rest of the first line is the first header
    ReadSections(sections);
  } catch (const ConfigLoadError& error) {
    LogConfigLoadFailure(path, error.message.c_str());
    fclose(file);
    return false;
  }
  fclose(file);
  return true;
}
