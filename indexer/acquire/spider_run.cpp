/*
 * Paces requests per host and keeps the locked count of running download threads beside the shared
 * run state. WaitForHostTurn reserves a start time in a map under one mutex, then sleeps outside
 * it, so waiting threads do not block each other's reservations. ResetHostTurns empties that map,
 * after which the next request to a host starts at once.
 */
#include "indexer/acquire/spider_run.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "indexer/acquire/buffer_queue.h"
#include "indexer/acquire/http_session.h"
#include "indexer/engine/engine_state.h"
#include "indexer/platform/text_utils.h"

SpiderRunState g_Spider;

namespace {

std::mutex g_RunningMutex;
int32_t g_RunningDownloadThreads = 0;

using Clock = std::chrono::steady_clock;
std::mutex g_HostTurnMutex;
// Per host (lower case, with its port): when the next request may start.
std::map<std::string, Clock::time_point> g_NextHostTurn;

constexpr int32_t kTurnSliceMilliseconds = 50;

}  // namespace

int32_t RunningDownloadThreads() {
  std::lock_guard<std::mutex> lock(g_RunningMutex);
  return g_RunningDownloadThreads;
}

void AddRunningDownloadThreads(int32_t count) {
  std::lock_guard<std::mutex> lock(g_RunningMutex);
  g_RunningDownloadThreads += count;
}

void DecrementActiveThreadCount() {
  std::lock_guard<std::mutex> lock(g_RunningMutex);
  --g_RunningDownloadThreads;
}

bool SpiderRunStopping() { return StopRequested.load() != 0 || MaxFilesReached.load() != 0; }

void WaitForHostTurn(const char* url) {
  BufferQueue* buffers = g_Spider.buffers;
  int32_t delay = buffers != nullptr ? buffers->Delay() : 0;
  if (delay <= 0 || url == nullptr) return;
  char host[kHttpHostSize];
  uint32_t port = 0;
  if (!SplitHttpUrl(url, nullptr, host, sizeof host, &port)) return;
  std::string key(host);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The port keeps two servers on one host apart, while lower-casing makes spellings of one host
  // share a turn.
  key += ':' + std::to_string(port);
  Clock::time_point start;
  {
    // Each request reserves its turn, so threads queue up one delay apart.
    std::lock_guard<std::mutex> lock(g_HostTurnMutex);
    Clock::time_point now = Clock::now();
    auto found = g_NextHostTurn.find(key);
    // With a delay of 1000 ms, three threads arriving together start at 0, 1000 and 2000, and the
    // map then holds 3000. A turn already past counts as now, so idle time earns no burst.
    start = (found == g_NextHostTurn.end() || found->second < now) ? now : found->second;
    g_NextHostTurn[key] = start + std::chrono::milliseconds(delay);
  }
  while (!SpiderRunStopping()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start - Clock::now()).count();
    if (left <= 0) break;
    // Short slices let a stop request end even a long delay within about 50 ms.
    Sleep(static_cast<uint32_t>(left < kTurnSliceMilliseconds ? left : kTurnSliceMilliseconds));
  }
}

void ResetHostTurns() {
  std::lock_guard<std::mutex> lock(g_HostTurnMutex);
  g_NextHostTurn.clear();
}
