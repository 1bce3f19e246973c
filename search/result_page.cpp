/*
 * Turns a finished search, read from the shared g_Search context, into the result page. In HTML
 * mode the parts go to output sections and the results buffer; in XML mode WriteResultPage hands
 * over to the feed writer at once. Both forms run their results through ForEachResultOfPage, which
 * cuts the sorted list to the requested page, loads the excerpts, fills a ResultFields per result
 * and passes it to a callback. Links back to the search repeat the request through PageLink,
 * MetaParameters and CategoryParameters, changing one choice such as page, order or category. The
 * counts in the context must be final before any of this runs.
 */
#include "search/result_page.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "indexer/core/index_format.h"
#include "indexer/core/settings_format.h"
#include "indexer/platform/limits.h"
#include "indexer/platform/shared_text.h"
#include "search/excerpts.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/result_lines.h"
#include "search/rss_output.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/text_utils.h"

namespace {

// Indexed by tm_mon, which counts from 0 for January; the names stay English whatever the page
// language.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Six output bytes per input byte leave room for an entity as long as the one for a double quote,
// plus the terminator. The string serves as a raw buffer and is then cut at the NUL, so no padding
// bytes reach the page.
std::string Escaped(const char* text) {
  std::string out(strlen(text) * 6 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

// One byte can grow to three, as a slash does to %2F, and UrlEncodeText works in place, so the
// buffer gets its full size before the text is copied in.
std::string UrlEncoded(const char* text) {
  std::string out(strlen(text) * 3 + 1, '\0');
  CopyText(&out[0], out.size(), text);
  UrlEncodeText(&out[0], out.size());
  out.resize(strlen(out.c_str()));
  return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // vsnprintf uses up args, so the second pass needs a copy taken before the first.
  va_copy(again, args);
  // Most texts fit the first try; a longer one is formatted again at its
  // length (links hold the whole query and every parameter: never cut them).
  char first[512];
  // n is the full length without the terminator, even when the text was cut. 511 characters still
  // fit into first, 512 do not. A negative n, which reports a formatting error, passes both
  // branches and gives an empty string.
  int n = vsnprintf(first, sizeof first, format, args);
  va_end(args);
  std::string out;
  if (n > 0 && static_cast<size_t>(n) < sizeof first) {
    out.assign(first, static_cast<size_t>(n));
  } else if (n > 0) {
    // One byte more than the text for the terminator vsnprintf writes: for 700 characters the
    // buffer is 701 long and is then cut back to 700.
    out.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&out[0], out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

// LinkBackURL, the separator and the parameters, for an href.
std::string PageLink(const std::string& parameters) {
  // Only the URL is escaped here. The parameters are added as they come, so callers must pass them
  // already encoded, with their ampersands written as entities.
  const SearchContext& s = g_Search;
  return Escaped(s.settings.LinkBackURL) + s.linkSeparator + parameters;
}

// Divides rounding up: 41 candidates at 10 per page give (41 + 9) / 10 = 5 pages, and no
// candidates give 0. At least one result per page is assumed, so a zero setting cannot divide by
// zero, and the sum is made in 64 bits so it cannot overflow.
int32_t PageCount() {
  const SearchContext& s = g_Search;
  int32_t per = std::max(s.request.resultsPerPage, 1);
  return static_cast<int32_t>((static_cast<int64_t>(s.candidates) + per - 1) / per);
}

// n with text t: "no results t", "1 result t", "[more than] n results t".
void PrintResultCount(int32_t n, int32_t text) {
  const SearchContext& s = g_Search;
  if (n == 0) {
    AppendSection(SECTION_SUMMARY, "%s %s ", LanguageString(STR_NO_RESULTS), LanguageString(text));
  } else if (n == 1) {
    AppendSection(SECTION_SUMMARY, "%d %s %s ", 1, LanguageString(STR_RESULT), LanguageString(text));
  } else {
    // The qualifier goes with counts of two or more; none and one are stated plainly even when
    // limitReached is set.
    if (s.limitReached) AppendSection(SECTION_SUMMARY, "%s ", LanguageString(STR_MORETHAN));
    AppendSection(SECTION_SUMMARY, "%d %s %s ", n, LanguageString(STR_RESULTS), LanguageString(text));
  }
}

// The query is printed from its escaped copy, while category names are escaped here because
// CategoryNameOf returns them as the settings hold them.
void WriteHeading() {
  const SearchContext& s = g_Search;
  AppendSection(SECTION_HEADING, "<div class=\"searchheading\">");
  AppendSection(SECTION_HEADING, "%s %s", LanguageString(STR_RESULTS_FOR), s.queryEscaped);
  if (s.settings.UseCats == 1) {
    if (!AllCategoriesSelected()) {
      AppendSection(SECTION_HEADING, " %s ", LanguageString(STR_RESULTS_IN_CATEGORY));
      // Follows the names printed, not i: if the first selected id is out of range and skipped,
      // the next name still gets no leading comma.
      bool first = true;
      for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i) {
        int32_t c = s.request.selectedCategories[i];
        if (c < 0 || c >= s.settings.NumCats) continue;
        AppendSection(SECTION_HEADING, "%s\"%s\"", first ? "" : ", ", Escaped(CategoryNameOf(c)).c_str());
        first = false;
      }
    } else {
      AppendSection(SECTION_HEADING, " %s", LanguageString(STR_RESULTS_IN_ALL_CATEGORIES));
    }
  }
  AppendSection(SECTION_HEADING, "<br /><br /></div>\n");
}

void WriteSummary() {
  const SearchContext& s = g_Search;
  if (s.skippedCount > 0 && s.skippedWords[0]) {
    AppendSection(SECTION_SUMMARY, "<div class=\"summary\">%s %s<br />\n",
                  LanguageString(STR_SKIPPED_FOLLOWING_WORDS), s.skippedWords);
    // The phrase note stands inside the same block and depends on it: without skipped words to
    // list it is not printed.
    if (s.skippedPhrase) AppendSection(SECTION_SUMMARY, "%s<br />\n", LanguageString(STR_SKIPPED_PHRASE));
    AppendSection(SECTION_SUMMARY, "<br /></div>\n");
  }
  AppendSection(SECTION_SUMMARY, "<div class=\"summary\">\n");
  if (s.limitReached)
    AppendSection(SECTION_SUMMARY, "%s<br /><br />", LanguageString(STR_PHRASE_CONTAINS_COMMON_WORDS));
  // c counts the candidates, a those among them that contain every term, so c - a is the number
  // matching only some terms.
  int32_t c = s.candidates, a = s.allTermsCount;
  if (c == 0) {
    AppendSection(SECTION_SUMMARY, "%s", LanguageString(STR_SUMMARY_NO_RESULTS_FOUND));
  } else if (s.wordCount > 1 && s.request.matchMode == 0) {
    // Match mode 0 accepts any of the terms, so the count is split: 12 candidates of which 5 hold
    // all terms print as 5 with all and 7 with some. The second part is dropped when nothing is
    // left for it.
    PrintResultCount(a, STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS);
    if (c - a > 0) PrintResultCount(c - a, STR_SUMMARY_FOUND_CONTAINING_SOME_TERMS);
  } else if (s.wordCount > 1 && s.request.matchMode == 1) {
    PrintResultCount(a, STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS);
  } else {
    // With a single word the split between all and some terms has no meaning, so the plain
    // candidate count is shown.
    PrintResultCount(c, STR_SUMMARY_FOUND);
  }
  AppendSection(SECTION_SUMMARY, "<br />\n</div>\n");
}

// Offers one way to widen a search that found fewer than three pages. Relaxing all terms to any
// term comes first; the category link is tried only when that does not apply. Both links leave out
// vesk_page, since the present page number belongs to the narrower result list.
void WriteBroadeningLink() {
  const SearchContext& s = g_Search;
  if (s.candidates >= 3) return;
  std::string meta = MetaParameters();
  if (s.request.matchMode == 1 && s.wordCount > 1) {
    std::string parameters = Format("vesk_query=%s%s&amp;vesk_per_page=%d%s%s&amp;vesk_xml=%d&amp;vesk_and=0&amp;vesk_sort=%d",
                                    s.queryEncoded, meta.c_str(), s.request.resultsPerPage, CategoryParameters().c_str(),
                                    s.dateParams, s.xmlMode ? 1 : 0, s.request.sort);
    AppendSection(SECTION_SUGGESTION, "<div class=\"suggestion\"><br />%s <a href=\"%s\">%s</a>.</div>",
                  LanguageString(STR_POSSIBLY_GET_MORE_RESULTS), PageLink(parameters).c_str(),
                  LanguageString(STR_ANY_OF_TERMS));
  } else if (s.settings.UseCats == 1 && !AllCategoriesSelected()) {
    // The id -1 is what AllCategoriesSelected takes as no restriction. The match mode is carried
    // over unchanged here, as only the category is widened.
    std::string parameters = Format("vesk_query=%s%s&amp;vesk_per_page=%d&amp;vesk_cat=-1%s&amp;vesk_xml=%d&amp;vesk_and=%d&amp;vesk_sort=%d",
                                    s.queryEncoded, meta.c_str(), s.request.resultsPerPage, s.dateParams,
                                    s.xmlMode ? 1 : 0, s.request.matchMode, s.request.sort);
    AppendSection(SECTION_SUGGESTION, "<div class=\"suggestion\"><br />%s <a href=\"%s\">%s</a>.</div>",
                  LanguageString(STR_POSSIBLY_GET_MORE_RESULTS), PageLink(parameters).c_str(),
                  LanguageString(STR_ALL_CATS));
  }
}

void WriteCategorySummary(const std::vector<uint32_t>& candidatePages) {
  const SearchContext& s = g_Search;
  std::vector<std::pair<int32_t, int32_t>> listed = CategorySummary(candidatePages);
  // Leaving before the opening tags keeps an empty box and list off the page.
  if (listed.empty()) return;
  AppendSection(SECTION_CATSUMMARY, "<div class=\"cat_summary\"><br />%s<ul>", LanguageString(STR_CAT_SUMMARY));
  std::string meta = MetaParameters();
  for (const auto& item : listed) {
    // Each link names a single category, so following it replaces the present selection instead of
    // adding to it. The page number is left out because the narrower list has its own pages.
    std::string parameters = Format("vesk_query=%s%s&amp;vesk_cat=%d%s&amp;vesk_per_page=%d&amp;vesk_xml=%d&amp;vesk_and=%d&amp;vesk_sort=%d",
                                    s.queryEncoded, meta.c_str(), item.first, s.dateParams, s.request.resultsPerPage,
                                    s.xmlMode ? 1 : 0, s.request.matchMode, s.request.sort);
    AppendSection(SECTION_CATSUMMARY, "<li><a href=\"%s\">%s</a>", PageLink(parameters).c_str(),
                  Escaped(CategoryNameOf(item.first)).c_str());
    AppendSection(SECTION_CATSUMMARY, " (%d)</li>", item.second);
  }
  AppendSection(SECTION_CATSUMMARY, "</ul></div>");
}

// A single page needs no count, so nothing is written below two.
void WritePagesCount() {
  int32_t pages = PageCount();
  if (pages >= 2)
    AppendSection(SECTION_PAGESCOUNT, "<div class=\"result_pagescount\"><br />%ld %s</div>\n",
                  static_cast<long>(pages), LanguageString(STR_PAGES_OF_RESULTS));
}

// Order 0 is relevance, 1 is by date and 2 is by date the other way round. Sorting needs two
// candidates to matter and dates in the index to work with.
void WriteSortLinks() {
  const SearchContext& s = g_Search;
  if (s.candidates < 2 || s.settings.UseDateTime != 1) return;
  // Everything but the order goes into base, and each link below appends its own vesk_sort. The
  // page number is kept, so changing the order stays on the same page number.
  std::string base = Format("vesk_query=%s%s&amp;vesk_page=%d&amp;vesk_per_page=%d%s%s&amp;vesk_and=%d&amp;vesk_xml=%d",
                            s.queryEncoded, MetaParameters().c_str(), s.request.pageNumber, s.request.resultsPerPage,
                            CategoryParameters().c_str(), s.dateParams, s.request.matchMode, s.xmlMode ? 1 : 0);
  AppendSection(SECTION_SORTING, "<div class=\"sorting\">");
  if (s.request.sort == 0) {
    AppendSection(SECTION_SORTING, "<b>%s</b> / <a href=\"%s\">%s</a>", LanguageString(STR_SORTEDBY_RELEVANCE),
                  PageLink(base + "&amp;vesk_sort=1").c_str(), LanguageString(STR_SORTBY_DATE));
  } else {
    // In date order the second link turns the direction round: order 1 links to 2, and 2 links
    // back to 1. Its label names the order now in force, not the one it leads to.
    AppendSection(SECTION_SORTING, "<a href=\"%s\">%s</a> / ", PageLink(base + "&amp;vesk_sort=0").c_str(),
                  LanguageString(STR_SORTBY_RELEVANCE));
    if (s.request.sort == 1)
      AppendSection(SECTION_SORTING, "<a href=\"%s\">%s</a>", PageLink(base + "&amp;vesk_sort=2").c_str(),
                    LanguageString(STR_SORTEDBY_DATE));
    else
      AppendSection(SECTION_SORTING, "<a href=\"%s\">%s</a>", PageLink(base + "&amp;vesk_sort=1").c_str(),
                    LanguageString(STR_SORTEDBY_DATE_ASC));
  }
  AppendSection(SECTION_SORTING, "</div>\n");
}

void WriteMetaFields(int32_t page) {
  const SearchContext& s = g_Search;
  if (s.settings.UseMetaFields != 1 || s.settings.DisplayMetaFields != 1 || s.metaFieldCount <= 0) return;
  const unsigned char* at = PageMetaValues(page);
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    // Must run for each field, also those that turn out empty: the values lie packed one after
    // another, and this call is what moves at to the next. Skipping a field before the call would
    // make the later ones read the wrong bytes.
    std::string value = MetaFieldValue(i, &at, nullptr);
    if (value.empty()) continue;
    const SearchMetaField& field = s.metaFields[i];
    std::string name = Escaped(field.name);
    AppendResults("<div class=\"result_custommeta\">");
    AppendResults("<span class=\"result_metaname_%s\">%s: </span>", name.c_str(), Escaped(field.showName).c_str());
    AppendResults("<span class=\"result_metavalue_%s\">", name.c_str());
    AppendResultsText(value);
    AppendResults("</span></div>");
  }
}

std::string InfoLine(const SearchResult& result, const ResultFields& fields) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  // The parts are collected first and joined at the end, so a separator appears only between parts
  // that are really shown, whichever settings are on.
  std::vector<std::string> pieces;
  if (cfg.DisplayTerms == 1) pieces.push_back(Format("%s %d", LanguageString(STR_RESULT_TERMS_MATCHED), static_cast<int>(result.matched)));
  if (cfg.DisplayScore == 1) pieces.push_back(Format("%s %u", LanguageString(STR_RESULT_SCORE), result.score));
  uint32_t date = PageDate(static_cast<int32_t>(result.page));
  // Both 0 and kPageInfoNoDate stand for a page without a date, and neither is printed.
  if (cfg.DisplayDate == 1 && date > 0 && date != kPageInfoNoDate) {
    time_t t = static_cast<time_t>(date);
    struct tm utc {};
    // UTC keeps the day independent of the server's time zone: 86400 prints as 02 Jan 1970. If the
    // conversion fails, the date is left out and the rest of the line stays.
    if (gmtime_r(&t, &utc))
      pieces.push_back(Format("%02d %s %04d", utc.tm_mday, kMonthNames[utc.tm_mon % 12], utc.tm_year + 1900));
  }
  if (cfg.DisplayFilesize == 1) pieces.push_back(FileSizeText(PageFileSize(static_cast<int32_t>(result.page))));
  if (cfg.DisplayURL == 1) {
    std::string shown = fields.url;
    // A limit of 0 or less means the URL is shown whole. The three dots come on top of the limit.
    if (cfg.TruncateShowURL > 0 && shown.size() > static_cast<size_t>(cfg.TruncateShowURL)) {
      shown.resize(static_cast<size_t>(cfg.TruncateShowURL));
      // Never end inside a reference or a UTF-8 sequence.
      size_t amp = shown.rfind('&');
      // The last ampersand without a semicolon after it marks a cut reference. With a limit of 11,
      // page?a=1&am goes back to page?a=1 before the dots are added.
      if (amp != std::string::npos && shown.find(';', amp) == std::string::npos) shown.resize(amp);
      while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
      // The loop above has taken off the continuation bytes, and this takes the lead byte they
      // belonged to. From a three-byte character cut to E2 82, first 82 goes, then E2.
      if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
      shown += "...";
    }
    pieces.push_back(Format("%s ", LanguageString(STR_RESULT_URL)) + SafeIndexText(shown.c_str()));
  }
  std::string line;
  // The separator goes before each part but the first; with no parts the line is empty.
  for (size_t i = 0; i < pieces.size(); ++i) line += (i ? "&nbsp; - &nbsp;" : "") + pieces[i];
  return line;
}

// One result block into the results buffer.
void WriteResultBlock(const SearchResult& result, int64_t index, const ResultFields& fields,
                      const HighlightTerms& terms) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  int32_t page = static_cast<int32_t>(result.page);
  // index is the position in the whole result list, not on this page, so the alternation follows
  // the result numbers: 1, 3 and 5 get the plain block, 2, 4 and 6 the other.
  AppendResults("%s", (index % 2) ? "<div class=\"result_altblock\">\n" : "<div class=\"result_block\">\n");
  // File types numbered from FileTypePluginStart up open in a new window; the lower ones follow
  // the configured link target.
  std::string target = PageFileType(page) < cfg.FileTypePluginStart ? s.linkTargetAttribute : "target=\"_blank\"";
  if (cfg.UseVeskImage == 1 && !fields.image.empty()) {
    AppendResults("<div class=\"result_image\">");
    AppendResults("<a href=\"%s\" %s>", fields.link.c_str(), target.c_str());
    AppendResults("<img src=\"%s\" alt=\"\" class=\"result_image\" />", SafeIndexText(fields.image.c_str()).c_str());
    AppendResults("</a></div>");
  }
  AppendResults("<div class=\"result_title\">");
  // Numbers run on across pages: at 10 per page, the first result of page 3 has index 20 and is
  // shown as 21.
  if (cfg.DisplayNumber == 1) AppendResults("<b>%lld.</b>&nbsp;", static_cast<long long>(index + 1));
  AppendResults("<a href=\"%s\" %s>", fields.link.c_str(), target.c_str());
  // A page without a title shows its URL.
  if (cfg.DisplayTitle == 1 && !fields.title.empty())
    AppendResultsText(PrintHighlighted(fields.title.c_str(), terms));
  else
    AppendResultsText(SafeIndexText(fields.url.c_str()));
  AppendResults("</a>");
  if (cfg.UseCats == 1) {
    AppendResults("<span class=\"category\">");
    for (int32_t c : fields.categories) AppendResults(" [%s]", Escaped(CategoryNameOf(c)).c_str());
    AppendResults("</span>");
  }
  AppendResults("</div>\n");
  WriteMetaFields(page);
  // A description of one or two characters counts as missing and gets no block.
  if (cfg.DisplayMetaDesc == 1 && fields.description.size() > 2) {
    AppendResults("<div class=\"description\">");
    AppendResultsText(PrintHighlighted(fields.description.c_str(), terms));
    AppendResults("</div>\n");
  }
  // The two conditions must stay the same as in ForEachResultOfPage, which loads the excerpts
  // under them; if they differ, WriteContext is given excerpts that were not read.
  if (cfg.DisplayContext == 1 && !s.metaOnly) AppendResultsText(WriteContext(fields.excerpts, fields.title.c_str(), terms));
  AppendResults("<div class=\"infoline\">");
  AppendResultsText(InfoLine(result, fields));
  AppendResults("</div>\n");
  AppendResults("</div>\n");
}

// Writes nothing for a single page. Page links reach ten pages to either side of the present one.
void WriteNavigation() {
  const SearchContext& s = g_Search;
  int32_t pages = PageCount();
  if (pages < 2) return;
  int32_t per = std::max(s.request.resultsPerPage, 1);
  int32_t first = std::max(s.request.pageNumber - 10, 1);
  // The smallest of three limits wins. On page 15 with 40 pages, 10 per page and
  // MaxResultsPerQuery 200, these are 25, 40 and 20, so the links run from 5 to 20. The inner
  // maximum keeps page 1 reachable when the query limit is below one page.
  int32_t last = std::min({s.request.pageNumber + 10, pages, std::max(s.settings.MaxResultsPerQuery / per, 1)});
  // Built once here, since the same text goes into each link that linkTo makes.
  std::string meta = MetaParameters(), categories = CategoryParameters();
  auto linkTo = [&](int32_t page) {
    return PageLink(Format("vesk_query=%s%s&amp;vesk_page=%d&amp;vesk_per_page=%d%s%s&amp;vesk_and=%d&amp;vesk_sort=%d&amp;vesk_xml=%d",
                           s.queryEncoded, meta.c_str(), page, s.request.resultsPerPage, categories.c_str(), s.dateParams,
                           s.request.matchMode, s.request.sort, s.xmlMode ? 1 : 0));
  };
  AppendSection(SECTION_PAGENUMBERS, "<div class=\"result_pages\">%s ", LanguageString(STR_RESULT_PAGES));
  if (s.request.pageNumber >= 2)
    AppendSection(SECTION_PAGENUMBERS, "<a href=\"%s\">&lt;&lt; %s</a> ", linkTo(s.request.pageNumber - 1).c_str(),
                  LanguageString(STR_RESULT_PAGES_PREVIOUS));
  for (int32_t p = first; p <= last; ++p) {
    if (p == s.request.pageNumber)  // the template's style marks "result_pages b"
      AppendSection(SECTION_PAGENUMBERS, "<b aria-current=\"page\">%d</b> ", p);
    else
      AppendSection(SECTION_PAGENUMBERS, "<a href=\"%s\">%d</a> ", linkTo(p).c_str(), p);
  }
  // Compared with last, not with the page count, so the next link stops at the query limit as the
  // numbers do.
  if (s.request.pageNumber < last)
    AppendSection(SECTION_PAGENUMBERS, "<a href=\"%s\">%s &gt;&gt;</a> ", linkTo(s.request.pageNumber + 1).c_str(),
                  LanguageString(STR_RESULT_PAGES_NEXT));
  AppendSection(SECTION_PAGENUMBERS, "</div>");
}

// The timer is read at the moment of the call, so the figure covers all work done before it,
// including the result blocks.
void WriteSearchTime() {
  const SearchContext& s = g_Search;
  if (s.settings.Timing != 1) return;
  AppendSection(SECTION_SEARCHTIME, "<div class=\"searchtime\"><br /><br />%s %.3f %s</div>\n",
                LanguageString(STR_SEARCH_TOOK), ElapsedSeconds(s.startTime, ReadTimer()),
                LanguageString(STR_SECONDS));
}

}  // namespace

