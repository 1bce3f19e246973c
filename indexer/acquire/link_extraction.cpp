/*
 * Turns the text of a downloaded page into entries of the crawl queue. ExtractLinks walks the
 * markup and FindUrlsInText walks script text; both hand raw values to ResolveLink, which yields
 * an absolute, escaped URL or nothing, and then to QueueUrl, which filters it and either appends
 * it to SpiderUrlQueue or records it as skipped. The scans write fill bytes over the page buffer
 * as they go, so what an earlier step blanks is invisible to the later ones and the order of the
 * steps matters. The URL histories are shared between threads and are touched here only with
 * UrlHistoryMutex held.
 */
#include "indexer/acquire/link_extraction.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "indexer/acquire/download_thread.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/url_list.h"
#include "indexer/core/html_head.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_state.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/hash_history.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

CrawlStartPoint CurrentStartPoint;
URLList* SpiderUrlQueue = nullptr;

namespace {

// Plain comparisons give the same answer in every locale and are defined for negative char values,
// which isspace is not.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsNameChar(char c) {
  // '-' and ':' count as name characters, so "<a-b" or "<a:b" is not taken for an "<a" tag.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

// ---- histories ---------------------------------------------------------------

uint64_t UrlKey(const char* url) {
  // All history functions build their key here, so marking and lookup agree on whether case
  // matters.
  return UrlHistoryKey(url, std::strlen(url), g_Config.SkipURLCase != 0);
}

void Mark(HashHistory* history, const char* url) {
  if (history == nullptr || url == nullptr) return;
  uint64_t key = UrlKey(url);
  // Noted under the lock but logged after it is released, so no other thread waits for the log
  // while it needs the histories.
  bool clashed = false;
  {
    std::lock_guard<std::mutex> guard(UrlHistoryMutex);
    if (history->Contains(key)) {
      clashed = true;
    } else {
      history->Add(key);
    }
  }
  if (clashed) LogMessage("Error: CRC for URL clashed", LOG_WARNING);
}

bool Contains(HashHistory* history, const char* url) {
  // A missing history reads as "not contained"; MarkIfNew answers in the same spirit.
  if (history == nullptr || url == nullptr) return false;
  uint64_t key = UrlKey(url);
  std::lock_guard<std::mutex> guard(UrlHistoryMutex);
  return history->Count() > 0 && history->Contains(key);
}

// Test and mark under one lock: two threads that offer the same URL at once
// queue it once.
bool MarkIfNew(HashHistory* history, const char* url) {
  // Without a history every URL counts as new, so nothing is held back as a duplicate.
  if (history == nullptr) return true;
  uint64_t key = UrlKey(url);
  std::lock_guard<std::mutex> guard(UrlHistoryMutex);
  if (history->Contains(key)) return false;
  history->Add(key);
  return true;
}

// ---- origins -----------------------------------------------------------------

struct Origin {
  std::string scheme;
  std::string host;
  // Decimal text, not a number; stays empty when no port is written and the scheme is neither http
  // nor https.
  std::string port;
};

// Splits a URL into lower-cased scheme, lower-cased host and port. The authority "u@Host:8080"
// gives host "host" and port "8080"; a URL without "://", with nothing before it, or with an empty
// host is refused.
bool ParseOrigin(const char* url, Origin* origin) {
  if (url == nullptr) return false;
  const char* sep = std::strstr(url, "://");
  if (sep == nullptr || sep == url) return false;
  origin->scheme.assign(url, static_cast<size_t>(sep - url));
  for (char& c : origin->scheme) c = AsciiLower(c);
  const char* host = sep + 3;
  size_t hostLength = std::strcspn(host, "/?#");
  std::string authority(host, hostLength);
  // User information goes up to the last '@', so an '@' inside it leaves no remnant in the host
  // name.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t colon = authority.rfind(':');
  // A ']' behind the last colon means that the colon belongs to an IPv6 literal: "[::1]" stays
  // whole as the host, while "[::1]:8080" is split before 8080.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    origin->port = authority.substr(colon + 1);
    authority.erase(colon);
  } else {
    origin->port.clear();
  }
  if (origin->port.empty()) {
    origin->port = origin->scheme == "https" ? "443" : origin->scheme == "http" ? "80" : "";
  }
  for (char& c : authority) c = AsciiLower(c);
  origin->host = authority;
  return !origin->host.empty();
}

// ---- link values -------------------------------------------------------------

bool EndsUnquotedValue(char c) {
  // The fill bytes end a value too, so it cannot run on into text that an earlier step has
  // blanked. A single quote is not in the set; FindUrlsInText tests for it separately.
  return c == '\0' || IsBlank(c) || c == '>' || c == '"' || c == kFillSeparate || c == kFillSkip;
}

