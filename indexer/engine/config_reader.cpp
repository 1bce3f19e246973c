/*
 * Turns a configuration file into g_Config and a few globals beside it. ReadConfigFile finds the
 * encoding and version, resets the settings and passes each further line to ReadLine, which
 * applies the first matching row of the key table or hands the line to the plugin settings.
 * Sections and account keys pull their extra lines from the same ConfigLineReader, so a handler
 * that takes one line too many or too few shifts everything behind it. A malformed section throws
 * ConfigLoadError, which ReadConfigFile logs and turns into false. Files without a known version
 * mark go to the legacy reader.
 */
#include "indexer/engine/config_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/config_line_reader.h"
#include "indexer/engine/config_value.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/legacy_config_reader.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/plugin_settings.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

// Where the unsupported-extension message sends the user for converters.
static const char kConverterDownloadURL[] = "https://www.example.com/vesk/converters/";

// A plain prefix test that returns the text behind the key, so a key without a value gives "" and
// not null: "#DLTHREADS:4" matched with "#DLTHREADS:" gives "4".
const char* MatchConfigKey(const char* line, const char* key) {
  if (line == nullptr || key == nullptr) return nullptr;
  size_t n = strlen(key);
  return strncmp(line, key, n) == 0 ? line + n : nullptr;
}

// XOR with one fixed byte is its own inverse: the call that scrambles a text also restores it, so
// a text must pass through here once per direction.
void ScramblePassword(char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ kPasswordScrambleByte);
  }
}

// Says which setting refused which value and what the setting holds now.
void LogRefusedValue(const ConfigKeyDef& key, const char* value, const char* outcome) {
  size_t name = strlen(key.key);
  // The colon is part of the key but not of the name shown: "#DLTHREADS:" is logged as
  // "#DLTHREADS".
  if (name > 0 && key.key[name - 1] == ':') --name;
  while (*value == ' ' || *value == '\t') ++value;
  LogPrintf(LOG_WARNING, "Setting %.*s refused: %.40s is outside %d to %d; %s", static_cast<int>(name),
            key.key, value, key.min, key.max, outcome);
}

// Stores a number under its row's bound rule. With bounds 1 to 10 and the value 25, None stores
// 25, Replace stores the row's replacement, Clamp stores 10, and Ignore returns before the store,
// so the old number remains.
void SetConfigInt(const ConfigKeyDef& key, const char* value) {
  int32_t n = ParseConfigInt(value);  // saturates: a huge value is outside, never wrapped
  bool outside = n < key.min || n > key.max;
  switch (key.bound) {
    case BoundRule::None:
      break;
    case BoundRule::Replace:
      if (outside) {
        char outcome[64];
        snprintf(outcome, sizeof outcome, "%d is used", key.replacement);
        LogRefusedValue(key, value, outcome);
        n = key.replacement;
      }
      break;
    case BoundRule::Ignore:
      if (outside) {
        if (key.refusedMessage != nullptr) {
          LogMessage(key.refusedMessage, LOG_INIT);
        } else {
          LogRefusedValue(key, value, "the setting is left as it was");
        }
        // Leaves before the flag below as well, so a refused value does not switch on the
        // companion flag.
        return;
      }
      break;
    case BoundRule::Clamp:
      if (outside) {
        int32_t clamped = n < key.min ? key.min : key.max;
        char outcome[64];
        snprintf(outcome, sizeof outcome, "%d is used", clamped);
        LogRefusedValue(key, value, outcome);
        n = clamped;
      }
      break;
  }
  *ConfigFieldI32(&g_Config, key.offset) = n;
  // A replaced or clamped number raises the flag too, because something was stored.
  if (key.onFlagOffset != kNoField) *ConfigFieldU8(&g_Config, key.onFlagOffset) = 1;
}

void LogConfigLoadFailure(const char* path, const char* message) {
  LogPrintf(LOG_ERROR, "Failed to load config file: %s", path);
  LogPrintf(LOG_WARNING, "%s", message);
  LogMessage("Please refer to documentation for correct .vcfg file format", LOG_WARNING);
}

namespace {

// Ends the load by exception, so the nested section readers need no return codes; ReadConfigFile
// catches it and closes the file.
[[noreturn]] void Fail(const char* message) { throw ConfigLoadError{message}; }

// A line that must exist; its absence fails the load with message.
const char* Require(ConfigLineReader& reader, const char* message) {
  // The text lies in the reader's buffer, which the next read overwrites, so callers copy or parse
  // it before asking for another line.
  const char* line = reader.Next();
  if (line == nullptr) Fail(message);
  return line;
}

// Splits text in place at any of delimiters, skipping empty pieces (the
// runtime's strtok rule), without hidden state.
class Tokenizer {
 public:
  // The text must be writable and outlive the tokenizer, since tokens point into it. Null is
  // accepted and gives no tokens.
  explicit Tokenizer(char* text) : next_(text) {}
  char* Next(const char* delimiters) {
    if (next_ == nullptr) return nullptr;
    // Leading delimiters are skipped, so empty fields vanish: "a||b" cut at '|' gives "a" and "b".
    // A caller for whom an empty first field matters has to test for it before the first call.
    char* p = next_ + strspn(next_, delimiters);
    if (*p == '\0') {
      next_ = nullptr;
      return nullptr;
    }
    char* end = p + strcspn(p, delimiters);
    if (*end != '\0') {
      *end = '\0';
      // Only the delimiter that ended the token is consumed. After "car" is taken from
      // "car,auto,van", Rest gives "auto,van".
      next_ = end + 1;
    } else {
      next_ = nullptr;
    }
    return p;
  }
  // The text behind the last token's delimiter ("" when none is left).
  char* Rest() {
    // The caller gets a writable pointer to this byte, so it is emptied again on each call.
    empty_[0] = '\0';
    return next_ != nullptr ? next_ : empty_;
  }