// The pointer belongs to the context, or is a constant empty text, so the caller must not free it.
// Ids out of range and entries without a name both give the empty text. The name is not escaped;
// callers do that for their output.
const char* CategoryNameOf(int32_t category) {
  const SearchContext& s = g_Search;
  if (category < 0 || category >= s.categoryNameCount || !s.categoryNames[category]) return "";
  return s.categoryNames[category];
}

bool AllCategoriesSelected() {
  const SearchContext& s = g_Search;
  if (s.request.selectedCategoryCount <= 0 || !s.request.selectedCategories) return true;
  // One -1 anywhere is enough: a selection of 3 and -1 counts as all categories.
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i)
    if (s.request.selectedCategories[i] == -1) return true;
  return false;
}

std::string CategoryParameters() {
  const SearchContext& s = g_Search;
  std::string out;
  if (s.settings.UseCats != 1 || AllCategoriesSelected()) return out;
  // Repeats the parameter per category, its brackets percent-encoded and the percent signs doubled
  // for Format. Ids 2 and 5 give vesk_cat%5B%5D=2 and vesk_cat%5B%5D=5.
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i)
    out += Format("&amp;vesk_cat%%5B%%5D=%d", s.request.selectedCategories[i]);
  return out;
}

std::string MetaParameters() {
  const SearchContext& s = g_Search;
  std::string out;
  if (s.settings.UseMetaFields != 1 || !s.request.metaValues) return out;
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    const unsigned char* value = s.request.metaValues[i];
    // A null entry means the request set nothing for this field, so it adds no parameter.
    if (!value) continue;
    const SearchMetaField& field = s.metaFields[i];
    std::string name = UrlEncoded(field.name);
    // A multi field holds a count byte and then that many option numbers: the bytes 2, 0, 3 give
    // two parameters with the values 0 and 3. For the other types the bytes are a text ending in
    // NUL, and an empty one is left out.
    if (field.type == META_MULTI) {
      for (int32_t k = 0; k < value[0]; ++k) out += Format("&amp;%s%%5B%%5D=%d", name.c_str(), value[1 + k]);
    } else if (value[0]) {
      out += "&amp;" + name + "=" + UrlEncoded(reinterpret_cast<const char*>(value));
    }
  }
  return out;
}

