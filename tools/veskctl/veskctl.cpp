// veskctl: the front end that starts VeskEngine, drives it through its
// shared-memory control protocol and shows its log and progress.
//
//   veskctl run CONFIG [-p ID] [--incremental] [--update]
//   veskctl status|pause|resume|stop|quit [-p ID] [--dir PROGRAM_FOLDER]
//
// run exits 0 when the run completed, 2 when the user stopped it, 1 when it
// failed (also when it found nothing to index or its new index could not be
// put in place) or the engine ended unexpectedly.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "indexer/platform/codes.h"
#include "tools/veskctl/control_client.h"
#include "tools/veskctl/engine_process.h"

#include "tools/veskctl/veskctl_config.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitStopped = 2;

constexpr uint32_t kLockTimeoutMs = 5000;
constexpr uint32_t kTickMs = 100;  // log drain and progress period
constexpr uint32_t kLookMs = 5;    // between two looks at the engine's state
constexpr int kLaunchTimeoutMs = 60000;
constexpr int kHeartbeatTimeoutMs = 30000;
constexpr int kQuitTimeoutMs = 30000;

volatile sig_atomic_t g_Interrupts = 0;

void OnInterrupt(int) { g_Interrupts = g_Interrupts + 1; }

void SleepMs(uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    if (g_Interrupts) return;
  }
}

const char* StatusName(uint32_t status) {
  switch (status) {
    case STATUS_READY: return "ready";
    case STATUS_INDEXING: return "indexing";
    case STATUS_SPIDERING: return "extracting links";
    case STATUS_CONVERTING: return "converting";
    case STATUS_WRITING_INDEX: return "writing index";
    case STATUS_CLEANUP: return "clean-up finished";
    case STATUS_FREEING_MEMORY: return "cleaning up";
    case STATUS_STOPPING: return "stopping";
    case STATUS_FLUSHING: return "flushing";
    case STATUS_MERGING: return "merging";
    case STATUS_PARTIAL: return "partially completed";
    case STATUS_COMPLETED: return "completed";
    case STATUS_OUT_OF_MEMORY: return "out of memory";
    case STATUS_PAUSED: return "paused";
    case STATUS_WAITING_QUIT: return "waiting for quit";
    case STATUS_BUSY: return "busy";
    case STATUS_DONE: return "done";
    case STATUS_FAILED: return "failed";
    default: return "unknown";
  }
}

// A NUL-terminated text field of the block, read without running past it.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  *slash = '\0';
  return path[0] != '\0' ? std::string(path) : std::string("/");
}

void Usage() {
  fprintf(stderr,
          "usage: veskctl run CONFIG [-p ID] [--incremental] [--update]\n"
          "       veskctl status|pause|resume|stop|quit [-p ID] [--dir PROGRAM_FOLDER]\n"
          "       veskctl delete CONFIG URL... [-p ID]\n"
          "       veskctl delete CONFIG --list FILE [-p ID]\n"
          "       veskctl pages CONFIG [--descriptions] [-p ID]\n"
          "       veskctl config CONFIG [--save OUT]\n"
          "       veskctl scramble\n"
          );
}

bool ParseProjectId(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < kMinProjectId || value > kMaxProjectId) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// --- the run's display -------------------------------------------------------

class RunDisplay {
 public:
  RunDisplay() : live_(isatty(STDOUT_FILENO) == 1) {}

  void Record(const LogRecord& record) {
    ClearLine();
    time_t when = record.time;
    tm local;
    localtime_r(&when, &local);
    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    fprintf(records_, "[%s] %s\n", clock, record.text.c_str());
    Redraw();
  }

  // Where log records go (standard output unless a command prints its own
  // results there).
  void SetRecordStream(FILE* stream) { records_ = stream; }

  void Progress(const SharedStatusBlock& block) {
    if (!live_) return;
    uint32_t status = LoadWord(block.engineStatus);
    line_ = std::string(StatusName(status)) + " | indexed " + Field(block.filesIndexed) +
            " | skipped " + Field(block.filesSkipped) + " | URLs visited " +
            Field(block.urlsVisited) + " | " + Field(block.currentPage);
    Redraw();
  }

