/*
 * Collects the text routines of the indexer: ASCII case-insensitive search, in-place editing,
 * charset lookup, entity coding and line reading. Case folding touches only ASCII letters, so
 * results do not depend on the locale. The in-place editors never make a text longer, which is why
 * they take no buffer size. Two entity decoders share the same helpers; one shortens the text, the
 * other pads with marker bytes to keep its length. Line reading goes through ReadTextLineEx, which
 * picks a byte or a UTF-16 reader and reports cuts and bad input as status bits.
 */
#include "indexer/platform/text_utils.h"

#include <ctime>
#include <cstring>
#include <string>

#include "indexer/platform/shared_text.h"

namespace {

inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
inline unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}
inline bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// ---- case-insensitive comparison ------------------------------------------

int _stricmp(const char* a, const char* b) {
  // Null sorts before any string, and two nulls are equal.
  if (a == nullptr || b == nullptr) return (a == b) ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    // Bytes are compared unsigned, so those from 128 up sort behind ASCII. Folding to upper case
    // also puts '_' (95) behind every letter.
    int d = UpperAscii(*x) - UpperAscii(*y);
    // If only one string ends here, d is not 0; a zero byte with d equal to 0 therefore means that
    // both ended.
    if (d != 0 || *x == 0) return d;
  }
}

int _strnicmp(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return (a == b) ? 0 : (a == nullptr ? -1 : 1);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    int d = UpperAscii(x[i]) - UpperAscii(y[i]);
    if (d != 0 || x[i] == 0) return d;
  }
  return 0;
}

char* StrChrIA(const char* text, int c) {
  if (text == nullptr) return nullptr;
  // Only the low byte of c counts. Unlike strchr, a search for 0 finds nothing, because the loop
  // stops before the terminator.
  unsigned char wanted = LowerAscii(static_cast<unsigned char>(c));
  for (const char* p = text; *p != '\0'; ++p) {
    if (LowerAscii(static_cast<unsigned char>(*p)) == wanted) return const_cast<char*>(p);
  }
  return nullptr;
}

char* StrStrIA(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  size_t length = std::strlen(pattern);
  if (length == 0) return const_cast<char*>(text);
  if (length == 1) return StrChrIA(text, pattern[0]);
  for (const char* p = text; (p = StrChrIA(p, pattern[0])) != nullptr; ++p) {
    // The comparison stops at the terminator of text, so a pattern longer than what is left is not
    // read past the end.
    if (_strnicmp(p, pattern, length) == 0) return const_cast<char*>(p);
  }
  return nullptr;
}

char* StrRStrIA(const char* text, const char* end, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  size_t textLength = std::strlen(text);
  // An end that is null, before text or beyond its terminator leaves the whole text to be
  // searched. A hit must lie entirely before end.
  if (end != nullptr && end >= text && static_cast<size_t>(end - text) < textLength) {
    textLength = static_cast<size_t>(end - text);
  }
  size_t length = std::strlen(pattern);
  if (length > textLength) return nullptr;
  // Candidates run from the last possible start down to 0. For "abcab" and "ab" the count begins
  // at 4, so the first start tried is 3. Testing before the decrement lets the unsigned index stop
  // at 0 without wrapping. An empty pattern is found at the end of the searched part.
  for (size_t i = textLength - length + 1; i-- > 0;) {
    if (_strnicmp(text + i, pattern, length) == 0) return const_cast<char*>(text + i);
  }
  return nullptr;
}

// ---- small text helpers -----------------------------------------------------

bool TrimString(char* text, const char* characters) {
  // False means there was nothing to trim; a text made up only of blanks returns true and becomes
  // empty.
  if (text == nullptr || text[0] == '\0') return false;
  auto trimmed = [characters](unsigned char c) {
    // strchr would find the list's own terminator for a zero byte, hence the test for 0.
    return IsAsciiSpace(c) || (c != 0 && characters != nullptr && std::strchr(characters, c));
  };
  size_t length = std::strlen(text);
  while (length > 0 && trimmed(static_cast<unsigned char>(text[length - 1]))) --length;
  size_t start = 0;
  while (start < length && trimmed(static_cast<unsigned char>(text[start]))) ++start;
  // Source and target overlap, so memmove is required.
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return true;
}

