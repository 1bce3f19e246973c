// Offline mode: one indexing thread walks the start folder and every
// additional start folder, scans each file that passes the filters, writes
// its page under a URL made from its path and the start folder's base URL,
// and at the end writes the index files.
#pragma once

#include <cstdint>

#include "indexer/engine/run_hooks.h"
#include "indexer/platform/codes.h"

// StartOfflineThread (run_hooks.h), which the command loop calls, is
// defined here.
// The thread body.
void OfflineIndexThread(void* unused);
// Walks one folder (no trailing '/') recursively.
void ScanFolder(const char* folder);
// Scans one file and writes its page; type FILETYPE_UNKNOWN_TEXT or
// FILETYPE_RECYCLE_BIN. Throws PageRefused when the file is refused.
void IndexLocalFile(const char* path, int32_t type);
// The file-name filter shared with file scanning and ZIP archives; a local
// file's extension is that of its own name (see GetFileExtension).
bool IsFileNameAllowed(const char* name, bool localFile = false);
