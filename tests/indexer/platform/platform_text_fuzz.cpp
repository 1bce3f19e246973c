// Feeds page-like text to the entity decoders, the line reader and the
// wildcard matchers: no read or write outside the text, no NUL or marker
// byte 1 to 4 from a numeric reference, and the kept length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

namespace {

// Bytes below 0x80 are stepped over one at a time because DecodeUtf8 returns 0 for them as well as
// for broken sequences. Empty text counts as valid.
bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = DecodeUtf8(text.c_str() + i, text.size() - i, nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

// Bit 0 of the first byte picks the UTF-8 or 8-bit mode and the rest is the text, so one corpus
// reaches both modes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  // Going through c_str() ends the text at its first NUL, so text.size() equals its strlen, which
  // the length checks below rely on. raw keeps all bytes for the line reader.
  std::string text = raw.c_str();
  // Control bytes that the page itself holds are not of interest here.
  for (char& c : text) {
    if (c >= 1 && c <= 4) c = ' ';
  }

  std::string shortened = text;
  DecodeEntities(&shortened[0], utf8);
  size_t decodedLength = std::strlen(shortened.c_str());
  if (decodedLength > text.size()) std::abort();
  for (size_t i = 0; i < decodedLength; ++i) {
    if (shortened[i] >= 1 && shortened[i] <= 4) std::abort();
  }

  // UTF-8 text stays UTF-8.
  if (utf8 && ValidUtf8(text) && !ValidUtf8(shortened.c_str())) std::abort();

  std::string kept = text;
  DecodeEntitiesKeepLength(&kept[0], utf8);
  if (std::strlen(kept.c_str()) != text.size()) std::abort();
  for (char c : kept) {
    // Only 3 and 4 are errors here: 1 and 2 are the markers that DecodeEntitiesKeepLength itself
    // writes as padding.
    if (c == 3 || c == 4) std::abort();
  }

  if (utf8 && ValidUtf8(text)) {
    std::string withoutMarkers = kept;
    StripMarkerBytes(&withoutMarkers[0]);
    if (!ValidUtf8(withoutMarkers.c_str())) std::abort();
  }

  std::string trimmed = text;
  TrimString(&trimmed[0], "\"'");
  std::string collapsed = text;
  CollapseSlashes(&collapsed[0]);
  CodePageFromCharset(text.c_str());
  CodePageFromQuotedCharset(text.c_str(), utf8);
  MatchesPrefixList(text.c_str(), "http://;https://;;");

  size_t half = text.size() / 2;
  std::string pattern = text.substr(0, half);
  std::string subject = text.substr(half);
  WildcardMatch(subject.c_str(), pattern.c_str(), utf8, '|');
  WildcardMatchAnchored(subject.c_str(), pattern.c_str());
  std::string replaced = subject;
  // The 64 added zero bytes are room to grow, since "xyz" is longer than the one or two bytes it
  // replaces.
  replaced.resize(subject.size() + 64);
  if (!pattern.empty()) {
    ReplaceString(pattern.substr(0, 2).c_str(), "xyz", &replaced[0], false, replaced.size());
    if (std::strlen(replaced.c_str()) >= replaced.size()) std::abort();
  }

  // The stream is opened for reading only, so the const_cast leads to no write. An empty raw may
  // give a null stream, which skips the loop.
  FILE* file = fmemopen(const_cast<char*>(raw.data()), raw.size(), "rb");
  if (file != nullptr) {
    // The limit of 32 passed below leaves out the terminator, hence 33 bytes.
    char line[33];
    uint32_t status = 0;
    while (ReadTextLineEx(line, 32, file, utf8, &status) != nullptr) {
      if (std::strlen(line) > 32) std::abort();
    }
    std::fclose(file);
  }
  return 0;
}