  void Message(const char* text) {
    ClearLine();
    fprintf(stderr, "%s\n", text);
    Redraw();
  }

  void Finish() {
    ClearLine();
    line_.clear();
  }

 private:
  static uint32_t LoadWord(const SharedWord& word) { return ReadLittleEndian32(word.bytes); }

  void ClearLine() {
    if (live_ && shown_) {
      printf("\r\033[K");
      shown_ = false;
    }
  }

  void Redraw() {
    if (!live_ || line_.empty()) {
      fflush(stdout);
      return;
    }
    winsize size;
    size_t width = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col;
    std::string shown = line_.substr(0, width - 1);
    printf("\r\033[K%s", shown.c_str());
    fflush(stdout);
    shown_ = true;
  }

  bool live_;
  bool shown_ = false;
  std::string line_;
  FILE* records_ = stdout;
};

// What the log has said about the run's end.
enum class Outcome { kNone, kCompleted, kPartial, kFailed };

// The run's outcome code and its description from the engine's
// run-outcome record; code 0 while there was none.
struct RunOutcomeCode {
  int code = 0;
  std::string text;
};

void NoteOutcome(const LogRecord& record, Outcome* outcome, RunOutcomeCode* runCode) {
  const std::string& text = record.text;
  const size_t prefix = sizeof kRunOutcomeLogPrefix - 1;
  if (text.compare(0, prefix, kRunOutcomeLogPrefix) == 0) {
    const char* number = text.c_str() + prefix;
    char* end = nullptr;
    long code = strtol(number, &end, 10);
    if (end != number && code > 0 && code < 256) {
      runCode->code = static_cast<int>(code);
      runCode->text = strncmp(end, ": ", 2) == 0 ? std::string(end + 2) : std::string();
    }
  } else if (text.rfind("Partial indexing completed", 0) == 0) {
    *outcome = Outcome::kPartial;
  } else if (text.rfind("Indexing completed", 0) == 0) {
    *outcome = Outcome::kCompleted;
  } else if (text.rfind("Indexing failed", 0) == 0) {
    *outcome = Outcome::kFailed;
  }
}

const char* ExplainEngineExit(int code) {
  switch (code) {
    case 0: return "ended";
    case 1: return "refused its command line";
    case 3: return "could not load the configuration file";
    case 4: return "could not attach its status block";
    case 10: return "could not create its key files or shared memory (is another engine running "
                    "on this program folder and project id?)";
    default: return "ended unexpectedly";
  }
}

class RunSession {
 public:
  RunSession(std::string folder, int32_t projectId) : folder_(std::move(folder)), id_(projectId) {}

  int Run(const std::string& config, bool incremental, bool update) {
    if (!StartEngine({config})) return kExitFailed;
    if (!WaitForLaunch() || !WaitForHeartbeat()) return EndAfterEngine();
    if (!client_.SetStartOptions(incremental, update, kLockTimeoutMs) ||
        !client_.SendCommand(CMD_START, kLockTimeoutMs)) {
      display_.Message("veskctl: the engine does not take commands");
      Quit();
      return EndAfterEngine();
    }
    return Drive();
  }

  // One command on the existing index of the configuration: starts the
  // engine with the options, sends the command (8 load page data, 9 delete
  // pages), waits for its result (19 done, 20 failed), copies the page data
  // into *pageData when asked, then quits. Log records go to `records`.
  // 0 when the command succeeded, 1 otherwise.
  int Maintain(const std::string& config, const std::vector<std::string>& options,
               uint32_t command, FILE* records, std::string* pageData) {
    display_.SetRecordStream(records);
    std::vector<std::string> arguments{config};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (!StartEngine(arguments)) return kExitFailed;
    uint32_t result = 0;
    SharedStatusBlock block;
    if (WaitForLaunch() && WaitForHeartbeat()) {
      if (client_.SendCommand(command, kLockTimeoutMs)) {
        result = WaitForResult(&block);
      } else {
        display_.Message("veskctl: the engine does not take commands");
      }
    }
    bool copied = true;
    if (result == STATUS_DONE && pageData != nullptr) {
      copied = client_.ReadPageData(folder_, id_, ReadLittleEndian32(block.pageDataSize.bytes),
                                    pageData);
      if (!copied) display_.Message(("veskctl: " + client_.Error()).c_str());
    }
    Quit();
    bool ended = EndEngine();
    return ended && copied && result == STATUS_DONE ? kExitCompleted : kExitFailed;
  }

