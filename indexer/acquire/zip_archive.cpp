/*
 * Indexes the entries of a ZIP archive as pages of their own. ProcessZipArchive sets up the
 * outermost level and ProcessLevel walks its entries, extracting them one at a time into a shared
 * work file. IndexEntryPage scans and publishes an ordinary entry, while ProcessNested recurses
 * into an entry that is itself a ZIP. The levels share g_Page, which SavedPage puts back when a
 * level ends, and g_ErrorText, which must be read before another level starts and clears it.
 */
#include "indexer/acquire/zip_archive.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/magic_typing.h"
#include "indexer/acquire/offline.h"
#include "indexer/acquire/zip_reader.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_state.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/url_path.h"
#include "indexer/platform/win32_file_api.h"

namespace {

std::string g_ErrorText;

// The archive's own page while its entries are indexed as pages of theirs.
class SavedPage {
 public:
  // The texts are copied because indexing the entries reuses g_Page. Null pointers become empty
  // strings, since a std::string must not be built from null.
  SavedPage()
      : url_(g_Page.url),
        title_(g_Page.title != nullptr ? g_Page.title : ""),
        description_(g_Page.description != nullptr ? g_Page.description : ""),
        keywords_(g_Page.keywords),
        image_(g_Page.image),
        categories_(g_Page.categoryFlags != nullptr ? g_Page.categoryFlags : ""),
        boost_(g_Page.boost),
        file_(g_Page.file) {}
  ~SavedPage() {
    // The reset comes first, so that the saved values written after it are the ones that stay.
    ResetPage(url_);
    if (g_Page.title != nullptr)
      std::snprintf(g_Page.title, kPageTitleSize + 1, "%s", title_.c_str());
    if (g_Page.description != nullptr) {
      std::snprintf(g_Page.description, g_Page.descriptionSize, "%s", description_.c_str());
    }
    std::snprintf(g_Page.keywords, sizeof g_Page.keywords, "%s", keywords_.c_str());
    g_Page.keywordsLength = keywords_.size();
    std::snprintf(g_Page.image, sizeof g_Page.image, "%s", image_.c_str());
    if (g_Page.categoryFlags != nullptr) {
      std::memcpy(g_Page.categoryFlags, categories_.c_str(), categories_.size() + 1);
    }
    g_Page.boost = boost_;
    g_Page.file = file_;
  }
  SavedPage(const SavedPage&) = delete;
  SavedPage& operator=(const SavedPage&) = delete;

