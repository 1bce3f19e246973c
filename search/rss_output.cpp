/*
 * Prints the result part of the XML feed directly, element by element, instead of collecting
 * sections. WriteFeedResults first writes the head with query, categories, totals and the blocks
 * prepared earlier, then an item per result through the same ForEachResultOfPage loop the HTML
 * page uses, and the search time last. Selection, links, category counts and meta values come from
 * the result page's functions, so both forms agree; what is added here is the element structure,
 * names that are legal in XML, and the date format.
 */
#include "search/rss_output.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "indexer/core/index_format.h"
#include "indexer/core/settings_format.h"
#include "search/excerpts.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/result_page.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/text_utils.h"

namespace {

// Indexed by tm_wday, which counts from 0 for Sunday, and tm_mon. Feed dates use English names
// whatever the page language.
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The buffer allows six bytes per input byte, the length of the longest entity expected. Cleaning
// comes after escaping and works on the finished text.
std::string Escaped(const char* text) {
  std::string out(strlen(text) * 6 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), text);
  out.resize(strlen(out.c_str()));
  // Settings texts reach the feed too: no control bytes.
  return SafeMarkup(out.c_str(), true, g_Search.settings.UseUTF8 == 1);
}

// Writes the text as it is given: callers must pass it escaped or made safe, and the name must
// already be a legal element name.
void PrintElement(const char* name, const std::string& text) {
  PrintFormatted("<%s>", name);
  PrintText(text.c_str());
  PrintFormatted("</%s>\n", name);
}

// An element name from a field name: letters, digits, '-', '_' and '.',
// not starting with a digit, '-' or '.'.
std::string ElementName(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    // Digits, hyphens and dots are accepted only once something stands before them. Other bytes
    // become an underscore one by one, so 2nd price turns into _nd_price.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
              (!out.empty() && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    out += ok ? c : '_';
  }
  // An empty field name still needs an element, so it gets a single underscore.
  return out.empty() ? std::string("_") : out;
}

void WriteFeedHead(const std::vector<uint32_t>& candidatePages) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  PrintElement("vesk:searchquery", SafeIndexText(s.queryEscaped));
  if (cfg.UseCats == 1) {
    if (AllCategoriesSelected()) {
      PrintElement("vesk:searchcategory", "All");
    } else {
      for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i) {
        int32_t c = s.request.selectedCategories[i];
        // Ids outside the configured categories get no element.
        if (c >= 0 && c < cfg.NumCats) PrintElement("vesk:searchcategory", Escaped(CategoryNameOf(c)));
      }
    }
  }
  // Recommended links and spelling suggestions are made before the results.
  if (s.feedRecommended.length) PrintText(s.feedRecommended.text);
  if (s.skippedCount > 0 && s.skippedWords[0]) {
    PrintFormatted("<vesk:summary>%s %s", LanguageString(STR_SKIPPED_FOLLOWING_WORDS), s.skippedWords);
    if (s.skippedPhrase) PrintFormatted(" %s", LanguageString(STR_SKIPPED_PHRASE));
    PrintText("</vesk:summary>\n");
  }
  // The start index counts from 1: page 3 at 10 per page starts at 21. The first page and an empty
  // result both give 1. The product is made in 64 bits so a large page number cannot overflow.
  int64_t start = (s.request.pageNumber >= 2 && s.candidates > 0)
                      ? (static_cast<int64_t>(s.request.pageNumber) - 1) * s.request.resultsPerPage + 1
                      : 1;
  PrintFormatted("<opensearch:totalResults>%d</opensearch:totalResults>\n", s.candidates);
  PrintFormatted("<opensearch:startIndex>%lld</opensearch:startIndex>\n", static_cast<long long>(start));
  PrintFormatted("<opensearch:itemsPerPage>%d</opensearch:itemsPerPage>\n", s.request.resultsPerPage);
  for (const auto& item : CategorySummary(candidatePages)) {
    PrintText("<vesk:categorySummary>\n");
    PrintElement("vesk:categoryName", Escaped(CategoryNameOf(item.first)));
    PrintFormatted("<vesk:categoryCount>%d</vesk:categoryCount>\n", item.second);
    PrintText("</vesk:categorySummary>\n");
  }
  if (s.feedSpelling.length) PrintText(s.feedSpelling.text);
}