 private:
  // Starts the VeskEngine beside veskctl with the arguments and the project
  // id; false after saying why.
  bool StartEngine(std::vector<std::string> arguments) {
    if (id_ != 0) {
      arguments.push_back("-p");
      arguments.push_back(std::to_string(id_));
    }
    if (engine_.Start(folder_ + "/VeskEngine", arguments)) return true;
    fprintf(stderr, "veskctl: %s\n", engine_.Error().c_str());
    return false;
  }

  // Waits until the engine has taken the command and published its result
  // (19 or 20); 0 when the engine ended or the user interrupted first.
  uint32_t WaitForResult(SharedStatusBlock* block) {
    while (!engine_.Exited() && g_Interrupts == 0) {
      PumpOutput();
      PumpLog();
      if (client_.ReadStatus(block, kLockTimeoutMs) &&
          ReadLittleEndian32(block->command.bytes) == 0) {
        uint32_t status = ReadLittleEndian32(block->engineStatus.bytes);
        if (status == STATUS_DONE || status == STATUS_FAILED) {
          PumpLog();
          return status;
        }
      }
      SleepMs(kTickMs);
    }
    return 0;
  }

  // Reads the engine's standard output; true once it announced its launch.
  bool PumpOutput() {
    bool launched = false;
    for (const std::string& line : engine_.ReadLines()) {
      if (line == "Vesk engine launch success") {
        launched = true;
      } else if (line.rfind("Status: ", 0) != 0 && !line.empty()) {
        display_.Message(("VeskEngine: " + line).c_str());
      }
    }
    return launched;
  }

  void PumpLog() {
    std::vector<LogRecord> records;
    client_.DrainLog(&records, kLockTimeoutMs);
    for (const LogRecord& record : records) {
      NoteOutcome(record, &outcome_, &runCode_);
      display_.Record(record);
    }
  }

  bool WaitForLaunch() {
    for (int waited = 0; waited < kLaunchTimeoutMs; waited += static_cast<int>(kLookMs)) {
      if (PumpOutput()) {
        if (client_.Attach(folder_, id_)) return true;
        display_.Message(("veskctl: " + client_.Error()).c_str());
        return false;
      }
      if (engine_.Exited()) return false;
      SleepMs(kLookMs);
    }
    display_.Message("veskctl: the engine did not announce its launch");
    return false;
  }

  // The block starts with heartbeat 0 and the engine's command loop counts
  // it up from its first poll on: a heartbeat above 0 in the block of the
  // engine just started says that its loop runs.
  bool WaitForHeartbeat() {
    for (int waited = 0; waited < kHeartbeatTimeoutMs; waited += static_cast<int>(kLookMs)) {
      if (waited % static_cast<int>(kTickMs) == 0) {
        PumpOutput();
        PumpLog();
      }
      if (client_.Peek(&SharedStatusBlock::heartbeat) != 0) return true;
      if (engine_.Exited()) return false;
      SleepMs(kLookMs);
    }
    display_.Message("veskctl: the engine's heartbeat did not advance");
    Quit();
    return false;
  }

  void Quit() {
    if (!quitSent_) client_.SendQuit();
    quitSent_ = true;
  }

