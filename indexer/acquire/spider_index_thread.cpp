/*
 * Runs a whole crawl on the index thread: starts the download threads, turns the buffers they fill
 * into index records one at a time and writes the index files at the end. URLs pass from
 * SpiderUrlQueue through the download threads into g_Spider.buffers, from where ConsumeLoop takes
 * each ready buffer to ProcessBuffer. When queue and buffers are empty the loop moves to the next
 * start point or raises the stop flag. RunSpider fixes the order of the steps; a failure in one is
 * thrown and ends in FailRun, which waits for the threads before freeing what they share.
 */
#include "indexer/acquire/spider_index_thread.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/download_thread.h"
#include "indexer/acquire/downloaded_page.h"
#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/http_session.h"
#include "indexer/acquire/link_extraction.h"
#include "indexer/acquire/robots_login.h"
#include "indexer/acquire/run_settings.h"
#include "indexer/acquire/spider_run.h"
#include "indexer/acquire/thumbnails.h"
#include "indexer/acquire/url_list.h"
#include "indexer/engine/start_url_list.h"
#include "indexer/platform/curl_library.h"
#include "indexer/core/finalize.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_state.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/word_indexing.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"
#include "indexer/platform/win32_file_api.h"

namespace {

// The longest sleep between two looks at the stop flag while the run is not paused.
constexpr uint32_t kPollMilliseconds = 50;
// The urlKind of a buffer that ProcessBuffer sends to ProcessLocalFile when ScanFileLinks is on.
constexpr int32_t kUrlLocalFile = 4;

// Filled by StartSpiderThread before the index thread exists, so the run reads it without a lock.
char g_StartUrl[kMaxUrl];
// Set once the run's temporary files may exist in #OUTDIR.
bool g_SetUpStarted = false;
// The next additional start point, or null.
StartURLNode* g_NextStartPoint = nullptr;

// The share handle's locks: one mutex per kind of shared data.
std::mutex g_ShareLocks[CURL_LOCK_DATA_LAST];

// libcurl calls this around its use of shared data, on whichever thread runs the transfer. The
// range test guards the array index, and ShareUnlock must use the same one so that locks and
// unlocks stay paired.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_ShareLocks[data].lock();
}
void ShareUnlock(CURL*, curl_lock_data data, void*) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) g_ShareLocks[data].unlock();
}

bool IndexLimitReached() { return g_WordRun.wordIndexingStopped; }

// A reached index limit ends the loops here just as the stop flag does.
bool RunStopping() { return SpiderRunStopping() || IndexLimitReached(); }

// While paused the thread blocks on the event instead of waking every 50 ms. Callers must test
// their own condition again afterwards.
void WaitPausedOrSleep() {
  if (IsPaused()) {
    WaitForEvent(PauseEvent);
  } else {
    Sleep(kPollMilliseconds);
  }
}

void CheckSettings() {
  if (g_Config.SpiderURL[0] == '\0') {
    MessageBox(nullptr, "No start URL specified for indexing.\n", "No start URL");
    throw IndexFailure{"No start URL specified for spider mode indexing", RUN_FAILED};
  }
  CheckBaseUrlSet();
  // CheckBaseUrlSet has already ruled out an empty base URL, so the index cannot fall below 0.
  if (g_Config.BaseURL[std::strlen(g_Config.BaseURL) - 1] != '/') {
    MessageBox(nullptr,
               "Base URL must end with '/' for spider mode.\n"
               "You can change your spider URL to re-determine the base URL\n"
               "or manually change it via the Additional start points window.\n",
               "Base URL does not end with a '/'");
    throw IndexFailure{"Base URL does not end with a '/'", RUN_FAILED};
  }
  CheckOutputFolder();
}

void LogRunSettings() {
  LogRunLimits();
  LogPrintf(LOG_INIT, "Spider from: %s", g_StartUrl);
  LogPrintf(LOG_INIT, "Web site URL: %s", g_Config.BaseURL);
}

// A delay from robots.txt replaces the configured one: a Crawl-Delay of 2 gives 2000 whatever
// ThrottleDelay holds. The answer is right for a start point only after its robots.txt has been
// read.
int32_t DownloadDelay() {
  int32_t crawlDelay = RobotsCrawlDelayMs.load();
  return crawlDelay >= 1 ? crawlDelay : g_Config.ThrottleDelay;
}

