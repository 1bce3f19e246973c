// Test harness that runs the real VeskEngine (and veskctl) from a private
// copy of the program folder, driving it through the same protocol client
// that veskctl uses.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "indexer/engine/shared_status.h"
#include "tools/veskctl/control_client.h"
#include "tools/veskctl/engine_process.h"

namespace engine_test {

namespace fs = std::filesystem;

// A copy of the built program folder in its own temporary folder, so that
// the shared-memory keys (ftok on its files) are this test's alone.
class ProgramFolderCopy {
 public:
  ProgramFolderCopy() {
    // Tests run in parallel and ftok keys keep only 16 bits of a file's
    // inode; an id of its own keeps this copy's keys apart from the others'.
    static int copies = 0;
    id_ = 10 + static_cast<int32_t>((getpid() * 7 + copies++) % 240);
    char pattern[] = "/tmp/vesk_engine_test_XXXXXX";
    char* made = mkdtemp(pattern);
    root_ = made != nullptr ? made : "/tmp/vesk_engine_test_failed";
    folder_ = root_ + "/dist";
    std::error_code error;
    fs::create_directories(folder_, error);
    for (const char* name : {"VeskEngine", "veskctl"}) {
      fs::copy_file(fs::path(VESK_DIST_DIR) / name, fs::path(folder_) / name, error);
      if (error) ok_ = false;
    }
    // With project id 0, a program file whose inode has 16 low zero bits
    // gives no shareable key (the engine then exits 10); copy it once more.
    struct stat info;
    std::string engine = folder_ + "/VeskEngine";
    if (stat(engine.c_str(), &info) == 0 && (info.st_ino & 0xFFFF) == 0) {
      fs::copy_file(engine, engine + ".copy", error);
      fs::rename(engine + ".copy", engine, error);
    }
    // temp/ starts empty: it receives this copy's own log files.
    fs::create_directories(folder_ + "/temp", error);
    for (const char* name : {"plugins", "lang", "extras", "scripts"}) {
      fs::path from = fs::path(VESK_DIST_DIR) / name;
      fs::create_directories(fs::path(folder_) / name, error);
      if (fs::exists(from)) {
        fs::copy(from, fs::path(folder_) / name,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
      }
    }
    fs::create_directories(root_ + "/site", error);
    fs::create_directories(root_ + "/out", error);
  }
  ~ProgramFolderCopy() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ProgramFolderCopy(const ProgramFolderCopy&) = delete;
  ProgramFolderCopy& operator=(const ProgramFolderCopy&) = delete;

  // False when the built programs could not be copied (not built yet).
  bool Ok() const { return ok_; }
  // The project id (-p) of this copy's engines, 10 to 249.
  int32_t Id() const { return id_; }
  std::string IdText() const { return std::to_string(id_); }
  const std::string& Folder() const { return folder_; }
  const std::string& Root() const { return root_; }
  std::string Engine() const { return folder_ + "/VeskEngine"; }
  std::string Veskctl() const { return folder_ + "/veskctl"; }

  // An offline configuration over the (empty) site folder of this copy; it
  // deploys the Linux search program (the one build this folder has), so a
  // run that indexes pages ends with a complete index in out/.
  std::string WriteConfig(const std::string& name = "test.vcfg",
                          const std::string& extra = "") const {
    std::string path = root_ + "/" + name;
    std::ofstream out(path);
    out << "__7_0Beta 8\n"
        << "#CURRENTMODE:0\n"
        << "#STARTDIR:" << root_ << "/site\n"
        << "#BASEURL:http://localhost/\n"
        << "#OUTDIR:" << root_ << "/out\n"
        << "#OUTPUT:CGI\n"
        << "#OUTPUT_OS:1\n"
        << extra;
    return path;
  }

  // Runs `veskctl run config` in the program folder, for at most `seconds`;
  // what it prints goes to *output. Returns veskctl's exit status, -1 when
  // it did not exit normally.
  int RunVeskctl(const std::string& config, std::string* output, int seconds = 180) const {
    std::string log = root_ + "/veskctl.txt";
    std::string command = "cd '" + folder_ + "' && timeout " + std::to_string(seconds) +
                          " ./veskctl run '" + config + "' -p " + IdText() + " > '" + log + "' 2>&1";
    int status = std::system(command.c_str());
    *output = ReadText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The page of the search program deployed in out/ for one query, run as a
  // CGI program; the shell's status goes to *status when given.
  std::string QuerySearch(const std::string& query, int* status = nullptr) const {
    std::string page = root_ + "/page.html";
    std::string command = "cd '" + root_ + "/out' && REQUEST_METHOD=GET "
                          "QUERY_STRING='vesk_query=" + query + "' REMOTE_ADDR=127.0.0.1 "
                          "SCRIPT_NAME=/search.cgi timeout 20 ./search.cgi > '" + page + "' 2>&1";
    int result = std::system(command.c_str());
    if (status) *status = result;
    return ReadText(page);
  }

  // Writes `pages` small HTML pages into the site folder and returns a
  // configuration that indexes them; enough pages make a run that lasts
  // seconds, so that commands land while it works.
  std::string WriteSite(int pages, const std::string& extra = "") const {
    std::string words;
    for (int w = 0; w < 60; ++w) words += " harbour" + std::to_string(w) + " lighthouse keeper";
    for (int i = 0; i < pages; ++i) {
      std::ofstream page(root_ + "/site/page" + std::to_string(i) + ".html");
      page << "<html><head><title>Page " << i << "</title></head><body><p>word" << i << words
           << "</p></body></html>\n";
    }
    return WriteConfig("site.vcfg",
                       "#MAXPAGES_LIMIT:1000000\n#MAXWORDS_LIMIT:10000000\n"
                       "#EXTENSIONS_START\n.html|FILETYPE:0\n#EXTENSIONS_END\n" + extra);
  }

  std::vector<std::string> LogFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_ + "/temp")) {
      files.push_back(entry.path().string());
    }
    return files;
  }

