/*
 * Turns stored text into output that fits an HTML page or an XML feed, keeping the character
 * references it already holds and escaping other markup characters. AppendSafeMarkup does the
 * work: a table built at compile time lets it copy runs of plain bytes whole, so it stops only at
 * bytes that need a decision. The index-text functions take XML mode and encoding from g_Search at
 * the time of the call, so StartSearchPage must have settled the mode first.
 */
#include "search/safe_text.h"

#include "indexer/platform/shared_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "search/output_sections.h"
#include "search/search_context.h"

namespace {

// Compares byte ranges, so unlike isalnum the answer does not depend on the locale, and bytes from
// 0x80 up are refused.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of a reference at text ("&#123;", "&#x1F;", "&name;"), or 0.
size_t ReferenceLength(const char* text, bool* numeric) {
  // *numeric is left untouched on this return, so callers set it to false beforehand.
  if (text[0] != '&') return 0;
  size_t i = 1;
  *numeric = text[1] == '#';
  if (*numeric) {
    i = 2;
    bool hex = text[2] == 'x' || text[2] == 'X';
    if (hex) i = 3;
    size_t digits = 0;
    // At most 8 digits are taken; a ninth would stand where the ';' must be, and the result is 0.
    // For "&#123;" i runs from 2 to 5 and the length is 6.
    for (; digits < 8; ++digits, ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      // strchr also finds the terminating NUL of its string, so IsAsciiAlnum has to turn a NUL
      // away first.
      bool ok = hex ? (IsAsciiAlnum(c) && strchr("0123456789abcdefABCDEF", c)) : (c >= '0' && c <= '9');
      if (!ok) break;
    }
    return digits > 0 && text[i] == ';' ? i + 1 : 0;
  }
  size_t letters = 0;
  for (; letters < 32 && IsAsciiAlnum(static_cast<unsigned char>(text[i])); ++letters, ++i) {
  }
  return letters > 0 && text[i] == ';' ? i + 1 : 0;
}

bool IsXmlNamedReference(const char* text, size_t length) {
  static const char* const kNames[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  for (const char* name : kNames)
    if (strlen(name) == length && strncmp(text, name, length) == 0) return true;
  return false;
}

// A numeric reference an XML parser accepts (a character XML allows).
bool IsXmlCharReference(const char* text) {
  // Needs text that ReferenceLength has accepted as numeric: strtoul then stops at the ';', and 8
  // digits at most cannot overflow it.
  bool hex = text[2] == 'x' || text[2] == 'X';
  unsigned long value = strtoul(text + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
  if (value == 0x9 || value == 0xA || value == 0xD) return true;
  if (value < 0x20 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF) return false;
  return value <= 0x10FFFF;
}

// U+FFFE and U+FFFF: well-formed UTF-8, but no XML 1.0 character.
bool IsXmlNonCharacter(const unsigned char* text, size_t length) {
  return length == 3 && text[0] == 0xEF && text[1] == 0xBF && text[2] >= 0xBE;
}

// Bytes SafeMarkup copies as they are, in runs: all but '&', the four
// markup characters, control bytes, and (in UTF-8 XML, the second table)
// the bytes above ASCII.
struct PlainBytes {
  bool bytes[2][256];
};

// Entry 0 is false in both tables, which is what stops the run scan in AppendSafeMarkup at the end
// of the text.
constexpr PlainBytes MakePlainBytes() {
  PlainBytes table{};
  for (int strict = 0; strict < 2; ++strict)
    for (int c = 0; c < 256; ++c)
      table.bytes[strict][c] = c >= 0x20 && c != 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' &&
                               !(strict && c >= 0x80);
  return table;
}

constexpr PlainBytes kPlainBytes = MakePlainBytes();

}  // namespace

size_t CharacterReferenceLength(const char* text) {
  bool numeric = false;
  return ReferenceLength(text, &numeric);
}

std::string SafeMarkup(const char* text, bool xml, bool utf8) {
  std::string out;
  if (!text) return out;
  out.reserve(strlen(text) + 16);
  AppendSafeMarkup(&out, text, xml, utf8);
  return out;
}

void AppendSafeMarkup(std::string* to, const char* text, bool xml, bool utf8) {
  if (!text) return;
  std::string& out = *to;
  const bool* plain = kPlainBytes.bytes[xml && utf8];
  for (const char* p = text; *p;) {
    const char* run = p;
    while (plain[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (!*p) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '&') {
      bool numeric = false;
      size_t length = ReferenceLength(p, &numeric);
      // HTML keeps every well-formed reference, XML only those its parser knows. So "&nbsp;" stays
      // in HTML but becomes "&#38;nbsp;" in XML: only the '&' is replaced and the scan goes on
      // with the 'n'.
      bool keep = length > 0 && (numeric ? (!xml || IsXmlCharReference(p)) : (!xml || IsXmlNamedReference(p, length)));
      if (keep) {
        out.append(p, length);
        p += length;
      } else {
        out += "&#38;";
        ++p;
      }
      continue;
    }
    switch (c) {
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += ' ';
        } else if (c >= 0x80 && xml && utf8) {
          const unsigned char* at = reinterpret_cast<const unsigned char*>(p);
          // The text ends with a NUL, which ends any sequence: 4 bytes are
          // never read beyond it.
          size_t length = Utf8SequenceLength(at, 4);
          if (length == 0 || IsXmlNonCharacter(at, length)) {
            out += '?';
            // The whole sequence gives a single '?': length - 1 bytes are skipped here and the
            // last one by the ++p after the switch.
            if (length > 0) p += length - 1;
          } else {
            out.append(p, length);
            p += length - 1;
          }
        } else {
          out += static_cast<char>(c);
        }
        break;
    }
    ++p;
  }
}

std::string SafeIndexText(const char* text) {
  const SearchContext& s = g_Search;
  return SafeMarkup(text, s.xmlMode, s.settings.UseUTF8 == 1);
}

void AppendSafeIndexText(std::string* out, const char* text) {
  const SearchContext& s = g_Search;
  AppendSafeMarkup(out, text, s.xmlMode, s.settings.UseUTF8 == 1);
}

void AppendResultsText(const std::string& text) {
  // Pieces of kChunk bytes, each up to its first NUL (the text a "%.*s" of
  // the piece writes), appended without formatting.
  constexpr size_t kChunk = kScratchSize / 2;
  // A NUL cuts off only the rest of its own piece; the next piece still starts kChunk bytes
  // further on.
  for (size_t at = 0; at < text.size(); at += kChunk) {
    size_t n = std::min(kChunk, text.size() - at);
    AppendResultsBytes(text.data() + at, strnlen(text.data() + at, n));
  }
}
