// Thumbnail images of pages whose scan-extension row says USETHUMBS: where
// the thumbnail of a page lives, as a URL (the page's image URL) and, in
// offline mode, as a local path that #SCAN_CHECKTHUMBS checks.
//
// The thumbnail name is the row's prefix, the page's file name without its
// extension, the row's postfix and the row's extension (".jpg" when none).
// The row's folder is a URL, an absolute folder (from the site's root, or
// in offline mode from the start folder) or a folder relative to the
// page's own folder ("./" when empty). Indexing thread only.
#pragma once

#include <cstddef>

#include "indexer/engine/indexer_config.h"

// The thumbnail URL of page (a URL, or in offline mode a local path, whose
// folder then becomes a URL under the run's current base URL) into out
// (kMaxUrl bytes, at most 2,083 characters).
void MakeThumbnailUrl(const char* page, char* out, const char* folder, const char* prefix,
                      const char* postfix, const char* extension);

// The thumbnail's local path of a local page into out (kMaxPath bytes);
// false when the folder is a URL (nothing to check on disk) or the path
// does not fit.
bool MakeThumbnailPath(const char* page, char* out, const char* folder, const char* prefix,
                       const char* postfix, const char* extension);

// The thumbnail resolver of page records (page_records.h): the row's
// thumbnail URL of page into out, after the #SCAN_CHECKTHUMBS check (offline:
// the file exists; spider: the URL checker says it exists, when one is set).
// A missing thumbnail logs "Thumbnail not found: %s" and gives false.
bool ResolveThumbnail(const ScanExtensionEntry& row, const char* page, char* out, size_t size);

// Checks over HTTP that a thumbnail URL exists (the spider's extra HTTP
// session); without one spider runs check nothing.
using ThumbnailUrlCheck = bool (*)(const char* url);
void SetThumbnailUrlCheck(ThumbnailUrlCheck check);
