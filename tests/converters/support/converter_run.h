// Helpers of the converter tests: a scratch folder, whole-file reads and
// writes, the committed fixtures, and running a converter program without a
// shell, with its standard output, standard error, exit status and time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vesk::testing {

inline std::string FixturePath(const std::string& name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/converters/fixtures/" + name;
}

inline std::string PluginPath(const std::string& program) {
  return std::string(VESK_DIST_DIR) + "/plugins/" + program;
}

inline std::string ReadWholeFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::string bytes = ReadWholeFile(FixturePath(name));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/vesk_conv_XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "/tmp";
  }
  ~ScratchFolder() {
    if (path_ != "/tmp") {
      pid_t pid;
      const char* args[] = {"rm", "-rf", path_.c_str(), nullptr};
      if (posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char**>(args), environ) == 0) {
        waitpid(pid, nullptr, 0);
      }
    }
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProgramRun {
  int exitCode = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs args[0] with args (argv[0] as given in argv0 when set), extra
// environment entries NAME=value added, in folder scratch.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const ScratchFolder& scratch,
                             const std::vector<std::string>& env = {}, const std::string& argv0 = "") {
  ProgramRun run;
  std::string outPath = scratch.File(".stdout"), errPath = scratch.File(".stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  std::string first = argv0.empty() ? args[0] : argv0;
  argv.push_back(const_cast<char*>(first.c_str()));
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  for (const std::string& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(outPath);
  run.err = ReadWholeFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

// The words of UTF-8 text: runs of bytes that are not ASCII blanks or
// punctuation (bytes of 0x80 and above belong to words).
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (unsigned char c : text) {
    bool part = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (part) {
      word.push_back(static_cast<char>(c));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace vesk::testing

namespace vesk::testing {

// The output program writes for input (empty when it wrote none); expects
// exit status 0 and nothing on standard error.
inline std::string ConvertFile(const std::string& program, const std::string& input, const ScratchFolder& scratch,
                               const std::vector<std::string>& env = {}) {
  std::string out = scratch.File("converted.txt");
  std::remove(out.c_str());
  ProgramRun run = RunProgram({program, input, out}, scratch, env);
  EXPECT_EQ(run.exitCode, 0) << input;
  EXPECT_EQ(run.err, "") << input;
  return ReadWholeFile(out);
}

// Copies of a document cut short at each length and with random bytes
// flipped (a fixed seed, so every run tests the same files).
inline std::vector<std::pair<std::string, std::string>> DamagedCopies(const std::string& original,
                                                                      const std::vector<size_t>& cuts,
                                                                      unsigned seed, int flippedCopies) {
  std::vector<std::pair<std::string, std::string>> copies;
  for (size_t cut : cuts) copies.push_back({"cut at " + std::to_string(cut), original.substr(0, cut)});
  uint32_t state = seed;
  auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
  for (int i = 0; i < flippedCopies; ++i) {
    std::string flipped = original;
    for (int k = 0; k < 8; ++k) flipped[next() % flipped.size()] ^= static_cast<char>(1 + next() % 255);
    copies.push_back({"flipped bytes " + std::to_string(i), flipped});
  }
  return copies;
}

// Runs program on each copy: exit status 0 within a few seconds, and either
// an output file and nothing on standard error, or exactly the line
// "<input> is not a valid <kind> document" and no output file.
inline void ExpectEachCopyConvertedOrRefused(const std::string& program, const std::string& kind,
                                             const std::vector<std::pair<std::string, std::string>>& copies) {
  ScratchFolder scratch;
  for (const auto& [what, bytes] : copies) {
    std::string in = scratch.File("damaged"), out = scratch.File("damaged.txt");
    std::remove(out.c_str());
    WriteWholeFile(in, bytes);
    ProgramRun run = RunProgram({program, in, out}, scratch);
    EXPECT_EQ(run.exitCode, 0) << what;
    EXPECT_LT(run.seconds, 5.0) << what;
    if (run.err.empty()) {
      EXPECT_TRUE(FileExists(out)) << what;
    } else {
      EXPECT_EQ(run.err, in + " is not a valid " + kind + " document\n") << what;
      EXPECT_FALSE(FileExists(out)) << what;
    }
  }
}

}  // namespace vesk::testing
