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

thread_local SkipReason t_skipReason = SKIP_NONE;
thread_local char t_attributeLetters[16] = {};
thread_local const char* t_skipNote = nullptr;

// Disallow entries of the current start point (indexing thread only).
std::vector<std::string>& RobotsDisallow() {
  static std::vector<std::string> entries;
  return entries;
}

// Start and length of the extension in text (see GetUrlExtension); false
// when there is none.
bool FindExtension(const char* text, size_t* start, size_t* length) {
  if (text == nullptr || *text == '\0') return false;
  const char* query = std::strchr(text, '?');
  size_t end = query != nullptr ? static_cast<size_t>(query - text) : std::strlen(text);
  size_t dot = end;
  for (size_t i = end; i > 0; --i) {
    if (text[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == end) return false;
  for (size_t i = dot + 1; i < end; ++i) {
    if (text[i] == '/' || text[i] == '\\' || text[i] == '#') return false;
  }
  *start = dot;
  *length = end - dot;
  return true;
}

void CopyBounded(char* out, size_t outSize, const char* text, size_t length) {
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

void SetSkipReason(SkipReason reason) {
  t_skipReason = reason;
  t_skipNote = nullptr;
}

void SetSkipNote(const char* note) {
  t_skipReason = SKIP_NONE;
  t_skipNote = note;
}

SkipReason GetSkipReason() { return t_skipReason; }

void SetSkipAttributeLetters(const char* letters) {
  std::snprintf(t_attributeLetters, sizeof t_attributeLetters, "%s",
                letters != nullptr ? letters : "");
}

const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SKIP_PAGE_LIST: return " (Blocked by page skip list)";
    case SKIP_EXTENSION: return " (Blocked by extensions list)";
    case SKIP_DUPLICATE: return " (Identical page found: CRC signature matched)";
    case SKIP_MAX_FILE_SIZE: return " (Max. file size limit reached)";
    case SKIP_EXTERNAL_SITE: return " (External site - does not match base URL)";
    case SKIP_FILE_ATTRIBUTES: return " (Blocked by file attributes: ";
    case SKIP_UNDERSCORE: return " (File begins with an underscore)";
    case SKIP_PLUGIN_INPUT: return " (Failed to write input file for plugin in Vesk folder)";
    case SKIP_PLUGIN_FAILED: return " (Plugin failed)";
    case SKIP_OPEN_FAILED: return " (Could not open or read from file)";
    case SKIP_IMAGE_TOO_SMALL: return " (Image filesize smaller than minimum specified)";
    case SKIP_ROBOTS_TXT: return " (Blocked by robots.txt)";
    case SKIP_PST_READER_MISSING:
      return " (PST reader component not installed. Please reinstall.)";
    case SKIP_CONTENT_FILTER: return " (Blocked by content filter)";
    default: return "";
  }
}

bool GetUrlExtension(const char* text, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  size_t start = 0, length = 0;
  if (!FindExtension(text, &start, &length)) return false;
  CopyBounded(out, outSize, text + start, length);
  return true;
}

bool GetUrlExtensionCut(char* text, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  size_t start = 0, length = 0;
  if (!FindExtension(text, &start, &length)) return false;
  size_t cut = std::strcspn(text + start, ";=,");
  if (cut < length) {
    length = cut;
    if (std::strchr(text, '?') == nullptr) text[start + cut] = '\0';
  }
  CopyBounded(out, outSize, text + start, length);
  return true;
}

bool GetFileExtension(const char* path, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  const char* own = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(own, '.');
  if (dot == nullptr) return false;
  CopyBounded(out, outSize, dot, std::strlen(dot));
  return true;
}

namespace {

// The scan-extension row for text whose extension (has, extension) was
// found by the caller's rule; see FindScanExtension.
int32_t ScanRowFor(const char* urlOrPath, bool has, const char* extension) {
  if (has && std::strncmp(urlOrPath, extension, std::strlen(extension)) == 0 &&
      urlOrPath[0] == '.') {
    return -1;  // the whole text is its extension: a dot file
  }
  if (has) {
    for (int32_t i = 0; i < kMaxScanExtensions; ++i) {
      const char* row = g_Config.ScanExtensions[i].Extension;
      if (row[0] != '\0' && _stricmp(row, extension) == 0) return i;
    }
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

FileType GetExtensionFileType(const char* extension) {
  if (extension == nullptr || *extension == '\0') return FILETYPE_UNKNOWN_TEXT;
  for (int32_t i = 0; i < kMaxScanExtensions; ++i) {
    const ScanExtensionEntry& row = g_Config.ScanExtensions[i];
    if (row.Extension[0] != '\0' && _stricmp(row.Extension, extension) == 0) {
      return static_cast<FileType>(row.FileType);
    }
  }
  return GetFileTypeFromExtension(extension);
}

bool IsUrlInSkipList(const char* urlOrPath) {
  if (urlOrPath == nullptr) return false;
  char pattern[kCfgPathLen + 4];
  for (int32_t i = 0; i < kSkipPageRows; ++i) {
    const char* row = g_Config.SkipPages[i].Pattern;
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
  if (entry != nullptr && *entry != '\0') RobotsDisallow().emplace_back(entry);
}

int32_t RobotsDisallowCount() { return static_cast<int32_t>(RobotsDisallow().size()); }

void LogSkippedUrl(const char* urlOrPath) {
  SkipReason reason = GetSkipReason();
  if (reason == SKIP_FILE_ATTRIBUTES) {
    LogPrintf(LOG_SKIPPED, "Skipping %s%s%s)", urlOrPath != nullptr ? urlOrPath : "",
              SkipReasonText(reason), t_attributeLetters);
  } else if (reason == SKIP_NONE && t_skipNote != nullptr) {
    LogPrintf(LOG_SKIPPED, "Skipping %s (%s)", urlOrPath != nullptr ? urlOrPath : "", t_skipNote);
  } else {
    LogPrintf(LOG_SKIPPED, "Skipping %s%s", urlOrPath != nullptr ? urlOrPath : "",
              SkipReasonText(reason));
  }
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
  if (result.size() >= outSize) {
    *out = '\0';
    return false;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}
