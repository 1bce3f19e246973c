// Running an outside program without a shell: the program gets exactly the
// argument vector given (no word of it is ever interpreted), its standard
// input is /dev/null, its standard output goes to a file or /dev/null and
// its standard error to /dev/null, so nothing it prints reaches the
// engine's console. A run has a time limit after which the program and
// every process it started are killed, and an optional cap on the size of
// one file it writes (its output): a program whose output grows to the cap
// is killed as well, so a run-away converter cannot fill the disk.
//
// Safe to call from any thread; each call waits for its own child only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildRunOptions {
  // File that receives the program's standard output (created or
  // truncated, mode 0644); null or empty: /dev/null.
  const char* stdoutPath = nullptr;
  // The file whose size is watched (null: the stdoutPath) and the size at
  // which the program is killed; 0: no cap. The size is looked at every
  // 50 ms, so the file may grow a little past the cap before the kill.
  const char* watchedPath = nullptr;
  uint64_t maxWatchedBytes = 0;
  // Milliseconds the program may run; 0 or less: no limit.
  int64_t timeLimitMs = 0;
};

enum class ChildEnd {
  kExited,      // code: the exit status
  kSignaled,    // code: the signal number
  kTimedOut,    // killed at the time limit
  kTooLarge,    // killed when the watched file reached its cap
  kNotStarted,  // code: the errno of the failed start (ENOENT: no such program)
};

struct ChildResult {
  ChildEnd end = ChildEnd::kNotStarted;
  int32_t code = 0;
};

// Runs argv[0] (a path; it is not looked up on the search path) with the
// arguments argv, and waits until it ends or its time runs out.
ChildResult RunChildProcess(const std::vector<std::string>& argv, const ChildRunOptions& options);

// The full path of an executable file named name in a folder of $PATH, or
// an empty text when there is none. A name with a '/' is returned as it is
// when it names an executable file.
std::string FindProgramOnPath(const char* name);

// An argument that names a file and begins with '-' gets "./" in front, so
// that no program can take it for an option; other paths are returned as
// they are.
std::string FileArgument(const char* path);
