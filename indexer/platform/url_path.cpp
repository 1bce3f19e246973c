/*
 * Parses, escapes, canonicalises and joins URLs, and converts between URLs, local paths and text
 * encodings. The helpers in the unnamed namespace build new strings, and most public functions
 * check their arguments, call one helper and hand its string to WriteResult, which applies the
 * buffer contract. Because the text is complete before out is touched, such a function can write
 * over its own input. Canonicalize is the centre: it splits a URL into scheme, host, path and
 * tail, resolves the path with SimplifyPath and may finish with EscapeText. UrlCombineA runs it on
 * both inputs and again on the joined text, and MakeUrlFromPath ends with it. No mutable state is
 * shared, so calls may come in any order.
 */
#include "indexer/platform/url_path.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/win32_file_api.h"

namespace {

// Compares against ASCII ranges instead of using isalpha, so the result does not vary with the
// process locale.
inline bool IsAsciiAlpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
// In a URL '\' stands for '/' (as browsers read it); in a local path '/' is
// the only separator and '\' is a character of a name.
inline bool IsUrlSeparator(char c) { return c == '/' || c == '\\'; }
inline bool IsPathSeparator(char c) { return c == '/'; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Length of the scheme at the start of text (letters, digits and '-',
// ended by ':', at least two characters), or 0.
size_t SchemeLength(const char* text) {
  size_t n = 0;
  while (IsAsciiAlnum(static_cast<unsigned char>(text[n])) || text[n] == '-') ++n;
  // The minimum of two keeps a drive letter from being read as a scheme: "C:/x" stops with n = 1
  // and gives 0, while "mk:x" gives 2.
  return (n >= 2 && text[n] == ':') ? n : 0;
}
size_t SchemeLength(const std::string& text) { return SchemeLength(text.c_str()); }

// Returns the table index as the scheme number, so the order of kNames must match the values of
// UrlScheme. Entry 0 is null and stands for the unknown scheme; the search starts at 1 to avoid
// passing it to strlen.
uint32_t SchemeNumber(const char* scheme, size_t length) {
  static const char* const kNames[] = {
      nullptr, "ftp",   "http",   "gopher", "mailto",     "news",     "nntp",
      "telnet", "wais", "file",   "mk",     "https",      "shell",    "snews",
      "local",  "javascript",     "vbscript", "about",    "res",
  };
  for (uint32_t i = 1; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    // _strnicmp looks at the first length characters only, so the lengths must be equal too;
    // otherwise "http" would also match the start of "https".
    if (std::strlen(kNames[i]) == length && _strnicmp(scheme, kNames[i], length) == 0) return i;
  }
  return URL_SCHEME_UNKNOWN;
}

// An unlisted scheme and a missing one both give URL_SCHEME_UNKNOWN. Only *length tells them
// apart: it is 0 when there is no scheme, and callers test that instead of the number.
uint32_t SchemeOf(const std::string& url, size_t* length) {
  size_t n = SchemeLength(url);
  if (length != nullptr) *length = n;
  return n == 0 ? URL_SCHEME_UNKNOWN : SchemeNumber(url.c_str(), n);
}

// The text behind these schemes has no host or path structure, so Canonicalize leaves it without
// lower-casing or dot-segment handling.
bool IsOpaqueScheme(uint32_t scheme) {
  return scheme == URL_SCHEME_MAILTO || scheme == URL_SCHEME_SHELL ||
         scheme == URL_SCHEME_JAVASCRIPT || scheme == URL_SCHEME_VBSCRIPT ||
         scheme == URL_SCHEME_ABOUT;
}

// Writes result into out within *length bytes (see the header's contract).
HRESULT WriteResult(const std::string& result, char* out, uint32_t* length) {
  if (out == nullptr || length == nullptr) return E_INVALIDARG;
  // The terminator counts towards the space needed: a result of 10 characters needs *length to be
  // at least 11. On failure *length becomes 11 and the caller can retry with a buffer of that
  // size.
  if (result.size() + 1 > *length) {
    *length = static_cast<uint32_t>(result.size() + 1);
    return E_POINTER;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  *length = static_cast<uint32_t>(result.size());
  return S_OK;
}

// Makes a single pass, and decoded bytes are not looked at again: "%2541" becomes "%41", not "A".
// A '%' without two hexadecimal digits behind it is copied as it stands. The result is never
// longer than the input, which in-place unescaping relies on.
std::string UnescapeText(const std::string& text, bool stopAtExtraInfo) {
  std::string out;
  out.reserve(text.size());
  bool stopped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Once set, stopped stays set, so everything behind the first '#' or '?' is copied unchanged,
    // including later escapes.
    if (stopAtExtraInfo && (c == '#' || c == '?')) stopped = true;
    if (!stopped && c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter 'A'.
      char byte = static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      if (byte != '\0') {  // a NUL would cut the text
        out += byte;
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Length of a valid UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt(const std::string& text, size_t i, uint32_t* codePoint = nullptr) {
  return DecodeUtf8(text.c_str() + i, text.size() - i, codePoint);
}

// The flags UrlEscapeA accepts. A new escape flag must be added here as well, or the call is
// refused.
constexpr uint32_t kEscapeFlags = URL_ESCAPE_PERCENT | URL_ESCAPE_SEGMENT_ONLY |
                                  URL_DONT_ESCAPE_EXTRA_INFO | URL_ESCAPE_SPACES_ONLY |
                                  URL_ESCAPE_AS_UTF8 | URL_ESCAPE_BYTES_AS_THEY_ARE;

// '%', '/', '#' and '?' are absent because EscapeText decides on them from the flags and the
// scheme.
bool IsUnsafeAscii(unsigned char c) {
  return c == ' ' || c == '"' || c == '&' || c == '<' || c == '>' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
}

// Works in two modes. With URL_ESCAPE_SEGMENT_ONLY the text is one name, so '/', '#' and '?' are
// escaped wherever they stand. Otherwise it is a whole URL: the scheme is copied, its kind sets
// the switches below, and the loop escapes the rest up to the query or fragment.
std::string EscapeText(const std::string& url, uint32_t flags) {
  std::string out;
  out.reserve(url.size() * 3 / 2 + 8);
  // This flag overrides the others: spaces are replaced throughout the text, query and fragment
  // included, and nothing else changes.
  if (flags & URL_ESCAPE_SPACES_ONLY) {
    for (char c : url) {
      if (c == ' ') {
        out += "%20";
      } else {
        out += c;
      }
    }
    return out;
  }
  const bool segment = (flags & URL_ESCAPE_SEGMENT_ONLY) != 0;
  const bool asUtf8 = (flags & URL_ESCAPE_AS_UTF8) != 0;
  const bool escapePercent = (flags & URL_ESCAPE_PERCENT) != 0;
  bool stopAtHash = !segment;
  bool stopAtQuery = !segment;
  bool escapeSlash = segment;
  bool escapeHashQuery = segment;  // '#' and '?' themselves
  bool escapeHash = segment;
  bool slashesFromBackslash = false;
  size_t i = 0;
  std::string text = url;
  if (!segment) {
    size_t schemeLength = 0;
    uint32_t scheme = SchemeOf(text, &schemeLength);
    if (schemeLength > 0) {
      size_t rest = schemeLength + 1;
      bool restSlash = rest < text.size() && IsUrlSeparator(text[rest]);
      // The scheme and its ':' are copied untouched, and i moves behind them so that the loop does
      // not handle them again.
      out.append(text, 0, rest);
      i = rest;
      if (scheme == URL_SCHEME_HTTP || scheme == URL_SCHEME_HTTPS) {
        slashesFromBackslash = true;
        // Without a separator behind the ':' the rest is not taken as a hierarchy, and its slashes
        // are escaped: "http:a/b" becomes "http:a%2Fb".
        escapeSlash = !restSlash;
      } else if (scheme == URL_SCHEME_MAILTO) {
        escapeSlash = true;
        escapeHashQuery = true;
        // A mailto address has no query or fragment to spare, so the loop runs to the end and
        // escapes '#' and '?' too.
        stopAtHash = stopAtQuery = false;
      } else if (scheme == URL_SCHEME_FILE) {
        slashesFromBackslash = true;
        escapeHash = true;
        stopAtHash = false;
        size_t slashes = 0;
        while (i + slashes < text.size() && IsUrlSeparator(text[i + slashes])) ++slashes;
        size_t after = i + slashes;
        if (slashes == 2 && _strnicmp(text.c_str() + after, "localhost", 9) == 0 &&
            (after + 9 == text.size() || IsUrlSeparator(text[after + 9]))) {
          out += "///";
          // Steps over the 9 characters of "localhost" and the separator behind it, since the
          // "///" just written already holds that slash.
          i = after + 9 + (after + 9 < text.size() ? 1 : 0);
        } else if (slashes == 1 || slashes == 3) {
          out += "///";
          i = after;
        } else if (slashes == 2) {
          out += "//";
          i = after;
        }
      } else {
        // Here '\' does not count as a separator, unlike for http and file, because
        // slashesFromBackslash stays false for these schemes and a '\' is escaped.
        escapeSlash = !(rest < text.size() && text[rest] == '/');
      }
    }
  }
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c == '#' && stopAtHash) || (c == '?' && stopAtQuery)) {
      // The query or fragment is appended whole, its first character included, and is not escaped.
      out.append(text, i, std::string::npos);
      break;
    }
    // The change comes before the tests below, so a '\' follows the rule for '/' instead of being
    // escaped as an unsafe character.
    if (c == '\\' && slashesFromBackslash) c = '/';
    if (c < 0x80) {
      bool escape;
      if (IsAsciiAlnum(c)) {
        escape = false;
      } else if (c == '%') {
        escape = escapePercent;
      } else if (c == '/') {
        escape = escapeSlash;
      } else if (c == '#') {
        escape = escapeHashQuery || escapeHash;
      } else if (c == '?') {
        escape = escapeHashQuery;
      } else {
        escape = c < 0x20 || c == 0x7F || IsUnsafeAscii(c);
      }
      if (escape) {
        AppendPercentEscape(out, c);
      } else {
        out += static_cast<char>(c);
      }
    } else if (asUtf8) {
      size_t n = Utf8SequenceAt(text, i);
      if (n > 0) {
        for (size_t k = 0; k < n; ++k) AppendPercentEscape(out, static_cast<unsigned char>(text[i + k]));
        // The loop adds one more, so i lands on the byte behind the sequence.
        i += n - 1;
      } else if (flags & URL_ESCAPE_BYTES_AS_THEY_ARE) {
        AppendPercentEscape(out, c);  // another name if read as Latin-1
      } else {
        // Not UTF-8: an 8-bit (Latin-1) character, escaped as its UTF-8 form.
        AppendPercentEscape(out, static_cast<unsigned char>(0xC0 | (c >> 6)));
        // For the byte 0xE9 the line above gives 0xC0 | 3 = 0xC3 and this one 0x80 | 0x29 = 0xA9,
        // so the output is "%C3%A9".
        AppendPercentEscape(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
      }
    } else {
      AppendPercentEscape(out, c);
    }
  }
  return out;
}

// Resolves "." and ".." segments of a path (empty segments are kept). A
// ".." above the start of a rooted path is dropped; in a relative path it
// stays. The path of a URL has '/' or '\' separators, and one ending in "."
// or ".." ends in a separator ("/a/b/.." is the folder "/a/"); a local path
// has '/' separators only and ends with the folder's name ("/a/b/.." is
// "/a").
std::string SimplifyPath(const std::string& path, bool url) {
  if (path.empty()) return path;
  bool (*const IsSeparator)(char) = url ? IsUrlSeparator : IsPathSeparator;
  std::string root;
  size_t i = 0;
  if (IsSeparator(path[0])) {
    root = path.substr(0, 1);
    i = 1;
  }
  // Works as a stack: a name is pushed and ".." pops the last one. "/a/./b/../c" pushes a and b,
  // pops b, pushes c and gives "/a/c". The separator is stored with each segment so that a mix of
  // '/' and '\' survives.
  std::vector<std::pair<char, std::string>> segments;  // (separator before, segment)
  char separator = root.empty() ? '/' : root[0];
  bool trailing = false;
  while (true) {
    size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    std::string segment = path.substr(i, j - i);
    bool last = j >= path.size();
    if (segment == ".") {
      trailing = url || !last;
    } else if (segment == "..") {
      // A ".." already on the stack must not be popped by the next one, or "../../a" would
      // collapse to "a".
      if (!segments.empty() && segments.back().second != "..") {
        segments.pop_back();
      } else if (root.empty()) {
        segments.push_back({separator, segment});
      }
      trailing = url || !last;
    } else if (segment.empty() && last) {
      // An empty last segment means that the path ended in a separator. It is noted in trailing
      // instead of being pushed; empty segments inside the path are pushed and kept.
      trailing = true;
    } else {
      segments.push_back({separator, segment});
      trailing = false;
    }
    if (last) break;
    separator = path[j];
    i = j + 1;
  }
  std::string out = root;
  for (size_t k = 0; k < segments.size(); ++k) {
    if (k > 0) out += segments[k].first;
    out += segments[k].second;
  }
  // With no segments left nothing is added: a rooted path already has its slash in root, and
  // adding one to a relative path would make it rooted.
  if (trailing && !segments.empty()) out += separator;
  return out;
}

// Canonical form of url (the rules of UrlCanonicalizeA).
std::string Canonicalize(const std::string& input, uint32_t flags) {
  std::string url;
  url.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\r' && c != '\n') url += c;
  }
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.pop_back();
  if (url.size() >= 2 && url[1] == ':' && IsAsciiAlpha(static_cast<unsigned char>(url[0]))) {
    std::string path = url;
    std::replace(path.begin(), path.end(), '\\', '/');
    url = "file:///" + path;
  }
  // Unescaping before the split means that decoded characters take part in it: a "%3F" in the path
  // turns into a '?' that starts the query.
  if (flags & URL_UNESCAPE) url = UnescapeText(url, false);

  size_t schemeLength = 0;
  uint32_t scheme = SchemeOf(url, &schemeLength);
  std::string result;
  if (schemeLength == 0) {
    // No scheme: a relative URL or a path; only its path part is simplified.
    size_t end = url.find_first_of("?#");
    std::string path = url.substr(0, end);
    result = (flags & URL_DONT_SIMPLIFY) ? path : SimplifyPath(path, true);
    // Removing dot segments can leave a first segment with a colon
    // ("a/../http:x"): "./" in front keeps it a relative path, so that the
    // result is not read as a URL of that scheme when canonicalised again.
    if (result != path && SchemeLength(result) > 0) result.insert(0, "./");
    if (end != std::string::npos) result += url.substr(end);
  } else if (IsOpaqueScheme(scheme)) {
    result = url;
  } else {
    for (size_t k = 0; k < schemeLength; ++k) url[k] = LowerAscii(url[k]);
    // The remainder is cut in two: head holds host and path and is rewritten below, while tail
    // holds the query or fragment and is put back unchanged.
    std::string rest = url.substr(schemeLength + 1);
    // In a file URL '#' is part of the file name (the escape rules escape it).
    size_t extra = rest.find_first_of(scheme == URL_SCHEME_FILE ? "?" : "?#");
    std::string head = rest.substr(0, extra);
    std::string tail = extra == std::string::npos ? "" : rest.substr(extra);
    if (scheme == URL_SCHEME_HTTP || scheme == URL_SCHEME_HTTPS || scheme == URL_SCHEME_FILE ||
        scheme == URL_SCHEME_RES) {
      std::replace(head.begin(), head.end(), '\\', '/');
    }
    std::string authority;
    std::string path = head;
    bool hasAuthority = head.compare(0, 2, "//") == 0;
    if (hasAuthority) {
      size_t hostEnd = head.find('/', 2);
      authority = head.substr(0, hostEnd);
      path = hostEnd == std::string::npos ? "" : head.substr(hostEnd);
      // Lower-case the host (not the user information before an '@').
      size_t at = authority.rfind('@');
      // Starts behind the "//", or behind the last '@' if there is one: "//User@HOST" becomes
      // "//User@host".
      for (size_t k = (at == std::string::npos ? 2 : at + 1); k < authority.size(); ++k) {
        if (authority[k] == '%' && k + 2 < authority.size() &&
            HexDigitValue(authority[k + 1]) >= 0 && HexDigitValue(authority[k + 2]) >= 0) {
          k += 2;  // an escape keeps its upper-case digits
          continue;
        }
        authority[k] = LowerAscii(authority[k]);
      }
      if (path.empty() && authority.size() > 2) path = "/";
    }
    if (!(flags & URL_DONT_SIMPLIFY) && !path.empty() && IsUrlSeparator(path[0])) {
      path = SimplifyPath(path, true);
      // Without a host, a path must not begin with "//" (it would read as one).
      if (!hasAuthority && path.compare(0, 2, "//") == 0) path.insert(0, "/.");
    }
    result = url.substr(0, schemeLength + 1) + authority + path + tail;
  }
  // Only the UTF-8 flag is passed on. As URL_ESCAPE_PERCENT is absent, an escape already in the
  // URL stays "%20" and does not grow into "%2520".
  if (flags & URL_ESCAPE_UNSAFE) result = EscapeText(result, flags & URL_ESCAPE_AS_UTF8);
  return result;
}

}  // namespace

// Allocates nothing: pszProtocol and pszSuffix point into url, so they are valid only as long as
// that text is. They are not terminated at the parts' ends except for the suffix, so use the
// lengths.
HRESULT ParseURLA(const char* url, PARSEDURL* parsed) {
  if (url == nullptr || parsed == nullptr || parsed->cbSize != sizeof(PARSEDURL)) {
    return E_INVALIDARG;
  }
  size_t n = SchemeLength(url);
  if (n == 0) {
    parsed->pszProtocol = nullptr;
    return E_INVALIDARG;
  }
  parsed->pszProtocol = url;
  parsed->cchProtocol = static_cast<uint32_t>(n);
  parsed->pszSuffix = url + n + 1;
  parsed->cchSuffix = static_cast<uint32_t>(std::strlen(url + n + 1));
  parsed->nScheme = SchemeNumber(url, n);
  return S_OK;
}

bool PathIsURLA(const char* text) { return text != nullptr && SchemeLength(text) > 0; }

bool UrlIsA(const char* url, int32_t kind) {
  if (url == nullptr) return false;
  switch (kind) {
    case URLIS_URL:
      return PathIsURLA(url);
    // Text without a scheme is not opaque, hence the test of n.
    case URLIS_OPAQUE: {
      size_t n = SchemeLength(url);
      return n > 0 && IsOpaqueScheme(SchemeNumber(url, n));
    }
    case URLIS_FILEURL:
      return _strnicmp(url, "file:", 5) == 0;
    case URLIS_DIRECTORY: {
      size_t n = std::strlen(url);
      return n > 0 && IsUrlSeparator(url[n - 1]);
    }
    default:
      return false;
  }
}

HRESULT UrlUnescapeA(char* url, char* out, uint32_t* length, uint32_t flags) {
  if (url == nullptr) return E_INVALIDARG;
  // The result is held in its own string, so both ways of writing it below may overwrite url.
  std::string result = UnescapeText(url, (flags & URL_DONT_UNESCAPE_EXTRA_INFO) != 0);
  if (flags & URL_UNESCAPE_INPLACE) {
    std::memcpy(url, result.c_str(), result.size() + 1);  // never longer than url
    return S_OK;
  }
  return WriteResult(result, out, length);
}

HRESULT UrlEscapeA(const char* url, char* out, uint32_t* length, uint32_t flags) {
  if (url == nullptr || out == nullptr || length == nullptr) return E_INVALIDARG;
  // Unknown bits are refused before anything is written, so out and *length keep their values.
  if (flags & ~kEscapeFlags) return E_INVALIDARG;
  return WriteResult(EscapeText(url, flags), out, length);
}

HRESULT UrlCanonicalizeA(const char* url, char* out, uint32_t* length, uint32_t flags) {
  if (url == nullptr || out == nullptr || length == nullptr) return E_INVALIDARG;
  return WriteResult(Canonicalize(url, flags), out, length);
}

HRESULT UrlCombineA(const char* base, const char* relative, char* out, uint32_t* length,
                    uint32_t flags) {
  if (base == nullptr || relative == nullptr || out == nullptr || length == nullptr) {
    return E_INVALIDARG;
  }
  if (std::strlen(base) > kMaxUrlChars || std::strlen(relative) > kMaxUrlChars) {
    return E_INVALIDARG;
  }
  // Only these two flags apply to the separate inputs. Escaping waits for the joined URL, so that
  // the parts are compared and split unescaped.
  const uint32_t early = flags & (URL_DONT_SIMPLIFY | URL_UNESCAPE);
  std::string b = Canonicalize(base, early);
  // The relative URL keeps its "." and ".." until it is joined.
  std::string r = Canonicalize(relative, early | URL_DONT_SIMPLIFY);
  if (b.size() > kMaxUrlChars || r.size() > kMaxUrlChars) return E_INVALIDARG;

  std::string joined;
  size_t baseSchemeLength = 0;
  uint32_t baseScheme = SchemeOf(b, &baseSchemeLength);
  if (baseSchemeLength == 0) {
    // A base without a scheme gives nothing to resolve against, so the relative URL stands alone.
    joined = r;
  } else {
    const std::string schemePart = b.substr(0, baseSchemeLength + 1);  // "http:"
    const size_t restStart = baseSchemeLength + 1;
    const bool baseRestSlash = restStart < b.size() && b[restStart] == '/';
    size_t hostEnd = restStart;
    if (baseScheme == URL_SCHEME_MK) {
      // An mk URL has no "//" host; what ends at "::" takes the place of the host, and the path
      // begins behind it.
      size_t mk = b.find("::", restStart);
      hostEnd = mk == std::string::npos ? b.size() : mk + 2;
    } else if (b.compare(restStart, 2, "//") == 0) {
      size_t slash = b.find('/', restStart + 2);
      hostEnd = slash == std::string::npos ? b.size() : slash;
    }
    size_t pathEnd = b.find_first_of("?#", hostEnd);
    if (pathEnd == std::string::npos) pathEnd = b.size();
    size_t lastSlash = b.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
    size_t dirEnd = (lastSlash != std::string::npos && lastSlash >= hostEnd) ? lastSlash + 1
                                                                           : hostEnd;
    auto baseDirectoryPlus = [&](const std::string& tail) {
      std::string s = b.substr(0, dirEnd);
      if (s.empty() || s.back() != '/') s += '/';
      return s + tail;
    };

    size_t relSchemeLength = 0;
    SchemeOf(r, &relSchemeLength);
    if (r.empty()) {
      // An empty reference means the base document itself: its query is kept and its fragment
      // dropped.
      joined = b.substr(0, b.find('#', hostEnd));
    } else if (relSchemeLength == 0 && r[0] != ':') {
      // Canonicalize turns a plain drive path into a file URL, but it tests for one before
      // unescaping. With URL_UNESCAPE, "C%3A/x" therefore arrives here as "C:/x".
      if (r.size() >= 2 && r[1] == ':' && IsAsciiAlpha(static_cast<unsigned char>(r[0]))) {
        joined = "file:///" + r;
      } else if (r.compare(0, 2, "//") == 0) {
        // This test must come before the one for a single '/': "//other/x" names a new host and
        // takes only the scheme from the base.
        joined = schemePart + r;
      } else if (r[0] == '/') {
        joined = b.substr(0, hostEnd) + r;
      } else if (r[0] == '#') {
        joined = b.substr(0, b.find('#', dirEnd)) + r;
      } else if (r[0] == '?') {
        // A new query replaces the base's query and fragment but keeps its last path segment,
        // unlike a plain name, which replaces that segment.
        joined = b.substr(0, pathEnd) + r;
      } else if (!baseRestSlash && baseScheme != URL_SCHEME_MK) {
        // A base such as "news:x" has no folder, so the relative text follows the scheme directly.
        joined = schemePart + r;
      } else {
        joined = baseDirectoryPlus(r);
      }
    } else if (r[0] == ':') {
      joined = (flags & URL_PLUGGABLE_PROTOCOL) ? baseDirectoryPlus(r.substr(1)) : r;
    } else if (r.compare(0, baseSchemeLength + 1, schemePart) == 0) {
      std::string relRest = r.substr(baseSchemeLength + 1);
      if (relRest.compare(0, 2, "//") == 0) {
        joined = r;
      } else if (relRest.empty() || relRest[0] != '/') {
        joined = baseRestSlash ? baseDirectoryPlus(relRest) : r;
      } else {
        joined = b.substr(0, hostEnd) + ((flags & URL_PLUGGABLE_PROTOCOL) ? "/" : "") + relRest;
      }
    } else {
      joined = r;
    }
  }
  return WriteResult(Canonicalize(joined, flags & ~URL_FILE_USE_PATHURL), out, length);
}

HRESULT PathCreateFromUrlA(const char* url, char* path, uint32_t* length, uint32_t) {
  if (url == nullptr || path == nullptr || length == nullptr) return E_INVALIDARG;
  if (_strnicmp(url, "file:", 5) != 0) return E_INVALIDARG;
  std::string rest = url + 5;
  // Done before unescaping, so that a "%5C" still gives a '\' that belongs to a file name.
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (rest.compare(0, 2, "//") == 0) {
    rest.erase(0, 2);
    // The name must end there or be followed by '/', or a host such as "localhost2" would lose its
    // first 9 characters.
    if (_strnicmp(rest.c_str(), "localhost", 9) == 0 && (rest.size() == 9 || rest[9] == '/')) {
      rest.erase(0, 9);
    } else if (!rest.empty() && rest[0] != '/') {
      rest = "//" + rest;  // a host other than this one: a network path
    }
  }
  // "/C:/..." or "/C|/...": a drive path.
  if (rest.size() >= 3 && rest[0] == '/' && IsAsciiAlpha(static_cast<unsigned char>(rest[1])) &&
      (rest[2] == ':' || rest[2] == '|')) {
    rest.erase(0, 1);
  }
  if (rest.size() >= 2 && IsAsciiAlpha(static_cast<unsigned char>(rest[0])) && rest[1] == '|') {
    rest[1] = ':';
  }
  return WriteResult(UnescapeText(rest, false), path, length);
}

char* PathFindFileNameA(char* path) {
  // The cast selects the const overload; without it this function would call itself without end.
  return const_cast<char*>(PathFindFileNameA(static_cast<const char*>(path)));
}

const char* PathFindFileNameA(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    // A separator at the very end starts no new name, so "a/b/" gives "b/".
    if ((IsPathSeparator(*p) || *p == ':') && p[1] != '\0' && !IsPathSeparator(p[1])) name = p + 1;
  }
  return name;
}

char* PathFindExtensionA(char* path) {
  return const_cast<char*>(PathFindExtensionA(static_cast<const char*>(path)));
}

const char* PathFindExtensionA(const char* path) {
  if (path == nullptr) return nullptr;
  const char* dot = nullptr;
  const char* p = path;
  for (; *p != '\0'; ++p) {
    if (*p == '.') {
      dot = p;
    } else if (IsPathSeparator(*p) || *p == ' ') {
      // A dot before a separator or blank belongs to something earlier: "a.b/c" has no extension
      // and gives the terminator.
      dot = nullptr;
    }
  }
  return dot != nullptr ? dot : p;
}

char* PathCombineA(char* out, const char* folder, const char* file) {
  if (out == nullptr) return nullptr;
  // Emptied first so that each failure below leaves an empty string. As folder and file are read
  // afterwards, neither may be the out buffer.
  out[0] = '\0';
  if (folder == nullptr && file == nullptr) return nullptr;
  std::string dir = folder != nullptr ? folder : "";
  std::string name = file != nullptr ? file : "";
  bool drive = name.size() >= 2 && name[1] == ':' &&
               IsAsciiAlpha(static_cast<unsigned char>(name[0]));
  bool fullPath = !name.empty() && (IsPathSeparator(name[0]) || drive);
  std::string joined;
  if (fullPath || dir.empty()) {
    joined = name;
  } else {
    joined = dir;
    if (!name.empty()) {
      if (!IsPathSeparator(joined.back())) joined += '/';
      joined += name;
    }
  }
  std::string result = SimplifyPath(joined, false);
  // "a/.." resolves to nothing, which means the current folder. It is written as "." because an
  // empty out signals failure.
  if (result.empty() && !joined.empty()) result = ".";
  if (result.size() >= kMaxPath) return nullptr;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return out;
}

bool GetFolderPart(const char* text, char* out, bool useBackslash) {
  if (text == nullptr || out == nullptr) return false;
  std::string s = text;
  char separator = useBackslash ? '\\' : '/';
  // In a URL, a '/' of the query or fragment is no folder separator.
  size_t limit = PathIsURLA(text) ? s.find_first_of("?#") : std::string::npos;
  if (limit != std::string::npos) s.erase(limit);
  size_t last = s.rfind(separator);
  if (last != std::string::npos && last + 1 >= 8) s.erase(last + 1);
  if (s.empty() || s.back() != separator) s += separator;
  uint32_t length = kMaxUrl;
  if (s.size() > kMaxUrlChars) return false;
  return UrlCanonicalizeA(s.c_str(), out, &length, 0) == S_OK;
}

int32_t MultiByteToWideChar(uint32_t codePage, uint32_t, const char* text, int32_t, wchar_t* out,
                            int32_t outSize) {
  if (text == nullptr) return 0;
  std::wstring wide;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (codePage == CP_UTF8) {
    std::string s = text;
    for (size_t i = 0; i < s.size();) {
      uint32_t cp = 0;
      size_t n = Utf8SequenceAt(s, i, &cp);
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        wide += static_cast<wchar_t>(c);
        ++i;
      } else if (n == 0) {
        // Each undecodable byte becomes one U+FFFD and decoding resumes at the next byte, so a
        // broken sequence does not swallow the valid text behind it.
        wide += static_cast<wchar_t>(0xFFFD);
        ++i;
      } else {
        // One unit takes the whole code point, with no surrogate pairs, so code points above
        // U+FFFF need a wchar_t wider than 16 bits.
        wide += static_cast<wchar_t>(cp);
        i += n;
      }
    }
  } else {
    for (; *p != 0; ++p) wide += static_cast<wchar_t>(*p);
  }
  int32_t needed = static_cast<int32_t>(wide.size() + 1);
  // Tested before out, so a caller asking for the size may pass a null buffer.
  if (outSize == 0) return needed;
  if (out == nullptr || outSize < needed) return 0;
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = L'\0';
  return needed;
}

int32_t WideCharToMultiByte(uint32_t codePage, uint32_t, const wchar_t* text, int32_t, char* out,
                            int32_t outSize) {
  if (text == nullptr) return 0;
  std::string bytes;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    uint32_t cp = static_cast<uint32_t>(*p);
    if (codePage == CP_UTF8) {
      char buffer[4];
      size_t n = EncodeUtf8(cp, buffer);
      // A value that EncodeUtf8 cannot encode is replaced by U+FFFD, which takes three bytes and
      // fits the buffer.
      if (n == 0) n = EncodeUtf8(0xFFFD, buffer);
      bytes.append(buffer, n);
    } else {
      // Characters above 0xFF have no 8-bit form here and become '?', so this direction can lose
      // text.
      bytes += cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
  }
  int32_t needed = static_cast<int32_t>(bytes.size() + 1);
  if (outSize == 0) return needed;
  if (out == nullptr || outSize < needed) return 0;
  std::memcpy(out, bytes.c_str(), bytes.size() + 1);
  return needed;
}

bool MakeUrlFromPath(char* out, const char* path, const char* baseUrl, const char* startDir,
                     bool escapeUtf8, std::string* error) {
  if (out == nullptr || path == nullptr) return false;
  auto fail = [error](const char* text, const std::string& subject) {
    if (error != nullptr) *error = std::string(text) + " (" + subject + ")";
    return false;
  };
  const char* base = baseUrl != nullptr ? baseUrl : "";
  // This check comes before the first write, so out is still unchanged when it fails.
  if (std::strlen(path) + std::strlen(base) >= kMaxUrl) {
    return fail("Error: URL too long", path);
  }
  std::string result = base;
  std::memcpy(out, result.c_str(), result.size() + 1);

  // The file name, escaped, must fit 256 characters.
  const uint32_t flags =
      URL_ESCAPE_PERCENT | URL_ESCAPE_SEGMENT_ONLY |
      (escapeUtf8 ? URL_ESCAPE_AS_UTF8 | URL_ESCAPE_BYTES_AS_THEY_ARE : 0);
  char escaped[256];
  uint32_t escapedLength = sizeof(escaped);
  // A trial run to test the lengths: escaped is not used afterwards, and the name is escaped again
  // with its folders below. On success escapedLength excludes the terminator, so a name may take
  // up to 255 characters.
  if (UrlEscapeA(PathFindFileNameA(path), escaped, &escapedLength, flags) != S_OK ||
      escapedLength + result.size() > kMaxUrlChars) {
    return fail("Error: Escaped URL is too long to be valid", path);
  }

  std::replace(result.begin(), result.end(), '\\', '/');
  if ((result.empty() || result.back() != '/') && result.find('?') == std::string::npos) {
    result += '/';
  }
  std::string copy = path;
  std::string below;
  if (copy.compare(0, 2, "..") == 0) {
    below = copy.size() > 3 ? copy.substr(3) : "";
  } else if (copy[0] == '.') {
    below = copy.size() > 2 ? copy.substr(2) : "";
  } else {
    // Only the length of startDir is used and the text is not compared, so path must begin with
    // startDir. For "/data" and "/data/a/b" this leaves "/a/b".
    size_t skip = startDir != nullptr ? std::strlen(startDir) : 0;
    below = copy.size() > skip ? copy.substr(skip) : "";
  }
  // One leading separator is dropped: the base URL ends in one.
  if (!below.empty() && IsPathSeparator(below[0])) below.erase(0, 1);
  // Every folder name is escaped like the file name, so that a '#', '?',
  // '%' or '\' in a folder name stays part of the path.
  std::string relative;
  // Splits at '/' and adds the slashes back outside EscapeText, which in segment mode would turn
  // them into "%2F". "a#1/b c" becomes "a%231/b%20c".
  size_t start = 0;
  while (true) {
    size_t end = below.find('/', start);
    std::string segment = below.substr(start, end == std::string::npos ? end : end - start);
    relative += EscapeText(segment, flags);
    if (end == std::string::npos) break;
    relative += '/';
    start = end + 1;
  }

  if (result.size() + relative.size() >= kMaxUrl) {
    return fail("Error: Escaped URL is too long to be valid", relative);
  }
  result += relative;
  // The escapes made above survive this pass when the URL has a scheme, since it escapes no '%'
  // and unescapes nothing: "%23" stays "%23".
  uint32_t canonFlags = URL_ESCAPE_UNSAFE | (escapeUtf8 ? URL_ESCAPE_AS_UTF8 : 0);
  if (!PathIsURLA(result.c_str())) canonFlags |= URL_UNESCAPE;
  std::memcpy(out, result.c_str(), result.size() + 1);
  uint32_t length = kMaxUrlChars;
  // Reading and writing the same buffer works because Canonicalize finishes its own string before
  // WriteResult copies it to out.
  return UrlCanonicalizeA(out, out, &length, canonFlags) == S_OK;
}
