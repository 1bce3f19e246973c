// Text utilities: comparisons, trimming, charsets, entities, script strings,
// line reading, and the helpers shared with the search program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

namespace {

// Comparison functions promise only the sign of their result, so a return of 7 or of 1 must both
// count as 1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(PlatformText, CaseInsensitiveCompares) {
  // "[" (0x5B) sorts after "a" because letters are folded to upper case: 'A' is 0x41. Folding to
  // lower case would give 0x61 and turn the sign round. The bytes 0xC9 and 0xE9 stay different, as
  // only ASCII letters are folded.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Hello", "hELLO", 0}, {"abc", "abd", -1}, {"b", "A", 1},     {"", "", 0},
      {"ab", "abc", -1},     {"[", "a", 1},      {"\xC9", "\xE9", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(_stricmp(c.a, c.b)), c.sign) << c.a << " / " << c.b;
  }
  // The first nine characters match apart from case. The tenth compares 'L' with the terminator of
  // the shorter string, so the result is no longer 0.
  EXPECT_EQ(_strnicmp("Index.HTML", "index.htm", 9), 0);
  EXPECT_NE(_strnicmp("Index.HTML", "index.htm", 10), 0);
  EXPECT_EQ(_stricmp(nullptr, nullptr), 0);
  EXPECT_NE(_stricmp("a", nullptr), 0);

  const char* text = "Some Text with TEXT";
  EXPECT_EQ(StrChrIA(text, 't'), text + 5);
  EXPECT_EQ(StrStrIA(text, "text"), text + 5);
  EXPECT_EQ(StrStrIA(text, ""), text);
  EXPECT_EQ(StrStrIA(text, "x"), text + 7);
  EXPECT_EQ(StrStrIA(text, "texts"), nullptr);
  // A null end searches the whole string. With an end of text + 15 the match that starts there is
  // excluded and the one at 5 is found; with text + 3 no match fits in front of the end.
  EXPECT_EQ(StrRStrIA(text, nullptr, "text"), text + 15);
  EXPECT_EQ(StrRStrIA(text, text + 15, "text"), text + 5);
  EXPECT_EQ(StrRStrIA(text, text + 3, "text"), nullptr);
  EXPECT_EQ(StrStrIA(nullptr, "a"), nullptr);
}