 private:
  const char* url_;
  std::string title_, description_, keywords_, image_, categories_;
  int32_t boost_;
  PageFileInfo file_;
};

// One archive level: the name its entries are published under, the URL
// their page URLs start with, and how deep it lies (0: the outermost).
struct ArchiveLevel {
  std::string name;
  std::string url;
  int32_t depth;
};

void SkipEntry(const std::string& combined) {
  LogSkippedUrl(combined.c_str());
  CountSkippedFile();
}

void SkipTooLarge(const std::string& combined) {
  LogPrintf(LOG_ERROR, "Maximum file size limit exceeded by %s (check configuration settings)",
            combined.c_str());
  // The reason is set before SkipEntry, so it is in place when the skip is logged.
  SetSkipReason(SKIP_MAX_FILE_SIZE);
  SkipEntry(combined);
}

// Scans the extracted entry as the page level.name#entry and writes its
// records.
void IndexEntryPage(const ArchiveLevel& level, const ZipEntry& entry, const std::string& combined,
                    const char* workFile, int32_t type, int32_t sourceKind) {
  ResetPage(combined.c_str());
  time_t modified = 0;
  bool scanned = false;
  try {
    scanned = ScanFile(workFile, &modified, &type, combined.c_str(), sourceKind);
  } catch (const PageRefused&) {
    // A refused page counts like a failed scan: this entry is skipped and the archive walk goes
    // on.
    scanned = false;
  }
  if (!scanned) {
    SkipEntry(combined);
    return;
  }
  char url[kMaxUrl];
  // The level's URL "docs/a.zip" and the entry "x.txt" give "docs/a.zip#x.txt".
  std::snprintf(url, sizeof url, "%s#%s", level.url.c_str(), entry.name);
  char canonical[kMaxUrl];
  uint32_t size = kMaxUrlChars;
  // Zero is S_OK. On failure the URL as first built is kept.
  if (UrlCanonicalizeA(url, canonical, &size, 0) == 0) {
    std::snprintf(url, sizeof url, "%s", canonical);
  }
  PageInput page;
  page.url = url;
  // Categories look at the entry's full name offline and at its URL in a
  // spider run.
  page.name = g_Config.CurrentMode == 1 ? url : combined.c_str();
  page.documentType = sourceKind;
  page.emptyTitle = "No title";
  page.fileSize = g_Page.file.fileSize;
  // A date found by the scan wins; the work file's modified time is used when there is none.
  page.date = g_Page.file.date != 0 ? g_Page.file.date : static_cast<int64_t>(modified);
  IndexPage(page);
}

// Declared ahead because ProcessLevel and ProcessNested call each other.
bool ProcessLevel(const ArchiveLevel& level, const char* archivePath, const char* workFile,
                  int32_t sourceKind);

// Opens the nested archive of level's entry from its own work copy.
void ProcessNested(const ArchiveLevel& level, const ZipEntry& entry, const std::string& combined,
                   const char* workFile, int32_t sourceKind) {
  // The test is on the containing level, so levels run from 0 up to and including kMaxZipNesting.
  if (level.depth >= kMaxZipNesting) {
    LogPrintf(LOG_SKIPPED, "Skipping %s (Too many levels of ZIP files found within a ZIP archive)",
              combined.c_str());
    CountSkippedFile();
    return;
  }
  // The inner level extracts its entries into workFile, which would overwrite the very archive
  // being read, so that archive is read from a copy. Level 0 uses vesk_zip0.in, level 1
  // vesk_zip1.in, and so on.
  const std::string copy =
      std::string(g_Config.OutDir) + '/' + "vesk_zip" + std::to_string(level.depth) + ".in";
  // A copy left by an earlier run is stale: each level owns its number.
  DeleteFileA(copy.c_str());
  if (CopyFileA(workFile, copy.c_str())) {
    // Names grow by one part per level: "b.zip" inside "a.zip" becomes "a.zip#b.zip", and its
    // entry "c.txt" becomes "a.zip#b.zip#c.txt".
    ArchiveLevel inner{combined, level.url + "#" + entry.name, level.depth + 1};
    // A broken inner archive is logged here and does not fail the outer one, which carries on with
    // its next entry.
    if (!ProcessLevel(inner, copy.c_str(), workFile, sourceKind)) {
      LogPrintf(LOG_ERROR, "[ZIP processing] %s (%s)", g_ErrorText.c_str(), combined.c_str());
    }
  }
  if (Win32FileApi::PathFileExists(copy.c_str())) DeleteFileA(copy.c_str());
}

bool ProcessLevel(const ArchiveLevel& level, const char* archivePath, const char* workFile,
                  int32_t sourceKind) {
  g_ErrorText.clear();
  ZipHandle* zip = ZipOpen(archivePath, 0, kZipFileName, nullptr);
  if (zip == nullptr) {
    g_ErrorText = std::string("Unable to open ZIP file at ") + archivePath;
    return false;
  }
  ZipEntry entry;
  // Index -1 asks about the archive as a whole; entry.index then holds the number of entries.
  uint32_t result = ZipGetItem(zip, -1, &entry);
  if (result != kZipOk) {
    char text[80];
    std::snprintf(text, sizeof text, "Error %d while getting information on zip file",
                  static_cast<int>(result));
    g_ErrorText = text;
    ZipClose(zip);
    return false;
  }
  const int32_t count = entry.index;
  const uint64_t sizeLimit = g_Config.MaxFileSizeLimit;
  // Created after the early returns and destroyed when the function ends, so the page is restored
  // however the loop is left.
  SavedPage archivePage;
  for (int32_t i = 0; i < count && StopRequested.load() == 0; ++i) {
    // A large archive pauses between its entries, as the folder walk does
    // between files.
    if (IsPaused()) WaitForEvent(PauseEvent);
    // The limit is tested before each entry, because a single archive can hold more pages than are
    // still allowed.
    if (g_Stats.pagesProcessed.load() >= g_Config.MaxPagesLimit) {
      ReportMaxFilesReached();
      SetStopFlag(1);
      break;
    }
    if (ZipGetItem(zip, i, &entry) != kZipOk || entry.IsFolder()) continue;
    const std::string combined = level.name + "#" + entry.name;
    if (!IsFileNameAllowed(entry.name, true)) {
      SkipEntry(combined);
      continue;
    }
    // The 1 stands for the '#' between URL and name. Refusing long names here keeps IndexEntryPage
    // from cutting the page URL short.
    if (level.url.size() + 1 + std::strlen(entry.name) > kMaxUrlChars ||
        combined.size() > kMaxUrlChars) {
      LogPrintf(LOG_SKIPPED, "Skipping %s#.../%s (expanded file path is too long for a valid URL)",
                level.name.c_str(), PathFindFileNameA(entry.name));
      CountSkippedFile();
      continue;
    }
    // Declared sizes may lie: the extraction itself stops at the limit too.
    if (entry.size < 0 || static_cast<uint64_t>(entry.size) >= sizeLimit) {
      // A negative declared size is treated as too large, and so is a size equal to the limit.
      SkipTooLarge(combined);
      continue;
    }
    // Each extraction reuses the same work file, so an entry must be fully handled before the next
    // one is unpacked.
    result = ZipUnzipItem(zip, i, const_cast<char*>(workFile), sizeLimit, kZipFileName);
    if (result == kZipMoreData) {
      SkipTooLarge(combined);
      continue;
    }
    if (result != kZipOk) {
      LogPrintf(LOG_ERROR, "Failed to extract file %s from archive %s (Error: %d)", entry.name,
                level.name.c_str(), static_cast<int>(result));
      continue;
    }
    char extension[kUrlExtensionSize];
    // The type comes from the entry's name, as the work file's name says nothing about its
    // content.
    int32_t type = GetFileExtension(entry.name, extension, sizeof extension)
                       ? GetExtensionFileType(extension)
                       : FILETYPE_UNKNOWN_TEXT;
    if (type == FILETYPE_UNKNOWN_TEXT && g_Config.ScanUnknownExtensions) {
      // With no known extension, the extracted bytes decide the type if the settings allow it.
      type = IdentifyUnknownFileType(workFile);
      SetSkipReason(SKIP_NONE);
    }
    if (type == FILETYPE_ZIP) {
      ProcessNested(level, entry, combined, workFile, sourceKind);
    } else {
      IndexEntryPage(level, entry, combined, workFile, type, sourceKind);
    }
  }
  ZipClose(zip);
  // A nested archive may have left its error text behind; a level that succeeds must end with
  // none.
  g_ErrorText.clear();
  return true;
}

}  // namespace

