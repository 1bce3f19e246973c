// The small decisions every acquisition path shares: the extension of a URL
// or path, whether the run scans that extension and which FileType it stands
// for, the page skip list and robots.txt exclusions, the "Skipping ..." line
// with its reason, and the local file name of a downloaded URL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/codes.h"

// Room for an extension with its dot and terminator; a longer extension is
// cut to fit (it then matches no scan-extension row).
constexpr size_t kUrlExtensionSize = 260;

// The pending skip reason of the calling thread. A refusing function sets
// it just before it refuses; LogSkippedUrl reports it and resets it to
// SKIP_NONE. Being per thread, a reason left by one thread (or by a check
// that did not end in a skip line) never leaks into another's skip line.
void SetSkipReason(SkipReason reason);
SkipReason GetSkipReason();
// A reason that has no code of its own (a static text such as "File is
// empty"): LogSkippedUrl shows it in brackets. Clears the pending code; any
// later SetSkipReason replaces it.
void SetSkipNote(const char* note);
// The attribute letters shown after SKIP_FILE_ATTRIBUTES (per thread, at
// most 15 characters kept).
void SetSkipAttributeLetters(const char* letters);

// The text appended to "Skipping %s" for a reason, with its leading blank;
// "" for SKIP_NONE, SKIP_PDF_PROTECTED and unknown codes. The attribute
// reason returns its fixed opening only; LogSkippedUrl adds the letters.
const char* SkipReasonText(SkipReason reason);

// The extension of text: from the last '.' of the part before the first '?'
// (the whole text without '?') to the end of that part, dot included. False
// (out = "") for an empty or null text, a text without '.', or when a '/',
// '\' or '#' follows that '.'. out must hold outSize >= 1 bytes.
bool GetUrlExtension(const char* text, char* out, size_t outSize);
// As above, and the extension ends at its first ';', '=' or ','. For a text
// without '?' the cut is also made in text itself, which then ends there.
bool GetUrlExtensionCut(char* text, char* out, size_t outSize);

// The extension of a local file: from the last '.' of its own name (after
// the last '/') to the end, dot included; '?' and '#' are letters of the
// name here. False (out = "") when the name has no '.'.
bool GetFileExtension(const char* path, char* out, size_t outSize);

// Index of the scan-extension row that covers the URL or path, 0 for an
// unlisted extension with #SCAN_UNKNOWNEXTENSIONS on or no extension with
// #SCAN_NOEXTENSION on; -1 otherwise (an empty text, a dot file such as
// ".profile", or a refused extension: reason SKIP_EXTENSION set).
// Any result >= 0 means "scanned".
int32_t FindScanExtension(const char* urlOrPath);
// The same for a local file, its extension taken by GetFileExtension.
int32_t FindFileScanExtension(const char* path);

// The FileType of an extension (with its dot): the type of the first
// scan-extension row with that extension (case-insensitive), else the
// built-in extension table; FILETYPE_UNKNOWN_TEXT for none.
FileType GetExtensionFileType(const char* extension);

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
