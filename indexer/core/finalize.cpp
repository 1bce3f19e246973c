#include "indexer/core/finalize.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "indexer/core/html_head.h"
#include "indexer/core/index_format.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/settings_format.h"
#include "indexer/core/sitemaps.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/platform_thread.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/win32_file_api.h"

void (*g_AfterSwapRename)(size_t renamesDone) = nullptr;

std::string OutputPath(const char* name) {
  std::string path = g_Config.OutDir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

namespace {

// Last-error codes the delete/rename step distinguishes.
constexpr int32_t kErrorNotFound = 2;
constexpr int32_t kErrorReadOnly = 5;
constexpr int32_t kErrorInUse = 32;
constexpr int32_t kReplaceRetries = 3;
constexpr uint32_t kReplaceRetryDelayMs = 500;

// Size of one template piece (a line, or part of a long line).
constexpr int kTemplatePiece = 999;

int32_t Platform() { return CurrentOutputPlatform(); }

std::string ProgramPath(const char* relative) {
  return std::string(ProgramFolder) + "/" + relative;
}

bool UseCustomScriptFolder() { return g_Config.UseSrcPath && g_Config.SrcPathScript[0] != '\0'; }

// The script source folder: the custom folder, or the platform's folder
// under scripts/ in the program folder.
std::string ScriptSourceFolder() {
  if (UseCustomScriptFolder()) {
    std::string folder = g_Config.SrcPathScript;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  switch (Platform()) {
    case OUTPUT_PHP:
    case OUTPUT_ASP: return ProgramPath("scripts/PHP or ASP");
    case OUTPUT_JS: return ProgramPath("scripts/Javascript");
    default: return ProgramPath("scripts/CGI");
  }
}

bool TemplateIsUtf8(bool jsUtf8) { return g_Config.UseUTF8 || jsUtf8; }

const char* IndexCharsetName(bool jsUtf8) {
  return TemplateIsUtf8(jsUtf8) ? "UTF-8" : kCharsetTable[GetCodePageIndex()].Name;
}

// Maps errno onto the last-error codes of the replace step.
int32_t ReplaceErrorCode(int error) {
  switch (error) {
    case ENOENT: return kErrorNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorReadOnly;
    case EBUSY:
    case ETXTBSY: return kErrorInUse;
    default: return error;
  }
}

// The temporary and final names of the index files of this run, in the
// order they go live; the settings file comes last.
struct RenamePair {
  std::string temp;
  std::string final;
};

std::vector<RenamePair> RunRenameList() {
  std::vector<RenamePair> list = {
      {kDictionaryTempName, kDictionaryFileName}, {kDictionaryLookupTempName, kDictionaryLookupFileName},
      {kWordmapTempName, kWordmapFileName},
      {kPageDataTempName, kPageDataFileName},     {kPageTextTempName, kPageTextFileName},
      {kPageInfoTempName, kPageInfoFileName}};
  if (g_Config.Spelling) list.push_back({kSpellingTempName, kSpellingFileName});
  if (g_Config.RecommendedLinks != nullptr && g_Config.RecommendedLinks->Count > 0)
    list.push_back({kRecommendedTempName, kRecommendedFileName});
  std::string settings = kSettingsFileNames[Platform()];
  list.push_back({settings + kSettingsTempSuffix, settings});
  return list;
}

// Checks that every file of the new set is there before anything is
// replaced; logs each missing one.
bool NewSetComplete(const std::vector<RenamePair>& list) {
  bool complete = true;
  for (const RenamePair& pair : list) {
    std::string temp = OutputPath(pair.temp.c_str());
    if (FileExists(temp.c_str())) continue;
    LogPrintf(LOG_ERROR, "Failed to rename file from %s to %s", pair.temp.c_str(),
              OutputPath(pair.final.c_str()).c_str());
    complete = false;
  }
  return complete;
}

// Checks that no final name is taken by a folder: renaming over one fails,
// and finding that half way would leave a mix of old and new files. Logs
// each such name.
bool TargetsReplaceable(const std::vector<RenamePair>& list) {
  bool replaceable = true;
  for (const RenamePair& pair : list) {
    std::string final = OutputPath(pair.final.c_str());
    if (!Win32FileApi::PathIsDirectory(final.c_str())) continue;
    LogPrintf(LOG_ERROR, "Failed to rename file from %s to %s (a folder has that name)",
              pair.temp.c_str(), final.c_str());
    replaceable = false;
  }
  return replaceable;
}

// Writes the swap record (one "temp<TAB>final" line per rename) beside its
// final name and renames it into place, so it is either whole or absent.
bool WriteSwapJournal(const std::vector<RenamePair>& list) {
  std::string path = OutputPath(kSwapJournalName);
  std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (const RenamePair& pair : list)
    ok = ok && std::fprintf(file, "%s\t%s\n", pair.temp.c_str(), pair.final.c_str()) > 0;
  ok = ok && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  ok = std::fclose(file) == 0 && ok;
  ok = ok && MoveFileA(temp.c_str(), path.c_str());
  if (!ok) std::remove(temp.c_str());
  return ok;
}

// Reads the swap record; false when there is none. Lines naming anything
// but a plain file name of the output folder are ignored.
bool ReadSwapJournal(std::vector<RenamePair>* list) {
  FILE* file = std::fopen(OutputPath(kSwapJournalName).c_str(), "rb");
  if (file == nullptr) return false;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    char* tab = std::strchr(line, '\t');
    if (tab == nullptr) continue;
    *tab = '\0';
    RenamePair pair{line, tab + 1};
    auto plain = [](const std::string& name) {
      return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    };
    if (plain(pair.temp) && plain(pair.final)) list->push_back(pair);
  }
  std::fclose(file);
  return true;
}

// Puts the new set in place under the folder lock; false when a rename
// failed (the remaining ones are still tried). The swap record written first
// lets the next engine start finish a swap cut off half way.
bool ReplaceIndexSet(const std::vector<RenamePair>& list) {
  std::lock_guard<std::mutex> guard(FinalizeMutex);
  int lock = LockIndexFolder(g_Config.OutDir, true);
  if (lock < 0)
    LogPrintf(LOG_WARNING,
              "Could not lock the output folder %s; a search running now may see a mix of "
              "old and new index files",
              g_Config.OutDir);
  bool journal = list.size() > 1 && WriteSwapJournal(list);
  if (list.size() > 1 && !journal)
    LogPrintf(LOG_WARNING, "Could not write %s; an interrupted update of the index could not be "
              "finished later", OutputPath(kSwapJournalName).c_str());
  bool ok = true;
  size_t done = 0;
  for (const RenamePair& pair : list) {
    if (ReplaceFile(pair.temp.c_str(), pair.final.c_str()) == 0) ok = false;
    if (g_AfterSwapRename != nullptr) g_AfterSwapRename(++done);
  }
  // Only a swap cut off by the end of the process leaves the record behind;
  // a failed rename is logged and fails the run now.
  if (journal) std::remove(OutputPath(kSwapJournalName).c_str());
  UnlockIndexFolder(lock);
  return ok;
}

void CopyDatePickerFiles() {
  std::string script = ProgramPath("extras/vesk_datepicker.js");
  std::string scriptTarget = OutputPath("vesk_datepicker.js");
  if (CopyFileA(script.c_str(), scriptTarget.c_str()))
    LogPrintf(LOG_FILEIO, "Created date picker JS file: %s", scriptTarget.c_str());
  else
    LogNamedSystemError("Could not copy date range search script file: %s [%s]", script.c_str(),
                        GetLastError(), LOG_ERROR);
  std::string style = ProgramPath("extras/vesk_datepicker.css");
  std::string styleTarget = OutputPath("vesk_datepicker.css");
  if (CopyFileA(style.c_str(), styleTarget.c_str()))
    LogPrintf(LOG_FILEIO, "Created date picker CSS file: %s", styleTarget.c_str());
}

// The search page template: created from its source when the output folder
// has none, else only checked for its charset. False when creating failed.
bool DeployTemplate(bool jsUtf8) {
  std::string target = GetTemplatePath();
  if (!FileExists(target.c_str())) {
    std::string source = GetTemplateSourcePath();
    if (CopyTemplateWithCharset(target.c_str(), source.c_str(), IndexCharsetName(jsUtf8))) {
      LogPrintf(LOG_FILEIO, "Created search template file: %s", target.c_str());
      return true;
    }
    LogPrintf(LOG_ERROR, "Failed to create search template file: %s", target.c_str());
    return false;
  }
  if (CheckTemplateCharset(target.c_str(), g_Config.Codepage, TemplateIsUtf8(jsUtf8)) == 0) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "The existing template file in the output folder does not use the\nsame "
                  "encoding or character set specified (\"%s\") in the\nLanguages tab of the "
                  "Configuration window.\n\nPlease update your template file to correspond with "
                  "the encoding\nselected for this set of index files.",
                  IndexCharsetName(jsUtf8));
    MessageBox(nullptr, text, "Template file has different charset");
  }
  return true;
}

