/*
 * Picks the site's recommended pages for a query and writes them as links. ChooseRecommendedLinks
 * compares the slots' keywords with the query words and stores the matching pages in a list
 * private to this code. WriteRecommendedLinks later reads each page's fields and appends a block
 * to the recommended section, or to a separate feed buffer in XML mode. The query must be split
 * into words before choosing, and writing empties the list, so a second write gives nothing.
 */
#include "search/recommended.h"

#include <cstring>
#include <string>
#include <vector>

#include "indexer/core/settings_format.h"
#include "indexer/platform/shared_text.h"
#include "search/excerpts.h"
#include "search/output_sections.h"
#include "search/result_page.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

// Page numbers in slot order, at most RecommendedMax of them and each checked against NumPages
// before it is added.
std::vector<int64_t> g_chosen;

bool IsPattern(const char* text) { return strchr(text, '*') || strchr(text, '?'); }

// The query word as the matching step will search it, for the pattern tests.
std::string SearchedForm(const char* word) {
  std::string w = word;
  if (IsPattern(w.c_str()) && g_Search.settings.SearchAsSubstring == 1) {
    // With substring search on, a pattern may match anywhere in a word, so "ca?" becomes "*ca?*".
    // The text has at least one character here because it holds a wildcard, which front and back
    // rely on.
    if (w.front() != '*') w.insert(w.begin(), '*');
    if (w.back() != '*') w.push_back('*');
  }
  return w;
}

// Wildcards count on both sides: a pattern in the query is tested against the keyword, and a
// pattern in the keyword against each query word. One matching word is enough.
bool KeywordMatches(const char* keyword) {
  const SearchContext& s = g_Search;
  bool caseSensitive = s.settings.ToLowerSearchWords == 0;
  for (int32_t i = 0; i < s.wordCount; ++i) {
    const char* word = s.words[i].text;
    // An empty query leaves one empty word in the list, which must not select a page.
    if (!*word) continue;
    std::string w = SearchedForm(word);
    if (IsPattern(w.c_str()) && WildcardMatch(keyword, w.c_str(), caseSensitive, 0)) return true;
    if (s.settings.SearchAsSubstring == 1 && FindTextNoCase(0, keyword, word)) return true;
    if (CompareWords(word, keyword) == 0) return true;
    if (IsPattern(keyword) && WildcardMatch(word, keyword, caseSensitive, 0)) return true;
  }
  // Lets a keyword of several words match: "red shoes" equals the whole query, though neither of
  // its two words alone.
  return CompareWords(s.request.query, keyword) == 0;
}

// One keyword of a slot; true when its page was taken.
bool TryKeyword(const char* keyword, int64_t page, int64_t* lastPage) {
  // Compares with the page taken last and no earlier one: matching slots for pages 5, 5, 7, 5 give
  // 5, 7, 5. The starting value -1 is no valid page, so the first slot is never held back.
  if (page == *lastPage) return false;
  if (!KeywordMatches(keyword)) return false;
  *lastPage = page;
  g_chosen.push_back(page);
  return true;
}

void AppendRecommended(const std::string& text) {
  // The text goes in as an argument and not as the format, so a '%' in a title or address stays a
  // plain character. Each call is cut separately at the scratch size.
  if (AppendSection(SECTION_RECOMMENDED, "%s", text.c_str()) < 0)
    PrintText("recommended buffer could not be realloc'ed<br>");
}

// The first block also opens the outer element and writes the heading; WriteRecommendedLinks
// closes that element after the last block.
void WriteHtmlBlock(const ResultFields& fields, const HighlightTerms& terms, bool first) {
  const SearchContext& s = g_Search;
  if (first) {
    AppendRecommended("<div class=\"recommended\">\n");
    AppendRecommended(std::string("<div class=\"recommended_heading\">") + LanguageString(STR_RECOMMENDED) +
                      "</div>\n");
  }
  const std::string anchor = "<a href=\"" + fields.link + "\" " + s.linkTargetAttribute + ">";
  AppendRecommended("<div class=\"recommend_block\">\n");
  if (s.settings.UseVeskImage == 1 && !fields.image.empty()) {
    AppendRecommended("<div class=\"recommend_image\">");
    AppendRecommended(anchor);
    AppendRecommended("<img src=\"" + SafeIndexText(fields.image.c_str()) + "\" alt=\"\" class=\"recommend_image\">");
    AppendRecommended("</a></div>");
  }
  AppendRecommended("<div class=\"recommend_title\">");
  AppendRecommended(anchor);
  // A page without a title shows its address, so the link always has the better of the two as its
  // text.
  const std::string& title = fields.title.empty() ? fields.url : fields.title;
  AppendRecommended(PrintHighlighted(title.c_str(), terms));
  AppendRecommended("</a></div>\n");
  AppendRecommended("<div class=\"recommend_description\">");
  AppendRecommended(PrintHighlighted(fields.description.c_str(), terms));
  AppendRecommended("</div>\n");
  AppendRecommended("<div class=\"recommend_infoline\">" + SafeIndexText(fields.url.c_str()) + "</div>\n");
  AppendRecommended("</div>");
}

