// Page prefetch: the plain text and HTML files of an offline run that the
// folder walk will reach next are read and prepared on worker threads while
// the indexing thread records the words of the pages before them.
//
// Preparation is what the text alone decides: reading the file whole (below
// #MAXFILESIZE_LIMIT), its byte-order mark, the head checks of
// OfflineScanTextFile and PreparePageText (page_text.h). The workers touch
// no run state (page, statistics, dictionary, log): they read only the
// file, a copy of the settings they need and their own buffers. The
// indexing thread takes a file's preparation when it reaches the file and
// goes on exactly as if it had read the file itself; a file whose
// preparation is not usable (it could not be read, is too large, is UTF-16
// or meets a case that would log) is read there as before.
//
// Memory is bounded: at most the window's files are prepared at a time,
// their buffers are reused and a large file's buffers are given back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexer/acquire/file_scanning.h"
#include "indexer/core/page_text.h"

// The settings a preparation reads, copied when the prefetcher starts.
struct PrefetchSettings {
  PagePreparationSettings page;
  uint64_t maxFileSize = 0;  // files of this size and more are not read
  static PrefetchSettings FromConfig();
};

// Memory for one file's bytes at a time: whole pages mapped as needed, so
// that only what a file fills is resident.
class PrefetchBuffer {
 public:
  PrefetchBuffer() = default;
  ~PrefetchBuffer() { Free(); }
  PrefetchBuffer(const PrefetchBuffer&) = delete;
  PrefetchBuffer& operator=(const PrefetchBuffer&) = delete;
  // Room for bytes (the contents are not kept); null when it cannot be had.
  char* Reserve(size_t bytes);
  // Gives the pages back when more than kept bytes are mapped.
  void Trim(size_t kept) {
    if (capacity_ > kept) Free();
  }
  char* data() const { return data_; }

 private:
  void Free();
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

// One file's preparation.
struct PreparedFile {
  std::string path;
  int32_t type = 0;     // the type the walk expects it to have
  bool usable = false;  // false: the indexing thread reads the file itself
  uint64_t size = 0;    // the file's size
  uint32_t got = 0;     // bytes read
  uint64_t fileCrc = 0;  // with #USE-CRC: the file duplicate check's CRC
  TextHeadFacts head;
  // The decoded text (zero-ended) as PreparePageText left it, and room for
  // its marked copy.
  PrefetchBuffer text;
  size_t textLength = 0;
  PrefetchBuffer marked;
  PrefetchBuffer tokens;  // its word stream
  PreparedPageText page;
};

// Reads and prepares file->path into file (sets usable). Any thread.
void PrepareFile(const PrefetchSettings& settings, PreparedFile* file);

class PagePrefetcher {
 public:
  // threads workers (at least 1), window files prepared or waiting at most.
  PagePrefetcher(const PrefetchSettings& settings, int32_t threads, size_t window);
  // Stops the workers (each finishes the file in hand) and joins them.
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

  // True when another file can be offered.
  bool HasRoom();
  // Queues path (expected type) for preparation; ignored without room.
  void Offer(const char* path, int32_t type);
  // The usable preparation of path when it was offered with this type:
  // files offered before it are dropped. Waits until a worker has prepared
  // it; null when it was not offered or is not usable. The caller gives it
  // back with Release.
  PreparedFile* Take(const char* path, int32_t type);
  void Release(PreparedFile* file);

 private:
  // kTaken: held by the indexing thread until Release.
  enum class State { kFree, kPending, kWorking, kDone, kDropped, kTaken };
  struct Slot {
    PreparedFile file;
    State state = State::kFree;
  };
  void Work();
  void Recycle(Slot* slot);  // with mutex_ held

  const PrefetchSettings settings_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::deque<Slot*> queue_;  // offered, in walk order
  std::vector<Slot*> free_;
  std::mutex mutex_;
  std::condition_variable wake_;  // work queued, or stop
  std::condition_variable done_;  // a preparation finished
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The prefetcher of the running offline walk, if any; set for its scope by
// PrefetchScope. Indexing-thread use only.
PagePrefetcher* ActivePrefetcher();

// Starts a prefetcher for the scope of an offline walk (none when
// VESK_PREPARE_THREADS is 0); stops it at the end of the scope.
class PrefetchScope {
 public:
  PrefetchScope();
  ~PrefetchScope();
  PrefetchScope(const PrefetchScope&) = delete;
  PrefetchScope& operator=(const PrefetchScope&) = delete;

 private:
  std::unique_ptr<PagePrefetcher> prefetcher_;
};

// A taken preparation, given back at the end of its scope.
class PreparedFileLease {
 public:
  explicit PreparedFileLease(PreparedFile* file) : file_(file) {}
  ~PreparedFileLease() {
    if (file_ != nullptr && ActivePrefetcher() != nullptr) ActivePrefetcher()->Release(file_);
  }
  PreparedFileLease(const PreparedFileLease&) = delete;
  PreparedFileLease& operator=(const PreparedFileLease&) = delete;
  explicit operator bool() const { return file_ != nullptr; }
  PreparedFile* operator->() const { return file_; }

 private:
  PreparedFile* file_;
};

// The active prefetcher's usable preparation of path (see Take), or null.
PreparedFile* TakePreparedFile(const char* path, int32_t type);
