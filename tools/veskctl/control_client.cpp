/*
 * Reaches a running engine through System V shared memory, whose keys come from files in the
 * engine's program folder plus the project id. Attach maps the status block and the log buffer
 * together, and the calls that read status, send commands or drain the log work on those two
 * mappings until Detach. Both lock words and the command word sit in the status block, so even the
 * log cannot be drained without it. Page data and the removal of leftover segments need no prior
 * Attach, because they look up their keys afresh.
 */
#include "tools/veskctl/control_client.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace {

void SleepMs(uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into wait, so a signal costs no extra delay: the loop
  // sleeps just the remainder.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

key_t KeyFor(const std::string& folder, const char* file, int32_t projectId) {
  // ftok needs an existing file and uses only the low 8 bits of the id, so 257 would give the same
  // key as 1.
  return ftok((folder + "/" + file).c_str(), projectId);
}

// Attaches the segment on the key; on failure says why in *why.
void* AttachSegment(key_t key, size_t minimumSize, int* id, std::string* why) {
  // The reason is read from errno as ftok left it, so no call that may change errno belongs
  // between KeyFor and this test.
  if (key == -1) {
    *why = std::string("its key file cannot be read: ") + strerror(errno);
    return nullptr;
  }
  // With this key shmget would ask for a new private segment instead of finding the engine's.
  if (key == IPC_PRIVATE) {
    *why = "its key file gives no shareable key";
    return nullptr;
  }
  // Size 0 without IPC_CREAT finds an existing segment of whatever size and never creates one.
  int segment = shmget(key, 0, 0);
  if (segment == -1) {
    *why = std::string("no segment on its key: ") + strerror(errno);
    return nullptr;
  }
  shmid_ds info;
  if (shmctl(segment, IPC_STAT, &info) != 0) {
    *why = std::string("cannot read the segment: ") + strerror(errno);
    return nullptr;
  }
  // Checked before mapping, so that later access to the whole structure stays inside the segment.
  // A larger segment is accepted.
  if (info.shm_segsz < minimumSize) {
    *why = "the segment on its key has " + std::to_string(info.shm_segsz) + " bytes, not " +
           std::to_string(minimumSize);
    return nullptr;
  }
  void* address = shmat(segment, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    *why = std::string("cannot attach the segment: ") + strerror(errno);
    return nullptr;
  }
  *id = segment;
  return address;
}

bool RemoveIfUnattached(key_t key) {
  if (key == -1 || key == IPC_PRIVATE) return false;
  int segment = shmget(key, 0, 0);
  if (segment == -1) return false;
  shmid_ds info;
  // An attached process still uses the segment, so it is left alone.
  if (shmctl(segment, IPC_STAT, &info) != 0 || info.shm_nattch != 0) return false;
  return shmctl(segment, IPC_RMID, nullptr) == 0;
}

}  // namespace

ControlClient::~ControlClient() { Detach(); }

bool ControlClient::Attach(const std::string& programFolder, int32_t projectId) {
  Detach();
  std::string why;
  void* status = AttachSegment(KeyFor(programFolder, kStatusKeyFileName, projectId),
                               kSharedStatusSize, &statusId_, &why);
  if (status == nullptr) {
    error_ = "no engine is running for " + programFolder + " (project id " +
             std::to_string(projectId) + "; " + why + ")";
    return false;
  }
  void* log = AttachSegment(KeyFor(programFolder, kLogBufferKeyFileName, projectId),
                            kSharedLogBufferSize, &logId_, &why);
  if (log == nullptr) {
    // Undoes the first mapping, so the client is never half attached; the members are set only
    // once both segments are mapped.
    shmdt(status);
    statusId_ = -1;
    error_ = "the engine's log buffer is missing (" + why + ")";
    return false;
  }
  status_ = static_cast<SharedStatusBlock*>(status);
  log_ = static_cast<uint8_t*>(log);
  return true;
}

bool ControlClient::ReadPageData(const std::string& programFolder, int32_t projectId,
                                 size_t size, std::string* out) {
  out->clear();
  std::string why;
  int id = -1;
  void* area = AttachSegment(KeyFor(programFolder, kPageDataKeyFileName, projectId), 0, &id, &why);
  if (area == nullptr) {
    error_ = "the engine's page data is missing (" + why + ")";
    return false;
  }
  shmid_ds info;
  size_t segment = shmctl(id, IPC_STAT, &info) == 0 ? info.shm_segsz : 0;
  // Copies the smaller of the two sizes: asking for 1000 bytes of a 600-byte segment gives 600.
  out->assign(static_cast<const char*>(area), size < segment ? size : segment);
  shmdt(area);
  return true;
}