// Counts whole kilobytes, rounded down: 2047 bytes give 1k and 2048 give 2k. The minimum keeps a
// small or empty file from showing 0k.
std::string FileSizeText(uint32_t bytes) { return Format("%uk", std::max<uint32_t>(bytes / 1024, 1)); }

// Decodes one packed value and moves at just past it, whether or not there is something to show.
// The type alone tells the width, so the fields must be read in their stored order, starting from
// the page's first value.
std::string MetaFieldValue(int32_t index, const unsigned char** at, std::vector<std::string>* multi) {
  const SearchContext& s = g_Search;
  const SearchMetaField& field = s.metaFields[index];
  const unsigned char* p = *at;
  // The number comes from the index or a page's bytes, so it is checked against the field's option
  // list; one that does not fit gives the empty text, like an unset option.
  auto option = [&](uint8_t number) -> std::string {
    if (number == kMetaNoOption || number >= field.optionCount || !field.options) return std::string();
    return Escaped(field.options[number]);
  };
  switch (field.type) {
    case META_NUMERIC:
    case META_MONEY: {
      uint32_t value = static_cast<uint32_t>(UnpackInteger(p, 4));
      *at = p + 4;
      // at has already moved on, so an unset number still leaves the next field in place.
      if (value == kMetaNoValue32) return std::string();
      if (field.type == META_NUMERIC) return Format("%u", value);
      // With decimals on, the stored amount is in hundredths: 1250 prints as 12.50 after the
      // currency text. With them off, the number is printed as it stands.
      if (s.settings.MetaMoneyShowDec == 1) return Format("%s%01.2f", s.settings.MetaMoneyCurrency, value / 100.0);
      return Format("%s%u", s.settings.MetaMoneyCurrency, value);
    }
    case META_TEXT: {
      // The length byte comes first and the stored text has no terminator to rely on, so it is
      // copied by length, at most 255 bytes.
      std::string text(reinterpret_cast<const char*>(p + 1), p[0]);
      *at = p + 1 + p[0];
      return SafeIndexText(text.c_str());
    }
    case META_DROPDOWN:
      *at = p + 1;
      return option(p[0]);
    case META_MULTI: {
      std::string joined;
      for (uint8_t i = 0; i < p[0]; ++i) {
        std::string text = option(p[1 + i]);
        // Options without a text are passed over in both outputs, so they leave no doubled comma
        // in the joined text and no empty entry in multi.
        if (text.empty()) continue;
        if (multi) multi->push_back(text);
        joined += (joined.empty() ? "" : ", ") + text;
      }
      *at = p + 1 + p[0];
      return joined;
    }
    default:
      *at = p + 1;
      return std::string();
  }
}

