/*
 * Saves g_Config as a text file of key lines and start/end blocks. WriteConfigFile opens a
 * temporary file beside the target, WriteBody sends the sections into it in a fixed order, and the
 * finished file is renamed over the target, so a failed save leaves the old file in place. Plain
 * settings go through Key, which takes format and field from the key table; lists, passwords and
 * conditional values are written by hand. Saving is not purely a read: WriteAccounts and
 * WriteCategories may adjust the record.
 */
#include "indexer/engine/config_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "indexer/engine/config_keys.h"
#include "indexer/engine/config_reader.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/plugin_settings.h"
#include "indexer/engine/start_url_list.h"

namespace {

// One line with the CR LF end of the written format.
void Line(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(out, format, args);
  va_end(args);
  fputs("\r\n", out);
}

// A key of the key table written with its stored value.
void Key(FILE* out, const char* name) {
  // The value comes from g_Config, not from the record the section writers receive; the two agree
  // because WriteBody passes g_Config to them.
  const ConfigKeyDef* key = FindConfigKey(name);
  if (key == nullptr) abort();  // every name below is a row of the table
  switch (key->kind) {
    case ConfigValueKind::FlagNonZero:
    case ConfigValueKind::FlagOne:
    case ConfigValueKind::FlagPositive:
      // Nothing is put between key and value, so any separator has to be part of the row's key
      // text.
      Line(out, "%s%d", key->key, *ConfigFieldU8(&g_Config, key->offset));
      break;
    case ConfigValueKind::Int:
      Line(out, "%s%d", key->key, *ConfigFieldI32(&g_Config, key->offset));
      break;
    case ConfigValueKind::Text:
      Line(out, "%s%s", key->key, ConfigFieldText(&g_Config, key->offset));
      break;
    case ConfigValueKind::FlagSet:
      // WriteConfigFlagNames writes straight to the file, so this line is put together in pieces
      // and gets its CR LF here.
      fputs(key->key, out);
      WriteConfigFlagNames(out, &g_Config, *key->flagSet);
      fputs("\r\n", out);
      break;
    case ConfigValueKind::Special:
    case ConfigValueKind::Section:
      abort();  // written by their own code below
  }
}

void Keys(FILE* out, std::initializer_list<const char*> names) {
  for (const char* name : names) Key(out, name);
}

// A password line: the scrambled bytes, then CR LF (an empty line when there
// is no password).
void PasswordLine(FILE* out, const char* password) {
  // ScramblePassword works in place, so it gets a copy; otherwise each save would leave the
  // password in g_Config scrambled. An 'A' (0x41) is written as '^' (0x5E).
  char scrambled[kCfgNameLen + 1];
  CopyConfigText(scrambled, password, kCfgNameLen);
  ScramblePassword(scrambled);
  Line(out, "%s", scrambled);
}

// Rows of one text each up to the first empty one, between two lines.
template <typename Row, size_t N>
void Rows(FILE* out, const char* start, const char* end, const Row (&rows)[N],
          const char* (*text)(const Row&)) {
  Line(out, "%s", start);
  // The index is tested first, so a completely filled array ends the loop without a read past its
  // end. Rows behind a gap are not written: "a", "b", "", "c" gives two lines.
  for (size_t i = 0; i < N && text(rows[i])[0] != '\0'; ++i) Line(out, "%s", text(rows[i]));
  Line(out, "%s", end);
}

const char* OutputName(int32_t output) {
  switch (output) {
    case kOutputJSFILE: return "JSFILE";
    case kOutputASP: return "ASP";
    case kOutputCGI: return "CGI";
    // An output value without a case of its own is also saved as PHP.
    default: return "PHP";
  }
}

void WriteStartAndLog(FILE* out, const IndexerConfig& c) {
  Keys(out, {"#STARTDIR", "#SPIDERURL", "#BASEURL", "#OUTDIR", "#SPIDERURLTYPE",
             "#SPIDERURLUSELIMIT", "#SPIDERURLLIMIT", "#SPIDERURLBOOST", "#USE-CRC",
             "#CURRENTMODE", "#DLTHREADS", "#NOCACHE", "#BEEP-ON-FINISH", "#THROTTLEDELAY"});
  // Output is held as a number but stored by name, so it needs this conversion instead of a table
  // row's plain format.
  Line(out, "#OUTPUT:%s", OutputName(c.Output));
  Line(out, "#OUTPUT_OS:%d", c.OutputOS);
  Line(out, "#ISDOTNET:%d", c.IsDotNet);
  Keys(out, {"#DOTNETUSEFORMTAGS", "#DOTNETUSEPOSTBACKS", "#VERBOSE", "#LOGMODE", "#LOGOPTIONS",
             "#LOGWRITETOFILE", "#LOGWRITETOFILENAME", "#LOGAPPENDDATETIME", "#LOGDEBUGMODE",
             "#LOGHTMLERRORS"});
}

void WriteSourcePath(FILE* out, const IndexerConfig& c) {
  if (c.UseSrcPath) Line(out, "#USESRCPATH_SCRIPT:%s", c.SrcPathScript);
}

void WriteScanAndWords(FILE* out, const IndexerConfig& c) {
  WriteSourcePath(out, c);
  Keys(out, {"#SCAN_NOEXTENSION", "#SCAN_UNKNOWNEXTENSIONS", "#SCAN_FILELINKS",
             "#SCAN_USELOCALDESCPATH", "#SCAN_LOCALDESCPATH", "#SCAN_ROBOTSTXT",
             "#SCAN_CHECKTHUMBS", "#PARSEJSLINKS", "#SCAN_ALLEMAILATTACHMENTS"});
  if (c.UserAgentStr[0] != '\0') Key(out, "#USERAGENTSTR");
  Keys(out, {"#REWRITELINKS", "#REWRITEFIND", "#REWRITEWITH", "#INDEXOPTIONS", "#RESULTOPTIONS",
             "#USE-UTF8", "#CODEPAGE", "#USESTEMMING", "#STEMALGO"});
  if (c.MapAccents) {
    // The value lists what is switched off, with no separator between the names. With only umlauts
    // off the line is #MAPACCENTS:NOUMLAUTS; with all three groups on the value is empty. When
    // MapAccents itself is off there is no line at all.
    Line(out, "#MAPACCENTS:%s%s%s", c.MapAccentsAccents ? "" : "NOACCENTS",
         c.MapAccentsUmlauts ? "" : "NOUMLAUTS", c.MapAccentsLigatures ? "" : "NOLIGATURES");
  }
  Key(out, "#DIGRAPHS");
  // A name of a single character counts as no language file, just like an empty one.
  if (strlen(c.VLangFile) > 1) Key(out, "#VLANGFILE");
}

void WriteSearchSide(FILE* out, const IndexerConfig& c) {
  Keys(out, {"#SKIPUNDERSCORE", "#SKIPURLCASE", "#MINWORDLEN", "#FORMFORMAT", "#HIGHLIGHTING",
             "#GOTOHIGHLIGHT", "#USEXML", "#XMLTITLE", "#XMLDESC", "#XMLURL", "#XMLXSLTURL",
             "#XML_OPENSEARCH_DESCURL", "#XMLHIGHLIGHT", "#LOGGING", "#LOGGING_FILE", "#TIMING",
             "#NOCHARSET", "#ESCAPEURLSUTF8", "#USEUTCTIME"});
  // Any non-zero value is saved as 1.
  Line(out, "#DEFAULT_TO_AND:%d", c.DefaultToAnd ? 1 : 0);
  Keys(out, {"#CONTEXTSIZE", "#MAXRESULTSPERQUERY"});
  // Without permission for exact phrases 0 is saved, whatever ExactPhrase holds; the field itself
  // stays as it is.
  Line(out, "#EXACTPHRASE:%d", c.AllowExactPhrase ? c.ExactPhrase : 0);
  if (c.LinkTarget[0] != '\0') Key(out, "#LINKTARGET");
  // The length is saved only while truncation is on, so a length set with truncation off does not
  // reach the file.
  if (c.UseTruncateShowURL) Line(out, "#TRUNCATESHOWURL:%d", c.TruncateShowURLLen);
  Keys(out, {"#SEARCHASSUBSTRING", "#STRIPDIACRITICS", "#NO_TOLOWER", "#VESKINFO",
             "#USEDATETIME", "#DATERANGESEARCH", "#DATERANGEFORMAT", "#DEFAULTSORT",
             "#WORDJOINCHARS", "#VESKIMAGE", "#USEDOMAINDIVERSITY", "#SPELLING",
             "#SPELLINGWHENLESSTHAN"});
  if (c.PluginOpenNewWindow) Key(out, "#PLUGINOPENNEWWINDOW");
  if (c.PluginUseTimeout) {
    Key(out, "#PLUGINUSETIMEOUT");
    Line(out, "#PLUGINTIMEOUTVALUE:%d", c.PluginTimeoutValue);
  }
}

void WriteReports(FILE* out, const IndexerConfig& c) {
  if (c.LinkBackURL[0] != '\0') Key(out, "#LINKBACKURL");
  Key(out, "#WIZARD_UPLOADREQD");
  if (c.ReportLogFile[0] != '\0') Key(out, "#REPORTLOGFILE");
  if (c.ReportOutDir[0] != '\0') Key(out, "#REPORTOUTDIR");
  Key(out, "#REPORTUSEDATES");
  // The Given flags, not the values, decide about these report lines, so a report value of 0 is
  // still written when its flag is set. Day, week and month each go out together with their type.
  if (c.ReportTop10Given) Key(out, "#REPORT_TOP10");
  if (c.ReportTopNrGiven) Key(out, "#REPORT_TOPNR");
  if (c.ReportDayGiven) Keys(out, {"#REPORT_DAY", "#REPORT_DAY_TYPE"});
  if (c.ReportWeekGiven) Keys(out, {"#REPORT_WEEK", "#REPORT_WEEK_TYPE"});
  if (c.ReportMonthGiven) Keys(out, {"#REPORT_MONTH", "#REPORT_MONTH_TYPE"});
  if (c.ReportListAllGiven) Key(out, "#REPORT_LISTALL");
  Keys(out, {"#WORDWEIGHT_TITLE", "#WORDWEIGHT_DESC", "#WORDWEIGHT_KEYWORDS",
             "#WORDWEIGHT_FILENAME", "#WORDWEIGHT_HEADINGS", "#WORDWEIGHT_LINKTEXT",
             "#WORDWEIGHT_CONTENT", "#WORDWEIGHT_DENSITY", "#WORDWEIGHT_SHORTURLS",
             "#WORDWEIGHT_PROXIMITY"});
  WriteSourcePath(out, c);
}

void WriteAccounts(FILE* out, IndexerConfig& c) {
  Keys(out, {"#USE-AUTH", "#USE-COOKIES"});
  // Both parts are needed: a user without a password is not saved. The password line has no key of
  // its own and is known only by its place directly behind the user's line, so nothing may be
  // written between them.
  if (c.AuthUser[0] != '\0' && c.AuthPassword[0] != '\0') {
    Line(out, "#AUTHINFO:%s", c.AuthUser);
    PasswordLine(out, c.AuthPassword);
  }
  Key(out, "#USE-COOKIELOGIN");
  // Unlike the block above, this one is written even with an empty password, which then takes up
  // an empty line behind #COOKIEPASSNAME.
  if (c.UseCookieLogin) {
    Keys(out, {"#COOKIELOGINURL", "#COOKIELOGINNAME", "#COOKIELOGINVALUE", "#COOKIEPARAMS"});
    Line(out, "#COOKIEPASSNAME:%s", c.CookiePassName);
    PasswordLine(out, c.CookiePassword);
  }
  // The server name decides about all FTP settings, including the switches behind the block;
  // without it none of them is saved.
  if (c.FtpServer[0] != '\0') {
    // Sets the standard FTP port in g_Config itself, so the running program sees 21 after the save
    // too.
    if (c.FtpPort <= 0) c.FtpPort = 21;
    Line(out, "#FTPINFO_START");
    // The five lines of the block carry no keys and are told apart by order alone: server, port,
    // user, password, upload path. An empty value must still take up its line, or the later ones
    // would move up.
    Line(out, "%s", c.FtpServer);
    Line(out, "%d", c.FtpPort);
    Line(out, "%s", c.FtpUser);
    PasswordLine(out, c.FtpPassword);
    Line(out, "%s", c.FtpUploadPath);
    Line(out, "#FTPINFO_END");
    // These switches are written only when on, so a missing line stands for off.
    if (c.FtpAuto) Line(out, "#FTPAUTO:1");
    if (c.FtpNoTemplate) Line(out, "#FTPNOTEMPLATE:1");
    if (c.FtpRenameTmp) Line(out, "#FTPRENAMETMP:1");
    Key(out, "#FTPSETPERMISSIONS");
    if (c.FtpUsePasv) Line(out, "#FTPUSEPASV:1");
  }
  Keys(out, {"#BINUSEDESC", "#BINEXTRACTSTRINGS"});
}

void WriteLimits(FILE* out, const IndexerConfig& c) {
  Keys(out, {"#MAXPAGES_LIMIT", "#MAXWORDS_LIMIT"});
  if (c.UseMaxWordsLimit) Key(out, "#USE_MAXWORDS_LIMIT");
  Line(out, "#MAXFILESIZE_LIMIT:%u", c.MaxFileSizeLimit);
  Key(out, "#DESCLENGTH_LIMIT");
  if (c.UseMaxPagesPerStartPtLimit) Key(out, "#MAXPAGES_PER_STARTPT_LIMIT");
  if (c.UseMaxWordsPerPageLimit) Key(out, "#MAXWORDS_PER_PAGE_LIMIT");
  if (c.UseTruncateTitleLen) Key(out, "#TRUNCATE_TITLELEN");
  Key(out, "#OPTIMIZE_SETTING");
}

void WriteExtensions(FILE* out, const IndexerConfig& c) {
  Line(out, "#EXTENSIONS_START");
  // The row count is a global kept apart from the record; the second test keeps a count above the
  // table size from reading past its end.
  for (uint32_t i = 0; i < g_ScanExtensionCount && i < kScanExtensionRows; ++i) {
    WriteScanExtensionRow(out, c.ScanExtensions[i]);
    fputs("\r\n", out);
  }
  Line(out, "#EXTENSIONS_END");
}

void WriteStartLists(FILE* out, const IndexerConfig& c) {
  // A null list writes no markers, while a list without nodes writes an empty block.
  if (c.AddStartURLs != nullptr) {
    Line(out, "#ADDSTARTURLS_START");
    for (const StartURLNode* n = c.AddStartURLs->Head(); n != nullptr; n = n->Next) {
      Line(out, "%s", n->URL);
      // Second of three lines per start URL. Type 1 with UseLimit 1, PageLimit 50 and Boost 0
      // gives 1|1|50|0.
      Line(out, "%d|%d|%d|%d", n->Type, n->UseLimit, n->PageLimit, n->Boost);
      // A null BaseURL becomes an empty line, so that each entry keeps its three lines and the
      // next URL is not taken for a base address.
      Line(out, "%s", n->BaseURL != nullptr ? n->BaseURL : "");
    }
    Line(out, "#ADDSTARTURLS_END");
  }
  if (c.AddStartDirs != nullptr) {
    Line(out, "#ADDSTARTDIRS_START");
    // Directories have no options line, so an entry takes two lines here instead of three.
    for (const StartURLNode* n = c.AddStartDirs->Head(); n != nullptr; n = n->Next) {
      Line(out, "%s", n->URL);
      Line(out, "%s", n->BaseURL != nullptr ? n->BaseURL : "");
    }
    Line(out, "#ADDSTARTDIRS_END");
  }
  // The plus turns the lambda into a plain function pointer; without it the compiler could not
  // deduce Row from this argument.
  Rows(out, "#SKIPPAGES_START", "#SKIPPAGES_END", c.SkipPages,
       +[](const SkipPageEntry& r) -> const char* { return r.Pattern; });
  Rows(out, "#SKIPWORDS_START", "#SKIPWORDS_END", c.SkipWords,
       +[](const SkipWordEntry& r) -> const char* { return r.Word; });
}

void WriteCategories(FILE* out, IndexerConfig& c) {
  Keys(out, {"#USECATS", "#USEDEFCATNAME", "#SEARCHMULTICATS", "#DISPLAYCATSUMMARY"});
  // Without categories the four keys above are all that is saved; the default category name is
  // then left out too.
  if (c.Categories == nullptr || c.Categories->First == nullptr) return;
  Line(out, "#CATEGORIES_START");
  // The first line of the block is the default category's name, so it must never be empty or
  // missing; three lines per category follow.
  Line(out, "%s", c.DefCatName[0] != '\0' ? c.DefCatName : "Misc.");
  for (CategoryNode* n = c.Categories->First; n != nullptr; n = n->Next) {
    // The options line is split at '|' when read, so the description ends at
    // its first one.
    char* bar = strchr(n->Description, '|');
    // The cut is made in the stored text and stays after the save. A description "Tools|Parts"
    // with option 2 becomes "Tools" and gives the line Tools|2|.
    if (bar != nullptr) *bar = '\0';
    Line(out, "%s", n->Name);
    Line(out, "%s", n->Pattern);
    Line(out, "%s|%d|", n->Description, n->Option);
  }
  Line(out, "#CATEGORIES_END");
}

void WriteSettingsLists(FILE* out, const IndexerConfig& c) {
  if (c.Synonyms != nullptr) {
    Line(out, "#SYNONYMS_START:");
    for (const SynonymNode* n = c.Synonyms->First; n != nullptr; n = n->Next) {
      // The word ends at the first comma; Synonyms follows as one piece and may hold more commas.
      Line(out, "%s,%s", n->Word, n->Synonyms);
    }
    Line(out, "#SYNONYMS_END");
  }
  if (c.RecommendedLinks != nullptr) {
    Line(out, "#RECOMMENDED_START:");
    for (const RecommendedLinkNode* n = c.RecommendedLinks->First; n != nullptr; n = n->Next) {
      // Each link takes five lines known by order, so empty texts are written as empty lines.
      Line(out, "%s", n->Words);
      Line(out, "%s", n->URL);
      Line(out, "%s", n->Title);
      Line(out, "%s", n->Description);
      Line(out, "%s", n->ImageURL);
    }
    Line(out, "#RECOMMENDED_END");
  }
  Key(out, "#RECOMMENDED_MAX");
  if (c.MetaFields != nullptr) {
    Line(out, "#METAFIELD_START:");
    for (const MetaFieldNode* n = c.MetaFields->First; n != nullptr; n = n->Next) {
      Line(out, "%s", n->Name);
      Line(out, "%u", n->Type);
      Line(out, "%s", n->ShowName);
      Line(out, "%s", n->FormName);
      Line(out, "%d", n->SearchMethod);
      // Only these two types carry an item block behind the search method. The Type line above
      // tells which form an entry has, so the two must agree.
      if (n->Type == METAFIELD_DROPDOWN || n->Type == METAFIELD_MULTICHOICE) {
        Line(out, "#DROPDOWN_START:");
        // The items end at the first empty text or at the array's full size, whichever comes
        // first.
        for (int i = 0; i < kMaxDropdownItems && n->Items[i].Text[0] != '\0'; ++i) {
          Line(out, "%s", n->Items[i].Text);
        }
        Line(out, "#DROPDOWN_END");
      }
    }
    Line(out, "#METAFIELD_END");
  }
  Keys(out, {"#METAFIELD_MONEY_CURRENCY", "#METAFIELD_MONEY_SHOWDEC", "#USEFILTER"});
  Rows(out, "#FILTER_START", "#FILTER_END", c.ContentFilters,
       +[](const ContentFilterEntry& r) -> const char* { return r.Filter; });
  Key(out, "#USEAUTOCOMPLETE");
  Rows(out, "#AUTOCOMPLETE_START", "#AUTOCOMPLETE_END", c.AutoComplete,
       +[](const AutoCompleteEntry& r) -> const char* { return r.Word; });
  Keys(out, {"#USEAUTOCOMPLETE_IMPORT", "#AUTOCOMPLETE_IMPORTNUM", "#AUTOCOMPLETE_IMPORTURL",
             "#SITEMAP_TXT", "#SITEMAP_XML", "#SITEMAP_UPLOAD", "#SITEMAP_UPLOADPATH",
             "#SITEMAP_USEPAGEBOOST", "#SITEMAP_USEBASEURL", "#SITEMAP_BASEURL"});
}

void WriteBody(FILE* out) {
  IndexerConfig& c = g_Config;
  // The UTF-8 byte order mark has to be the first bytes of the file, ahead of the version line.
  fputs("\xEF\xBB\xBF", out);
  Line(out, "__7_0Beta 8");
  WriteStartAndLog(out, c);
  WriteScanAndWords(out, c);
  WriteSearchSide(out, c);
  WriteReports(out, c);
  WriteAccounts(out, c);
  WritePluginSettings(out);
  WriteLimits(out, c);
  WriteExtensions(out, c);
  WriteStartLists(out, c);
  WriteCategories(out, c);
  WriteSettingsLists(out, c);
}

void ReportCannotCreate() {
  // Shown when there is no usable path or no temporary file; errors that come later, while writing
  // or renaming, are only logged.
  MessageBox(nullptr,
             "Could not save configuration to disk in file\nCheck that the directory exists.\n"
             "and that you have write access to this directory.\n",
             "Can't save to file");
}

}  // namespace

