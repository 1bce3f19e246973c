// BufferQueue: the fixed pool of download buffers through which the download
// threads hand documents to the spider index thread.
//
// Created once per spider run with #DLTHREADS + 2 slots, each with a data
// block of #MAXFILESIZE_LIMIT + 1 bytes; no buffer is allocated during the
// crawl. A slot goes free -> taken (filled by a download thread) -> ready ->
// taken (processed by the index thread) -> free, or straight back from taken
// to free when a download gives up. One mutex guards every slot's state and
// the taken count; the other fields of a slot belong to whichever thread
// holds it taken, and need no lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "indexer/platform/limits.h"

constexpr size_t kBufferUrlSize = kMaxUrl;       // 2,083 characters and the terminator
constexpr size_t kBufferDispositionSize = 256;   // Content-Disposition file name
constexpr size_t kBufferLinkTextSize = 201;

// States of a slot.
constexpr int32_t kBufferFree = 0;
constexpr int32_t kBufferReady = 1;
constexpr int32_t kBufferTaken = 2;

// The text the constructor throws when memory runs out (after setting
// STATUS_OUT_OF_MEMORY).
constexpr const char kBufferOutOfMemory[] =
    "Could not allocate memory for buffers. Your system may be out of memory, or your "
    "indexer settings are requiring too much memory.";

struct DownloadBuffer {
  char* data = nullptr;          // capacity + 1 bytes; the document, zero-terminated, then
                                 // an optional .desc text
  char url[kBufferUrlSize] = {};
  int32_t codePage = 0;          // from the Content-Type charset, 0 when none
  time_t fileTime = 0;           // 0 when unknown
  int32_t state = kBufferFree;   // under the queue's mutex
  int32_t urlKind = 0;           // StartPointType
  size_t byteCount = 0;          // the document's bytes in data (by-name documents: the
                                 // announced length)
  char* descText = nullptr;      // into data, behind the document, or null
  int32_t fileType = 0;          // FileType
  char dispositionName[kBufferDispositionSize] = {};
  char linkText[kBufferLinkTextSize] = {};
  int32_t linkOrigin = 0;        // LinkOrigin
  char referringPage[kBufferUrlSize] = {};
};

class BufferQueue {
 public:
  // count slots with data blocks of size + 1 bytes, zero-filled. When memory
  // runs out, frees what it made, sets STATUS_OUT_OF_MEMORY and throws
  // an IndexFailure with kBufferOutOfMemory.
  BufferQueue(int32_t count, size_t size);
  virtual ~BufferQueue();
  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  // The free slot with the lowest index becomes taken; null when none.
  DownloadBuffer* TakeFreeBuffer();
  // taken -> ready; false for null.
  bool MarkBufferReady(DownloadBuffer* slot);
  // The ready slot with the lowest index becomes taken; null when none.
  DownloadBuffer* TakeReadyBuffer();
  // -> free: the data's first byte becomes 0 and the .desc text is
  // forgotten; false for null.
  bool ReleaseBuffer(DownloadBuffer* slot);
  // Slots taken or ready.
  int32_t GetTakenCount();
  // The pause between two requests to one host, in ms.
  void SetDelay(int32_t milliseconds) { delay_.store(milliseconds); }
  int32_t Delay() const { return delay_.load(); }

  // A slot marked ready or released raises the generation and wakes the
  // waiters (taking a slot makes no work for anyone): a thread that found
  // nothing to do reads Generation() before it looked and then waits for a
  // change (or the time-out) instead of polling.
  uint64_t Generation();
  void WaitForChange(uint64_t generation, uint32_t milliseconds);

  int32_t Count() const { return count_; }
  size_t Capacity() const { return size_; }
  DownloadBuffer* Slot(int32_t index) { return &slots_[index]; }

 private:
  void Changed();  // with mutex_ held

  DownloadBuffer* slots_ = nullptr;
  int32_t count_ = 0;
  int32_t taken_ = 0;
  size_t size_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  std::atomic<int32_t> delay_{0};
};
