// Support for the pennmoor tests: a private folder, packages written with
// minizip's zip writer, and runs of the real converter program.
#ifndef VESK_TESTS_CONVERTERS_PENNMOOR_PENNMOOR_FIXTURE_H_
#define VESK_TESTS_CONVERTERS_PENNMOOR_PENNMOOR_FIXTURE_H_

#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pennmoor_test {

namespace fs = std::filesystem;

inline const std::string kProgram = std::string(VESK_DIST_DIR) + "/plugins/pennmoor";
inline const std::string kFixtures =
    std::string(VESK_SOURCE_DIR) + "/tests/converters/pennmoor/fixtures";

// A folder of its own under the temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pennmoor_test.XXXXXX").string();
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The names in folder, sorted.
inline std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One package member: its name and its data, written repeats times over
// (for members far larger than the test wants to hold in memory).
struct Member {
  std::string name;
  std::string data;
  size_t repeats = 1;
};

// Writes a ZIP archive holding the members, deflated at level (0: stored).
// False on a failure.
inline bool WritePackage(const std::string& path, const std::vector<Member>& members,
                         int level = Z_DEFAULT_COMPRESSION) {
  const int method = level == 0 ? 0 : Z_DEFLATED;
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  bool ok = true;
  for (const Member& member : members) {
    zip_fileinfo info = {};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 4;
    info.tmz_date.tm_mday = 17;
    info.tmz_date.tm_hour = 12;
    ok = ok && zipOpenNewFileInZip64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, method, level, 1) == ZIP_OK;
    for (size_t i = 0; ok && i < member.repeats; ++i)
      ok = zipWriteInFileInZip(zip, member.data.data(),
                               static_cast<unsigned>(member.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

struct RunResult {
  int status = -1;     // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error
};

// Runs program with args (no shell) in folder and collects what it prints.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder) {
  RunResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char block[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], block, sizeof(block))) > 0)
    result.output.append(block, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

inline RunResult RunPennmoor(const std::vector<std::string>& args, const std::string& folder) {
  return RunProgram(kProgram, args, folder);
}

// A document.xml with the given body.
inline std::string WordDocument(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" + body + "</w:body></w:document>";
}

// A paragraph of one run.
inline std::string WordParagraph(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

inline std::string CoreProperties(const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + elements + "</cp:coreProperties>";
}

}  // namespace pennmoor_test

#endif  // VESK_TESTS_CONVERTERS_PENNMOOR_PENNMOOR_FIXTURE_H_