 private:
  char* next_;
  char empty_[1] = {'\0'};
};

// ---- single-line settings ------------------------------------------------

// Applies a text rule; false when the value leaves the text as it was.
bool TextRuleTakes(TextRule rule, const char* value, char* field) {
  // A single character counts as no value under the two Short rules: "x" leaves the old text with
  // ShortKeeps and empties it with ShortClears, while Copy and EmptyKeeps store it.
  size_t length = strlen(value);
  switch (rule) {
    case TextRule::Copy:
      return true;
    case TextRule::EmptyKeeps:
      return length > 0;
    case TextRule::ShortKeeps:
      return length > 1;
    case TextRule::ShortClears:
      if (length <= 1) {
        field[0] = '\0';
        // The field is already in its final state, so false keeps the caller from copying the
        // short value over it.
        return false;
      }
      return true;
  }
  return true;
}

// size is the longest text without its terminator; the field itself must hold size + 1 bytes.
void SetText(char* field, size_t size, TextRule rule, const char* value) {
  if (TextRuleTakes(rule, value, field)) CopyConfigText(field, value, size);
}

void SetFlagSet(const ConfigFlagSet& set, const char* value) {
  // Clears each name the reader accepts, older aliases included, so the value is the complete list
  // of what is on and a name left out is turned off.
  for (uint32_t i = 0; i < set.readCount; ++i) *ConfigFieldU8(&g_Config, set.names[i].offset) = 0;
  if (strlen(value) <= 1) return;
  // A second pass, because an alias may share its flag with another name: clearing and setting in
  // one loop could undo a flag just set. The names are searched as substrings, so their order and
  // separators in the value do not matter.
  for (uint32_t i = 0; i < set.readCount; ++i) {
    if (strstr(value, set.names[i].name) != nullptr) {
      *ConfigFieldU8(&g_Config, set.names[i].offset) = 1;
    }
  }
}

// A user name on the key line and its scrambled password on the next.
void ReadAccount(ConfigLineReader& reader, const char* value, char* name, char* password) {
  // With so short a value no second line is read, so the line behind the key is then treated as a
  // setting of its own.
  if (strlen(value) <= 1) return;
  CopyConfigText(name, value, kCfgNameLen);
  // Consumed even when it is empty; an empty password line leaves the previous password in place.
  const char* line = reader.Next();
  if (line != nullptr && line[0] != '\0') {
    CopyConfigText(password, line, kCfgNameLen);
    ScramblePassword(password);
  }
}

void SetMaxFileSize(const char* value) {
  // Compared before narrowing: a huge value must not wrap into range.
  int64_t size = ParseConfigInt64(value);
  // In 32 bits 4294967297 would become 1 and pass as a tiny limit. Both refusals keep the previous
  // limit.
  if (size <= 0) {
    LogMessage("Max file size defined in .vcfg file invalid. Setting skipped.", LOG_INIT);
  } else if (size > kMaxFileSizeLimitCap) {
    LogPrintf(LOG_INIT,
              "Max file size defined in .vcfg file too large (more than %u bytes). Setting "
              "skipped.",
              kMaxFileSizeLimitCap);
  } else {
    g_Config.MaxFileSizeLimit = static_cast<uint32_t>(size);
  }
}

// Handles the keys whose effect goes beyond one plain field. Only the two account keys read a
// further line. Several cases write fields that other keys write too, so the order of keys in the
// file can decide the result.
void SetSpecial(ConfigLineReader& reader, const ConfigKeyDef& key, const char* value) {
  IndexerConfig& c = g_Config;
  switch (key.special) {
    case ConfigSpecial::Output:
      // PHP is the starting point, so an empty or unknown name selects it. If the value holds
      // several names, the first found in the order JSFILE, ASP, CGI wins.
      c.Output = kOutputPHP;
      if (strlen(value) > 1) {
        if (strstr(value, "JSFILE") != nullptr) {
          c.Output = kOutputJSFILE;
        } else if (strstr(value, "ASP") != nullptr) {
          c.Output = kOutputASP;
        } else if (strstr(value, "CGI") != nullptr) {
          c.Output = kOutputCGI;
        }
      }
      break;
    case ConfigSpecial::IsDotNet:
      c.IsDotNet = ParseConfigInt(value) == 1 ? 1 : 0;
      // Switching this on forces CGI output and its companion fields; switching it off restores
      // none of them. An Output key further down the file still replaces the forced format.
      if (c.IsDotNet) {
        c.Output = kOutputCGI;
        c.OutputOS = 0;
        c.DotNetUseFormTags = 1;
        c.DotNetUsePostBacks = 0;
      }
      break;
    case ConfigSpecial::AppDataPath:
      SetText(ProgramFolder, sizeof ProgramFolder - 1, TextRule::ShortKeeps, value);
      BackslashesToSlashes(ProgramFolder);  // a configured path (see NormalizeConfigFilePaths)
      break;
    case ConfigSpecial::TvxTempDataPath:
      SetText(g_TvxTempDataPath, sizeof g_TvxTempDataPath - 1, TextRule::ShortKeeps, value);
      break;
    case ConfigSpecial::MapAccents:
      // All four start on and the value names the exceptions: "NOUMLAUTS" leaves accents and
      // ligatures on. MapAccents itself stays 1 even when all three exceptions are given.
      c.MapAccents = c.MapAccentsAccents = c.MapAccentsUmlauts = c.MapAccentsLigatures = 1;
      if (strlen(value) > 1) {
        if (strstr(value, "NOACCENTS") != nullptr) c.MapAccentsAccents = 0;
        if (strstr(value, "NOUMLAUTS") != nullptr) c.MapAccentsUmlauts = 0;
        if (strstr(value, "NOLIGATURES") != nullptr) c.MapAccentsLigatures = 0;
      }
      break;
    case ConfigSpecial::ExactPhrase: {
      int32_t n = ParseConfigInt(value);
      c.AllowExactPhrase = n != 0 ? 1 : 0;
      // A 0 only turns the option off and leaves the number in ExactPhrase as it was.
      if (n != 0) c.ExactPhrase = n;
      break;
    }
    case ConfigSpecial::TruncateShowURL: {
      // A shown URL is at most kCfgUrlLen characters long; lengths are 1 to that.
      int32_t n = ParseConfigInt(value);
      c.UseTruncateShowURL = n != 0 ? 1 : 0;
      // A 0 turns truncation off and still stores the full length, so the length field holds a
      // usable value in both states. Other numbers are pulled into range: -5 gives 1.
      if (n == 0) {
        c.TruncateShowURLLen = kCfgUrlLen;
      } else {
        c.TruncateShowURLLen = n < 1 ? 1 : (n > kCfgUrlLen ? kCfgUrlLen : n);
      }
      break;
    }
    case ConfigSpecial::PluginTimeoutValue: {
      int32_t n = ParseConfigInt(value);
      // A number out of range turns the timeout off and stores 60000. A number in range does not
      // turn it on: PluginUseTimeout is then left alone.
      if (n >= 1 && n <= 99999999) {
        c.PluginTimeoutValue = n;
      } else {
        c.PluginUseTimeout = 0;
        c.PluginTimeoutValue = 60000;
      }
      break;
    }
    case ConfigSpecial::SrcPathScript:
    case ConfigSpecial::SrcPathTemplate:
      if (strlen(value) > 1) {
        // Both path keys share this branch and the row's offset picks the field, so either one is
        // enough to raise UseSrcPath.
        CopyConfigText(ConfigFieldText(&c, key.offset), value, key.size);
        c.UseSrcPath = 1;
      }
      break;
    case ConfigSpecial::AuthInfo:
      ReadAccount(reader, value, c.AuthUser, c.AuthPassword);
      break;
    case ConfigSpecial::CookiePassName:
      ReadAccount(reader, value, c.CookiePassName, c.CookiePassword);
      break;
    case ConfigSpecial::MaxFileSizeLimit:
      SetMaxFileSize(value);
      break;
    default:
      break;
  }
}

// ---- sections --------------------------------------------------------------

// Copies a line into a work buffer the tokenizer may cut.
struct LineCopy {
  // Sized for the longest line the reader returns, so nothing is cut, and separate from the
  // reader's buffer, so it survives the next read.
  explicit LineCopy(const char* line) { CopyConfigText(text, line, sizeof text - 1); }
  char text[ConfigLineReader::kMaxLineLength + 1];
};

// Five lines in fixed order with no end line: server, port, user, password, upload path. An empty
// line is accepted and still counts, but a line left out makes each later field take the one
// behind it.
void ReadFtpInfo(ConfigLineReader& reader) {
  IndexerConfig& c = g_Config;
  CopyConfigText(c.FtpServer, Require(reader, "Missing FTP serverinformation"), kCfgUrlLen);
  int32_t port = ParseConfigInt(Require(reader, "Missing FTP port number"));
  // A port of 0 or less falls back to 21, the standard FTP control port.
  c.FtpPort = port <= 0 ? 21 : port;
  CopyConfigText(c.FtpUser, Require(reader, "Missing FTP login information"), 100);
  CopyConfigText(c.FtpPassword, Require(reader, "Missing FTP login information"), 40);
  ScramblePassword(c.FtpPassword);
  CopyConfigText(c.FtpUploadPath, Require(reader, "Missing FTP upload path information"),
                 kCfgPathLen);
}

void ReportUnsupportedExtension(const char* extension) {
  LogPrintf(LOG_WARNING,
            "Could not add extension %s from configuration file (extension not enabled or not "
            "supported)",
            extension);
  char text[1024];
  snprintf(text, sizeof text,
           "An entry in the extensions list (%s) is an unsupported file format or it\n"
           "requires a plugin which is not currently installed.\n\n"
           "Please download and install the converter for this file format from our web site:\n"
           "%s\n\n"
           "Check the Users Guide for more information.",
           extension, kConverterDownloadURL);
  MessageBox(nullptr, text, "Invalid entry in extension list");
}

// Copies the text behind prefix into field when token starts with it and
// the text fits; true when the token started with prefix.
bool TakeOption(const char* token, const char* prefix, char* field, size_t maxLen) {
  // The result says that the prefix was recognised, not that the text was stored. A text too long
  // leaves the field unchanged but still counts as handled, so the caller does not mistake the
  // token for a bare image URL.
  const char* value = MatchConfigKey(token, prefix);
  if (value == nullptr) return false;
  if (strlen(value) <= maxLen) CopyConfigText(field, value, maxLen);
  return true;
}

// Reads the extension, then an optional type, then options in whatever order they come. For
// example ".jpg|FILETYPE:9|USETHUMBS|THUMBSEXT:.png" gives extension ".jpg", type 9, UseThumbs 1
// and ThumbsExt ".png".
void AddExtensionLine(const char* line) {
  LineCopy copy(line);
  Tokenizer tokens(copy.text);
  char* extension = tokens.Next("|, \r\n");
  if (extension == nullptr) return;
  // Such a line is skipped without a message and the section goes on; only a missing end line
  // fails the load.
  if (strlen(extension) > 256 || extension[0] != '.' || strcmp(extension, ".") == 0) return;

  // The comma is no longer a delimiter from here on, so a URL or path may contain one; a space
  // still ends a token.
  char* token = tokens.Next("| \r\n");
  int32_t type;
  const char* typeText = token != nullptr ? MatchConfigKey(token, "FILETYPE:") : nullptr;
  if (typeText != nullptr) {
    type = ParseConfigInt(typeText);
    // Only known type codes: others would index the type tables out of range.
    if (type < 0 || type >= kFileTypeCodeCount) type = GetFileTypeFromExtension(extension);
    // Moves on only when the token was a FILETYPE. Any other token stays current and becomes the
    // first one the option loop looks at.
    token = tokens.Next("| \r\n");
  } else {
    type = GetFileTypeFromExtension(extension);
  }

  // Tested before a row is added, so a refused extension takes no place in the table.
  if (IsUnsupportedExtension(extension)) {
    ReportUnsupportedExtension(extension);
    return;
  }
  int32_t index = AddScanExtension(extension, nullptr);
  // A negative index means that no row was given, so there is nothing to fill in.
  if (index < 0) return;
  ScanExtensionEntry& row = g_Config.ScanExtensions[index];
  row.FileType = type;
  // Emptied first, so an option missing from the line does not keep what the row held before.
  row.ImageURL[0] = row.ThumbsPath[0] = row.ThumbsExt[0] = '\0';
  row.ThumbsPrefix[0] = row.ThumbsPostfix[0] = '\0';
  row.UseThumbs = 0;

  for (; token != nullptr; token = tokens.Next("| \r\n")) {
    if (strcmp(token, "USETHUMBS") == 0) {
      row.UseThumbs = 1;
    } else if (TakeOption(token, "IMGURL:", row.ImageURL, kCfgUrlLen)) {
    } else if (TakeOption(token, "THUMBSEXT:", row.ThumbsExt, 256)) {
    } else if (TakeOption(token, "THUMBSPATH:", row.ThumbsPath, kCfgUrlLen)) {
    } else if (TakeOption(token, "THUMBSPREFIX:", row.ThumbsPrefix, 256)) {
    } else if (TakeOption(token, "THUMBSPOSTFIX:", row.ThumbsPostfix, 256)) {
    } else if (strlen(token) <= static_cast<size_t>(kCfgUrlLen)) {
      // A token without a known prefix is taken as the image URL, as in ".pdf|icon.gif". The last
      // one on the line wins, also over an earlier IMGURL option.
      CopyConfigText(row.ImageURL, token, kCfgUrlLen);
    }
  }
}

void ReadExtensions(ConfigLineReader& reader) {
  static const char kMessage[] = "Invalid settings for file extensions";
  // The section replaces the whole extension list, including rows that were there before it.
  g_ScanExtensionCount = 0;
  while (!reader.AtEnd() && g_ScanExtensionCount < static_cast<uint32_t>(kMaxScanExtensions)) {
    const char* line = Require(reader, kMessage);
    if (MatchConfigKey(line, "#EXTENSIONS_END") != nullptr) return;
    if (line[strspn(line, "|, \r\n")] == '\0') return;  // an empty line ends the list
    AddExtensionLine(line);
  }
  // A full table ignores the rest; otherwise the end line is missing.
  if (g_ScanExtensionCount < static_cast<uint32_t>(kMaxScanExtensions)) Fail(kMessage);
}

// Each entry takes three lines: the URL, up to four numbers separated by '|', and the base URL.
// The numbers line "2|1|5|0" gives type 2, a flag of 1, and 5 and 0 as the last two numbers.
void ReadAddStartURLs(ConfigLineReader& reader) {
  static const char kMessage[] = "Invalid additional start URL section in config";
  // A repeated section starts over, so the list it replaces is released first.
  delete g_Config.AddStartURLs;
  g_Config.AddStartURLs = new StartURLList;
  while (!reader.AtEnd()) {
    const char* line = Require(reader, kMessage);
    if (MatchConfigKey(line, "#ADDSTARTURLS_END") != nullptr) return;
    char url[kCfgUrlLen + 1];
    // Copied now, because reading the options line overwrites the reader's buffer.
    CopyConfigText(url, line, kCfgUrlLen);

    LineCopy options(Require(reader, kMessage));
    Tokenizer fields(options.text);
    // Numbers missing at the end stay 0: "2" alone means type 2 followed by three zeros.
    int32_t numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      char* field = fields.Next("|");
      if (field == nullptr) break;
      numbers[i] = ParseConfigInt(field);
    }
    // A type outside 0 to 6 fails the whole load; the entry is not merely skipped.
    if (numbers[0] > 6 || numbers[0] < 0) {
      Fail("Invalid additional start URL section in config (Invalid URL type specified)");
    }

    const char* baseLine = Require(reader, kMessage);
    char base[kMaxUrl];
    // An empty base line makes the URL's own folder the base; if no folder can be taken from it,
    // the URL itself serves.
    if (baseLine[0] == '\0') {
      if (!GetFolderPart(url, base, false)) CopyConfigText(base, url, kCfgUrlLen);
    } else {
      CopyConfigText(base, baseLine, kCfgUrlLen);
    }
    g_Config.AddStartURLs->AddUrl(url, numbers[0], nullptr, base, 0, nullptr,
                                  numbers[1] == 1 ? 1 : 0, numbers[2], numbers[3], nullptr,
                                  nullptr, 0, 0);
  }
  // Reached only when the file ends before the end line. The other section readers that end in
  // Fail work the same way.
  Fail(kMessage);
}