  // The log and the progress line every kTickMs; the engine's end, its wait
  // for quit and Ctrl-C every kLookMs.
  int Drive() {
    SharedStatusBlock block;
    int handledInterrupts = 0;
    for (uint32_t looks = 0; !engine_.Exited(); ++looks) {
      bool tick = looks % (kTickMs / kLookMs) == 0;
      if (tick) {
        PumpOutput();
        PumpLog();
      }
      if (g_Interrupts != handledInterrupts) {
        handledInterrupts = g_Interrupts;
        userStopped_ = true;
        if (handledInterrupts == 1) {
          display_.Message("veskctl: stopping the run (Ctrl-C again to quit at once)");
          client_.SendCommand(CMD_STOP, kLockTimeoutMs);
        } else {
          display_.Message("veskctl: quitting");
          quitSent_ = false;
          Quit();
        }
      }
      if (client_.StatusBlockRemoved()) break;
      // An engine that does not act on quit is killed after a while.
      if (quitSent_ && ++looksSinceQuit_ * static_cast<int>(kLookMs) > kQuitTimeoutMs) break;
      if (tick && client_.ReadStatus(&block, kLockTimeoutMs)) display_.Progress(block);
      if (client_.Peek(&SharedStatusBlock::engineStatus) == STATUS_WAITING_QUIT) Quit();
      SleepMs(kLookMs);
    }
    return EndAfterEngine();
  }

  // The engine has ended or is ending: collect its last words, reap it and
  // leave no segment behind. False when it did not end after a quit.
  bool EndEngine() {
    if (!engine_.WaitForExit(kQuitTimeoutMs)) {
      display_.Message("veskctl: the engine did not end; killing it");
      engine_.Kill();
      engine_.WaitForExit(kQuitTimeoutMs);
    }
    PumpOutput();
    // Exit 10: the segments belong to another engine on this id; its log is
    // not this run's (and draining it would take it from its own front end).
    const bool othersSegments = engine_.ExitCode() == EXIT_SHARED_MEMORY && !client_.Attached();
    if (!client_.Attached() && !othersSegments) client_.Attach(folder_, id_);
    if (client_.Attached()) PumpLog();
    client_.Detach();
    ControlClient::RemoveUnattached(folder_, id_);
    display_.Finish();
    std::string pending = engine_.PendingText();
    if (!pending.empty()) fprintf(stderr, "VeskEngine: %s\n", pending.c_str());

    int code = engine_.ExitCode();
    if (code == EXIT_OK && !quitSent_) {
      // Told to quit by another command (veskctl quit): a user ended it.
      display_.Message("veskctl: the engine was told to quit by another command");
      userStopped_ = true;
      return true;
    }
    if (code != 0 || !quitSent_) {
      fprintf(stderr, "veskctl: the engine %s (exit code %d)\n", ExplainEngineExit(code), code);
      return false;
    }
    return true;
  }

  // The run's end: the engine's end, then the run's outcome.
  int EndAfterEngine() {
    if (!EndEngine()) return kExitFailed;
    // "Indexing completed" comes before finalisation: a run whose index was
    // not put in place, or that found nothing to index, has not succeeded.
    if (outcome_ != Outcome::kFailed &&
        (runCode_.code == EXIT_FINALISE_FAILED || runCode_.code == EXIT_OUT_OF_MEMORY ||
         (runCode_.code == EXIT_NOTHING_TO_INDEX && outcome_ == Outcome::kCompleted))) {
      printf("veskctl: run failed: %s\n",
             runCode_.text.empty() ? "see the log" : runCode_.text.c_str());
      return kExitFailed;
    }
    switch (outcome_) {
      case Outcome::kCompleted:
        printf("veskctl: run completed\n");
        return kExitCompleted;
      case Outcome::kPartial:
        printf("veskctl: run stopped by the user\n");
        return kExitStopped;
      case Outcome::kFailed:
        printf("veskctl: run failed\n");
        return kExitFailed;
      case Outcome::kNone:
        break;
    }
    if (userStopped_) {
      printf("veskctl: run stopped by the user\n");
      return kExitStopped;
    }
    printf("veskctl: the run ended without a result\n");
    return kExitFailed;
  }

  std::string folder_;
  int32_t id_;
  EngineProcess engine_;
  ControlClient client_;
  RunDisplay display_;
  Outcome outcome_ = Outcome::kNone;
  RunOutcomeCode runCode_;
  bool quitSent_ = false;
  int looksSinceQuit_ = 0;
  bool userStopped_ = false;
};

// Sets the interrupt handler (INT, TERM, HUP) of the commands that drive an engine.
void CatchInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A closed terminal (HUP) or a kill (TERM) stops the run like Ctrl-C, so
  // the engine is never left waiting for a front end that is gone.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// A config name without '/' names a file in the current folder when one is
