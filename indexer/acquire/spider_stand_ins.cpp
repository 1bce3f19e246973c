// Minimal link queueing, robots.txt, login and page processing for the
// spider (spider_calls.h) until their own implementations replace this
// file: links of <a href> and <frame|iframe src> are followed inside the
// base URL, robots.txt and the form login are not read, and an HTML or text
// page is indexed with its title; other documents are passed over.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/spider_calls.h"
#include "indexer/acquire/spider_run.h"
#include "indexer/acquire/url_list.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_state.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/crc64.h"
#include "indexer/platform/hash_history.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

CrawlStartPoint CurrentStartPoint;
URLList* SpiderUrlQueue = nullptr;
std::atomic<int32_t> RobotsCrawlDelayMs{0};

namespace {

// The histories hold this 64-bit CRC, not the URL text, so equality of keys stands for equality of
// URLs. With SkipURLCase on, /Page.htm and /page.htm give one key and the second counts as already
// seen.
uint64_t UrlKey(const char* url) {
  std::string text(url);
  if (g_Config.SkipURLCase) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  uint64_t key = 0;
  Crc64(text.data(), &key, text.size());
  return key;
}

// A missing or empty history answers false. The lock covers this lookup alone, so a lookup
// followed by AddToHistory is two separate steps, not one.
bool InHistory(HashHistory* history, const char* url) {
  std::lock_guard<std::mutex> lock(UrlHistoryMutex);
  return history != nullptr && history->Count() > 0 && history->Contains(UrlKey(url));
}

void AddToHistory(HashHistory* history, const char* url) {
  std::lock_guard<std::mutex> lock(UrlHistoryMutex);
  if (history == nullptr) return;
  uint64_t key = UrlKey(url);
  // A key already present is not added again. Only keys are compared, so a second call with the
  // same URL ends here just as two URLs with one CRC do.
  if (history->Contains(key)) {
    LogMessage("Error: CRC for URL clashed", LOG_WARNING);
    return;
  }
  history->Add(key);
}

// Every quoted href= / src= value of the page, resolved against its URL.
void QueueLinks(const char* text, const char* pageUrl) {
  static const char* const kAttributes[] = {"href=\"", "src=\""};
  for (const char* attribute : kAttributes) {
    size_t attributeLength = std::strlen(attribute);
    // The search goes by text and ignores the tag, so the href of a link element or the src of an
    // image is found too. Case does not matter, but the double quote must follow the equals sign
    // directly.
    for (const char* p = StrStrIA(text, attribute); p != nullptr; p = StrStrIA(p + 1, attribute)) {
      const char* value = p + attributeLength;
      const char* end = std::strchr(value, '"');
      // Without a closing quote here there is none further on either, so the rest of the page
      // cannot hold a complete value for this attribute.
      if (end == nullptr) break;
      std::string link(value, static_cast<size_t>(end - value));
      if (link.empty() || link.size() >= kMaxUrlChars || link[0] == '#') continue;
      size_t hash = link.find('#');
      // Cutting the fragment makes page.htm#a and page.htm#b one URL, which is then queued once.
      if (hash != std::string::npos) link.resize(hash);
      char url[kMaxUrl];
      // UrlCombineA reads this as the room available and writes the resulting length back, so it
      // is set afresh for each link.
      uint32_t size = kMaxUrlChars;
      if (UrlCombineA(pageUrl, link.c_str(), url, &size, 0) != 0) continue;
      // Opaque URLs such as mailto: links name nothing that could be crawled.
      if (UrlIsA(url, URLIS_OPAQUE)) continue;
      QueueUrl(url, 0, nullptr, attribute[0] == 's' ? 1 : 0, pageUrl);
    }
  }
}

}  // namespace

bool IsUrlVisited(const char* url) { return InHistory(g_IndexSetup.visitedUrls, url); }
void MarkUrlVisited(const char* url) { AddToHistory(g_IndexSetup.visitedUrls, url); }

