#include "indexer/acquire/page_prefetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "indexer/engine/indexer_config.h"
#include "indexer/platform/address_space.h"

namespace {

// Buffers larger than this are given back before the next file, so that one
// large file does not keep its memory for the rest of the run.
constexpr size_t kKeptBufferBytes = 64u << 10;
constexpr int32_t kDefaultThreads = 2;
constexpr size_t kDefaultWindow = 6;

PagePrefetcher* g_Active = nullptr;

constexpr size_t kBufferStep = 64u << 10;

// Reads size bytes of fd (fewer when the file ends first) into buffer;
// false on a read error.
bool ReadAll(int fd, char* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    ssize_t n = read(fd, buffer + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

int32_t ThreadsFromEnvironment() {
  const char* value = std::getenv("VESK_PREPARE_THREADS");
  if (value == nullptr || *value == '\0') return kDefaultThreads;
  long n = std::strtol(value, nullptr, 10);
  return n < 0 ? 0 : n > 8 ? 8 : static_cast<int32_t>(n);
}

}  // namespace

char* PrefetchBuffer::Reserve(size_t bytes) {
  if (bytes <= capacity_) return data_;
  Free();
  const size_t capacity = (bytes + kBufferStep - 1) / kBufferStep * kBufferStep;
  void* mapped = ReserveAddressSpace(nullptr, capacity);
  if (mapped == nullptr) return nullptr;
  if (CommitAddressSpace(mapped, capacity) == nullptr) {
    ReleaseAddressSpace(mapped, capacity);
    return nullptr;
  }
  data_ = static_cast<char*>(mapped);
  capacity_ = capacity;
  return data_;
}

void PrefetchBuffer::Free() {
  ReleaseAddressSpace(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

PrefetchSettings PrefetchSettings::FromConfig() {
  PrefetchSettings settings;
  settings.page = PagePreparationSettings::FromConfig();
  settings.maxFileSize = g_Config.MaxFileSizeLimit;
  return settings;
}

void PrepareFile(const PrefetchSettings& settings, PreparedFile* file) {
  file->usable = false;
  // A large file's buffers are given back here rather than by the indexing
  // thread, which then never waits for the mappings to go.
  file->text.Trim(kKeptBufferBytes);
  file->marked.Trim(kKeptBufferBytes);
  file->tokens.Trim(kKeptBufferBytes);
  // Non-blocking: a named pipe put in place of the file never holds the
  // worker; only a regular file is read.
  int fd = open(file->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<uint64_t>(info.st_size) >= settings.maxFileSize) {
    close(fd);
    return;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  char* bytes = file->text.Reserve(size + 1);
  size_t got = 0;
  const bool read = bytes != nullptr && ReadAll(fd, bytes, size, &got);
  close(fd);
  if (!read) return;
  file->size = static_cast<uint64_t>(info.st_size);
  file->got = static_cast<uint32_t>(got);
  file->fileCrc = settings.page.useCrc ? FileContentCrc(bytes, got) : 0;
  const int32_t skip = PlainTextStart(reinterpret_cast<const unsigned char*>(bytes), got);
  if (skip < 0) return;  // UTF-16 is converted by the indexing thread
  const size_t length = got - static_cast<size_t>(skip);
  std::memmove(bytes, bytes + skip, length);
  bytes[length] = '\0';
  bool invalidTag = false;
  file->head = ExamineTextHead(bytes, length, settings.page.joinChars, true, &invalidTag);
  // Cases that log or index the file by its name are left to the indexing
  // thread.
  if (invalidTag || bytes[0] == '\0') return;
  if (!file->head.hasHeadEnd && !file->head.declaresCharset && file->head.looksBinary) return;
  file->textLength = length;
  char* marked = file->marked.Reserve(length + 1);
  if (marked == nullptr) return;
  // A page's words take about half its bytes; a stream that needs more
  // than its room is left to the indexing thread's tokenizer.
  const size_t tokensRoom = settings.page.tokens ? length * 2 + 4096 : 0;
  char* tokens = tokensRoom > 0 ? file->tokens.Reserve(tokensRoom) : nullptr;
  PreparePageText(bytes, length, file->type, settings.page, marked, tokens,
                  tokens != nullptr ? tokensRoom : 0, &file->page);
  file->usable = true;
}

PagePrefetcher::PagePrefetcher(const PrefetchSettings& settings, int32_t threads, size_t window)
    : settings_(settings) {
  if (window == 0) window = 1;
  for (size_t i = 0; i < window; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    free_.push_back(slots_.back().get());
  }
  if (threads < 1) threads = 1;
  for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

PagePrefetcher::~PagePrefetcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PagePrefetcher::HasRoom() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !free_.empty();
}

void PagePrefetcher::Offer(const char* path, int32_t type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return;
    Slot* slot = free_.back();
    free_.pop_back();
    slot->file.path.assign(path);
    slot->file.type = type;
    slot->file.usable = false;
    slot->state = State::kPending;
    queue_.push_back(slot);
  }
  wake_.notify_one();
}

PreparedFile* PagePrefetcher::Take(const char* path, int32_t type) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t at = 0;
  while (at < queue_.size() && queue_[at]->file.path != path) ++at;
  if (at == queue_.size()) return nullptr;
  // The walk passed the files before it (skipped, or not text after all).
  for (size_t k = 0; k < at; ++k) {
    Slot* passed = queue_.front();
    queue_.pop_front();
    if (passed->state == State::kWorking) {
      passed->state = State::kDropped;  // the worker recycles it
    } else {
      Recycle(passed);
    }
  }
  // The workers take the queue in order: this file, now first, is the next
  // they take if they have not yet; it leaves the queue once prepared.
  Slot* slot = queue_.front();
  done_.wait(lock, [slot] { return slot->state == State::kDone; });
  queue_.pop_front();
  if (!slot->file.usable || slot->file.type != type) {
    Recycle(slot);
    return nullptr;
  }
  slot->state = State::kTaken;
  return &slot->file;
}

void PagePrefetcher::Release(PreparedFile* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::unique_ptr<Slot>& slot : slots_) {
    if (&slot->file == file) {
      Recycle(slot.get());
      return;
    }
  }
}

void PagePrefetcher::Recycle(Slot* slot) {
  slot->state = State::kFree;
  free_.push_back(slot);
}

void PagePrefetcher::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot* next = nullptr;
    wake_.wait(lock, [this, &next] {
      if (stop_) return true;
      for (Slot* slot : queue_) {
        if (slot->state == State::kPending) {
          next = slot;
          return true;
        }
      }
      return false;
    });
    if (stop_) return;
    next->state = State::kWorking;
    lock.unlock();
    try {
      PrepareFile(settings_, &next->file);
    } catch (...) {
      next->file.usable = false;  // out of memory: the indexing thread reads it
    }
    lock.lock();
    if (next->state == State::kDropped) {
      Recycle(next);
    } else {
      next->state = State::kDone;
      done_.notify_all();
    }
  }
}

PagePrefetcher* ActivePrefetcher() { return g_Active; }

PrefetchScope::PrefetchScope() {
  const int32_t threads = ThreadsFromEnvironment();
  if (threads == 0) return;
  prefetcher_ = std::make_unique<PagePrefetcher>(PrefetchSettings::FromConfig(), threads,
                                                 kDefaultWindow);
  g_Active = prefetcher_.get();
}

PrefetchScope::~PrefetchScope() {
  g_Active = nullptr;
  prefetcher_.reset();
}

PreparedFile* TakePreparedFile(const char* path, int32_t type) {
  return g_Active != nullptr ? g_Active->Take(path, type) : nullptr;
}