// The share lets separate sessions use the same cookies, name lookups and connections, which is
// how a login made on the shared session can serve the downloads.
void CreateShareHandle() {
  PrepareHttpLibrary();
  g_Spider.share = Curl().share_init();
  if (g_Spider.share == nullptr) {
    throw IndexFailure{"Unable to initialize HTTP session for robots.txt or thumbnails",
                       RUN_FAILED};
  }
  // The lock functions have to be in place before a session uses the share, since libcurl does no
  // locking of its own for it.
  Curl().share_setopt(g_Spider.share, CURLSHOPT_LOCKFUNC, ShareLock);
  Curl().share_setopt(g_Spider.share, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
  Curl().share_setopt(g_Spider.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  Curl().share_setopt(g_Spider.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  Curl().share_setopt(g_Spider.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

// Thumbnails of a spider run are checked over HTTP with the run's extra
// session (only the indexing thread resolves thumbnails and uses it).
bool ThumbnailExistsOverHttp(const char* url) {
  return g_Spider.sharedSession != nullptr && g_Spider.sharedSession->UrlExists(url, true);
}

void CreateSharedSession() {
  // With none of these options on, the pointer stays null, so code that uses the session tests it
  // first.
  if (!g_Config.ScanRobotsTxt && !g_Config.ScanCheckThumbs && !g_Config.ParseJSLinks &&
      !g_Config.UseCookieLogin) {
    return;
  }
  HttpSession* session = new (std::nothrow) HttpSession();
  if (session == nullptr) {
    throw IndexFailure{"Unable to initialize HTTP session for robots.txt or thumbnails",
                       RUN_FAILED};
  }
  // Stored before Init, so that ReleaseRunState frees the session when a step below throws.
  g_Spider.sharedSession = session;
  if (g_Config.UserAgentStr[0] != '\0') session->SetUserAgent(g_Config.UserAgentStr);
  if (!session->Init(0, g_Spider.share)) {
    throw IndexFailure{"Unable to initialize HTTP session for robots.txt or thumbnails",
                       RUN_FAILED};
  }
  // Set ahead of the credentials, so that the session does not hold them without a scope.
  session->SetCredentialScope(g_Config.BaseURL);
  if (g_Config.ScanCheckThumbs) SetThumbnailUrlCheck(ThumbnailExistsOverHttp);
  if (g_Config.UseAuth && !session->SetCredentials(g_Config.AuthUser, g_Config.AuthPassword)) {
    throw IndexFailure{"Unable to initialize HTTP session: Invalid authentication information",
                       RUN_FAILED};
  }
}

void SetUp() {
  NormalizeConfigPaths();
  // Raised before the first step that may create files. CheckSettings fails earlier than this, and
  // FailRun then does not look for temporary files in a folder that may not even be named.
  g_SetUpStarted = true;
  InitIndexDataTable();
  SpiderUrlQueue = new (std::nothrow) URLList();
  if (SpiderUrlQueue == nullptr) {
    throw IndexFailure{"Unable to allocate memory for URL history.", RUN_OUT_OF_MEMORY};
  }
  CreateShareHandle();
  CreateSharedSession();
  if (g_Config.UseCookieLogin && g_Config.CookieLoginURL[0] != '\0' && g_Spider.sharedSession) {
    // Cookies must be on before the login, and the login comes before robots.txt and the downloads
    // so that it can serve them. The result is ignored: a failure is logged and the crawl goes on.
    g_Spider.sharedSession->EnableCookies(true);
    AutoLogin(g_Spider.sharedSession, g_Config.CookieLoginURL);
  }
  g_Spider.workReported = false;
  ResetRobotsState();
  if (g_Config.ScanRobotsTxt && g_Spider.sharedSession != nullptr) {
    ReadRobotsTxt(g_Spider.sharedSession, g_StartUrl);
  }
  if (SpiderUrlQueue->AddUrl(g_StartUrl, g_Config.SpiderURLType, nullptr, nullptr, 0, nullptr,
                                g_Config.SpiderURLUseLimit, g_Config.SpiderURLLimit,
                                g_Config.SpiderURLBoost) == nullptr) {
    throw IndexFailure{"Error: Failed to allocate memory", RUN_OUT_OF_MEMORY};
  }
  // The start URL is added directly and not through QueueUrl, so it is entered in the visited
  // history here; otherwise a link back to it could queue it a second time.
  MarkUrlVisited(g_StartUrl);
  CurrentStartPoint.type = g_Config.SpiderURLType;
  CurrentStartPoint.boost = g_Config.SpiderURLBoost;
  CurrentStartPoint.pageLimit = g_Config.SpiderURLUseLimit ? g_Config.SpiderURLLimit : 0;
  g_NextStartPoint = g_Config.AddStartURLs != nullptr ? g_Config.AddStartURLs->Head() : nullptr;
  // A count out of range falls back to one thread: 0 gives 1, and so does a number above
  // kMaxDownloadThreads.
  int32_t threads = g_Config.DLThreads >= 1 && g_Config.DLThreads <= kMaxDownloadThreads
                        ? g_Config.DLThreads
                        : 1;
  // Two more buffers than threads, so 4 threads get 6: each thread can fill one while others wait
  // to be indexed.
  g_Spider.buffers = new (std::nothrow) BufferQueue(threads + 2, g_Config.MaxFileSizeLimit);
  if (g_Spider.buffers == nullptr) {
    throw IndexFailure{"Error initializing buffer queue. Try decreasing the max file size or "
                       "number of threads.",
                       RUN_FAILED};
  }
  g_Spider.buffers->SetDelay(DownloadDelay());
  ResetHostTurns();
  DownloadThreadRecord* records = new (std::nothrow) DownloadThreadRecord[static_cast<size_t>(threads)];
  if (records == nullptr) {
    throw IndexFailure{"Error initializing download threads. Try decreasing the number of "
                       "download threads.",
                       RUN_FAILED};
  }
  for (int32_t i = 0; i < threads; ++i) records[i].index = i;
  // The records are numbered before they are published. The command loop reads them under this
  // lock, so pointer and count change together.
  bool locked = LockSharedStatus();
  g_Spider.records = records;
  g_Spider.recordCount = threads;
  if (locked) UnlockSharedStatus();
}

void StartDownloadThreads() {
  for (int32_t i = 0; i < g_Spider.recordCount; ++i) {
    DownloadThreadRecord& record = g_Spider.records[i];
    // Counted before it can run: a thread that fails its set-up lowers the
    // count itself, and the end wait can never miss it.
    AddRunningDownloadThreads(1);
    // Marked before the thread can run and unmarked if it did not start; FreeDownloadThreads
    // passes over unmarked records.
    record.started = true;
    uintptr_t handle = _beginthread(DownloadThread, 0, &record);
    if (handle == kThreadStartFailed) {
      record.started = false;
      DecrementActiveThreadCount();
      LogSystemError("Unable to create download thread: %s", GetLastError(), LOG_ERROR);
      // Threads started in earlier rounds are still running here; FailRun raises the stop flag and
      // waits for them.
      throw IndexFailure{"Error creating download threads. Try decreasing the number of download "
                         "threads.",
                         RUN_FAILED};
    }
    record.threadHandle = handle;
    SetStatus(i + 1, DLSTATE_IDLE);
    record.SetCurrentUrl("");
    ++StartedDownloadThreads;
  }
  // ConsumeLoop begins only after the first download has reported. When workReported is already
  // set there is nothing left to wait for.
  if (!g_Spider.workReported.load()) WaitForEvent(g_Spider.firstDownloadEvent);
}

bool StartPointExhausted() {
  // Both conditions are read under takeMutex, so that a URL on its way from the queue to a buffer
  // is not missed between the two tests. A buffer still in use could yet bring new links, hence
  // the count.
  std::lock_guard<std::mutex> lock(g_Spider.takeMutex);
  return g_Spider.buffers->GetTakenCount() < 1 && SpiderUrlQueue->AtEnd();
}

void MoveToNextStartPoint() {
  if (g_NextStartPoint == nullptr) {
    SetStopFlag(1);
    return;
  }
  StartURLNode* node = g_NextStartPoint;
  g_NextStartPoint = node->Next;
  // An unusable node is passed over by returning: workReported is still set, so the next round of
  // ConsumeLoop comes back for the node after it.
  if (node->BaseURL == nullptr || !UrlIsA(node->BaseURL, URLIS_URL) || node->URL == nullptr) return;
  // Changed before QueueUrl runs, because QueueUrl judges a URL by the base-URL rule of the
  // current start point.
  std::snprintf(g_IndexSetup.currentBaseUrl, sizeof g_IndexSetup.currentBaseUrl, "%s", node->BaseURL);
  ResetRobotsState();
  if (g_Config.ScanRobotsTxt && g_Spider.sharedSession != nullptr) {
    ReadRobotsTxt(g_Spider.sharedSession, node->URL);
  }
  g_Spider.buffers->SetDelay(DownloadDelay());
  ResetHostTurns();
  // Keeps ConsumeLoop from testing for the end of this start point until work on it has been
  // reported.
  g_Spider.workReported = false;
  LogPrintf(LOG_QUEUE, "Moving on to next start point: %s", node->URL);
  CurrentStartPoint.type = 0;
  // QueueUrl canonicalises its argument in place: the configuration's list
  // keeps the text it was given.
  char url[kMaxUrl];
  std::snprintf(url, sizeof url, "%s", node->URL);
  if (QueueUrl(url, node->Type, nullptr, 0, nullptr)) {
    ++g_Stats.startPointsIndexed;
    CurrentStartPoint.type = node->Type;
    CurrentStartPoint.boost = node->Boost;
    CurrentStartPoint.pageLimit = node->UseLimit ? node->PageLimit : 0;
  } else {
    LogPrintf(LOG_WARNING, "Additional start URL invalid or already scanned: %s", node->URL);
    // Nothing was queued, so no download would set this; without it ConsumeLoop would keep waiting
    // and not reach the next start point.
    g_Spider.workReported = true;
  }
}

// True when the start point's page limit was reached; the buffer is then
// released and the start point drained.
bool ApplyStartPointLimit(DownloadBuffer* buffer) {
  int32_t pages = g_Stats.startPointPages.load();
  int32_t own = CurrentStartPoint.pageLimit;
  bool common = g_Config.UseMaxPagesPerStartPtLimit && g_Config.MaxPagesPerStartPtLimit >= 1 &&
                pages >= g_Config.MaxPagesPerStartPtLimit;
  // The test comes before the page in hand is indexed. With a limit of 10, the buffer that arrives
  // when the count stands at 10 is dropped.
  bool ownReached = own > 0 && pages >= own;
  if (!common && !ownReached) return false;
  LogPrintf(LOG_WARNING, "Max. number of files to be indexed for this start point (%d) has been reached",
            ownReached ? own : g_Config.MaxPagesPerStartPtLimit);
  g_Spider.buffers->ReleaseBuffer(buffer);
  // The queue is emptied before the downloads are aborted, so that a thread coming free finds no
  // further URL of this start point.
  SpiderUrlQueue->Clear();
  AbortDownloadThreads(true);
  // Buffers that still become ready are released unread until none is taken. A stop ends the wait
  // too, as the end of the run frees the buffers.
  while (g_Spider.buffers->GetTakenCount() > 0 && !RunStopping()) {
    DownloadBuffer* ready = g_Spider.buffers->TakeReadyBuffer();
    if (ready != nullptr) {
      g_Spider.buffers->ReleaseBuffer(ready);
    } else {
      WaitPausedOrSleep();
    }
  }
  // Lifted again because the same threads serve the next start point; setting workReported then
  // lets ConsumeLoop move on to it.
  AbortDownloadThreads(false);
  g_Spider.workReported = true;
  return true;
}

// A local file reached through a file:// link: scanned from disk and
// indexed under its URL. True when indexed.
bool ProcessLocalFile(DownloadBuffer* buffer) {
  char unescaped[kMaxUrl];
  // Goes in as the room in the buffer and comes back as the length written; pathSize works the
  // same way.
  uint32_t size = kMaxUrlChars;
  char path[kMaxPath];
  uint32_t pathSize = kMaxPath;
  // Escapes are resolved first, so "a%20b.txt" is "a b.txt" by the time the URL becomes a path.
  // Both calls return 0 on success.
  if (UrlUnescapeA(buffer->url, unescaped, &size, 0) != 0 ||
      PathCreateFromUrlA(unescaped, path, &pathSize, 0) != 0) {
    LogSkippedUrl(buffer->url);
    CountSkippedFile();
    return false;
  }
  // Has to precede ScanFile, because the file's size and date are read from g_Page afterwards.
  ResetPage(buffer->url);
  int32_t type = FILETYPE_UNKNOWN_TEXT;
  time_t modified = 0;
  try {
    if (ScanFile(path, &modified, &type, nullptr, kSourceLocalFile)) {
      PageInput page;
      page.url = buffer->url;
      page.name = path;
      page.documentType = type;
      page.emptyTitle = "No title";
      page.fileSize = g_Page.file.fileSize;
      // A date in g_Page wins; 0 there means none, and the modification time from ScanFile is
      // used.
      page.date = g_Page.file.date != 0 ? g_Page.file.date : static_cast<int64_t>(modified);
      return IndexPage(page);
    }
  } catch (const PageRefused& refused) {
    // Scanning or indexing can refuse the page by throwing. It is counted as skipped here and the
    // run goes on with the next buffer.
    LogSkippedUrl(path);
    CountSkippedFile();
    if (refused.systemError != 0) {
      LogSystemError("    (System error: %s)", refused.systemError, LOG_SKIPPED);
    }
    return false;
  }
  LogSkippedUrl(path);
  CountSkippedFile();
  return false;
}

void ProcessBuffer(DownloadBuffer* buffer) {
  char typeName[kFileTypeNameSize];
  GetFileTypeName(buffer->fileType, typeName);
  LogPrintf(LOG_THREAD, "Index Thread got ready buffer for %s (Content-type: %s)", buffer->url,
            typeName);
  SetStatus(0, STATUS_INDEXING, buffer->url);
  // Only tries the lock: when another thread holds it, the shown page stays the old one and
  // indexing does not wait.
  if (TryLockSharedStatus()) {
    SharedStatusBlock* block = SharedStatus();
    if (block != nullptr) std::snprintf(block->currentPage, sizeof block->currentPage, "%s", buffer->url);
    UnlockSharedStatus();
  }
  // The buffer has already been released in this case and must not be touched again.
  if (ApplyStartPointLimit(buffer)) return;
  // Both write the page's records themselves when it is indexed.
  bool indexed = g_Config.ScanFileLinks && buffer->urlKind == kUrlLocalFile
                     ? ProcessLocalFile(buffer)
                     : ProcessDownloadedPage(buffer);
  // Has to come before the release, since the URL lives in the buffer.
  if (!indexed && GetSkipReason() == SKIP_DUPLICATE) LogSkippedUrl(buffer->url);
  g_Spider.buffers->ReleaseBuffer(buffer);
  g_Spider.workReported = true;
  SetStatus(0, STATUS_READY);
}

void ConsumeLoop() {
  while (!RunStopping()) {
    // Taken before looking for a buffer. If one becomes ready after the look, the generation has
    // moved on and WaitForChange returns at once instead of sleeping through the change.
    uint64_t generation = g_Spider.buffers->Generation();
    DownloadBuffer* buffer = g_Spider.buffers->TakeReadyBuffer();
    while (buffer == nullptr && !RunStopping()) {
      // A buffer marked ready (or released) ends the wait at once.
      g_Spider.buffers->WaitForChange(generation, kPollMilliseconds);
      generation = g_Spider.buffers->Generation();
      // Read before the stop test: threads that ended because the run is
      // stopping ended after the flag was raised.
      bool noThreads = RunningDownloadThreads() <= 0;
      if (RunStopping()) break;
      if (noThreads) {
        // Every download thread has ended on its own: nothing more can come.
        throw IndexFailure{"No download thread is running: every HTTP session failed to start",
                           RUN_FAILED};
      }
      if (g_Spider.workReported.load()) {
        // After the last start point MoveToNextStartPoint raises the stop flag, and the loop then
        // ends through its own test.
        if (StartPointExhausted()) {
          MoveToNextStartPoint();
        } else if (IsPaused()) {
          WaitForEvent(PauseEvent);
        }
      }
      buffer = g_Spider.buffers->TakeReadyBuffer();
    }
    // Null here means the run is stopping. A buffer taken just before the stop is still processed.
    if (buffer == nullptr) break;
    ProcessBuffer(buffer);
  }
  // The index limits end the downloads too.
  if (IndexLimitReached()) SetStopFlag(1);
}

// The stop flag must be up before this is called, or the count might not fall. What the threads
// share may be freed only after it returns.
void WaitForDownloadThreads() {
  while (RunningDownloadThreads() > 0) WaitPausedOrSleep();
}

// Frees the sessions and records once no download thread runs; the command
// loop reads the records under the status lock, so they go under it too.
void FreeDownloadThreads() {
  bool locked = LockSharedStatus();
  DownloadThreadRecord* records = g_Spider.records;
  // A completed run comes here twice, from RunSpider and again from ReleaseRunState; the second
  // time records is null and the loop does nothing.
  for (int32_t i = 0; records != nullptr && i < g_Spider.recordCount; ++i) {
    DownloadThreadRecord& record = records[i];
    if (!record.started) continue;
    record.SetStatus(DLSTATE_STOPPED);
    record.SetCurrentUrl("");
    HttpSession* session = record.Session();
    // The record lets go of the session before it is deleted, so that a reader of the record does
    // not find a freed one.
    record.SetSession(nullptr);
    delete session;
    --StartedDownloadThreads;
  }
  StartedDownloadThreads = 0;
  g_Spider.records = nullptr;
  g_Spider.recordCount = 0;
  if (locked) UnlockSharedStatus();
  delete[] records;
}

void ReleaseRunState() {
  FreeDownloadThreads();
  delete g_Spider.buffers;
  g_Spider.buffers = nullptr;
  // The check calls into sharedSession, so it is removed before the session goes.
  SetThumbnailUrlCheck(nullptr);
  delete g_Spider.sharedSession;
  g_Spider.sharedSession = nullptr;
  // Comes after the sessions are deleted, because libcurl refuses to clean up a share that a
  // handle still uses.
  if (g_Spider.share != nullptr) Curl().share_cleanup(g_Spider.share);
  g_Spider.share = nullptr;
  delete SpiderUrlQueue;
  SpiderUrlQueue = nullptr;
  DestroyEvent(g_Spider.firstDownloadEvent);
  g_Spider.firstDownloadEvent = nullptr;
}

void LogSummary() {
  // Reads the URL queue and the dictionary, so it has to run before ReleaseRunState and
  // CleanUpIndexData.
  IndexSummarySources sources;
  if (g_IndexSetup.dictionary != nullptr) {
    sources.hasDictionary = true;
    sources.dictionaryWords = DictionaryWordCount();
    sources.dictionaryVariants = DictionaryVariantCount();
  }
  sources.hasSpiderQueue = SpiderUrlQueue != nullptr;
  sources.spiderQueueCount = SpiderUrlQueue != nullptr ? SpiderUrlQueue->Count() : 0;
  LogIndexSummary(sources);
}

void FailNothingFound() {
  char text[1024];
  std::snprintf(text, sizeof text, "%s%s%s",
                "Check that the URL exists and satisfies the settings in the configuration window.\n\n",
                StrStrIA(g_StartUrl, "http") == nullptr
                    ? "Please check that the URL begins with http:// or https://"
                    : "",
                g_StartUrl[0] != '\0' && g_StartUrl[std::strlen(g_StartUrl) - 1] != '/'
                    ? "If you wish to spider from a directory, check that it ends with a '/' slash."
                    : "");
  MessageBox(nullptr, text, "No files found to spider");
  // Static, so that the text is still there when the handler in SpiderIndexThread reads it.
  static char thrown[kMaxUrl + 64];
  std::snprintf(thrown, sizeof thrown, "No files found to spider from %s", g_StartUrl);
  // Set before the throw, because FailRun treats this like other failures and sets no exit code.
  EngineExitCode = EXIT_NOTHING_TO_INDEX;
  throw IndexFailure{thrown, RUN_FAILED};
}

void RunSpider() {
  g_Spider.firstDownloadEvent = CreateEvent(1, 0);
  if (g_Spider.firstDownloadEvent == nullptr) {
    throw IndexFailure{"Error: Failed to allocate memory", RUN_OUT_OF_MEMORY};
  }
  CheckSettings();
  LogMessage("Start indexing (spider mode)", LOG_MILESTONE);
  LogRunSettings();
  SetUp();
  StartDownloadThreads();
  ConsumeLoop();
  // Raised whichever way the loop ended, since the wait that follows depends on it.
  SetStopFlag(1);
  WaitForDownloadThreads();
  FreeDownloadThreads();
  // Tested before the index is written, so a run without a single page takes the failure path and
  // writes no index files.
  if (g_Stats.pagesProcessed.load() == 0) FailNothingFound();
  if (!WriteIndexFiles(g_Config.OutDir)) {
    throw IndexFailure{"Failed to write the index files. Check that the output folder is "
                       "writable and that the disk is not full.",
                       RUN_FAILED};
  }
  // Collected while the index data is still in memory; FinalizeIndexFiles needs the values again
  // after the clean-up.
  SettingsRunValues values = CollectSettingsRunValues();
  WriteSettingsFile(g_Config.OutDir, values);
  // A stop by the user still writes the index of the pages done so far; only the message and the
  // status differ.
  if (UserStopped.load() != 0) {
    LogMessage("Partial indexing completed (stopped by user)", LOG_MILESTONE);
    SetStatus(0, STATUS_PARTIAL);
  } else {
    LogMessage("Indexing completed", LOG_MILESTONE);
    SetStatus(0, STATUS_COMPLETED);
  }
  LogSummary();
  ReleaseRunState();
  CleanUpIndexData();
  values.Accents = nullptr;  // freed by the clean-up
  FinalizeIndexFiles(values);
}

void FailRun(const char* text) {
  // This one text marks a cancelled update and not an error, so it is logged as a normal end. The
  // clean-up below is the same for both.
  if (text != nullptr && std::strcmp(text, "Incremental update cancelled.") == 0) {
    LogMessage("Indexing completed", LOG_INFO);
  } else {
    LogPrintf(LOG_ERROR, "%s", text != nullptr ? text : "Unknown error");
    LogMessage("Indexing failed", LOG_INFO);
  }
  // Flag, wait, free, in this order: the download threads use the queue, the buffers and the share
  // until they end.
  SetStopFlag(1);
  LogMessage("Waiting for threads to finish ...", LOG_THREAD);
  WaitForDownloadThreads();
  ReleaseRunState();
  CleanUpIndexData();
  if (g_SetUpStarted) RemoveRunTemporaryFiles();
}

}  // namespace

const char* SpiderStartUrl() { return g_StartUrl; }

void StartSpiderThread() {
  // The configuration keeps #SPIDERURL as given; the run crawls a
  // canonical copy.
  uint32_t size = kMaxUrlChars;
  // When the URL cannot be canonicalised the given text is used, cut to the buffer if it is too
  // long.
  if (UrlCanonicalizeA(g_Config.SpiderURL, g_StartUrl, &size, URL_ESCAPE_UNSAFE) != 0) {
    std::snprintf(g_StartUrl, sizeof g_StartUrl, "%s", g_Config.SpiderURL);
  }
  RemoveTrailingSlash(g_Config.OutDir);
  if (!BeginIndexThread(SpiderIndexThread, nullptr)) {
    LogSystemError("Unable to start spidering thread: %s", GetLastError(), LOG_ERROR);
  }
}

void SpiderIndexThread(void*) {
  // An exception that left the thread function would end the whole process, so each kind is caught
  // here and turned into a failed run.
  try {
    RunSpider();
  } catch (const IndexFailure& failure) {
    // The spider ends every failure alike (its status is not reported).
    FailRun(failure.text);
  } catch (const std::bad_alloc&) {
    SetStatus(0, STATUS_OUT_OF_MEMORY);
    FailRun("Out of memory error while indexing");
  } catch (...) {
    FailRun("Unexpected error while indexing");
  }
  // Success and failure both pass through here. The handle is cleared last, after the end of the
  // run has been handed over.
  HandOverRunEnd();
  IndexThreadHandle = 0;
}
