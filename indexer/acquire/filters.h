// The small decisions every acquisition path shares: whether the run scans
// the extension of a URL or path (url_extension.h) and which FileType it
// stands for, the page skip list and robots.txt exclusions, the "Skipping
// ..." line with its reason (skip_reason.h), and the local file name of a
// downloaded URL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/codes.h"
#include "indexer/platform/skip_reason.h"
#include "indexer/platform/url_extension.h"

// Index of the scan-extension row that covers the URL or path, 0 for an
// unlisted extension with #SCAN_UNKNOWNEXTENSIONS on or no extension with
// #SCAN_NOEXTENSION on; -1 otherwise (an empty text, a dot file such as
// ".profile", or a refused extension: reason SKIP_EXTENSION set).
// Any result >= 0 means "scanned".
int32_t FindScanExtension(const char* urlOrPath);
// The same for a local file, its extension taken by GetFileExtension.
int32_t FindFileScanExtension(const char* path);

// True when a page skip-list row matches the URL or path (reason
// SKIP_PAGE_LIST) or a robots.txt Disallow entry of the current start point
// does (reason SKIP_ROBOTS_TXT). Matching is case-sensitive; a row without
// '*' matches anywhere in the text, '$' in a row demands the end.
bool IsUrlInSkipList(const char* urlOrPath);

// The Disallow entries of the current start point that IsUrlInSkipList
// consults. The robots.txt reader fills them; a new start point clears them.
// Used by the indexing thread only.
void ClearRobotsDisallow();
void AddRobotsDisallow(const char* entry);
int32_t RobotsDisallowCount();

// Logs "Skipping <url>" and the reason text (LOG_SKIPPED) and resets the
// calling thread's reason. Long texts are cut by the logger.
void LogSkippedUrl(const char* urlOrPath);

// out = folder as given, then the URL from behind its first "://" (found
// without regard to case; the whole URL when it has none) with each of
// / \ : * ? " < > | written as '%' and two upper-case hex digits. False when
// an argument is missing or the result does not fit outSize (out is then
// "").
bool GetLocalFileNameForUrl(const char* folder, const char* url, char* out, size_t outSize);
