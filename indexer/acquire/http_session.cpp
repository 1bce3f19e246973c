/*
 * Drives one libcurl easy handle through a connect probe followed by the real transfer, and turns
 * libcurl's results into HTTP statuses and body codes. Init must succeed before a request; Request
 * then probes through Connect if the target changed, sets the options for a GET, POST or body-less
 * request and runs Perform. During the transfer the thunks feed body bytes, headers and progress
 * back into the session. The handle keeps its options between transfers, so each step resets what
 * the previous one may have left. ReceiveBody and the response getters read what the last transfer
 * left behind, so they come after Request and before the next one.
 */
#include "indexer/acquire/http_session.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "indexer/engine/engine_state.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/curl_library.h"
#include "indexer/platform/text_utils.h"

std::mutex EasyHandleMutex;

// No result is returned: Init learns of a failure from the null handle that easy_init gives back.
void PrepareHttpLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (Curl().global_init(CURL_GLOBAL_ALL) != CURLE_OK && CurlLoadError()[0] != '\0')
      LogPrintf(LOG_ERROR, "Error: Could not load the HTTP library: %s", CurlLoadError());
  });
}

namespace {

// HTTP authentication methods offered when credentials apply: basic,
// digest, NTLM and digest in the form older servers expect.
constexpr unsigned long kAuthMethods =
    CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_DIGEST_IE;

// The text needs no terminator, because the length comes from the caller; header lines arrive from
// libcurl that way. Longer text is cut to outSize - 1 characters.
void CopyBounded(char* out, size_t outSize, const char* text, size_t length) {
  if (outSize == 0) return;
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

uint32_t EffectivePort(bool secure, uint32_t port) {
  if (port != 0) return port;
  return secure ? 443u : 80u;
}

// libcurl takes a return value other than size * count as a refusal and ends the transfer with
// CURLE_WRITE_ERROR. AppendBody relies on that to report a full buffer.
size_t WriteThunk(char* data, size_t size, size_t count, void* session) {
  return static_cast<HttpSession*>(session)->AppendBody(data, size * count);
}

// Claims each byte as consumed, so the transfer goes on. Without a write function libcurl would
// print the data to standard output.
size_t DiscardThunk(char*, size_t size, size_t count, void*) { return size * count; }

size_t HeaderThunk(char* line, size_t size, size_t count, void* session) {
  return static_cast<HttpSession*>(session)->ParseHeader(line, size * count);
}

// A wrong host name ends in this code as well as an untrusted chain. Other TLS errors, such as a
// failed handshake, count as ordinary connection failures.
bool IsCertificateFailure(CURLcode code) { return code == CURLE_PEER_FAILED_VERIFICATION; }

}  // namespace

bool SplitHttpUrl(const char* url, bool* secure, char* host, size_t hostSize, uint32_t* port) {
  if (url == nullptr) return false;
  if (secure != nullptr) *secure = _strnicmp(url, "https", 5) == 0;
  const char* scheme = std::strstr(url, "://");
  if (scheme == nullptr) return false;
  const char* start = scheme + 3;
  const char* slash = std::strchr(start, '/');
  if (slash == nullptr) return false;
  const char* colon = static_cast<const char*>(std::memchr(start, ':', static_cast<size_t>(slash - start)));
  const char* hostEnd = colon != nullptr ? colon : slash;
  size_t hostLength = static_cast<size_t>(hostEnd - start);
  // Equality is refused too, because the terminator needs the last byte. CopyBounded therefore
  // never shortens a host here, which could make two different hosts compare equal.
  if (hostLength == 0 || hostLength >= hostSize) return false;
  CopyBounded(host, hostSize, start, hostLength);
  uint32_t value = 0;
  if (colon != nullptr && colon + 1 < slash) {
    for (const char* p = colon + 1; p < slash && *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      if (value > 65535) break;
    }
  }
  if (port != nullptr) *port = value;
  return true;
}

int WaitForSocket(curl_socket_t socket, bool forReading, int32_t timeoutMilliseconds) {
  pollfd entry;
  entry.fd = socket;
  entry.events = forReading ? POLLIN : POLLOUT;
  entry.revents = 0;
  return poll(&entry, 1, timeoutMilliseconds);
}

HttpSession::HttpSession() {
  std::snprintf(userAgent_, sizeof userAgent_, "%s", kDefaultUserAgent);
}

// Cleanup sets handle_ to null, so a session that was already cleaned up doesn't free its handle
// twice. A share handle must outlive the easy handles attached to it.
HttpSession::~HttpSession() {
  if (handle_ != nullptr) Curl().easy_cleanup(handle_);
  std::memset(password_, 0, sizeof password_);
}

int HttpSession::Init(int32_t number, CURLSH* share) {
  // The negative test comes first because the cast would turn -1 into a huge number. 65534 is the
  // highest accepted number and becomes session 65535.
  if (number < 0 || static_cast<uint32_t>(number) + 1 > kHttpMaxSessionNumber) return 0;
  PrepareHttpLibrary();
  sessionNumber_ = static_cast<uint32_t>(number) + 1;
  state_ = 10;
  {
    std::lock_guard<std::mutex> lock(EasyHandleMutex);
    handle_ = Curl().easy_init();
  }
  if (handle_ == nullptr) return 0;
  if (share != nullptr) Curl().easy_setopt(handle_, CURLOPT_SHARE, share);
  share_ = share;
  shared_ = share != nullptr;
  Curl().easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeoutSeconds);
  // libcurl copies this string, so a SetUserAgent after this point changes userAgent_ but not what
  // is sent.
  Curl().easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_);
  // Keeps libcurl from using signals for its time-outs; they act on the whole process and don't
  // suit several download threads.
  Curl().easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl().easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* caFile = std::getenv("SSL_CERT_FILE");
  if (caFile != nullptr && caFile[0] != '\0') Curl().easy_setopt(handle_, CURLOPT_CAINFO, caFile);
  Curl().easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // libcurl keeps the address of errorText_, and below that of the session itself, so the object
  // must stay in place while the handle lives.
  Curl().easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
  // libcurl calls the progress function only with NOPROGRESS at 0. It is installed even if no
  // caller sets a callback, since ProgressThunk also carries the abort flag and the stop of the
  // run.
  Curl().easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &HttpSession::ProgressThunk);
  Curl().easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  return 1;
}