// there; else it is left to the engine, which looks in its program folder.
std::string ConfigArgument(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (access(name.c_str(), F_OK) == 0) return "./" + name;
  return name;
}

int RunCommand(int argc, char** argv) {
  std::string config;
  int32_t projectId = 0;
  bool incremental = false;
  bool update = false;
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-p") {
      if (i + 1 >= argc || !ParseProjectId(argv[i + 1], &projectId)) {
        fprintf(stderr, "veskctl: -p needs a project id from %d to %d\n", kMinProjectId, kMaxProjectId);
        return kExitFailed;
      }
      ++i;
    } else if (argument == "--incremental") {
      incremental = true;
    } else if (argument == "--update") {
      update = true;
    } else if (argument.empty() || argument[0] == '-' || !config.empty()) {
      Usage();
      return kExitFailed;
    } else {
      config = argument;
    }
  }
  if (config.empty()) {
    Usage();
    return kExitFailed;
  }
  CatchInterrupts();
  RunSession session(ExecutableFolder(), projectId);
  return session.Run(ConfigArgument(config), incremental, update);
}

// Splits off "-p ID" from the arguments after the verb; false after a usage
// message.
bool TakeProjectId(std::vector<std::string>* arguments, int32_t* projectId) {
  for (size_t i = 0; i < arguments->size(); ++i) {
    if ((*arguments)[i] != "-p") continue;
    if (i + 1 >= arguments->size() || !ParseProjectId((*arguments)[i + 1].c_str(), projectId)) {
      fprintf(stderr, "veskctl: -p needs a project id from %d to %d\n", kMinProjectId, kMaxProjectId);
      return false;
    }
    arguments->erase(arguments->begin() + static_cast<long>(i),
                     arguments->begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// `veskctl delete CONFIG URL...` and `veskctl delete CONFIG --list FILE`.
int DeleteCommand(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 2, argv + argc);
  int32_t projectId = 0;
  if (!TakeProjectId(&arguments, &projectId)) return kExitFailed;
  if (arguments.size() < 2 || (arguments[1] == "--list" && arguments.size() != 3)) {
    Usage();
    return kExitFailed;
  }
  std::string config = ConfigArgument(arguments[0]);
  std::vector<std::string> options;
  char listPath[] = "/tmp/veskctl_delete_XXXXXX";
  bool ownList = false;
  if (arguments[1] == "--list") {
    std::string list = arguments[2];
    // The engine takes a list name without '/' in its program folder.
    if (list.find('/') == std::string::npos) list = "./" + list;
    options = {"-deletepages", list};
  } else if (arguments.size() == 2) {
    options = {"-deletepage", arguments[1]};
  } else {
    // Several URLs go to the engine as a list file of ours.
    int fd = mkstemp(listPath);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
      fprintf(stderr, "veskctl: cannot write a list of URLs: %s\n", strerror(errno));
      return kExitFailed;
    }
    for (size_t i = 1; i < arguments.size(); ++i) fprintf(file, "%s\n", arguments[i].c_str());
    fclose(file);
    ownList = true;
    options = {"-deletepages", listPath};
  }
  CatchInterrupts();
  RunSession session(ExecutableFolder(), projectId);
  int code = session.Maintain(config, options, CMD_DELETE_PAGES, stdout, nullptr);
  if (ownList) unlink(listPath);
  printf(code == kExitCompleted ? "veskctl: pages deleted\n" : "veskctl: no page deleted\n");
  return code;
}

// `veskctl pages CONFIG [--descriptions]`: one line per live page.
int PagesCommand(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 2, argv + argc);
  int32_t projectId = 0;
  if (!TakeProjectId(&arguments, &projectId)) return kExitFailed;
  bool descriptions = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--descriptions") {
      descriptions = true;
      arguments.erase(arguments.begin() + static_cast<long>(i));
      break;
    }
  }
  if (arguments.size() != 1) {
    Usage();
    return kExitFailed;
  }
  CatchInterrupts();
  RunSession session(ExecutableFolder(), projectId);
  std::string data;
  int code = session.Maintain(ConfigArgument(arguments[0]), {}, CMD_LOAD_PAGE_DATA, stderr,
                              &data);
  if (code != kExitCompleted) {
    fprintf(stderr, "veskctl: the page data could not be loaded (see the log above)\n");
    return code;
  }
  // Three texts per page: URL, title, description.
  std::vector<std::string> texts;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) break;
    texts.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i + 2 < texts.size(); i += 3) {
    if (descriptions) {
      printf("%s\t%s\t%s\n", texts[i].c_str(), texts[i + 1].c_str(), texts[i + 2].c_str());
    } else {
      printf("%s\t%s\n", texts[i].c_str(), texts[i + 1].c_str());
    }
  }
  return kExitCompleted;
}

