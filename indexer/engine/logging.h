// The engine's logging front end: every part of the indexer logs through
// LogMessage or LogPrintf with a LogType. Errors, warnings and broken links
// are counted into the run statistics; debug messages are dropped unless
// #LOGDEBUGMODE is on; line breaks become blanks; the text then goes to the
// one OutputLogger (shared log buffer, console echo, log file).
#pragma once

#include <cstdint>

#include "indexer/platform/codes.h"

class LoggerInterface;

// Longest text LogPrintf formats, without its terminator; longer results are cut.
constexpr int32_t kMaxLogTextLength = 2199;

// Initialises the message lock; start-up calls it before anything logs.
// (The lock is usable without it; the call is kept for the start-up order.)
void InitMessageLock();

// Logs one message. Returns the logger's result (the record's running number
// in the shared buffer, or 0), or -1 when no logger exists or a debug message
// was dropped. Thread-safe; one message at a time.
int32_t LogMessage(const char* text, LogType type);

// Formats (printf rules) into at most kMaxLogTextLength characters and logs
// the result. Returns -1 for a null format, else LogMessage's result.
int32_t LogPrintf(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The message-box replacement: logs "[caption] text" as LOG_INFO; the window
// is not used. Returns 1 (the OK answer).
int32_t MessageBox(void* window, const char* text, const char* caption);

// The calling thread's last system error number (errno).
int32_t GetLastError();

// Logs `format` with "No additional info" for its one %s; the error number is
// not shown.
void LogSystemError(const char* format, int32_t errorNumber, LogType type);
// Logs `format` with the name and then "Unknown" for its two %s.
void LogNamedSystemError(const char* format, const char* name, int32_t errorNumber, LogType type);

// The logger that LogMessage hands messages to (none until start-up creates
// it). The engine never destroys it.
void SetActiveLogger(LoggerInterface* logger);
LoggerInterface* ActiveLogger();

// Serialises with LogMessage: while held, no thread is inside the logger.
// Shutdown takes it before the log buffer goes away.
void LockMessageLock();
void UnlockMessageLock();