// Ends out at the fragment and collapses doubled slashes of the path.
void CleanResolvedLink(char* out) {
  // The fragment goes first, so that a '?' or slash behind the '#' plays no part in finding the
  // path below.
  char* hash = std::strchr(out, '#');
  if (hash != nullptr) *hash = '\0';
  char* scheme = std::strstr(out, "://");
  // Starting behind "://" keeps the scheme's own two slashes from counting as doubled.
  char* pathStart = scheme != nullptr ? scheme + 3 : out;
  char* query = std::strchr(pathStart, '?');
  // Only the path is examined; slashes and dots in the query are data of the page and stay as they
  // are.
  size_t limit = query != nullptr ? static_cast<size_t>(query - pathStart) : std::strlen(pathStart);
  const char* doubled = nullptr;
  for (size_t i = 0; i + 1 < limit; ++i) {
    if (pathStart[i] == '/' && pathStart[i + 1] == '/') {
      doubled = pathStart + i;
      break;
    }
  }
  bool dot = false;
  for (size_t i = 0; i + 1 < limit; ++i) {
    // This test also catches "../", whose last two characters are the same.
    if (pathStart[i] == '.' && pathStart[i + 1] == '/') {
      dot = true;
      break;
    }
  }
  if (doubled == nullptr && !dot) return;
  // The query is set aside and cut off because the edits shorten the path in front of it; it is
  // put back at the end.
  std::string rest = query != nullptr ? query : "";
  if (query != nullptr) *query = '\0';
  if (doubled != nullptr) CollapseSlashes(const_cast<char*>(doubled));
  if (dot) {
    std::string path = out;
    // "../" has to go before "./", or removing the latter first would leave a stray '.' of each
    // "../". The segments are dropped, not applied to the folder before them: "/../a/./b" becomes
    // "/a/./b" and then "/a/b".
    for (const char* pattern : {"../", "./"}) {
      size_t at;
      // Each search starts at the path again, because an erasure can join the characters around it
      // into a new match. The offset stays valid, since nothing before it is erased.
      while ((at = path.find(pattern, scheme != nullptr ? static_cast<size_t>(pathStart - out) : 0)) !=
             std::string::npos) {
        path.erase(at, std::strlen(pattern));
      }
    }
    std::snprintf(out, kMaxUrl, "%s", path.c_str());
  }
  size_t used = std::strlen(out);
  if (used + rest.size() < kMaxUrl) std::memcpy(out + used, rest.c_str(), rest.size() + 1);
}

