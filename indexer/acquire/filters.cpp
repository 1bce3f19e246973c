/*
 * Decides by extension and wildcard pattern whether a URL or path is refused, logs refusals, and
 * turns URLs into flat local file names. The extension and skip-list checks record why they refuse
 * through SetSkipReason, and LogSkippedUrl later reads that pending reason and resets it. Robots
 * entries live in one shared list, so they must be added before IsUrlInSkipList can apply them,
 * and they stay until cleared.
 */
#include "indexer/acquire/filters.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

namespace {

// Disallow entries of the current start point (indexing thread only).
std::vector<std::string>& RobotsDisallow() {
  static std::vector<std::string> entries;
  return entries;
}

// The scan-extension row for text whose extension (has, extension) was
// found by the caller's rule; see FindScanExtension.
int32_t ScanRowFor(const char* urlOrPath, bool has, const char* extension) {
  if (has && std::strncmp(urlOrPath, extension, std::strlen(extension)) == 0 &&
      urlOrPath[0] == '.') {
    // No skip reason is set here, nor for empty text in the callers, so -1 can come back without
    // one.
    return -1;  // the whole text is its extension: a dot file
  }
  if (has) {
    for (int32_t i = 0; i < kMaxScanExtensions; ++i) {
      const char* row = g_Config.ScanExtensions[i].Extension;
      if (row[0] != '\0' && _stricmp(row, extension) == 0) return i;
    }
    // Row 0 doubles as the fallback, so a caller cannot tell it from a real match on the first
    // row.
    if (g_Config.ScanUnknownExtensions) return 0;
  } else if (g_Config.ScanNoExtension) {
    return 0;
  }
  SetSkipReason(SKIP_EXTENSION);
  return -1;
}

}  // namespace

int32_t FindScanExtension(const char* urlOrPath) {
  if (urlOrPath == nullptr || *urlOrPath == '\0') return -1;
  char extension[kUrlExtensionSize];
  bool has = GetUrlExtension(urlOrPath, extension, sizeof extension);
  return ScanRowFor(urlOrPath, has, extension);
}

int32_t FindFileScanExtension(const char* path) {
  if (path == nullptr || *path == '\0') return -1;
  char extension[kUrlExtensionSize];
  bool has = GetFileExtension(path, extension, sizeof extension);
  return ScanRowFor(path, has, extension);
}

bool IsUrlInSkipList(const char* urlOrPath) {
  if (urlOrPath == nullptr) return false;
  char pattern[kCfgPathLen + 4];
  for (int32_t i = 0; i < kSkipPageRows; ++i) {
    const char* row = g_Config.SkipPages[i].Pattern;
    // The first empty row ends the list, whereas the extension table is searched past its empty
    // rows.
    if (row[0] == '\0') break;
    std::snprintf(pattern, sizeof pattern, std::strchr(row, '*') != nullptr ? "*%s" : "*%s*",
                  row);
    if (WildcardMatchAnchored(urlOrPath, pattern)) {
      SetSkipReason(SKIP_PAGE_LIST);
      return true;
    }
  }
  std::string robotsPattern;
  for (const std::string& entry : RobotsDisallow()) {
    robotsPattern = "*" + entry + "*";
    if (WildcardMatchAnchored(urlOrPath, robotsPattern.c_str())) {
      SetSkipReason(SKIP_ROBOTS_TXT);
      return true;
    }
  }
  return false;
}

void ClearRobotsDisallow() { RobotsDisallow().clear(); }

void AddRobotsDisallow(const char* entry) {
  // An empty entry would become the pattern "**" and refuse every URL, so it is dropped.
  if (entry != nullptr && *entry != '\0') RobotsDisallow().emplace_back(entry);
}

int32_t RobotsDisallowCount() { return static_cast<int32_t>(RobotsDisallow().size()); }

void LogSkippedUrl(const char* urlOrPath) {
  SkipReason reason = GetSkipReason();
  if (reason == SKIP_FILE_ATTRIBUTES) {
    LogPrintf(LOG_SKIPPED, "Skipping %s%s%s)", urlOrPath != nullptr ? urlOrPath : "",
              SkipReasonText(reason), GetSkipAttributeLetters());
  } else if (reason == SKIP_NONE && GetSkipNote() != nullptr) {
    LogPrintf(LOG_SKIPPED, "Skipping %s (%s)", urlOrPath != nullptr ? urlOrPath : "", GetSkipNote());
  } else {
    LogPrintf(LOG_SKIPPED, "Skipping %s%s", urlOrPath != nullptr ? urlOrPath : "",
              SkipReasonText(reason));
  }
  // Cleared so that the next page does not inherit this reason.
  SetSkipReason(SKIP_NONE);
}

bool GetLocalFileNameForUrl(const char* folder, const char* url, char* out, size_t outSize) {
  if (folder == nullptr || url == nullptr || out == nullptr || outSize == 0) return false;
  const char* scheme = StrStrIA(url, "://");
  const char* rest = scheme != nullptr ? scheme + 3 : url;
  std::string result = folder;
  static const char kEscaped[] = "/\\:*?\"<>|";
  char hex[4];
  for (const char* p = rest; *p != '\0'; ++p) {
    if (std::strchr(kEscaped, *p) != nullptr) {
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(*p));
      result += hex;
    } else {
      result += *p;
    }
  }
  // Equality fails too, because the terminator needs a byte; a name that does not fit is emptied,
  // never truncated.
  if (result.size() >= outSize) {
    *out = '\0';
    return false;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}
