// Phonetic keys of the spelling suggestions (see metaphone.h).
#include "indexer/core/metaphone.h"

#include <cstring>
#include <string>

namespace {

bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }
// Y counts as a front letter, which softens C and G, but not as a vowel.
bool IsFront(char c) { return c == 'E' || c == 'I' || c == 'Y'; }

}  // namespace

// Builds the key in one pass over a trimmed upper-case copy, looking one letter back and up to
// three ahead. Vowels are kept only at the start. Returns false when no code results, as for "S",
// whose single letter is removed as a final S.
bool MetaphoneKey(const char* word, char* out, int32_t maxLength) {
  if (word == nullptr || out == nullptr || maxLength < 1) return false;
  // 1. The ASCII letters of the word, in upper case.
  std::string w;
  for (const char* p = word; *p != 0; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') w.push_back(static_cast<char>(c - 32));
    else if (c >= 'A' && c <= 'Z') w.push_back(c);
  }
  // Clears maxLength + 1 bytes, so out needs at least that much room even when the word has no
  // ASCII letters.
  std::memset(out, 0, static_cast<size_t>(maxLength) + 1);
  if (w.empty()) return false;

  // 3. Initial exceptions.
  if (w.size() >= 2) {
    // The first letter of these pairs is dropped: "KNIT" is coded as "NIT".
    const char a = w[0], b = w[1];
    if ((a == 'A' && b == 'E') || (a == 'G' && b == 'N') || (a == 'K' && b == 'N') ||
        (a == 'P' && b == 'N') || (a == 'W' && b == 'R'))
      w.erase(0, 1);
  }
  if (!w.empty() && w[0] == 'X') w[0] = 'S';
  if (w.size() >= 2 && w[0] == 'W' && w[1] == 'H') w.erase(1, 1);
  // 4. A final S is removed.
  if (!w.empty() && w.back() == 'S') w.pop_back();

  // Taken after the trimming, so the position tests below refer to the shortened word.
  const int n = static_cast<int>(w.size());
  const int last = n - 1;
  int len = 0;
  auto put = [&](char c) {
    out[len++] = c;
    out[len] = 0;
  };
  for (int i = 0; len < maxLength && i < n; ++i) {
    const char c = w[i];
    const char prev = i > 0 ? w[i - 1] : ' ';
    if (i == 0 && IsVowel(c)) {
      put(c);
      continue;
    }
    const char next = i < last ? w[i + 1] : ' ';
    const char next2 = i < last - 1 ? w[i + 2] : ' ';
    const char next3 = i < last - 2 ? w[i + 3] : ' ';
    if (c == next) continue;  // of a doubled letter only the second is coded
    switch (c) {
      case 'B':
        // Silent in a final MB: "LAMB" gives "LM".
        if (!(i == last && prev == 'M')) put('B');
        break;
      case 'C':
        // In SCE, SCI and SCY the S already supplies the sound: "DESCEND" gives "TSNT".
        if (i >= 2 && prev == 'S' && IsFront(next)) break;
        if (i >= 1 && next == 'I' && next2 == 'A') put('X');
        else if (IsFront(next)) put('S');
        else if (i >= 2 && prev == 'S' && next == 'H') put('K');
        else if (next == 'H') put((i == 0 && !IsVowel(next2)) ? 'K' : 'X');
        else if (prev == 'C') put('C');
        else put('K');
        break;
      case 'D':
        // J covers the whole DGE group, as the G case then adds nothing: "EDGE" gives "EJ".
        put((next == 'G' && IsFront(next2)) ? 'J' : 'T');
        break;
      case 'F': case 'J': case 'L': case 'M': case 'N': case 'R':
        put(c);
        break;
      case 'G':
        // Silent G: "NIGHT" gives "NT", "SIGNED" gives "SNT" and "SIGN" gives "SN".
        if ((i < last - 1 && next == 'H' && !IsVowel(next2)) ||
            (i == last - 3 && next == 'N' && next2 == 'E' && next3 == 'D') ||
            (i == last - 1 && next == 'N') || (prev == 'D' && IsFront(next)))
          break;
        // A doubled G stays hard before a front letter: "BIGGER" gives "BKR".
        put((IsFront(next) && prev != 'G') ? 'J' : 'K');
        break;
      case 'H':
        // After these letters the H was already weighed as part of the pair.
        if (prev == 'C' || prev == 'S' || prev == 'P' || prev == 'T' || prev == 'G') break;
        if (IsVowel(prev) && !IsVowel(next)) break;
        put('H');
        break;
      case 'K':
        if (prev != 'C') put('K');
        break;
      case 'P':
        put(next == 'H' ? 'F' : 'P');
        break;
      case 'Q':
        put('K');
        break;
      case 'S':
        if (i >= 2 && next == 'I' && (next2 == 'O' || next2 == 'A')) put('X');
        else if (next == 'H') put('X');
        else put('S');
        break;
      case 'T':
        // "STATION" gives "STXN". The digit 0 is the code for TH, so "THIN" gives "0N".
        if (i >= 2 && next == 'I' && (next2 == 'O' || next2 == 'A')) put('X');
        else if (next == 'H') put((i < 1 && !IsVowel(next2)) ? 'T' : '0');
        else if (i < last - 2 && next == 'C' && next2 == 'H') break;
        else put('T');
        break;
      case 'V':
        put('F');
        break;
      case 'W': case 'Y':
        // Coded just before a vowel, and otherwise dropped.
        if (i < last && IsVowel(next)) put(c);
        break;
      case 'X':
        put('K');
        put('S');
        break;
      case 'Z':
        put('S');
        break;
      default:
        break;
    }
  }
  return len > 0;
}