void HttpSession::Cleanup() {
  state_ = 11;
  if (handle_ != nullptr) Curl().easy_cleanup(handle_);
  handle_ = nullptr;
  host_[0] = '\0';
}

bool HttpSession::SetUserAgent(const char* text) {
  if (text == nullptr || std::strlen(text) > kHttpUserAgentTextMax) return false;
  // The suffix has 9 characters, so the longest accepted text gives 191 + 9 = 200, which fits
  // userAgent_ with its terminator.
  std::snprintf(userAgent_, sizeof userAgent_, "%s [VSKBOT]", text);
  return true;
}

bool HttpSession::SetCredentials(const char* user, const char* password) {
  if (user == nullptr || password == nullptr || user[0] == '\0' || password[0] == '\0') return false;
  CopyBounded(user_, sizeof user_, user, std::strlen(user));
  CopyBounded(password_, sizeof password_, password, std::strlen(password));
  return true;
}

void HttpSession::ClearCredentials() {
  user_[0] = '\0';
  std::memset(password_, 0, sizeof password_);
}

void HttpSession::SetCredentialScope(const char* url) {
  scopeSet_ = SplitHttpUrl(url, &scopeSecure_, scopeHost_, sizeof scopeHost_, &scopePort_);
  if (scopeSet_) scopePort_ = EffectivePort(scopeSecure_, scopePort_);
}

void HttpSession::EnableCookies(bool flag) {
  cookies_ = flag;
  if (handle_ != nullptr) Curl().easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
}

