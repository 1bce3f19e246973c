/*
 * Creates, guards and removes three System V shared memory segments: the status block, the log
 * buffer and the page data. CreateSharedMemoryKeyFiles must run first, because it fills the paths
 * from which the segment keys are made. Both lock words, for the status and for the log, lie in
 * the status block, so neither lock can be taken before CreateSharedStatus or after
 * ReleaseSharedStatus. A flag in the process records whether it owns each word, which makes an
 * unlock without ownership harmless. The counters and the current page are then published as text
 * fields under the status lock.
 */
#include "indexer/engine/shared_memory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/platform_thread.h"

namespace {

// Segments are for the engine's own user: the front end runs as that user.
constexpr int kSegmentMode = 0600;

// CreateSegment compares against this array's address to recognise the status segment, so callers
// must pass the array itself and not a copy of the path.
char g_StatusKeyPath[kEnginePathSize];
char g_LogKeyPath[kEnginePathSize];
char g_PageDataKeyPath[kEnginePathSize];

// A null address means not attached; id and size are reset together with it.
struct Segment {
  int id = -1;
  void* address = nullptr;
  size_t size = 0;
};

// Guards the segment addresses: a lock attempt never touches a segment that
// shutdown is detaching.
std::mutex g_SegmentMutex;
Segment g_Status;
Segment g_LogBuffer;
Segment g_PageData;

// One owned flag per lock word, each guarded by its own process mutex.
struct LockState {
  std::mutex mutex;
  // Ownership belongs to the process, not to a thread: any thread may release the lock.
  bool owned = false;
};
LockState g_StatusLockState;
LockState g_LogLockState;

void ExitWith(int code) {
  fflush(stdout);
  exit(code);
}

bool CreateEmptyFile(const char* path) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return false;
  // The close counts as well, since a write error may show up only there.
  return fclose(file) == 0;
}

bool FormatKeyPath(char* out, const char* name) {
  int written = snprintf(out, kEnginePathSize, "%s%c%s", ProgramFolder, '/', name);
  // Rejects a path that was cut to fit, which would name another file.
  return written > 0 && written < kEnginePathSize;
}

// Creates, attaches and zero-fills one segment. Returns 0 on success, else
// which step failed: 1 key, 2 creation, 3 attach.
// The key of a key file. ftok gives IPC_PRIVATE (0) for project id 0 and a
// file whose inode has 16 low zero bits (on a device whose number has a zero
// low byte): a segment on that "key" could never be found by the front end.
// A marker file is then replaced by a new file (another inode); the engine's
// own program file cannot be, and gives no key (-1).
key_t KeyOf(const char* keyPath, int32_t projectId, bool renewable) {
  key_t key = ftok(keyPath, projectId);
  // Stops as soon as the key is not 0. A failed ftok gives -1, which skips the loop and is
  // returned with ftok's own errno.
  for (int attempt = 0; key == IPC_PRIVATE && renewable && attempt < 4; ++attempt) {
    char fresh[kEnginePathSize + 8];
    snprintf(fresh, sizeof fresh, "%s.new", keyPath);
    // The new file is created while the old one still exists, so the two cannot share an inode;
    // the rename then puts it in the old one's place.
    if (!CreateEmptyFile(fresh) || rename(fresh, keyPath) != 0) break;
    key = ftok(keyPath, projectId);
  }
  if (key == IPC_PRIVATE) {
    // ftok did not fail here, so errno is set for the caller, which reports it.
    errno = EINVAL;
    return -1;
  }
  return key;
}

int CreateSegment(const char* keyPath, int32_t projectId, size_t size, Segment* segment,
                  int* error) {
  // The status key comes from a file that must not be replaced, so its key is not renewable.
  key_t key = KeyOf(keyPath, projectId, keyPath != g_StatusKeyPath);
  if (key == -1) {
    *error = errno;
    return 1;
  }
  // IPC_EXCL makes an existing segment an error instead of sharing it. Leftovers of an earlier run
  // must therefore be gone first; RemoveUnattachedSegments removes those nobody is attached to.
  int id = shmget(key, size, IPC_CREAT | IPC_EXCL | kSegmentMode);
  if (id == -1) {
    *error = errno;
    return 2;
  }
  void* address = shmat(id, nullptr, 0);
  // shmat reports failure with the address -1, not with null.
  if (address == reinterpret_cast<void*>(-1)) {
    *error = errno;
    // A segment outlives its process, so one left here would make the next exclusive creation
    // fail. The errno is saved beforehand because this call may change it.
    shmctl(id, IPC_RMID, nullptr);
    return 3;
  }
  // Cleared before the address is stored, so another thread that gets the pointer finds zeros,
  // including free lock words.
  memset(address, 0, size);
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  segment->id = id;
  segment->address = address;
  segment->size = size;
  return 0;
}

