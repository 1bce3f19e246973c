// A small index folder for the search program's tests, written with the
// index layouts of indexer/core/index_format.h and the settings keys of
// indexer/core/settings_format.h, and a runner that starts the real search
// program with a CGI environment.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/core/settings_format.h"
#include "indexer/platform/shared_text.h"

namespace search_test {

struct FixturePage {
  std::string url;
  std::string title;
  std::string description;
  std::string text;  // words separated by blanks; "," "." are punctuation
  uint32_t date = kPageInfoNoDate;
  uint8_t boost = 0;
  uint8_t fileType = 0;
  std::vector<int> categories;
  std::string metaBytes;  // the page's custom meta values, already encoded
};

inline FixturePage MakePage(const std::string& url, const std::string& title, const std::string& text) {
  FixturePage page;
  page.url = url;
  page.title = title;
  page.text = text;
  return page;
}

struct FixtureMetaField {
  int type;
  std::string name;
  int method;
  std::vector<std::string> options;
};

class IndexFixture {
 public:
  std::map<std::string, std::string> settings;  // key -> value as written
  std::vector<FixturePage> pages;
  std::vector<std::string> categories;
  std::vector<FixtureMetaField> metaFields;
  std::map<std::string, std::vector<std::string>> variants;  // word -> variants
  std::vector<std::string> skippedWords;  // dictionary words without a row
  int dictIdLen = 4;
  int languageStrings = STR_COUNT;
  std::string templateText =
      "<html><head><title>t</title></head><body>\n<!--VESKSEARCH-->\n</body></html>\n";

  IndexFixture() {
    Set("UseUTF8", "1");
    Set("Charset", "\"UTF-8\"");
    Set("MaxKeyWordLineLen", "256");
    Set("MaxMatches", "1000");
    Set("MaxContextSeeks", "500");
    Set("MaxSearchTime", "30");
    Set("MaxResultsPerQuery", "1000");
    Set("DictReservedLimit", "165");
    Set("ToLowerSearchWords", "1");
    Set("FormFormat", "1");
    Set("AllowExactPhrase", "1");
    Set("MaxContextKeywords", "3");
    Set("VeskInfo", "0");
    Set("Version", "\"Version 7.0 (Beta 8)\"");
  }

  void Set(const std::string& key, const std::string& value) { settings[key] = value; }

  int AddPage(FixturePage page) {
    pages.push_back(std::move(page));
    return static_cast<int>(pages.size()) - 1;
  }

  // Writes every file into folder (created when missing).
  void Write(const std::string& folder) const {
    mkdir(folder.c_str(), 0755);
    // Word IDs in order of first occurrence, then the skipped words.
    std::vector<std::string> words;
    std::map<std::string, int> ids;
    auto idOf = [&](const std::string& w) {
      auto it = ids.find(w);
      if (it != ids.end()) return it->second;
      int id = kFirstWordId + static_cast<int>(words.size());
      words.push_back(w);
      ids[w] = id;
      return id;
    };
    struct Occurrence {
      int count = 0;
      int64_t position = 0;
      uint8_t flags = 0;
    };
    std::vector<std::map<int, Occurrence>> perPage(pages.size());
    std::string pagetext;
    // As the indexer writes a page: the body, a block end, the title, a
    // block end, then ID 0, the page's last record.
    for (size_t p = 0; p < pages.size(); ++p) {
      std::vector<std::string> tokens = Tokens(pages[p].text);
      size_t bodyCount = tokens.size();
      for (const std::string& t : Tokens(pages[p].title)) tokens.push_back(t);
      for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        int id = Punctuation(t);
        if (id < 0) {
          id = idOf(t);
          Occurrence& o = perPage[p][id];
          if (o.count++ == 0) o.position = static_cast<int64_t>(pagetext.size());
          o.flags |= i < bodyCount ? 64 : 128;
        }
        AppendRecord(&pagetext, id, 0);
        if (i + 1 == bodyCount) AppendRecord(&pagetext, kWordIdBlockEnd, 0);
      }
      if (bodyCount == 0 || bodyCount < tokens.size()) AppendRecord(&pagetext, kWordIdBlockEnd, 0);
      AppendRecord(&pagetext, kWordIdTitleEnd, 0);
    }
    for (const std::string& w : skippedWords) idOf(w);