bool MatchesPrefixList(const char* text, const char* list) {
  if (text == nullptr || list == nullptr) return false;
  if (std::strchr(list, ';') == nullptr) {
    return _strnicmp(text, list, std::strlen(list)) == 0;
  }
  const char* item = list;
  while (true) {
    const char* end = std::strchr(item, ';');
    size_t length = end ? static_cast<size_t>(end - item) : std::strlen(item);
    // Empty items, as in "a;;b" or behind a final ';', are skipped, since a prefix of length 0
    // would match any text.
    if (length > 0 && _strnicmp(text, item, length) == 0) return true;
    if (end == nullptr) return false;
    item = end + 1;
  }
}

void* FillBytes(void* buffer, int value, size_t count) {
  return std::memset(buffer, value, count);
}

void StripMarkerBytes(char* text) {
  if (text == nullptr) return;
  // The write position never passes the read position, so the text can be compacted in place.
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != kMarkerSeparate && *p != kMarkerSkip) *out++ = *p;
  }
  *out = '\0';
}

char* TruncateString(char* text, size_t length) {
  // length counts bytes, so a multi-byte character can be cut in two.
  if (text != nullptr && std::strlen(text) > length) text[length] = '\0';
  return text;
}

void CollapseSlashes(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p) {
    // The test looks at the last character written, not the last one read, so "a///b" becomes
    // "a/b". The "//" behind a URL scheme collapses as well.
    if (*p == '/' && out > text && out[-1] == '/') continue;
    *out++ = *p;
  }
  *out = '\0';
}

void RemoveTrailingSlash(char* text) {
  // text must not be null here. One slash is removed at most, and "/" alone becomes empty.
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '/') text[n - 1] = '\0';
}

void BackslashesToSlashes(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
}

void SlashesToBackslashes(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
}

char* UpperCaseAscii(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    *p = static_cast<char>(UpperAscii(static_cast<unsigned char>(*p)));
  }
  return text;
}


namespace {

char* FormatNow(char* buffer, const char* format) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Both formats give eight characters, so the buffer must hold nine bytes with the terminator.
  if (strftime(buffer, 9, format, &local) == 0) buffer[0] = '\0';
  return buffer;
}

}  // namespace

char* _strtime(char* buffer) { return FormatNow(buffer, "%H:%M:%S"); }
char* _strdate(char* buffer) { return FormatNow(buffer, "%m/%d/%y"); }

void PrintBounded(FILE* file, const char* format, const char* text, size_t length) {
  if (file == nullptr || format == nullptr) return;
  if (text == nullptr) text = "";
  size_t textLength = std::strlen(text);
  // A length of 0 stands for the whole text, and a larger one is cut to it, so the copy stays
  // within text.
  if (length == 0 || length > textLength) length = textLength;
  std::string piece(text, length);
  // format must contain exactly one conversion, a %s, as only the piece is passed.
  std::fprintf(file, format, piece.c_str());
}

// ---- character sets ---------------------------------------------------------

const CharsetEntry kCharsetTable[kCharsetCount + 1] = {
    {"windows-850", 850},    {"windows-874", 874},    {"Big5", 950},
    {"GB2312", 20936},       {"windows-1250", 1250},  {"windows-1251", 1251},
    {"windows-1252", 1252},  {"windows-1253", 1253},  {"windows-1254", 1254},
    {"windows-1255", 1255},  {"windows-1256", 1256},  {"windows-1257", 1257},
    {"iso-8859-1", 28591},   {"iso-8859-2", 28592},   {"iso-8859-5", 28595},
    {"iso-8859-7", 28597},   {"iso-8859-8", 28598},   {"iso-8859-9", 28599},
    {"iso-8859-15", 28605},  {"koi8-r", 20866},       {"", 0},
};

int32_t CodePageFromCharsetName(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  // UTF-8 has no row in the table, so it is tested on its own. The loop below stops before the
  // empty closing row.
  if (_stricmp(name, "utf-8") == 0) return 65001;
  for (size_t i = 0; i < kCharsetCount; ++i) {
    if (_stricmp(name, kCharsetTable[i].Name) == 0) return kCharsetTable[i].CodePage;
  }
  return 0;
}

