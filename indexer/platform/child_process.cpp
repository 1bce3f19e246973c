/*
 * Starts a program in its own process group, waits while watching the clock and the size of one
 * file, then kills what is left of the group and reaps the child. RunChildProcess turns the
 * options into a deadline and a path to watch; WaitForEnd only finds out why the waiting stopped.
 * The child is reaped last, so its pid stays valid for every check and kill before that.
 * FindProgramOnPath and FileArgument help callers to build the argument vector.
 */
#include "indexer/platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The monotonic clock keeps a time limit unaffected when the system time is set. 12 s and
// 345678901 ns give 12345.
int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// kTimedOut and kTooLarge mean the child was still running at the last look, so the caller has to
// kill it.
enum class WaitOutcome { kEnded, kTimedOut, kTooLarge };

// WNOWAIT leaves an ended child waitable, so waitpid can still fetch its status later. With
// WNOHANG the call also returns 0 for a running child; only si_pid tells the two apart, which is
// why info is zeroed first.
bool HasEnded(pid_t pid) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// A file that cannot be examined, for example because the program has not created it yet, counts
// as below the cap.
bool ReachedCap(const char* path, uint64_t cap) {
  if (cap == 0 || path == nullptr || path[0] == '\0') return false;
  struct stat info;
  return stat(path, &info) == 0 && static_cast<uint64_t>(info.st_size) >= cap;
}

// Waits until the child has ended, deadlineMs (monotonic, 0: none) has
// passed or the watched file reached its cap. The child stays unreaped.
WaitOutcome WaitForEnd(pid_t pid, int64_t deadlineMs, const char* watched, uint64_t cap) {
  constexpr int64_t kWatchPeriodMs = 50;
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  // Doubles after each sleep while it is below 50: 1, 2, 4, 8, 16, 32, 64, and then stays at 64.
  int64_t pauseMs = 1;  // without process descriptors: look more rarely as it runs
  WaitOutcome outcome = WaitOutcome::kEnded;
  for (;;) {
    // -1 stands for an unlimited wait. With a cap and 120 ms left the wait is 50 ms, with 20 ms
    // left it is 20; without a cap it is the full 120.
    int64_t wait = cap > 0 ? kWatchPeriodMs : -1;
    if (deadlineMs > 0) {
      int64_t left = deadlineMs - NowMs();
      if (left <= 0) {
        outcome = WaitOutcome::kTimedOut;
        break;
      }
      if (wait < 0 || left < wait) wait = left;
    }
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      // The descriptor becomes readable when the process ends. The wait is cut to 1000000 ms so
      // that it fits poll's int; a longer limit simply takes several rounds.
      int ready = poll(&entry, 1, wait < 0 ? -1 : static_cast<int>(wait < 1000000 ? wait : 1000000));
      if (ready > 0) break;
      // An interrupted poll just goes round again. Any other error gives up the descriptor, and
      // the next rounds use the sleeping branch.
      if (ready < 0 && errno != EINTR) {
        close(pidfd);
        pidfd = -1;
      }
    } else {
      if (HasEnded(pid)) break;
      int64_t pause = wait >= 0 && wait < pauseMs ? wait : pauseMs;
      timespec sleep{static_cast<time_t>(pause / 1000), static_cast<long>((pause % 1000) * 1000000)};
      nanosleep(&sleep, nullptr);
      if (pauseMs < kWatchPeriodMs) pauseMs *= 2;
    }
    if (HasEnded(pid)) break;
    if (ReachedCap(watched, cap)) {
      outcome = WaitOutcome::kTooLarge;
      break;
    }
  }
  if (pidfd >= 0) close(pidfd);
  // The child may end just after the last look. Its own exit status then counts, not the limit.
  if (outcome != WaitOutcome::kEnded && HasEnded(pid)) outcome = WaitOutcome::kEnded;
  return outcome;
}

}  // namespace

ChildResult RunChildProcess(const std::vector<std::string>& args, const ChildRunOptions& options) {
  ChildResult result;
  if (args.empty()) {
    result.code = EINVAL;
    return result;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers refer to the strings in args, which must stay unchanged until posix_spawn
  // returns.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // posix_spawn starts the program without a shell and reports a failed
  // start (ENOENT: no such program) as its result.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  const char* out =
      (options.stdoutPath != nullptr && options.stdoutPath[0] != '\0') ? options.stdoutPath
                                                                       : "/dev/null";
  // The actions run in the child in the order they are added, so 0 to 2 are in place before the
  // rest is closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing the engine holds open (index files, sockets) is handed on.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own process group, so that a time-out ends the helpers it starts;
  // signal dispositions and the mask the engine set do not reach it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Starting a program resets caught signals by itself but keeps ignored ones ignored, so these
  // are put back to their default explicitly.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGXFSZ}) {
    sigaddset(&defaults, sig);
  }
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // 0 makes the child's pid the number of its group as well; kill(-pid) below relies on this.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Taken before the start, so starting the program counts towards the limit.
  const int64_t start = NowMs();
  pid_t pid = 0;
  int startError = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (startError != 0) {
    result.end = ChildEnd::kNotStarted;
    result.code = startError;
    return result;
  }

  // An empty watchedPath is not null: it does not fall back to stdoutPath, and no file is watched.
  const char* watched = options.watchedPath != nullptr ? options.watchedPath : options.stdoutPath;
  WaitOutcome outcome = WaitForEnd(pid, options.timeLimitMs > 0 ? start + options.timeLimitMs : 0,
                                   watched, options.maxWatchedBytes);
  bool ended = outcome == WaitOutcome::kEnded;
  // Whatever the program left running in its group goes with it; the
  // child is still unreaped here, so its number cannot have been reused.
  kill(-pid, SIGKILL);
  // Reaches the child even if it has moved to another group.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, because a child killed here would otherwise show up as ended by a
  // signal.
  if (!ended) {
    result.end = outcome == WaitOutcome::kTooLarge ? ChildEnd::kTooLarge : ChildEnd::kTimedOut;
  } else if (WIFSIGNALED(status)) {
    result.end = ChildEnd::kSignaled;
    result.code = WTERMSIG(status);
  } else {
    result.end = ChildEnd::kExited;
    result.code = WEXITSTATUS(status);
  }
  return result;
}

std::string FindProgramOnPath(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  // Folders usually have execute permission too, hence the test for a regular file.
  auto executable = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  if (std::strchr(name, '/') != nullptr) return executable(name) ? std::string(name) : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  // With <= an empty last entry is still seen: for "/bin:" from becomes 5, equal to the size, and
  // the empty folder is read as ".".
  while (from <= folders.size()) {
    size_t to = folders.find(':', from);
    if (to == std::string::npos) to = folders.size();
    std::string folder = folders.substr(from, to - from);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    if (executable(candidate)) return candidate;
    from = to + 1;
  }
  return std::string();
}

std::string FileArgument(const char* path) {
  if (path == nullptr) return std::string();
  // "-a.pdf" becomes "./-a.pdf", which names the same file.
  if (path[0] == '-') return std::string("./") + path;
  return path;
}
