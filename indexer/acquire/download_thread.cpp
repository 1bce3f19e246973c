/*
 * Runs the downloading half of the spider: worker threads take URLs off the shared queue, fetch
 * them over HTTP and pass filled buffers to the index thread. A worker makes its session, then
 * takes a free buffer and a URL together and lets UrlDownload request the page, settle its file
 * type, receive the body and add a .desc text. A handed-over buffer then belongs to the queue's
 * reader; after a failure the worker releases it. Other threads see and steer a worker through its
 * DownloadThreadRecord, whose mutex guards the session pointer, current URL and log record id.
 * Stop and pause are noticed between steps and in the progress callback.
 */
#include "indexer/acquire/download_thread.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/http_session.h"
#include "indexer/acquire/link_extraction.h"
#include "indexer/acquire/spider_run.h"
#include "indexer/acquire/url_list.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

namespace {

// The longest an idle thread waits for a buffer change before it looks at the queue and the stop
// and pause flags again.
constexpr uint32_t kIdlePollMilliseconds = 50;
constexpr size_t kMessageSize = 2400;
constexpr size_t kContentTypeSize = 256;
constexpr int32_t kStartPointIndexOnly = 1;
constexpr int32_t kUrlLocalFile = 4;
constexpr int32_t kLinkFromScript = 6;

// Null becomes an empty string and text that is too long is cut; the result is terminated as long
// as size is not 0.
void CopyText(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

// A thread that stops at a pause point shows it (state 6) until resumed.
void WaitWhilePaused(DownloadThreadRecord* record) {
  // The state is still "paused" on return, so the caller sets the next one, as Run does with
  // DLSTATE_DOWNLOADING.
  if (!IsPaused()) return;
  record->SetStatus(DLSTATE_PAUSED);
  WaitForEvent(PauseEvent);
}

// One URL of one thread: the record, its session and the buffer it holds.
class UrlDownload {
 public:
  UrlDownload(DownloadThreadRecord* record, DownloadBuffer* buffer, URLNode* node)
      : record_(record), session_(record->Session()), buffer_(buffer), node_(node) {}
  // True when the buffer was handed over (the caller must not release it).
  bool Run();

 private:
  // Ends the URL: logs the message (none when empty) and reports the work.
  void Fail(const char* format, const char* detail = nullptr);
  // True means the response body is to be taken as the document; false means the URL has ended and
  // its failure has been reported.
  bool HandleRedirect();
  // Step 6; false when the URL ended.
  bool DecideType();
  // Step 7; false when the URL ended.
  bool ReceiveDocument();
  // Leaves descText_ null when there is no usable .desc text; the document is handed over either
  // way.
  void FetchDescCompanion();
  void HandOver();

  DownloadThreadRecord* record_;
  HttpSession* session_;
  DownloadBuffer* buffer_;
  URLNode* node_;
  const char* url() const { return node_->URL; }
  uint64_t expected_ = kUnknownLength;
  int32_t type_ = FILETYPE_UNKNOWN_TEXT;
  int32_t codePage_ = 0;
  char disposition_[kBufferDispositionSize] = {};
  // Bytes received, or the announced length when the body is not read. It also fixes where the
  // .desc text starts in the buffer.
  size_t byteCount_ = 0;
  // Points into buffer_->data, so it lives as long as the buffer and is not freed separately.
  const char* descText_ = nullptr;
};

// The format gets the URL first and the detail second; a format with a single %s leaves the detail
// unused. An empty format suits failures that were already logged or need no message. The buffer
// is not released here: Run returns false and DownloadThread does it.
void UrlDownload::Fail(const char* format, const char* detail) {
  if (format != nullptr && format[0] != '\0') {
    char text[kMessageSize];
    std::snprintf(text, sizeof text, format, url(), detail != nullptr ? detail : "");
    LogPrintf(LOG_WARNING, "Could not download file: %s", text);
  }
  g_Spider.workReported = true;
  SetEvent(g_Spider.firstDownloadEvent);
}

// Only absolute http and https targets are followed, and not by this download: the target joins
// the queue as a URL of its own and this one ends. An empty or other target falls through to the
// warning, and Run goes on with the redirect response.
bool UrlDownload::HandleRedirect() {
  char target[kMaxUrl];
  target[0] = '\0';
  if (session_->GetRedirectUrl(target, sizeof target)) record_->SetStatus(DLSTATE_REDIRECTED);
  if (_strnicmp(target, "http://", 7) == 0 || _strnicmp(target, "https://", 8) == 0) {
    LogPrintf(LOG_DOWNLOAD, "URL redirected to: %s [thread #%d]", target, record_->index + 1);
    if (IsUrlVisited(target)) {
      LogPrintf(LOG_SKIPPED, "Redirected file already scanned [thread #%d]", record_->index + 1);
      g_Spider.workReported = true;
    } else {
      int32_t kind = CurrentStartPoint.type.load() == kStartPointIndexOnly ? 1 : 0;
      if (!QueueUrl(target, kind, nullptr, 0, nullptr)) g_Spider.workReported = true;
    }
    session_->SetPaused(true);
    Fail("");
    return false;
  }
  LogPrintf(LOG_WARNING, "Invalid URL redirection to: %s [thread #%d]", target, record_->index + 1);
  g_Spider.workReported = true;
  return true;  // the redirect response itself is the document
}

// Sources are asked in order: the Content-Type first, then, if that gives no usable type, the
// extension of the Content-Disposition name or else of the URL. The checks for converter support
// and image size come last because they need the final type.
bool UrlDownload::DecideType() {
  uint64_t length = 0;
  expected_ = session_->GetContentLength(&length) ? length : kUnknownLength;
  record_->bytesExpected = expected_;
  char value[kHttpDispositionSize];
  if (session_->GetContentDisposition(value, sizeof value)) {
    ParseDispositionFileName(value, disposition_, sizeof disposition_);
  }
  char contentType[kContentTypeSize];
  if (session_->GetContentType(contentType, sizeof contentType)) {
    type_ = GetFileTypeFromMime(contentType);
    const char* charset = StrStrIA(contentType, "charset=");
    // The 8 skips "charset=", so "text/html; charset=utf-8" passes on "utf-8". A negative result
    // is stored as 0, the same as no charset at all.
    codePage_ = charset != nullptr ? CodePageFromCharset(charset + 8) : 0;
    if (codePage_ < 0) codePage_ = 0;
    // An unsupported MIME type ends the URL only when no file name was sent. With a name, the type
    // stays unsupported for now and the name's extension decides below.
    if (type_ == FILETYPE_UNSUPPORTED && disposition_[0] == '\0') {
      Fail("%s (Unsupported Content-type)");
      return false;
    }
  }
  if (disposition_[0] != '\0') {
    // The sent file name must pass the same kind of extension and skip list tests as a URL, since
    // a harmless-looking URL can deliver a file of another type.
    if (FindScanExtension(disposition_) < 0 || IsUrlInSkipList(disposition_)) {
      LogSkippedUrl(disposition_);
      Fail("%s (Content-Disposition filename blocked by config)");
      return false;
    }
  }
  if (type_ == FILETYPE_UNKNOWN_TEXT || type_ == FILETYPE_UNSUPPORTED) {
    char name[kMaxUrl];
    CopyText(name, sizeof name, disposition_[0] != '\0' ? disposition_ : url());
    char extension[kUrlExtensionSize];
    GetUrlExtensionCut(name, extension, sizeof extension);
    type_ = GetExtensionFileType(extension);
  }
  // The range test relies on the converter types being numbered without a gap between FILETYPE_DOC
  // and FILETYPE_MEDIA; a type placed outside it skips the support check.
  if (type_ >= FILETYPE_DOC && type_ <= FILETYPE_MEDIA && !IsFileTypeSupported(type_)) {
    char name[kFileTypeNameSize];
    GetFileTypeName(type_, name);
    char text[kMessageSize];
    std::snprintf(text, sizeof text, "Plugin not installed for this file format (%s)", name);
    LogPrintf(LOG_WARNING, "Could not download file: %s", text);
    Fail("");
    return false;
  }
  if (type_ == FILETYPE_IMAGE) {
    // The setting is in units of 1024 bytes and is widened before multiplying so that it cannot
    // overflow 32 bits. With 10 the minimum is 10240: an image of 10239 bytes is skipped and one
    // of 10240 is kept. An image without an announced length is skipped whatever the minimum.
    uint64_t minimum = static_cast<uint64_t>(g_Config.PluginImgMinFileSize) * 1024u;
    if (expected_ == kUnknownLength || expected_ < minimum) {
      SetSkipReason(SKIP_IMAGE_TOO_SMALL);
      LogSkippedUrl(url());
      CountSkippedFile();
      Fail("");
      return false;
    }
  }
  return true;
}

bool UrlDownload::ReceiveDocument() {
  // These files are indexed without their content, so the body is not received: the text is left
  // empty and the size comes from the announced length, or is 0 if there was none.
  bool byName = type_ == FILETYPE_FILENAME_ONLY ||
                (type_ == FILETYPE_BINARY && g_Config.BinExtractStrings == 0);
  if (byName) {
    buffer_->data[0] = '\0';
    byteCount_ = expected_ == kUnknownLength ? 0 : static_cast<size_t>(expected_);
  } else {
    size_t length = 0;
    int32_t result = session_->ReceiveBody(buffer_->data, &length);
    // GetDownloadErrorText leaves the text empty for codes that deserve no warning, hence the test
    // before logging.
    if (result != kBodyComplete) {
      char text[kMessageSize];
      GetDownloadErrorText(result, text, sizeof text, url());
      if (text[0] != '\0') {
        LogPrintf(LOG_WARNING, "Could not download file: %s", text);
      }
      Fail("");
      return false;
    }
    byteCount_ = length;
    g_Stats.bytesScanned += length;
  }
  time_t fileTime = 0;
  session_->GetFileTime(&fileTime);
  buffer_->fileTime = fileTime;
  return true;
}

// The .desc text shares the document's buffer: document bytes, a terminator, the .desc text, a
// terminator. It therefore runs after ReceiveDocument, when byteCount_ is final.
void UrlDownload::FetchDescCompanion() {
  if (!IsDescFileEnabled(type_)) return;
  const size_t urlLength = std::strlen(url());
  if (urlLength > 2077) {
    LogPrintf(LOG_WARNING, "Invalid .desc file (URL too long) for: %s", url());
    return;
  }
  // The comparison keeps the unsigned subtraction from wrapping when the document fills the limit.
  // With a limit of 1000 and a document of 600 bytes, the text starts at data[601] and room
  // becomes 399 after the decrement, so its terminator lands at data[1000] at the latest.
  size_t room = g_Config.MaxFileSizeLimit > byteCount_ ? g_Config.MaxFileSizeLimit - byteCount_ : 0;
  char* behind = buffer_->data + byteCount_ + 1;
  if (room <= 1) return;
  --room;  // the document's terminator
  if (g_Config.ScanUseLocalDescPath && g_Config.ScanLocalDescPath[0] != '\0') {
    char local[kMaxUrl + 8];
    // The 5 bytes held back are for the ".desc" appended next; without them strcat could run past
    // the array.
    if (!GetLocalFileNameForUrl(g_Config.ScanLocalDescPath, url(), local, sizeof local - 5)) return;
    std::strcat(local, ".desc");
    // A missing .desc file is normal, so it is tested for first and passed over without a message.
    FILE* probe = std::fopen(local, "rb");
    if (probe == nullptr) return;
    std::fclose(probe);
    // Clamped before narrowing: a room of exactly 4 GiB would otherwise turn into a count of 0.
    uint32_t count = room > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(room);
    if (ReadDescFile(local, behind, &count)) {
      behind[count] = '\0';
      descText_ = behind;
    }
    // Once a local folder is configured the server is not asked, even if the local file could not
    // be read.
    return;
  }
  char descUrl[kMaxUrl];
  std::snprintf(descUrl, sizeof descUrl, "%s.desc", url());
  // With no log record, DownloadProgressCallback leaves bytesReceived alone, so the document's
  // figure is not replaced by that of the .desc file.
  record_->SetLogRecordId(-1);
  WaitForHostTurn(descUrl);
  if (!session_->UrlExists(descUrl, true)) return;
  record_->bytesExpected = kUnknownLength;
  LogPrintf(LOG_DOWNLOAD, "Downloading .desc file found for %s", url());
  // The session must be pointed behind the document before the request, or the .desc body would
  // overwrite the document received into the same buffer.
  session_->SetReceiveBuffer(true, behind, room);
  int32_t result = session_->Request(descUrl, 0, nullptr);
  size_t length = 0;
  // Any status but 200 counts as an incomplete body and is reported through the same error text.
  int32_t body = result == 200 ? session_->ReceiveBody(behind, &length) : kBodyIncomplete;
  if (body != kBodyComplete) {
    char text[kMessageSize];
    GetDownloadErrorText(body, text, sizeof text, descUrl);
    if (text[0] != '\0') LogPrintf(LOG_WARNING, "Error reading .desc file: %s", text);
    session_->SetReceiveBuffer(false, nullptr, 0);
    return;
  }
  behind[length] = '\0';
  descText_ = behind;
}

// The node's strings are copied because DownloadThread releases the node as soon as Run returns,
// while the buffer is read later.
void UrlDownload::HandOver() {
  CopyText(buffer_->url, sizeof buffer_->url, url());
  buffer_->urlKind = node_->Kind;
  buffer_->byteCount = byteCount_;
  buffer_->fileType = type_;
  buffer_->codePage = codePage_;
  CopyText(buffer_->linkText, sizeof buffer_->linkText, node_->LinkText);
  buffer_->linkOrigin = node_->LinkOrigin;
  CopyText(buffer_->referringPage, sizeof buffer_->referringPage, node_->ReferringPage);
  CopyText(buffer_->dispositionName, sizeof buffer_->dispositionName, disposition_);
  buffer_->descText = const_cast<char*>(descText_);
  // Has to follow all the assignments: from here the index thread may read and recycle the buffer,
  // so this thread must not touch it again.
  g_Spider.buffers->MarkBufferReady(buffer_);
  SetEvent(g_Spider.firstDownloadEvent);
  ++g_Stats.filesDownloaded;
}

bool UrlDownload::Run() {
  // A local file reached through a file:// link is read from disk by the
  // index thread.
  if (g_Config.ScanFileLinks && node_->Kind == kUrlLocalFile) {
    // This is the size limit, not the file's real size, which is not looked up on this path.
    byteCount_ = g_Config.MaxFileSizeLimit;
    type_ = 0;
    buffer_->data[0] = '\0';
    buffer_->fileTime = 0;
    HandOver();
    return true;
  }
  // The id ties the record to this log line and, when it is not negative, lets the progress
  // callback update bytesReceived.
  record_->SetLogRecordId(LogPrintf(LOG_DOWNLOAD, "Downloading file %s", url()));
  record_->bytesReceived = 0;
  record_->bytesExpected = kUnknownLength;
  size_t capacity = g_Spider.buffers->Capacity();
  session_->SetReceiveBuffer(true, buffer_->data, capacity);
  WaitForHostTurn(url());
  // A pause point: a pause that came while waiting holds the request back.
  WaitWhilePaused(record_);
  record_->SetStatus(DLSTATE_DOWNLOADING);
  // Tested after both waits, which can be long, so that a stop that came meanwhile starts no new
  // request.
  if (SpiderRunStopping()) {
    Fail("");
    return false;
  }
  int32_t result = session_->Request(url(), 0, nullptr);
  if (result == kHttpNoConnection) {
    Fail("%s (Invalid URL or domain name)");
    return false;
  }
  // An aborted request also comes back as a failure; leaving here keeps a deliberate stop from
  // being logged as a transfer or server error.
  if (result != 200 && (session_->IsAborted() || SpiderRunStopping())) {
    Fail("");
    return false;
  }
  switch (result) {
    case kHttpCertificateFailed:
      Fail("%s (Invalid Security Certificate)");
      return false;
    case kHttpTransferFailed:
      Fail("%s (Transfer failed: %s)", session_->LastError()[0] != '\0' ? session_->LastError()
                                                                         : "no response");
      return false;
    case 403:
    case 404: {
      Fail(result == 403 ? "%s (Forbidden)" : "%s (File not found)");
      // The broken link report needs a page to blame, so start URLs without a referring page are
      // left out, as are links taken from scripts.
      if (node_->LinkOrigin != kLinkFromScript && node_->ReferringPage != nullptr &&
          node_->ReferringPage[0] != '\0') {
        LogPrintf(LOG_BROKEN, "Broken link found on page: %s", node_->ReferringPage);
        LogPrintf(LOG_BROKEN, "(Broken link URL is: %s )", url());
      }
      return false;
    }
    case 408:
      Fail("%s (Connection timed out)");
      return false;
    case 500:
      Fail("%s (Internal server error)");
      return false;
    case 300:
      Fail("%s (Multiple Choices server error)");
      return false;
    case 301:
    case 302:
    case 303:
    case 307:  // temporary and permanent redirects that keep the method
    case 308:
      if (!HandleRedirect()) return false;
      break;
    default:
      // Codes below 300 without a case of their own, such as 206, go on as a document. Others are
      // reported by number: 410 gives "(410 HTTP Error)".
      if (result >= 300) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", result);
        Fail("%s (%s HTTP Error)", code);
        return false;
      }
      break;
  }
  // The order matters: the type decides whether the body is read at all, and the body's length
  // decides where the .desc text goes.
  if (!DecideType()) return false;
  if (!ReceiveDocument()) return false;
  FetchDescCompanion();
  HandOver();
  return true;
}

// Thread set-up; false (and the thread ends) when its session cannot be made.
bool StartSession(DownloadThreadRecord* record) {
  LogPrintf(LOG_INIT, "Initiating HTTP session (thread #%d) ...", record->index + 1);
  HttpSession* session = new (std::nothrow) HttpSession();
  if (session == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not allocate memory for HTTP session #%d", record->index + 1);
    return false;
  }
  // The record holds the session from here on, even if a later step fails. This must precede
  // SetStatus, which does nothing while the record has no session.
  record->SetSession(session);
  if (g_Config.UserAgentStr[0] != '\0') session->SetUserAgent(g_Config.UserAgentStr);
  if (!session->Init(record->index, g_Spider.share)) {
    LogMessage("Unable to initialize HTTP session", LOG_ERROR);
    return false;
  }
  record->sessionNumber = record->index;
  record->SetStatus(DLSTATE_IDLE);
  session->SetProgressCallback(DownloadProgressCallback, record);
  session->EnableCookies(g_Config.UseCookies != 0);
  session->SetCredentialScope(g_Config.BaseURL);
  if (!g_Config.UseAuth) {
    session->ClearCredentials();
  } else if (!session->SetCredentials(g_Config.AuthUser, g_Config.AuthPassword)) {
    LogMessage("Invalid authentication information", LOG_ERROR);
    return false;
  }
  return true;
}

// The count is lowered last: once it reaches 0 the index thread frees the
// event and the records, so nothing of them may be touched after it.
void EndThread() {
  SetEvent(g_Spider.firstDownloadEvent);
  DecrementActiveThreadCount();
}

}  // namespace

