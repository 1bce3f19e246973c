/*
 * Forks and executes one child, then follows it through its pid and the read end of its output
 * pipe. Start comes first; before it, ReadLines returns nothing and Exited answers true.
 * WaitForExit and Kill both go through Exited, whose exited_ flag keeps a reaped pid from being
 * waited for or signalled again.
 */
#include "tools/veskctl/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

EngineProcess::~EngineProcess() {
  if (output_ != -1) close(output_);
}

bool EngineProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    error_ = std::string("cannot create a pipe: ") + strerror(errno);
    return false;
  }
  // Built before the fork so that the child need not allocate; the pointers borrow from program
  // and arguments.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == -1) {
    error_ = std::string("cannot start the engine: ") + strerror(errno);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(program.c_str(), argv.data());
    const char message[] = "Error: cannot execute the engine\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // Set on both sides, so the group exists whichever process runs first.
  setpgid(pid, pid);
  // While the parent held a write end, read would never report end of file.
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
  fcntl(output_, F_SETFD, FD_CLOEXEC);
  pid_ = pid;
  return true;
}

std::vector<std::string> EngineProcess::ReadLines() {
  std::vector<std::string> lines;
  if (output_ == -1) return lines;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(output_, chunk, sizeof chunk);
    if (got > 0) {
      partial_.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) {
      close(output_);
      output_ = -1;
    } else if (errno == EINTR) {
      continue;
    }
    break;
  }
  size_t start = 0;
  // "ab\ncd" yields "ab", start becomes 3, and the erase leaves "cd" for the next call.
  for (size_t newline; (newline = partial_.find('\n', start)) != std::string::npos;
       start = newline + 1) {
    lines.push_back(partial_.substr(start, newline - start));
  }
  partial_.erase(0, start);
  return lines;
}

bool EngineProcess::Exited() {
  if (exited_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t result = waitpid(pid_, &status, WNOHANG);
  if (result == 0) return false;
  if (result == pid_) {
    // Exit code 3 stays 3; SIGKILL (9) gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  exited_ = true;
  return true;
}

bool EngineProcess::WaitForExit(int timeoutMs) {
  // Exited is asked before the time check, so a timeout of 0 still looks once.
  for (int waited = 0;; waited += 2) {
    if (Exited()) return true;
    if (waited >= timeoutMs) return false;
    timespec wait{0, 2 * 1000000L};
    nanosleep(&wait, nullptr);
  }
}

void EngineProcess::Kill() {
  if (pid_ > 0 && !Exited()) kill(pid_, SIGKILL);
}