// The search program for the CGI platform with #OUTPUT_OS 3: three builds
// under their deployed names. Only the last copy's result counts.
bool DeployThreeBuilds() {
  static const char* const kBuilds[3][2] = {
      {"Destrel.cgi", "Halvessa.cgi"}, {"Quellith.cgi", "Grivolt.cgi"}, {"Palvorn.cgi", "Nessaro.cgi"}};
  std::string folder = ScriptSourceFolder();
  int32_t last = 0;
  for (const auto& build : kBuilds) {
    std::string source = folder + "/" + build[0];
    last = CopySearchScript(source.c_str(), OutputPath(build[1]).c_str());
  }
  return last != 0;
}

const char* DeployedScriptName() {
  switch (Platform()) {
    case OUTPUT_PHP: return "search.php";
    case OUTPUT_ASP: return "search.asp";
    case OUTPUT_JS: return "search.js";
    default: return "search.cgi";
  }
}

bool DeploySearchScript() {
  if (g_Config.IsDotNet) return true;
  if (Platform() == OUTPUT_CGI && g_Config.OutputOS == 3) return DeployThreeBuilds();
  std::string source = GetSearchScriptSource();
  std::string target = OutputPath(DeployedScriptName());
  if (CopySearchScript(source.c_str(), target.c_str()) == 0) return false;
  LogPrintf(LOG_FILEIO, "Copied search script to: %s", target.c_str());
  return true;
}

