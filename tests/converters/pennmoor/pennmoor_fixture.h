// Support for the pennmoor tests, on the converter tests' helpers: packages
// written with minizip's zip writer and runs of the real converter program.
#pragma once

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/converters/support/converter_run.h"

namespace pennmoor_test {

namespace fs = std::filesystem;

inline const std::string kProgram = vesk::testing::PluginPath("pennmoor");
inline const std::string kFixtures =
    std::string(VESK_SOURCE_DIR) + "/tests/converters/pennmoor/fixtures";

using vesk::testing::ReadWholeFile;
using vesk::testing::ScratchFolder;
using vesk::testing::WriteWholeFile;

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
  std::string output;  // standard output, then standard error
};

// Runs program with args (no shell); its scratch files go to folder.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const ScratchFolder& folder) {
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  vesk::testing::ProgramRun run = vesk::testing::RunProgram(command, folder);
  return {run.exitCode, run.out + run.err};
}

inline RunResult RunPennmoor(const std::vector<std::string>& args, const ScratchFolder& folder) {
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
