/*
 * Walks the text lines of one index file and the binary records of another in step, pairing them
 * purely by position. Open must succeed before Next is called, since it also consumes the header
 * line, which has no record. Next fills the caller's page with raw data; splitting and entity
 * decoding wait until Field or Url asks for them.
 */
#include "indexer/core/existing_pages.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "indexer/core/finalize.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

bool ExistingPage::Live() const {
  return UnpackInteger(head.pageDataOffset, kPackedOffsetBytes) != 0 &&
         UnpackInteger(head.date, 4) != kPageInfoNoDate;
}

// Skips i separators, then cuts at the next one or the line end. With '|' as separator, "a|b|c"
// gives "b" for 1 and "" for 3.
std::string ExistingPage::Field(int i) const {
  size_t start = 0;
  for (int k = 0; k < i; ++k) {
    size_t bar = line.find(kPageDataSeparator, start);
    if (bar == std::string::npos) return "";
    start = bar + 1;
  }
  size_t end = line.find(kPageDataSeparator, start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ExistingPage::Url(bool utf8) const {
  // A line ending in the separator has an empty last field, so the first field is used.
  size_t last = line.rfind(kPageDataSeparator);
  std::string url = last != std::string::npos && last + 1 < line.size() ? line.substr(last + 1)
                                                                          : Field(0);
  if (url.find('&') != std::string::npos) {
    // Decoding changes the text in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> text(url.begin(), url.end());
    text.push_back('\0');
    DecodeEntities(text.data(), utf8);
    url = text.data();
  }
  return url;
}

ExistingPageReader::~ExistingPageReader() {
  // Either file may still be null after a failed Open, and fclose must not get null.
  if (data_ != nullptr) fclose(data_);
  if (info_ != nullptr) fclose(info_);
  free(buffer_);
}

bool ExistingPageReader::Open() {
  std::string dataPath = OutputPath(kPageDataFileName);
  std::string infoPath = OutputPath(kPageInfoFileName);
  data_ = fopen(dataPath.c_str(), "r");
  if (data_ == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open or find existing pagedata file at: %s",
              dataPath.c_str());
    return false;
  }
  info_ = fopen(infoPath.c_str(), "rb");
  if (info_ == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open or find existing pageinfo file at: %s",
              infoPath.c_str());
    return false;
  }
  if (getline(&buffer_, &bufferSize_, data_) < 0) {
    LogPrintf(LOG_ERROR, "Failed to load in existing pagedata file at: %s", dataPath.c_str());
    return false;
  }
  return true;
}

bool ExistingPageReader::Next(ExistingPage* page) {
  ssize_t length = getline(&buffer_, &bufferSize_, data_);
  // A last line without its line end counts as cut off and ends the walk.
  if (length <= 0 || buffer_[length - 1] != '\n') return false;
  if (fread(&page->head, 1, sizeof page->head, info_) != sizeof page->head) return false;
  uint64_t size = UnpackInteger(page->head.recordSize, 2);
  if (size < sizeof page->head) return false;
  // The stored size includes the head, so only the remainder is skipped to reach the next record.
  if (size > sizeof page->head &&
      fseek(info_, static_cast<long>(size - sizeof page->head), SEEK_CUR) != 0) {
    return false;
  }
  // Deleted pages are counted too, which keeps the number equal to the record's position.
  page->number = next_++;
  page->line.assign(buffer_, static_cast<size_t>(length - 1));
  return true;
}
