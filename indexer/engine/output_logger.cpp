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

void FormatClock(time_t when, char (&timeText)[9], char (&dateText)[9]) {
  tm local;
  localtime_r(&when, &local);
  strftime(timeText, sizeof timeText, "%H:%M:%S", &local);
  strftime(dateText, sizeof dateText, "%m/%d/%y", &local);
}

}  // namespace

OutputLogger::OutputLogger() {
  snprintf(logFileName_, sizeof logFileName_, "%s", "indexlog.txt");
  ClearBuffer();
}

OutputLogger::~OutputLogger() { CloseFile(); }

void OutputLogger::Lock() {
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

int32_t OutputLogger::Log(const char* text, int32_t type) {
  if (text == nullptr) text = "";
  Lock();
  time_t now = time(nullptr);
  std::string message(text);
  if (type == LOG_MILESTONE) {
    char stamp[32];
    if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
    stamp[strcspn(stamp, "\n")] = '\0';
    message += " at ";
    message += stamp;
  }
  int32_t result = 0;
  if (buffer_ != nullptr) result = WriteBufferRecord(message.c_str(), type, now);
  char timeText[9];
  char dateText[9];
  FormatClock(now, timeText, dateText);
  if (echoToConsole_) {
    printf("[%s] %s\n", timeText, message.c_str());
    fflush(stdout);
  }
  if (logToFile_) WriteFileLine(message.c_str(), type, now);
  Unlock();
  return result;
}

void OutputLogger::WriteFileLine(const char* text, int32_t type, time_t when) {
  char timeText[9];
  char dateText[9];
  FormatClock(when, timeText, dateText);
  if (closeAfterWrite_ && logFile_ == nullptr) {
    // One open, one appending write and one close per line: the file is
    // never held open, and the line lands whole even when another process
    // appends to the same file.
    int fd = open(logFileName_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    char head[64];
    int headLength = snprintf(head, sizeof head, "%.2d|%s %s|", type, dateText, timeText);
    std::string line(head, static_cast<size_t>(headLength > 0 ? headLength : 0));
    line += text;
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t wrote = write(fd, p, left);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      p += wrote;
      left -= static_cast<size_t>(wrote);
    }
    close(fd);
    return;
  }
  if (logFile_ == nullptr) return;
  fprintf(logFile_, "%.2d|%s %s|%s\n", type, dateText, timeText, text);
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

int32_t OutputLogger::WriteBufferRecord(const char* text, int32_t type, time_t when) {
  WriteLogRecord(buffer_, bufferSize_, &writeOffset_, text, strlen(text),
                 static_cast<uint32_t>(type), static_cast<uint32_t>(when));
  return recordCounter_++;
}

bool OutputLogger::SetLogFileName(const char* name) {
  if (name == nullptr) return false;
  Lock();
  bool ok = true;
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
