// What the spider's own threads use of link queueing, robots.txt, the form
// login and the processing of a downloaded page. spider_stand_ins.cpp holds
// minimal definitions; the full ones (link_extraction.h, robots_login.h,
// downloaded_page.h) replace this header's declarations and that file.
#pragma once

#include <atomic>
#include <cstdint>

class HttpSession;
class URLList;
struct DownloadBuffer;

// The start point being crawled. Written by the spider index thread between
// start points; read by QueueUrl, the download threads and page processing.
struct CrawlStartPoint {
  std::atomic<int32_t> type{0};  // StartPointType
  int32_t pageLimit = 0;         // 0: none
  int32_t boost = 0;             // added to every page's boost
};
extern CrawlStartPoint CurrentStartPoint;

// The run's queue of URLs to download; set by the spider index thread before
// the first QueueUrl, null outside a spider run.
extern URLList* SpiderUrlQueue;

// The visited history (under UrlHistoryMutex).
bool IsUrlVisited(const char* url);
void MarkUrlVisited(const char* url);

// Canonicalises url in place (a buffer of 2,084 bytes), applies the
// filters, the base-URL rule of the current start point and the visited
// history, and appends it to SpiderUrlQueue; true when queued. Runs on the
// index thread (links) and the download threads (redirects).
bool QueueUrl(char* url, int32_t kind, const char* linkText, int32_t linkOrigin,
              const char* referringPage);

// The crawl delay of the current start point in ms (0: none).
extern std::atomic<int32_t> RobotsCrawlDelayMs;
// Empties the Disallow list, the crawl delay and the start point's
// indexed-page count.
void ResetRobotsState();
// Reads the robots.txt of startUrl's site with the session; false when
// there is none.
bool ReadRobotsTxt(HttpSession* session, const char* startUrl);
// Logs in through the HTML form at loginUrl with the session.
bool AutoLogin(HttpSession* session, const char* loginUrl);

// Processes one downloaded document on the index thread. When the page is
// indexed, its records are written and it is counted here; the caller
// releases the buffer and writes nothing more. Returns whether it was
// indexed.
bool ProcessDownloadedPage(DownloadBuffer* buffer);