// Escapes what the canonical form leaves raw in the query: control bytes,
// blanks, quotes, angle brackets and 8-bit bytes, so that a URL has one
// spelling in the queue, the histories and the index. False when the result
// would not fit.
bool EscapeRemainingUnsafe(char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  bool changed = false;
  for (const char* p = out; *p != '\0'; ++p) {
    // As unsigned, 8-bit bytes compare as 0x80 and above; as signed char they would be negative
    // and fall under the first test instead.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
      escaped += '%';
      // High half first: byte 0xE9 gives index 14 and then 9, so "%E9". A '%' itself is left
      // alone, which keeps existing escapes from being escaped twice.
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
      changed = true;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  if (!changed) return true;
  // Each escape turns one byte into three, so the length is checked before out is written; on
  // false, out is unchanged.
  if (escaped.size() > kMaxUrlChars) return false;
  std::memcpy(out, escaped.c_str(), escaped.size() + 1);
  return true;
}

// ---- the link-tag table --------------------------------------------------------

struct LinkTag {
  const char* tag;        // with its '<'
  const char* attribute;
  // Stored with the queued URL; ExtractLinks also uses it to keep link text away from source
  // attributes.
  int32_t origin;
  const char* closing;    // or null
};
// The row order is relied on: the closers array in ExtractLinks has one finder for each row in
// this order, and link text is read for row 0 only. Adding or moving a row means changing both.
const LinkTag kLinkTags[] = {
    {"<a", "href", LINK_ORIGIN_LINK, "</a"},
    {"<frame", "src", LINK_ORIGIN_SOURCE, "</frame"},
    {"<embed", "src", LINK_ORIGIN_SOURCE, "</embed"},
    {"<iframe", "src", LINK_ORIGIN_SOURCE, "</iframe"},
    {"<img", "src", LINK_ORIGIN_SOURCE, nullptr},
    {"<area", "href", LINK_ORIGIN_LINK, nullptr},
};
constexpr size_t kLinkTagCount = sizeof(kLinkTags) / sizeof(kLinkTags[0]);

// True when the tag name stands at text[at] as a whole name (so that "<a"
// never matches "<area" or "<abbr").
bool TagAt(const char* text, size_t at, size_t end, const char* tag) {
  size_t n = std::strlen(tag);
  if (!StartsWithNoCase(text, at, end, tag, n)) return false;
  // A name that ends exactly at the end of the buffer counts as whole, and the order of the tests
  // avoids reading past it.
  return at + n >= end || !IsNameChar(text[at + n]);
}

// End of the tag starting at text[at]: its first '>' or the next '<',
// whichever comes first, or end.
size_t TagEnd(const char* text, size_t at, size_t end) {
  // The result is the index of the terminator itself, so callers use it as an exclusive bound. A
  // zero byte ends the tag as well.
  for (size_t i = at + 1; i < end; ++i) {
    if (text[i] == '>' || text[i] == '<' || text[i] == '\0') return i;
  }
  return end;
}

// Finds an attribute by walking from the tag name to TagEnd while tracking quotes, so that names
// inside other values are passed over: with title="href=x" href="y" the first href is inside
// quotes and the second is returned. Expects the tag to stand at text[at], as TagAt checks.
size_t FindAttributeInTag(const char* text, size_t at, size_t end, const char* tag,
                          const char* attribute) {
  size_t tagLength = std::strlen(tag);
  size_t attributeLength = std::strlen(attribute);
  size_t stop = TagEnd(text, at, end);
  char quote = 0;
  for (size_t i = at + tagLength; i < stop; ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // The name must follow a blank or a closing quote, so that "data-href" does not count as
    // "href".
    if (!IsBlank(text[i - 1]) && text[i - 1] != '"' && text[i - 1] != '\'') continue;
    if (!StartsWithNoCase(text, i, stop, attribute, attributeLength)) continue;
    size_t j = i + attributeLength;
    while (j < stop && IsBlank(text[j])) ++j;
    // The '=' test also rejects longer names: in hreflang="en" the first four letters match href,
    // but 'l' follows.
    if (j >= stop || text[j] != '=') continue;
    ++j;
    while (j < stop && IsBlank(text[j])) ++j;
    // The position can equal stop when nothing follows the '=', so callers must check it against
    // their own end before reading.
    return j;
  }
  return kNotFound;
}

// Copies the attribute value at text[value] (quoted or not) into out (at
// most size characters).
void CopyAttributeValue(const char* text, size_t value, size_t end, char* out, size_t size) {
  out[0] = '\0';
  if (value >= end) return;
  size_t from = value;
  size_t to;
  if (text[value] == '"' || text[value] == '\'') {
    from = value + 1;
    size_t close = FindByte(text, from, end, text[value]);
    // A quote without its partner takes everything up to end, which the size limit then shortens.
    // ResolveLink is stricter and refuses such a value.
    to = close == kNotFound ? end : close;
  } else {
    to = from;
    while (to < end && text[to] != '\0' && !IsBlank(text[to]) && text[to] != '>') ++to;
  }
  size_t n = to - from;
  // The terminator comes on top of size, so out needs size + 1 bytes.
  if (n > size) n = size;
  std::memcpy(out, text + from, n);
  out[n] = '\0';
}

// The link text of an <a> at text[at] whose closing tag is at close: the
// text between the tag's '>' and close, its tags left out, CR and LF as
// blanks, other control bytes dropped, trimmed; empty when that span is
// longer than the limit or reads "click here" or "download". The page
// itself is not changed (its images and words are still to be read).
std::string AnchorText(const char* text, size_t at, size_t close) {
  if (close == kNotFound || close - at <= 7) return "";
  size_t gt = FindByte(text, at, close, '>');
  if (gt == kNotFound) return "";
  size_t inner = gt + 1;
  // Measured on the raw span, inner tags included, so a short text wrapped in long markup also
  // gives an empty result.
  if (close - inner > kLinkTextLimit) return "";
  std::string out;
  bool inTag = false;
  for (size_t i = inner; i < close; ++i) {
    char c = text[i];
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      inTag = true;
      // A tag becomes a blank so that the words on its two sides do not run together.
      out += ' ';
      continue;
    }
    if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (static_cast<unsigned char>(c) >= 21) {
      out += c;
    }
  }
  size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = out.find_last_not_of(" \t");
  out = out.substr(first, last - first + 1);
  // Compared after trimming and as a whole, so "Download now" is kept.
  if (_stricmp(out.c_str(), "click here") == 0 || _stricmp(out.c_str(), "download") == 0) {
    return "";
  }
  return out;
}

bool IsHttpUrl(const char* url) {
  return _strnicmp(url, "http://", 7) == 0 || _strnicmp(url, "https://", 8) == 0;
}

