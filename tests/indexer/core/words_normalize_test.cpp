// Word normalisation: Porter and Snowball stemming, the exclusion set,
// lower-casing rules, accent mapping, locale-free case tables, stemmer
// choice and Metaphone keys.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "indexer/core/accent_table.h"
#include "indexer/core/metaphone.h"
#include "indexer/core/porter_stemmer.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/stemmer_names.h"
#include "indexer/core/word_case.h"
#include "indexer/core/word_normalizer.h"
#include "indexer/platform/index_failure.h"

namespace {

// Runs words through the normalisation stages, singly and chained, and compares the exact bytes
// that come out. Small helpers wrap the calls that edit a buffer in place or fill an output array,
// so a table row needs little more than an input and an expected text. The chain takes a
// WordNormalization, which points to a case table, a stemmer and an accent table; the tests keep
// those objects alive while it is in use. Table and stemmer must agree with the word's encoding,
// so tests that change the code page change their tables with it.
std::string Normalize(const std::string& word, const WordNormalization& how) {
  char buffer[kWordBufferSize] = {};
  std::strncpy(buffer, word.c_str(), kWordBufferSize - 1);
  const int32_t length = NormalizeWord(buffer, how);
  // The returned length is checked on every call, because mapping and stemming can change the size
  // of the word in place.
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
  return buffer;
}

std::string Stem(Stemmer& stemmer, const std::string& word) {
  char out[kWordBufferSize] = {};
  // The marker keeps a refusal apart from a word that is its own stem: "sky" succeeds and gives
  // "sky", while "e-mail" is refused. The limit passed is one less than the array, so the last
  // zero byte stays.
  if (!stemmer.StemWord(word.c_str(), static_cast<int32_t>(word.size()), out, kWordBufferSize - 1))
    return "(unchanged)";
  return out;
}

std::string Lower(int32_t codePage, std::string text) {
  WordCase::ForCodePage(codePage).LowerCase(&text[0]);
  // Going through c_str() cuts the result at the first zero byte. Lower-casing can shrink the
  // text, and the string object would still have its old size.
  return text.c_str();
}

TEST(WordsStemmingTest, PorterWords) {
  Stemmer porter(false, 0, false);
  ASSERT_NE(porter.porter, nullptr);
  ASSERT_EQ(porter.snowball, nullptr);
  // Several rows need more than one Porter step. "agreed" becomes "agree" and then loses its final
  // e; "generalizations" goes through "generalization", "generalize" and "general" to "gener".
  struct Case { const char* word; const char* stem; } cases[] = {
      {"caresses", "caress"}, {"ponies", "poni"},       {"cats", "cat"},
      {"running", "run"},     {"hopping", "hop"},       {"agreed", "agre"},
      {"relational", "relat"}, {"conditional", "condit"}, {"generalizations", "gener"},
      {"happiness", "happi"}, {"electrical", "electr"}, {"adjustment", "adjust"},
      {"controlling", "control"}, {"sensibility", "sensibl"}, {"archaeology", "archaeolog"},
      {"probate", "probat"},  {"filing", "file"},        {"sky", "sky"},
      {"is", "is"},           {"as", "as"},              {"a", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Stem(porter, c.word), c.stem) << c.word;
}

TEST(WordsStemmingTest, PorterLeavesTwoLettersAndRefusesExcludedCharacters) {
  Stemmer porter(false, 0, false);
  // Words of two letters count as stemmed, with their own text as the result. One excluded
  // character anywhere refuses the whole word: second in "e-mail", last in "running2".
  struct Case { const char* word; const char* result; } cases[] = {
      {"ss", "ss"}, {"ed", "ed"}, {"running2", "(unchanged)"}, {"e-mail", "(unchanged)"},
      {"x_runs", "(unchanged)"}, {"runs`", "(unchanged)"}, {"c++", "(unchanged)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Stem(porter, c.word), c.result) << c.word;
  char out[8];
  // "running" stems to "run" with a proper buffer, so a refusal here can come only from the null
  // output or the zero limit.
  EXPECT_FALSE(porter.StemWord("running", 7, nullptr, 7));
  EXPECT_FALSE(porter.StemWord("running", 7, out, 0));
}

TEST(WordsStemmingTest, ExclusionSet) {
  const std::string excluded = "`1234567890-=[]\\;',./~!@#$%^&*_+|:\"<>?";
  // The literal contains escapes, so its size is checked before the loop relies on it: 38
  // characters, with the backslash and the double quote counting as one each.
  ASSERT_EQ(excluded.size(), 38u);
  for (char c : excluded) {
    const std::string word = std::string("walk") + c + "ing";
    EXPECT_TRUE(HasStemExclusionChar(word.c_str(), word.size())) << c;
  }
  // Parentheses, braces and the space are not in the set, and neither byte of a UTF-8 é may be
  // taken for a member of it.
  for (const char* word : {"walking", "(walking)", "caf\xc3\xa9s", "a b", "{x}"})
    EXPECT_FALSE(HasStemExclusionChar(word, std::strlen(word))) << word;
  // Only the given length counts.
  EXPECT_FALSE(HasStemExclusionChar("walk-", 4));
}

TEST(WordsStemmingTest, SnowballByLanguageAndEncoding) {
  // With utf8 false the word is in the language's 8-bit encoding. The Russian word therefore
  // appears twice, as ten bytes of UTF-8 and as five of KOI8-R, and loses one letter both times.
  struct Case { int32_t language; bool utf8; const char* word; const char* stem; } cases[] = {
      {2, true, "running", "run"},
      {2, false, "generously", "generous"},
      {5, true, "häuser", "haus"},
      {5, false, "h\xe4user", "haus"},             // ISO-8859-1
      {4, true, "continuellement", "continuel"},
      {13, true, "corriendo", "corr"},
      {12, true, "книги", "книг"},
      {12, false, "\xcb\xce\xc9\xc7\xc9", "\xcb\xce\xc9\xc7"},  // KOI8-R
      {9, true, "relational", "relat"},
  };
  for (const Case& c : cases) {
    Stemmer stemmer(true, c.language, c.utf8);
    EXPECT_EQ(Stem(stemmer, c.word), c.stem) << c.language << " " << c.word;
  }
}

TEST(WordsStemmingTest, StemmerChoiceAndItsFailures) {
  // 0 and 15 are the two ends of the language range. An index just outside it gives null, not a
  // default name.
  EXPECT_STREQ(StemmerLanguageName(0), "danish");
  EXPECT_STREQ(StemmerLanguageName(15), "turkish");
  EXPECT_EQ(StemmerLanguageName(16), nullptr);
  EXPECT_EQ(StemmerLanguageName(-1), nullptr);
  EXPECT_STREQ(StemmerEncodingName(11, false), "ISO_8859_2");
  EXPECT_STREQ(StemmerEncodingName(12, false), "KOI8_R");
  EXPECT_STREQ(StemmerEncodingName(2, false), "ISO_8859_1");
  EXPECT_STREQ(StemmerEncodingName(12, true), "UTF_8");

  // The constructor reports failure by throwing, so the lambda turns both outcomes into text. The
  // message is copied into the returned string before the exception object goes away.
  auto message = [](int32_t language, bool utf8) -> std::string {
    try {
      Stemmer s(true, language, utf8);
      return "ok";
    } catch (const IndexFailure& failure) {
      const char* text = failure.text;
      EXPECT_EQ(failure.status, RUN_FAILED);
      return text;
    }
  };
  // An index outside the range has its own message, distinct from that of a valid language with no
  // stemmer for the encoding.
  EXPECT_EQ(message(16, true), "Invalid stemming algorithm selected");
  EXPECT_EQ(message(-1, false), "Invalid stemming algorithm selected");
  // The linked libstemmer has no 8-bit hungarian or turkish stemmer.
  EXPECT_EQ(message(6, false), "Unable to initialize stemmer");
  EXPECT_EQ(message(15, false), "Unable to initialize stemmer");
  for (int32_t language = 0; language < kStemmerLanguageCount; ++language) {
    EXPECT_EQ(message(language, true), "ok") << language;
    if (language != 6 && language != 15) {
      EXPECT_EQ(message(language, false), "ok") << language;
    }
  }
}

TEST(WordsStemmingTest, SnowballStemLongerThanTheBufferIsNotUsed) {
  Stemmer english(true, 2, true);
  char out[8] = {};
  // The limit of 7 leaves one byte of the array for the terminator. A stem that does not fit is
  // refused, not cut short, since a truncated stem would match other words.
  EXPECT_FALSE(english.StemWord("internationalization", 20, out, 7));
  EXPECT_EQ(out[0], 0);
}

TEST(WordsNormalizeTest, LowerCasingAndStemming) {
  Stemmer english(true, 2, true);
  WordNormalization how;
  how.wordCase = &WordCase::ForCodePage(65001);
  how.stemmer = &english;
  // Case comes before stemming: "Running" is first made "running", the form the stemmer's
  // lower-case suffix rules need, and then "run".
  EXPECT_EQ(Normalize("Running", how), "run");
  EXPECT_EQ(Normalize("Running2", how), "running2");  // lower-cased, not stemmed
  how.toLower = false;  // set-up switches stemming off with #NO_TOLOWER
  how.stemmer = nullptr;
  EXPECT_EQ(Normalize("Running", how), "Running");
  // The stemmer stays null from here on, so the rows below show the lower-casing rule alone.
  how.toLower = true;
  // Lower-cased only when the first character is a letter, digit or join char.
  how.joinChars = "";
  // The first character decides for the whole word: '_' does not qualify, so the F after it keeps
  // its case too.
  EXPECT_EQ(Normalize("_Foo", how), "_Foo");
  how.joinChars = "_-";
  EXPECT_EQ(Normalize("_Foo", how), "_foo");
  EXPECT_EQ(Normalize("9Lives", how), "9lives");
  // The first character is two bytes long here, so the test for a letter has to decode UTF-8 and
  // not look at a single byte.
  EXPECT_EQ(Normalize("ÉCOLE", how), "école");
}

TEST(WordsNormalizeTest, AccentsBeforeCase) {
  WordNormalization how;
  AccentTable accents = AccentTable::Build(AccentTable::Groups(), 65001);
  how.accents = &accents;
  how.wordCase = &WordCase::ForCodePage(65001);
  EXPECT_EQ(Normalize("café", how), "cafe");
  EXPECT_EQ(Normalize("CAFÉ", how), "cafe");
  // The two bytes of ß become "ss", so the word keeps its seven bytes.
  EXPECT_EQ(Normalize("Straße", how), "strasse");

  AccentTable cp1252 = AccentTable::Build(AccentTable::Groups(), 1252);
  // Both tables change together because they work on the raw bytes: a lone \xe9 is é in code page
  // 1252 but no complete character in UTF-8.
  how.accents = &cp1252;
  how.wordCase = &WordCase::ForCodePage(1252);
  EXPECT_EQ(Normalize("caf\xe9", how), "cafe");
  EXPECT_EQ(Normalize("\xc9T\xc9", how), "ete");
}

TEST(WordsAccentTest, MappingStopsWhenAWordWouldPass34Bytes) {
  AccentTable accents = AccentTable::Build(AccentTable::Groups(), 65001);
  // ß maps to two bytes of "ss": same length. æ (2 bytes) to "ae": same.
  // With digraphs, ä (2 bytes) becomes "ae" (2 bytes); å becomes "aa".
  char word[kWordBufferSize];
  std::string text = std::string(32, 'x') + "é";  // 34 bytes, maps to 33
  std::strcpy(word, text.c_str());
  EXPECT_TRUE(MapAccents(word, accents));
  EXPECT_EQ(std::string(word), std::string(32, 'x') + "e");

  AccentTable grow;
  ASSERT_TRUE(grow.Add("q", "kw"));
  ASSERT_TRUE(grow.Add("z", "s"));
  text = std::string(32, 'x') + "qz";  // 34 bytes; q -> kw would make 35
  std::strcpy(word, text.c_str());
  // The q pair was added first and is tried first. Its failure ends the mapping, even though z to
  // s would still have fitted.
  EXPECT_FALSE(MapAccents(word, grow));
  EXPECT_EQ(std::string(word), text);  // nothing further is mapped, z included
  // The q pair turns "zqz" into "zkwz", then the z pair replaces both ends and gives "skws".
  std::strcpy(word, "zqz");
  EXPECT_TRUE(MapAccents(word, grow));
  EXPECT_STREQ(word, "skws");  // each pair in turn, until it no longer occurs
}

TEST(WordsAccentTest, BuiltInGroupsPerCodePage) {
  AccentTable::Groups none;
  none.accents = none.umlauts = none.ligatures = false;
  EXPECT_EQ(AccentTable::Build(none, 65001).Count(), 0u);
  AccentTable all = AccentTable::Build(AccentTable::Groups(), 65001);
  // The count is exact, 103 pairs, so a pair lost from or added to the built-in table shows up
  // here.
  EXPECT_EQ(all.Count(), 82u + 12u + 9u);
  EXPECT_STREQ(all.Accented(5), "à");  // a grave stands twice
  EXPECT_STREQ(all.Accented(1), "à");
  AccentTable::Groups digraphs;
  digraphs.digraphs = true;
  AccentTable d = AccentTable::Build(digraphs, 65001);
  char word[kWordBufferSize] = "Müller";
  // The second argument is the limit in bytes. With digraphs on, ü gives "ue" and not a plain u,
  // so the digraph pair has to win over the default one.
  d.Map(word, 34);
  EXPECT_STREQ(word, "Mueller");
  // A code page keeps only the pairs it can represent: cp1252 has no ă,
  // cp1253 has the Greek accents.
  AccentTable latin = AccentTable::Build(AccentTable::Groups(), 1252);
  AccentTable greek = AccentTable::Build(AccentTable::Groups(), 1253);
  EXPECT_LT(latin.Count(), all.Count());
  char g[kWordBufferSize] = "\xdc";  // ά in cp1253
  EXPECT_TRUE(greek.Map(g, 34));
  EXPECT_STREQ(g, "\xe1");           // α
  EXPECT_EQ(AccentTable::Build(AccentTable::Groups(), 950).Count(), 0u);
  // An empty text to look for would match at every position, so Add refuses it.
  EXPECT_FALSE(latin.Add("", "a"));
  EXPECT_FALSE(latin.Add("a", "aa"));  // would never stop
}

TEST(WordsCaseTest, UnicodeTableOverUtf8) {
  // The conversion works in place, so a result may be shorter than its source but never longer. İ
  // goes from two bytes to one, while Ⱥ would need a third byte and stays. Each character is
  // mapped without looking at its neighbours, which is why the last Σ of a word gives σ and not
  // the final form ς.
  struct Case { const char* in; const char* out; } cases[] = {
      {"ÉCOLE", "école"}, {"ΩMEGA", "ωmega"}, {"π", "π"}, {"р", "р"},
      {"İx", "ix"},        // shrinks
      {"ȺB", "Ⱥb"},        // U+2C65 needs three bytes: kept
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // Deseret, U+10400 -> U+10428
      {"ǅ", "ǆ"}, {"ΣΑΣ", "σασ"}, {"K", "k"},  // Kelvin sign
      {"\xc3", ""},        // a sequence that runs past the end ends the text
      {"ab\xe2\x82", "ab"},
      {"\xc0\x81Z", "\xc0\x81z"},  // not a shortest form: kept as it is
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    const size_t length = LowerCaseUtf8(&text[0]);
    EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    // The function returns the new length, which differs from the original where a character
    // shrinks or a cut-off sequence is dropped.
    EXPECT_EQ(length, std::strlen(c.out));
  }
}

TEST(WordsCaseTest, CodePageTables) {
  // A fixed distance between cases would not do. In 28591, É is 0xC9 and é is 0xE9, but adding the
  // same 0x20 to × would give ÷; in KOI8-R the small letters have the lower codes. In Big5 the
  // trail byte 0x41 equals an ASCII A and must be passed over along with its lead byte.
  struct Case { int32_t codePage; const char* in; const char* out; } cases[] = {
      {1252, "\xc9T\xc9", "\xe9t\xe9"},       // ÉTÉ
      {1252, "\x8a\x9f", "\x9a\xff"},         // Š Ÿ
      {28591, "\xc9\xd7", "\xe9\xd7"},        // É, × stays
      {1251, "\xc0\xc1", "\xe0\xe1"},         // АБ
      {20866, "\xeb\xee", "\xcb\xce"},        // KOI8-R: КН -> кн
      {1253, "\xd9", "\xf9"},                 // Ω
      {1254, "\xdd", "i"},                    // İ -> i
      {950, "A\xa4\x41Z", "a\xa4\x41z"},      // a Big5 trail byte stays
      {437, "\xc9Z", "\xc9z"},                // unknown: ASCII only
  };
  for (const Case& c : cases) EXPECT_EQ(Lower(c.codePage, c.in), c.out) << c.codePage;
  EXPECT_TRUE(WordCase::ForCodePage(1252).StartsWithLetterOrDigit("\xe9t\xe9"));
  EXPECT_FALSE(WordCase::ForCodePage(1252).StartsWithLetterOrDigit("\xab"));  // «
  // Join characters are no concern of the case table: '_' is refused here even though the
  // normaliser can accept it through joinChars.
  EXPECT_FALSE(WordCase::ForCodePage(1252).StartsWithLetterOrDigit("_a"));
  EXPECT_TRUE(WordCase::ForCodePage(65001).StartsWithLetterOrDigit("école"));
  EXPECT_FALSE(WordCase::ForCodePage(65001).StartsWithLetterOrDigit("«a"));
  EXPECT_TRUE(WordCase::ForCodePage(65001).IsUtf8());
}

TEST(WordsCaseTest, TheProcessLocaleChangesNothing) {
  const std::string before = Lower(1252, "\xc9T\xc9 I") + Lower(65001, "İSTANBUL ÉTÉ");
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the pointer
  // refers to.
  std::string keep = saved ? saved : "C";
  for (const char* name : {"tr_TR.UTF-8", "C.UTF-8", "en_US.UTF-8", "POSIX"}) {
    // A locale that is not installed gives null and is passed over, so the test also runs on
    // systems that have few of them.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(Lower(1252, "\xc9T\xc9 I") + Lower(65001, "İSTANBUL ÉTÉ"), before) << name;
  }
  std::setlocale(LC_ALL, keep.c_str());
  // The absolute value is checked as well, since a result that is stable but wrong would pass the
  // loop. The double i is the end of the first text meeting the start of the second.
  EXPECT_EQ(before, "\xe9t\xe9 iistanbul été");
}

TEST(WordsMetaphoneTest, Keys) {
  // The limit of four cuts long words: in "examplex" the first vowel gives E, the x gives KS and
  // the m fills the last place, so the rest is not coded. Characters that are not letters add
  // nothing, as in "Box-3".
  struct Case { const char* word; const char* key; } cases[] = {
      {"knight", "NT"}, {"phone", "FN"},  {"thumb", "0M"}, {"Xavier", "SFR"},
      {"cats", "KT"},   {"fox", "FKS"},   {"taxes", "TKS"}, {"accept", "ASPT"},
      {"school", "SXL"}, {"wright", "RT"}, {"whale", "WL"}, {"aerial", "ERL"},
      {"gnome", "NM"},  {"pneumonia", "NMN"}, {"dodge", "TJ"}, {"science", "SSNS"},
      {"nation", "NXN"}, {"church", "XRX"}, {"vex", "FKS"}, {"quiz", "KS"},
      {"lamb", "LM"},   {"yes", "Y"},     {"zoo", "S"},    {"back", "BK"},
      {"Sign", "SN"},   {"signed", "SNT"}, {"mcgee", "MKJ"}, {"Box-3", "BKS"},
      {"Maxx", "MKS"},  {"examplex", "EKSM"},
  };
  for (const Case& c : cases) {
    char key[8];
    // The filler makes a missing terminator visible, because leftover '#' characters would then
    // follow the key.
    std::memset(key, '#', sizeof key);
    EXPECT_TRUE(MetaphoneKey(c.word, key, 4)) << c.word;
    EXPECT_STREQ(key, c.key) << c.word;
  }
  char key[8];
  EXPECT_FALSE(MetaphoneKey("1234", key, 4));
  EXPECT_FALSE(MetaphoneKey("", key, 4));
  // The one-letter word is refused, not the one-letter key: "yes" succeeds with the key "Y".
  EXPECT_FALSE(MetaphoneKey("s", key, 4));
  // An X at the last key position codes as two letters: the key has five.
  EXPECT_TRUE(MetaphoneKey("bordax", key, 4));
  // B, R and T leave one place, and the X writes both K and S. A key buffer therefore needs the
  // limit plus two bytes, here six.
  EXPECT_STREQ(key, "BRTKS");
}

}  // namespace