    // Rows in page order: walk the pages once, appending to each word's row.
    std::vector<std::string> rows(words.size());
    std::vector<uint32_t> counts(words.size(), 0);
    for (size_t p = 0; p < pages.size(); ++p) {
      for (const auto& item : perPage[p]) {
        size_t w = static_cast<size_t>(item.first - kFirstWordId);
        uint8_t entry[10];
        entry[0] = static_cast<uint8_t>(std::min(255, 10 * item.second.count));
        entry[1] = item.second.flags;
        PackInteger(p, entry + 2, 3);
        PackInteger(static_cast<uint64_t>(item.second.position), entry + 5, 5);
        rows[w].append(reinterpret_cast<char*>(entry), 10);
        ++counts[w];
      }
    }
    std::string wordmap;
    std::map<int, int64_t> offsets;
    for (size_t i = 0; i < words.size(); ++i) {
      int id = kFirstWordId + static_cast<int>(i);
      if (counts[i] == 0) {
        offsets[id] = -1;
        continue;
      }
      offsets[id] = static_cast<int64_t>(wordmap.size());
      uint8_t countBytes[4];
      PackInteger(counts[i], countBytes, 4);
      wordmap.append(reinterpret_cast<char*>(countBytes), 4);
      wordmap += rows[i];
    }

    std::string dictionary = std::string(kDictionaryMarkerLine) + kDictionaryMarkerLine;
    int64_t baseSize = kDictionaryBasewordBufferStart, variantSize = 0, variantLines = 0;
    for (int i = 0; i < kPunctuationSetCount * kPunctuationSetSize; ++i) {
      dictionary += std::string(1, PunctuationChar(i)) + kDictionaryNoRowSuffix + "\n";
      baseSize += 2;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      int id = kFirstWordId + static_cast<int>(i);
      auto v = variants.find(words[i]);
      size_t nv = v == variants.end() ? 0 : v->second.size();
      dictionary += words[i] + " " + std::to_string(offsets[id]) + " " + std::to_string(nv) + "\n";
      baseSize += static_cast<int64_t>(words[i].size()) + 1;
      for (size_t k = 0; k < nv; ++k) {
        dictionary += v->second[k] + "\n";
        variantSize += static_cast<int64_t>(v->second[k].size()) + 1;
        ++variantLines;
      }
    }

    std::string pagedata = kPageDataHeaderLine;
    std::string pageinfo;
    int numCats = static_cast<int>(categories.size());
    int catBytes = CategoryByteCount(numCats);
    for (const FixturePage& page : pages) {
      uint64_t lineOffset = pagedata.size();
      pagedata += page.url + "|" + page.title + "|" + page.description + "||\n";
      std::string record(kPageInfoHeadSize, '\0');
      uint8_t* head = reinterpret_cast<uint8_t*>(&record[0]);
      PackInteger(lineOffset, head + kPageInfoPageDataOffset, kPackedOffsetBytes);
      PackInteger(page.text.size(), head + kPageInfoFileSizeOffset, 4);
      PackInteger(page.date, head + kPageInfoDateOffset, 4);
      head[kPageInfoBoostOffset] = page.boost;
      head[kPageInfoFileTypeOffset] = page.fileType;
      if (numCats > 0) {
        std::string bits(static_cast<size_t>(catBytes), '\0');
        for (int c : page.categories) bits[static_cast<size_t>(c / 8)] |= static_cast<char>(1 << (c % 8));
        record += bits;
      }
      record += page.metaBytes;
      uint8_t size[2];
      PackInteger(record.size(), size, 2);
      record[0] = static_cast<char>(size[0]);
      record[1] = static_cast<char>(size[1]);
      pageinfo += record;
    }