namespace {

int32_t CharsetValue(const char* value, bool quoted, bool stopAtBlank) {
  std::string name;
  for (const char* p = value; *p != '\0'; ++p) {
    char c = *p;
    if (c == '\n' || c == '\r' || c == ';' || c == '"' || c == '\'' || c == '>') break;
    // A blank belongs to the name only inside quotes and only when the caller does not stop at
    // blanks. For "utf-8; x" the ';' ends the name, and the result is 65001.
    if ((c == ' ' || c == '\t') && (stopAtBlank || !quoted)) break;
    name += c;
  }
  return CodePageFromCharsetName(name.c_str());
}

}  // namespace

int32_t CodePageFromCharset(const char* text) {
  const char* hit = StrStrIA(text, "charset=");
  if (hit == nullptr) return 0;
  // The 8 is the length of "charset=". A value that opens with a quote ends at once here and gives
  // 0; CodePageFromQuotedCharset handles that form.
  return CharsetValue(hit + 8, false, true);
}

int32_t CodePageFromQuotedCharset(const char* text, bool stopAtBlank) {
  const char* hit = StrStrIA(text, "charset=");
  if (hit == nullptr) return 0;
  const char* value = hit + 8;
  // Only a double quote is skipped. A single quote still ends the name at once and gives 0.
  bool quoted = *value == '"';
  if (quoted) ++value;
  return CharsetValue(value, quoted, stopAtBlank);
}

// ---- entities -----------------------------------------------------------------

bool CharToEntity(char c, char* out, int32_t* outSize) {
  const char* entity = nullptr;
  switch (static_cast<unsigned char>(c)) {
    case '"': entity = "&#34;"; break;
    case '&': entity = "&#38;"; break;
    case '\'': case 0x90: entity = "&#39;"; break;
    case '<': entity = "&#60;"; break;
    case '>': entity = "&#62;"; break;
    case '|': entity = "&#124;"; break;
    default: return false;
  }
  // Without an output buffer the call only answers whether the character has an entity.
  if (out == nullptr || outSize == nullptr) return true;
  int32_t length = static_cast<int32_t>(std::strlen(entity));
  // An entity is never written in part: '|' needs 6 bytes, so with room for 5 the output is "."
  // and the size 1.
  if (length > *outSize) {
    if (*outSize >= 1) out[0] = '.';
    if (*outSize >= 2) out[1] = '\0';
    *outSize = 1;
    return true;
  }
  std::memcpy(out, entity, static_cast<size_t>(length));
  // The terminator is written only when there is room for it, so callers should take the length
  // from outSize.
  if (length < *outSize) out[length] = '\0';
  *outSize = length;
  return true;
}

int32_t WriteScriptString(FILE* file, const char* text, bool raw, bool asp) {
  if (file == nullptr || text == nullptr) return 0;
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    // The quote is handled before the entity lookup, so it becomes a script escape and not
    // "&#34;", even when raw is false.
    if (c == '"') {
      out += asp ? "\"\"" : "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      // The longest entity has 6 characters, so the '.' replacement does not occur here.
      char entity[8];
      int32_t size = sizeof(entity);
      if (!raw && CharToEntity(c, entity, &size)) {
        out.append(entity, static_cast<size_t>(size));
      } else {
        out += c;
      }
    }
  }
  // On a write error the result is smaller than the length of the built string.
  return static_cast<int32_t>(std::fwrite(out.data(), 1, out.size(), file));
}

