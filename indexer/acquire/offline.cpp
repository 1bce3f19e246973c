#include "indexer/acquire/offline.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/page_prefetch.h"
#include "indexer/acquire/run_settings.h"
#include "indexer/core/finalize.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_state.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/settings_format.h"
#include "indexer/core/word_indexing.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/url_extension.h"
#include "indexer/platform/url_path.h"
#include "indexer/platform/win32_file_api.h"

namespace {

constexpr const char kUnallocatedPrefix[] = "unallocatedclusters://";
constexpr size_t kUnallocatedPrefixLength = 22;

// Raised when the current start point reached #MAXPAGES_PER_STARTPT_LIMIT;
// ends the walk of that start point only.
bool g_StartPointLimitReached = false;
// Set once the run's temporary files may exist in #OUTDIR.
bool g_SetUpStarted = false;

// Identity (device, inode) of each folder on the path of the walk, so that
// a folder link leading back to one of them is not followed.
std::vector<std::pair<dev_t, ino_t>> g_WalkPath;

bool WalkMustEnd() {
  return StopRequested.load() != 0 || MaxFilesReached.load() != 0 ||
         g_WordRun.wordIndexingStopped || g_StartPointLimitReached;
}

bool TotalPagesReached() { return g_Stats.pagesProcessed.load() >= g_Config.MaxPagesLimit; }

bool PerStartPointLimitSet() {
  return g_Config.UseMaxPagesPerStartPtLimit && g_Config.MaxPagesPerStartPtLimit >= 1;
}

// Same start-of-start-point reset that a spider run's robots.txt state gets.
void ResetStartPointState() {
  ClearRobotsDisallow();
  g_Stats.startPointPages = 0;
  g_StartPointLimitReached = false;
}

void CheckSettings() {
  if (g_Config.StartDir[0] == '\0') {
    MessageBox(nullptr, "No start directory specified for indexing.\n", "No start directory");
    throw IndexFailure{"No start directory specified for offline mode indexing", RUN_FAILED};
  }
  CheckBaseUrlSet();
  CheckOutputFolder();
}

void LogRunSettings() {
  LogRunLimits();
  LogPrintf(LOG_INIT, "Search root directory: %s", g_Config.StartDir);
  LogPrintf(LOG_INIT, "Web site URL: %s", g_Config.BaseURL);
}

void ScanStartPoints() {
  ScanFolder(g_Config.StartDir);
  if (g_Config.AddStartDirs == nullptr) return;
  for (StartURLNode* node = g_Config.AddStartDirs->Head(); node != nullptr; node = node->Next) {
    if (StopRequested.load() != 0 || MaxFilesReached.load() != 0 ||
        g_WordRun.wordIndexingStopped) {
      break;
    }
    if (TotalPagesReached()) {
      ReportMaxFilesReached();
      break;
    }
    ResetStartPointState();
    const char* folder = node->URL != nullptr ? node->URL : "";
    LogPrintf(LOG_QUEUE, "Moving on to next start point: %s", folder);
    if (folder[0] == '\0' || node->BaseURL == nullptr || node->BaseURL[0] == '\0') continue;
    bool unallocated = std::strncmp(folder, kUnallocatedPrefix, kUnallocatedPrefixLength) == 0;
    if (!unallocated && !Win32FileApi::PathFileExists(folder)) {
      LogPrintf(LOG_ERROR, "Unable to find start point: %s", folder);
      continue;
    }
    if (std::strlen(folder) > kCfgDirLen) {
      LogPrintf(LOG_ERROR, "Invalid folder found, path name too long: %s", folder);
      continue;
    }
    std::snprintf(g_IndexSetup.currentBaseUrl, sizeof g_IndexSetup.currentBaseUrl, "%s",
                  node->BaseURL);
    if (unallocated || Win32FileApi::PathIsDirectory(folder)) {
      std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "%s", folder);
      RemoveTrailingSlash(g_Config.StartDir);
      ++g_Stats.startPointsIndexed;
      ScanFolder(g_Config.StartDir);
    } else {
      const char* fileName = PathFindFileNameA(folder);
      size_t folderLength = static_cast<size_t>(fileName - folder);
      std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "%.*s",
                    static_cast<int>(folderLength), folder);
      RemoveTrailingSlash(g_Config.StartDir);
      try {
        IndexLocalFile(folder, FILETYPE_UNKNOWN_TEXT);
      } catch (const PageRefused&) {
        LogSkippedUrl(folder);
        CountSkippedFile();
      }
    }
  }
}