// The messages of one segment's failures and the exit code of an attach
// failure (key and creation failures end with 10).
struct SegmentFailureTexts {
  const char* key;
  // Used as a format with a single int argument; the other two texts are printed as they stand.
  const char* creation;  // printf format with the errno
  const char* attach;
  int attachExit;
};

void CreateOrExit(const char* keyPath, int32_t projectId, size_t size, Segment* segment,
                  const SegmentFailureTexts& texts, void (*beforeExit)() = nullptr) {
  int error = 0;
  int failure = CreateSegment(keyPath, projectId, size, segment, &error);
  if (failure == 0) return;
  // Runs before the exit because a lock word in shared memory is not released by the end of the
  // process.
  if (beforeExit != nullptr) beforeExit();
  if (failure == 1) {
    printf("%s", texts.key);
  } else if (failure == 2) {
    printf(texts.creation, error);
  } else {
    printf("%s", texts.attach);
  }
  ExitWith(failure == 3 ? texts.attachExit : EXIT_SHARED_MEMORY);
}

bool ReleaseSegment(Segment* segment) {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  // A second release finds no address and returns false without touching the system.
  if (segment->address == nullptr) return false;
  bool detached = shmdt(segment->address) == 0;
  segment->address = nullptr;
  segment->size = 0;
  // The segment is marked for removal; its memory lasts until the last attached process detaches,
  // so a front end still attached keeps its view.
  bool removed = shmctl(segment->id, IPC_RMID, nullptr) == 0;
  segment->id = -1;
  return detached && removed;
}

// Returns true only if a segment was found, had no attached process and was removed. Needs
// ProjectId and the key paths to be set.
bool RemoveIfUnattached(const char* keyPath) {
  key_t key = ftok(keyPath, ProjectId);
  // With IPC_PRIVATE, shmget would ask for a new segment instead of looking up an existing one.
  if (key == -1 || key == IPC_PRIVATE) return false;
  // Size 0 and no flags look up an existing segment without creating one.
  int id = shmget(key, 0, 0);
  if (id == -1) return false;
  shmid_ds info;
  if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0) return false;
  return shmctl(id, IPC_RMID, nullptr) == 0;
}

// The caller holds g_SegmentMutex while it uses the returned word; otherwise the block could be
// detached under it.
SharedWord* LockWord(Segment* segment, bool logLock) {
  if (segment->address == nullptr) return nullptr;
  SharedStatusBlock* block = static_cast<SharedStatusBlock*>(segment->address);
  return logLock ? &block->logLock : &block->statusLock;
}

// One attempt to take a lock word; 1 taken, 0 held by someone, -1 no block.
int AttemptLock(bool logLock) {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  SharedWord* word = LockWord(&g_Status, logLock);
  if (word == nullptr) return -1;
  // A plain load skips the attempt while the word is held. Another process may still take it in
  // between, so the attempt itself can also fail.
  if (LoadSharedWord(*word) != 0) return 0;
  return TryTakeLockWord(*word) ? 1 : 0;
}

void MarkOwned(LockState* state) {
  std::lock_guard<std::mutex> guard(state->mutex);
  state->owned = true;
}

// Polls, sleeping between attempts with no mutex held, so shutdown can detach the block meanwhile.
// The lock is not recursive: a waiting call in a process that already owns it loops until another
// thread releases it.
bool TakeLock(bool logLock, bool wait) {
  for (;;) {
    int result = AttemptLock(logLock);
    if (result == 1) {
      MarkOwned(logLock ? &g_LogLockState : &g_StatusLockState);
      return true;
    }
    // A missing block ends even a waiting call, so no thread waits for a lock that can no longer
    // be taken.
    if (result < 0 || !wait) return false;
    Sleep(kLockRetryMilliseconds);
  }
}

