#include "indexer/acquire/downloaded_page.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/link_extraction.h"
#include "indexer/core/html_head.h"
#include "indexer/core/html_scan.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"
#include "indexer/platform/win32_file_api.h"

namespace {

bool IsConvertedType(int32_t type) { return type >= FILETYPE_DOC && type <= FILETYPE_MEDIA; }

// Documents whose body was not downloaded: only their announced length is
// known, and their data is empty.
bool IsByNameOnly(int32_t type) {
  return type == FILETYPE_FILENAME_ONLY || (type == FILETYPE_BINARY && !g_Config.BinExtractStrings);
}

// The bytes of the document in the buffer (never more than its data holds).
size_t BodyBytes(const DownloadBuffer* buffer) {
  if (IsByNameOnly(buffer->fileType) || buffer->data == nullptr) return 0;
  return buffer->byteCount;
}

void SkipPage(const char* url) {
  LogSkippedUrl(url);
  CountSkippedFile();
}

void DeleteTemporary(const char* path, const char* failure) {
  if (path == nullptr || path[0] == '\0' || !Win32FileApi::PathFileExists(path)) return;
  if (!DeleteFileA(path)) LogMessage(failure, LOG_WARNING);
}

// The title of a document that has none of its own: its Content-Disposition
// name, else the file name of its URL unescaped.
void SetDocumentTitle(const DownloadBuffer* buffer) {
  char name[kRunTitleBufferSize];
  if (buffer->dispositionName[0] != '\0') {
    std::snprintf(name, sizeof name, "%s", buffer->dispositionName);
  } else {
    std::snprintf(name, sizeof name, "%s", PathFindFileNameA(buffer->url));
    UrlUnescapeA(name, nullptr, nullptr, URL_UNESCAPE_INPLACE);
  }
  std::snprintf(g_Page.title, kRunTitleBufferSize, "%s", name);
}

// The page as IndexPage takes it: the result URL is the referring page for
// a frame, embed, iframe or image source (its own URL then goes beside it);
// a page without a date takes the file time.
PageInput MakePageInput(const DownloadBuffer* buffer, int32_t type) {
  const bool source = buffer->linkOrigin == LINK_ORIGIN_SOURCE && buffer->referringPage[0] != '\0';
  PageInput page;
  page.url = source ? buffer->referringPage : buffer->url;
  page.ownUrl = source ? buffer->url : nullptr;
  page.name = buffer->url;
  page.textType = type;
  page.documentType = type;
  page.linkText = buffer->linkText[0] != '\0' ? buffer->linkText : nullptr;
  page.makeDescription = false;
  page.emptyTitle = "No title";
  page.imageBase = buffer->url;
  page.fileSize = static_cast<uint32_t>(buffer->byteCount);
  page.date = g_Page.file.date != 0 ? g_Page.file.date : static_cast<int64_t>(buffer->fileTime);
  return page;
}

// A document for a converter, a ZIP archive or a binary file: written to its
// temporary file and scanned there like a local file, so that converters,
// archives and names are handled as in offline mode.
bool ProcessDocument(DownloadBuffer* buffer, int32_t type) {
  const char* url = buffer->url;
  if (type == FILETYPE_IMAGE &&
      buffer->byteCount < static_cast<size_t>(g_Config.PluginImgMinFileSize) * 1024u) {
    SetSkipReason(SKIP_IMAGE_TOO_SMALL);
    SkipPage(url);
    return false;
  }
  if (buffer->descText != nullptr && buffer->descText[0] != '\0' && IsDescFileEnabled(type)) {
    LogPrintf(LOG_PLUGIN, "Using .desc file found for %s", url);
    std::snprintf(g_IndexSetup.textBuffer, g_IndexSetup.scanBufferSize, "%s", buffer->descText);
    ParseHtmlHead(g_IndexSetup.textBuffer, std::strlen(g_IndexSetup.textBuffer), false, false);
  }
  const bool zip = type == FILETYPE_ZIP;
  const char* path = zip ? g_IndexSetup.zipIn : g_IndexSetup.pluginIn;
  if (!WriteBufferToFile(buffer->data != nullptr ? buffer->data : "", path, BodyBytes(buffer))) {
    LogPrintf(LOG_ERROR, zip ? "Failed to write zip file to disk: %s"
                             : "Failed to write plugin file to disk: %s",
              url);
    return false;
  }
  int32_t scanned = type;
  bool ok = false;
  try {
    ok = ScanFile(path, nullptr, &scanned, url, kSourceDownload);
  } catch (const PageRefused&) {
    ok = false;
  }
  DeleteTemporary(path, zip ? "Failed to delete temporary zip file"
                            : "Failed to delete temporary plugin input file");
  DeleteTemporary(g_IndexSetup.pluginOut, "Failed to delete temporary plugin output file");
  if (!ok) {
    SkipPage(url);
    return false;
  }
  // The scan names an untitled document after its temporary file's URL
  // name; a download is named by its server or its own URL.
  if (g_Page.title[0] == '\0' || std::strcmp(g_Page.title, PathFindFileNameA(url)) == 0) {
    SetDocumentTitle(buffer);
  }
  PageInput page = MakePageInput(buffer, type);
  page.text = nullptr;  // the scan indexed the document's text and head
  return IndexPage(page);
}

// The tokens of a META robots content: noindex / nofollow.
void ReadMetaRobots(const char* content, bool* noIndex, bool* noFollow) {
  std::string text = content;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(", ", at);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(at, end - at);
    if (_stricmp(token.c_str(), "noindex") == 0) *noIndex = true;
    if (_stricmp(token.c_str(), "nofollow") == 0) *noFollow = true;
    at = end + 1;
  }
}

