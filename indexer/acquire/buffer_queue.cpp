/*
 * Passes a fixed set of slots between threads by changing each slot's state under one mutex;
 * callers get pointers into the array, not copies. A producer calls TakeFreeBuffer and then
 * MarkBufferReady, a consumer TakeReadyBuffer and then ReleaseBuffer. MarkBufferReady and
 * ReleaseBuffer also call Changed, whose counter WaitForChange compares with the value its caller
 * read earlier.
 */
#include "indexer/acquire/buffer_queue.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include "indexer/engine/engine_state.h"
#include "indexer/platform/index_failure.h"

BufferQueue::BufferQueue(int32_t count, size_t size) : count_(count > 0 ? count : 0), size_(size) {
  slots_ = new (std::nothrow) DownloadBuffer[static_cast<size_t>(count_)];
  // A size of SIZE_MAX is refused because size + 1 would wrap to 0.
  bool failed = slots_ == nullptr || size == SIZE_MAX;
  for (int32_t i = 0; !failed && i < count_; ++i) {
    // calloc: zero-filled, and pages are only committed when written.
    slots_[i].data = static_cast<char*>(std::calloc(size + 1, 1));
    failed = slots_[i].data == nullptr;
  }
  if (failed) {
    if (slots_ != nullptr) {
      // The destructor does not run for an object whose constructor throws, so the blocks are
      // freed here; slots not reached still hold null, which free ignores.
      for (int32_t i = 0; i < count_; ++i) std::free(slots_[i].data);
      delete[] slots_;
      slots_ = nullptr;
    }
    count_ = 0;
    SetStatus(0, STATUS_OUT_OF_MEMORY);
    throw IndexFailure{kBufferOutOfMemory, RUN_OUT_OF_MEMORY};
  }
}

BufferQueue::~BufferQueue() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int32_t i = 0; i < count_; ++i) std::free(slots_[i].data);
  delete[] slots_;
}

DownloadBuffer* BufferQueue::TakeFreeBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int32_t i = 0; i < count_; ++i) {
    if (slots_[i].state == kBufferFree) {
      slots_[i].state = kBufferTaken;
      ++taken_;
      return &slots_[i];
    }
  }
  return nullptr;
}

bool BufferQueue::MarkBufferReady(DownloadBuffer* slot) {
  if (slot == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  slot->state = kBufferReady;
  Changed();
  return true;
}

DownloadBuffer* BufferQueue::TakeReadyBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int32_t i = 0; i < count_; ++i) {
    if (slots_[i].state == kBufferReady) {
      slots_[i].state = kBufferTaken;
      return &slots_[i];
    }
  }
  return nullptr;
}

bool BufferQueue::ReleaseBuffer(DownloadBuffer* slot) {
  if (slot == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A ready slot still counts as taken, so the count drops once per round trip, and releasing a
  // slot that is already free leaves it alone.
  if (slot->state != kBufferFree) --taken_;
  slot->state = kBufferFree;
  if (slot->data != nullptr) slot->data[0] = '\0';
  slot->descText = nullptr;
  Changed();
  return true;
}

int32_t BufferQueue::GetTakenCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

void BufferQueue::Changed() {
  ++generation_;
  changed_.notify_all();
}

uint64_t BufferQueue::Generation() {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

void BufferQueue::WaitForChange(uint64_t generation, uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With the predicate, a change made before the wait began returns at once, and a wake-up without
  // a change goes back to waiting.
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                    [&] { return generation_ != generation; });
}
