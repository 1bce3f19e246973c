// Why the current file or URL is skipped: the pending skip reason of the
// calling thread and the texts of the reasons. Every layer that refuses a
// page sets it; the acquisition code reports it in the page's skip line.
#pragma once

#include "indexer/platform/codes.h"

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
// The note and attribute letters of the calling thread's pending reason
// (null / "" when none), for its skip line.
const char* GetSkipNote();
const char* GetSkipAttributeLetters();