// The JavaScript platform's page-info file: the page-info arrays, then the
// page-data arrays (and recommended links), from their temporary files.
bool AssembleJavaScriptPageInfo() {
  std::string path = OutputPath("vesk_pageinfo.js");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = true;
  std::vector<const char*> parts = {kPageInfoTempName, kPageDataTempName};
  if (g_Config.RecommendedLinks != nullptr && g_Config.RecommendedLinks->Count > 0)
    parts.push_back(kRecommendedTempName);
  for (const char* part : parts)
    if (AppendFileToOutput(out, OutputPath(part).c_str()) == 0) ok = false;
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

void RecordFailure() { EngineExitCode = EXIT_FINALISE_FAILED; }

}  // namespace

bool FinishInterruptedSwap() {
  if (g_Config.OutDir[0] == '\0') return true;
  std::vector<RenamePair> list;
  if (!ReadSwapJournal(&list)) return true;
  std::lock_guard<std::mutex> guard(FinalizeMutex);
  int lock = LockIndexFolder(g_Config.OutDir, true);
  bool ok = true;
  int32_t made = 0;
  for (const RenamePair& pair : list) {
    if (!FileExists(OutputPath(pair.temp.c_str()).c_str())) continue;  // renamed before the cut
    if (ReplaceFile(pair.temp.c_str(), pair.final.c_str()) == 0) {
      ok = false;
    } else {
      ++made;
    }
  }
  std::remove(OutputPath(kSwapJournalName).c_str());
  if (ok) {
    LogPrintf(LOG_WARNING,
              "An interrupted update of the index in %s was finished: %d of %d files put in place",
              g_Config.OutDir, made, static_cast<int32_t>(list.size()));
  } else {
    LogPrintf(LOG_ERROR,
              "An interrupted update of the index in %s could not be finished; run the "
              "indexer again", g_Config.OutDir);
  }
  UnlockIndexFolder(lock);
  return ok;
}

void RemoveRunTemporaryFiles() {
  static const char* const kNames[] = {
      kDictionaryTempName, kDictionaryLookupTempName, kWordmapTempName,  kPageDataTempName,
      kPageTextTempName,   kPageInfoTempName, kSpellingTempName, kRecommendedTempName,
      "vesk_pagetext.inc.tmp", "vesk_pagedata.inc.tmp"};
  for (const char* name : kNames) std::remove(OutputPath(name).c_str());
  for (const char* settings : kSettingsFileNames)
    std::remove(OutputPath((std::string(settings) + kSettingsTempSuffix).c_str()).c_str());
}