 private:
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  std::string folder_;
  int32_t id_ = 0;
  bool ok_ = true;
};

// A NUL-terminated text field of the status block, read within the field.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// True when no segment exists on the status and log keys of the folder.
inline bool SegmentsGone(const std::string& folder, int32_t projectId = 0) {
  for (const char* name : {kStatusKeyFileName, kLogBufferKeyFileName}) {
    key_t key = ftok((folder + "/" + name).c_str(), projectId);
    if (key != -1 && shmget(key, 0, 0) != -1) return false;
  }
  return true;
}

// Polls `condition` every 20 ms for up to timeoutMs.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// Runs a program to its end; returns its exit code and collects its
// standard output.
inline int RunToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    std::string* output = nullptr, int timeoutMs = 60000) {
  EngineProcess process;
  if (!process.Start(program, arguments)) return -1;
  std::string collected;
  bool ended = WaitUntil(
      [&] {
        for (const std::string& line : process.ReadLines()) collected += line + "\n";
        return process.Exited();
      },
      timeoutMs);
  if (!ended) {
    process.Kill();
    process.WaitForExit(5000);
  }
  for (const std::string& line : process.ReadLines()) collected += line + "\n";
  collected += process.PendingText();
  if (output != nullptr) *output = collected;
  return ended ? process.ExitCode() : -2;
}

// One engine started and attached, with its log collected as it comes.
class RunningEngine {
 public:
  // Stands for the copy's own project id, passed to the engine with -p.
  static constexpr int32_t kCopyId = -1;

  // Starts the engine and waits for "Vesk engine launch success" and the
  // first heartbeat.
  bool Launch(const ProgramFolderCopy& copy, std::vector<std::string> arguments,
              int32_t projectId = kCopyId) {
    if (projectId == kCopyId) {
      projectId = copy.Id();
      arguments.push_back("-p");
      arguments.push_back(copy.IdText());
    }
    bool ok = Start(copy, arguments, projectId);
    if (!ok) fprintf(stderr, "engine launch failed: %s\n", output_.c_str());
    return ok;
  }

 private:
  bool Start(const ProgramFolderCopy& copy, const std::vector<std::string>& arguments,
             int32_t projectId) {
    folder_ = copy.Folder();
    projectId_ = projectId;
    if (!copy.Ok()) return false;
    if (!process_.Start(copy.Engine(), arguments)) return false;
    bool launched = WaitUntil([&] {
      for (const std::string& line : process_.ReadLines()) {
        output_ += line + "\n";
        if (line == "Vesk engine launch success") return true;
      }
      return process_.Exited();
    });
    if (!launched || process_.Exited()) {
      output_ += "(engine ended: exit code " + std::to_string(process_.ExitCode()) + ") " +
                 process_.PendingText();
      return false;
    }
    if (!client_.Attach(folder_, projectId)) {
      output_ += "(attach failed: " + client_.Error() + ")";
      return false;
    }
    uint32_t first = Heartbeat();
    if (WaitUntil([&] { return Heartbeat() > first; })) return true;
    output_ += "(no heartbeat)";
    return false;
  }

 public:

  ~RunningEngine() {
    if (!process_.Exited()) {
      client_.SendQuit();
      if (!process_.WaitForExit(10000)) process_.Kill();
      process_.WaitForExit(5000);
    }
    client_.Detach();
    ControlClient::RemoveUnattached(folder_, projectId_);
  }

  SharedStatusBlock Status() {
    SharedStatusBlock block;
    memset(&block, 0, sizeof block);
    client_.ReadStatus(&block, 5000);
    return block;
  }

  uint32_t EngineStatus() { return ReadLittleEndian32(Status().engineStatus.bytes); }
  uint32_t Heartbeat() { return ReadLittleEndian32(Status().heartbeat.bytes); }

  // Waits until the published status is `status`.
  bool WaitForStatus(uint32_t status, int timeoutMs = 20000) {
    return WaitUntil([&] { return EngineStatus() == status; }, timeoutMs);
  }

  // Drains the log buffer into Records().
  void PumpLog() {
    client_.DrainLog(&records_, 5000);
    for (const std::string& line : process_.ReadLines()) output_ += line + "\n";
  }

  // True once a record whose text begins with `prefix` has arrived.
  bool WaitForRecord(const std::string& prefix, int timeoutMs = 20000) {
    return WaitUntil(
        [&] {
          PumpLog();
          for (const LogRecord& record : records_) {
            if (record.text.rfind(prefix, 0) == 0) return true;
          }
          return false;
        },
        timeoutMs);
  }

  // Sends quit and waits for the end; returns the exit code.
  int Quit() {
    PumpLog();
    client_.SendQuit();
    if (!process_.WaitForExit(20000)) return -2;
    PumpLog();
    client_.Detach();
    return process_.ExitCode();
  }

  ControlClient& Client() { return client_; }
  EngineProcess& Process() { return process_; }
  const std::vector<LogRecord>& Records() const { return records_; }
  const std::string& Output() const { return output_; }

 private:
  std::string folder_;
  int32_t projectId_ = 0;
  EngineProcess process_;
  ControlClient client_;
  std::vector<LogRecord> records_;
  std::string output_;
};

}  // namespace engine_test
