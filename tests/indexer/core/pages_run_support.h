// An offline-style indexing run for the page and writer tests: default
// settings in a temporary output folder, index set-up, pages fed through
// page indexing and the page records exactly as the acquisition code does,
// the index writers, and readers of the files they wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/shared_text.h"
#include "tests/support/capture_logger.h"
#include "tests/support/test_files.h"
#include "tests/support/test_settings.h"

// One word-map entry as the file holds it.
struct MapEntry {
  int score;
  int flags;
  uint32_t page;
  uint64_t position;
};

class PageRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vesk_test::UseTestSettings(folder_.Path());
    SetActiveLogger(&logger_);
    SetStopFlag(0);
    InitWordPositionWeights();
  }

  void TearDown() override {
    if (started_) CleanUpIndexData();
    started_ = false;
    FreeConfigLists();
    FreeWordPositionWeights();
    SetActiveLogger(nullptr);
  }

  void Start() {
    InitIndexDataTable();
    started_ = true;
  }

  // One page as the acquisition code handles it; false when it was rejected.
  bool Page(const std::string& url, const std::string& text, int32_t type = FILETYPE_HTML,
            int64_t date = -1) {
    ResetPage(url.c_str());
    buffer_.assign(text.begin(), text.end());
    buffer_.push_back('\0');
    buffer_.push_back('\0');
    PageInput page;
    page.url = url.c_str();
    page.text = buffer_.data();
    page.length = text.size();
    page.textType = type;
    page.documentType = type;
    page.fileSize = static_cast<uint32_t>(text.size());
    page.date = date;
    return IndexPage(page);
  }

  bool Finish() { return WriteIndexFiles(folder_.Path().c_str()); }

  std::string Path(const std::string& name) const { return folder_.File(name); }

  std::string Read(const std::string& name) const {
    return vesk_test::ReadWholeFile(Path(name));
  }

  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Dictionary: per ID the base word, its row offset and its variants.
  struct DictEntry {
    std::string text;
    long long offset;
    std::vector<std::string> variants;
  };
  std::vector<DictEntry> Dictionary() const {
    std::vector<DictEntry> entries;
    std::vector<std::string> lines = Lines(kDictionaryTempName);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      DictEntry entry;
      if (i < 2) {
        entry.text = "";
        entry.offset = -1;
        entries.push_back(entry);
        continue;
      }
      size_t blank = line.find(' ', 1);
      entry.text = line.substr(0, blank);
      std::istringstream rest(line.substr(blank));
      int variants = 0;
      rest >> entry.offset >> variants;
      for (int v = 0; v < variants && i + 1 < lines.size(); ++v) entry.variants.push_back(lines[++i]);
      entries.push_back(entry);
    }
    return entries;
  }

  // The page text as tokens: words by their surface form, punctuation as
  // "c/set", "|" for a block end and "#T" for the title marker.
  std::vector<std::string> Tokens() const {
    std::vector<DictEntry> dictionary = Dictionary();
    std::string text = Read(kPageTextTempName);
    std::vector<std::string> tokens;
    const size_t n = static_cast<size_t>(g_IndexRun.dictIdLen);
    for (size_t at = 0; at + n <= text.size(); at += n) {
      const uint8_t* record = reinterpret_cast<const uint8_t*>(text.data() + at);
      uint64_t id = UnpackInteger(record, static_cast<int>(n - 1));
      int variant = record[n - 1];
      if (id == kWordIdTitleEnd) tokens.push_back("#T");
      else if (id == kWordIdBlockEnd) tokens.push_back("|");
      else if (id < static_cast<uint64_t>(kFirstWordId)) {
        int set = static_cast<int>(id - kFirstPunctuationId) / kPunctuationSetSize;
        tokens.push_back(dictionary[id].text + "/" + std::to_string(set));
      } else if (id < dictionary.size()) {
        const DictEntry& e = dictionary[id];
        tokens.push_back(variant == 0 || variant > static_cast<int>(e.variants.size())
                             ? e.text
                             : e.variants[static_cast<size_t>(variant - 1)]);
      } else {
        tokens.push_back("?");
      }
    }
    return tokens;
  }

  // Tokens of the first text block (a page's body).
  std::vector<std::string> BodyTokens() const {
    std::vector<std::string> all = Tokens();
    std::vector<std::string> body;
    for (const std::string& t : all) {
      if (t == "|") break;
      body.push_back(t);
    }
    return body;
  }

  // The word map row of a word.
  std::vector<MapEntry> Row(const std::string& word) const {
    std::vector<MapEntry> row;
    long long offset = -1;
    for (const DictEntry& e : Dictionary()) {
      if (e.text == word) offset = e.offset;
    }
    if (offset < 0) return row;
    std::string map = Read(kWordmapTempName);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(map.data()) + offset;
    uint64_t count = UnpackInteger(base, 4);
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = base + 4 + i * 10;
      row.push_back(MapEntry{e[0], e[1], static_cast<uint32_t>(UnpackInteger(e + 2, 3)),
                             UnpackInteger(e + 5, 5)});
    }
    return row;
  }

  // Page records of vesk_pageinfo, split by their size fields.
  std::vector<std::string> PageRecords() const {
    std::string info = Read(kPageInfoTempName);
    std::vector<std::string> records;
    size_t at = 0;
    while (at + 2 <= info.size()) {
      size_t size = static_cast<size_t>(
          UnpackInteger(reinterpret_cast<const uint8_t*>(info.data() + at), 2));
      if (size < 2 || at + size > info.size()) break;
      records.push_back(info.substr(at, size));
      at += size;
    }
    return records;
  }

  CaptureLogger logger_;
  vesk_test::TempFolder folder_;
  bool started_ = false;
  std::vector<char> buffer_;
};

inline std::string Join(const std::vector<std::string>& tokens) {
  std::string all;
  for (const std::string& t : tokens) all += (all.empty() ? "" : " ") + t;
  return all;
}