std::string GetSearchScriptSource() {
  const char* file = "Destrel.cgi";  // the Windows build: #OUTPUT_OS 0 and any other value
  switch (Platform()) {
    case OUTPUT_PHP: file = "search.php"; break;
    case OUTPUT_ASP: file = "search.asp"; break;
    case OUTPUT_JS: file = "search.js"; break;
    default:
      if (g_Config.OutputOS == 1) file = "Quellith.cgi";
      if (g_Config.OutputOS == 2) file = "Morvaine.cgi";
      break;
  }
  return ScriptSourceFolder() + "/" + file;
}

std::string GetTemplatePath() {
  return OutputPath(Platform() == OUTPUT_JS ? "search.html" : "search_template.html");
}

std::string GetTemplateSourcePath() {
  switch (Platform()) {
    case OUTPUT_PHP:
    case OUTPUT_ASP: return ProgramPath("scripts/PHP or ASP/search_template_src.html");
    case OUTPUT_JS: return ProgramPath("scripts/Javascript/search_src.html");
    default: return ProgramPath("scripts/CGI/search_template_src.html");
  }
}

int32_t CopySearchScript(const char* source, const char* target) {
  // Copied beside the target and renamed over it: a running search program
  // cannot be opened for writing, and a query must never start a half-copied
  // one. CopyFileA keeps the source's permission bits.
  std::string temp = std::string(target) + ".tmp";
  bool ok = CopyFileA(source, temp.c_str());
  int error = errno;
  if (ok && !MoveFileA(temp.c_str(), target)) {
    ok = false;
    error = errno;
  }
  if (ok) return 1;
  std::remove(temp.c_str());
  LogNamedSystemError(UseCustomScriptFolder()
                          ? "Could not copy search script from: %s (Invalid custom script path "
                            "in Advanced config?) [%s]"
                          : "Could not copy search script from: %s [%s]",
                      source, error, LOG_ERROR);
  return 0;
}

int32_t CopyTemplateWithCharset(const char* target, const char* source, const char* charset) {
  FILE* in = std::fopen(source, "r");
  if (in == nullptr) {
    LogPrintf(LOG_ERROR, "Could not open source template file: %s", source);
    return 0;
  }
  // Written beside the target and renamed into place, so that a query never
  // reads a half-written template.
  std::string temp = std::string(target) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (out == nullptr) {
    std::fclose(in);
    LogPrintf(LOG_ERROR, "Could not open destination template file: %s", target);
    return 0;
  }
  char piece[kTemplatePiece + 1];
  while (std::fgets(piece, sizeof piece, in) != nullptr) {
    if (std::strstr(piece, "<!--VESKINIT") != nullptr)
      std::fprintf(out, "<meta http-equiv=\"content-type\" content=\"text/html; charset=%s\" />\n",
                   charset);
    else
      std::fputs(piece, out);
  }
  bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  bool written = std::ferror(out) == 0;
  written = std::fclose(out) == 0 && written;
  written = written && !readFailed && MoveFileA(temp.c_str(), target);
  if (!written) std::remove(temp.c_str());
  if (readFailed) {
    LogPrintf(LOG_ERROR, "Failed to read from source template file: %s", source);
    return 0;
  }
  if (!written) {
    LogPrintf(LOG_ERROR, "Could not open destination template file: %s", target);
    return 0;
  }
  return 1;
}

int32_t ReplaceFile(const char* tempName, const char* finalName) {
  std::string temp = OutputPath(tempName);
  std::string final = OutputPath(finalName);
  int32_t retries = 0;
  for (;;) {
    if (MoveFileA(temp.c_str(), final.c_str())) {
      if (retries > 0)
        LogPrintf(LOG_SUMMARY, "Retry attempt was successful in overwriting existing file at %s",
                  final.c_str());
      return 1;
    }
    int error = errno;
    int32_t code = ReplaceErrorCode(error);
    if (code == kErrorInUse && retries < kReplaceRetries) {
      ++retries;
      LogPrintf(LOG_ERROR,
                "Failed to delete existing file %s (File may be held open by search engine - "
                "attempt %d of %d)",
                final.c_str(), retries, kReplaceRetries);
      Sleep(kReplaceRetryDelayMs);
      continue;
    }
    if (code == kErrorInUse)
      LogPrintf(LOG_ERROR, "Failed to delete existing file %s (File is held open by another application)",
                final.c_str());
    else if (code == kErrorReadOnly)
      LogPrintf(LOG_ERROR, "Failed to delete existing file %s (File is read-only)", final.c_str());
    else
      LogPrintf(LOG_ERROR, "Failed to rename file from %s to %s", tempName, final.c_str());
    return 0;
  }
}