// Needs its own buffer because the template sections are not emitted in XML mode. The texts carry
// no highlighting here, unlike in the HTML block.
void WriteFeedBlock(const ResultFields& fields) {
  SearchContext& s = g_Search;
  AppendText(&s.feedRecommended, "<vesk:recommended>\n");
  if (s.settings.UseVeskImage == 1 && !fields.image.empty())
    AppendText(&s.feedRecommended, "<vesk:imageURL>%s</vesk:imageURL>", SafeIndexText(fields.image.c_str()).c_str());
  AppendText(&s.feedRecommended, "<title>%s</title>\n", SafeIndexText(fields.title.c_str()).c_str());
  AppendText(&s.feedRecommended, "<link>%s</link>\n", fields.link.c_str());
  AppendText(&s.feedRecommended, "<description>%s</description>\n", SafeIndexText(fields.description.c_str()).c_str());
  AppendText(&s.feedRecommended, "</vesk:recommended>\n");
}

}  // namespace

void ChooseRecommendedLinks() {
  const SearchContext& s = g_Search;
  g_chosen.clear();
  int64_t lastPage = -1;
  // The limit is tested before each slot and a slot adds one page at most, so the list cannot
  // exceed RecommendedMax; a limit of zero or below chooses nothing.
  for (int32_t i = 0; i < s.recommendedCount && static_cast<int32_t>(g_chosen.size()) < s.settings.RecommendedMax; ++i) {
    const RecommendedSlot& slot = s.recommended[i];
    // Only pages of the index: a damaged number is never followed.
    if (slot.page < 0 || slot.page >= s.settings.NumPages) continue;
    if (!strchr(slot.keyword, ',')) {
      TryKeyword(slot.keyword, slot.page, &lastPage);
      continue;
    }
    std::string list = slot.keyword;
    size_t start = 0;
    // For "shoes, boots" the first round takes "shoes" up to the comma at 5, the second starts at
    // 6 and trims " boots" to "boots". After a final comma start equals the size, which substr
    // still accepts and answers with an empty text.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string keyword = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Site owners write "shoes, boots": the blanks around a keyword are no part of it.
      size_t first = keyword.find_first_not_of(" \t");
      size_t last = keyword.find_last_not_of(" \t");
      // A keyword of blanks alone becomes empty and is skipped.
      keyword = first == std::string::npos ? std::string() : keyword.substr(first, last - first + 1);
      // The first matching keyword settles the slot, so its page is taken once however many others
      // match.
      if (!keyword.empty() && TryKeyword(keyword.c_str(), slot.page, &lastPage)) break;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

int32_t WriteRecommendedLinks() {
  SearchContext& s = g_Search;
  // Returns before anything is written, so there is no heading without links.
  if (g_chosen.empty()) return 0;
  // Built once from the query and used for all blocks.
  HighlightTerms terms = HighlightTerms::FromQuery();
  int32_t shown = 0;
  for (int64_t page : g_chosen) {
    ResultFields fields;
    // Ends the page with an error. The returned count then covers just the links written before
    // the unreadable page, and the search data is already freed.
    if (!ReadResultFields(static_cast<int32_t>(page), &fields)) {
      PrintErrorText("Error: Corrupted or invalid index files. Please re-index your and try again.");
      EndPage();
      // The list is not part of the search data that EndPage frees, so it is emptied here.
      g_chosen.clear();
      return shown;
    }
    if (s.xmlMode)
      WriteFeedBlock(fields);
    else
      WriteHtmlBlock(fields, terms, shown == 0);
    ++shown;
  }
  // The list was not empty, so at least one block has been written and the outer element is open.
  if (!s.xmlMode) AppendRecommended("</div>\n");
  g_chosen.clear();
  return shown;
}