bool WriteConfigFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    ReportCannotCreate();
    return false;
  }
  // The temporary file lies in the target's directory because rename cannot cross file systems.
  // mkstemp needs the six X characters at the end and overwrites them in place with the name it
  // chose.
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&temp[0]);  // mode 0600
  FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out == nullptr) {
    // Saved at once, since close and unlink may change errno before the log line uses it.
    int error = errno;
    // Here mkstemp succeeded but fdopen did not, so the descriptor and the empty file are still
    // ours to remove.
    if (fd >= 0) {
      close(fd);
      unlink(temp.c_str());
    }
    LogPrintf(LOG_ERROR, "Could not create a file beside %s (Error: %s)", path, strerror(error));
    ReportCannotCreate();
    return false;
  }
  WriteBody(out);
  // ferror may report an earlier failed write without setting errno. Clearing it keeps an
  // unrelated old code out of the log; a remaining 0 is reported as EIO below.
  errno = 0;
  // The order matters: fflush hands the buffered text to the system, and only then can fsync force
  // it to disk. Both must succeed before the rename, or a crash could leave an incomplete file
  // under the real name.
  bool written = !ferror(out) && fflush(out) == 0 && fsync(fileno(out)) == 0;
  int error = errno;
  // fclose stands first in the condition so that the stream is closed even after a failed write.
  // Its error is kept only if nothing failed before it.
  if (fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  // Until this call the old file is untouched; afterwards the path names the new one, which keeps
  // the 0600 mode of the temporary file.
  if (written && rename(temp.c_str(), path) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temp.c_str());
    LogPrintf(LOG_ERROR, "Could not save configuration to disk in file %s (Error: %s)", path,
              strerror(error != 0 ? error : EIO));
    return false;
  }
  return true;
}
