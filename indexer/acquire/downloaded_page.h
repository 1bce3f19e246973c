// The spider's per-document step between a ready DownloadBuffer and the
// index: decides how a downloaded document is indexed (through its
// converter, as a ZIP archive, by its name, or as an HTML or text page),
// follows the page's links, and indexes the page with its records.
//
// Runs on the spider index thread only, with the buffer taken by it.
#pragma once

#include <cstddef>
#include <cstdint>

struct DownloadBuffer;

// Processes one downloaded document. When the page is indexed, its records
// (data line, page record) are written and it is counted here: the caller
// releases the buffer and writes nothing more. Returns whether the page was
// indexed; every failure ends with false, its reason logged, and the run
// goes on. A document with a skip reason (duplicate, small image, failed
// conversion) has its skip line logged and is counted as skipped here.
bool ProcessDownloadedPage(DownloadBuffer* buffer);

// Writes count bytes of data to path (created or truncated) and closes it.
// False for a null argument; a file that cannot be created logs "Can not
// write file %s (Error: %s)" (type 8) and gives false.
bool WriteBufferToFile(const void* data, const char* path, size_t count);

// The boost a page gets for a short URL: with #WORDWEIGHT_SHORTURLS 1 from
// 2 (short) down to -2, with a greater value from 4 down to -4, 0 when it
// is 0. x = (length + 10 * slashes beyond the first 3) / 100, within 0..1.
int32_t ShortUrlBoost(const char* url, int32_t setting);
