// File scanning: one file on the local disk becomes indexed text for the
// current page. Types the file, refuses it with a SkipReason when a filter,
// size limit or duplicate check says so, reads .desc companions, hands
// converted types to the converter runner, reads text and HTML with their
// byte-order marks and charset, and indexes binary files by name. What the
// scan finds goes into the current page (g_Page, page_state.h, with its
// size and date in g_Page.file); the caller then hands the page to
// IndexPage (page_indexing.h), which writes its records.
//
// Used only by the run's indexing thread. The read and text buffers are
// those of g_IndexSetup (index_setup.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "indexer/platform/codes.h"
#include "indexer/platform/win32_file_api.h"

// Thrown when the file being scanned is refused: the page is skipped (the
// pending skip reason, skip_reason.h, says why) and the run goes on. A
// failure that ends the run is an IndexFailure (platform/index_failure.h).
struct PageRefused {
  int32_t systemError = 0;  // the system's error number when one caused it
};

// Where a scanned file comes from (handed on to the ZIP reader).
constexpr int32_t kSourceDownload = 1;  // a spider download in its temporary file
constexpr int32_t kSourceLocalFile = 2;
constexpr int32_t kSourceZipArchive = 18;

// Error numbers of a locked file that CreateFileWithRetry retries.
constexpr int32_t kErrorSharingViolation = 32;
constexpr int32_t kErrorLockViolation = 33;

// Opens path for reading; retries a sharing or lock violation up to 3 more
// times, 66 ms apart. *error (optional) receives the first failure's error
// number. INVALID_HANDLE_VALUE on failure.
FileHandle CreateFileWithRetry(const char* path, uint32_t access, uint32_t share, void* security,
                               uint32_t disposition, uint32_t attributes, void* templateFile,
                               int32_t* error);
// Logs the failed open of path in the shared wording and sets
// SKIP_OPEN_FAILED.
void ReportOpenFailure(const char* path, int32_t error);

// Scans one file. name (or path when null) is used for filters, titles and
// messages; *type (optional) FILETYPE_UNKNOWN_TEXT asks for typing and
// receives the type found. *modified (optional) receives the modification
// time. False (or a thrown PageRefused) means refused; the pending reason
// says why.
bool ScanFile(const char* path, time_t* modified, int32_t* type, const char* name,
              int32_t sourceKind);
// Reads a text, HTML or converter-output file and indexes it.
bool OfflineScanTextFile(const char* path, const char* name, bool converterOutput, int32_t type);
// Where the text of a file's bytes starts: 3 behind a UTF-8 byte-order
// mark, else 0; -1 for UTF-16 text (a UTF-16 byte-order mark, or units
// that look like UTF-16LE), which is converted instead.
int32_t PlainTextStart(const unsigned char* raw, size_t size);
// What OfflineScanTextFile learns from a decoded text before indexing it.
struct TextHeadFacts {
  bool hasHeadEnd = false;       // the text holds "</head>"
  bool declaresCharset = false;  // its head's Content-Type META names a charset
  bool looksBinary = false;      // a control byte in the first 20 bytes
};
// Examines text (length bytes, zero-ended). The Content-Type lookup blanks
// that META tag as ExtractMetaContent does; detached (off the indexing
// thread) it neither logs nor counts, and *invalidTag says whether it met a
// tag the indexing thread would have warned of.
TextHeadFacts ExamineTextHead(char* text, size_t length, const char* joinChars, bool detached,
                              bool* invalidTag);
// Indexes a file by its name only (and its .desc companion with
// #BINUSEDESC). Throws PageRefused when the file cannot be opened for its
// size.
bool IndexFileNameOnly(const char* name, const char* path, char* workBuffer,
                       const char* extension, int32_t type);
// Indexes a page a built-in reader produced in memory, as HTML.
bool IndexConvertedText(char* text, size_t length, const char* name, int32_t type);
// Reads a .desc companion (a small HTML head) into the current page.
bool ScanDescFile(const char* descPath);
// Reads a .desc companion into out; *count holds the room in and the bytes
// read out.
bool ReadDescFile(const char* descPath, char* out, uint32_t* count);
// False when the file's content duplicates a file already indexed (reason
// SKIP_DUPLICATE); a check that cannot be made never refuses the file.
bool CheckBinaryCRC(const char* path);
// nullptr for a regular file (or one that cannot be looked at: its open
// reports that); otherwise the skip reason for a named pipe, socket, device
// or other non-regular file, which must never be opened. Links are followed.
const char* NonRegularFileKind(const char* path);
// The file's modification time; always true (0 when it cannot be read).
bool GetFileModifiedTime(const char* path, time_t* modified);
// The file's size; throws PageRefused with SKIP_OPEN_FAILED when it cannot be
// opened. Sizes of 4 GiB and more are returned as 0xFFFFFFFF.
uint32_t GetFileSizeChecked(const char* path);
// True when .desc companions are enabled for the type.
bool IsDescFileEnabled(int32_t type);

// Converted types go to ConvertToText (converter_runner.h); archives go to
// the ZIP reader that is set here: without one they are indexed by their
// names.
// reader: scans the archive's entries as pages of their own; false with a
// text in error on failure.
using ZipArchiveReader = bool (*)(const char* path, const char* name, const char* workFile,
                                  int32_t sourceKind, char* error, size_t errorSize);
void SetZipArchiveReader(ZipArchiveReader reader);
