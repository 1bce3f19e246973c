// The state of one spider run that the spider index thread and the download
// threads share (the URL queue and the current start point are declared
// with link queueing, link_extraction.h). The index thread
// creates every part at set-up and releases it at the end of the run; one
// run per process.
//
// Locks: the URL list and the buffer queue have their own mutexes, the URL
// histories UrlHistoryMutex (engine_state.h), the running-thread count its
// own (below), each DownloadThreadRecord its own. No two are held at once.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "indexer/platform/platform_thread.h"

class BufferQueue;
class HttpSession;
class DownloadThreadRecord;

struct SpiderRunState {
  BufferQueue* buffers = nullptr;       // #DLTHREADS + 2 buffers
  // #DLTHREADS records; the command loop reads the first
  // StartedDownloadThreads of them under the status lock, so the pointer
  // and that count change only under that lock.
  DownloadThreadRecord* records = nullptr;
  int32_t recordCount = 0;
  // The index thread's own session (robots.txt, form login, thumbnail and
  // script-link checks); null unless one of those is configured.
  HttpSession* sharedSession = nullptr;
  CURLSH* share = nullptr;              // cookies, DNS and connections of every session
  // Signalled whenever a download thread has handed over a buffer, given
  // up a URL, or ended; never reset.
  EventObject* firstDownloadEvent = nullptr;
  // Set by the index thread after it released a processed buffer and by a
  // download thread when a URL ended without a buffer handed over; cleared
  // when a start point begins. The end of a start point is only recognised
  // while it is set.
  std::atomic<bool> workReported{false};
  // A download thread takes a buffer and a URL as one step under this lock,
  // and the index thread's "start point exhausted" test (nothing taken,
  // nothing queued) runs under it too, so the test never falls between a
  // thread's two takes.
  std::mutex takeMutex;
};

extern SpiderRunState g_Spider;

// The count of download threads still running, under its own mutex. The
// index thread raises it before it starts each thread, so that a thread that
// fails its set-up and lowers it at once can never make it reach 0 early.
int32_t RunningDownloadThreads();
void AddRunningDownloadThreads(int32_t count);
void DecrementActiveThreadCount();

// True while the run is stopping: the stop flag or the max-files-reached
// flag is raised (the index thread raises the stop flag when the index
// limits are reached).
bool SpiderRunStopping();

// Waits, before a request to the URL's host, until the run's download delay
// (BufferQueue::Delay: the robots.txt Crawl-Delay or #THROTTLEDELAY) has
// passed since the previous request to that host by any thread. Returns at
// once without a delay; returns early when the run is stopping.
void WaitForHostTurn(const char* url);
// Forgets the hosts' last request times (a new start point).
void ResetHostTurns();