// Two lines per entry, folder and base. The type is fixed at 0, and an empty base line is passed
// on as it is, unlike in the start URL section.
void ReadAddStartDirs(ConfigLineReader& reader) {
  delete g_Config.AddStartDirs;
  g_Config.AddStartDirs = new StartURLList;
  while (!reader.AtEnd()) {
    const char* line = Require(reader, "Invalid additional start folders section in config file");
    if (MatchConfigKey(line, "#ADDSTARTDIRS_END") != nullptr) return;
    char folder[kCfgUrlLen + 1];
    CopyConfigText(folder, line, kCfgUrlLen);
    char base[kCfgUrlLen + 1];
    CopyConfigText(base, Require(reader, "Invalid additional start folders section in config"),
                   kCfgUrlLen);
    g_Config.AddStartDirs->AddUrl(folder, 0, nullptr, base, 0, nullptr, 0, 0, 0, nullptr, nullptr,
                                  0, 0);
  }
  Fail("Invalid additional start folders section in config file");
}

// Rows of one text each, up to an end line; the row behind the last filled
// one is emptied. A full table ignores the lines that follow.
template <typename Row, size_t N>
void ReadRows(ConfigLineReader& reader, Row (&rows)[N], size_t maxRows, char* (*text)(Row&),
              size_t textLen, const char* endKey, const char* message, bool filter) {
  // Callers pass one less than the number of rows as maxRows, so rows[filled] exists even when the
  // table is full: ten rows hold nine texts and the empty end row.
  size_t filled = 0;
  bool ended = false;
  while (!reader.AtEnd() && filled < maxRows) {
    const char* line = Require(reader, message);
    if (MatchConfigKey(line, endKey) != nullptr) {
      ended = true;
      break;
    }
    CopyConfigText(text(rows[filled]), line, textLen);
    // One filter without a leading '-' is enough to turn this on, and nothing in the section turns
    // it off again.
    if (filter && line[0] != '-') g_Config.UseIncludeFilter = 1;
    ++filled;
  }
  text(rows[filled])[0] = '\0';
  if (!ended && filled < maxRows) Fail(message);
}