void ReleaseLock(bool logLock) {
  LockState* state = logLock ? &g_LogLockState : &g_StatusLockState;
  // Held until the word is free, so the next taker's MarkOwned comes after the flag is cleared and
  // is not undone by it. The order is state mutex, then segment mutex; no function here nests them
  // the other way round, and that must stay so to avoid a deadlock.
  std::lock_guard<std::mutex> guard(state->mutex);
  if (!state->owned) return;
  state->owned = false;
  std::lock_guard<std::mutex> segmentGuard(g_SegmentMutex);
  SharedWord* word = LockWord(&g_Status, logLock);
  if (word != nullptr) ReleaseLockWord(*word);
}

// The format must take a long long; text longer than the field is cut and terminated.
template <size_t N>
void PrintField(char (&field)[N], const char* format, long long value) {
  snprintf(field, N, format, value);
}

template <size_t N>
void PrintNumber(char (&field)[N], int32_t value) {
  snprintf(field, N, "%d", value);
}

}  // namespace

// Creates the log and page data marker files, emptying existing ones, but only builds the path of
// the status key file. Stops at the first failure, and failed then names that path.
void CreateSharedMemoryKeyFiles() {
  bool ok = FormatKeyPath(g_StatusKeyPath, kStatusKeyFileName);
  const char* failed = g_StatusKeyPath;
  if (ok) {
    ok = FormatKeyPath(g_LogKeyPath, kLogBufferKeyFileName) && CreateEmptyFile(g_LogKeyPath);
    failed = g_LogKeyPath;
  }
  if (ok) {
    ok = FormatKeyPath(g_PageDataKeyPath, kPageDataKeyFileName) &&
         CreateEmptyFile(g_PageDataKeyPath);
    failed = g_PageDataKeyPath;
  }
  if (!ok) {
    printf("Error: Could not create or access temporary file: %s", failed);
    ExitWith(EXIT_SHARED_MEMORY);
  }
}

bool RemoveUnattachedSegments() {
  bool removed = RemoveIfUnattached(g_StatusKeyPath);
  // The call stands before the "or", so it runs even when an earlier segment was removed.
  removed = RemoveIfUnattached(g_LogKeyPath) || removed;
  removed = RemoveIfUnattached(g_PageDataKeyPath) || removed;
  return removed;
}

void CreateSharedStatus(int32_t projectId) {
  CreateOrExit(g_StatusKeyPath, projectId, kSharedStatusSize, &g_Status,
               {"Error: Failed to initialize main mapped status key.\n",
                "Error: Failed to create shared memory section (section already exists?): %d\n",
                "Failed to attach shared memory segment.\n", EXIT_STATUS_ATTACH_FAILED});
  // The new block is zeroed and its lock word free, so ownership left from an earlier block must
  // not carry over.
  std::lock_guard<std::mutex> guard(g_StatusLockState.mutex);
  g_StatusLockState.owned = false;
}

bool CreateSharedLogBuffer(int32_t projectId, size_t size) {
  CreateOrExit(g_LogKeyPath, projectId, size, &g_LogBuffer,
               {"Error: Failed to initialize mapped log buffer key.\n",
                "Error: Failed to create shared log buffer (section already exists?): %d\n",
                "Error: Failed to attach shared log buffer.\n", EXIT_SHARED_MEMORY});
  std::lock_guard<std::mutex> guard(g_LogLockState.mutex);
  g_LogLockState.owned = false;
  return true;
}

