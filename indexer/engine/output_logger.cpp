/*
 * Turns each message into up to three outputs: a record in the shared buffer, a console line and a
 * log file line. Log takes the lock and reads the clock once, then calls WriteBufferRecord,
 * RefreshClock and WriteFileLine, which take no lock themselves. The setters take the same lock,
 * so an output's settings change between messages and not in the middle of one. The log file is
 * either held open and flushed after a line, or opened and closed around it.
 */
#include "indexer/engine/output_logger.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>

#include "indexer/engine/shared_memory.h"
#include "indexer/engine/shared_status.h"
#include "indexer/platform/codes.h"

namespace {

// Writes all of [data, data + size) to fd, retrying after interruptions and
// short writes; stops at the first failure.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    // A signal came before any byte was written, so the same range is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop too; without progress it could spin forever.
    if (wrote <= 0) break;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

// Writes "TT|mm/dd/yy HH:MM:SS|" (the type as by "%.2d", then the stamp)
// into out and returns its length.
size_t FormatLineHead(char* out, size_t size, int32_t type, const char* stamp) {
  // Two digits, the stamp and its terminator must fit. Type 7 with the 19-character stamp needs 22
  // bytes and returns 21, the length without the terminator.
  if (type >= 0 && type <= 99) {
    size_t stampLength = strlen(stamp);
    if (stampLength + 3 <= size) {
      out[0] = static_cast<char>('0' + type / 10);
      out[1] = static_cast<char>('0' + type % 10);
      memcpy(out + 2, stamp, stampLength + 1);
      return stampLength + 2;
    }
  }
  int length = snprintf(out, size, "%.2d%s", type, stamp);
  if (length < 0) return 0;
  // snprintf returns the length it wanted, so a cut text is reported as the size - 1 characters
  // really stored.
  return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

}  // namespace

OutputLogger::OutputLogger() {
  snprintf(logFileName_, sizeof logFileName_, "%s", "indexlog.txt");
  ClearBuffer();
}

OutputLogger::~OutputLogger() { CloseFile(); }

void OutputLogger::Lock() {
  // The shared word comes first, so a thread waiting for it does not hold mutex_. With no status
  // block the call returns at once and mutex_ alone guards the logger.
  if (useSharedLock_) LockSharedLogBuffer();
  mutex_.lock();
}

void OutputLogger::Unlock() {
  mutex_.unlock();
  if (useSharedLock_) UnlockSharedLogBuffer();
}

void OutputLogger::CloseFile() {
  if (logFile_ != nullptr) fclose(logFile_);
  logFile_ = nullptr;
}

void OutputLogger::RefreshClock(time_t when) {
  // clockSecond_ starts at -1, so the first message formats the texts.
  if (when == clockSecond_) return;
  tm local;
  localtime_r(&when, &local);
  strftime(timeText_, sizeof timeText_, "%H:%M:%S", &local);
  strftime(dateText_, sizeof dateText_, "%m/%d/%y", &local);
  snprintf(fileStamp_, sizeof fileStamp_, "|%s %s|", dateText_, timeText_);
  clockSecond_ = when;
}

int32_t OutputLogger::Log(const char* text, int32_t type) {
  if (text == nullptr) text = "";
  Lock();
  time_t now = time(nullptr);
  // Only a milestone gets a copy: the stamp goes behind its text.
  const char* message = text;
  // Declared outside the branch because message may point into it until the end of the function.
  std::string stamped;
  if (type == LOG_MILESTONE) {
    char stamp[32];
    if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
    // ctime_r ends its text with a newline, which would split the log line.
    stamp[strcspn(stamp, "\n")] = '\0';
    stamped = text;
    stamped += " at ";
    stamped += stamp;
    message = stamped.c_str();
  }
  int32_t result = 0;
  if (buffer_ != nullptr) result = WriteBufferRecord(message, type, now);
  // Must precede the console and file output, which read the texts it formats.
  RefreshClock(now);
  if (echoToConsole_) {
    printf("[%s] %s\n", timeText_, message);
    fflush(stdout);
  }
  if (logToFile_) WriteFileLine(message, type);
  Unlock();
  return result;
}

void OutputLogger::WriteFileLine(const char* text, int32_t type) {
  if (closeAfterWrite_ && logFile_ == nullptr) {
    // One open, one appending write and one close per line: the file is
    // never held open, and the line lands whole even when another process
    // appends to the same file.
    int fd = open(logFileName_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    // The line is dropped, but file logging stays on and the next message tries again.
    if (fd < 0) return;
    char line[4096];
    size_t head = FormatLineHead(line, sizeof line, type, fileStamp_);
    size_t textLength = strlen(text);
    // The 1 is for the newline; no terminator is written. Behind a head of 21 bytes, a text of
    // 4,074 bytes just fills the 4,096.
    if (head + textLength + 1 <= sizeof line) {
      memcpy(line + head, text, textLength);
      line[head + textLength] = '\n';
      WriteAll(fd, line, head + textLength + 1);
    } else {
      std::string longLine(line, head);
      longLine.append(text, textLength);
      longLine += '\n';
      WriteAll(fd, longLine.data(), longLine.size());
    }
    close(fd);
    return;
  }
  // logToFile_ starts true with no file open, so in held-open mode lines are dropped until a
  // setter opens one.
  if (logFile_ == nullptr) return;
  fprintf(logFile_, "%.2d%s%s\n", type, fileStamp_, text);
  // SetLogFileName opens a file even in this mode; the first line then goes through that handle,
  // and later ones through the append path above.
  if (closeAfterWrite_) {
    CloseFile();
  } else {
    fflush(logFile_);
  }
}

void OutputLogger::ClearBuffer() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (buffer_ != nullptr) memset(buffer_, 0, bufferSize_);
  writeOffset_ = 0;
  recordCounter_ = 0;
}

// The caller holds the lock and has checked buffer_, as Log does. Returns the record's number,
// counted from 0 since the last ClearBuffer.
int32_t OutputLogger::WriteBufferRecord(const char* text, int32_t type, time_t when) {
  WriteLogRecord(buffer_, bufferSize_, &writeOffset_, text, strlen(text),
                 static_cast<uint32_t>(type), static_cast<uint32_t>(when));
  return recordCounter_++;
}

bool OutputLogger::SetLogFileName(const char* name) {
  if (name == nullptr) return false;
  Lock();
  bool ok = true;
  // With file logging off the name is only stored, for a later SetLogToFile. If opening fails, the
  // old name is kept.
  if (logToFile_ && (logFile_ == nullptr || strcasecmp(name, logFileName_) != 0)) {
    CloseFile();
    logFile_ = fopen(name, "w");
    if (logFile_ == nullptr) {
      logToFile_ = false;
      ok = false;
    }
  }
  if (ok) snprintf(logFileName_, sizeof logFileName_, "%s", name);
  Unlock();
  return ok;
}

bool OutputLogger::SetLogToFile(bool on) {
  Lock();
  if (logToFile_) CloseFile();
  logToFile_ = on;
  bool ok = true;
  // In close-after-write mode nothing is opened or truncated here; the first message creates the
  // file if needed.
  if (on && !closeAfterWrite_) {
    logFile_ = fopen(logFileName_, "w");
    if (logFile_ == nullptr) {
      logToFile_ = false;
      ok = false;
    }
  }
  Unlock();
  return ok;
}

void OutputLogger::SetEchoToConsole(bool on) {
  Lock();
  echoToConsole_ = on;
  Unlock();
}

void OutputLogger::SetReservedFlag(int32_t value) {
  Lock();
  reservedFlag_ = value;
  Unlock();
}

void OutputLogger::SetBuffer(uint8_t* buffer, size_t size, size_t writeOffset) {
  Lock();
  buffer_ = buffer;
  bufferSize_ = buffer == nullptr ? 0 : size;
  writeOffset_ = writeOffset;
  Unlock();
}

void OutputLogger::SetCloseAfterWrite(bool on) {
  Lock();
  closeAfterWrite_ = on;
  // The file is reopened for appending at the next message.
  if (on) CloseFile();
  Unlock();
}

void OutputLogger::SetUseSharedLock(bool on) {
  Lock();
  useSharedLock_ = on;
  Unlock();
  // The lock was taken without the shared word; nothing to release.
}