TEST(PlatformText, TrimAndSmallHelpers) {
  char a[] = "  \t<b>title</b>\r\n";
  EXPECT_TRUE(TrimString(a, nullptr));
  EXPECT_STREQ(a, "<b>title</b>");
  char b[] = "\"quoted\" ";
  // The given characters are trimmed together with white space, not instead of it: the closing
  // quote is reached only after the space behind it has gone.
  EXPECT_TRUE(TrimString(b, "\""));
  EXPECT_STREQ(b, "quoted");
  char c[] = " \"\" ";
  // Text made up only of trimmed characters ends as an empty string and still returns true, while
  // input that is empty from the start returns false.
  EXPECT_TRUE(TrimString(c, "\""));
  EXPECT_STREQ(c, "");
  char empty[] = "";
  EXPECT_FALSE(TrimString(empty, nullptr));

  EXPECT_TRUE(MatchesPrefixList("HTTP://a.com/x", "http://a.com"));
  EXPECT_TRUE(MatchesPrefixList("mailto:x", "http:;mailto:"));
  EXPECT_FALSE(MatchesPrefixList("ftp://x", "http:;mailto:"));
  EXPECT_FALSE(MatchesPrefixList("ftp://x", "http:;;"));  // empty items match nothing
  // The 4000-character item is a prefix of the 5000-character text, so the match fails if items
  // are cut to a shorter working buffer.
  std::string longText(5000, 'a');
  std::string longList = std::string(4000, 'a') + ";b";
  EXPECT_TRUE(MatchesPrefixList(longText.c_str(), longList.c_str()));

  // The literal is split because 'b' and 'c' are hex digits: written in one piece, "\x01b" would
  // be read as a single escape.
  char marked[] = "a\x01" "b\x02" "c";
  StripMarkerBytes(marked);
  EXPECT_STREQ(marked, "abc");
  char slashes[] = "http://a.com//b///c/";
  CollapseSlashes(slashes);
  EXPECT_STREQ(slashes, "http:/a.com/b/c/");
  char path[] = "C:\\dir\\file.txt";
  BackslashesToSlashes(path);
  EXPECT_STREQ(path, "C:/dir/file.txt");
  SlashesToBackslashes(path);
  EXPECT_STREQ(path, "C:\\dir\\file.txt");
  char upper[] = "abc\xE9xyz";
  EXPECT_STREQ(UpperCaseAscii(upper), "ABC\xE9XYZ");
  char cut[] = "abcdef";
  EXPECT_STREQ(TruncateString(cut, 3), "abc");
  // The text is already down to three characters, and a limit above the length leaves it alone.
  EXPECT_STREQ(TruncateString(cut, 10), "abc");

  // Eight characters and the terminator fill nine bytes. The values depend on the clock, so only
  // the length and a separator are checked.
  char time[9];
  char date[9];
  EXPECT_EQ(std::strlen(_strtime(time)), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(std::strlen(_strdate(date)), 8u);
  EXPECT_EQ(date[2], '/');
}

TEST(PlatformText, PrintBounded) {
  char* out = nullptr;
  size_t size = 0;
  // open_memstream sets out and size when the stream is flushed or closed, so out is read only
  // after fclose. The buffer then belongs to the test and is freed there.
  FILE* f = open_memstream(&out, &size);
  PrintBounded(f, "[%s]", "abcdef", 3);
  // A limit of 0 means no limit: all six characters are printed.
  PrintBounded(f, "[%s]", "abcdef", 0);
  PrintBounded(f, "[%s]", "", 5);
  PrintBounded(f, "[%s]", "ab", 9);
  std::fclose(f);
  EXPECT_STREQ(out, "[abc][abcdef][][ab]");
  free(out);
}

TEST(PlatformText, CodePages) {
  // The parameter name is matched without regard to case, and the charset name ends at ';', at a
  // line end or at the end of the text. A missing, empty or unknown name gives 0.
  struct Case {
    const char* text;
    int32_t codePage;
  } cases[] = {
      {"text/html; charset=UTF-8", 65001},
      {"text/html; charset=koi8-r", 20866},
      {"text/html; Charset=Windows-1252; foo", 1252},
      {"text/html; charset=iso-8859-15\r\n", 28605},
      {"text/html; charset=unknown", 0},
      {"text/html", 0},
      {"charset=", 0},
      {"charset=big5", 950},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageFromCharset(c.text), c.codePage) << c.text;
  }
  EXPECT_EQ(CodePageFromQuotedCharset("charset=\"utf-8\"", false), 65001);
  EXPECT_EQ(CodePageFromQuotedCharset("charset=\"gb2312\" />", true), 20936);
  EXPECT_EQ(CodePageFromQuotedCharset("charset=iso-8859-2 x", true), 28592);
  // The entry just past kCharsetCount is a sentinel with code page 0 and an empty name, so a loop
  // over the table can stop on it.
  EXPECT_EQ(kCharsetTable[kCharsetCount].CodePage, 0);
  EXPECT_STREQ(kCharsetTable[kCharsetCount].Name, "");
}

TEST(PlatformText, CharToEntityAndScriptStrings) {
  struct Case {
    char c;
    const char* entity;
  } cases[] = {{'"', "&#34;"}, {'&', "&#38;"}, {'\'', "&#39;"}, {'\x90', "&#39;"},
               {'<', "&#60;"}, {'>', "&#62;"}, {'|', "&#124;"}};
  for (const Case& c : cases) {
    char out[8];
    // size goes in as the room in out and comes back as the number of bytes written. The result is
    // built from that length, so no terminator is needed.
    int32_t size = sizeof(out);
    ASSERT_TRUE(CharToEntity(c.c, out, &size));
    EXPECT_EQ(std::string(out, static_cast<size_t>(size)), c.entity);
  }
  // "&#124;" needs six bytes and only four are offered, so a single '.' is written instead and the
  // call still succeeds.
  char small[4];
  int32_t size = sizeof(small);
  ASSERT_TRUE(CharToEntity('|', small, &size));
  EXPECT_EQ(size, 1);
  EXPECT_EQ(small[0], '.');
  size = 8;
  EXPECT_FALSE(CharToEntity('a', small, &size));

  char* out = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&out, &length);
  // With the third argument false, quotes and backslashes get a backslash and '<' becomes an
  // entity. With it true, as in the last call, a quote is doubled and '<' stays. The returned
  // counts must add up to the bytes written.
  int32_t n = WriteScriptString(f, "a\"b\\c<d", false, false);
  n += WriteScriptString(f, "|", false, true);
  n += WriteScriptString(f, "\"<", true, true);
  std::fclose(f);
  EXPECT_STREQ(out, "a\\\"b\\\\c&#60;d&#124;\"\"<");
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(out)));
  free(out);
}

