/*
 * Turns the query text of the request into the word list the search works on. PrepareQueryText
 * rewrites the query in place and keeps an escaped copy for display; SplitQueryWords then cuts the
 * prepared text into words and phrases. NormalizeQueryWord treats a single word, and stems it only
 * if CreateStemmer has run before. The punctuation rules turn characters into blanks, and so into
 * word breaks, unless the settings list them as joining characters.
 */
#include "search/query_prep.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libstemmer.h>

#include "indexer/core/accent_table.h"
#include "indexer/core/stemmer_names.h"
#include "indexer/platform/shared_text.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

constexpr size_t kLimit = kQueryMax + 1;  // results up to 2,085 characters fit

// The test for NUL is needed because strchr also finds the terminating NUL of the list.
bool IsJoinChar(char c) { return c && strchr(g_Search.settings.WordJoinChars, c) != nullptr; }

// Blanks instead of removing, so that "a.b" becomes the two words "a" and "b" and not "ab".
void BlankUnlessJoin(char* text, char c) {
  if (IsJoinChar(c)) return;
  for (char* p = text; *p; ++p)
    if (*p == c) *p = ' ';
}

void BlankAlways(char* text, const char* characters) {
  for (char* p = text; *p; ++p)
    if (strchr(characters, *p)) *p = ' ';
}

// A '-' survives only at the start of the text or after a blank.
void RuleHyphen(char* text) {
  if (IsJoinChar('-')) return;
  // Starts at 1 because a leading '-' marks an excluded word: "well-known -old" becomes "well
  // known -old".
  for (size_t i = 1; text[i]; ++i)
    if (text[i] == '-' && text[i - 1] != ' ') text[i] = ' ';
}

// A '#' survives only as the last character or before a blank (c#).
void RuleHash(char* text) {
  if (IsJoinChar('#')) return;
  // In "c# #1" the first '#' stays and the second becomes a blank. Reading one character ahead
  // reaches the terminating NUL at most.
  for (size_t i = 0; text[i]; ++i)
    if (text[i] == '#' && text[i + 1] != '\0' && text[i + 1] != ' ') text[i] = ' ';
}

// Scanning from the end, a '+' survives only next to another '+' (c++).
void RulePlus(char* text) {
  if (IsJoinChar('+')) return;
  size_t length = strlen(text);
  // The direction matters, since a '+' already blanked no longer protects the one before it: in
  // "c++x" the second '+' goes because of the x, then the first now stands alone at a word end and
  // goes too. In "c++ a+b" the pair stays and the single one becomes a blank.
  for (size_t i = length; i-- > 0;) {
    if (text[i] != '+') continue;
    bool atWordEnd = text[i + 1] == '\0' || text[i + 1] == ' ';
    bool keep = atWordEnd ? (i > 0 && text[i - 1] == '+') : text[i + 1] == '+';
    if (!keep) text[i] = ' ';
  }
}

// Hides the two prefixes behind placeholders without a colon while the other colons are blanked:
// "site:x a:b" becomes "site:x a b". The placeholders are gone again before the later rules blank
// brackets, '@' and '!', which would destroy them.
void RuleColon(char* text) {
  if (IsJoinChar(':')) return;
  ReplaceString("site:", "[#@!]", text, false, kLimit);
  ReplaceString("url:", "[#@]", text, false, kLimit);
  BlankUnlessJoin(text, ':');
  ReplaceString("[#@!]", "site:", text, false, kLimit);
  ReplaceString("[#@]", "url:", text, false, kLimit);
}

}  // namespace

void ApplyQueryPunctuation(char* text) {
  const SearchSettings& cfg = g_Search.settings;
  // The index keeps U+2019 as the apostrophe where the apostrophe joins.
  if (cfg.UseUTF8 == 1 && IsJoinChar('\'')) ReplaceString("\xE2\x80\x99", "'", text, false, kLimit);
  if (cfg.AllowExactPhrase == 0) BlankAlways(text, "\"");
  BlankUnlessJoin(text, '.');
  RuleHyphen(text);
  RuleHash(text);
  RulePlus(text);
  for (char c : {'_', '\'', '$', ','}) BlankUnlessJoin(text, c);
  RuleColon(text);
  for (char c : {'&', '/', '\\', '@'}) BlankUnlessJoin(text, c);
  BlankAlways(text, "()^[]|{}%!");
  // In UTF-8 text 0xA3 is a continuation byte of other characters; only an
  // 8-bit index has it as a character of its own.
  if (cfg.UseUTF8 != 1) BlankAlways(text, "\xA3");
  // Joining characters have survived so far, but at the end of a word they join nothing: with '.'
  // joining, "end. next" becomes "end next".
  for (const char* pair : {"_ ", "' ", "$ ", ". ", ", ", ": ", "& ", "/ ", "\\ "})
    ReplaceString(pair, " ", text, false, kLimit);
  // The last word has no blank after it, so the pairs above miss it; one final character is
  // dropped here.
  size_t length = strlen(text);
  if (length && strchr("_'$.,:&/\\", text[length - 1])) text[length - 1] = '\0';
}