// Counts candidates per category. Without a selection each category is counted; with one, only the
// selected ones, and a lone selected category gives no summary, as there is nothing to choose
// between.
std::vector<std::pair<int32_t, int32_t>> CategorySummary(const std::vector<uint32_t>& candidatePages) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  std::vector<std::pair<int32_t, int32_t>> listed;
  bool all = AllCategoriesSelected();
  if (cfg.UseCats != 1 || cfg.DisplayCatSummary != 1 || cfg.NumCats <= 0) return listed;
  if (!all && s.request.selectedCategoryCount < 2) return listed;
  std::vector<int32_t> counted;
  if (all) {
    for (int32_t c = 0; c < cfg.NumCats; ++c) counted.push_back(c);
  } else {
    for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i) {
      int32_t c = s.request.selectedCategories[i];
      // Drops ids out of range and repeated ones; a category sent twice in the request would
      // otherwise be listed twice.
      if (c >= 0 && c < cfg.NumCats && std::find(counted.begin(), counted.end(), c) == counted.end())
        counted.push_back(c);
    }
  }
  // Runs parallel to counted: counts[i] belongs to the category counted[i].
  std::vector<int32_t> counts(counted.size(), 0);
  // A page may belong to several categories and then adds to each of them, so the counts can sum
  // to more than the number of candidates.
  for (uint32_t page : candidatePages) {
    const unsigned char* bytes = PageCategoryBytes(static_cast<int32_t>(page));
    for (size_t i = 0; i < counted.size(); ++i)
      if (PageInCategory(counted[i], bytes)) ++counts[i];
  }
  // Listed are the categories whose link would narrow the result: of 30 candidates, a category
  // with 12 is shown, while one with 0 or with all 30 is not.
  for (size_t i = 0; i < counted.size(); ++i)
    if (counts[i] >= 1 && counts[i] != s.candidates) listed.push_back({counted[i], counts[i]});
  return listed;
}