// Overwrites the half-open range without changing the length, so offsets found earlier stay valid,
// and adds its size to the page's count of blanked bytes. The count belongs to the current page in
// g_Page.
void Blank(char* text, size_t from, size_t to) {
  if (to <= from) return;
  std::memset(text + from, kFillSeparate, to - from);
  g_Page.words.blankedBytes += static_cast<int32_t>(to - from);
}

// The HTML comments, blanked before links are read.
const char* const kCommentStart[] = {"<!--"};
const char* const kCommentEnd[] = {"-->"};
const TagBlockTable kComments = {kCommentStart, kCommentEnd, 1};

}  // namespace

// ---- histories ---------------------------------------------------------------

void MarkUrlVisited(const char* url) { Mark(g_IndexSetup.visitedUrls, url); }
void MarkUrlSkipped(const char* url) { Mark(g_IndexSetup.skippedUrls, url); }
bool IsUrlVisited(const char* url) { return Contains(g_IndexSetup.visitedUrls, url); }
bool IsUrlSkipped(const char* url) { return Contains(g_IndexSetup.skippedUrls, url); }

// ---- origins -----------------------------------------------------------------

bool UrlsShareOrigin(const char* a, const char* b) {
  Origin x;
  Origin y;
  // A URL that cannot be parsed shares an origin with nothing, not even with an identical string.
  if (!ParseOrigin(a, &x) || !ParseOrigin(b, &y)) return false;
  return x.scheme == y.scheme && x.host == y.host && x.port == y.port;
}

bool IsFileLinkInStartFolders(const char* url) {
  if (url == nullptr || _strnicmp(url, "file://", 7) != 0) return false;
  char unescaped[kMaxUrl];
  // Worked on as a copy, because the unescaping below happens in place.
  std::snprintf(unescaped, sizeof unescaped, "%s", url);
  // Unescaped before the path is checked, so that dots written as %2E are seen by the tests for
  // parent folders.
  UrlUnescapeA(unescaped, nullptr, nullptr, URL_UNESCAPE_INPLACE);
  char path[kEnginePathSize];
  uint32_t pathLength = sizeof path;
  // Only S_OK goes on; other success codes refuse the link as well.
  if (PathCreateFromUrlA(unescaped, path, &pathLength, 0) != S_OK) return false;
  // A path that climbs out of its folder is refused outright.
  if (std::strstr(path, "/../") != nullptr || std::strstr(path, "\\..") != nullptr) return false;
  size_t n = std::strlen(path);
  // The searches above want a separator behind "/..", so a path that ends in it needs its own
  // test.
  if (n >= 3 && std::strcmp(path + n - 3, "/..") == 0) return false;
  // Tests for a whole folder name, not just a text prefix: "/data/docs" admits "/data/docs/a", but
  // for "/data/docs2/a" the character after the ten matching ones is '2' and it fails. An empty
  // folder setting admits nothing.
  auto below = [&](const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (std::strncmp(path, f.c_str(), f.size()) != 0) return false;
    // The root needs the last case: its only slash is already part of the prefix, so the next
    // character is the start of a name.
    return path[f.size()] == '\0' || path[f.size()] == '/' || f == "/";
  };
  if (below(g_Config.StartDir)) return true;
  if (g_Config.AddStartDirs != nullptr) {
    for (const StartURLNode* node = g_Config.AddStartDirs->Head(); node != nullptr;
         node = node->Next) {
      if (below(node->URL)) return true;
    }
  }
  return false;
}

// ---- filters and queueing ------------------------------------------------------

void StopAtFileLimit() {
  // Every link offered after the limit lands here: the limit is logged once.
  if (MaxFilesReached.load() == 0) ReportMaxFilesReached();
  SetStopFlag(1);
  AbortDownloadThreads(true);
}

// Cheap tests come first and the order has effects: the limit for one start point merely refuses
// the URL, while the total limit also stops the run.
bool IsUrlAccepted(const char* url) {
  if (url == nullptr || url[0] == '\0' || UrlIsA(url, URLIS_OPAQUE)) return false;
  if (g_Config.UseMaxPagesPerStartPtLimit && g_Config.MaxPagesPerStartPtLimit > 0 &&
      g_Stats.startPointPages.load() >= g_Config.MaxPagesPerStartPtLimit) {
    return false;
  }
  // Counts processed pages, not queued ones, so the queue can hold more URLs than the limit.
  if (g_Stats.pagesProcessed.load() >= g_Config.MaxPagesLimit) {
    StopAtFileLimit();
    return false;
  }
  if (IsUrlInSkipList(url)) return false;
  size_t n = std::strlen(url);
  // The check for an empty URL above makes n at least 1 here.
  if (url[n - 1] == '/') return true;
  return FindScanExtension(url) >= 0;
}