int32_t AppendFileToOutput(FILE* output, const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    LogNamedSystemError("Failed to create data file from %s (Error: %s)", path, GetLastError(),
                        LOG_ERROR);
    return 0;
  }
  char block[4096];
  for (;;) {
    size_t got = std::fread(block, 1, sizeof block, in);
    if (got > 0) {
      LockFileExclusive(output);
      std::fseek(output, 0, SEEK_END);
      WriteFile(output, block, got);
      std::fflush(output);
      UnlockFileExclusive(output);
    }
    if (got < sizeof block) break;
  }
  std::fclose(in);
  DeleteFileA(path);
  return 1;
}

int32_t CheckTemplateCharset(const char* path, int32_t codePage, bool utf8) {
  FILE* in = std::fopen(path, "r");
  if (in == nullptr) {
    LogPrintf(LOG_ERROR, "Could not open template file to check charset: %s", path);
    return 1;
  }
  int32_t found = 0;
  bool haveTag = false;
  char piece[kTemplatePiece + 1];
  while (!haveTag && std::fgets(piece, sizeof piece, in) != nullptr) {
    char content[101];
    if (GetMetaContent(piece, "Content-Type", content, sizeof content)) {
      haveTag = true;
      found = CodePageFromCharset(content);
    }
  }
  if (!haveTag && std::ferror(in)) LogPrintf(LOG_ERROR, "Failed to read from template file: %s", path);
  std::fclose(in);
  if (!haveTag) return 1;
  if (utf8) return found == 65001 ? 1 : 0;
  return found == codePage ? 1 : 0;
}

void FinalizeIndexFiles(const SettingsRunValues& run) {
  if (run.NumPages == 0) {
    // Nothing to publish: the old index, if any, stays with its own settings.
    RemoveRunTemporaryFiles();
    return;
  }
  bool failed = false;
  const bool js = Platform() == OUTPUT_JS;

  if (!js) {
    if (!DeploySearchScript()) failed = true;
  } else {
    std::string source = GetSearchScriptSource();
    std::string target = OutputPath("search.js");
    if (!CopyFileA(source.c_str(), target.c_str())) {
      LogPrintf(LOG_ERROR, "Could not copy search script to: %s", target.c_str());
      failed = true;
    }
  }
  if (!DeployTemplate(run.JsUtf8 != 0)) failed = true;

  if (js) {
    if (!AssembleJavaScriptPageInfo()) failed = true;
    std::string settings = kSettingsFileNames[OUTPUT_JS];
    std::vector<RenamePair> list = {{settings + kSettingsTempSuffix, settings}};
    if (!NewSetComplete(list) || !ReplaceIndexSet(list)) failed = true;
  } else {
    std::vector<RenamePair> list = RunRenameList();
    if (!NewSetComplete(list)) {
      LogPrintf(LOG_ERROR, "The new index is incomplete; the index in %s was left unchanged",
                g_Config.OutDir);
      failed = true;
    } else if (!TargetsReplaceable(list)) {
      LogPrintf(LOG_ERROR, "The new index could not be put in place; the index in %s was left "
                "unchanged", g_Config.OutDir);
      failed = true;
    } else if (!ReplaceIndexSet(list)) {
      failed = true;
    }
  }

  if (failed) {
    RecordFailure();
    return;
  }
  // A sitemap failure is logged and leaves the new index in place.
  WriteSitemaps();
  if (g_Config.DateRangeSearch) CopyDatePickerFiles();
  if (!g_Config.FtpAuto && (g_CommandLine.spider || g_CommandLine.offline))
    LogPrintf(LOG_FILEIO, "Successfully created all required files");
}
