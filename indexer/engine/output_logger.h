// The engine's logger: writes every message as a record into the shared log
// buffer for the front end, optionally echoes it on standard output and
// appends it to the engine log file.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>

#include "indexer/engine/logger_interface.h"

constexpr size_t kLogFileNameSize = 264;  // 263 characters and the terminator

class OutputLogger : public LoggerInterface {
 public:
  OutputLogger();
  ~OutputLogger() override;
  OutputLogger(const OutputLogger&) = delete;
  OutputLogger& operator=(const OutputLogger&) = delete;

  int32_t Log(const char* text, int32_t type) override;
  void ClearBuffer() override;
  int32_t WriteBufferRecord(const char* text, int32_t type, time_t when) override;
  // When logging to file and the name differs (ignoring case) or no file is
  // open: opens the new name for writing, truncating it; a failure turns file
  // logging off and returns false. Stores the name.
  bool SetLogFileName(const char* name) override;
  // Closes an open file, stores the flag and, when on and not in
  // close-after-write mode, opens the file (truncating it).
  bool SetLogToFile(bool on) override;
  void SetEchoToConsole(bool on) override;
  void SetReservedFlag(int32_t value) override;
  void SetBuffer(uint8_t* buffer, size_t size, size_t writeOffset) override;

  // In this mode the log file is opened for appending before each message
  // and closed after it.
  void SetCloseAfterWrite(bool on);
  // The logger lock also takes the shared log buffer's lock word.
  void SetUseSharedLock(bool on);

  const char* LogFileName() const { return logFileName_; }

 private:
  void Lock();
  void Unlock();
  void CloseFile();
  // Writes one line stamped with the clock texts of the current message.
  void WriteFileLine(const char* text, int32_t type);
  // Formats `when` as local time into timeText_ and dateText_; the texts of
  // the last second formatted are kept, since a run logs many lines a second.
  void RefreshClock(time_t when);

  int32_t recordCounter_ = 0;
  time_t clockSecond_ = -1;
  char timeText_[9] = "";  // HH:MM:SS
  char dateText_[9] = "";  // mm/dd/yy
  char fileStamp_[20] = "|";  // "|mm/dd/yy HH:MM:SS|", the log file's stamp
  std::mutex mutex_;
  bool echoToConsole_ = false;
  bool closeAfterWrite_ = false;
  bool logToFile_ = true;
  int32_t reservedFlag_ = 1;
  FILE* logFile_ = nullptr;
  // A record that does not fit behind the last one restarts at offset 0 at
  // once; the logger never waits for the front end.
  bool useSharedLock_ = false;
  char logFileName_[kLogFileNameSize];
  uint8_t* buffer_ = nullptr;
  size_t bufferSize_ = 0;
  size_t writeOffset_ = 0;
};
