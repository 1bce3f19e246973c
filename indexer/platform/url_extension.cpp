/*
 * Extracts the dotted extension from URLs and local paths into a caller's buffer. The two URL
 * functions share one search that yields an offset and length, while the file variant searches the
 * last path component itself; all finish in the same truncating copy.
 */
#include "indexer/platform/url_extension.h"

#include <cstring>

namespace {

// Start and length of the extension in text (see GetUrlExtension); false
// when there is none.
bool FindExtension(const char* text, size_t* start, size_t* length) {
  if (text == nullptr || *text == '\0') return false;
  const char* query = std::strchr(text, '?');
  size_t end = query != nullptr ? static_cast<size_t>(query - text) : std::strlen(text);
  size_t dot = end;
  for (size_t i = end; i > 0; --i) {
    if (text[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  // A found '.' lies below end, so equality means none was found.
  if (dot == end) return false;
  for (size_t i = dot + 1; i < end; ++i) {
    if (text[i] == '/' || text[i] == '\\' || text[i] == '#') return false;
  }
  *start = dot;
  *length = end - dot;
  return true;
}

void CopyBounded(char* out, size_t outSize, const char* text, size_t length) {
  // Needs outSize of at least 1, or the subtraction wraps; callers check this first.
  if (length >= outSize) length = outSize - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

}  // namespace

bool GetUrlExtension(const char* text, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  size_t start = 0, length = 0;
  if (!FindExtension(text, &start, &length)) return false;
  CopyBounded(out, outSize, text + start, length);
  return true;
}

bool GetUrlExtensionCut(char* text, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  size_t start = 0, length = 0;
  if (!FindExtension(text, &start, &length)) return false;
  size_t cut = std::strcspn(text + start, ";=,");
  // The scan may run into the query: "/a.asp?x=1" gives cut 6 against length 4, so ".asp" stays
  // whole.
  if (cut < length) {
    length = cut;
    if (std::strchr(text, '?') == nullptr) text[start + cut] = '\0';
  }
  CopyBounded(out, outSize, text + start, length);
  return true;
}

bool GetFileExtension(const char* path, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  *out = '\0';
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  // Keeps a directory's '.' out: "/v1.2/readme" has no extension.
  const char* own = slash != nullptr ? slash + 1 : path;
  const char* dot = std::strrchr(own, '.');
  if (dot == nullptr) return false;
  CopyBounded(out, outSize, dot, std::strlen(dot));
  return true;
}