bool QueueUrl(char* url, int32_t kind, const char* linkText, int32_t linkOrigin,
              const char* referringPage) {
  if (url == nullptr) return false;
  uint32_t length = kMaxUrl;
  // Canonicalising can lengthen the URL in place, which is why the caller's buffer must have the
  // full kMaxUrl bytes. A failure returns without a skip line.
  if (UrlCanonicalizeA(url, url, &length, 0) != S_OK) return false;
  if (IsHttpUrl(url)) {
    char* hash = std::strchr(url, '#');
    if (hash != nullptr) *hash = '\0';
  }
  // Runs before the histories are consulted, so a URL offered again passes through the filters
  // again.
  bool accepted = IsUrlAccepted(url);
  const bool fileLink = _strnicmp(url, "file://", 7) == 0;
  bool inside;
  // A local file has no place under a web base URL, so it counts as inside and the start folders
  // decide instead. The kind passed in is replaced.
  if (g_Config.ScanFileLinks && fileLink) {
    kind = URL_LOCAL_FILE;
    inside = true;
    if (accepted && !IsFileLinkInStartFolders(url)) {
      SetSkipNote("File link outside the start folders");
      accepted = false;
    }
  } else {
    // With file links switched off, a file URL takes this path and is judged by the base URL like
    // any other.
    inside = MatchesPrefixList(url, g_IndexSetup.currentBaseUrl);
  }
  bool skipped = !accepted;
  if (accepted && !inside) {
    const int32_t type = CurrentStartPoint.type.load();
    // Outside the base URL only web pages are ever fetched.
    if ((type != START_INDEX_FOLLOW_OUTSIDE && type != START_LINKED_PAGES_ONLY) ||
        !IsHttpUrl(url)) {
      SetSkipReason(SKIP_EXTERNAL_SITE);
      skipped = true;
    }
  }
  if (!skipped) {
    // Marking comes before the append, so of two threads offering the same URL one stops here. A
    // duplicate is silent: no skip line and no count.
    if (!MarkIfNew(g_IndexSetup.visitedUrls, url)) return false;
    if (kind != URL_LOCAL_FILE) {
      // Such pages are indexed but their links are not followed, which ends the crawl one step
      // beyond the base URL. An outside link offered as kind 0 under a type 3 start point is
      // queued as kind 1.
      if (!inside || CurrentStartPoint.type.load() == START_LINKED_PAGES_ONLY) {
        kind = START_INDEX_ONLY;
      }
    }
    if (SpiderUrlQueue == nullptr ||
        SpiderUrlQueue->AddUrl(url, kind, linkText != nullptr && linkText[0] != '\0' ? linkText : nullptr,
                               nullptr, linkOrigin, referringPage, 0, 0, 0) == nullptr) {
      LogMessage("Error: Failed to allocate memory for operation.", LOG_ERROR);
      return false;
    }
    LogPrintf(LOG_QUEUE, "Queued URL: %s", url);
    return true;
  }
  if (!MarkIfNew(g_IndexSetup.skippedUrls, url)) {
    // No skip line will use the pending reason for this repeat; left in place, it could be
    // reported for the next URL.
    SetSkipReason(SKIP_NONE);
    return false;
  }
  LogSkippedUrl(url);
  CountSkippedFile();
  return false;
}

// ---- link values -------------------------------------------------------------