std::string ResultLink(const char* url) {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  std::string link = url;
  if (cfg.GotoHighlight == 1) {
    // Room for the URL, the encoded query and 64 bytes for the parameter name, its separators and
    // the terminator.
    std::string out(link.size() + strlen(s.queryEncoded) + 64, '\0');
    AppendUrlParamKeepAnchor(cfg.SearchAsSubstring == 1 ? "vesk_highlightsub=" : "vesk_highlight=", link.c_str(),
                             &out[0], out.size(), s.queryEncoded);
    // Assigning from the C string drops the unused NUL bytes of the buffer; otherwise the PDF
    // fragment would be appended after them.
    link = out.c_str();
  }
  // The extension is looked for anywhere in the link, since the highlight parameter may already
  // follow the file name.
  if (cfg.PdfHighlight == 1 && FindTextNoCase(0, link.c_str(), ".pdf")) {
    // The viewer's search fragment replaces any fragment the URL had.
    size_t anchor = link.find('#');
    if (anchor != std::string::npos) link.resize(anchor);
    // Quotes are left out of the words because the whole search text is put between one pair of
    // them, written as %22.
    std::string words;
    for (const char* p = s.request.query; *p; ++p)
      if (*p != '"') words += *p;
    std::string encoded = UrlEncoded(words.c_str());
    // In a fragment a plus sign does not stand for a space, so it is rewritten: red fox ends up as
    // #search=%22red%20fox%22.
    std::string spaced;
    for (char c : encoded) spaced += c == '+' ? std::string("%20") : std::string(1, c);
    link += "#search=%22" + spaced + "%22";
  }
  // Comes last so that the parts added above pass through it too.
  return SafeIndexText(link.c_str());
}

