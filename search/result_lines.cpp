#include "search/result_lines.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"
#include "indexer/core/settings_format.h"

namespace {

// Index texts are stored with " & ' < > as numeric references; this escapes
// whatever raw markup a damaged file may still hold, keeping references.
std::string Stored(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '<': out += "&#60;"; break;
      case '>': out += "&#62;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += *p; break;
    }
  }
  return out;
}

void WriteHeadingAndSummary() {
  SearchContext& s = g_Search;
  AppendSection(SECTION_HEADING, "<div class=\"searchheading\">%s %s<br /><br /></div>\n",
                LanguageString(STR_RESULTS_FOR), s.queryEscaped);
  AppendResults("<div class=\"results\">\n");
  if (s.skippedCount > 0 && s.skippedWords[0]) {
    AppendSection(SECTION_SUMMARY, "<div class=\"summary\">%s %s<br />\n",
                  LanguageString(STR_SKIPPED_FOLLOWING_WORDS), s.skippedWords);
    if (s.skippedPhrase) AppendSection(SECTION_SUMMARY, "%s<br />\n", LanguageString(STR_SKIPPED_PHRASE));
    AppendSection(SECTION_SUMMARY, "<br /></div>\n");
  }
  AppendSection(SECTION_SUMMARY, "<div class=\"summary\">\n");
  if (s.candidates == 0)
    AppendSection(SECTION_SUMMARY, "%s", LanguageString(STR_SUMMARY_NO_RESULTS_FOUND));
  else
    AppendSection(SECTION_SUMMARY, "%d %s %s ", s.candidates,
                  LanguageString(s.candidates == 1 ? STR_RESULT : STR_RESULTS),
                  LanguageString(STR_SUMMARY_FOUND));
  AppendSection(SECTION_SUMMARY, "<br />\n</div>\n");
}

}  // namespace

void AppendPoweredByFooter() {
  AppendSection(SECTION_PAGENUMBERS,
                "\n<center><p><small>%s <a href=\"http://www.quillmere.com/vesk/\" "
                "target=\"_blank\"><b>Vesk Search Engine</b></a></small></p></center>\n",
                LanguageString(STR_POWEREDBY));
}

void WriteResultLines(const SearchResult* results, int32_t count) {
  SearchContext& s = g_Search;
  if (s.xmlMode) {
    int64_t start = (s.pageNumber >= 2 && s.candidates > 0)
                        ? (static_cast<int64_t>(s.pageNumber) - 1) * s.resultsPerPage + 1
                        : 1;
    PrintFormatted("<opensearch:totalResults>%d</opensearch:totalResults>\n", s.candidates);
    PrintFormatted("<opensearch:startIndex>%lld</opensearch:startIndex>\n", static_cast<long long>(start));
    PrintFormatted("<opensearch:itemsPerPage>%d</opensearch:itemsPerPage>\n", s.resultsPerPage);
  } else {
    WriteHeadingAndSummary();
  }
  // 64-bit arithmetic: a huge page number cannot wrap into range.
  int64_t first = (static_cast<int64_t>(std::max(s.pageNumber, 1)) - 1) * std::max(s.resultsPerPage, 1);
  int64_t last = std::min<int64_t>(count, first + std::max(s.resultsPerPage, 1));
  char url[2084], title[1025], description[2001], image[2084];
  for (int64_t i = first; i < last; ++i) {
    int32_t page = static_cast<int32_t>(results[i].page);
    if (!ReadPageData(page, url, title, description, image)) {
      PrintErrorText("Error: Corrupted or invalid index files. Please re-index and try again.");
      EndPage();
      return;
    }
    std::string link = Stored(url);
    std::string shown = Stored(title[0] ? title : url);
    if (s.xmlMode)
      PrintFormatted("<item>\n<title>%s</title>\n<link>%s</link>\n</item>\n", shown.c_str(), link.c_str());
    else
      AppendResults("<div class=\"%s\"><a href=\"%s\">%s</a></div>\n",
                    (i % 2) ? "result_altblock" : "result_block", link.c_str(), shown.c_str());
  }
  if (!s.xmlMode) {
    if (s.settings.VeskInfo == 1) AppendPoweredByFooter();
    AppendResults("</div>\n");
  }
}