void ControlClient::Detach() {
  if (status_ != nullptr) shmdt(status_);
  if (log_ != nullptr) shmdt(log_);
  status_ = nullptr;
  log_ = nullptr;
  statusId_ = logId_ = -1;
}

bool ControlClient::TakeLock(SharedWord& word, uint32_t timeoutMs) {
  // Tries before it sleeps, so a timeout of 0 still makes one attempt. With 10 ms retries, a
  // timeout of 25 gives attempts at 0, 10, 20 and 30.
  for (uint32_t waited = 0;; waited += kLockRetryMilliseconds) {
    if (TryTakeLockWord(word)) return true;
    if (waited >= timeoutMs) return false;
    SleepMs(kLockRetryMilliseconds);
  }
}

bool ControlClient::ReadStatus(SharedStatusBlock* out, uint32_t timeoutMs) {
  if (status_ == nullptr || !TakeLock(status_->statusLock, timeoutMs)) return false;
  memcpy(out, status_, sizeof *out);
  ReleaseLockWord(status_->statusLock);
  return true;
}

bool ControlClient::SetStartOptions(bool incremental, bool update, uint32_t timeoutMs) {
  if (status_ == nullptr || !TakeLock(status_->statusLock, timeoutMs)) return false;
  StoreSharedWord(status_->optionIncremental, incremental ? 1 : 0);
  StoreSharedWord(status_->optionUpdate, update ? 1 : 0);
  ReleaseLockWord(status_->statusLock);
  return true;
}

bool ControlClient::SendCommand(uint32_t command, uint32_t timeoutMs) {
  if (status_ == nullptr) return false;
  for (uint32_t waited = 0;; waited += kLockRetryMilliseconds) {
    // Compares and writes in one atomic step, so two senders cannot both claim the empty word.
    // True means the command was placed, not that it was carried out.
    if (CompareExchangeSharedWord(status_->command, 0, command)) return true;
    if (waited >= timeoutMs) return false;
    SleepMs(kLockRetryMilliseconds);
  }
}

bool ControlClient::SendQuit() {
  if (status_ == nullptr) return false;
  // Replaces a command still waiting in the word, which is then lost.
  ExchangeSharedWord(status_->command, 4);
  return true;
}

bool ControlClient::DrainLog(std::vector<LogRecord>* out, uint32_t timeoutMs) {
  if (status_ == nullptr || log_ == nullptr || !TakeLock(status_->logLock, timeoutMs)) {
    return false;
  }
  size_t offset = 0;
  LogRecordView view;
  size_t next = 0;
  while (ReadLogRecord(log_, kSharedLogUsableSize, offset, &view, &next)) {
    out->push_back(LogRecord{view.type, view.time, std::string(view.text, view.length)});
    offset = next;
  }
  // Must come before the release: a record added between the two would be wiped unread.
  WriteLittleEndian32(log_, 0);
  ReleaseLockWord(status_->logLock);
  return true;
}

bool ControlClient::StatusBlockRemoved() const {
  if (status_ == nullptr) return true;
  shmid_ds info;
  if (shmctl(statusId_, IPC_STAT, &info) != 0) return true;
  // A removed segment lives on while this client is attached, and IPC_STAT still succeeds; the
  // SHM_DEST flag is what shows the removal.
  return (info.shm_perm.mode & SHM_DEST) != 0;
}

pid_t ControlClient::CreatorPid() const {
  if (status_ == nullptr) return 0;
  shmid_ds info;
  if (shmctl(statusId_, IPC_STAT, &info) != 0) return 0;
  return info.shm_cpid;
}

// A client still attached to these segments must call Detach first, since its own mapping counts
// as a user and blocks removal. Returns how many of the three were removed.
int ControlClient::RemoveUnattached(const std::string& programFolder, int32_t projectId) {
  int removed = 0;
  if (RemoveIfUnattached(KeyFor(programFolder, kStatusKeyFileName, projectId))) ++removed;
  if (RemoveIfUnattached(KeyFor(programFolder, kLogBufferKeyFileName, projectId))) ++removed;
  if (RemoveIfUnattached(KeyFor(programFolder, kPageDataKeyFileName, projectId))) ++removed;
  return removed;
}
