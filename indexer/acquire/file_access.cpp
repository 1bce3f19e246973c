// Opening, sizing and dating local files for the file scanner.
#include <sys/stat.h>

#include <cerrno>

#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/platform_thread.h"

namespace {

// Retries after the first attempt, so a locked file is tried four times, with about 200 ms of
// waiting in total.
constexpr int32_t kOpenRetries = 3;
constexpr uint32_t kOpenRetryDelayMs = 66;

bool IsLockError(int32_t error) {
  return error == kErrorSharingViolation || error == kErrorLockViolation;
}

}  // namespace

// Returns an open handle that the caller must close, or INVALID_HANDLE_VALUE. *error is written
// only on failure of the first attempt, and stays set even if a retry then succeeds, so test the
// handle and not the error.
FileHandle CreateFileWithRetry(const char* path, uint32_t access, uint32_t share, void* security,
                               uint32_t disposition, uint32_t attributes, void* templateFile,
                               int32_t* error) {
  errno = 0;
  FileHandle file =
      Win32FileApi::CreateFile(path, access, share, security, disposition, attributes, templateFile);
  if (file != INVALID_HANDLE_VALUE) return file;
  // Saved before the retries, which can change the last error; the caller is told why the file
  // could not be opened at first.
  int32_t first = GetLastError();
  if (error != nullptr) *error = first;
  // The last error is read again each round: a failure other than a lock ends the retries at once,
  // as waiting would not help.
  for (int32_t i = 0; i < kOpenRetries && IsLockError(GetLastError()); ++i) {
    Sleep(kOpenRetryDelayMs);
    file = Win32FileApi::CreateFile(path, access, share, security, disposition, attributes,
                                    templateFile);
    if (file != INVALID_HANDLE_VALUE) return file;
  }
  return INVALID_HANDLE_VALUE;
}

void ReportOpenFailure(const char* path, int32_t error) {
  if (IsLockError(error)) {
    LogPrintf(LOG_ERROR, "Error: File has been locked by external application. Could not open file: %s",
              path);
  } else {
    LogNamedSystemError("Error: Could not open file: %s (Error: %s)", path, error, LOG_ERROR);
  }
  // Set in both cases, so that the page's skip is put down to the failed open.
  SetSkipReason(SKIP_OPEN_FAILED);
}

const char* NonRegularFileKind(const char* path) {
  struct stat info;
  // nullptr also covers a null path and a failed stat, so it does not prove that the file exists.
  // stat follows symbolic links: a link to a pipe is reported as a pipe.
  if (path == nullptr || stat(path, &info) != 0 || S_ISREG(info.st_mode)) return nullptr;
  if (S_ISFIFO(info.st_mode)) return "Not a regular file: named pipe";
  if (S_ISSOCK(info.st_mode)) return "Not a regular file: socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "Not a regular file: device";
  if (S_ISDIR(info.st_mode)) return "Not a regular file: folder";
  return "Not a regular file";
}

// The result is true even when the time cannot be read; a *modified of 0 is the sign of that.
bool GetFileModifiedTime(const char* path, time_t* modified) {
  if (modified == nullptr) return true;
  struct stat info;
  *modified = (path != nullptr && stat(path, &info) == 0) ? info.st_mtime : 0;
  return true;
}

uint32_t GetFileSizeChecked(const char* path) {
  int32_t error = 0;
  FileHandle file = CreateFileWithRetry(path, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr, &error);
  if (file == INVALID_HANDLE_VALUE) {
    ReportOpenFailure(path, error);
    // Callers get no error value: the failure is logged and the skip reason set before the throw,
    // so a handler need not report it again.
    throw PageRefused();
  }
  uint64_t size = Win32FileApi::GetFileSize(file);
  Win32FileApi::CloseHandle(file);
  // Larger sizes are capped, not wrapped: a 5 GiB file gives 4294967295 instead of 1073741824, so
  // it still compares as larger than a size limit below that.
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}