// Shared by both entity tests. expected holds raw bytes: UTF-8 when utf8 is set, otherwise one
// byte per character, such as 0x80 for the euro sign.
struct EntityCase {
  const char* input;
  bool utf8;
  const char* expected;
};

TEST(PlatformText, DecodeEntities) {
  // Names are case-sensitive: Agrave is known, AGRAVE is left as it stands. A missing semicolon
  // also leaves the text alone, but a number with no digits or a bad digit shrinks to "&". In
  // 8-bit mode 256 must become a space: cut to one byte it would be 0 and end the string early.
  const EntityCase cases[] = {
      {"&agrave;&Agrave;", false, "\xE0\xC0"},
      {"&agrave;", true, "\xC3\xA0"},
      {"&#65;&#x41;&#X41;", false, "AAA"},
      {"a&amp;b &lt;c&gt;", false, "a&b <c>"},
      {"&nbsp;", false, " "},
      {"&nbsp;", true, "\xC2\xA0"},
      {"&euro;", false, "\x80"},
      {"&euro;", true, "\xE2\x82\xAC"},
      {"&ldquo;x&rdquo;", true, "\"x\""},
      {"&OElig;", false, "\x8C"},
      {"&Unknown;", false, "&Unknown;"},
      {"&AGRAVE;", false, "&AGRAVE;"},
      {"&#;", false, "&"},
      {"&#x4G;", false, "&"},
      {"&#12345678;", false, "&#12345678;"},
      {"&#65", false, "&#65"},
      {"trailing &", false, "trailing &"},
      // Numbers never give NUL or the marker bytes, nor a wrapped byte.
      {"a&#0;b&#1;c&#4;d&#256;e", false, "a&b c d e"},
      {"&#256;", true, "\xC4\x80"},
      {"&#8364;", false, "\x80"},
      {"&#8220;", false, "\""},
      {"&#x10FFFF;", true, "&#x10FFFF;"},
      {"&#xD800;", true, " "},
      {"&#99999;", true, "\xF0\x98\x9A\x9F"},
      {"&#233;", false, "\xE9"},
  };
  for (const EntityCase& c : cases) {
    // Decoding works in place, so the literal is first copied into memory that may be written. The
    // string object keeps its old size, which is why the check reads the result through c_str().
    std::string buffer = c.input;
    DecodeEntities(&buffer[0], c.utf8);
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.input << (c.utf8 ? " utf8" : "");
  }
}

