// Files of the tests: one private temporary folder and whole-file reading and
// writing, shared by every test folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vesk_test {

// The whole file at path ("" when it cannot be read); *exists (optional)
// tells whether it could be opened.
inline std::string ReadWholeFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists != nullptr) *exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A project id (-p) for the engines of one test process, 10 to 249: tests
// run in parallel and shared-memory keys keep only 16 bits of a key file's
// inode, so engines of different copies need ids of their own.
inline int TestProjectId() { return 10 + static_cast<int>(getpid() * 7 % 240); }

// Replaces the file at path with bytes.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A private folder under /tmp that lives as long as the object; removed with
// everything below it, also what a test made unreadable.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vesk_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made != nullptr ? made : "/tmp/vesk_test_failed";
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return root_; }
  // The path of relative below the folder (nothing is made).
  std::string File(const std::string& relative) const { return root_ + "/" + relative; }
  // Writes a file below the folder (making its folders); its full path.
  std::string Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    WriteWholeFile(path.string(), content);
    return path.string();
  }
  // Makes a folder below the folder; its full path.
  std::string Folder(const std::string& relative) const {
    std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path);
    return path.string();
  }

 private:
  std::string root_;
};

}  // namespace vesk_test