// Needs the handle, so it must follow Init. A null function is allowed: ProgressThunk then checks
// just the abort and stop flags.
bool HttpSession::SetProgressCallback(HttpProgressFunction function, void* data) {
  if (handle_ == nullptr) return false;
  progress_ = function;
  progressData_ = data;
  return Curl().easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

// This is the one place that sets received_ back to 0, so call it before each GET whose body is
// wanted. The buffer stays the caller's and must live until ReceiveBody has handed it back.
void HttpSession::SetReceiveBuffer(bool enable, char* buffer, size_t capacity) {
  receive_ = enable;
  receiveBuffer_ = buffer;
  receiveCapacity_ = capacity;
  received_ = 0;
}

bool HttpSession::NeedReconnect(const char* url) const {
  if (url == nullptr) return true;
  if (_strnicmp(url, "https://", 8) == 0 && !secure_) return true;
  if (_strnicmp(url, "http://", 7) == 0 && secure_) return true;
  char host[kHttpHostSize];
  uint32_t port = 0;
  if (host_[0] == '\0' || !SplitHttpUrl(url, nullptr, host, sizeof host, &port)) return true;
  if (_stricmp(host, host_) != 0) return true;
  return port != 0 && port != port_;
}

bool HttpSession::InCredentialScope(const char* url) const {
  if (!scopeSet_) return false;
  bool secure = false;
  char host[kHttpHostSize];
  uint32_t port = 0;
  if (!SplitHttpUrl(url, &secure, host, sizeof host, &port)) return false;
  return secure == scopeSecure_ && _stricmp(host, scopeHost_) == 0 &&
         EffectivePort(secure, port) == scopePort_;
}

// With no scope set, the share handle stays attached for each URL; with one, a request outside it
// is detached and the next one inside is attached again. shared_ mirrors the handle's present
// state, so change the two together.
void HttpSession::ApplyCookieScope(const char* url) {
  if (share_ == nullptr) return;
  const bool share = !scopeSet_ || InCredentialScope(url);
  if (share == shared_) return;
  // Detached, the handle has no cookie store: it sends and keeps none.
  Curl().easy_setopt(handle_, CURLOPT_SHARE, share ? share_ : nullptr);
  shared_ = share;
}

// libcurl keeps its own copies of user name and password across transfers. The else branch must
// therefore set them to null, or a request outside the scope would still carry those of the one
// before.
void HttpSession::ApplyCredentials(const char* url) {
  ApplyCookieScope(url);
  const bool send = user_[0] != '\0' && InCredentialScope(url);
  if (send) {
    Curl().easy_setopt(handle_, CURLOPT_HTTPAUTH, kAuthMethods);
    Curl().easy_setopt(handle_, CURLOPT_USERNAME, user_);
    Curl().easy_setopt(handle_, CURLOPT_PASSWORD, password_);
  } else {
    Curl().easy_setopt(handle_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    Curl().easy_setopt(handle_, CURLOPT_USERNAME, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_PASSWORD, nullptr);
  }
}

HttpSession::ProbeResult HttpSession::Connect(const char* url) {
  bool secure = false;
  char host[kHttpHostSize];
  uint32_t port = 0;
  if (!SplitHttpUrl(url, &secure, host, sizeof host, &port)) {
    lastResult_ = CURLE_URL_MALFORMAT;
    return ProbeResult::kFailed;
  }
  disposition_[0] = '\0';
  state_ = 8;
  errorText_[0] = '\0';
  Curl().easy_setopt(handle_, CURLOPT_URL, url);
  // The transfer ends once the connection, including TLS, is up, and no HTTP request is sent.
  // Request must set this option back to 0 before its own transfer.
  Curl().easy_setopt(handle_, CURLOPT_CONNECT_ONLY, 1L);
  Curl().easy_setopt(handle_, CURLOPT_FILETIME, 1L);
  ApplyCredentials(url);
  Curl().easy_setopt(handle_, CURLOPT_HEADER, 1L);
  Curl().easy_setopt(handle_, CURLOPT_NOBODY, 1L);
  CURLcode code = Curl().easy_perform(handle_);
  if (code == CURLE_OK || code == CURLE_GOT_NOTHING) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (Curl().easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
      lastResult_ = CURLE_COULDNT_CONNECT;
      return ProbeResult::kFailed;
    }
    socket_ = socket;
    // Zero is a time-out and a negative value a poll error; both count as a failed probe.
    if (WaitForSocket(socket, false, kHttpProbeWaitMilliseconds) <= 0) {
      std::printf("Error: timeout.\n");
      lastResult_ = CURLE_OPERATION_TIMEDOUT;
      return ProbeResult::kFailed;
    }
    // The target is recorded only after the socket proved writable, so that NeedReconnect can let
    // the next request to it skip the probe. port_ keeps 0 if the URL names no port.
    secure_ = secure;
    port_ = port;
    CopyBounded(host_, sizeof host_, host, std::strlen(host));
    return ProbeResult::kOk;
  }
  host_[0] = '\0';
  // No body follows a failed probe.
  lastResult_ = code;
  if (IsCertificateFailure(code)) return ProbeResult::kCertificate;
  return ProbeResult::kFailed;
}

int32_t HttpSession::Request(const char* url, int32_t method, const char* postData) {
  truncated_ = false;
  lastResult_ = CURLE_OK;
  if (url == nullptr || handle_ == nullptr) return kHttpNoConnection;
  if (NeedReconnect(url)) {
    ProbeResult probe = Connect(url);
    if (probe == ProbeResult::kCertificate) return kHttpCertificateFailed;
    if (probe != ProbeResult::kOk) return kHttpNoConnection;
  }
  disposition_[0] = '\0';
  errorText_[0] = '\0';
  // ReceiveBody may fetch this URL again, so it is copied rather than pointed to.
  CopyBounded(lastUrl_, sizeof lastUrl_, url, std::strlen(url));
  Curl().easy_setopt(handle_, CURLOPT_URL, url);
  Curl().easy_setopt(handle_, CURLOPT_CONNECT_ONLY, 0L);
  Curl().easy_setopt(handle_, CURLOPT_FILETIME, 1L);
  ApplyCredentials(url);
  // Undoes the setting made by Connect; otherwise the response headers would be written into the
  // body buffer.
  Curl().easy_setopt(handle_, CURLOPT_HEADER, 0L);
  if (method == 1) {
    Curl().easy_setopt(handle_, CURLOPT_POST, 1L);
    // libcurl doesn't copy these fields, so postData must stay valid until Perform returns.
    Curl().easy_setopt(handle_, CURLOPT_POSTFIELDS, postData != nullptr ? postData : "");
    Curl().easy_setopt(handle_, CURLOPT_HEADERFUNCTION, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &WriteThunk);
    Curl().easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  } else {
    // Setting POSTFIELDS (even to none) selects POST; HTTPGET afterwards
    // selects GET again and clears NOBODY.
    Curl().easy_setopt(handle_, CURLOPT_POSTFIELDS, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    Curl().easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &HeaderThunk);
    Curl().easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    if (receive_ && receiveBuffer_ != nullptr && receiveCapacity_ > 0) {
      Curl().easy_setopt(handle_, CURLOPT_NOBODY, 0L);
      Curl().easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &WriteThunk);
      Curl().easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    } else {
      // Must come after HTTPGET, which would clear it again. libcurl then sends a HEAD request:
      // status and headers arrive, but no body.
      Curl().easy_setopt(handle_, CURLOPT_NOBODY, 1L);
      Curl().easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &DiscardThunk);
      Curl().easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
    }
  }
  Perform();
  if (IsCertificateFailure(lastResult_)) {
    host_[0] = '\0';
    return kHttpCertificateFailed;
  }
  long status = 0;
  // A status counts even if the body failed. When a 200 response overflows the buffer, this
  // returns 200 and ReceiveBody reports kBodyTooLarge, so callers must check both.
  if (Curl().easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
    return static_cast<int32_t>(status);
  }
  std::printf("Error: %s\n", errorText_[0] != '\0' ? errorText_ : Curl().easy_strerror(lastResult_));
  // The connection is in doubt: probe again before the next request.
  host_[0] = '\0';
  return kHttpTransferFailed;
}

