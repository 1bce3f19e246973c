// Feeds outside text to the URL functions: every call must stay inside its
// buffers, terminate its output and keep the length contract.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "indexer/platform/url_path.h"

namespace {

void CheckOutput(HRESULT hr, const char* out, uint32_t length, uint32_t size) {
  if (hr == S_OK) {
    if (std::strlen(out) != length || length >= size) std::abort();
  } else if (hr == E_POINTER) {
    if (length <= size) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t flags;
  std::memcpy(&flags, data, 4);
  uint8_t split = data[4];
  std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
  text = text.c_str();  // outside text ends at its first NUL
  size_t cut = text.empty() ? 0 : split % (text.size() + 1);
  std::string base = text.substr(0, cut);
  std::string relative = text.substr(cut);

  char out[kMaxUrl];
  const uint32_t sizes[] = {kMaxUrl, 64, 1};
  for (uint32_t outSize : sizes) {
    uint32_t length = outSize;
    HRESULT hr = UrlCanonicalizeA(text.c_str(), out, &length, flags);
    CheckOutput(hr, out, length, outSize);
    length = outSize;
    hr = UrlEscapeA(text.c_str(), out, &length, flags);
    CheckOutput(hr, out, length, outSize);
    length = outSize;
    hr = UrlCombineA(base.c_str(), relative.c_str(), out, &length, flags);
    CheckOutput(hr, out, length, outSize);
    std::string copy = text;
    length = outSize;
    hr = UrlUnescapeA(&copy[0], out, &length, flags & ~URL_UNESCAPE_INPLACE);
    CheckOutput(hr, out, length, outSize);
    length = outSize;
    hr = PathCreateFromUrlA(text.c_str(), out, &length, 0);
    CheckOutput(hr, out, length, outSize);
  }
  // An http(s) URL's canonical form is a fixed point: URL identities
  // (CRCs of canonical URLs) must not depend on how often a URL was
  // canonicalised.
  if (strncasecmp(text.c_str(), "http", 4) == 0 && PathIsURLA(text.c_str())) {
    for (uint32_t pass : {0u, static_cast<uint32_t>(URL_ESCAPE_UNSAFE)}) {
      char once[kMaxUrl];
      char twice[kMaxUrl];
      uint32_t onceLength = sizeof(once);
      uint32_t twiceLength = sizeof(twice);
      if (UrlCanonicalizeA(text.c_str(), once, &onceLength, pass) == S_OK) {
        if (UrlCanonicalizeA(once, twice, &twiceLength, pass) != S_OK) std::abort();
        if (std::strcmp(once, twice) != 0) std::abort();
      }
    }
  }

  // A link resolved against a page's URL is canonical already.
  {
    char joined[kMaxUrl];
    char again[kMaxUrl];
    uint32_t joinedLength = sizeof(joined);
    uint32_t againLength = sizeof(again);
    if (UrlCombineA("http://a.com/d/e/f.html?q=1#x", text.c_str(), joined, &joinedLength, 0) ==
            S_OK &&
        std::strncmp(joined, "http", 4) == 0) {
      if (UrlCanonicalizeA(joined, again, &againLength, 0) != S_OK) std::abort();
      if (std::strcmp(joined, again) != 0) std::abort();
    }
  }

  std::string copy = text;
  UrlUnescapeA(&copy[0], nullptr, nullptr, URL_UNESCAPE_INPLACE);
  if (copy.size() != text.size() || std::strlen(copy.c_str()) > text.size()) std::abort();

  char path[260];
  PathCombineA(path, base.c_str(), relative.c_str());
  if (std::strlen(path) >= sizeof(path)) std::abort();
  if (GetFolderPart(text.c_str(), out, (flags & 1) != 0) && std::strlen(out) >= kMaxUrl) {
    std::abort();
  }
  if (base.size() < 400) {
    // Only a plausible offline path: its URL stays within a URL buffer.
    std::memcpy(out, "x", 2);
    MakeUrlFromPath(out, relative.c_str(), base.c_str(), "/", (flags & 2) != 0);
    if (std::strlen(out) >= kMaxUrl) std::abort();
  }
  PathFindExtensionA(text.c_str());
  PathFindFileNameA(text.c_str());
  PARSEDURL parsed;
  parsed.cbSize = sizeof(parsed);
  ParseURLA(text.c_str(), &parsed);
  UrlIsA(text.c_str(), static_cast<int32_t>(split % 7));
  return 0;
}
