#include "indexer/engine/config_line_reader.h"

#include <cstring>

#include "indexer/platform/text_utils.h"

namespace {

std::string LineMessage(const char* what, int32_t line) {
  char text[160];
  snprintf(text, sizeof text, "%s (line %d)", what, line);
  return text;
}

}  // namespace

const char* ConfigLineReader::Next() {
  char* line = ReadTextLine(buffer_, kMaxLineLength, file_, nullptr, utf16_);
  if (line == nullptr) return nullptr;
  ++lineNumber_;
  if (!utf16_ && strlen(line) == static_cast<size_t>(kMaxLineLength)) {
    // The reader stopped at the limit: only a line end may follow.
    int c = getc(file_);
    while (c == '\r') c = getc(file_);
    if (c != '\n' && c != EOF) {
      throw ConfigLoadError{LineMessage("Line too long in config file", lineNumber_)};
    }
  }
  return line;
}

bool ConfigLineReader::AtEnd() const {
  if (feof(file_) || ferror(file_)) return true;
  int c = getc(file_);
  if (c == EOF) return true;
  ungetc(c, file_);
  return false;
}
