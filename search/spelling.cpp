/*
 * Builds a query in which words that found too few pages give way to similar-sounding dictionary
 * words, and offers it as a link or as feed elements. A word's phonetic key leads to a spelling
 * entry, whose three IDs lead to candidate words; the first one that differs from the normalized
 * query word is taken. The settings, tables and page totals all come from g_Search, so they must
 * be filled before ShowSpellingSuggestions runs.
 */
#include "search/spelling.h"

#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/metaphone.h"
#include "indexer/core/settings_format.h"
#include "search/index_readers.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/result_page.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

std::string Normalized(const std::string& word) {
  std::string copy = word;
  // Gives NormalizeQueryWord a buffer of kQueryMax + 1 bytes to work in. The second resize drops
  // the NUL padding, which would otherwise make every comparison with a spelling unequal.
  copy.resize(kQueryMax + 1);
  NormalizeQueryWord(&copy[0]);
  copy.resize(strlen(copy.c_str()));
  return copy;
}

// The spelling entry with the word's key, or null: the table is sorted by
// key, so the search stops at the first key after it.
const SpellingEntry* FindEntry(const std::string& word) {
  const SearchContext& s = g_Search;
  char key[16] = {};
  if (!MetaphoneKey(word.c_str(), key, 4)) return nullptr;
  for (int32_t i = 0; i < s.spellingCount && i < s.settings.NumSpellings; ++i) {
    int order = strcmp(s.spellings[i].key, key);
    if (order == 0) return &s.spellings[i];
    if (order > 0) break;
  }
  return nullptr;
}

// The first spelling of a word ID, or null for IDs the dictionary lacks.
const char* Spelling(int32_t id) {
  const SearchContext& s = g_Search;
  if (id <= s.settings.DictReservedLimit || id >= s.keywordCount) return nullptr;
  return GetFirstWordVariant(id);
}

std::string Link(const std::string& text, int32_t matchMode) {
  const SearchContext& s = g_Search;
  std::string plus = text;
  for (char& c : plus)
    if (c == ' ') c = '+';
  char escaped[4170];
  EscapeHtmlCopy(escaped, sizeof(escaped), plus.c_str());
  std::string link = std::string(s.settings.LinkBackURL) + s.linkSeparator + "vesk_query=" + escaped +
                     MetaParameters() + "&amp;vesk_per_page=" + std::to_string(s.request.resultsPerPage) +
                     CategoryParameters() + s.dateParams + "&amp;vesk_and=" + std::to_string(matchMode) +
                     "&amp;vesk_sort=" + std::to_string(s.request.sort);
  return SafeIndexText(link.c_str());
}

}  // namespace

void ShowSpellingSuggestions(const std::vector<std::string>& words) {
  SearchContext& s = g_Search;
  const int32_t limit = s.settings.SpellingWhenLessThan;
  size_t count = std::min(words.size(), static_cast<size_t>(kMaxWordSlots));
  bool wanted = false;
  // words and wordPageTotals share the index w, so an empty word is skipped but keeps its slot.
  for (size_t w = 0; w < count; ++w) wanted = wanted || (!words[w].empty() && s.wordPageTotals[w] < limit);
  if (!wanted) return;
  std::string suggestion;
  std::vector<std::string> alternatives;
  int32_t replaced = 0;
  for (size_t w = 0; w < count; ++w) {
    const std::string& word = words[w];
    if (word.empty()) continue;
    std::string chosen;
    if (s.wordPageTotals[w] >= limit) {
      chosen = word;
    } else if (const SpellingEntry* entry = FindEntry(word)) {
      std::string normal = Normalized(word);
      int k = 0;
      for (; k < 3; ++k) {
        const char* spelling = Spelling(entry->ids[k]);
        // With a limit of 5, "bred" on 0 pages and IDs that spell "bred", "bread" and "breed", the
        // first equals the typed word, so "bread" is chosen at k = 1. In a one-word query only the
        // IDs after k can then become alternatives, here "breed".
        if (spelling && normal != spelling) {
          chosen = spelling;
          ++replaced;
          break;
        }
      }
      if (count == 1 && !chosen.empty()) {
        for (int a = k + 1; a < 3; ++a) {
          const char* spelling = Spelling(entry->ids[a]);
          if (spelling && Normalized(spelling) != normal) alternatives.push_back(spelling);
        }
      }
    }
    // A word below the limit that has no entry or no differing spelling is left out of the
    // suggestion.
    if (chosen.empty()) continue;
    if (!suggestion.empty()) suggestion += ' ';
    suggestion += chosen;
  }
  // Without a replacement the suggestion would only repeat words the user already typed.
  if (replaced == 0) return;
  if (s.xmlMode) {
    AppendText(&s.feedSpelling, "<vesk:spelling>%s</vesk:spelling>\n", SafeIndexText(suggestion.c_str()).c_str());
    for (const std::string& alt : alternatives)
      AppendText(&s.feedSpelling, "<vesk:spelling>%s</vesk:spelling>\n", SafeIndexText(alt.c_str()).c_str());
    return;
  }
  std::string html = "<div class=\"suggestion\"><br />" + std::string(LanguageString(STR_DIDYOUMEAN)) + " <a href=\"" +
                     Link(suggestion, 0) + "\">" + SafeIndexText(suggestion.c_str()) + "</a>";
  for (const std::string& alt : alternatives)
    html += " " + std::string(LanguageString(STR_OR)) + " <a href=\"" + Link(alt, s.request.matchMode) + "\">" +
            SafeIndexText(alt.c_str()) + "</a>";
  html += "?</div>";
  AppendSection(SECTION_SUGGESTION, "%s", html.c_str());
}
