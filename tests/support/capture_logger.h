// A logger for tests: keeps every message with its LogType, so that a test
// can check what the code under test reported. Make it active with
// SetActiveLogger(&logger) and clear that again before it goes away.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/engine/logger_interface.h"

class CaptureLogger : public LoggerInterface {
 public:
  int32_t Log(const char* text, int32_t type) override {
    std::lock_guard<std::mutex> guard(mutex_);
    messages.push_back(text != nullptr ? text : "");
    types.push_back(type);
    return static_cast<int32_t>(messages.size());
  }
  void ClearBuffer() override {}
  int32_t WriteBufferRecord(const char*, int32_t, time_t) override { return 0; }
  bool SetLogFileName(const char*) override { return true; }
  bool SetLogToFile(bool) override { return true; }
  void SetEchoToConsole(bool) override {}
  void SetReservedFlag(int32_t) override {}
  void SetBuffer(uint8_t*, size_t, size_t) override {}

  // Every message, one per line.
  std::string All() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string all;
    for (size_t i = 0; i < messages.size(); ++i)
      all += std::to_string(types[i]) + ": " + messages[i] + "\n";
    return all;
  }
  // True when a message of the type holds the text.
  bool Has(int32_t type, const std::string& text) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < messages.size(); ++i)
      if (types[i] == type && messages[i].find(text) != std::string::npos) return true;
    return false;
  }
  // Number of messages of the type.
  int Count(int32_t type) const {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (int32_t t : types)
      if (t == type) ++n;
    return n;
  }

  std::vector<std::string> messages;
  std::vector<int32_t> types;

 private:
  mutable std::mutex mutex_;
};