// The lock covers reading the pointer, not the use of the session afterwards, so the session must
// outlive any caller still working with it.
HttpSession* DownloadThreadRecord::Session() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

void DownloadThreadRecord::SetSession(HttpSession* session) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = session;
}

// The state is kept in the session, so a call before SetSession is ignored. Idle and stopped also
// clear the URL, so that a snapshot does not show a finished download as current.
void DownloadThreadRecord::SetStatus(uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (session_ == nullptr) return;
  session_->SetState(code);
  if (code == DLSTATE_IDLE || code == DLSTATE_STOPPED) currentUrl_[0] = '\0';
}

uint32_t DownloadThreadRecord::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_ != nullptr ? session_->State() : 0;
}

void DownloadThreadRecord::SetCurrentUrl(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  CopyText(currentUrl_, sizeof currentUrl_, url);
}

// Copies under the lock instead of returning a pointer, since the worker may overwrite the URL at
// any moment.
void DownloadThreadRecord::GetCurrentUrl(char* out, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  CopyText(out, size, currentUrl_);
}

int32_t DownloadThreadRecord::LogRecordId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logRecordId_;
}

// A negative id means that no log line is being tracked.
void DownloadThreadRecord::SetLogRecordId(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  logRecordId_ = id;
}

// Thread entry point; argument is the thread's DownloadThreadRecord. Each way out passes through
// EndThread, because the active thread count must drop even when the session could not be made.
void DownloadThread(void* argument) {
  DownloadThreadRecord* record = static_cast<DownloadThreadRecord*>(argument);
  if (!StartSession(record)) {
    EndThread();
    return;
  }
  BufferQueue* buffers = g_Spider.buffers;
  URLList* queue = SpiderUrlQueue;
  for (;;) {
    if (SpiderRunStopping()) break;
    WaitWhilePaused(record);
    // The buffer is taken before the URL, both in one step: a thread holding
    // a URL always holds a buffer, so the end-of-start-point test cannot
    // miss it.
    DownloadBuffer* buffer = nullptr;
    URLNode* node = nullptr;
    while (!SpiderRunStopping()) {
      // Read before looking at the queue, so that a change made between the look and the wait is
      // not slept through.
      uint64_t generation = buffers->Generation();
      {
        std::lock_guard<std::mutex> lock(g_Spider.takeMutex);
        // The queue is tested first so that an idle thread does not take a buffer it has no use
        // for. If the pop still yields nothing, the buffer goes straight back.
        if (!queue->AtEnd()) buffer = buffers->TakeFreeBuffer();
        if (buffer != nullptr) {
          node = queue->PopFront();
          if (node == nullptr) {
            buffers->ReleaseBuffer(buffer);
            buffer = nullptr;
          }
        }
      }
      if (node != nullptr) break;
      if (IsPaused()) {
        WaitWhilePaused(record);
      } else {
        // New URLs are queued before the buffer of the page that held them
        // (or of the redirect) is released: a change of the buffers is the
        // moment to look again.
        buffers->WaitForChange(generation, kIdlePollMilliseconds);
      }
    }
    // The inner loop ends without a node only when the run is stopping, and then no buffer is held
    // either; the outer loop leaves at its first test.
    if (node == nullptr) continue;
    LogPrintf(LOG_THREAD, "DL Thread #%d, got URL (%s) off queue", record->index + 1, node->URL);
    record->SetStatus(DLSTATE_GOT_URL);
    record->SetCurrentUrl(node->URL);
    ++g_Stats.urlsVisited;
    UrlDownload download(record, buffer, node);
    bool handedOver = download.Run();
    record->SetStatus(DLSTATE_IDLE);
    record->SetLogRecordId(-1);
    ReleaseURLNode(node);
    // A buffer that was handed over may already be in use by the index thread; releasing it here
    // would give it to a second owner.
    if (!handedOver) buffers->ReleaseBuffer(buffer);
  }
  EndThread();
}

