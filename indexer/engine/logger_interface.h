// The abstract logger that the logging front end hands every message to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

class LoggerInterface {
 public:
  virtual ~LoggerInterface() = default;
  // Logs one message of the given LogType; returns the record's running
  // number in the buffer, or 0 without a buffer.
  virtual int32_t Log(const char* text, int32_t type) = 0;
  // Empties the buffer; the record counter starts again at 0.
  virtual void ClearBuffer() = 0;
  // Appends one record to the buffer; returns its running number.
  virtual int32_t WriteBufferRecord(const char* text, int32_t type, time_t when) = 0;
  // Names the log file (opening it, truncated, when logging to file).
  virtual bool SetLogFileName(const char* name) = 0;
  virtual bool SetLogToFile(bool on) = 0;
  virtual void SetEchoToConsole(bool on) = 0;
  virtual void SetReservedFlag(int32_t value) = 0;
  // Uses the given memory as the record area from the given offset.
  virtual void SetBuffer(uint8_t* buffer, size_t size, size_t writeOffset) = 0;
};