char* SkipPageText(SkipPageEntry& row) { return row.Pattern; }
char* SkipWordText(SkipWordEntry& row) { return row.Word; }
char* FilterText(ContentFilterEntry& row) { return row.Filter; }
char* AutoCompleteText(AutoCompleteEntry& row) { return row.Word; }

// Sections whose items end at an empty line or their end line. Reaching the
// end of the file first fails with message.
bool SectionEnds(const char* line, const char* endKey) {
  return line[0] == '\0' || MatchConfigKey(line, endKey) != nullptr;
}

void ReadCategories(ConfigLineReader& reader) {
  static const char kMessage[] = "Invalid categories syntax in config file";
  // The first line names the default category and must not be empty. After it each category takes
  // three lines: name, pattern, and options in the form "description|number".
  const char* name = reader.Next();
  if (name == nullptr || name[0] == '\0') Fail(kMessage);
  CopyConfigText(g_Config.DefCatName, name, kCfgNameLen);
  while (!reader.AtEnd()) {
    const char* line = reader.Next();
    if (line == nullptr) continue;
    if (SectionEnds(line, "#CATEGORIES_END")) return;
    // Owned by the unique_ptr until the append, because a missing line throws while the node is in
    // no list yet.
    std::unique_ptr<CategoryNode> node(new CategoryNode);
    InitCategoryNode(node.get());
    CopyConfigText(node->Name, line, kCfgNameLen);
    CopyConfigText(node->Pattern,
                   Require(reader, "Incorrect categories syntax (no category pattern specified)"),
                   kCfgUrlLen);
    LineCopy options(
        Require(reader, "Incorrect categories syntax (missing category options line)"));
    Tokenizer pieces(options.text);
    const char* option;
    // The tokenizer skips empty fields, so an empty description is spotted by hand. Without this
    // test "|1" would store "1" as the description and leave no option.
    if (options.text[0] == '|') {
      option = pieces.Next("|");
    } else {
      CopyConfigText(node->Description, pieces.Next("|"), 1000);
      option = pieces.Next("|");
    }
    node->Option = ParseConfigInt(option);
    // This list is not created on demand as the ones in the sections below are, so it must exist
    // before the section is read.
    AppendCategoryNode(g_Config.Categories, node.release());
  }
  Fail(kMessage);
}

