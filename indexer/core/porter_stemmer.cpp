// The built-in Porter stemmer (see porter_stemmer.h). The steps follow the
// published algorithm's reference form: b[0..k] is the word, j a work index.
#include "indexer/core/porter_stemmer.h"

#include <cstring>
#include <new>

namespace {

// True when b[i] is a consonant ('y' is one unless it follows a consonant).
bool Cons(const PorterStemmer* z, int32_t i) {
  switch (z->b[i]) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
      return false;
    case 'y':
      return i == 0 ? true : !Cons(z, i - 1);
    default:
      return true;
  }
}

// The number of consonant sequences between 0 and j: <c>(vc)^m<v> gives m.
int32_t M(const PorterStemmer* z) {
  int32_t n = 0;
  int32_t i = 0;
  const int32_t j = z->j;
  while (true) {
    if (i > j) return n;
    if (!Cons(z, i)) break;
    i++;
  }
  i++;
  while (true) {
    while (true) {
      if (i > j) return n;
      if (Cons(z, i)) break;
      i++;
    }
    i++;
    n++;
    while (true) {
      if (i > j) return n;
      if (!Cons(z, i)) break;
      i++;
    }
    i++;
  }
}

// True when 0..j contains a vowel.
bool VowelInStem(const PorterStemmer* z) {
  for (int32_t i = 0; i <= z->j; i++)
    if (!Cons(z, i)) return true;
  return false;
}

// True when j, j-1 are the same consonant.
bool DoubleC(const PorterStemmer* z, int32_t j) {
  if (j < 1) return false;
  if (z->b[j] != z->b[j - 1]) return false;
  return Cons(z, j);
}

// True when i-2, i-1, i is consonant-vowel-consonant and the last is not
// w, x or y (cav(e), lov(e), hop(e), but not snow, box, tray).
bool Cvc(const PorterStemmer* z, int32_t i) {
  if (i < 2 || !Cons(z, i) || Cons(z, i - 1) || !Cons(z, i - 2)) return false;
  const char ch = z->b[i];
  return !(ch == 'w' || ch == 'x' || ch == 'y');
}

// True when 0..k ends with s (s[0] is its length); sets j before it.
bool Ends(PorterStemmer* z, const char* s) {
  const int32_t length = s[0];
  const char* b = z->b;
  const int32_t k = z->k;
  if (s[length] != b[k]) return false;
  if (length > k + 1) return false;
  if (std::memcmp(b + k - length + 1, s + 1, static_cast<size_t>(length)) != 0) return false;
  z->j = k - length;
  return true;
}

// Sets j+1..k to s (s[0] is its length) and readjusts k.
void SetTo(PorterStemmer* z, const char* s) {
  const int32_t length = s[0];
  const int32_t j = z->j;
  std::memmove(z->b + j + 1, s + 1, static_cast<size_t>(length));
  z->k = j + length;
}

void R(PorterStemmer* z, const char* s) {
  if (M(z) > 0) SetTo(z, s);
}

// Plurals and -ed or -ing.
void Step1ab(PorterStemmer* z) {
  char* b = z->b;
  if (b[z->k] == 's') {
    if (Ends(z, "\04" "sses")) z->k -= 2;
    else if (Ends(z, "\03" "ies")) SetTo(z, "\01" "i");
    else if (b[z->k - 1] != 's') z->k--;
  }
  if (Ends(z, "\03" "eed")) {
    if (M(z) > 0) z->k--;
  } else if ((Ends(z, "\02" "ed") || Ends(z, "\03" "ing")) && VowelInStem(z)) {
    z->k = z->j;
    if (Ends(z, "\02" "at")) SetTo(z, "\03" "ate");
    else if (Ends(z, "\02" "bl")) SetTo(z, "\03" "ble");
    else if (Ends(z, "\02" "iz")) SetTo(z, "\03" "ize");
    else if (DoubleC(z, z->k)) {
      z->k--;
      const char ch = b[z->k];
      if (ch == 'l' || ch == 's' || ch == 'z') z->k++;
    } else if (M(z) == 1 && Cvc(z, z->k)) {
      SetTo(z, "\01" "e");
    }
  }
}

// Terminal y to i when there is another vowel in the stem.
void Step1c(PorterStemmer* z) {
  if (Ends(z, "\01" "y") && VowelInStem(z)) z->b[z->k] = 'i';
}