void LogSummary() {
  IndexSummarySources sources;
  if (g_IndexSetup.dictionary != nullptr) {
    sources.hasDictionary = true;
    sources.dictionaryWords = DictionaryWordCount();
    sources.dictionaryVariants = DictionaryVariantCount();
  }
  LogIndexSummary(sources);
}

// The end of every run, completed or failed: the front end learns it from
// command 7 and status 14. The handle is cleared last, so a start command
// that arrives while the run is still finishing is refused.
void EndRunThread() {
  HandOverRunEnd();
  IndexThreadHandle = 0;
}

void RunOffline() {
  CheckSettings();
  LogMessage("Start indexing (offline mode)", LOG_MILESTONE);
  LogRunSettings();
  g_SetUpStarted = true;
  InitIndexDataTable();
  g_StartPointLimitReached = false;
  g_Stats.startPointPages = 0;
  {
    PrefetchScope prefetch;
    ScanStartPoints();
  }

  if (!WriteIndexFiles(g_Config.OutDir)) {
    throw IndexFailure{"Failed to write the index files. Check that the output folder is "
                       "writable and that the disk is not full.",
                       RUN_FAILED};
  }
  SettingsRunValues values = CollectSettingsRunValues();
  WriteSettingsFile(g_Config.OutDir, values);
  if (g_Stats.pagesProcessed.load() == 0) {
    LogPrintf(LOG_WARNING, "No files found to index in %s", g_Config.StartDir);
    LogMessage("Check that the path exists and that files satisfies configuration settings",
               LOG_WARNING);
    EngineExitCode = EXIT_NOTHING_TO_INDEX;
  }
  if (StopRequested.load() != 0) {
    LogMessage("Partial indexing completed (stopped by user)", LOG_MILESTONE);
    SetStatus(0, STATUS_PARTIAL);
  } else {
    LogMessage("Indexing completed", LOG_MILESTONE);
    SetStatus(0, STATUS_COMPLETED);
  }
  LogSummary();
  CleanUpIndexData();
  values.Accents = nullptr;  // freed by the clean-up
  FinalizeIndexFiles(values);
}

}  // namespace

void StartOfflineThread() {
  RemoveTrailingSlash(g_Config.StartDir);
  RemoveTrailingSlash(g_Config.OutDir);
  if (!BeginIndexThread(OfflineIndexThread, nullptr)) {
    LogSystemError("Unable to start spidering thread: %s", GetLastError(), LOG_ERROR);
  }
}

void OfflineIndexThread(void*) {
  try {
    RunOffline();
  } catch (const IndexFailure& failure) {
    LogPrintf(LOG_ERROR, "%s", failure.text != nullptr ? failure.text : "Unknown error");
    LogMessage("Indexing failed", LOG_INFO);
    if (failure.status == RUN_OUT_OF_MEMORY) SetStatus(0, STATUS_OUT_OF_MEMORY);
    CleanUpIndexData();
    if (g_SetUpStarted) RemoveRunTemporaryFiles();
  } catch (const std::bad_alloc&) {
    LogMessage("Out of memory error while indexing", LOG_ERROR);
    LogMessage("Indexing failed", LOG_INFO);
    SetStatus(0, STATUS_OUT_OF_MEMORY);
    CleanUpIndexData();
    if (g_SetUpStarted) RemoveRunTemporaryFiles();
  } catch (...) {
    LogMessage("Unexpected error while indexing", LOG_ERROR);
    LogMessage("Indexing failed", LOG_INFO);
    CleanUpIndexData();
    if (g_SetUpStarted) RemoveRunTemporaryFiles();
  }
  g_WalkPath.clear();
  EndRunThread();
}

