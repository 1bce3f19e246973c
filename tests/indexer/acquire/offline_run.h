// An offline run from end to end for the acquisition tests: `veskctl run`
// starts the real VeskEngine over a site tree in a private copy of the
// program folder; the run's log file and index files are read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"

namespace acquire_test {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using engine_test::RunToEnd;


inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A program folder copy with the magic database, a site tree and a run.
class OfflineRun {
 public:
  OfflineRun() {
    for (const char* name : {"vesk.mg", "vesk.mg.mgc"}) {
      fs::path from = fs::path(VESK_DIST_DIR) / name;
      if (fs::exists(from)) fs::copy_file(from, fs::path(copy_.Folder()) / name);
    }
  }
  // Empties the copy's plugins/: files that need a converter are then
  // indexed as a program folder without converters does.
  void WithoutConverters() const {
    fs::remove_all(copy_.Folder() + "/plugins");
    fs::create_directories(copy_.Folder() + "/plugins");
  }
  std::string Site() const { return copy_.Root() + "/site"; }
  std::string Out() const { return copy_.Root() + "/out"; }
  const ProgramFolderCopy& Copy() const { return copy_; }

  std::string Write(const std::string& relative, const std::string& content) const {
    fs::path path = fs::path(Site()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path.string();
  }

  // Runs `veskctl run` over the site with the extra configuration lines;
  // returns veskctl's exit code.
  int Run(const std::string& extra) {
    std::string config = copy_.WriteConfig("site.vcfg", extra);
    return RunToEnd(copy_.Veskctl(), {"run", config, "-p", copy_.IdText()}, &output_, 120000);
  }

  // The engine's log file text (all files in temp/).
  std::string Log() const {
    std::string text;
    for (const std::string& file : copy_.LogFiles()) text += vesk_test::ReadWholeFile(file);
    return text;
  }
  // An index file, under its final or its temporary name.
  std::string IndexFile(const std::string& stem) const {
    for (const char* ending : {".vdat", ".tmp"}) {
      std::string path = Out() + "/" + stem + ending;
      if (fs::exists(path)) return vesk_test::ReadWholeFile(path);
    }
    return "";
  }
  std::string PageData() const { return IndexFile("vesk_pagedata"); }
  bool HasIndexFile(const std::string& stem) const {
    return fs::exists(Out() + "/" + stem + ".vdat") || fs::exists(Out() + "/" + stem + ".tmp");
  }
  const std::string& Output() const { return output_; }

 private:
  ProgramFolderCopy copy_;
  std::string output_;
};

}  // namespace acquire_test