void WriteMetaElements(int32_t page) {
  const SearchContext& s = g_Search;
  if (s.settings.UseMetaFields != 1 || s.settings.DisplayMetaFields != 1 || s.metaFieldCount <= 0) return;
  const unsigned char* at = PageMetaValues(page);
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    std::vector<std::string> options;
    // Called even for fields that turn out empty, because it also moves at to the next packed
    // value.
    std::string value = MetaFieldValue(i, &at, &options);
    if (value.empty()) continue;
    std::string name = "vesk:" + ElementName(s.metaFields[i].name);
    // Only multi fields fill options, giving one element per chosen option instead of the joined
    // text. Other types are put into a list of one so the same loop prints both.
    if (s.metaFields[i].type != META_MULTI) options = {value};
    for (const std::string& option : options) PrintElement(name.c_str(), SafeMarkup(option.c_str(), true, s.settings.UseUTF8 == 1));
  }
}

void WriteItem(const SearchResult& result, const ResultFields& fields, const HighlightTerms& terms) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  int32_t page = static_cast<int32_t>(result.page);
  PrintText("<item>\n");
  if (cfg.UseVeskImage == 1 && !fields.image.empty()) {
    PrintText("<vesk:imageURL>");
    PrintText(SafeIndexText(fields.image.c_str()).c_str());
    PrintText("</vesk:imageURL>");
  }
  PrintElement("title", SafeIndexText(fields.title.c_str()));
  // The link was made safe by ResultLink, so it is printed without another pass, unlike the title
  // and image, which are still as stored.
  PrintElement("link", fields.link);
  if (cfg.UseCats == 1)
    for (int32_t c : fields.categories) PrintElement("category", Escaped(CategoryNameOf(c)));
  PrintFormatted("<vesk:filetype>%d</vesk:filetype>\n", PageFileType(page));
  WriteMetaElements(page);
  if (cfg.DisplayMetaDesc == 1 && fields.description.size() > 2)
    PrintElement("description", SafeIndexText(fields.description.c_str()));
  // Excerpts are loaded by ForEachResultOfPage under these same conditions, so the two must change
  // together.
  if (cfg.DisplayContext == 1 && !s.metaOnly) PrintText(WriteContext(fields.excerpts, fields.title.c_str(), terms).c_str());
  if (cfg.DisplayTerms == 1) PrintFormatted("<vesk:termsMatched>%u</vesk:termsMatched>\n", result.matched);
  if (cfg.DisplayScore == 1) PrintFormatted("<vesk:score>%u</vesk:score>\n", result.score);
  uint32_t date = PageDate(page);
  if (cfg.DisplayDate == 1 && date > 0 && date != kPageInfoNoDate) {
    std::string text = FeedDate(date);
    // FeedDate returns an empty text when the time cannot be converted, and then no element is
    // written.
    if (!text.empty()) PrintElement("pubDate", text);
    // With masterNode set, the item also carries the date as its plain number of seconds.
    if (s.request.masterNode == 1) PrintFormatted("<vesk:datetime>%u</vesk:datetime>\n", date);
  }
  if (cfg.DisplayFilesize == 1) PrintElement("vesk:fileSize", FileSizeText(PageFileSize(page)));
  PrintText("</item>\n");
}

}  // namespace

// Formats in UTC, so the server's time zone has no effect: 86400 gives Fri, 02 Jan 1970 00:00:00
// UTC.
std::string FeedDate(uint32_t date) {
  time_t t = static_cast<time_t>(date);
  struct tm utc {};
  if (!gmtime_r(&t, &utc)) return std::string();
  char text[64];
  snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d UTC", kWeekdays[utc.tm_wday % 7], utc.tm_mday,
           kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

void WriteFeedResults(const SearchResult* results, int32_t count, const std::vector<uint32_t>& candidatePages) {
  SearchContext& s = g_Search;
  WriteFeedHead(candidatePages);
  HighlightTerms terms = HighlightTerms::FromQuery();
  bool whole = ForEachResultOfPage(results, count, [&](const SearchResult& r, int64_t, const ResultFields& f) {
    WriteItem(r, f, terms);
  });
  // On a damaged page line the output has already been ended, so no search time may follow.
  if (!whole) return;
  if (s.settings.Timing == 1)
    PrintFormatted("<vesk:searchtime>%.3f</vesk:searchtime>\n", ElapsedSeconds(s.startTime, ReadTimer()));
}