// Only asks the sessions to abort and does not wait for them; the threads end their URLs
// themselves and are counted down in EndThread.
void AbortDownloadThreads(bool value) {
  DownloadThreadRecord* records = g_Spider.records;
  if (records == nullptr) return;
  for (int32_t i = 0; i < g_Spider.recordCount; ++i) {
    if (!records[i].started) continue;
    HttpSession* session = records[i].Session();
    if (session == nullptr) continue;
    records[i].SetStatus(DLSTATE_ABORTING);
    session->SetAbort(value);
  }
}

// Called by the session during a transfer, on behalf of the record registered in StartSession.
// Returning 1 ends the transfer and 0 lets it go on; a global stop request counts even if this
// session was not aborted.
int DownloadProgressCallback(void* data, int64_t total, int64_t received) {
  DownloadThreadRecord* record = static_cast<DownloadThreadRecord*>(data);
  if (record == nullptr) return 0;
  record->bytesExpected = static_cast<uint64_t>(total);
  if (record->LogRecordId() >= 0) {
    record->bytesReceived = static_cast<uint64_t>(received);
    record->bytesExpected = static_cast<uint64_t>(total);
  }
  HttpSession* session = record->Session();
  bool abort = (session != nullptr && session->IsAborted()) || StopRequested.load() != 0;
  return abort ? 1 : 0;
}