// The status lock spans the check and the creation, so two callers cannot both find the segment
// absent. Returns false only when it is already attached.
bool CreateSharedPageData(int32_t projectId, size_t size) {
  LockSharedStatus();
  bool attached;
  {
    // The scope ends before CreateOrExit, because CreateSegment locks the same mutex and it is not
    // recursive.
    std::lock_guard<std::mutex> guard(g_SegmentMutex);
    attached = g_PageData.address != nullptr;
  }
  if (attached) {
    UnlockSharedStatus();
    LogMessage("Error: Page data memory already allocated", LOG_ERROR);
    return false;
  }
  // A failure ends the process; the status lock is released first.
  CreateOrExit(g_PageDataKeyPath, projectId, size, &g_PageData,
               {"Error: Failed to initialize mapped page data key.\n",
                "Error: Failed to create shared page data (section already exists?): %d\n",
                "Error: Failed to attach shared page data segment.\n", EXIT_SHARED_MEMORY},
               UnlockSharedStatus);
  UnlockSharedStatus();
  return true;
}

bool ReleaseSharedStatus() { return ReleaseSegment(&g_Status); }
bool ReleaseSharedLogBuffer() { return ReleaseSegment(&g_LogBuffer); }

// The mutex covers only reading the address; the pointer is valid until ReleaseSharedStatus
// detaches the block.
SharedStatusBlock* SharedStatus() {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  return static_cast<SharedStatusBlock*>(g_Status.address);
}

// Counts this process too, so 1 means nobody else is attached; -1 means no segment or a failed
// query.
int32_t SharedStatusAttachCount() {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  if (g_Status.address == nullptr) return -1;
  shmid_ds info;
  if (shmctl(g_Status.id, IPC_STAT, &info) != 0) return -1;
  return static_cast<int32_t>(info.shm_nattch);
}

uint8_t* SharedLogArea() {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  return static_cast<uint8_t*>(g_LogBuffer.address);
}

uint8_t* SharedPageDataArea() {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  return static_cast<uint8_t*>(g_PageData.address);
}

size_t SharedPageDataSize() {
  std::lock_guard<std::mutex> guard(g_SegmentMutex);
  return g_PageData.size;
}

bool LockSharedStatus() { return TakeLock(false, true); }
bool TryLockSharedStatus() { return TakeLock(false, false); }
void UnlockSharedStatus() { ReleaseLock(false); }

bool OwnsSharedStatus() {
  std::lock_guard<std::mutex> guard(g_StatusLockState.mutex);
  return g_StatusLockState.owned;
}

bool LockSharedLogBuffer() { return TakeLock(true, true); }
void UnlockSharedLogBuffer() { ReleaseLock(true); }

void PrintUnreadLogWhenAlone() {
  uint8_t* area = SharedLogArea();
  if (area == nullptr || !LockSharedLogBuffer()) return;
  // Nobody else is attached to the status block, so no front end is there to read the records.
  if (SharedStatusAttachCount() == 1) {
    size_t offset = 0;
    size_t next = 0;
    LogRecordView record;
    // Walks from record to record by the offset each read returns, until none is left.
    while (ReadLogRecord(area, kSharedLogUsableSize, offset, &record, &next)) {
      // The length limits the output, so the record's text needs no terminator.
      printf("%.*s\n", static_cast<int>(record.length), record.text);
      offset = next;
    }
    WriteLittleEndian32(area, 0);  // read, as a front end marks it
    fflush(stdout);
  }
  UnlockSharedLogBuffer();
}

