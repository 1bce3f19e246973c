// URL and path functions: parsing, escaping, unescaping, canonicalising,
// combining, local paths, and the offline URL of a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "indexer/platform/url_path.h"

namespace {

// Each test feeds fixed inputs to the platform layer and compares the output text, the returned
// code and the in/out length with fixed values. Most walk a table of cases, and the wrappers
// Escape, Canonical and Combine turn a call into a string, with "<error>" for a result other than
// S_OK, so that a row is a plain comparison. Short buffers, refused flags and output written over
// the input have tests of their own. The URL calls take the buffer size in the length and, when it
// is too small, return E_POINTER with the size needed, terminator included. The tests share no
// state.
struct FlagCase {
  const char* input;
  uint32_t flags;
  const char* expected;
};

std::string Escape(const char* url, uint32_t flags, HRESULT* hr = nullptr) {
  char out[kMaxUrl];
  // The length is both input and output: the size of the buffer going in, the number of characters
  // coming out. It has to be set again before every call that reuses it.
  uint32_t length = sizeof(out);
  HRESULT result = UrlEscapeA(url, out, &length, flags);
  // Stored before the early return, so a caller can learn which code lies behind "<error>".
  if (hr != nullptr) *hr = result;
  // The buffer was never initialised and a failed call may leave it unwritten (EscapeErrors checks
  // that), so it must not be read here.
  if (result != S_OK) return "<error>";
  // On success the length leaves the terminator out. EXPECT rather than ASSERT, because a fatal
  // assertion cannot be used in a function that returns a value.
  EXPECT_EQ(length, std::strlen(out));
  return out;
}

// Works as Escape does but does not compare the length; CanonicalizeBoundsAndInPlace checks that.
std::string Canonical(const char* url, uint32_t flags, HRESULT* hr = nullptr) {
  char out[kMaxUrl];
  uint32_t length = sizeof(out);
  HRESULT result = UrlCanonicalizeA(url, out, &length, flags);
  if (hr != nullptr) *hr = result;
  if (result != S_OK) return "<error>";
  return out;
}

// Folds all failures into "<error>" and keeps no code, so a test using it can tell that a call
// failed but not why.
std::string Combine(const char* base, const char* relative, uint32_t flags = 0) {
  char out[kMaxUrl];
  uint32_t length = sizeof(out);
  if (UrlCombineA(base, relative, out, &length, flags) != S_OK) return "<error>";
  return out;
}

TEST(PlatformUrl, ParseAndClassify) {
  PARSEDURL parsed;
  // The caller states the size of the structure before the call. The case with 7 further down is
  // refused although its URL is valid.
  parsed.cbSize = sizeof(parsed);
  ASSERT_EQ(ParseURLA("https://a.com/x", &parsed), S_OK);
  EXPECT_EQ(parsed.nScheme, static_cast<uint32_t>(URL_SCHEME_HTTPS));
  // The scheme is counted without its colon, and the suffix starts just after the colon: "https"
  // gives 5 and the rest still begins with "//".
  EXPECT_EQ(parsed.cchProtocol, 5u);
  EXPECT_STREQ(parsed.pszSuffix, "//a.com/x");
  // A scheme that is not in the known list still parses with S_OK; only the number says it is
  // unknown.
  ASSERT_EQ(ParseURLA("x-custom:thing", &parsed), S_OK);
  EXPECT_EQ(parsed.nScheme, static_cast<uint32_t>(URL_SCHEME_UNKNOWN));
  // A single letter before the colon is a drive, not a scheme, so a Windows path is not taken for
  // a URL.
  EXPECT_EQ(ParseURLA("C:\\dir", &parsed), E_INVALIDARG);
  // The structure still held the pointer from the "x-custom:thing" call, so null here proves that
  // a failed parse clears it.
  EXPECT_EQ(parsed.pszProtocol, nullptr);
  EXPECT_EQ(ParseURLA("no scheme", &parsed), E_INVALIDARG);
  parsed.cbSize = 7;
  EXPECT_EQ(ParseURLA("http://a", &parsed), E_INVALIDARG);

  EXPECT_TRUE(UrlIsA("mailto:someone@example.com", URLIS_OPAQUE));
  // Schemes are compared without regard to case, here and for "FILE:" below.
  EXPECT_TRUE(UrlIsA("JavaScript:void(0)", URLIS_OPAQUE));
  EXPECT_FALSE(UrlIsA("http://a.com/", URLIS_OPAQUE));
  EXPECT_FALSE(UrlIsA("C:\\Windows", URLIS_URL));
  EXPECT_TRUE(UrlIsA("res://x", URLIS_URL));
  EXPECT_TRUE(UrlIsA("FILE:///x", URLIS_FILEURL));
  // A folder is recognised by its last character alone: '/' or '\' will do, and the text needs no
  // scheme.
  EXPECT_TRUE(UrlIsA("http://a.com/dir/", URLIS_DIRECTORY));
  EXPECT_TRUE(UrlIsA("dir\\", URLIS_DIRECTORY));
  EXPECT_FALSE(UrlIsA("http://a.com/", URLIS_HASQUERY));
  EXPECT_FALSE(PathIsURLA(""));
  EXPECT_FALSE(PathIsURLA(nullptr));
}

// With no flags the text is read as a URL and the scheme decides what is escaped. In http the part
// from '?' or '#' on is left alone, so "a b?x y" becomes "a%20b?x y". In a file URL '#' belongs to
// the path and becomes %23. After "mailto:" even '/', '?' and '#' are escaped.
TEST(PlatformUrl, Escape) {
  // As UTF-8, the lone byte E9 is no valid sequence, so it is read as the character U+00E9 and
  // gives %C3%A9; without the flag the byte itself gives %E9. Bytes C3 A9 are valid already and
  // are not encoded twice. URL_ESCAPE_SEGMENT_ONLY treats the whole input as one name, so '/', '#'
  // and '?' are escaped too. A '%' stays unless URL_ESCAPE_PERCENT is given.
  const FlagCase cases[] = {
      {"my file \xC3\xA9.html", URL_ESCAPE_SEGMENT_ONLY | URL_ESCAPE_AS_UTF8,
       "my%20file%20%C3%A9.html"},
      {"caf\xE9", URL_ESCAPE_AS_UTF8, "caf%C3%A9"},  // 8-bit text escaped as UTF-8
      {"caf\xE9", 0, "caf%E9"},
      {"http://a.com/a b?x y", 0, "http://a.com/a%20b?x y"},
      {"http://a.com/a#b c", 0, "http://a.com/a#b c"},
      {"http://a.com\\a\\b", 0, "http://a.com/a/b"},
      {"http:a/b", 0, "http:a%2Fb"},
      {"mailto:a b/c?d#e", 0, "mailto:a%20b%2Fc%3Fd%23e"},
      {"file:\\C:\\a b#c?d e", 0, "file:///C:/a%20b%23c?d e"},
      {"file://localhost/x", 0, "file:///x"},
      {"file://server/x", 0, "file://server/x"},
      {"news:a/b", 0, "news:a%2Fb"},
      {"ftp://a/b c", 0, "ftp://a/b%20c"},
      {"50%", 0, "50%"},
      {"50%", URL_ESCAPE_PERCENT, "50%25"},
      {"a/b#c?d", URL_ESCAPE_SEGMENT_ONLY, "a%2Fb%23c%3Fd"},
      {"a b<c>", URL_ESCAPE_SPACES_ONLY, "a%20b<c>"},
      {"x\x01y\x7F", 0, "x%01y%7F"},
      {"\"&<>[\\]^`{|}", URL_ESCAPE_SEGMENT_ONLY, "%22%26%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {"!$'()*+,-.:;=@_~", URL_ESCAPE_SEGMENT_ONLY, "!$'()*+,-.:;=@_~"},
      {"", 0, ""},
  };
  for (const FlagCase& c : cases) {
    EXPECT_EQ(Escape(c.input, c.flags), c.expected) << c.input;
  }
}

TEST(PlatformUrl, EscapeErrors) {
  // Filled with known text so that the checks below can see that refused calls write nothing.
  char out[16] = "unchanged";
  uint32_t length = sizeof(out);
  // This flag is refused here although UrlCanonicalizeA and UrlCombineA accept it in the tables
  // below.
  EXPECT_EQ(UrlEscapeA("a b", out, &length, URL_ESCAPE_UNSAFE), E_INVALIDARG);
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(UrlEscapeA("a b", out, &length, 0x80000000u), E_INVALIDARG);
  // One byte too few: the five characters would fit but their terminator would not.
  length = 5;
  EXPECT_EQ(UrlEscapeA("a b", out, &length, 0), E_POINTER);
  EXPECT_EQ(length, 6u);  // "a%20b" and the terminator
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(UrlEscapeA(nullptr, out, &length, 0), E_INVALIDARG);
}

TEST(PlatformUrl, Unescape) {
  char out[64];
  uint32_t length = sizeof(out);
  // An escape needs two hex digits, so "%zz" stays, and "%4" stays because '%' follows it; "%41"
  // then gives 'A'. The output now contains "%4A", which looks like an escape but is not decoded
  // again: the text is read once.
  char a[] = "a%20b%zz%4%41";
  ASSERT_EQ(UrlUnescapeA(a, out, &length, 0), S_OK);
  EXPECT_STREQ(out, "a b%zz%4A");
  // With this flag decoding stops at the first '?', so the escapes in the query and in the
  // fragment both stay.
  char b[] = "a%20b?c%20d#e%20f";
  length = sizeof(out);
  ASSERT_EQ(UrlUnescapeA(b, out, &length, URL_DONT_UNESCAPE_EXTRA_INFO), S_OK);
  EXPECT_STREQ(out, "a b?c%20d#e%20f");
  // Decoded within its own array, with no output buffer or length. "%00" stays as it is, since a
  // decoded zero byte would end the string early, and so does the '%' at the end.
  char c[] = "x%41y%00z%";
  ASSERT_EQ(UrlUnescapeA(c, nullptr, nullptr, URL_UNESCAPE_INPLACE), S_OK);
  EXPECT_STREQ(c, "xAy%00z%");
  char d[] = "%41%42%43";
  // The size is judged by the decoded text, not by the nine characters of input: "ABC" and its
  // terminator need 4, so 3 is refused and 4 reported.
  length = 3;
  EXPECT_EQ(UrlUnescapeA(d, out, &length, 0), E_POINTER);
  EXPECT_EQ(length, 4u);
}

// Scheme and host go to lower case; user name, password and path keep theirs. In "/b/./c/../d" the
// "." is dropped and ".." removes "c", giving "/b/d", and a ".." above the root is dropped. Query
// text is not simplified, and its '\' stays. Tabs and line breaks vanish wherever they stand,
// while a space is trimmed only at the end.
TEST(PlatformUrl, Canonicalize) {
  // In "news:/x/..//y" removing "x" would leave a path that begins with "//", which reads as a
  // host, so the result is written "/.//y". In the host "A%C3%A9B.COM" the letters are lowered but
  // the hex digits of the escapes are not.
  const FlagCase cases[] = {
      {"http://Example.COM", 0, "http://example.com/"},
      {"HTTP://a.com/b/./c/../d", 0, "http://a.com/b/d"},
      {"http://a.com/b/./c/../d", URL_DONT_SIMPLIFY, "http://a.com/b/./c/../d"},
      {"http://a.com/a/../../b", 0, "http://a.com/b"},
      {"http://a.com/a/b/..", 0, "http://a.com/a/"},
      {"http://a.com//x//y", 0, "http://a.com//x//y"},
      {"http://a.com\\dir\\x.html", 0, "http://a.com/dir/x.html"},
      {"http://a.com/x\\y?q=a\\b", 0, "http://a.com/x/y?q=a\\b"},
      {"http://a.com/a b.html", URL_ESCAPE_UNSAFE, "http://a.com/a%20b.html"},
      {"http://a.com/x?q=a b#f g", URL_ESCAPE_UNSAFE, "http://a.com/x?q=a b#f g"},
      {"http://a.com/x?y=../z", 0, "http://a.com/x?y=../z"},
      {"http://a.com/x\t\ty \r\n", 0, "http://a.com/xy"},
      {"http://a.com/x\r\nSet-Cookie: y", 0, "http://a.com/xSet-Cookie: y"},
      {"C:\\dir\\f.txt", 0, "file:///C:/dir/f.txt"},
      {"http://[::1]:8080", 0, "http://[::1]:8080/"},
      {"http://[2001:DB8::1]/p", 0, "http://[2001:db8::1]/p"},
      {"http://A%C3%A9B.COM/", 0, "http://a%C3%A9b.com/"},
      {"file:///a#b/../c", 0, "file:///c"},  // '#' names a file in a file URL
      {"news:/x/..//y", 0, "news:/.//y"},
      {"http://user:PW@Host.com/P", 0, "http://user:PW@host.com/P"},
      {"mailto:Someone@X.com", 0, "mailto:Someone@X.com"},
      {"javascript:a/../b", 0, "javascript:a/../b"},
      {"http://a.com?x=1", 0, "http://a.com/?x=1"},
      {"http://a.com#top", 0, "http://a.com/#top"},
      {"http://a.com/%41%42", URL_UNESCAPE, "http://a.com/AB"},
      {"http://a.com/caf\xC3\xA9", URL_ESCAPE_UNSAFE | URL_ESCAPE_AS_UTF8,
       "http://a.com/caf%C3%A9"},
      {"http://a.com/50%", URL_ESCAPE_UNSAFE, "http://a.com/50%"},
      {"/a/./b/../c", 0, "/a/c"},
      {"../a/./b", 0, "../a/b"},
      {"", 0, ""},
      {"x:y", 0, "file:///x:y"},  // a one-letter scheme is a drive
      {"ab:y", 0, "ab:y"},
      // Dot segments that leave a scheme-like first segment keep it relative.
      {"a/../http:x\\y", 0, "./http:x\\y"},
      {"./http:x", 0, "./http:x"},
      {"a/./b:c", 0, "a/b:c"},
  };
  for (const FlagCase& c : cases) {
    EXPECT_EQ(Canonical(c.input, c.flags), c.expected) << c.input;
  }
}

TEST(PlatformUrl, CanonicalizeBoundsAndInPlace) {
  // The result would have 3013 characters, too many for the buffer in Canonical, and it must be
  // refused, not cut.
  std::string overlong = "http://a.com/" + std::string(3000, 'x');
  HRESULT hr = S_OK;
  EXPECT_EQ(Canonical(overlong.c_str(), 0, &hr), "<error>");
  EXPECT_EQ(hr, E_POINTER);

  // Source and destination are the same buffer, so the function must not overwrite text it has yet
  // to read.
  char buffer[kMaxUrl] = "HTTP://A.com/x/../y";
  uint32_t length = kMaxUrlChars;
  ASSERT_EQ(UrlCanonicalizeA(buffer, buffer, &length, 0), S_OK);
  EXPECT_STREQ(buffer, "http://a.com/y");
  EXPECT_EQ(length, std::strlen(buffer));

  char small[8];
  length = sizeof(small);
  EXPECT_EQ(UrlCanonicalizeA("http://a.com", small, &length, 0), E_POINTER);
  EXPECT_EQ(length, 14u);
  length = 14;
  // A null buffer is an error even with a sufficient length, so it cannot be used to ask for the
  // size; the call above shows how to learn it.
  EXPECT_EQ(UrlCanonicalizeA("http://a.com", nullptr, &length, 0), E_INVALIDARG);
}

struct CombineCase {
  const char* base;
  const char* relative;
  uint32_t flags;
  const char* expected;
};

// The base loses its query and fragment before its last '/' is looked for: "/dir/page.php?x=/y/z"
// with "next.html" gives "/dir/next.html". A relative part that names the base's own scheme
// without "//" is still relative, so "http:other.html" stays in the folder. "?q=2" and "#new"
// replace only the query or the fragment, and an empty part returns the base. A base with no
// scheme is not used at all.
TEST(PlatformUrl, Combine) {
  const CombineCase cases[] = {
      {"http://a.com/dir/page.html", "other.html", 0, "http://a.com/dir/other.html"},
      {"http://a.com/dir/page.html", "/root.html", 0, "http://a.com/root.html"},
      {"http://a.com/dir/sub/page.html", "../up.html", 0, "http://a.com/dir/up.html"},
      {"http://a.com/dir/", "./x/./y.html", 0, "http://a.com/dir/x/y.html"},
      {"http://a.com/a/b", "../../../x", 0, "http://a.com/x"},
      {"http://a.com/dir/page.html", "//b.com/x", 0, "http://b.com/x"},
      {"https://a.com/dir/page.html", "//b.com/x", 0, "https://b.com/x"},
      {"http://a.com/dir/page.html", "https://c.com/y", 0, "https://c.com/y"},
      {"http://a.com/dir/page.html", "#frag", 0, "http://a.com/dir/page.html#frag"},
      {"http://a.com/dir/page.html#old", "#new", 0, "http://a.com/dir/page.html#new"},
      {"http://a.com/dir/page.html?q=1", "?q=2", 0, "http://a.com/dir/page.html?q=2"},
      {"http://a.com/dir/page.php?x=/y/z", "next.html", 0, "http://a.com/dir/next.html"},
      {"http://a.com/dir/page.html#x/y", "z.html", 0, "http://a.com/dir/z.html"},
      {"http://a.com", "x.html", 0, "http://a.com/x.html"},
      {"http://a.com/dir/page.html", "http:other.html", 0, "http://a.com/dir/other.html"},
      {"http://a.com/dir/page.html", "http:/abs.html", 0, "http://a.com/abs.html"},
      {"http://a.com/dir/page.html", "mailto:x@y.z", 0, "mailto:x@y.z"},
      {"http://a.com/dir/page.html", "", 0, "http://a.com/dir/page.html"},
      {"http://a.com/dir/", "a b.html", URL_ESCAPE_UNSAFE, "http://a.com/dir/a%20b.html"},
      {"http://a.com/dir/", "a b.html", 0, "http://a.com/dir/a b.html"},
      {"http://a.com/dir/", "x.html?u=../../y", 0, "http://a.com/dir/x.html?u=../../y"},
      {"relative/base", "x.html", 0, "x.html"},
      {"http://a.com/dir/page.html", "C:\\x.txt", 0, "file:///C:/x.txt"},
      {"file:///C:/dir/a.txt", "b.txt", 0, "file:///C:/dir/b.txt"},
      {"http://[::1]:81/a/b", "c", 0, "http://[::1]:81/a/c"},
      {"http://a.com/d/e.html", ":x/../http:y\\z", 0, "./http:y\\z"},
  };
  for (const CombineCase& c : cases) {
    EXPECT_EQ(Combine(c.base, c.relative, c.flags), c.expected) << c.base << " + " << c.relative;
  }
  // As many characters as the buffer has bytes, so the terminator would not fit. As a base without
  // a scheme it would otherwise be dropped and give "x"; the error shows that the inputs' own
  // lengths are checked, not just the result's.
  std::string overlong(kMaxUrl, 'a');
  EXPECT_EQ(Combine(overlong.c_str(), "x"), "<error>");
  EXPECT_EQ(Combine("http://a.com/", overlong.c_str()), "<error>");
}

TEST(PlatformUrl, CombineInPlace) {
  // The relative part is overwritten by the result, so it has to be read in full before the output
  // is written. From "/d/e/" the ".." steps up to "/d/".
  char buffer[kMaxUrl] = "../x.html";
  uint32_t length = kMaxUrlChars;
  ASSERT_EQ(UrlCombineA("http://a.com/d/e/f.html", buffer, buffer, &length, 0), S_OK);
  EXPECT_STREQ(buffer, "http://a.com/d/x.html");
}

struct PathCase {
  const char* input;
  const char* expected;
};

TEST(PlatformUrl, PathsFromUrls) {
  // An empty host and "localhost" both mean this machine and are dropped; another host stays as
  // "//server". A drive loses the slash before it, "C|" is read as "C:", and the path comes out
  // with forward slashes.
  const PathCase cases[] = {
      {"file:///C:/dir/a%20b.txt", "C:/dir/a b.txt"},
      {"file:///home/u/x.html", "/home/u/x.html"},
      {"file://localhost/etc/x", "/etc/x"},
      {"file:///C|/x", "C:/x"},
      {"file:C|\\x", "C:/x"},
      {"file://server/share/x", "//server/share/x"},
  };
  for (const PathCase& c : cases) {
    char out[260];
    uint32_t length = sizeof(out);
    ASSERT_EQ(PathCreateFromUrlA(c.input, out, &length, 0), S_OK) << c.input;
    EXPECT_STREQ(out, c.expected) << c.input;
  }
  char out[8];
  uint32_t length = sizeof(out);
  EXPECT_EQ(PathCreateFromUrlA("http://x/y", out, &length, 0), E_INVALIDARG);
  // The path has 17 characters and needs 18 bytes, more than the 8 given.
  EXPECT_EQ(PathCreateFromUrlA("file:///a/very/long/path", out, &length, 0), E_POINTER);
}

TEST(PlatformUrl, FileNamesAndExtensions) {
  // Only '/' and a drive's colon end the folder part; '\' is an ordinary character of a name. A
  // slash at the very end stays with the last name, so "a/b/" gives "b/" and not an empty text.
  const PathCase names[] = {
      {"/a/b/log.txt", "log.txt"}, {"a\\b\\c", "a\\b\\c"}, {"/a/b\\c", "b\\c"},
      {"a/b/", "b/"}, {"C:x", "x"},
      {"name", "name"},            {"", ""},         {"/", "/"},
  };
  for (const PathCase& c : names) {
    EXPECT_STREQ(PathFindFileNameA(c.input), c.expected) << c.input;
  }
  // The extension runs from the last dot after the last '/', so the dot in "/a/b.c/log" does not
  // count. A space after the dot means there is no extension. Without one the result is an empty
  // string, not null.
  const PathCase extensions[] = {
      {"/a/b.c/log.txt", ".txt"}, {"/a/b.c/log", ""},       {"file. x", ""},
      {"archive.tar.gz", ".gz"},  {".hidden", ".hidden"},   {"a.b\\c", ".b\\c"},
  };
  for (const PathCase& c : extensions) {
    EXPECT_STREQ(PathFindExtensionA(c.input), c.expected) << c.input;
  }
  char path[] = "/x/page.html";
  // The result points into the caller's own string, here at the dot at index 7; it is not a copy.
  EXPECT_EQ(PathFindExtensionA(path), path + 7);
  EXPECT_EQ(PathFindFileNameA(static_cast<const char*>(nullptr)), nullptr);
}

TEST(PlatformUrl, PathCombine) {
  // An absolute file replaces the folder, and either part may be null as long as the other is
  // there. Steps of "." and ".." are resolved at '/' only and stop at the root: "/a" with
  // "../../.." gives "/".
  struct Case {
    const char* folder;
    const char* file;
    const char* expected;
  } cases[] = {
      {"/a/b", "c.txt", "/a/b/c.txt"},
      {"/a/b/", "../c", "/a/c"},
      {"/a", "/abs/x", "/abs/x"},
      {"/start", ".", "/start"},
      {"/a", "../../..", "/"},
      {"C:\\dir", "sub\\..\\f", "C:\\dir/sub\\..\\f"},
      {"/site/d", "..\\x.jpg", "/site/d/..\\x.jpg"},  // a name, no step up
      {"C:\\dir", "D:\\x", "D:\\x"},
      {nullptr, "x", "x"},
      {"/a/./b", nullptr, "/a/b"},
  };
  for (const auto& c : cases) {
    char out[260];
    // Success is reported by returning the caller's own buffer, failure by null.
    ASSERT_EQ(PathCombineA(out, c.folder, c.file), out) << c.expected;
    EXPECT_STREQ(out, c.expected);
  }
  char out[260] = "x";
  std::string longName(300, 'n');
  EXPECT_EQ(PathCombineA(out, "/a", longName.c_str()), nullptr);
  // Unlike the URL functions above, a failed combine empties the buffer: the "x" put there before
  // is gone.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(PathCombineA(out, nullptr, nullptr), nullptr);
}

TEST(PlatformUrl, FolderPart) {
  // The query is cut before the last '/' is looked for, so the slash in "?y=/z" does not count. A
  // bare host gains its '/', dot steps are resolved, and a plain local path works as a URL does.
  const PathCase cases[] = {
      {"http://a.com/dir/page.html", "http://a.com/dir/"},
      {"http://a.com", "http://a.com/"},
      {"http://a.com/x?y=/z", "http://a.com/"},
      {"/home/site/index.html", "/home/site/"},
      {"http://a.com/d/./e/", "http://a.com/d/e/"},
  };
  for (const PathCase& c : cases) {
    char out[kMaxUrl];
    ASSERT_TRUE(GetFolderPart(c.input, out, false)) << c.input;
    EXPECT_STREQ(out, c.expected) << c.input;
  }
}

TEST(PlatformUrl, WideConversions) {
  wchar_t wide[16];
  // A source length of -1 means up to and including the terminator, which is then counted: three
  // characters and the zero make 4.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9\xE2\x82\xAC", -1, wide, 16), 4);
  EXPECT_EQ(wide[1], static_cast<wchar_t>(0xE9));
  EXPECT_EQ(wide[2], static_cast<wchar_t>(0x20AC));
  char back[16];
  // In bytes the three characters take 1, 2 and 3, and the terminator makes 7.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 16), 7);
  EXPECT_STREQ(back, "h\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "\xE9", -1, wide, 16), 2);
  EXPECT_EQ(wide[0], static_cast<wchar_t>(0xE9));
  // Too small a buffer gives 0, not a shortened text. With a null buffer of size 0, as in the next
  // call, the size needed is returned.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 2), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD and the call still succeeds.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xFF", -1, wide, 16), 2);
  EXPECT_EQ(wide[0], static_cast<wchar_t>(0xFFFD));
}

TEST(PlatformUrl, UrlOfALocalFile) {
  struct Case {
    const char* path;
    // An empty base gives a URL that starts at the root, such as "/d/e.html". A '\' in the base
    // becomes '/', while one in the path is escaped.
    const char* base;
    const char* startDir;
    bool utf8;
    const char* expected;
  } cases[] = {
      {"/data/site/sub dir/my file \xC3\xA9.html", "http://x.com/", "/data/site", true,
       "http://x.com/sub%20dir/my%20file%20%C3%A9.html"},
      {"/data/site/a#b.html", "http://x.com/site", "/data/site", true,
       "http://x.com/site/a%23b.html"},
      {"/data/site/caf\xE9.html", "http://x.com/", "/data/site/", false,
       "http://x.com/caf%E9.html"},
      // A name that is not UTF-8 keeps its own bytes: read as Latin-1 it
      // would name another file.
      {"/data/site/caf\xE9.html", "http://x.com/", "/data/site/", true,
       "http://x.com/caf%E9.html"},
      {"/data/site/\xFF\xFE/\xFF\xFEname.html", "http://x.com/", "/data/site", true,
       "http://x.com/%FF%FE/%FF%FEname.html"},
      {"./a.html", "http://x.com/", "/ignored", true, "http://x.com/a.html"},
      {"../b/c.html", "http://x.com/", "/ignored", true, "http://x.com/b/c.html"},
      {"/data/site/100%.html", "http://x.com/", "/data/site", true, "http://x.com/100%25.html"},
      {"/data/site/a#1/b?2/50%/c.html", "http://x.com/", "/data/site", true,
       "http://x.com/a%231/b%3F2/50%25/c.html"},
      {"/data/site/d/e.html", "", "/data/site", true, "/d/e.html"},
      // A '\' is part of a name: escaped, never a folder step.
      {"/data/site/a\\b.html", "http://x.com/", "/data/site", true, "http://x.com/a%5Cb.html"},
      {"/data/site/x\\y/..\\z.html", "http://x.com\\docs\\", "/data/site", false,
       "http://x.com/docs/x%5Cy/..%5Cz.html"},
      {"/data/site/d\\e.html", "", "/data/site", true, "/d%5Ce.html"},
  };
  for (const auto& c : cases) {
    char out[kMaxUrl] = "";
    ASSERT_TRUE(MakeUrlFromPath(out, c.path, c.base, c.startDir, c.utf8)) << c.path;
    EXPECT_STREQ(out, c.expected) << c.path;
  }
}

TEST(PlatformUrl, UrlOfALocalFileTooLong) {
  char out[kMaxUrl] = "before";
  std::string path = "/d/" + std::string(2100, 'p');
  std::string error;
  EXPECT_FALSE(MakeUrlFromPath(out, path.c_str(), "http://x.com/", "/d", true, &error));
  // This length is refused before anything is written, so the earlier text survives.
  EXPECT_STREQ(out, "before");
  EXPECT_EQ(error, "Error: URL too long (" + path + ")");
  // A name whose escaped form passes 256 characters.
  std::string spaces = "/d/" + std::string(100, ' ');
  // Each space becomes "%20", so 100 of them make 300 characters.
  EXPECT_FALSE(MakeUrlFromPath(out, spaces.c_str(), "http://x.com/", "/d", true, &error));
  // On this failure the buffer already holds the base, so a caller must go by the returned value
  // and not by the buffer being unchanged.
  EXPECT_STREQ(out, "http://x.com/");
  EXPECT_EQ(error, "Error: Escaped URL is too long to be valid (" + spaces + ")");
}

}  // namespace