TEST(PlatformText, DecodeEntitiesKeepLength) {
  // The decoded bytes come first and 0x02 fills the rest of the reference: "&#65;" has five bytes
  // and gives 'A' and four fillers. A decoded space is written as 0x01, a soft hyphen leaves only
  // fillers, and an unknown name becomes 0x01 throughout. Offsets behind a reference therefore
  // stay valid.
  const EntityCase cases[] = {
      {"&amp;", false, "&\x02\x02\x02\x02"},
      {"&#65;x", false, "A\x02\x02\x02\x02x"},
      {"&#8217;", false, "'\x02\x02\x02\x02\x02\x02"},
      {"&#173;", false, "\x02\x02\x02\x02\x02\x02"},
      {"a&#32;b", false, "a\x01\x02\x02\x02\x02" "b"},
      {"&#1;", false, "\x02\x02\x02\x02"},
      {"&#233;", true, "\xC3\xA9\x02\x02\x02\x02"},
      {"&#8364;", true, "\xE2\x82\xAC\x02\x02\x02\x02"},
      {"&#300;", false, " \x02\x02\x02\x02\x02"},
      {"&eacute;", true, "\xC3\xA9\x02\x02\x02\x02\x02\x02"},
      {"&eacute;", false, "\xE9\x02\x02\x02\x02\x02\x02\x02"},
      {"&bogus;", false, "\x01\x01\x01\x01\x01\x01\x01"},
  };
  for (const EntityCase& c : cases) {
    std::string buffer = c.input;
    DecodeEntitiesKeepLength(&buffer[0], c.utf8);
    // Comparing the whole std::string, not just up to a NUL, also catches a terminator written too
    // early.
    EXPECT_EQ(buffer, c.expected) << c.input;
    EXPECT_EQ(buffer.size(), std::strlen(c.input));
  }
  EXPECT_EQ(MapTypographicChar(0x201E), static_cast<uint32_t>('"'));
  EXPECT_EQ(MapTypographicChar(0x2018), static_cast<uint32_t>('\''));
  // The soft hyphen maps to 2, the filler byte itself, which is why "&#173;" above turns into
  // nothing but fillers.
  EXPECT_EQ(MapTypographicChar(0xAD), 2u);
  EXPECT_EQ(MapTypographicChar(0xE9), 0xE9u);
}

TEST(PlatformText, Utf8Sequences) {
  // An expected length of 0 means that no sequence was accepted, and codePoint is then not
  // checked. "A" gives 0 too: the decoder takes only multi-byte sequences, so callers must handle
  // ASCII themselves.
  struct Case {
    const char* bytes;
    size_t length;
    size_t expected;
    uint32_t codePoint;
  } cases[] = {
      {"\xC3\xA9", 2, 2, 0xE9},        {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600}, {"A", 1, 0, 0},
      {"\xC3", 1, 0, 0},                {"\xC0\x80", 2, 0, 0},  // overlong
      {"\xED\xA0\x80", 3, 0, 0},        // surrogate
      {"\xF4\x90\x80\x80", 4, 0, 0},   // beyond U+10FFFF
      {"\xE2\x82\xAC", 2, 0, 0},        // cut by the length
      {"\xE2\x41\xAC", 3, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, c.length, &cp), c.expected) << c.bytes;
    if (c.expected != 0) {
      EXPECT_EQ(cp, c.codePoint);
      // Four bytes hold the longest sequence with no room for a terminator, so the round trip is
      // compared with memcmp over the returned length.
      char out[4];
      EXPECT_EQ(EncodeUtf8(cp, out), c.expected);
      EXPECT_EQ(std::memcmp(out, c.bytes, c.expected), 0);
    }
  }
  char out[4];
  EXPECT_EQ(EncodeUtf8(0xD800, out), 0u);
  EXPECT_EQ(EncodeUtf8(0x110000, out), 0u);
}