bool ReadResultFields(int32_t page, ResultFields* fields) {
  const SearchContext& s = g_Search;
  char url[kMaxUrl], title[1025], description[2001], image[kMaxUrl];
  // Leaves before fields is touched, so on false it still holds the values of the page read
  // before.
  if (!ReadPageData(page, url, title, description, image)) return false;
  fields->url = url;
  fields->title = title;
  fields->description = description;
  // Only http, https and relative images are written (a page's META could
  // carry a javascript: address).
  fields->image = IsSafeImageUrl(image) ? image : "";
  fields->link = ResultLink(url);
  // The caller uses one ResultFields for a run of results, so the categories of the page before
  // must go first.
  fields->categories.clear();
  if (s.settings.UseCats == 1) {
    const unsigned char* bytes = PageCategoryBytes(page);
    for (int32_t c = 0; c < s.settings.NumCats; ++c)
      if (PageInCategory(c, bytes)) fields->categories.push_back(c);
  }
  return true;
}

// The range may be empty, with last below first: for 25 results at 10 per page, page 3 gives 20 to
// 25, but page 9 gives 80 to 25. Loops must therefore test i < last and not work from the
// difference. Page numbers below 1 count as page 1.
void ResultRangeOfPage(int32_t count, int64_t* first, int64_t* last) {
  const SearchContext& s = g_Search;
  int32_t per = std::max(s.request.resultsPerPage, 1);
  // 64-bit arithmetic: a huge page number cannot wrap into range.
  *first = (static_cast<int64_t>(std::max(s.request.pageNumber, 1)) - 1) * per;
  *last = std::min<int64_t>(count, *first + per);
}