// Names are case-sensitive: "Agrave" and "agrave" are different letters. The second value is the
// code point for UTF-8 output, the third the byte for 8-bit output, which follows Windows-1252 for
// characters such as the euro sign (128). They differ on purpose for nbsp, whose byte is a plain
// blank.
const EntityEntry kEntityTable[kEntityCount] = {
    {"nbsp", 0xA0, ' '},     {"quot", '"', '"'},      {"ldquo", '"', '"'},
    {"rdquo", '"', '"'},  {"amp", '&', '&'},       {"lsquo", '\'', '\''},
    {"rsquo", '\'', '\''}, {"lt", '<', '<'},        {"gt", '>', '>'},
    {"euro", 0x20AC, 128},   {"trade", 0x2122, 0x99}, {"cent", 0xA2, 0xA2},
    {"pound", 0xA3, 0xA3},   {"yen", 0xA5, 0xA5},     {"copy", 0xA9, 0xA9},
    {"reg", 0xAE, 0xAE},     {"laquo", 0xAB, 0xAB},   {"raquo", 0xBB, 0xBB},
    {"shy", 0xAD, 0xAD},
    {"Agrave", 0xC0, 0xC0},  {"Aacute", 0xC1, 0xC1},  {"Acirc", 0xC2, 0xC2},
    {"Atilde", 0xC3, 0xC3},  {"Auml", 0xC4, 0xC4},    {"Aring", 0xC5, 0xC5},
    {"AElig", 0xC6, 0xC6},   {"Ccedil", 0xC7, 0xC7},  {"Egrave", 0xC8, 0xC8},
    {"Eacute", 0xC9, 0xC9},  {"Ecirc", 0xCA, 0xCA},   {"Euml", 0xCB, 0xCB},
    {"Igrave", 0xCC, 0xCC},  {"Iacute", 0xCD, 0xCD},  {"Icirc", 0xCE, 0xCE},
    {"Iuml", 0xCF, 0xCF},    {"ETH", 0xD0, 0xD0},     {"Ntilde", 0xD1, 0xD1},
    {"Ograve", 0xD2, 0xD2},  {"Oacute", 0xD3, 0xD3},  {"Ocirc", 0xD4, 0xD4},
    {"Otilde", 0xD5, 0xD5},  {"Ouml", 0xD6, 0xD6},    {"times", 0xD7, 0xD7},
    {"Oslash", 0xD8, 0xD8},  {"Ugrave", 0xD9, 0xD9},  {"Uacute", 0xDA, 0xDA},
    {"Ucirc", 0xDB, 0xDB},   {"Uuml", 0xDC, 0xDC},    {"Yacute", 0xDD, 0xDD},
    {"THORN", 0xDE, 0xDE},   {"szlig", 0xDF, 0xDF},   {"agrave", 0xE0, 0xE0},
    {"aacute", 0xE1, 0xE1},  {"acirc", 0xE2, 0xE2},   {"atilde", 0xE3, 0xE3},
    {"auml", 0xE4, 0xE4},    {"aring", 0xE5, 0xE5},   {"aelig", 0xE6, 0xE6},
    {"ccedil", 0xE7, 0xE7},  {"egrave", 0xE8, 0xE8},  {"eacute", 0xE9, 0xE9},
    {"ecirc", 0xEA, 0xEA},   {"euml", 0xEB, 0xEB},    {"igrave", 0xEC, 0xEC},
    {"iacute", 0xED, 0xED},  {"icirc", 0xEE, 0xEE},   {"iuml", 0xEF, 0xEF},
    {"eth", 0xF0, 0xF0},     {"ntilde", 0xF1, 0xF1},  {"ograve", 0xF2, 0xF2},
    {"oacute", 0xF3, 0xF3},  {"ocirc", 0xF4, 0xF4},   {"otilde", 0xF5, 0xF5},
    {"ouml", 0xF6, 0xF6},    {"divide", 0xF7, 0xF7},  {"oslash", 0xF8, 0xF8},
    {"ugrave", 0xF9, 0xF9},  {"uacute", 0xFA, 0xFA},  {"ucirc", 0xFB, 0xFB},
    {"uuml", 0xFC, 0xFC},    {"yacute", 0xFD, 0xFD},  {"thorn", 0xFE, 0xFE},
    {"yuml", 0xFF, 0xFF},
    {"OElig", 0x152, 0x8C},  {"oelig", 0x153, 0x9C},  {"Scaron", 0x160, 0x8A},
    {"scaron", 0x161, 0x9A}, {"Yuml", 0x178, 0x9F},
};