void HttpSession::Perform() {
  Curl().easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, follow_ ? 1L : 0L);
  lastResult_ = Curl().easy_perform(handle_);
  // The write callback refused data: the body did not fit.
  truncated_ = lastResult_ == CURLE_WRITE_ERROR;
}

// Turning receive_ off makes Request take its body-less branch and leaves the caller's buffer
// untouched. Redirects and other success codes such as 204 give false. The call replaces the last
// URL and result, so fetch a pending body with ReceiveBody first.
bool HttpSession::UrlExists(const char* url, bool) {
  bool receive = receive_;
  receive_ = false;
  int32_t result = Request(url, 0, nullptr);
  receive_ = receive;
  return result == 200;
}

// The overflow test comes first because a write error is also a result other than CURLE_OK and
// would otherwise be reported as incomplete.
int32_t HttpSession::BodyResult() const {
  if (truncated_) return kBodyTooLarge;
  if (lastResult_ == CURLE_ABORTED_BY_CALLBACK) return kBodyAborted;
  if (lastResult_ != CURLE_OK) return kBodyIncomplete;
  return kBodyComplete;
}

// A failed last transfer is reported at once, with *length and the receive buffer settings
// unchanged.
int32_t HttpSession::ReceiveBody(char* buffer, size_t* length) {
  int32_t first = BodyResult();
  if (first != kBodyComplete || length == nullptr) return first;
  // The body already arrived in this buffer during Request, so only the count is passed on. The
  // session then lets go of the buffer, and the next body needs a new SetReceiveBuffer.
  if (receive_ && buffer != nullptr && buffer == receiveBuffer_) {
    *length = received_;
    receive_ = false;
    receiveBuffer_ = nullptr;
    receiveCapacity_ = 0;
    return kBodyComplete;
  }
  // Here the last request fetched no body, so the URL is requested again as a GET. Credentials and
  // cookie sharing still stand on the handle from that Request. *length goes in as the capacity,
  // with one more byte needed for the terminator, and comes out as the bytes received, even on
  // failure.
  if (!receive_ && handle_ != nullptr && buffer != nullptr) {
    SetReceiveBuffer(true, buffer, *length);
    Curl().easy_setopt(handle_, CURLOPT_URL, lastUrl_);
    Curl().easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    Curl().easy_setopt(handle_, CURLOPT_HEADERFUNCTION, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
    Curl().easy_setopt(handle_, CURLOPT_HEADER, 0L);
    Curl().easy_setopt(handle_, CURLOPT_NOBODY, 0L);
    Curl().easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &WriteThunk);
    Curl().easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    Perform();
    *length = received_;
    receive_ = false;
    receiveBuffer_ = nullptr;
    receiveCapacity_ = 0;
    state_ = 0;
    return BodyResult();
  }
  return kBodyComplete;
}