void PrintStatus(const SharedStatusBlock& b) {
  uint32_t status = ReadLittleEndian32(b.engineStatus.bytes);
  printf("status: %u (%s)\n", status, StatusName(status));
  printf("heartbeat: %u\n", ReadLittleEndian32(b.heartbeat.bytes));
  printf("pending command: %u\n", ReadLittleEndian32(b.command.bytes));
  printf("current page: %s\n", Field(b.currentPage).c_str());
  uint32_t threads = ReadLittleEndian32(b.runningThreads.bytes);
  printf("download threads: %u\n", threads);
  // One line per download thread: its state code, bytes and current URL
  // (the URLs are packed one behind the other, each NUL-terminated).
  size_t urlOffset = 0;
  for (uint32_t i = 0; i < threads && i < static_cast<uint32_t>(kMaxDownloadThreads); ++i) {
    const char* url = b.threadUrls + urlOffset;
    size_t room = sizeof b.threadUrls - urlOffset;
    size_t length = strnlen(url, room);
    printf("thread %u: state %u, %u of %u bytes, %.*s\n", i + 1,
           ReadLittleEndian32(b.threadStates[i].bytes), ReadLittleEndian32(b.bytesReceived[i].bytes),
           ReadLittleEndian32(b.bytesExpected[i].bytes), static_cast<int>(length), url);
    urlOffset += length < room ? length + 1 : length;
    if (urlOffset >= sizeof b.threadUrls) break;
  }
  const struct {
    const char* name;
    std::string value;
  } rows[] = {
      {"files indexed", Field(b.filesIndexed)},
      {"files skipped", Field(b.filesSkipped)},
      {"files filtered", Field(b.filesFiltered)},
      {"files downloaded", Field(b.filesDownloaded)},
      {"pages processed", Field(b.pagesProcessed)},
      {"URLs visited", Field(b.urlsVisited)},
      {"errors", Field(b.errors)},
      {"warnings", Field(b.warnings)},
      {"broken links", Field(b.brokenLinks)},
      {"megabytes scanned", Field(b.megabytesScanned)},
      {"unique words", Field(b.uniqueWords)},
      {"words", Field(b.words)},
      {"total words", Field(b.totalWords)},
      {"start points", Field(b.startPointsIndexed) + " / " + Field(b.startPointsTotal)},
      {"start time", Field(b.startTime)},
      {"elapsed", Field(b.elapsedTime)},
  };
  for (const auto& row : rows) {
    std::string value = row.value;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    printf("%s: %s\n", row.name, value.c_str());
  }
}

// How long `status` waits for the engine's heartbeat to move.
constexpr int kHeartbeatWaitMs = 5000;