bool IsFileNameAllowed(const char* name, bool localFile) {
  if (name == nullptr) return false;
  if (g_Config.SkipUnderscore) {
    const char* own = PathFindFileNameA(name);
    if (own != name && own[0] == '_') {
      SetSkipReason(SKIP_UNDERSCORE);
      return false;
    }
  }
  if ((localFile ? FindFileScanExtension(name) : FindScanExtension(name)) < 0) return false;
  if (IsUrlInSkipList(name)) return false;
  return true;
}

namespace {

// True when the folder at path is already on the walk's path (a link that
// leads back to a folder above); otherwise it is pushed on the path.
bool EnterFolder(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) {
    g_WalkPath.emplace_back(0, 0);
    return true;
  }
  for (const auto& id : g_WalkPath) {
    if (id.first == info.st_dev && id.second == info.st_ino) return false;
  }
  g_WalkPath.emplace_back(info.st_dev, info.st_ino);
  return true;
}

void HandleFolderEntry(const char* path) {
  const char* own = PathFindFileNameA(path);
  if (std::strcmp(own, ".") == 0 || std::strcmp(own, "..") == 0) return;
  if (g_Config.SkipUnderscore && own[0] == '_') {
    LogPrintf(LOG_SKIPPED, "Skipping directory %s (Blocked by beginning underscore)", path);
    CountSkippedFile();
    return;
  }
  if (IsUrlInSkipList(path)) {
    SetSkipReason(SKIP_NONE);
    LogPrintf(LOG_SKIPPED, "Skipping directory %s (Blocked by page skip list)", path);
    CountSkippedFile();
    return;
  }
  ScanFolder(path);
}

// True for a file the run itself writes into #OUTDIR (index and settings
// files, the search program and its template, "search.*"): with the output
// folder inside the start folder these are never pages of the site.
bool IsOwnOutputFile(const char* path, const char* own) {
  size_t folder = static_cast<size_t>(own - path);
  size_t outLength = std::strlen(g_Config.OutDir);
  if (outLength == 0 || folder != outLength + 1 ||
      std::strncmp(path, g_Config.OutDir, outLength) != 0) {
    return false;
  }
  if (std::strncmp(own, "vesk_", 5) == 0) return true;
  for (const char* name : kSettingsFileNames) {
    if (std::strcmp(own, name) == 0) return true;
  }
  // The search program is deployed as search.cgi, .php, .asp or .js.
  return std::strncmp(own, "search.", 7) == 0 || GetTemplatePath() == path;
}

void HandleFileEntry(const char* path, bool recycleBin) {
  const char* own = PathFindFileNameA(path);
  if (IsOwnOutputFile(path, own)) return;
  int32_t type = (recycleBin && own[0] == '$' && own[1] == 'I') ? FILETYPE_RECYCLE_BIN
                                                                : FILETYPE_UNKNOWN_TEXT;
  SetSkipReason(SKIP_NONE);
  try {
    IndexLocalFile(path, type);
  } catch (const PageRefused&) {
    size_t n = std::strlen(path);
    if (GetSkipReason() == SKIP_EXTENSION && n >= 5 && _stricmp(path + n - 5, ".desc") == 0) {
      SetSkipReason(SKIP_NONE);  // a companion of another file
      return;
    }
    LogSkippedUrl(path);
    CountSkippedFile();
  }
}

// The folder listing leaves out entries whose path does not fit a local
// path; each of them is reported here so no page goes missing unnoticed: a
// folder as an invalid folder, a file with a skip line.
void ReportEntriesTooLong(const char* folder, size_t length) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return;
  std::string path;
  while (const dirent* entry = readdir(listing)) {
    if (WalkMustEnd()) break;
    if (length + 1 + std::strlen(entry->d_name) < kMaxPath) continue;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    path.assign(folder).append("/").append(entry->d_name);
    struct stat info;
    bool isFolder = entry->d_type == DT_DIR ||
                    ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                     stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    if (isFolder) {
      LogPrintf(LOG_ERROR, "Invalid folder found, path name too long: %s", path.c_str());
    } else {
      SetSkipNote("Path name too long");
      LogSkippedUrl(path.c_str());
      CountSkippedFile();
    }
  }
  closedir(listing);
}