// One line per word: "car,auto,van" gives the word "car" with the synonyms "auto,van".
void ReadSynonyms(ConfigLineReader& reader) {
  while (!reader.AtEnd()) {
    const char* line = reader.Next();
    if (line == nullptr) continue;
    if (SectionEnds(line, "#SYNONYMS_END")) return;
    LineCopy copy(line);
    Tokenizer tokens(copy.text);
    char* word = tokens.Next(", \r\n");
    // A line of nothing but separators ends the section just as an empty one does.
    if (word == nullptr) return;
    char* synonyms = tokens.Rest();
    synonyms[strcspn(synonyms, "\r\n")] = '\0';
    if (synonyms[0] == '\0') Fail("Incorrect synonyms syntax (no synonyms for word specified)");
    // A space anywhere in the synonyms drops the entry without a message, so "car, auto" is not
    // stored, whereas a word with no synonyms at all fails the load.
    if (strchr(synonyms, ' ') != nullptr) continue;
    SynonymNode* node = new SynonymNode;
    InitSynonymNode(node);
    CopyConfigText(node->Word, word, 35);
    CopyConfigText(node->Synonyms, synonyms, 100);
    // Created with the first entry, so a section without entries leaves the pointer as it was.
    if (g_Config.Synonyms == nullptr) {
      g_Config.Synonyms = new SynonymList;
      InitSynonymList(g_Config.Synonyms);
    }
    AppendSynonymNode(g_Config.Synonyms, node);
  }
  Fail("Incorrect synonyms syntax (missing #SYNONYMS_END)");
}