bool ResolveLink(const char* value, const char* base, char* out, const char* end) {
  if (out == nullptr) return false;
  // Emptied at once, so that after a false result out holds either nothing or "data:", and
  // ExtractLinks can tell the two apart.
  out[0] = '\0';
  if (value == nullptr || base == nullptr) return false;
  const char* from = value;
  const char* to;
  // Checked before each read, so a value inside a larger buffer needs no terminating zero when end
  // is given.
  auto atEnd = [&](const char* p) { return end != nullptr && p >= end; };
  if (!atEnd(value) && (*value == '"' || *value == '\'')) {
    from = value + 1;
    to = from;
    while (!atEnd(to) && *to != '\0' && *to != *value) ++to;
    if (atEnd(to) || *to == '\0') return false;  // a quote without its partner
  } else {
    to = from;
    while (!atEnd(to) && !EndsUnquotedValue(*to)) ++to;
  }
  size_t n = static_cast<size_t>(to - from);
  if (n >= 5 && _strnicmp(from, "data:", 5) == 0) {
    // Six bytes: the five characters and the terminator.
    std::memcpy(out, "data:", 6);
    return false;
  }
  if (n == 0) return true;
  if (n >= kMaxUrlChars) return false;
  char copy[kMaxUrl];
  std::memcpy(copy, from, n);
  copy[n] = '\0';
  // Decoded before resolving. Otherwise "&amp;" would stay in the query as text, and the '#' of a
  // numeric reference such as "&#38;" would be cut off as a fragment.
  if (std::memchr(copy, '&', n) != nullptr) DecodeEntities(copy, g_Config.UseUTF8 != 0);
  // The escaping that the resolution applies: unsafe characters become
  // escapes (as UTF-8 when so configured); an existing escape stays.
  const uint32_t flags = URL_ESCAPE_UNSAFE | (g_Config.EscapeURLsUTF8 ? URL_ESCAPE_AS_UTF8 : 0);
  uint32_t size = kMaxUrl;
  HRESULT result;
  if (IsHttpUrl(copy) || (g_Config.ScanFileLinks && _strnicmp(copy, "file://", 7) == 0)) {
    result = UrlCanonicalizeA(copy, out, &size, flags);
  } else {
    result = UrlCombineA(base, copy, out, &size, flags);
  }
  if (result != S_OK) {
    // A failed call may have written part of a result, which callers must not see.
    out[0] = '\0';
    return false;
  }
  CleanResolvedLink(out);
  if (!EscapeRemainingUnsafe(out)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// ---- tag attributes ------------------------------------------------------------

const char* SkipSpaces(const char* text) {
  // The terminating zero is not a blank, so text made up only of blanks gives its end.
  if (text == nullptr) return nullptr;
  while (IsBlank(*text)) ++text;
  return text;
}

size_t FindTagAttribute(const char* text, size_t at, size_t end, const char* tag,
                        const char* attribute, bool repeat) {
  if (text == nullptr || tag == nullptr || attribute == nullptr) return kNotFound;
  const size_t tagLength = std::strlen(tag);
  size_t position = at;
  while (position < end) {
    // Without repeat, the tag must stand exactly at the given position; with it, the search moves
    // on to the next occurrence.
    if (!TagAt(text, position, end, tag)) {
      if (!repeat) return kNotFound;
    } else {
      size_t found = FindAttributeInTag(text, position, end, tag, attribute);
      if (found != kNotFound || !repeat) return found;
    }
    // Searching from position + 1 guarantees progress. FindNoCase also stops at longer names that
    // begin the same way; TagAt sorts those out in the next round.
    position = FindNoCase(text, position + 1, end, tag, tagLength);
    if (position == kNotFound) return kNotFound;
  }
  return kNotFound;
}

size_t GetTagAttributeValue(const char* text, size_t at, size_t end, const char* tag,
                            const char* attribute, size_t limit, char* out, size_t size,
                            bool repeat) {
  if (out == nullptr) return kNotFound;
  out[0] = '\0';
  size_t value = FindTagAttribute(text, at, end, tag, attribute, repeat);
  if (value == kNotFound || value >= limit) return kNotFound;
  CopyAttributeValue(text, value, limit < end ? limit : end, out, size);
  size_t gt = FindByte(text, value, end, '>');
  // Can be kNotFound although out was filled, when no '>' follows the value; a caller that only
  // wants the value should look at out.
  return gt;
}

// ---- page scans ----------------------------------------------------------------

void ExtractLinks(char* text, size_t length, const char* pageUrl) {
  if (text == nullptr || pageUrl == nullptr) return;
  // 1. Comments (the page-marker comments stay: they steer the scan).
  BlankTagBlocksKeepMarkers(text, length, kComments, kFillSeparate, true);

  // 2. The base of the page's relative links.
  char base[kMaxUrl];
  // The page's own URL is the base until a usable base tag replaces it, so each failure below
  // simply leaves it in force.
  std::snprintf(base, sizeof base, "%s", pageUrl);
  size_t baseTag = FindNoCase(text, 0, length, "<base", 5);
  if (baseTag != kNotFound) {
    // The search above also stops at names such as "<basefont"; with repeat on, those are passed
    // over until a real base tag has an href.
    size_t value = FindTagAttribute(text, baseTag, length, "<base", "href", true);
    if (value != kNotFound && (text[value] == '"' || text[value] == '\'')) {
      size_t close = FindByte(text, value + 1, length, text[value]);
      if (close != kNotFound && close > value + 1 && close - value - 1 < kMaxUrlChars) {
        // A relative base is taken relative to the page, as browsers do.
        char resolved[kMaxUrl];
        if (ResolveLink(text + value, pageUrl, resolved, text + length) && resolved[0] != '\0') {
          std::snprintf(base, sizeof base, "%s", resolved);
        }
      }
    }
  }

  // 3. No-follow regions.
  static const char kStop[] = "<!--VESKSTOPFOLLOW-->";
  static const char kRestart[] = "<!--VESKRESTARTFOLLOW-->";
  const size_t stopLength = sizeof kStop - 1;
  const size_t restartLength = sizeof kRestart - 1;
  for (size_t stop = FindNoCase(text, 0, length, kStop, stopLength); stop != kNotFound;) {
    size_t restart = FindNoCase(text, stop + stopLength, length, kRestart, restartLength);
    if (restart == kNotFound) break;
    // The region runs from the stop marker up to the restart marker, which is therefore blanked
    // separately below.
    BlankTags(text + stop, restart - stop, kFillSeparate);
    Blank(text, restart, restart + restartLength);
    stop = FindNoCase(text, restart + restartLength, length, kStop, stopLength);
  }

  // 4.-7. The links. Searches for closing tags and images only go forward,
  // so the scan stays linear however many tags lack their partners.
  ForwardFinder closers[kLinkTagCount] = {
      {text, length, "</a"},    {text, length, "</frame"}, {text, length, "</embed"},
      {text, length, "</iframe"}, {text, length, "<img"},  {text, length, "<img"}};
  // Shared by all rows, which works because the loop below only moves forward. The last two
  // closers are placeholders: their rows have no closing tag and do not consult them.
  ForwardFinder images(text, length, "<img");
  char alt[kLinkTextLimit + 1];
  for (size_t at = FindByte(text, 0, length, '<'); at != kNotFound;
       at = FindByte(text, at + 1, length, '<')) {
    for (size_t entry = 0; entry < kLinkTagCount; ++entry) {
      const LinkTag& link = kLinkTags[entry];
      // Compares one letter before the full name, as most rows fail here. At the last byte it
      // falls back to the '<' itself, which matches no row.
      if (AsciiLower(text[at + 1 < length ? at + 1 : at]) != link.tag[1]) continue;
      if (!TagAt(text, at, length, link.tag)) continue;
      size_t value = FindAttributeInTag(text, at, length, link.tag, link.attribute);
      if (value == kNotFound) continue;
      char out[kMaxUrl];
      if (!ResolveLink(text + value, base, out, text + length)) {
        if (std::strcmp(out, "data:") == 0) {
          LogPrintf(LOG_DEBUG, "Data URI skipped on page: %s", pageUrl);
          continue;
        }
        LogPrintf(LOG_WARNING, "Invalid HTML found while spidering %s", pageUrl);
        break;
      }
      std::string linkText;
      size_t close = link.closing != nullptr ? closers[entry].Next(at) : kNotFound;
      // An area tag is an ordinary link too but encloses no text, hence the test for row 0.
      if (link.origin != LINK_ORIGIN_SOURCE && g_Config.IndexLinkText && entry == 0) {
        linkText = AnchorText(text, at, close);
      }
      if (g_Config.IndexAltText) {
        size_t image = images.Next(at);
        // An image belongs to the link only if it starts before the closing tag; rows without a
        // closing tag have no such bound.
        if (image != kNotFound && (link.closing == nullptr || (close != kNotFound && image < close))) {
          alt[0] = '\0';
          size_t altValue = FindAttributeInTag(text, image, length, "<img", "alt");
          if (altValue != kNotFound) {
            CopyAttributeValue(text, altValue, length, alt, kLinkTextLimit);
          }
          size_t altLength = std::strlen(alt);
          if (altLength > 0) {
            // The alternative text goes in front: "Logo" and "Home" give "Logo, Home". At 196
            // characters plus the separator's two, 198 of the 200 are used and two characters of
            // link text still fit; a longer alternative text replaces the link text.
            if (altLength <= 196 && !linkText.empty()) {
              linkText = std::string(alt) + ", " + linkText;
              if (linkText.size() > kLinkTextLimit) linkText.resize(kLinkTextLimit);
            } else {
              linkText = alt;
            }
          }
        }
      }
      // An empty value resolves successfully to an empty URL, so it is filtered here. Opaque URLs,
      // such as mailto links, name no page to fetch.
      if (out[0] != '\0' && !UrlIsA(out, URLIS_OPAQUE)) {
        QueueUrl(out, START_INDEX_AND_FOLLOW, linkText.empty() ? nullptr : linkText.c_str(),
                 link.origin, pageUrl);
      }
      // A tag matches one row at most, so the remaining rows need no test.
      break;
    }
  }
}

void ExtractScriptLinks(char* text, size_t length, const char* pageUrl) {
  if (text == nullptr || !g_Config.ParseJSLinks) return;
  size_t start = FindNoCase(text, 0, length, "<script", 7);
  if (start == kNotFound) return;
  size_t end = FindNoCase(text, start, length, "</script>", 9);
  // An unclosed script block runs to the end of the page.
  if (end == kNotFound) end = length;
  char saved = text[end];
  // Ends the scanned text at the block. When end equals length this writes one byte past the text,
  // so the buffer must have a writable byte there.
  text[end] = '\0';
  // Starts at the script tag itself, so a URL in its src attribute is scanned as well.
  FindUrlsInText(text + start, end - start, pageUrl);
  // The byte is put back because it is part of the page, usually the '<' of the closing tag.
  text[end] = saved;
}

void FindUrlsInText(char* text, size_t length, const char* pageUrl) {
  if (text == nullptr || pageUrl == nullptr) return;
  // 1. Absolute URLs. A URL in script text also ends where its string or
  // tag does (a single quote or '<').
  static const char* const kPrefixes[] = {"http://", "https://", "www."};
  ForwardFinder finders[3] = {{text, length, kPrefixes[0]},
                              {text, length, kPrefixes[1]},
                              {text, length, kPrefixes[2]}};
  size_t from = 0;
  while (from < length) {
    // The nearest of the three, so that no URL is passed over.
    size_t found = kNotFound;
    size_t prefix = 0;
    for (size_t k = 0; k < 3; ++k) {
      size_t at = finders[k].Next(from);
      if (at != kNotFound && (found == kNotFound || at < found)) {
        found = at;
        prefix = std::strlen(kPrefixes[k]);
      }
    }
    if (found == kNotFound) break;
    size_t valueEnd = found;
    while (valueEnd < length && !EndsUnquotedValue(text[valueEnd]) && text[valueEnd] != '\'' &&
           text[valueEnd] != '<') {
      ++valueEnd;
    }
    char out[kMaxUrl];
    // "www." alone names a host: it is taken as an http URL.
    std::string value(text + found, valueEnd - found);
    if (prefix == 4) value.insert(0, "http://");
    // The string ends in a zero byte, so no end pointer is needed.
    bool resolved = ResolveLink(value.c_str(), pageUrl, out) && out[0] != '\0';
    if (resolved && !UrlIsA(out, URLIS_OPAQUE)) {
      QueueUrl(out, START_INDEX_AND_FOLLOW, nullptr, LINK_ORIGIN_SCRIPT, pageUrl);
    }
    // The text that was found is blanked, never more.
    size_t blankEnd = resolved ? valueEnd : found + prefix;
    for (size_t k = 0; k < 3; ++k) finders[k].Forget(found);
    Blank(text, found, blankEnd);
    from = found + 1;
  }

  // 2. File names with a scan extension.
  auto isDelimiter = [](char c) {
    return c == '\'' || c == ' ' || c == '"' || c == '(' || c == ')' || c == '<' || c == '>';
  };
  for (int32_t row = 0; row < kMaxScanExtensions; ++row) {
    const char* extension = g_Config.ScanExtensions[row].Extension;
    // Empty rows are passed over, not taken as the end of the table.
    if (extension[0] == '\0') continue;
    const size_t extensionLength = std::strlen(extension);
    size_t at = FindNoCase(text, 0, length, extension, extensionLength);
    while (at != kNotFound) {
      // Grows to the next delimiter, so a query behind the extension stays part of the link.
      size_t end = at + extensionLength;
      while (end < length && !isDelimiter(text[end]) && text[end] != '\0') ++end;
      if (end >= length || text[end] == '\0') break;
      size_t start = kNotFound;
      for (size_t k = at; k > 0; --k) {
        if (isDelimiter(text[k - 1])) {
          // Counts the delimiter as well as the name. For 'x.htm' with its quotes and the
          // extension ".htm", at is 2, end is 6 and the opening quote is at 0: the distance is 6
          // and the name has 5 characters.
          size_t distance = end - (k - 1);
          if (distance >= 1 && distance <= kMaxUrlChars - 1) start = k - 1;
          break;
        }
        // Bounds the walk backwards, so long text without delimiters costs a limited number of
        // steps for each match.
        if (end - (k - 1) > kMaxUrlChars) break;
      }
      size_t spanStart = start == kNotFound ? 0 : start + 1;
      if (start != kNotFound) {
        char out[kMaxUrl];
        std::string value(text + spanStart, end - spanStart);
        if (ResolveLink(value.c_str(), pageUrl, out) && out[0] != '\0' &&
            !UrlIsA(out, URLIS_OPAQUE)) {
          QueueUrl(out, START_INDEX_AND_FOLLOW, nullptr, LINK_ORIGIN_SCRIPT, pageUrl);
        }
      }
      if (end > spanStart) {
        // Keeps a later extension row from finding and offering the same name again.
        Blank(text, spanStart, end);
      } else {
        Blank(text, at, at + extensionLength);
      }
      at = FindNoCase(text, end, length, extension, extensionLength);
    }
  }
}