bool ForEachResultOfPage(const SearchResult* results, int32_t count, const ResultWriter& write) {
  const SearchContext& s = g_Search;
  int64_t first = 0, last = 0;
  ResultRangeOfPage(count, &first, &last);
  std::vector<ResultExcerpts> excerpts;
  if (s.settings.DisplayContext == 1 && !s.metaOnly) {
    // First the excerpts of each result on the page are collected, then ReadExcerptWords runs once
    // over the whole batch, so the batch must be complete before the first result is written.
    for (int64_t i = first; i < last; ++i) excerpts.push_back(ReadExcerpts(results[i]));
    ReadExcerptWords(excerpts);
  }
  ResultFields fields;
  for (int64_t i = first; i < last; ++i) {
    if (!ReadResultFields(static_cast<int32_t>(results[i].page), &fields)) {
      PrintErrorText("Error: Corrupted or invalid index files. Please re-index and try again.");
      EndPage();
      // Results before the damaged one have already been passed to write. The page is ended here,
      // so the caller must add nothing after a false.
      return false;
    }
    // excerpts starts at 0 while i starts at first, hence the difference. Each entry is used once,
    // so it can be moved out.
    if (!excerpts.empty()) fields.excerpts = std::move(excerpts[static_cast<size_t>(i - first)]);
    write(results[i], i, fields);
  }
  return true;
}

void WriteResultPage(const SearchResult* results, int32_t count, const std::vector<uint32_t>& candidatePages) {
  SearchContext& s = g_Search;
  if (s.xmlMode) {
    WriteFeedResults(results, count, candidatePages);
    // The feed writer prints its own head and search time, so none of the HTML parts below may
    // follow it.
    return;
  }
  WriteHeading();
  AppendResults("<div class=\"results\">\n");
  WriteSummary();
  WriteBroadeningLink();
  WriteCategorySummary(candidatePages);
  WritePagesCount();
  WriteSortLinks();
  // Taken from the query once and shared by the blocks, as the terms are the same for each result.
  HighlightTerms terms = HighlightTerms::FromQuery();
  bool whole = ForEachResultOfPage(results, count, [&](const SearchResult& r, int64_t i, const ResultFields& f) {
    WriteResultBlock(r, i, f, terms);
  });
  // The error path has already ended the page; navigation or footer must not follow.
  if (!whole) return;
  // The navigation and the footer go into the same section, so this order puts the page links
  // above the credit line.
  WriteNavigation();
  if (s.settings.VeskInfo == 1) AppendPoweredByFooter();
  // Closes the results block opened before the summary.
  AppendResults("</div>\n");
  WriteSearchTime();
}
