// HttpSession: the spider's HTTP and HTTPS client, one object around one
// libcurl easy handle. Every download thread owns one; the spider index
// thread owns one more for robots.txt, the form login and thumbnail checks.
//
// A session remembers the scheme, host and port it last connected to and
// probes the connection before the first request and whenever that target
// changes. It sends GET, POST and body-less requests, writes response bodies
// straight into a buffer its caller owns, keeps the last response's
// Content-Disposition header and answers the response information the
// spider needs. It never follows redirects: a 3xx comes back to the caller.
//
// Guarantees beyond a bare transfer:
//  - only http and https are spoken (redirect targets included);
//  - TLS peer and host names are always verified; a CA bundle named by the
//    SSL_CERT_FILE environment variable is used when it is set;
//  - credentials and the run's cookies (the form login's among them) go only
//    to the scheme, host and port of the URL given to SetCredentialScope (the
//    base URL of the run), never elsewhere;
//  - a connection has a 60 s connect time-out, and a body that stalls
//    (less than one byte in kStallSeconds) ends the transfer as a failure;
//  - a transfer that ends early (reset, short body, abort) is a failure:
//    ReceiveBody never reports it as a complete body.
//
// A session is used by one thread at a time. Its state code doubles as the
// published state of its download thread (download_thread.h) and is read by
// the command loop under the owning record's mutex.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "indexer/platform/limits.h"

// Results of Request besides HTTP status codes.
constexpr int32_t kHttpNoConnection = 0;        // the URL or host is invalid / unreachable
constexpr int32_t kHttpTransferFailed = 6;      // no HTTP status (see LastError)
constexpr int32_t kHttpCertificateFailed = 12045;
// Results of ReceiveBody.
constexpr int32_t kBodyComplete = 0;
constexpr int32_t kBodyAborted = 6;             // stop or abort request: no message
constexpr int32_t kBodyTooLarge = 14;           // did not fit the buffer
constexpr int32_t kBodyIncomplete = 30;         // transfer ended before the body did

constexpr uint32_t kHttpMaxSessionNumber = 65535;
constexpr size_t kHttpHostSize = 1025;          // host text and terminator
constexpr size_t kHttpUserSize = 51;
constexpr size_t kHttpPasswordSize = 52;
constexpr size_t kHttpUserAgentSize = 224;
constexpr size_t kHttpUserAgentTextMax = 191;   // longest text SetUserAgent accepts
constexpr size_t kHttpDispositionSize = 1028;
constexpr size_t kHttpErrorSize = CURL_ERROR_SIZE;
constexpr long kHttpConnectTimeoutSeconds = 60;
constexpr int32_t kHttpProbeWaitMilliseconds = 60000;
// A body that delivers less than one byte per second over this many seconds
// has stalled and fails.
constexpr long kStallSeconds = 30;

// The information site named in the default user agent.
#define VESK_CRAWLER_INFO_SITE "http://www.vesk-search.org/bot.html"
constexpr const char kDefaultUserAgent[] = "VeskSpider - " VESK_CRAWLER_INFO_SITE " [VSKBOT]";

// Serialises the creation of easy handles.
extern std::mutex EasyHandleMutex;

// Loads libcurl (indexer/platform/curl_library.h) and sets it up for the
// process; the first call does it and logs a library that cannot be loaded,
// later ones wait for it and return (safe from any thread: Debian's libcurl
// initialises thread-safely). Sessions and the spider's share handle call it
// before use, so a run that speaks no HTTP never loads libcurl or the TLS
// library.
void PrepareHttpLibrary();

// Progress function: (data, expected total, received so far); non-zero aborts
// the transfer.
using HttpProgressFunction = int (*)(void* data, int64_t total, int64_t received);

class HttpSession {
 public:
  HttpSession();
  virtual ~HttpSession();  // cleans up the easy handle
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Session number = number + 1 (refused above 65,535); state 10; creates the
  // easy handle under EasyHandleMutex and sets the share handle (may be
  // null), the connect time-out,
  // the stall limit, the protocols, TLS verification and the user agent.
  // 1 on success, 0 otherwise.
  int Init(int32_t number, CURLSH* share);
  // State 11; the easy handle is cleaned up and forgotten.
  void Cleanup();

  // The user agent becomes text + " [VSKBOT]"; a text longer than 191
  // characters is refused and the user agent stays. Call before Init.
  bool SetUserAgent(const char* text);
  const char* UserAgent() const { return userAgent_; }
  // Refused (earlier credentials kept) when either is empty or null.
  bool SetCredentials(const char* user, const char* password);
  void ClearCredentials();
  // Credentials are sent only to URLs of this URL's scheme, host and port
  // (an absent port is the scheme's default). Without a scope they are
  // sent nowhere.
  void SetCredentialScope(const char* url);
  // Switches libcurl's in-memory cookie engine on (whatever the flag: the
  // cookies are shared through the share handle).
  void EnableCookies(bool flag);
  // True when the cookie engine holds at least one cookie (those of the
  // other sessions of the run included: they share one store).
  bool HasCookies();
  bool SetProgressCallback(HttpProgressFunction function, void* data);
  // Target of the bodies of the following GET requests; capacity bytes
  // usable, the buffer holds capacity + 1 (a zero byte follows the body).
  void SetReceiveBuffer(bool enable, char* buffer, size_t capacity);