bool HttpSession::GetFileTime(time_t* out) {
  if (handle_ == nullptr || out == nullptr) return false;
  state_ = 13;
  curl_off_t value = -1;
  // libcurl gives -1 for an unknown time, and knows one only because Connect and Request set
  // CURLOPT_FILETIME. On an unknown time *out becomes 0, whereas GetContentLength leaves its
  // output alone.
  bool known = Curl().easy_getinfo(handle_, CURLINFO_FILETIME_T, &value) == CURLE_OK && value >= 0;
  state_ = 0;
  *out = known ? static_cast<time_t>(value) : 0;
  return known;
}

bool HttpSession::GetContentLength(uint64_t* out) {
  if (handle_ == nullptr || out == nullptr) return false;
  state_ = 13;
  curl_off_t value = -1;
  // A length of 0 is a known length; -1 means the server named none, as with a chunked response.
  bool known = Curl().easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value) == CURLE_OK &&
               value > -1;
  state_ = 0;
  if (known) *out = static_cast<uint64_t>(value);
  return known;
}

bool HttpSession::GetContentType(char* out, size_t outSize) {
  if (handle_ == nullptr || out == nullptr || outSize == 0) return false;
  state_ = 13;
  char* type = nullptr;
  bool known = Curl().easy_getinfo(handle_, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr;
  state_ = 0;
  if (!known) return false;
  // The string belongs to libcurl and lasts only until the next transfer or the cleanup of the
  // handle, hence the copy.
  CopyBounded(out, outSize, type, std::strlen(type));
  return true;
}

// libcurl fills this in only when it doesn't follow redirects itself, so it depends on follow_
// staying false.
bool HttpSession::GetRedirectUrl(char* out, size_t outSize) {
  if (handle_ == nullptr || out == nullptr || outSize == 0) return false;
  char* target = nullptr;
  if (Curl().easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || target == nullptr ||
      target[0] == '\0') {
    return false;
  }
  CopyBounded(out, outSize, target, std::strlen(target));
  return true;
}

bool HttpSession::GetContentDisposition(char* out, size_t outSize) {
  if (handle_ == nullptr || out == nullptr || outSize == 0 || disposition_[0] == '\0') return false;
  CopyBounded(out, outSize, disposition_, std::strlen(disposition_));
  return true;
}

// The flag stays set until SetAbort(false), so later transfers of the session are ended too.
// Clearing it doesn't change the state code.
void HttpSession::SetAbort(bool flag) {
  abort_ = flag;
  if (flag) state_ = 4;
}

void HttpSession::SetPaused(bool flag) {
  paused_ = flag;
  if (flag) state_ = 5;
}

size_t HttpSession::AppendBody(const char* data, size_t size) {
  if (!receive_ || receiveBuffer_ == nullptr) return size;
  // received_ never exceeds the capacity, so the subtraction can't wrap. With capacity 10 and 8
  // bytes received, a chunk of 2 fits and its zero byte lands at index 10, the extra byte; a chunk
  // of 3 returns 0 and ends the transfer.
  if (size > receiveCapacity_ - received_) return 0;
  std::memcpy(receiveBuffer_ + received_, data, size);
  received_ += size;
  receiveBuffer_[received_] = '\0';
  return size;
}

size_t HttpSession::ParseHeader(const char* line, size_t size) {
  constexpr size_t kNameLength = 20;
  // The line has no terminator, so its size is checked before 20 characters are compared. The
  // value is stored as sent, including the space after the colon and the line end.
  if (size >= kNameLength && _strnicmp(line, "Content-Disposition:", kNameLength) == 0) {
    CopyBounded(disposition_, sizeof disposition_, line + kNameLength, size - kNameLength);
  }
  return size;
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which BodyResult turns into
// kBodyAborted. The caller's function still runs when an abort is pending, but its answer is then
// overridden.
int HttpSession::ProgressThunk(void* data, curl_off_t total, curl_off_t now, curl_off_t,
                               curl_off_t) {
  HttpSession* session = static_cast<HttpSession*>(data);
  int result = 0;
  if (session->progress_ != nullptr) {
    result = session->progress_(session->progressData_, static_cast<int64_t>(total),
                                static_cast<int64_t>(now));
  }
  // A stop of the run ends every transfer at once, whatever the caller asks.
  if (session->abort_.load() || StopRequested.load() != 0) result = 1;
  return result;
}

bool HttpSession::HasCookies() {
  if (handle_ == nullptr) return false;
  struct curl_slist* cookies = nullptr;
  if (Curl().easy_getinfo(handle_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return false;
  bool any = cookies != nullptr;
  // The list belongs to the caller of easy_getinfo and must be freed here; a null list is
  // accepted.
  Curl().slist_free_all(cookies);
  return any;
}