void ReadRecommended(ConfigLineReader& reader, int version) {
  while (!reader.AtEnd()) {
    const char* line = reader.Next();
    if (line == nullptr) continue;
    if (SectionEnds(line, "#RECOMMENDED_END")) return;
    std::unique_ptr<RecommendedLinkNode> node(new RecommendedLinkNode);
    InitRecommendedLinkNode(node.get());
    CopyConfigText(node->Words, line, 500);
    CopyConfigText(node->URL,
                   Require(reader, "Incorrect recommended links syntax (no URL specified)"),
                   kCfgUrlLen);
    CopyConfigText(node->Title,
                   Require(reader, "Incorrect recommended links syntax (no title specified)"), 512);
    CopyConfigText(node->Description,
                   Require(reader, "Incorrect recommended links syntax (no description specified)"),
                   300);
    // Files of version 6 and 7 hold five lines per link, those of 4 and 5 only four. Reading a
    // fifth from an older file would swallow the words of the next link.
    if (version >= 6) {
      CopyConfigText(node->ImageURL,
                     Require(reader, "Incorrect recommended links syntax (no image url specified)"),
                     kCfgUrlLen);
    }
    if (g_Config.RecommendedLinks == nullptr) {
      g_Config.RecommendedLinks = new RecommendedLinkList;
      InitRecommendedLinkList(g_Config.RecommendedLinks);
    }
    AppendRecommendedLinkNode(g_Config.RecommendedLinks, node.release());
  }
  Fail("Incorrect recommended links syntax (missing #RECOMMENDED_END)");
}

// The items of a drop-down field. Items beyond the limit are read up to the
// end line and dropped, so that the lines behind the list stay settings.
void ReadDropdownItems(ConfigLineReader& reader, MetaFieldNode* node) {
  int32_t stored = 0;
  int32_t dropped = 0;
  while (!reader.AtEnd()) {
    const char* line = reader.Next();
    if (line == nullptr) continue;
    if (SectionEnds(line, "#DROPDOWN_END")) {
      // Items has one row more than kMaxDropdownItems, so this end row fits even behind 254 stored
      // items.
      node->Items[stored].Text[0] = '\0';
      if (dropped > 0) {
        LogPrintf(LOG_WARNING,
                  "Too many items in the drop-down list of meta field %s: the first %d are "
                  "kept, %d dropped",
                  node->Name, kMaxDropdownItems, dropped);
      }
      return;
    }
    // Of 300 items the first 254 are stored and 46 are counted as dropped.
    if (stored < kMaxDropdownItems) {
      CopyConfigText(node->Items[stored++].Text, line, 64);
    } else {
      ++dropped;
    }
  }
  Fail("Incorrect metafields syntax (missing #DROPDOWN_END)");
}