bool ProcessZipArchive(const char* archiveName, const char* archivePath, const char* workFile,
                       int32_t sourceKind) {
  if (archiveName == nullptr || archivePath == nullptr || workFile == nullptr) return false;
  ArchiveLevel level{archiveName, archiveName, 0};
  // Outside spider mode the archive name is a local path and is turned into a URL. If that fails,
  // the name itself stays as the base of the entries' URLs.
  if (g_Config.CurrentMode != 1) {
    char url[kMaxUrl];
    url[0] = '\0';
    if (MakeUrlFromPath(url, archiveName, g_IndexSetup.currentBaseUrl, g_Config.StartDir,
                        g_Config.EscapeURLsUTF8 != 0)) {
      level.url = url;
    }
  }
  bool processed = ProcessLevel(level, archivePath, workFile, sourceKind);
  // The last entry's bytes do not stay in the output folder.
  if (Win32FileApi::PathFileExists(workFile)) DeleteFileA(workFile);
  return processed;
}

// The pointer refers to the shared string, so copy the text before processing another archive.
const char* ZipArchiveErrorText() { return g_ErrorText.c_str(); }

bool ScanZipArchive(const char* path, const char* name, const char* workFile, int32_t sourceKind,
                    char* error, size_t errorSize) {
  bool processed = ProcessZipArchive(name, path, workFile, sourceKind);
  if (!processed && error != nullptr && errorSize > 0) {
    // The message is copied at once, cut to errorSize; on success the caller's buffer is not
    // touched.
    std::snprintf(error, errorSize, "%s", g_ErrorText.c_str());
  }
  return processed;
}
