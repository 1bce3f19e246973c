/*
 * Hands the configuration reader one numbered line at a time from a file it neither opens nor
 * closes, and turns a cut line or broken UTF-16 into a ConfigLoadError that names the line.
 */
#include "indexer/engine/config_line_reader.h"

#include "indexer/platform/text_utils.h"

namespace {

std::string LineMessage(const char* what, int32_t line) {
  char text[160];
  snprintf(text, sizeof text, "%s (line %d)", what, line);
  return text;
}

}  // namespace

const char* ConfigLineReader::Next() {
  uint32_t status = 0;
  char* line = ReadTextLineEx(buffer_, kMaxLineLength, file_, utf16_, &status);
  if (line == nullptr) return nullptr;
  ++lineNumber_;
  if (status & kTextLineCut) {
    throw ConfigLoadError{LineMessage("Line too long in config file", lineNumber_)};
  }
  if (status & kTextLineBadUtf16) {
    throw ConfigLoadError{LineMessage("Invalid UTF-16 text in config file", lineNumber_)};
  }
  return line;
}

bool ConfigLineReader::AtEnd() const {
  if (feof(file_) || ferror(file_)) return true;
  // Peeks one byte and puts it back, since feof turns true only after a read has failed.
  int c = getc(file_);
  if (c == EOF) return true;
  ungetc(c, file_);
  return false;
}
