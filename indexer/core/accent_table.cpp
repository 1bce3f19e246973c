// Accent mapping (see accent_table.h).
#include "indexer/core/accent_table.h"

#include <cstring>

#include "indexer/core/word_case.h"

namespace {

// One replacement, kept in UTF-8 here and converted to the index's code page by Build.
struct AccentPair {
  const char* accented;  // UTF-8
  const char* plain;
};

// The accents group, in its fixed order (a grave and A grave stand twice).
const AccentPair kAccents[] = {
    {"á", "a"}, {"à", "a"}, {"â", "a"}, {"ă", "a"}, {"ã", "a"}, {"à", "a"},
    {"Á", "A"}, {"À", "A"}, {"Â", "A"}, {"Ă", "A"}, {"Ã", "A"}, {"À", "A"},
    {"ç", "c"}, {"Ç", "C"}, {"č", "c"}, {"Č", "C"}, {"ð", "d"}, {"Đ", "D"},
    {"ď", "d"}, {"Ď", "D"},
    {"é", "e"}, {"è", "e"}, {"ę", "e"}, {"ê", "e"}, {"ě", "e"},
    {"É", "E"}, {"È", "E"}, {"Ę", "E"}, {"Ê", "E"}, {"Ě", "E"},
    {"í", "i"}, {"ì", "i"}, {"î", "i"}, {"Í", "I"}, {"Ì", "I"}, {"Î", "I"},
    {"ń", "n"}, {"Ń", "N"}, {"ň", "n"}, {"Ň", "N"},
    {"ó", "o"}, {"ò", "o"}, {"ô", "o"}, {"ő", "o"},
    {"Ó", "O"}, {"Ò", "O"}, {"Ô", "O"}, {"Ő", "O"},
    {"ř", "r"}, {"Ř", "R"}, {"š", "s"}, {"Š", "S"}, {"ť", "t"}, {"Ť", "T"},
    {"ú", "u"}, {"ù", "u"}, {"û", "u"}, {"ů", "u"},
    {"Ú", "U"}, {"Ù", "U"}, {"Û", "U"}, {"Ů", "U"},
    {"ý", "y"}, {"Ý", "Y"}, {"ž", "z"}, {"Ž", "Z"},
    {"ά", "α"}, {"έ", "ε"}, {"ί", "ι"}, {"ϊ", "ι"}, {"ώ", "ω"}, {"ό", "ο"},
    {"ύ", "υ"}, {"ϋ", "υ"}, {"Ά", "Α"}, {"Έ", "Ε"}, {"Ί", "Ι"}, {"Ϊ", "Ι"},
    {"Ώ", "Ω"}, {"Ό", "Ο"}, {"Ύ", "Υ"}, {"Ϋ", "Υ"},
};
// A pair added to or removed from the table needs this count changed with it.
static_assert(sizeof(kAccents) / sizeof(kAccents[0]) == 82, "82 accent pairs");

// The three umlaut arrays are read by the same index, and Build loops over exactly 12: index 6 is
// "ö", which becomes "oe" or "o". Some letters, such as "ë", get the same single letter in both
// forms.
const char* const kUmlauts[] = {"ä", "Ä", "ë", "Ë", "ï", "Ï", "ö", "Ö", "ü", "Ü", "ÿ", "Ÿ"};
const char* const kUmlautDigraphs[] = {"ae", "Ae", "e", "E", "i", "I",
                                       "oe", "Oe", "ue", "Ue", "y", "Y"};
const char* const kUmlautPlain[] = {"a", "A", "e", "E", "i", "I", "o", "O", "u", "U", "y", "Y"};

const AccentPair kLigatures[] = {
    {"å", "aa"}, {"Å", "Aa"}, {"ø", "oe"}, {"Ø", "Oe"}, {"æ", "ae"},
    {"Æ", "AE"}, {"œ", "oe"}, {"Œ", "OE"}, {"ß", "ss"},
};

// Converts a UTF-8 text to the code page; false when a character has no
// byte there or the result passes AccentTable::kMaxText.
bool ToCodePage(const char* utf8, int32_t codePage, char* out) {
  if (codePage == kCodePageUtf8) {
    // out must hold kMaxText + 1 bytes, as the length test leaves the terminator out.
    if (std::strlen(utf8) > AccentTable::kMaxText) return false;
    std::strcpy(out, utf8);
    return true;
  }
  size_t n = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s != 0) {
    int len = Utf8SequenceLength(*s);
    uint32_t cp = *s;
    // "é" is C3 A9 in UTF-8: (3 << 6) | 0x29 gives 0xE9, which is then looked up in the code page.
    if (len == 2) cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    else if (len == 3) cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    else if (len == 4) return false;
    int32_t b = CodePageByteFor(codePage, cp);
    if (b < 0 || n >= AccentTable::kMaxText) return false;
    out[n++] = static_cast<char>(b);
    s += len;
  }
  out[n] = 0;
  return true;
}

}  // namespace