// Makes the page's image an absolute URL: a URL as it is (canonicalised),
// anything else relative to the file's own URL below the base URL.
void ResolvePageImage(const char* path) {
  if (!IsSafeImageUrl(g_Page.image)) {
    g_Page.image[0] = '\0';  // javascript:, data: ... never reach a result page
    return;
  }
  char resolved[kMaxUrl];
  uint32_t size = kMaxUrlChars;
  if (_strnicmp(g_Page.image, "http://", 7) == 0 || _strnicmp(g_Page.image, "https://", 8) == 0) {
    if (UrlCanonicalizeA(g_Page.image, resolved, &size, 0) == 0) {
      std::snprintf(g_Page.image, sizeof g_Page.image, "%s", resolved);
    }
    return;
  }
  size_t start = std::strlen(g_Config.StartDir);
  const char* below = std::strncmp(path, g_Config.StartDir, start) == 0 ? path + start : path;
  while (*below == '/') ++below;
  // A '\' of a file or folder name is no separator in the page's URL.
  std::string relative;
  for (const char* p = below; *p != '\0'; ++p) {
    if (*p == '\\') {
      relative += "%5C";
    } else {
      relative += *p;
    }
  }
  char fileUrl[kMaxUrl];
  uint32_t fileUrlSize = kMaxUrlChars;
  if (UrlCombineA(g_IndexSetup.currentBaseUrl, relative.c_str(), fileUrl, &fileUrlSize, 0) == 0 &&
      UrlCombineA(fileUrl, g_Page.image, resolved, &size, 0) == 0) {
    std::snprintf(g_Page.image, sizeof g_Page.image, "%s", resolved);
  }
}

// The type a file of the walk is read as when it is read as plain text or
// HTML (no converter, no typing by content), else FILETYPE_UNKNOWN_TEXT.
int32_t PlainTextTypeOf(const char* path) {
  const char* own = PathFindFileNameA(path);
  if (IsOwnOutputFile(path, own)) return FILETYPE_UNKNOWN_TEXT;
  char extension[kUrlExtensionSize];
  if (!GetFileExtension(path, extension, sizeof extension)) return FILETYPE_UNKNOWN_TEXT;
  int32_t type = GetExtensionFileType(extension);
  if ((type != FILETYPE_HTML && type != FILETYPE_TEXT) || IsFileTypeSupported(type)) {
    return FILETYPE_UNKNOWN_TEXT;
  }
  return type;
}

// Offers the plain text and HTML files of the listing from the current
// entry (number index of the listing, current) on to the prefetcher, while
// it has room, up to the next folder: the folder's own files come first.
// *offered: the listing entries before it were offered already.
void OfferUpcomingFiles(FindHandle find, const FindData& current, size_t index,
                        size_t* offered) {
  PagePrefetcher* prefetcher = ActivePrefetcher();
  if (prefetcher == nullptr) return;
  for (size_t k = *offered > index ? *offered : index; prefetcher->HasRoom(); ++k) {
    uint32_t attributes = current.dwFileAttributes;
    const char* path =
        k == index ? current.cFileName : Win32FileApi::PeekFile(find, k - index - 1, &attributes);
    if (path == nullptr || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    int32_t type = PlainTextTypeOf(path);
    if (type != FILETYPE_UNKNOWN_TEXT) prefetcher->Offer(path, type);
    *offered = k + 1;
  }
}

}  // namespace