    std::map<std::string, std::string> all = settings;
    auto setDefault = [&](const std::string& key, const std::string& value) {
      if (!all.count(key)) all[key] = value;
    };
    setDefault("DictIDLen", std::to_string(dictIdLen));
    setDefault("NumKeywords", std::to_string(kFirstWordId + static_cast<int>(words.size())));
    setDefault("NumVariants", std::to_string(variantLines));
    setDefault("NumPages", std::to_string(pages.size()));
    setDefault("PageInfoSize", std::to_string(pageinfo.size()));
    setDefault("OutputBasewordBufferSize", std::to_string(baseSize));
    setDefault("OutputVariantBufferSize", std::to_string(variantSize));
    std::string settingsText = "\n// WARNING: DO NOT EDIT THIS FILE.\n\n";
    for (const auto& kv : all)
      if (kv.first != "catnames" && kv.first != "metafields") settingsText += kv.first + " = " + kv.second + "\n";
    if (numCats > 0) {
      settingsText += "UseCats = 1\nNumCats = " + std::to_string(numCats) + "\nNumCatBytes = " +
                      std::to_string(catBytes) + "\ncatnames =\n";
      for (const std::string& c : categories) settingsText += c + "\n";
    }
    if (!metaFields.empty()) {
      settingsText += "UseMetaFields = 1\nNumMetaFields = " + std::to_string(metaFields.size()) +
                      "\nDisplayMetaFields = 1\nmetafields =\n";
      for (const FixtureMetaField& f : metaFields) {
        settingsText += std::to_string(f.type) + "\n" + f.name + "\n" + f.name + "\n" + f.name + "\n" +
                        std::to_string(f.method) + "\n" + std::to_string(f.options.size()) + "\n";
        for (const std::string& o : f.options) settingsText += o + "\n";
      }
    }
    for (int i = 0; i < languageStrings; ++i) {
      const char* name = kLanguageStringNames[i % STR_COUNT];
      settingsText += std::string(name) + " = \"" + (name + 4) + "\"\n";
    }
    if (!settings.count("-nosettings")) WriteFile(folder + "/" + kSettingsFileNames[3], settingsText);
    WriteFile(folder + "/" + kDictionaryFileName, dictionary);
    WriteFile(folder + "/" + kWordmapFileName, wordmap);
    WriteFile(folder + "/" + kPageTextFileName, pagetext);
    WriteFile(folder + "/" + kPageDataFileName, pagedata);
    WriteFile(folder + "/" + kPageInfoFileName, pageinfo);
    WriteFile(folder + "/search_template.html", templateText);
  }

  static void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }

 private:
  static std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
      if (c == ' ') {
        if (!current.empty()) out.push_back(current);
        current.clear();
      } else if (c == ',' || c == '.') {
        if (!current.empty()) out.push_back(current);
        current.clear();
        out.push_back(std::string(1, c));
      } else {
        current += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
    }
    if (!current.empty()) out.push_back(current);
    return out;
  }
  static char PunctuationChar(int i) { return "!#$%()*+,-./:;=?@[]^_`{}~"[i % 25]; }
  static int Punctuation(const std::string& t) {
    if (t == ",") return PunctuationWordId(0, 7);
    if (t == ".") return PunctuationWordId(0, 10);
    return -1;
  }
  void AppendRecord(std::string* out, int id, int variant) const {
    uint8_t bytes[4];
    PackInteger(static_cast<uint64_t>(id), bytes, dictIdLen - 1);
    bytes[dictIdLen - 1] = static_cast<uint8_t>(variant);
    out->append(reinterpret_cast<char*>(bytes), static_cast<size_t>(dictIdLen));
  }
};

struct CgiRun {
  int status = -1;   // exit status, or 128 + signal
  std::string out;   // standard output
};

// Runs the search program with argv[0] inside folder, the given environment
// (nothing else inherited) and standard input.
inline CgiRun RunSearchProgram(const std::string& folder, const std::vector<std::string>& env,
                               const std::string& input = "",
                               const std::vector<std::string>& args = {}) {
  std::string program = std::string(VESK_DIST_DIR) + "/scripts/CGI/Quellith.cgi";
  std::string argv0 = folder + "/search.cgi";
  int in[2], out[2];
  CgiRun run;
  if (pipe(in) != 0 || pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    envCopy.push_back("ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99");
    envCopy.push_back("UBSAN_OPTIONS=halt_on_error=1:exitcode=98");
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Write the body from a child of our own so a large body cannot deadlock.
  pid_t writer = fork();
  if (writer == 0) {
    close(out[0]);
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(in[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  waitpid(writer, nullptr, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline std::vector<std::string> GetEnv(const std::string& query) {
  return {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=" + query,
          "REMOTE_ADDR=127.0.0.1"};
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  char buffer[65536];
  size_t n;
  while (file && (n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  if (file) fclose(file);
  return text;
}

inline std::string TempFolder(const std::string& name) {
  std::string base = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vesk_search_" +
                     std::to_string(getpid()) + "_" + name;
  std::string cmd = "rm -rf '" + base + "'";
  if (system(cmd.c_str()) != 0) return base;
  mkdir(base.c_str(), 0755);
  return base;
}

}  // namespace search_test
