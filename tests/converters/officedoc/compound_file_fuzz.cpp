// Any bytes: the compound-file reader opens or refuses them, and every
// stream of a file it opens reads in full; the property-set parsers take the
// same bytes as a property stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "converters/officedoc/compound_file.h"
#include "converters/officedoc/office_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::cfb::Storage storage(std::vector<uint8_t>(data, data + size));
  if (storage.Open()) {
    uint8_t buffer[4096];
    for (const std::string& path : storage.StreamPaths()) {
      vesk::cfb::Stream stream(&storage, path);
      uint64_t total = 0;
      size_t n;
      while ((n = stream.Read(buffer, sizeof buffer)) > 0) total += n;
      if (total != stream.Size()) __builtin_trap();
    }
  }
  vesk::officedoc::SummaryInfo summary;
  vesk::officedoc::OfficeDoc::ReadSummaryInfo(data, size, &summary);
  vesk::officedoc::DocumentSummaryInfo docSummary;
  vesk::officedoc::OfficeDoc::ReadDocumentSummaryInfo(data, size, &docSummary);
  return 0;
}