// Expects the caller to hold the status lock and returns false otherwise. Counters are loaded one
// after another while a run may change them, so the fields need not come from the same instant.
bool UpdateSharedStatus(const IndexStatistics& s) {
  SharedStatusBlock* block = SharedStatus();
  if (block == nullptr || !OwnsSharedStatus()) return false;
  printf("Status: %d\n", static_cast<int32_t>(LoadSharedWord(block->engineStatus)));
  fflush(stdout);

  // Loaded once, so that the tests for zero and the divisions below use the same number.
  int32_t filesIndexed = s.filesIndexed.load();
  int32_t totalWords = s.wordsIndexed.load() + s.secondWordCounter.load();
  PrintNumber(block->filesIndexed, filesIndexed);
  PrintNumber(block->errors, s.errors.load());
  PrintNumber(block->warnings, s.warnings.load());
  PrintNumber(block->brokenLinks, s.brokenLinks.load());
  PrintNumber(block->urlsVisited, s.urlsVisited.load());
  PrintNumber(block->reservedCounter1, 0);
  // Shifting by 20 gives whole MiB, rounded down: 5,000,000 bytes show as 4.
  PrintField(block->megabytesScanned, "%lld", static_cast<long long>(s.bytesScanned.load() >> 20));
  for (int32_t i = 0; i < kStatsExtensionSlots; ++i) {
    // Unlike the text fields around it, this table is binary: slot i is a 32-bit little-endian
    // number at byte 4 * i.
    WriteLittleEndian32(block->extensionCounts + 4 * i,
                        static_cast<uint32_t>(s.extensionCounts[i].load()));
  }
  PrintNumber(block->noExtensionFiles, s.noExtensionFiles.load());
  PrintNumber(block->emailsIndexed, s.emailsIndexed.load());
  PrintNumber(block->uniqueWords, s.uniqueWords.load());
  // Integer division: 1,000 unique words in 300 files give 3. With no file indexed yet, the field
  // keeps its earlier text.
  if (filesIndexed > 0) PrintNumber(block->uniqueWordsPerPage, s.uniqueWords.load() / filesIndexed);
  PrintNumber(block->startPointsIndexed, s.startPointsIndexed.load());
  PrintNumber(block->startPointsTotal, s.startPointsTotal.load());

  int32_t startTime = s.startTime.load();
  if (startTime > 0) {
    time_t start = startTime;
    char text[32];
    if (ctime_r(&start, text) == nullptr) snprintf(text, sizeof text, "N/A");
    snprintf(block->startTime, sizeof block->startTime, "%s", text);
    long long elapsed = static_cast<long long>(time(nullptr)) - startTime;
    // The clock may have been set back since the start.
    if (elapsed < 0) elapsed = 0;
    // Hours are not wrapped into days: 3,725 seconds give 01:02:05, and 90,000 give 25:00:00.
    snprintf(block->elapsedTime, sizeof block->elapsedTime, "%02d:%02d:%02d",
             static_cast<int>(elapsed / 3600), static_cast<int>(elapsed / 60 % 60),
             static_cast<int>(elapsed % 60));
  } else {
    snprintf(block->startTime, sizeof block->startTime, "N/A");
    snprintf(block->elapsedTime, sizeof block->elapsedTime, "00:00:00");
  }
  PrintField(block->peakPhysicalMemory, "%lld",
             static_cast<long long>(s.peakPhysicalMemoryMb.load()));
  PrintField(block->peakVirtualMemory, "%lld",
             static_cast<long long>(s.peakVirtualMemoryMb.load()));
  PrintNumber(block->reservedCounter2, 0);
  PrintNumber(block->pagesProcessed, s.pagesProcessed.load());
  PrintNumber(block->reservedCounter3, 0);
  PrintNumber(block->variantLimitWarnings, s.variantLimitWarnings.load());
  PrintNumber(block->filesSkipped, s.filesSkipped.load());
  PrintNumber(block->filesFiltered, s.filesFiltered.load());
  PrintNumber(block->filesDownloaded, s.filesDownloaded.load());
  PrintNumber(block->words, s.wordsIndexed.load());
  // The sum of both word counters, while the words field above shows the first alone; the average
  // per page uses this sum.
  PrintNumber(block->totalWords, totalWords);
  if (filesIndexed > 0) PrintNumber(block->wordsPerPage, totalWords / filesIndexed);
  PrintNumber(block->secondWordCounter, s.secondWordCounter.load());
  PrintNumber(block->startPointPages, s.startPointPages.load());
  PrintNumber(block->currentPageWords, s.currentPageWords.load());
  PrintNumber(block->spellingEntries, s.spellingEntries.load());
  PrintNumber(block->scanExtensionRows, s.scanExtensionRows.load());
  PrintNumber(block->recommendedLinks, s.recommendedLinks.load());
  PrintNumber(block->lastSkipReason, s.pendingSkipReason.load());
  return true;
}

void PublishCurrentPage(const char* page) {
  // Tries the lock once and does not wait: if the block is busy, this page name is skipped and the
  // caller is not held up.
  if (page == nullptr || !TryLockSharedStatus()) return;
  SharedStatusBlock* block = SharedStatus();
  // A longer name is cut to the field size.
  if (block != nullptr) snprintf(block->currentPage, sizeof block->currentPage, "%s", page);
  UnlockSharedStatus();
}