  // Sends one request: method 0 GET, 1 POST (postData is the form). Result:
  // the HTTP status, kHttpNoConnection, kHttpCertificateFailed or
  // kHttpTransferFailed.
  int32_t Request(const char* url, int32_t method, const char* postData);
  int32_t Post(const char* url, const char* formData) { return Request(url, 1, formData); }
  // A body-less GET; true for status 200.
  bool UrlExists(const char* url, bool keepConnection);
  // Hands over the body of the last GET. With the receive buffer: *length
  // becomes the byte count. Without receiving enabled: transfers the last
  // URL again into buffer with capacity *length. Returns kBodyComplete,
  // kBodyTooLarge, kBodyIncomplete or kBodyAborted.
  int32_t ReceiveBody(char* buffer, size_t* length);

  // Response information of the last transfer.
  bool GetFileTime(time_t* out);
  bool GetContentLength(uint64_t* out);
  bool GetContentType(char* out, size_t outSize);
  bool GetRedirectUrl(char* out, size_t outSize);
  bool GetContentDisposition(char* out, size_t outSize);
  // libcurl's description of the last failure ("" when none).
  const char* LastError() const { return errorText_; }

  // A set abort flag ends the running transfer at its next progress report
  // (when the progress function honours IsAborted) and sets state 4.
  void SetAbort(bool flag);
  bool IsAborted() const { return abort_.load(); }
  // A set flag sets state 5 (transfer given up).
  void SetPaused(bool flag);
  int CloseConnection() { return 0; }

  uint32_t State() const { return state_.load(); }
  void SetState(uint32_t state) { state_.store(state); }
  uint32_t SessionNumber() const { return sessionNumber_; }

  // Whether a new connection probe is needed before a request to url.
  bool NeedReconnect(const char* url) const;

  // Body callbacks (public for libcurl's C callbacks).
  size_t AppendBody(const char* data, size_t size);
  size_t ParseHeader(const char* line, size_t size);

 private:
  enum class ProbeResult { kOk, kFailed, kCertificate };
  ProbeResult Connect(const char* url);
  void ApplyCredentials(const char* url);
  // True when url lies at the credential scope's scheme, host and port.
  bool InCredentialScope(const char* url) const;
  // Shares the run's cookies with the request to url only inside the
  // credential scope; elsewhere the request carries no cookie of the run.
  void ApplyCookieScope(const char* url);
  // The body result of the last transfer: too large, aborted, incomplete
  // (any other failure) or complete.
  int32_t BodyResult() const;
  // Performs the prepared transfer (redirects never followed).
  void Perform();
  static int ProgressThunk(void* data, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);

  uint32_t sessionNumber_ = 0;
  std::atomic<uint32_t> state_{0};
  char host_[kHttpHostSize] = {};
  char user_[kHttpUserSize] = {};
  char password_[kHttpPasswordSize] = {};
  uint32_t port_ = 0;
  bool secure_ = false;
  std::atomic<bool> abort_{false};
  bool paused_ = false;
  bool follow_ = false;
  bool receive_ = false;
  bool truncated_ = false;
  bool cookies_ = false;
  char userAgent_[kHttpUserAgentSize] = {};
  CURL* handle_ = nullptr;
  CURLSH* share_ = nullptr;       // the run's share handle (cookies)
  bool shared_ = false;           // the handle is attached to share_
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  char* receiveBuffer_ = nullptr;
  size_t receiveCapacity_ = 0;
  size_t received_ = 0;
  char disposition_[kHttpDispositionSize] = {};
  char lastUrl_[kMaxUrl] = {};
  CURLcode lastResult_ = CURLE_OK;
  char errorText_[kHttpErrorSize] = {};
  // Credential scope: scheme, host and effective port.
  bool scopeSet_ = false;
  bool scopeSecure_ = false;
  char scopeHost_[kHttpHostSize] = {};
  uint32_t scopePort_ = 0;
  HttpProgressFunction progress_ = nullptr;
  void* progressData_ = nullptr;
};

// Splits an http(s) URL into scheme, host and port (0 when none is named).
// False without "://", without a '/' after the host, with an empty host or
// a host longer than kHttpHostSize - 1.
bool SplitHttpUrl(const char* url, bool* secure, char* host, size_t hostSize, uint32_t* port);

// Waits until the socket is readable (forReading) or writable, or has an
// error, or the time-out passes; poll's result (1 ready, 0 time-out, -1
// error).
int WaitForSocket(curl_socket_t socket, bool forReading, int32_t timeoutMilliseconds);