int ControlCommand(const std::string& verb, int argc, char** argv) {
  std::string folder = ExecutableFolder();
  int32_t projectId = 0;
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-p") {
      if (i + 1 >= argc || !ParseProjectId(argv[i + 1], &projectId)) {
        fprintf(stderr, "veskctl: -p needs a project id from %d to %d\n", kMinProjectId, kMaxProjectId);
        return kExitFailed;
      }
      ++i;
    } else if (argument == "--dir" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      Usage();
      return kExitFailed;
    }
  }
  ControlClient client;
  if (!client.Attach(folder, projectId)) {
    fprintf(stderr, "veskctl: %s\n", client.Error().c_str());
    return kExitFailed;
  }
  SharedStatusBlock block;
  if (verb == "status") {
    if (!client.ReadStatus(&block, kLockTimeoutMs)) {
      fprintf(stderr, "veskctl: the status block stays locked\n");
      return kExitFailed;
    }
    // Segments outlive an engine that was killed: an engine process that is
    // gone answers no more, and only a heartbeat that moves shows a live
    // engine behind the status block (the pid may have been reused).
    const pid_t engine = client.CreatorPid();
    if (engine > 0 && kill(engine, 0) != 0 && errno == ESRCH) {
      fprintf(stderr, "veskctl: no engine answers (its process %ld has ended); the shared memory is "
                      "left from it\n", static_cast<long>(engine));
      return kExitFailed;
    }
    const uint32_t beat = ReadLittleEndian32(block.heartbeat.bytes);
    bool alive = false;
    for (int i = 0; i < kHeartbeatWaitMs / 100 && !alive; ++i) {
      usleep(100 * 1000);
      SharedStatusBlock again;
      if (client.ReadStatus(&again, kLockTimeoutMs) && ReadLittleEndian32(again.heartbeat.bytes) != beat) {
        block = again;
        alive = true;
      }
    }
    if (!alive) {
      fprintf(stderr, "veskctl: no engine answers (its heartbeat has stopped); the shared memory is "
                      "left from an engine that ended\n");
      return kExitFailed;
    }
    PrintStatus(block);
    return kExitCompleted;
  }
  const uint32_t command = verb == "pause"    ? CMD_PAUSE
                           : verb == "resume" ? CMD_RESUME
                           : verb == "stop"   ? CMD_STOP
                                              : CMD_QUIT;
  if (command != CMD_QUIT && client.ReadStatus(&block, kLockTimeoutMs) &&
      ReadLittleEndian32(block.engineStatus.bytes) == STATUS_WAITING_QUIT) {
    fprintf(stderr, "veskctl: the engine's run has ended; it only takes quit now\n");
    return kExitFailed;
  }
  bool sent = command == CMD_QUIT ? client.SendQuit() : client.SendCommand(command, kLockTimeoutMs);
  if (!sent) {
    fprintf(stderr, "veskctl: the engine did not take its previous command\n");
    return kExitFailed;
  }
  // Wait until the engine has taken the command (or, for quit, has gone).
  // The word no longer holding the command means it was taken (the engine
  // clears it; the run's end hand-over or a quit may have written the word
  // since); an engine that ended meanwhile took it too or has no run left.
  for (int waited = 0; waited < kQuitTimeoutMs; waited += static_cast<int>(kLookMs)) {
    SleepMs(kLookMs);
    if (client.StatusBlockRemoved()) {
      if (command == CMD_QUIT) {
        printf("veskctl: engine ended\n");
      } else {
        printf("veskctl: %s sent; engine ended\n", verb.c_str());
      }
      return kExitCompleted;
    }
    if (command == CMD_QUIT) continue;
    if (client.Peek(&SharedStatusBlock::command) != command && client.ReadStatus(&block, kLockTimeoutMs)) {
      uint32_t status = ReadLittleEndian32(block.engineStatus.bytes);
      printf("veskctl: %s sent; status %u (%s)\n", verb.c_str(), status, StatusName(status));
      return kExitCompleted;
    }
  }
  fprintf(stderr, "veskctl: the engine did not take the command\n");
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return kExitFailed;
  }
  std::string verb = argv[1];
  if (verb == "run") return RunCommand(argc, argv);
  if (verb == "delete") return DeleteCommand(argc, argv);
  if (verb == "pages") return PagesCommand(argc, argv);
  if (verb == "status" || verb == "pause" || verb == "resume" || verb == "stop" || verb == "quit") {
    return ControlCommand(verb, argc, argv);
  }
  if (verb == "config" && argc == 3) return RunConfigCommand(argv[2], nullptr);
  if (verb == "config" && argc == 5 && std::string(argv[3]) == "--save") {
    return RunConfigCommand(argv[2], argv[4]);
  }
  if (verb == "scramble" && argc == 2) return RunScrambleCommand();
  Usage();
  return kExitFailed;
}