// Five lines per field: name, type, show name, form name and search method. A drop-down block may
// follow for the two types that have items.
void ReadMetaFields(ConfigLineReader& reader) {
  while (!reader.AtEnd()) {
    const char* line = reader.Next();
    if (line == nullptr) continue;
    if (SectionEnds(line, "#METAFIELD_END")) return;
    std::unique_ptr<MetaFieldNode> node(new MetaFieldNode);
    InitMetaFieldNode(node.get());
    CopyConfigText(node->Name, line, 100);
    // Unsigned, so one comparison catches both ends: -1 becomes 4294967295 and is stored as
    // METAFIELD_NUMBER, just as 7 is.
    uint32_t type = static_cast<uint32_t>(
        ParseConfigInt(Require(reader, "Incorrect metafields syntax (no type specified)")));
    node->Type = type > METAFIELD_MONEY ? METAFIELD_NUMBER : type;
    CopyConfigText(node->ShowName,
                   Require(reader, "Incorrect metafields syntax (no show name specified)"), 100);
    CopyConfigText(node->FormName,
                   Require(reader, "Incorrect metafields syntax (no form name specified)"), 100);
    node->SearchMethod =
        ParseConfigInt(Require(reader, "Incorrect metafields syntax (no method specified)"));
    // Other types have no item block, so the line behind their method is already the next field's
    // name or the end line.
    if (node->Type == METAFIELD_DROPDOWN || node->Type == METAFIELD_MULTICHOICE) {
      const char* start = reader.Next();
      if (start != nullptr && MatchConfigKey(start, "#DROPDOWN_START") != nullptr) {
        ReadDropdownItems(reader, node.get());
      }
    }
    if (g_Config.MetaFields == nullptr) {
      g_Config.MetaFields = new MetaFieldList;
      InitMetaFieldList(g_Config.MetaFields);
    }
    AppendMetaFieldNode(g_Config.MetaFields, node.release());
  }
  Fail("Incorrect metafields syntax (missing #METAFIELD_END)");
}

// Entered with the reader just behind the start key's line. The version matters only to the
// recommended links, whose entries changed in length.
void ReadSection(ConfigLineReader& reader, ConfigSpecial section, int version) {
  IndexerConfig& c = g_Config;
  switch (section) {
    case ConfigSpecial::FtpInfo:
      ReadFtpInfo(reader);
      break;
    case ConfigSpecial::Extensions:
      ReadExtensions(reader);
      break;
    case ConfigSpecial::AddStartURLs:
      ReadAddStartURLs(reader);
      break;
    case ConfigSpecial::AddStartDirs:
      ReadAddStartDirs(reader);
      break;
    case ConfigSpecial::SkipPages:
      ReadRows(reader, c.SkipPages, kSkipPageRows - 1, SkipPageText, kCfgPathLen,
               "#SKIPPAGES_END", "Invalid skip pages section in config file", false);
      break;
    case ConfigSpecial::SkipWords:
      ReadRows(reader, c.SkipWords, kSkipWordRows - 1, SkipWordText, 35, "#SKIPWORDS_END",
               "Invalid skip words section in config file", false);
      break;
    case ConfigSpecial::Categories:
      ReadCategories(reader);
      break;
    case ConfigSpecial::Synonyms:
      ReadSynonyms(reader);
      break;
    case ConfigSpecial::Recommended:
      ReadRecommended(reader, version);
      break;
    case ConfigSpecial::MetaFields:
      ReadMetaFields(reader);
      break;
    case ConfigSpecial::Filters:
      // The only row section that passes true, so no other one touches UseIncludeFilter.
      ReadRows(reader, c.ContentFilters, kContentFilterRows - 1, FilterText, 35, "#FILTER_END",
               "Invalid content filter section in config file", true);
      break;
    case ConfigSpecial::AutoComplete:
      ReadRows(reader, c.AutoComplete, kAutoCompleteRows - 1, AutoCompleteText, 35,
               "#AUTOCOMPLETE_END", "Invalid autocomplete section in config file", false);
      break;
    default:
      break;
  }
}

// ---- the file --------------------------------------------------------------

// Version of a version line: 7, 6, 5 or 4; 0 for a legacy file.
int FindVersion(const char* line) {
  if (line == nullptr) return 0;
  static const char* const kMarks[] = {"__7_0", "__6_0", "__5_0", "__4_0"};
  for (int i = 0; i < 4; ++i) {
    // The mark may stand anywhere in the line, and its position in the table gives the version:
    // "__5_0" is at index 2, so 7 - 2 = 5. A new mark must keep this sequence.
    if (strstr(line, kMarks[i]) != nullptr) return 7 - i;
  }
  return 0;
}