// An empty result means that nothing should be logged, which callers test for. The url may be null
// and then prints as nothing.
void GetDownloadErrorText(int32_t code, char* out, size_t outSize, const char* url) {
  if (out == nullptr || outSize == 0) return;
  const char* format;
  switch (code) {
    case kBodyTooLarge: format = "%s (File size limit exceeded)"; break;
    case kBodyIncomplete: format = "Failed to read file located at %s"; break;
    case 6:
    case 12017: out[0] = '\0'; return;
    default: format = "Error while downloading from %s"; break;
  }
  std::snprintf(out, outSize, format, url != nullptr ? url : "");
}

// The plain form wins wherever it stands, since "filename=" does not match inside "filename*=".
// For example, attachment; filename="a b.pdf" gives a b.pdf. On failure out is empty, which is
// what DecideType tests instead of the return value.
bool ParseDispositionFileName(const char* value, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  out[0] = '\0';
  if (value == nullptr) return false;
  const char* start = nullptr;
  const char* end = nullptr;
  const char* plain = StrStrIA(value, "filename=");
  if (plain != nullptr) {
    start = plain + 9;
    if (*start == '"') ++start;
    end = start + std::strcspn(start, ";\"\n\r");
  } else if (const char* extended = StrStrIA(value, "filename*=")) {
    const char* text = extended + 10;
    const char* textEnd = text + std::strcspn(text, ";\n\r");
    start = text;
    // Moves past the last apostrophe, dropping the charset and language: UTF-8''my%20file.pdf
    // gives my%20file.pdf. Percent escapes are not decoded.
    for (const char* p = text; p < textEnd; ++p) {
      if (*p == '\'') start = p + 1;
    }
    end = textEnd;
  } else {
    return false;
  }
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
  size_t length = static_cast<size_t>(end - start);
  // A name that does not fit is refused, not cut, because cutting would lose the extension that
  // the file type depends on.
  if (length == 0 || length >= 256 || length >= outSize) return false;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return true;
}

