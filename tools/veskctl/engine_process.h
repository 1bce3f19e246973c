// The VeskEngine child process of `veskctl run`: started in its own process
// group (so a terminal's Ctrl-C reaches only veskctl), with its standard
// output on a pipe that is read without blocking so that it never fills.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class EngineProcess {
 public:
  EngineProcess() = default;
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts `program` (a path holding '/') with the arguments. False with a
  // reason in Error() when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);

  // Reads what the engine has written to its standard output and returns the
  // complete lines (without line ends); never blocks.
  std::vector<std::string> ReadLines();
  // The incomplete last line, if any (messages printed without a newline).
  std::string PendingText() const { return partial_; }

  // True once the process has ended; reaps it.
  bool Exited();
  // Waits up to timeoutMs for the end; true when it ended.
  bool WaitForExit(int timeoutMs);
  // The exit code, or 128 + signal number after a signal; -1 while running.
  int ExitCode() const { return exitCode_; }
  pid_t Pid() const { return pid_; }
  // Sends SIGKILL to a process that is still running.
  void Kill();

  const std::string& Error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
  std::string partial_;
  std::string error_;
};