// Writes by size, so the zero bytes of UTF-16 text survive, and rewinds so that reading starts at
// the first byte. The caller closes the file, which also deletes it.
FILE* FileWith(const std::string& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(PlatformText, ReadTextLine8Bit) {
  // The last byte, 0xFF, equals EOF once it is held in a signed char, so it must come back as
  // text. An empty line gives "" and only the end of the file gives null; the last line needs no
  // line end.
  FILE* f = FileWith("first\r\nsecond\n\nlast\xFF");
  char buffer[16];
  ASSERT_NE(ReadTextLine(buffer, 15, f, nullptr, false), nullptr);
  EXPECT_STREQ(buffer, "first");
  ASSERT_NE(ReadTextLine(buffer, 15, f, nullptr, false), nullptr);
  EXPECT_STREQ(buffer, "second");
  ASSERT_NE(ReadTextLine(buffer, 15, f, nullptr, false), nullptr);
  EXPECT_STREQ(buffer, "");
  ASSERT_NE(ReadTextLine(buffer, 15, f, nullptr, false), nullptr);
  EXPECT_STREQ(buffer, "last\xFF");
  EXPECT_EQ(ReadTextLine(buffer, 15, f, nullptr, false), nullptr);
  std::fclose(f);
}

TEST(PlatformText, ReadTextLineStatus) {
  FILE* f = FileWith("abcd\nabcdef\n");
  char buffer[5];
  // The start value is one the first call must overwrite, which shows that status is also set when
  // nothing went wrong.
  uint32_t status = 9;
  ASSERT_NE(ReadTextLineEx(buffer, 4, f, false, &status), nullptr);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(status, 0u);  // exactly full, the line end follows
  ASSERT_NE(ReadTextLineEx(buffer, 4, f, false, &status), nullptr);
  EXPECT_STREQ(buffer, "abcd");
  // Only four of the six characters fit. The rest is not dropped: the next call goes on with "ef".
  EXPECT_EQ(status, kTextLineCut);
  ASSERT_NE(ReadTextLineEx(buffer, 4, f, false, &status), nullptr);
  EXPECT_STREQ(buffer, "ef");
  EXPECT_EQ(ReadTextLineEx(buffer, 4, f, false, &status), nullptr);
  std::fclose(f);
}

// Writes each unit low byte first and adds no byte order mark: 0x20AC becomes the bytes AC 20.
std::string Utf16(std::initializer_list<uint16_t> units) {
  std::string bytes;
  for (uint16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

TEST(PlatformText, ReadTextLineUtf16) {
  ASSERT_TRUE(OpenUtf16Converter());
  // U+010A and U+0D0A hold the bytes 0x0A and 0x0D: they end no line.
  FILE* f = FileWith(Utf16({'a', 0x010A, 0x0D0A, 0x00FF, '\r', '\n', 0xD83D, 0xDE00, '\n',
                            0xDC00, 'z'}) + "\x41");
  char buffer[64];
  uint32_t status = 0;
  ASSERT_NE(ReadTextLineEx(buffer, 63, f, true, &status), nullptr);
  EXPECT_STREQ(buffer, "a\xC4\x8A\xE0\xB4\x8A\xC3\xBF");
  EXPECT_EQ(status, 0u);
  ASSERT_NE(ReadTextLineEx(buffer, 63, f, true, &status), nullptr);
  EXPECT_STREQ(buffer, "\xF0\x9F\x98\x80");
  // The lone 0xDC00 is replaced by U+FFFD, the bytes EF BF BD, and reading goes on to 'z'. The
  // final 0x41 is half a unit and yields no character.
  ASSERT_NE(ReadTextLineEx(buffer, 63, f, true, &status), nullptr);
  EXPECT_STREQ(buffer, "\xEF\xBF\xBDz");  // lone surrogate, odd last byte
  EXPECT_EQ(status, kTextLineBadUtf16);
  EXPECT_EQ(ReadTextLineEx(buffer, 63, f, true, &status), nullptr);
  std::fclose(f);
  CloseUtf16Converter();
}

TEST(PlatformText, ReadTextLineUtf16NeverCutsACharacter) {
  FILE* f = FileWith(Utf16({0x20AC, 0x20AC, 0x20AC, '\n'}));
  // The limit is seven bytes and each euro sign takes three. Two use six, and the third would need
  // nine, so the line stops at six rather than after one byte of the third.
  char buffer[8];
  uint32_t status = 0;
  ASSERT_NE(ReadTextLineEx(buffer, 7, f, true, &status), nullptr);
  EXPECT_STREQ(buffer, "\xE2\x82\xAC\xE2\x82\xAC");
  // Only the cut bit is tested, so other status bits do not matter here.
  EXPECT_EQ(status & kTextLineCut, kTextLineCut);
  std::fclose(f);
}

// With the fourth argument true, the two strings are read as character pairs, position by
// position; with it false, the first string is replaced as a whole. The last argument is the size
// of the buffer.
TEST(PlatformSharedText, ReplaceString) {
  char text[32] = "a\nb\nc";
  EXPECT_TRUE(ReplaceString("\n", " ", text, true, sizeof(text)));
  EXPECT_STREQ(text, "a b c");
  char pairs[32] = "a-b_c";
  EXPECT_TRUE(ReplaceString("-_", "  ", pairs, true, sizeof(pairs)));
  EXPECT_STREQ(pairs, "a b c");
  char words[32] = "one two one";
  EXPECT_TRUE(ReplaceString("one", "three", words, false, sizeof(words)));
  EXPECT_STREQ(words, "three two three");
  // Each 'a' becomes two, so four grow to eight. Inserted text is not searched again, or this
  // replacement would never end.
  char grow[16] = "aaaa";
  EXPECT_TRUE(ReplaceString("a", "aa", grow, false, sizeof(grow)));  // no rescan
  EXPECT_STREQ(grow, "aaaaaaaa");
  // Two replacements of eight characters make 16, which leaves no room for the terminator in 16
  // bytes. The call fails before it changes anything.
  char limit[16] = "xx";
  EXPECT_FALSE(ReplaceString("x", "12345678", limit, false, 16));  // 16 >= limit
  EXPECT_STREQ(limit, "xx");
  char same[8] = "abc";
  EXPECT_TRUE(ReplaceString("b", "b", same, false, 8));
  EXPECT_TRUE(ReplaceString("", "z", same, false, 8));
  EXPECT_STREQ(same, "abc");
  char shorter[8] = "abc";
  EXPECT_TRUE(ReplaceString("abc", "X", shorter, true, 8));  // only the first pair
  EXPECT_STREQ(shorter, "Xbc");
}

TEST(PlatformSharedText, Wildcards) {
  // stop ends the text as well as the pattern: "word|rest" is read as "word" and "wo*|ignored" as
  // "wo*". With 0 only the terminator ends them. "abcbc" against "*bc" needs a second try: the
  // first "bc" leaves text over, so the star must take in more.
  struct Case {
    const char* text;
    const char* pattern;
    bool caseSensitive;
    char stop;
    bool match;
  } cases[] = {
      {"Report.PDF", "*.pdf", false, 0, true},
      {"Report.PDF", "*.pdf", true, 0, false},
      {"ab", "a?", true, 0, true},
      {"a", "a?", true, 0, false},
      {"abc", "a*c", true, 0, true},
      {"abcbc", "*bc", true, 0, true},
      {"aab", "*ab", true, 0, true},
      {"mississippi", "m*iss*ppi", true, 0, true},
      {"mississippi", "m*iss*pi", true, 0, true},
      {"mississippi", "m*x*", true, 0, false},
      {"abc", "*", true, 0, true},
      {"", "*", true, 0, true},
      {"", "", true, 0, true},
      {"a", "", true, 0, false},
      {"abc", "abc**", true, 0, true},
      {"http://x/a.html", "*/a.*", false, 0, true},
      {"word|rest", "word", true, '|', true},
      {"wor|d", "wor", true, '|', true},
      {"word", "wo*|ignored", true, '|', true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.caseSensitive, c.stop), c.match)
        << c.text << " ~ " << c.pattern;
  }
  struct Anchored {
    const char* text;
    const char* pattern;
    bool match;
  } anchored[] = {
      {"/docs/a.html", "/docs/$", false},
      {"/docs/a.html", "/docs/*", true},
      {"/docs/", "*/docs/$*", true},
      {"/x/docs/", "*/docs/$*", true},
      {"/docs/a", "*/docs/$*", false},
      {"/Docs/a", "*/docs/*", false},
      {"/a?b", "*a?b*", true},
      {"/axb", "*a?b*", false},
  };
  for (const auto& c : anchored) {
    EXPECT_EQ(WildcardMatchAnchored(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

TEST(PlatformSharedText, PackedIntegers) {
  // The lowest byte comes first, so byte 0x05 at index 4 becomes the top of the value.
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_EQ(UnpackInteger(bytes, 5), 0x0504030201ull);
  uint8_t out[8] = {};
  // Only the low five bytes are stored, 0x88 up to 0xCC. The top three are dropped and out[5]
  // keeps its zero.
  PackInteger(0xFFEEDDCCBBAA9988ull, out, 5);
  EXPECT_EQ(out[0], 0x88);
  EXPECT_EQ(out[4], 0xCC);
  EXPECT_EQ(out[5], 0x00);
  EXPECT_EQ(UnpackInteger(out, 5), 0xCCBBAA9988ull);
  PackInteger(0x0123456789ABCDEFull, out, 8);
  EXPECT_EQ(UnpackInteger(out, 8), 0x0123456789ABCDEFull);
  EXPECT_EQ(UnpackInteger(out, 0), 0u);
  PackInteger(5, out, 12);  // n above 8 writes 8 bytes
  EXPECT_EQ(UnpackInteger(out, 12), 5u);
}

}  // namespace
