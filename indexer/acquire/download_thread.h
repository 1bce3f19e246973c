// The spider's download threads. Each owns one HttpSession, takes URLs from
// the run's URL list, downloads each document into a free buffer of the
// buffer queue, decides its FileType, fetches its .desc companion and hands
// the buffer to the index thread as ready. Every HTTP failure becomes one
// log line; redirects are queued as new URLs, never followed.
//
// The command loop pauses, resumes and aborts the threads and publishes each
// thread's state, current URL and byte counts (GetDownloadThreadSnapshot in
// run_hooks.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "indexer/platform/limits.h"

class HttpSession;

// Published thread states (the state code of the thread's session).
enum DownloadThreadState : uint32_t {
  DLSTATE_IDLE = 0,
  DLSTATE_DOWNLOADING = 2,
  DLSTATE_GOT_URL = 3,
  DLSTATE_ABORTING = 4,
  DLSTATE_GIVEN_UP = 5,
  DLSTATE_PAUSED = 6,
  DLSTATE_RESUMED = 7,
  DLSTATE_CONNECTING = 8,
  DLSTATE_INITIALISED = 10,
  DLSTATE_CLOSED = 11,
  DLSTATE_READING_INFO = 13,
  DLSTATE_REDIRECTED = 14,
  DLSTATE_STOPPED = 17,
};

constexpr size_t kDownloadUrlSize = kMaxUrl;
constexpr uint64_t kUnknownLength = ~static_cast<uint64_t>(0);

class DownloadThreadRecord {
 public:
  int32_t index = 0;             // from 0; messages number the thread index + 1
  int32_t sessionNumber = 0;     // the index, once the session is ready
  std::atomic<uint64_t> bytesReceived{0};
  std::atomic<uint64_t> bytesExpected{kUnknownLength};
  uintptr_t threadHandle = 0;
  std::atomic<bool> started{false};  // set by the index thread once the thread runs

  // The session, set by the thread once created; freed by the index thread
  // after every download thread has ended.
  HttpSession* Session();
  void SetSession(HttpSession* session);

  // The published state: the session's state code (0 without a session).
  // 0 and 17 also empty the current URL.
  void SetStatus(uint32_t code);
  uint32_t GetStatus();
  void SetCurrentUrl(const char* url);
  // Copies the current URL into out (size bytes).
  void GetCurrentUrl(char* out, size_t size);
  int32_t LogRecordId();
  void SetLogRecordId(int32_t id);

 private:
  std::mutex mutex_;             // guards everything below and the session's state
  HttpSession* session_ = nullptr;
  int32_t logRecordId_ = -1;     // the current "Downloading file" line; -1 for a .desc
  char currentUrl_[kDownloadUrlSize] = {};
};

// The thread body; argument: its DownloadThreadRecord.
void DownloadThread(void* record);

// For every started thread with a session: state 4 and the session's abort
// flag = value. With true the running transfers end at their next progress
// report; false clears the request.
void AbortDownloadThreads(bool value);

// libcurl progress function of every download session; data is the record.
// Non-zero (abort) when the session's abort flag or the stop flag is set.
int DownloadProgressCallback(void* data, int64_t total, int64_t received);

// Message for a body-transfer result: 14 "%s (File size limit exceeded)",
// 30 "Failed to read file located at %s", 6 and 12017 "", any other code
// "Error while downloading from %s"; the URL in place of %s.
void GetDownloadErrorText(int32_t code, char* out, size_t outSize, const char* url);

// The file name of a Content-Disposition value: after "filename=" up to the
// first ';', '"', LF or CR (a leading '"' skipped), else the value of
// "filename*=" after its last apostrophe; trimmed of blanks. False (out "")
// when empty or 256 characters or longer.
bool ParseDispositionFileName(const char* value, char* out, size_t outSize);