void ScanFolder(const char* folder) {
  if (folder == nullptr) return;
  size_t length = std::strlen(folder);
  // The pattern folder + "/*" must fit a local path.
  if (length + 2 >= kMaxPath) {
    LogPrintf(LOG_ERROR, "Invalid folder found, path name too long: %s", folder);
    return;
  }
  if (!Win32FileApi::PathFileExists(folder)) {
    LogPrintf(LOG_ERROR, "Invalid folder (does not exist): %s", folder);
    return;
  }
  if (!EnterFolder(folder)) {
    LogPrintf(LOG_SKIPPED, "Skipping directory %s (Folder link leads back to a folder above)",
              folder);
    CountSkippedFile();
    return;
  }
  bool recycleBin = length > 14 && std::strncmp(folder + 3, "$Recycle.Bin", 12) == 0;
  char pattern[kMaxPath];
  std::snprintf(pattern, sizeof pattern, "%s/*", folder);
  g_StartPointLimitReached = false;
  FindData entry;
  FindHandle find = Win32FileApi::FindFirstFile(pattern, &entry);
  if (find == INVALID_FIND_HANDLE && errno != 0) {
    LogPrintf(LOG_SKIPPED, "Skipping directory %s (Error: %s)", folder, std::strerror(errno));
    CountSkippedFile();
  }
  if (find != INVALID_FIND_HANDLE) {
    size_t index = 0;
    size_t offered = 0;
    do {
      if (WalkMustEnd()) break;
      OfferUpcomingFiles(find, entry, index++, &offered);
      if (IsPaused()) WaitForEvent(PauseEvent);
      if (TotalPagesReached()) {
        ReportMaxFilesReached();
        break;
      }
      if (PerStartPointLimitSet() &&
          g_Stats.startPointPages.load() >= g_Config.MaxPagesPerStartPtLimit) {
        LogPrintf(LOG_WARNING,
                  "Max. number of files to be indexed for this start point (%d) has been reached",
                  g_Config.MaxPagesPerStartPtLimit);
        g_StartPointLimitReached = true;
        break;
      }
      // A folder link is not walked: it could lead anywhere (above the
      // start folder, to the root) and publish what lies there.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        LogPrintf(LOG_SKIPPED, "Skipping directory %s (Folder link: not followed)", entry.cFileName);
        CountSkippedFile();
      } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        HandleFolderEntry(entry.cFileName);
      } else {
        HandleFileEntry(entry.cFileName, recycleBin);
      }
    } while (Win32FileApi::FindNextFile(find, &entry));
    Win32FileApi::FindClose(find);
  }
  ReportEntriesTooLong(folder, length);
  g_WalkPath.pop_back();
}

void IndexLocalFile(const char* path, int32_t type) {
  // 1. The page starts empty.
  ResetPage(path);
  // 2. Show the file in the status block unless the front end holds it.
  if (TryLockSharedStatus()) {
    SharedStatusBlock* block = SharedStatus();
    if (block != nullptr) {
      std::snprintf(block->currentPage, sizeof block->currentPage, "%s", path);
    }
    UnlockSharedStatus();
  }
  // The page URL is made before any word of the file is indexed: a file
  // whose URL cannot be made is refused without leaving words behind.
  char url[kMaxUrl];
  url[0] = '\0';
  std::string error;
  if (!MakeUrlFromPath(url, path, g_IndexSetup.currentBaseUrl, g_Config.StartDir,
                       g_Config.EscapeURLsUTF8 != 0, &error)) {
    if (!error.empty()) LogPrintf(LOG_ERROR, "%s", error.c_str());
    SetSkipReason(SKIP_NONE);
    throw PageRefused();
  }
  // 3. Scan the file.
  time_t modified = 0;
  if (!ScanFile(path, &modified, &type, nullptr, kSourceLocalFile)) throw PageRefused();
  // 4. E-mail archives leave no page of their own.
  if (IsEmailArchiveType(type)) return;
  // 5. The page image, resolved against the file's own location.
  if (g_Config.UseVeskImage && g_Page.image[0] != '\0') ResolvePageImage(path);
  // 6. Categories, title, URL words, the page's records and counters.
  PageInput page;
  page.url = url;
  page.name = path;
  page.documentType = type;
  page.emptyTitle = "No title";
  page.fileSize = g_Page.file.fileSize;
  page.date = g_Page.file.date != 0 ? g_Page.file.date : static_cast<int64_t>(modified);
  IndexPage(page);
}