bool AccentTable::Add(const char* accented, const char* plain) {
  size_t a = std::strlen(accented), p = std::strlen(plain);
  // A refused pair leaves the table unchanged. Empty texts are refused because strstr finds an
  // empty string everywhere.
  if (count_ >= kMaxPairs || a == 0 || p == 0 || a > kMaxText || p > kMaxText) return false;
  if (std::strstr(plain, accented) != nullptr) return false;  // would never stop
  std::memcpy(accented_[count_], accented, a + 1);
  std::memcpy(plain_[count_], plain, p + 1);
  ++count_;
  return true;
}

AccentTable AccentTable::Build(const Groups& groups, int32_t codePage) {
  AccentTable table;
  // The table stays empty for these code pages, so Map changes nothing.
  if (codePage == 950 || codePage == 20936) return table;
  char a[kMaxText + 1], p[kMaxText + 1];
  auto add = [&](const char* accented, const char* plain) {
    // A pair is dropped when either side cannot be written in the code page, such as the Greek
    // ones in a page without Greek. Both buffers are reused for each pair; Add copies them.
    if (ToCodePage(accented, codePage, a) && ToCodePage(plain, codePage, p)) table.Add(a, p);
  };
  if (groups.accents)
    for (const AccentPair& pair : kAccents) add(pair.accented, pair.plain);
  if (groups.umlauts)
    for (size_t i = 0; i < 12; ++i)
      add(kUmlauts[i], groups.digraphs ? kUmlautDigraphs[i] : kUmlautPlain[i]);
  if (groups.ligatures)
    for (const AccentPair& pair : kLigatures) add(pair.accented, pair.plain);
  return table;
}

// Works in place, pair by pair in table order. maxLength leaves out the terminator, so text needs
// maxLength + 1 bytes. When a replacement does not fit, the result is false and the replacements
// made before it stay in text.
bool AccentTable::Map(char* text, size_t maxLength, bool* fitted) const {
  bool replaced = false;
  if (fitted != nullptr) *fitted = true;
  size_t length = std::strlen(text);
  for (size_t i = 0; i < count_; ++i) {
    const size_t a = std::strlen(accented_[i]);
    const size_t p = std::strlen(plain_[i]);
    char* hit;
    // Each search starts at the beginning again; it ends because Add refuses a plain text that
    // contains its accented one.
    while ((hit = std::strstr(text, accented_[i])) != nullptr) {
      if (length - a + p > maxLength) {
        if (fitted != nullptr) *fitted = false;
        return false;
      }
      // The tail moves first, or a longer replacement would overwrite it. For "für" in a one-byte
      // code page and "ue", the two bytes "r" and terminator move from 2 to 3, giving "fuer".
      std::memmove(hit + p, hit + a, length - static_cast<size_t>(hit - text) - a + 1);
      std::memcpy(hit, plain_[i], p);
      length = length - a + p;
      replaced = true;
    }
  }
  return replaced;
}
