// A front end's side of the engine's control protocol: attaches to the
// status block and log buffer of the engine in a program folder, sends
// commands, reads status snapshots and drains log records. It follows the
// lock protocol: one lock word at a time, 10 ms retries, short holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "indexer/engine/shared_status.h"

// One log record copied out of the buffer.
struct LogRecord {
  uint32_t type;
  uint32_t time;
  std::string text;
};

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Attaches to the segments keyed on the files of `programFolder` with the
  // project id. False (with a reason in Error()) when no engine has created
  // them.
  bool Attach(const std::string& programFolder, int32_t projectId);
  // Detaches; the client may attach again.
  void Detach();
  bool Attached() const { return status_ != nullptr; }

  // Takes the status lock, copies the whole block and releases the lock.
  // False when the lock stayed held for timeoutMs.
  bool ReadStatus(SharedStatusBlock* out, uint32_t timeoutMs);

  // One word of the block read without the lock (every word is read and
  // written whole); 0 when nothing is attached.
  uint32_t Peek(SharedWord SharedStatusBlock::*word) const {
    return status_ == nullptr ? 0 : LoadSharedWord(status_->*word);
  }

  // Writes the start options under the status lock.
  bool SetStartOptions(bool incremental, bool update, uint32_t timeoutMs);

  // Writes a command once the engine has taken the previous one (the word is
  // 0); false when the word stayed busy for timeoutMs.
  bool SendCommand(uint32_t command, uint32_t timeoutMs);
  // Writes the quit command over whatever the word holds: quit ends the
  // engine from any state, also one that waits for nothing but quit.
  bool SendQuit();

  // Takes the log lock, copies every record, empties the buffer and releases
  // the lock. Records are bounds-checked against the usable area. False when
  // the lock stayed held for timeoutMs.
  bool DrainLog(std::vector<LogRecord>* out, uint32_t timeoutMs);

  // True when the engine has removed its status block (after quit) or
  // nothing is attached.
  bool StatusBlockRemoved() const;

  // The process that created the attached status block: the engine, which
  // creates its segments itself. 0 when nothing is attached or the segment
  // cannot be asked.
  pid_t CreatorPid() const;

  // Copies the first `size` bytes of the engine's page-data segment (at most
  // the segment's size) into *out. False with a reason in Error() when there
  // is no such segment.
  bool ReadPageData(const std::string& programFolder, int32_t projectId, size_t size,
                    std::string* out);

  // Removes this folder's status block, log buffer and page-data segment
  // when no process is attached to them (after an engine ended without
  // removing them).
  static int RemoveUnattached(const std::string& programFolder, int32_t projectId);

  const std::string& Error() const { return error_; }

 private:
  bool TakeLock(SharedWord& word, uint32_t timeoutMs);

  SharedStatusBlock* status_ = nullptr;
  uint8_t* log_ = nullptr;
  int statusId_ = -1;
  int logId_ = -1;
  std::string error_;
};