const EntityEntry* FindEntity(const char* name, size_t length) {
  if (name == nullptr) return nullptr;
  for (const EntityEntry& entry : kEntityTable) {
    // name need not be terminated; comparing the lengths first keeps a prefix such as "eur" from
    // matching "euro".
    if (std::strlen(entry.Name) == length && std::memcmp(entry.Name, name, length) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// out needs room for 4 bytes and gets no terminator. Surrogates and values above 0x10FFFF return 0
// and write nothing. For example, 0x20AC gives the three bytes E2 82 AC.
size_t EncodeUtf8(uint32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  if (codePoint > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

size_t DecodeUtf8(const char* text, size_t length, uint32_t* codePoint) {
  if (text == nullptr || length == 0) return 0;
  unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t n;
  uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (length < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The lead byte alone does not rule out these cases: E0 80 80 has valid continuation bytes but
  // decodes to 0, an overlong form.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  // The output is set only on success; a caller that gets 0 keeps its old value.
  if (codePoint != nullptr) *codePoint = cp;
  return n;
}

uint32_t MapTypographicChar(uint32_t codePoint) {
  switch (codePoint) {
    case 0x2018: case 0x2019: return '\'';
    case 0x201C: case 0x201D: case 0x201E: return '"';
    case 0x00AD: return static_cast<uint32_t>(kMarkerSkip);
    default: return codePoint;
  }
}

namespace {

// Longest distance from '&' to ';' of a numeric / named reference.
constexpr size_t kNumericSpan = 7;
// The ';' may stand at most 8 characters behind the '&', which leaves room for names of up to 7
// characters; the longest in the table has 6.
constexpr size_t kNamedSpan = 8;

// The value of a numeric reference "&#...;" (amp points at '&', semi at
// ';'); 0 when it holds no number.
uint32_t NumericValue(const char* amp, const char* semi) {
  // Skips "&#". In the decimal form below, reading stops at the first non-digit, so "&#65x;" still
  // gives 65.
  const char* p = amp + 2;
  uint32_t value = 0;
  if (*p == 'x' || *p == 'X') {
    ++p;
    if (p == semi) return 0;
    for (; p < semi; ++p) {
      const int digit = HexDigitValue(*p);
      if (digit < 0) return 0;  // hexadecimal digits must end exactly at the ';'
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  }
  // At most five digits fit the span, so the value cannot overflow.
  for (; p < semi && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  }
  return value;
}

// The bytes of a numeric character: UTF-8 in UTF-8 mode; in 8-bit mode the
// byte of a Latin-1 character, 128 for the euro sign, plain quotes for
// curly ones, else a blank. Values below 32, surrogates and values beyond
// U+10FFFF give a blank, so page content never yields NUL or the marker
// bytes 1 to 4. Returns the number of bytes (1 to 4).
size_t NumericCharBytes(uint32_t value, bool utf8, char* out) {
  if (value < 32) {
    out[0] = ' ';
    return 1;
  }
  if (utf8) {
    // A result of 0 means that the value has no UTF-8 form; the blank keeps the words on both
    // sides apart.
    size_t n = EncodeUtf8(value, out);
    if (n == 0) {
      out[0] = ' ';
      n = 1;
    }
    return n;
  }
  if (value <= 0xFF) {
    out[0] = static_cast<char>(value);
  } else if (value == 0x20AC) {
    out[0] = static_cast<char>(128);
  } else if (value == 0x2018 || value == 0x2019) {
    out[0] = '\'';
  } else if (value == 0x201C || value == 0x201D || value == 0x201E) {
    out[0] = '"';
  } else {
    out[0] = ' ';
  }
  return 1;
}

// The bytes of a named entity in the given mode.
size_t NamedCharBytes(const EntityEntry& entry, bool utf8, char* out) {
  if (!utf8) {
    out[0] = static_cast<char>(entry.Byte);
    return 1;
  }
  return EncodeUtf8(entry.CodePoint, out);
}

// Next ';' within span characters behind the '&' at amp, or null.
char* CloseWithin(char* amp, size_t span) {
  for (size_t i = 1; i <= span; ++i) {
    // Checking for the terminator at each step keeps the look-ahead inside the text.
    if (amp[i] == '\0') return nullptr;
    if (amp[i] == ';') return amp + i;
  }
  return nullptr;
}

}  // namespace

void DecodeEntities(char* text, bool utf8) {
  if (text == nullptr) return;
  // Each pass reads at r and writes at w <= r, so the text is read once.
  // Numeric references first.
  char* w = text;
  for (char* r = text; *r != '\0';) {
    char* semi = (r[0] == '&' && r[1] == '#') ? CloseWithin(r, kNumericSpan) : nullptr;
    if (semi == nullptr) {
      *w++ = *r++;
      continue;
    }
    uint32_t value = NumericValue(r, semi);
    // Four bytes hold any result, and a reference is always longer than what replaces it:
    // "&#8364;" shrinks from 7 characters to 3 bytes in UTF-8 mode.
    char bytes[4];
    size_t n = 1;
    bytes[0] = '&';  // a reference without a number leaves a lone '&'
    if (value > 0) n = NumericCharBytes(value, utf8, bytes);
    std::memcpy(w, bytes, n);
    w += n;
    r = semi + 1;
  }
  *w = '\0';
  // Named references.
  w = text;
  // This pass sees the output of the first one, so "&#38;lt;" becomes "&lt;" there and '<' here.
  // Swapping the passes would change the result.
  for (char* r = text; *r != '\0';) {
    char* semi = r[0] == '&' ? CloseWithin(r, kNamedSpan) : nullptr;
    if (semi == nullptr) {
      *w++ = *r++;
      continue;
    }
    const EntityEntry* entry = FindEntity(r + 1, static_cast<size_t>(semi - r - 1));
    if (entry == nullptr) {
      // Unknown: kept, and the search goes on behind its ';'.
      while (r <= semi) *w++ = *r++;
      continue;
    }
    char bytes[4];
    size_t n = NamedCharBytes(*entry, utf8, bytes);
    std::memcpy(w, bytes, n);
    w += n;
    r = semi + 1;
  }
  *w = '\0';
}

void DecodeEntitiesKeepLength(char* text, bool utf8) {
  if (text == nullptr) return;
  for (char* p = text; (p = std::strstr(p, "&#")) != nullptr;) {
    char* semi = CloseWithin(p, kNumericSpan);
    if (semi == nullptr) {
      p += 2;
      continue;
    }
    // A soft hyphen (173) turns into the skip marker, which neither branch below accepts, so only
    // filler remains and the word parts stay joined.
    uint32_t value = MapTypographicChar(NumericValue(p, semi));
    // The whole reference is filled first and its start then overwritten, so the text keeps its
    // length and positions in it stay valid. "&#65;" becomes 'A' and four skip markers.
    std::memset(p, kMarkerSkip, static_cast<size_t>(semi - p + 1));
    if (value == ' ' || value == '\t' || value == '\n' || value == '\r') {
      p[0] = kMarkerSeparate;  // white space still separates words
    } else if (value > 32) {
      NumericCharBytes(value, utf8, p);
    }
    p = semi + 1;
  }
  for (char* p = text; (p = std::strchr(p, '&')) != nullptr;) {
    char* semi = CloseWithin(p, kNamedSpan);
    if (semi == nullptr) {
      ++p;
      continue;
    }
    const EntityEntry* entry = FindEntity(p + 1, static_cast<size_t>(semi - p - 1));
    size_t span = static_cast<size_t>(semi - p + 1);
    if (entry == nullptr) {
      // Unlike DecodeEntities, which keeps an unknown reference, this blanks it out as a word
      // separator.
      std::memset(p, kMarkerSeparate, span);
    } else {
      std::memset(p, kMarkerSkip, span);
      char bytes[4];
      size_t n = NamedCharBytes(*entry, utf8, bytes);
      if (n == 0) {
        p[0] = kMarkerSeparate;
      } else {
        std::memcpy(p, bytes, n);
      }
    }
    p = semi + 1;
  }
}

// ---- line reading -------------------------------------------------------------

bool OpenUtf16Converter() { return true; }
// ReadLine16 does its own conversion, so there is no converter to open or close.
void CloseUtf16Converter() {}

namespace {

// After a full buffer: consumes a line end that follows (so a line of
// exactly size bytes gives no extra empty line) and tells whether the line
// ended there (a line end or the end of file).
bool ConsumeLineEnd8(FILE* file) {
  int c = std::fgetc(file);
  if (c == EOF) return true;
  if (c == '\n') return true;
  if (c == '\r') {
    int next = std::fgetc(file);
    // A lone '\r' also ends the line here, and the byte behind it goes back for the next call.
    if (next != '\n' && next != EOF) std::ungetc(next, file);
    return true;
  }
  std::ungetc(c, file);
  return false;
}

// buffer must hold size + 1 bytes, because the terminator may land at buffer[size]. With size 3,
// "abc" and a line end come back whole, while "abcd" returns "abc", sets kTextLineCut and leaves
// 'd' for the next call.
char* ReadLine8(char* buffer, int32_t size, FILE* file, uint32_t* status) {
  int32_t length = 0;
  bool any = false;
  bool ended = false;
  while (length < size) {
    int c = std::fgetc(file);
    if (c == EOF) {
      ended = true;
      break;
    }
    any = true;
    if (c == '\n') {
      ended = true;
      break;
    }
    // Every '\r' before the buffer is full is dropped, not just one in front of '\n'.
    if (c == '\r') continue;
    buffer[length++] = static_cast<char>(c);
  }
  buffer[length] = '\0';
  if (!ended && !ConsumeLineEnd8(file)) *status |= kTextLineCut;
  // Null means that no byte was read; an empty line returns an empty string.
  return any ? buffer : nullptr;
}

char* ReadLine16(char* buffer, int32_t size, FILE* file, uint32_t* status) {
  // Gather 2-byte code units up to U+000A, end of file or size bytes.
  std::u16string units;
  bool any = false;
  bool ended = false;
  // size limits the UTF-16 bytes gathered, so a size of 10 takes 5 units. The converted text is
  // checked against size again below.
  while (static_cast<int32_t>(units.size() * 2) < size) {
    int lo = std::fgetc(file);
    if (lo == EOF) {
      ended = true;
      break;
    }
    any = true;
    int hi = std::fgetc(file);
    if (hi == EOF) {  // a lone last byte is no code unit
      *status |= kTextLineBadUtf16;
      ended = true;
      break;
    }
    // The low byte comes first, so the input is read as little-endian.
    char16_t unit = static_cast<char16_t>(lo | (hi << 8));
    if (unit == u'\n') {
      ended = true;
      break;
    }
    // A zero unit would end the resulting C string early, so it is dropped like '\r'.
    if (unit == u'\r' || unit == 0) continue;
    units.push_back(unit);
  }
  // Convert to UTF-8 without cutting a character.
  int32_t length = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // EncodeUtf8 returns 0 for a lone surrogate, so the replacement character takes its place.
      cp = 0xFFFD;
      *status |= kTextLineBadUtf16;
    }
    char bytes[4];
    size_t n = EncodeUtf8(cp, bytes);
    // UTF-8 can need more room than UTF-16: with size 4, two euro signs take 4 bytes in the file
    // but 6 here, so only the first is kept and the line counts as cut.
    if (length + static_cast<int32_t>(n) > size) {
      *status |= kTextLineCut;
      break;
    }
    std::memcpy(buffer + length, bytes, n);
    length += static_cast<int32_t>(n);
  }
  buffer[length] = '\0';
  if (!ended) {
    // Size reached: consume a following line end; else the line was cut.
    int lo = std::fgetc(file);
    if (lo != EOF) {
      int hi = std::fgetc(file);
      bool lineEnd = hi == 0 && lo == '\n';
      if (hi == 0 && lo == '\r') {
        lineEnd = true;
        int lo2 = std::fgetc(file);
        int hi2 = lo2 == EOF ? EOF : std::fgetc(file);
        // Two bytes have to go back, but ungetc guarantees only one, so the file must be seekable.
        if (!(lo2 == '\n' && hi2 == 0) && hi2 != EOF) std::fseek(file, -2, SEEK_CUR);
      }
      if (!lineEnd) {
        if (hi != EOF) {
          std::fseek(file, -2, SEEK_CUR);
        } else {
          std::ungetc(lo, file);
        }
        *status |= kTextLineCut;
      }
    }
  }
  return any ? buffer : nullptr;
}

}  // namespace

char* ReadTextLineEx(char* buffer, int32_t size, FILE* file, bool utf16, uint32_t* status) {
  // A stand-by variable lets both readers set status bits without testing for null.
  uint32_t dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  if (buffer == nullptr || file == nullptr || size < 0) return nullptr;
  return utf16 ? ReadLine16(buffer, size, file, status) : ReadLine8(buffer, size, file, status);
}

char* ReadTextLine(char* buffer, int32_t size, FILE* file, void* /*unused*/, bool utf16) {
  // Passing null drops the status, so callers that must notice a cut line need ReadTextLineEx.
  return ReadTextLineEx(buffer, size, file, utf16, nullptr);
}