// --- the command loop's view (run_hooks.h) ---

void PauseDownloadThreads() {
  // This only changes the state shown. The threads really stop at their own pause points in
  // WaitWhilePaused, so one in the middle of a transfer carries on until it reaches one.
  DownloadThreadRecord* records = g_Spider.records;
  if (records == nullptr) return;
  for (int32_t i = 0; i < g_Spider.recordCount; ++i) {
    if (records[i].started) records[i].SetStatus(DLSTATE_PAUSED);
  }
}

void ResumeDownloadThreads() {
  DownloadThreadRecord* records = g_Spider.records;
  if (records == nullptr) return;
  for (int32_t i = 0; i < g_Spider.recordCount; ++i) {
    // Like pausing, this only updates the display; the waiting threads are held by PauseEvent,
    // which is not set here.
    if (records[i].started) records[i].SetStatus(DLSTATE_RESUMED);
  }
}

void SetDownloadThreadStatus(int32_t index, int32_t code) {
  DownloadThreadRecord* records = g_Spider.records;
  // An index out of range or a call without records is ignored, so callers need not know whether a
  // run is active.
  if (records == nullptr || index < 0 || index >= g_Spider.recordCount) return;
  records[index].SetStatus(static_cast<uint32_t>(code));
}

// The values are read one after another, not under one lock, so a snapshot can mix two moments,
// such as an old status with a new URL. That is good enough for display but not for decisions.
bool GetDownloadThreadSnapshot(int32_t index, DownloadThreadSnapshot* out) {
  DownloadThreadRecord* records = g_Spider.records;
  if (records == nullptr || out == nullptr || index < 0 || index >= g_Spider.recordCount) return false;
  DownloadThreadRecord& record = records[index];
  out->status = record.GetStatus();
  out->bytesReceived = record.bytesReceived.load();
  out->bytesExpected = record.bytesExpected.load();
  record.GetCurrentUrl(out->url, sizeof out->url);
  return true;
}
