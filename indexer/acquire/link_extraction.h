// Which URLs the spider visits: the links of a downloaded page (link
// attributes, the page's <base href>, link and image alternative texts, URLs
// in its first script block) are resolved against the page and offered to
// QueueUrl, which canonicalises each, applies the URL filters, the base-URL
// rule of the current start point and the visited history, and appends it to
// the run's URL queue or logs once why it was skipped.
//
// The visited and skipped histories (g_IndexSetup.visitedUrls/skippedUrls)
// are keyed by the CRC-64 of the URL text (lower-cased with #SKIPURLCASE)
// and guarded by UrlHistoryMutex. QueueUrl runs on the indexing thread
// (links) and on the download threads (redirects); the page scans run on the
// indexing thread only. Every scan is linear in the page's length.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "indexer/core/html_scan.h"

class URLList;

// The type of a start point and the kind of every queued URL.
enum StartPointType : int32_t {
  START_INDEX_AND_FOLLOW = 0,      // index, follow links inside the base URL
  START_INDEX_ONLY = 1,            // index; links are not extracted
  START_FOLLOW_ONLY = 2,           // follow links; the page is not indexed
  START_INDEX_FOLLOW_OUTSIDE = 3,  // as 0; outside links are queued as type 1
  URL_LOCAL_FILE = 4,              // a file:// link (#SCAN_FILELINKS only)
  START_LINKED_PAGES_ONLY = 5,     // not indexed; every link queued as type 1
};

// Where a queued URL was found.
enum LinkOrigin : int32_t {
  LINK_ORIGIN_LINK = 0,    // an ordinary link or a start point
  LINK_ORIGIN_SOURCE = 1,  // the source of a frame, embed, iframe or img
  LINK_ORIGIN_SCRIPT = 6,  // found in script text (no broken-link lines)
};

// Longest link text kept with a queued URL.
constexpr size_t kLinkTextLimit = 200;

// The start point being crawled. Written by the spider index thread between
// start points (while no download runs); read by QueueUrl, the download
// threads and page processing.
struct CrawlStartPoint {
  std::atomic<int32_t> type{START_INDEX_AND_FOLLOW};
  int32_t pageLimit = 0;  // 0: none
  int32_t boost = 0;      // added to every page's boost
};
extern CrawlStartPoint CurrentStartPoint;

// The run's queue of URLs to download. The spider index thread creates it
// and sets this before the first QueueUrl; null outside a spider run.
extern URLList* SpiderUrlQueue;

// The histories; each operation holds UrlHistoryMutex alone. Marking a key
// that is already there logs "Error: CRC for URL clashed" (type 9).
void MarkUrlVisited(const char* url);
void MarkUrlSkipped(const char* url);
bool IsUrlVisited(const char* url);
bool IsUrlSkipped(const char* url);

// Canonicalises url in place (a buffer of 2,084 bytes), drops its fragment
// (http and https: the page is one page whatever the fragment) and queues it
// when the filters and the start point's rules let it in and it was not
// visited: "Queued URL: %s" (type 11). Otherwise logs its skip line once per
// run. linkText and referringPage may be null. True when queued.
//
// Credentials and the login cookie are never tied to a queued URL: the
// download sessions send them only to the base URL's scheme, host and port
// (IsSameOrigin), whatever the start point's type lets in.
bool QueueUrl(char* url, int32_t kind, const char* linkText, int32_t linkOrigin,
              const char* referringPage);

// The URL filters in their order: empty or opaque URLs, the page limits
// (the total limit stops the run), the skip list and robots.txt, a folder
// URL, the scan extensions. False sets the pending SkipReason when a filter
// has one.
bool IsUrlAccepted(const char* url);

// The run has reached #MAXPAGES_LIMIT: reports it (once a run), raises the
// stop flag and ends the running downloads.
void StopAtFileLimit();

// True when url is a file:// URL whose local path lies in or below
// #STARTDIR or one of the additional start folders. A web page can link
// to no other local file.
bool IsFileLinkInStartFolders(const char* url);

// True when both URLs name the same scheme, host (ignoring case) and port
// (the scheme's default port when none is written). The spider sends
// login forms only within one origin.
bool UrlsShareOrigin(const char* a, const char* b);

// Resolves a link value against base into out (kMaxUrl bytes). The value
// starts at value and ends at its closing quote when it begins with one,
// else at the first zero byte, blank, '>', '"' or fill byte, or at end
// (null: no bound). A quote without partner, a value of 2,083 characters or
// more, or a resolution failure gives false; any data: value gives false
// with out "data:". An empty value gives true with out empty. Entities are
// decoded, unsafe characters escaped (as UTF-8 with #ESCAPEURLSUTF8), the
// fragment cut and doubled slashes collapsed, so that one link has one
// canonical form whatever its spelling.
bool ResolveLink(const char* value, const char* base, char* out, const char* end = nullptr);

// The HTML link scan of a page (text of length bytes, changed in place):
// comments blanked, the <base href> taken, no-follow regions blanked, then
// every a, frame, embed, iframe, img and area link resolved and queued.
void ExtractLinks(char* text, size_t length, const char* pageUrl);
// With #PARSEJSLINKS: FindUrlsInText over the page's first script block.
void ExtractScriptLinks(char* text, size_t length, const char* pageUrl);
// Queues the absolute URLs and the file names with a scan extension found
// in text (link origin 6), blanking each found text with fill byte 1.
void FindUrlsInText(char* text, size_t length, const char* pageUrl);

// Position of the value of attribute in the tag at text[at] (which must
// begin with tag, ignoring case), searched before the tag's first '>'
// (or '<'), or kNotFound. With repeat, later occurrences of the tag (up to
// end) are tried when this one lacks the attribute. The attribute name must
// stand alone (white space or a quote before it) and be followed by
// optional blanks and '='; the result is behind '=' and the blanks after it.
size_t FindTagAttribute(const char* text, size_t at, size_t end, const char* tag,
                        const char* attribute, bool repeat);
// Copies the value found by FindTagAttribute (kNotFound when it lies at or
// after limit) into out: between quotes, or up to the first blank or '>'
// when unquoted (nothing for a value that starts with a blank); at most
// size characters (out holds size + 1). Returns the position of the tag's
// '>' or kNotFound when there is no value.
size_t GetTagAttributeValue(const char* text, size_t at, size_t end, const char* tag,
                            const char* attribute, size_t limit, char* out, size_t size,
                            bool repeat);
// The first character of text that is not white space.
const char* SkipSpaces(const char* text);
