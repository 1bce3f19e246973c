// What the spider's own threads call of link queueing, robots.txt, the form
// login and the processing of a downloaded page. The definitions live with
// those parts; spider_stand_ins.cpp holds minimal versions until they land.
#pragma once

#include <cstdint>

class HttpSession;
struct DownloadBuffer;

// Canonicalises url in place (its buffer holds 2,084 bytes), applies the
// filters, the base-URL rule of the current start point and the visited
// history, and appends it to the URL list; true when queued. Called by the
// index thread (links) and the download threads (redirects).
bool QueueUrl(char* url, int32_t kind, const char* linkText, int32_t linkOrigin,
              const char* referringPage);
// The visited history (under UrlHistoryMutex).
bool IsUrlVisited(const char* url);
void MarkUrlVisited(const char* url);

// Clears the robots.txt state of the previous start point (Disallow
// entries, Crawl-Delay) and its indexed-page count.
void ResetRobotsState();
// Reads robots.txt for the start URL with the session.
void ReadRobotsTxt(HttpSession* session, const char* url);
// The Crawl-Delay of the current start point in ms (0: none).
int32_t RobotsCrawlDelayMilliseconds();
// Performs the form login at loginUrl with the session.
bool AutoLogin(HttpSession* session, const char* loginUrl);

// Indexes one ready buffer on the index thread; true when the page was
// indexed (its records are then written by the caller).
bool ProcessDownloadedPage(DownloadBuffer* buffer);
