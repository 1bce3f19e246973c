// Line source of the configuration reader: one line at a time from an open
// configuration file, 8-bit (UTF-8 files too) or UTF-16LE converted to UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A failure of a configuration load: the message is logged by the reader.
struct ConfigLoadError {
  std::string message;
};

class ConfigLineReader {
 public:
  // Longest line, in bytes, without its line end.
  static constexpr int32_t kMaxLineLength = 4365;

  ConfigLineReader(FILE* file, bool utf16) : file_(file), utf16_(utf16) {}

  // The next line without its line end, or null at the end of the file.
  // The text stays valid until the next call. Throws ConfigLoadError for a
  // line longer than kMaxLineLength or for text that is not valid UTF-16.
  const char* Next();
  // True when the file has nothing more to read.
  bool AtEnd() const;
  // Number of the line last returned (the version line is 1).
  int32_t LineNumber() const { return lineNumber_; }
  bool Utf16() const { return utf16_; }

 private:
  FILE* file_;
  bool utf16_;
  int32_t lineNumber_ = 0;
  char buffer_[kMaxLineLength + 1] = {};
};
