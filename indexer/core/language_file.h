// Language files (lang/*.vlang): the 49 texts of the search page.
//
// A file is UTF-16LE (it begins with FF FE; its lines are converted to
// UTF-8), UTF-8 (EF BB BF) or 8-bit text in the index's code page (no
// byte-order mark). A line shorter than 2 bytes or beginning with '#' is a
// comment; an entry line holds "STR_" somewhere: the name runs from there to
// the first '=' (no blanks around it), the text from after that '=' to the
// end of the line. Lines are read up to kLanguageLineMax bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class LanguageFile {
 public:
  // One entry line, in file order.
  struct Entry {
    std::string name;  // at most kLanguageNameMax characters
    std::string text;  // at most kLanguageTextMax characters
    int32_t slot;      // LanguageStringSlot, or -1 for a name that is none of the 49
  };

  enum class Result {
    Ok,            // read to its end (entries may still be missing)
    OpenFailed,    // the file cannot be opened
    Empty,         // not even one line could be read
    ReadFailed,    // a read error before the end
  };

  LanguageFile() = default;
  virtual ~LanguageFile() = default;

  // Reads the whole file; previous entries are dropped first.
  Result Load(const char* path);
  // As Load, from a stream positioned at its start (not closed here).
  Result Read(FILE* file);

  const std::vector<Entry>& Entries() const { return entries_; }
  // Entries whose name is one of the 49 (repeated names count each time).
  int32_t ValidCount() const;

  // Splits one entry line into name and text. False for a comment line or a
  // line without "STR_".
  static bool ParseLine(const char* line, Entry* entry);

 private:
  std::vector<Entry> entries_;
};

// Path of the language file: #VLANGFILE when it holds '/', else the lang
// folder of the program folder and #VLANGFILE.
std::string LanguageFilePath();

// Reads the language file and writes one text setting per valid entry, in
// file order, with WriteSettingString. Logs a warning for each unknown name.
// 1 when every one of the 49 texts was written; 0 when the file could not be
// opened or read, or lacks a text (logged, naming the missing texts): such
// settings would make the search program refuse the index.
int32_t WriteLanguageStrings(FILE* file);
