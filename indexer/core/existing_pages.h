// The pages of an index in the output folder, read back from its page-data
// and page-info files (layouts in index_format.h): the step the sitemaps, the
// page deletion and the page-data load share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "indexer/core/index_format.h"

// One page: its record head and its page-data line.
struct ExistingPage {
  uint32_t number = 0;   // index of its PageInfoRecord
  PageInfoHead head{};
  std::string line;      // the PageDataLine without its line end

  // A page of its own that was not deleted: a page-data offset other than 0
  // and a date other than kPageInfoNoDate (a recommended link's record).
  bool Live() const;
  // The page's URL: its own URL (the fifth field, a frame's page) when the
  // line has one, else the result URL (the first field); entities decoded.
  std::string Url(bool utf8) const;
  // Field i (0 URL, 1 title, 2 description, 3 image URL) as stored.
  std::string Field(int i) const;
};

// Walks the two files in step: the n-th page-data line after the header
// belongs to the n-th record. Opening logs which file could not be opened.
class ExistingPageReader {
 public:
  ExistingPageReader() = default;
  ~ExistingPageReader();
  ExistingPageReader(const ExistingPageReader&) = delete;
  ExistingPageReader& operator=(const ExistingPageReader&) = delete;

  // Opens vesk_pagedata.vdat and vesk_pageinfo.vdat of #OUTDIR and reads the
  // header line. False after the failure was logged.
  bool Open();
  // The next page; false at the end of either file or at a record whose
  // size is impossible (a damaged file ends the walk).
  bool Next(ExistingPage* page);

 private:
  FILE* data_ = nullptr;
  FILE* info_ = nullptr;
  char* buffer_ = nullptr;
  size_t bufferSize_ = 0;
  uint32_t next_ = 0;
};
