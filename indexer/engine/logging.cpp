/*
 * Passes messages from any thread to the one active logger. LogPrintf, MessageBox and the
 * system-error helpers format their text and end in LogMessage, which counts by type, filters
 * debug messages and flattens line breaks. One mutex guards the logger pointer and the counting
 * done here. It is not recursive, so a thread that holds it through LockMessageLock must not log
 * or ask for the logger before unlocking.
 */
#include "indexer/engine/logging.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"

namespace {

std::mutex g_MessageLock;
LoggerInterface* g_Logger = nullptr;

}  // namespace

void InitMessageLock() {}

void LockMessageLock() { g_MessageLock.lock(); }
void UnlockMessageLock() { g_MessageLock.unlock(); }

void SetActiveLogger(LoggerInterface* logger) {
  std::lock_guard<std::mutex> guard(g_MessageLock);
  g_Logger = logger;
}

LoggerInterface* ActiveLogger() {
  std::lock_guard<std::mutex> guard(g_MessageLock);
  return g_Logger;
}

int32_t LogMessage(const char* text, LogType type) {
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> guard(g_MessageLock);
  // Counting comes before the checks below, so warnings and errors count even while no logger is
  // set.
  if (type == LOG_WARNING) {
    ++g_Stats.warnings;
  } else if (type == LOG_BROKEN) {
    // A broken-link text that starts with '(' is logged but not counted.
    if (text[0] != '(') ++g_Stats.brokenLinks;
  } else if (type == LOG_ERROR) {
    ++g_Stats.errors;
  }
  if (type == LOG_DEBUG && g_Config.LogDebugMode != 1) return -1;
  if (g_Logger == nullptr) return -1;
  // Most messages hold no line break and go to the logger as they are.
  if (strpbrk(text, "\n\r") == nullptr) return g_Logger->Log(text, type);
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return g_Logger->Log(flat.c_str(), type);
}

int32_t LogPrintf(LogType type, const char* format, ...) {
  if (format == nullptr) return -1;
  char text[kMaxLogTextLength + 1];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return LogMessage(text, type);
}

int32_t MessageBox(void* /*window*/, const char* text, const char* caption) {
  LogPrintf(LOG_INFO, "[%s] %s", caption != nullptr ? caption : "", text != nullptr ? text : "");
  return 1;
}

int32_t GetLastError() { return errno; }

namespace {

// Formats a caller's format with fixed texts for its %s conversions.
int32_t LogWithTexts(const char* format, LogType type, const char* first, const char* second) {
  if (format == nullptr) return -1;
  char text[kMaxLogTextLength + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(text, sizeof text, format, first, second);
#pragma GCC diagnostic pop
  return LogMessage(text, type);
}

}  // namespace

void LogSystemError(const char* format, int32_t /*errorNumber*/, LogType type) {
  // The empty second text is a spare argument, which snprintf ignores when the format has one %s.
  LogWithTexts(format, type, "No additional info", "");
}

void LogNamedSystemError(const char* format, const char* name, int32_t errorNumber,
                         LogType type) {
  // A positive error number gives its system text; zero or less gives "Unknown".
  LogWithTexts(format, type, name != nullptr ? name : "",
               errorNumber > 0 ? std::strerror(errorNumber) : "Unknown");
}