bool MapAccentsInQuery(char* text) {
  const SearchContext& s = g_Search;
  AccentTable table;
  // Entries that map to themselves would change nothing and are left out of the table.
  for (int32_t i = 0; i < s.accentCount; ++i)
    if (strcmp(s.accentChars[i], s.normalChars[i]) != 0) table.Add(s.accentChars[i], s.normalChars[i]);
  bool fitted = true;
  table.Map(text, kQueryMax, &fitted);
  return fitted;
}

// Case folding follows accent mapping, so replacement letters are lowered as well. Trimming has to
// follow the punctuation rules, which can leave blanks at both ends, and the escaped copy comes
// last so that it shows the prepared text. A query whose accents did not all fit is still
// searched.
void PrepareQueryText() {
  SearchContext& s = g_Search;
  if (s.settings.MapAccents == 1) MapAccentsInQuery(s.request.query);
  if (s.settings.ToLowerSearchWords == 1) LowerCaseByEncoding(s.request.query);
  ApplyQueryPunctuation(s.request.query);
  TrimBlanks(s.request.query);
  EscapeHtmlCopy(s.queryEscaped, sizeof(s.queryEscaped), s.request.query);
}

bool SplitQueryWords() {
  SearchContext& s = g_Search;
  // Releases the list of an earlier call, so the query can be split again.
  free(s.words);
  s.words = nullptr;
  s.wordCount = 0;
  s.queryHasPhrase = false;
  size_t blanks = static_cast<size_t>(std::count(s.request.query, s.request.query + strlen(s.request.query), ' '));
  // Every word gets a slot (a word and its blank take two characters); the
  // search skips, and lists, those after the first kMaxQueryWords.
  size_t slots = std::min(blanks + 1, static_cast<size_t>(kMaxWordSlots));
  s.words = static_cast<QueryWord*>(calloc(slots, sizeof(QueryWord)));
  if (!s.words) return false;
  std::string current;
  bool inPhrase = false;
  auto closeWord = [&]() {
    if (static_cast<size_t>(s.wordCount) < slots)
      CopyText(s.words[s.wordCount++].text, sizeof(QueryWord::text), current.c_str());
    current.clear();
  };
  for (const char* p = s.request.query; *p; ++p) {
    char c = *p;
    if (c == '"') {
      if (!inPhrase) {
        inPhrase = true;
        s.queryHasPhrase = true;
        // A '-' right before the quote is kept as the first character, so an excluded phrase
        // becomes one word such as "-old car".
        if (p == s.request.query || p[-1] != '-') current.clear();
      } else {
        // The closing quote does not end the word; the next blank outside quotes or the end of the
        // text does.
        inPhrase = false;
      }
      continue;
    }
    if (c == ' ' && !inPhrase) {
      if (!current.empty()) closeWord();
      continue;
    }
    current += c;
  }
  // Runs even with nothing collected, so an empty query yields one empty word and the later loops
  // must expect it.
  closeWord();
  if (strchr(s.request.query, '-')) {
    // Stable, so the words keep their order within both groups: "-a b c" gives b, c, -a.
    std::stable_partition(s.words, s.words + s.wordCount,
                          [](const QueryWord& w) { return w.text[0] != '-'; });
  }
  return true;
}

// The word's buffer must hold kQueryMax bytes, since a stem may be longer than the word and up to
// kQueryMax - 1 is accepted.
bool StemQueryWord(char* word, size_t length) {
  SearchContext& s = g_Search;
  if (!s.stemmer || HasStemExclusionChar(word, length)) return false;
  const sb_symbol* stem = sb_stemmer_stem(s.stemmer, reinterpret_cast<const sb_symbol*>(word),
                                          static_cast<int>(length));
  if (!stem) return false;
  int stemLength = sb_stemmer_length(s.stemmer);
  if (stemLength < 1 || stemLength > kQueryMax - 1) return false;
  // The stem belongs to the stemmer and is lost at its next call, so it is copied out.
  memcpy(word, stem, static_cast<size_t>(stemLength));
  word[stemLength] = '\0';
  return true;
}

// Lower-casing comes first because the Snowball stemmers expect lower-case input, and the length
// is taken afterwards as folding may change it.
void NormalizeQueryWord(char* word) {
  LowerCaseByEncoding(word);
  if (g_Search.settings.UseStemming == 1) StemQueryWord(word, strlen(word));
}

bool CreateStemmer() {
  SearchContext& s = g_Search;
  if (s.settings.UseStemming != 1) return true;
  // Reuses the stemmer of an earlier call.
  if (s.stemmer) return true;
  int32_t algo = s.settings.StemmingAlgo;
  if (algo < 0 || algo >= kStemmerLanguageCount) {
    PrintErrorText("Invalid stemming algorithm specified in settings file.<br />\n");
    // EndPage has freed the search data, so after false the caller must stop using it.
    EndPage();
    return false;
  }
  s.stemmer = CreateSnowballStemmer(algo, s.settings.UseUTF8 != 0);
  if (!s.stemmer) {
    PrintErrorText("Failed to initialize stemmer.<br />\n");
    EndPage();
    return false;
  }
  return true;
}