bool ProcessTextPage(DownloadBuffer* buffer, int32_t type) {
  const char* url = buffer->url;
  char* data = buffer->data;
  size_t count = BodyBytes(buffer);
  bool noIndex = false;
  bool noFollow = false;
  if (g_Config.ScanRobotsTxt || buffer->codePage == 0) {
    // The META lookups work on a copy of the head: they must not blank
    // what the page indexer reads afterwards.
    size_t headEnd = FindNoCase(data, 0, count, "</head>", 7);
    std::string head(data, headEnd == kNotFound ? std::strlen(data) : headEnd);
    if (g_Config.ScanRobotsTxt) {
      std::string copy = head;
      char robots[101];
      robots[0] = '\0';
      if (GetMetaContent(&copy[0], "robots", robots, sizeof robots)) {
        ReadMetaRobots(robots, &noIndex, &noFollow);
      }
      if (noIndex) {
        LogPrintf(LOG_SKIPPED,
                  "Not indexing content on page: %s (meta robots \"noindex\" tag found)", url);
      }
      if (noFollow) {
        LogPrintf(LOG_SKIPPED,
                  "Not following links on page: %s (meta robots \"nofollow\" tag found)", url);
      }
    }
    if (buffer->codePage == 0) {
      char contentType[101];
      contentType[0] = '\0';
      if (GetMetaContent(&head[0], "Content-Type", contentType, sizeof contentType) &&
          StrStrIA(contentType, "charset=") != nullptr &&
          CodePageFromCharset(contentType) == 0) {
        LogPrintf(LOG_WARNING, "Unsupported charset specified (%s): %s", contentType, url);
      }
    }
  }
  char* text = data;
  if (count >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
      static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF) {
    text += 3;
    count -= 3;
  }
  size_t length = strnlen(text, count);
  if (length == 0) {
    LogPrintf(LOG_ERROR, "Unable to spider index file from %s (Failed to convert to Unicode)", url);
    return false;
  }
  text[length] = '\0';
  if (buffer->urlKind != START_INDEX_ONLY && !noFollow) {
    LogPrintf(LOG_QUEUE, "Spidering for links on %s", url);
    SetStatus(0, STATUS_SPIDERING, url);
    ExtractLinks(text, length, url);
    if (g_Config.ParseJSLinks) ExtractScriptLinks(text, length, url);
  }
  if (noIndex || buffer->urlKind == START_FOLLOW_ONLY ||
      buffer->urlKind == START_LINKED_PAGES_ONLY) {
    return false;
  }
  PageInput page = MakePageInput(buffer, type);
  page.text = text;
  page.length = length;
  if (!IndexPage(page)) {
    if (GetSkipReason() != SKIP_NONE) SkipPage(url);
    return false;
  }
  return true;
}

}  // namespace

int32_t ShortUrlBoost(const char* url, int32_t setting) {
  if (url == nullptr || setting <= 0) return 0;
  int32_t slashes = 0;
  size_t length = 0;
  for (const char* p = url; *p != '\0'; ++p, ++length) {
    if (*p == '/') ++slashes;
  }
  if (slashes > 2) slashes -= 3;
  double x = (static_cast<double>(length) + 10.0 * slashes) / 100.0;
  if (x < 0) x = 0;
  if (x > 1) x = 1;
  return setting == 1 ? 2 - static_cast<int32_t>(std::ceil(4 * x))
                      : 4 - static_cast<int32_t>(std::ceil(8 * x));
}

bool WriteBufferToFile(const void* data, const char* path, size_t count) {
  if (data == nullptr || path == nullptr) return false;
  FileHandle file = Win32FileApi::CreateFile(path, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) {
    LogPrintf(LOG_ERROR, "Can not write file %s (Error: %s)", path, std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(data, 1, count, file) == count && std::fflush(file) == 0;
  if (!ok) LogPrintf(LOG_ERROR, "Can not write file %s (Error: %s)", path, std::strerror(errno));
  Win32FileApi::CloseHandle(file);
  return ok;
}

bool ProcessDownloadedPage(DownloadBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) return false;
  char extension[kUrlExtensionSize];
  GetUrlExtensionCut(buffer->url, extension, sizeof extension);
  const char* url = buffer->url;
  if (url[0] == '\0' || UrlIsA(url, URLIS_OPAQUE)) return false;
  ResetPage(url);
  if (g_Stats.pagesProcessed.load() >= g_Config.MaxPagesLimit) {
    StopAtFileLimit();
    return false;
  }
  const int32_t type = buffer->fileType;
  const bool document = IsConvertedType(type) || type == FILETYPE_BINARY ||
                        type == FILETYPE_FILENAME_ONLY;
  // Converted documents are checked by the file scan, on the same bytes.
  if (g_Config.UseCRC && !IsConvertedType(type) && BodyBytes(buffer) > 0 &&
      CheckContentCRC(buffer->data, BodyBytes(buffer)) == 0) {
    SetSkipReason(SKIP_DUPLICATE);
    SkipPage(url);
    return false;
  }
  g_Page.boost = ShortUrlBoost(url, g_Config.WordWeightShortURLs) + CurrentStartPoint.boost;
  if (type == FILETYPE_PST) {
    LogPrintf(LOG_SKIPPED,
              "Skipping PST file %s (Spider mode does not support PST indexing - use Offline Mode)",
              url);
    return false;
  }
  if (document) return ProcessDocument(buffer, type);
  return ProcessTextPage(buffer, type);
}