void ReadLine(ConfigLineReader& reader, const char* line, int version) {
  // The search stops at the first match. Since keys match as prefixes, a key that begins with
  // another row's whole key has to stand before that row in the table.
  for (size_t i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKeyDef& key = kConfigKeys[i];
    const char* value = MatchConfigKey(line, key.key);
    if (value == nullptr) continue;
    // The flag kinds differ on odd numbers: 2 is on for FlagNonZero and FlagPositive but off for
    // FlagOne, and -1 is on only for FlagNonZero.
    switch (key.kind) {
      case ConfigValueKind::FlagNonZero:
        *ConfigFieldU8(&g_Config, key.offset) = ParseConfigInt(value) != 0 ? 1 : 0;
        break;
      case ConfigValueKind::FlagOne:
        *ConfigFieldU8(&g_Config, key.offset) = ParseConfigInt(value) == 1 ? 1 : 0;
        break;
      case ConfigValueKind::FlagPositive:
        *ConfigFieldU8(&g_Config, key.offset) = ParseConfigInt(value) > 0 ? 1 : 0;
        break;
      case ConfigValueKind::Int:
        SetConfigInt(key, value);
        break;
      case ConfigValueKind::Text:
        SetText(ConfigFieldText(&g_Config, key.offset), key.size, key.textRule, value);
        break;
      case ConfigValueKind::FlagSet:
        SetFlagSet(*key.flagSet, value);
        break;
      case ConfigValueKind::Special:
        SetSpecial(reader, key, value);
        break;
      case ConfigValueKind::Section:
        ReadSection(reader, key.special, version);
        break;
    }
    return;
  }
  // A line without a known key is no error here; the plugin settings get it together with the
  // reader.
  ReadPluginSetting(reader, line);
}

void CloseFile(FILE* file, bool utf16) {
  fclose(file);
  // Mirrors OpenUtf16Converter, which is called for UTF-16 files alone.
  if (utf16) CloseUtf16Converter();
}

}  // namespace

// A failure up to the version line leaves g_Config untouched. After ResetConfig a failure leaves
// defaults mixed with whatever was read before it, so on false the caller must not go on with the
// settings.
bool ReadConfigFile(const char* path) {
  // Only a regular file is a configuration file (a folder opens too).
  struct stat info;
  bool regular = path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
  FILE* file = regular ? fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    LogPrintf(LOG_ERROR, "File not found (%s) - Config file not loaded", path ? path : "");
    return false;
  }
  unsigned char head[5];
  // Five bytes cover both byte order marks and are also the length of a version mark such as
  // "__7_0"; a shorter file is refused outright, even as a legacy file.
  if (fread(head, 1, sizeof head, file) < sizeof head) {
    LogMessage("Unable to check version of .vcfg file format", LOG_ERROR);
    fclose(file);
    return false;
  }
  bool utf16 = false;
  long bom = 0;
  // FF FE marks UTF-16LE and EF BB BF marks UTF-8. The mark is skipped by the seek below; without
  // one, reading restarts at byte 0 as 8-bit text.
  if (head[0] == 0xFF && head[1] == 0xFE) {
    utf16 = true;
    bom = 2;
    if (!OpenUtf16Converter()) {
      LogPrintf(LOG_ERROR, "Could not initialize UTF-16 conversion (error number: %d)", errno);
      fclose(file);
      return false;
    }
  } else if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    bom = 3;
  }
  fseek(file, bom, SEEK_SET);

  ConfigLineReader reader(file, utf16);
  try {
    int version = FindVersion(reader.Next());
    if (version == 0) {
      // The legacy reader is given the path and not this open file, so the file and the converter
      // are released first.
      CloseFile(file, utf16);
      g_ConfigChecksum = 0;
      ResetConfig();
      if (!ReadLegacyConfigFile(path)) return false;
      NormalizeConfigFilePaths();
      return true;
    }
    // The old checksum no longer describes the settings once they are reset. It stays 0 until
    // StoreConfigChecksum runs, which LoadConfig does only after a successful read.
    g_ConfigChecksum = 0;
    ResetConfig();
    delete g_Config.AddStartURLs;
    // Nulled after the delete, because the section readers delete these pointers again before they
    // create their lists.
    g_Config.AddStartURLs = nullptr;
    delete g_Config.AddStartDirs;
    g_Config.AddStartDirs = nullptr;

    while (const char* line = reader.Next()) ReadLine(reader, line, version);

    // Recommended links force these two settings on. This comes after the last line, so it
    // overrides the file's own values wherever they stood.
    if (g_Config.RecommendedLinks != nullptr) {
      g_Config.IndexTitle = 1;
      g_Config.IndexMetaDesc = 1;
    }
  } catch (const ConfigLoadError& error) {
    LogConfigLoadFailure(path, error.message.c_str());
    // The exception has jumped past the normal close below, so the file and the converter are
    // released here.
    CloseFile(file, utf16);
    return false;
  }
  CloseFile(file, utf16);
  NormalizeConfigFilePaths();
  return true;
}