// Double suffixes to single ones (-ization to -ize, ...) when m > 0.
void Step2(PorterStemmer* z) {
  if (z->k < 1) return;
  switch (z->b[z->k - 1]) {
    case 'a':
      if (Ends(z, "\07" "ational")) { R(z, "\03" "ate"); break; }
      if (Ends(z, "\06" "tional")) { R(z, "\04" "tion"); break; }
      break;
    case 'c':
      if (Ends(z, "\04" "enci")) { R(z, "\04" "ence"); break; }
      if (Ends(z, "\04" "anci")) { R(z, "\04" "ance"); break; }
      break;
    case 'e':
      if (Ends(z, "\04" "izer")) { R(z, "\03" "ize"); break; }
      break;
    case 'l':
      if (Ends(z, "\03" "bli")) { R(z, "\03" "ble"); break; }
      if (Ends(z, "\04" "alli")) { R(z, "\02" "al"); break; }
      if (Ends(z, "\05" "entli")) { R(z, "\03" "ent"); break; }
      if (Ends(z, "\03" "eli")) { R(z, "\01" "e"); break; }
      if (Ends(z, "\05" "ousli")) { R(z, "\03" "ous"); break; }
      break;
    case 'o':
      if (Ends(z, "\07" "ization")) { R(z, "\03" "ize"); break; }
      if (Ends(z, "\05" "ation")) { R(z, "\03" "ate"); break; }
      if (Ends(z, "\04" "ator")) { R(z, "\03" "ate"); break; }
      break;
    case 's':
      if (Ends(z, "\05" "alism")) { R(z, "\02" "al"); break; }
      if (Ends(z, "\07" "iveness")) { R(z, "\03" "ive"); break; }
      if (Ends(z, "\07" "fulness")) { R(z, "\03" "ful"); break; }
      if (Ends(z, "\07" "ousness")) { R(z, "\03" "ous"); break; }
      break;
    case 't':
      if (Ends(z, "\05" "aliti")) { R(z, "\02" "al"); break; }
      if (Ends(z, "\05" "iviti")) { R(z, "\03" "ive"); break; }
      if (Ends(z, "\06" "biliti")) { R(z, "\03" "ble"); break; }
      break;
    case 'g':
      if (Ends(z, "\04" "logi")) { R(z, "\03" "log"); break; }
      break;
    default:
      break;
  }
}

// -ic-, -full, -ness and the like.
void Step3(PorterStemmer* z) {
  switch (z->b[z->k]) {
    case 'e':
      if (Ends(z, "\05" "icate")) { R(z, "\02" "ic"); break; }
      if (Ends(z, "\05" "ative")) { R(z, "\00" ""); break; }
      if (Ends(z, "\05" "alize")) { R(z, "\02" "al"); break; }
      break;
    case 'i':
      if (Ends(z, "\05" "iciti")) { R(z, "\02" "ic"); break; }
      break;
    case 'l':
      if (Ends(z, "\04" "ical")) { R(z, "\02" "ic"); break; }
      if (Ends(z, "\03" "ful")) { R(z, "\00" ""); break; }
      break;
    case 's':
      if (Ends(z, "\04" "ness")) { R(z, "\00" ""); break; }
      break;
    default:
      break;
  }
}

// -ant, -ence and the like, in context <c>vcvc<v>.
void Step4(PorterStemmer* z) {
  if (z->k < 1) return;
  switch (z->b[z->k - 1]) {
    case 'a':
      if (Ends(z, "\02" "al")) break;
      return;
    case 'c':
      if (Ends(z, "\04" "ance")) break;
      if (Ends(z, "\04" "ence")) break;
      return;
    case 'e':
      if (Ends(z, "\02" "er")) break;
      return;
    case 'i':
      if (Ends(z, "\02" "ic")) break;
      return;
    case 'l':
      if (Ends(z, "\04" "able")) break;
      if (Ends(z, "\04" "ible")) break;
      return;
    case 'n':
      if (Ends(z, "\03" "ant")) break;
      if (Ends(z, "\05" "ement")) break;
      if (Ends(z, "\04" "ment")) break;
      if (Ends(z, "\03" "ent")) break;
      return;
    case 'o':
      if (Ends(z, "\03" "ion") && z->j >= 0 && (z->b[z->j] == 's' || z->b[z->j] == 't')) break;
      if (Ends(z, "\02" "ou")) break;
      return;
    case 's':
      if (Ends(z, "\03" "ism")) break;
      return;
    case 't':
      if (Ends(z, "\03" "ate")) break;
      if (Ends(z, "\03" "iti")) break;
      return;
    case 'u':
      if (Ends(z, "\03" "ous")) break;
      return;
    case 'v':
      if (Ends(z, "\03" "ive")) break;
      return;
    case 'z':
      if (Ends(z, "\03" "ize")) break;
      return;
    default:
      return;
  }
  if (M(z) > 1) z->k = z->j;
}

// A final -e when m > 1, and -ll to -l when m > 1.
void Step5(PorterStemmer* z) {
  char* b = z->b;
  z->j = z->k;
  if (b[z->k] == 'e') {
    const int32_t a = M(z);
    if (a > 1 || (a == 1 && !Cvc(z, z->k - 1))) z->k--;
  }
  if (b[z->k] == 'l' && DoubleC(z, z->k) && M(z) > 1) z->k--;
}

}  // namespace

PorterStemmer* PorterCreate() { return new (std::nothrow) PorterStemmer(); }

void PorterFree(PorterStemmer* state) { delete state; }

int32_t PorterStem(PorterStemmer* z, char* buffer, int32_t k) {
  if (k <= 1) return k;  // one or two letters: unchanged
  z->b = buffer;
  z->k = k;
  z->j = 0;
  Step1ab(z);
  if (z->k > 0) {
    Step1c(z);
    Step2(z);
    Step3(z);
    Step4(z);
    Step5(z);
  }
  return z->k;
}