// Returns true only when the URL was newly queued. The canonical form is written back into url, so
// the caller must pass a writable buffer of kMaxUrl characters; if canonicalising fails, the text
// is used as it came.
bool QueueUrl(char* url, int32_t kind, const char* linkText, int32_t linkOrigin,
              const char* referringPage) {
  if (url == nullptr || url[0] == '\0') return false;
  char canonical[kMaxUrl];
  uint32_t size = kMaxUrlChars;
  if (UrlCanonicalizeA(url, canonical, &size, 0) == 0) std::snprintf(url, kMaxUrl, "%s", canonical);
  const char* base = g_IndexSetup.currentBaseUrl;
  // A plain prefix test that ignores case: a base ending in /docs/ accepts /DOCS/a.htm and turns
  // away /blog/a.htm. An empty base accepts every URL.
  bool inside = _strnicmp(url, base, std::strlen(base)) == 0;
  if (!inside) {
    // The skipped history makes an external URL count and appear in the log once, however many
    // pages link to it.
    if (InHistory(g_IndexSetup.skippedUrls, url)) return false;
    AddToHistory(g_IndexSetup.skippedUrls, url);
    SetSkipReason(SKIP_EXTERNAL_SITE);
    LogSkippedUrl(url);
    CountSkippedFile();
    return false;
  }
  if (IsUrlVisited(url)) return false;
  if (SpiderUrlQueue->AddUrl(url, kind, linkText, nullptr, linkOrigin, referringPage, 0, 0, 0) ==
      nullptr) {
    LogMessage("Error: Failed to allocate memory for operation.", LOG_ERROR);
    return false;
  }
  // Marked only after the queue took it, so a URL whose AddUrl failed can still be queued from a
  // later link.
  MarkUrlVisited(url);
  LogPrintf(LOG_QUEUE, "Queued URL: %s", url);
  return true;
}

// Also zeroes the page count of the start point, so calling this in the middle of one would
// restart that count.
void ResetRobotsState() {
  ClearRobotsDisallow();
  RobotsCrawlDelayMs = 0;
  g_Stats.startPointPages = 0;
}

bool ReadRobotsTxt(HttpSession*, const char*) { return false; }
bool AutoLogin(HttpSession*, const char*) { return false; }

bool ProcessDownloadedPage(DownloadBuffer* buffer) {
  if (buffer->fileType != FILETYPE_HTML && buffer->fileType != FILETYPE_TEXT &&
      buffer->fileType != FILETYPE_UNKNOWN_TEXT) {
    return false;
  }
  ResetPage(buffer->url);
  // Added after ResetPage, so the start point's boost comes on top of whatever the reset leaves
  // there.
  g_Page.boost += CurrentStartPoint.boost;
  size_t length = std::strlen(buffer->data);
  if (length == 0) {
    LogPrintf(LOG_ERROR, "Unable to spider index file from %s (Failed to convert to Unicode)",
              buffer->url);
    return false;
  }
  // Longer pages are cut to leave room for the terminator and one spare byte: with a buffer of
  // 1000, a length of 998 fits and 999 is cut to 998. Links and words beyond the cut are not seen.
  if (length + 2 > g_IndexSetup.scanBufferSize) length = g_IndexSetup.scanBufferSize - 2;
  std::memcpy(g_IndexSetup.textBuffer, buffer->data, length);
  g_IndexSetup.textBuffer[length] = '\0';
  // Kind 1 is indexed without following its links. Kinds 2 and 5 are the reverse: their links are
  // queued here, then the test below returns before indexing. Other kinds get both.
  if (buffer->urlKind != 1) {
    LogPrintf(LOG_QUEUE, "Spidering for links on %s", buffer->url);
    QueueLinks(g_IndexSetup.textBuffer, buffer->url);
  }
  if (buffer->urlKind == 2 || buffer->urlKind == 5) return false;
  PageInput page;
  page.url = buffer->url;
  page.text = g_IndexSetup.textBuffer;
  page.length = length;
  page.textType = buffer->fileType;
  page.documentType = buffer->fileType;
  page.linkText = buffer->linkText;
  page.makeDescription = false;
  page.emptyTitle = "No title";
  page.fileSize = static_cast<uint32_t>(buffer->byteCount);
  page.date = static_cast<int64_t>(buffer->fileTime);
  return IndexPage(page);
}
