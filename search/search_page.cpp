/*
 * Starts the answer to a request and decides whether a search is to be run at all. StartSearchPage
 * settles the output mode, writes the content type, corrects the request's numbers and then opens
 * either the feed or the HTML page with its form. After that come the checks that can end the page
 * early, and last the query is prepared and split into words. The form builders only read
 * g_Search, so the values they show must be final before BuildSearchForm is called.
 */
#include "search/search_page.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "indexer/core/settings_format.h"
#include "search/output_sections.h"
#include "search/query_prep.h"
#include "search/result_lines.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/settings_reader.h"
#include "search/text_utils.h"

namespace {

// The -1 ends the list for the loop in BuildSearchForm, so a new choice has to go before it.
const int32_t kPerPageChoices[] = {10, 20, 50, 100, -1};

// Reserves five output bytes for each input byte plus the NUL, then cuts the string back to what
// was written. The text must not be null, because strlen reads it.
std::string Escaped(const char* text) {
  std::string out(strlen(text) * 5 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

// Gives the empty text for a missing name, so that callers can hand the result to Escaped, which
// cannot take null. The form loops run to NumCats, not to the number of names loaded.
const char* CategoryName(int32_t i) {
  const SearchContext& s = g_Search;
  if (i < 0 || i >= s.categoryNameCount || !s.categoryNames[i]) return "";
  return s.categoryNames[i];
}

// An empty selection gives false without touching the list. Category -1, which stands for all, is
// looked up like any other value.
bool CategorySelected(int32_t category) {
  const SearchContext& s = g_Search;
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i)
    if (s.request.selectedCategories[i] == category) return true;
  return false;
}

// Carries the current choices through the next submit. The full form passes false because it has
// visible controls for page size and match mode, and the same names would otherwise be sent twice.
void AppendHiddenFields(bool perPageAndMatch) {
  const SearchContext& s = g_Search;
  if (perPageAndMatch) {
    AppendSection(SECTION_FORMSTART, "<input type=\"hidden\" name=\"vesk_per_page\" value=\"%d\" />\n",
                  s.request.resultsPerPage);
    AppendSection(SECTION_FORMSTART, "<input type=\"hidden\" name=\"vesk_and\" value=\"%d\" />\n",
                  s.request.matchMode);
  }
  AppendSection(SECTION_FORMSTART, "<input type=\"hidden\" name=\"vesk_sort\" value=\"%d\" />\n", s.request.sort);
  AppendSection(SECTION_FORMSTART, "<input type=\"hidden\" name=\"vesk_xml\" value=\"%d\" />\n",
                s.xmlMode ? 1 : 0);
}

void AppendCategoryChoice() {
  const SearchContext& s = g_Search;
  int32_t count = s.settings.NumCats;
  // No selection at all counts as all categories, just like an explicit -1.
  bool all = s.request.selectedCategoryCount <= 0 || CategorySelected(-1);
  AppendSection(SECTION_CATEGORIES, "<span class=\"vesk_categories\">\n");
  AppendSection(SECTION_CATEGORIES, "%s ", LanguageString(STR_FORM_CATEGORY));
  if (s.settings.SearchMultiCats == 1) {
    AppendSection(SECTION_CATEGORIES, "<ul>\n");
    AppendSection(SECTION_CATEGORIES, "<li><input type=\"checkbox\" name=\"vesk_cat[]\" value=\"-1\"%s>%s</input></li>\n",
                  all ? " checked=\"checked\"" : "", LanguageString(STR_FORM_CATEGORY_ALL));
    for (int32_t i = 0; i < count; ++i)
      AppendSection(SECTION_CATEGORIES, "<li><input type=\"checkbox\" name=\"vesk_cat[]\" value=\"%d\"%s>%s</input></li>\n",
                    i, CategorySelected(i) ? " checked=\"checked\"" : "", Escaped(CategoryName(i)).c_str());
    AppendSection(SECTION_CATEGORIES, "</ul><br /><br />\n");
  } else {
    // The single-choice list honours only the first selected category. With -1 no option is
    // marked, and the browser then shows the first one, which is the entry for all.
    int32_t first = s.request.selectedCategoryCount > 0 ? s.request.selectedCategories[0] : -1;
    AppendSection(SECTION_CATEGORIES, "<select name=\"vesk_cat[]\">");
    AppendSection(SECTION_CATEGORIES, "<option value=\"-1\">%s</option>", LanguageString(STR_FORM_CATEGORY_ALL));
    for (int32_t i = 0; i < count; ++i)
      AppendSection(SECTION_CATEGORIES, "<option value=\"%d\"%s>%s</option>", i,
                    i == first ? " selected=\"selected\"" : "", Escaped(CategoryName(i)).c_str());
    AppendSection(SECTION_CATEGORIES, "</select>&nbsp;&nbsp;\n");
  }
  AppendSection(SECTION_CATEGORIES, "</span>\n");
}

// The layout of value depends on the type. A drop-down holds the option number as text, while a
// multiple choice holds a count byte followed by one byte per chosen option: {2, 0, 3} marks
// options 0 and 3. The caller opens the select element, and this function closes it.
void AppendOptions(const SearchMetaField& field, const unsigned char* value) {
  AppendSection(SECTION_CUSTOMMETAOPTIONS, "<option value=\"-1\">%s</option>", LanguageString(STR_FORM_CATEGORY_ALL));
  // The -2 stands for no choice and equals no option number, so nothing is marked. A submitted -1
  // also matches none of the options.
  int32_t single = field.type == META_DROPDOWN && value[0] ? ParseInt(reinterpret_cast<const char*>(value)) : -2;
  for (int32_t k = 0; k < field.optionCount; ++k) {
    bool selected = false;
    if (field.type == META_DROPDOWN) {
      selected = k == single;
    } else {
      for (int32_t i = 0; i < value[0]; ++i) selected = selected || value[1 + i] == k;
    }
    AppendSection(SECTION_CUSTOMMETAOPTIONS, "<option value=\"%d\"%s>%s</option>", k,
                  selected ? " selected=\"selected\"" : "", Escaped(field.options[k]).c_str());
  }
  AppendSection(SECTION_CUSTOMMETAOPTIONS, "</select>&nbsp;&nbsp;\n");
}

void AppendMetaInputs() {
  const SearchContext& s = g_Search;
  // Stands in for a field without a submitted value. It reads correctly in both layouts: as an
  // empty string and as a count of zero.
  static const unsigned char kEmpty[2] = {0, 0};
  AppendSection(SECTION_CUSTOMMETAOPTIONS, "<span class=\"vesk_metaform\">\n");
  for (int32_t i = 0; i < s.metaFieldCount; ++i) {
    const SearchMetaField& field = s.metaFields[i];
    // The values run parallel to metaFields, so index i must mean the same field in both.
    const unsigned char* value = s.request.metaValues ? s.request.metaValues[i] : kEmpty;
    std::string label = Escaped(field.formName), name = Escaped(field.name);
    // A multiple-choice value starts with a count byte and is not a string, so it is never escaped
    // as text; AppendOptions reads it instead.
    std::string text = field.type == META_MULTI ? "" : Escaped(reinterpret_cast<const char*>(value));
    switch (field.type) {
      case META_NUMERIC:
        AppendSection(SECTION_CUSTOMMETAOPTIONS,
                      "%s: <input type=\"text\" name=\"%s\" size=\"20\" value=\"%s\" class=\"vesk_metaform_numeric\" />\n",
                      label.c_str(), name.c_str(), text.c_str());
        break;
      case META_TEXT:
        AppendSection(SECTION_CUSTOMMETAOPTIONS,
                      "%s: <input type=\"text\" name=\"%s\" size=\"20\" value=\"%s\" class=\"vesk_metaform_text\" />\n",
                      label.c_str(), name.c_str(), text.c_str());
        break;
      case META_MONEY:
        AppendSection(SECTION_CUSTOMMETAOPTIONS,
                      "%s: %s<input type=\"text\" name=\"%s\" size=\"7\" value=\"%s\" class=\"vesk_metaform_money\" />\n",
                      label.c_str(), s.settings.MetaMoneyCurrency, name.c_str(), text.c_str());
        break;
      case META_DROPDOWN:
        AppendSection(SECTION_CUSTOMMETAOPTIONS, "%s: <select name=\"%s\" class=\"vesk_metaform_dropdown\">\n",
                      label.c_str(), name.c_str());
        AppendOptions(field, value);
        break;
      case META_MULTI:
        AppendSection(SECTION_CUSTOMMETAOPTIONS, "%s: <select multiple name=\"%s[]\" class=\"vesk_metaform_multi\">\n",
                      label.c_str(), name.c_str());
        AppendOptions(field, value);
        break;
      // A field of another type writes no input, but the loop goes on with the next field.
      default:
        break;
    }
  }
  AppendSection(SECTION_CUSTOMMETAOPTIONS, "</span>\n");
}

// Writes a labelled date box and a button that calls displayDatePicker for it. name and order go
// unescaped into attributes and script, so pass only fixed texts, as BuildSearchForm does.
void AppendDateInput(const char* name, int32_t label, const char* value, const char* order) {
  AppendSection(SECTION_DATERANGE,
                "%s  <input name=\"%s\" value=\"%s\"><input type=\"button\" value=\"%s\" "
                "onclick=\"displayDatePicker('%s', false, '%s');\" />",
                LanguageString(label), name, Escaped(value).c_str(), LanguageString(STR_FORM_DATE_BUTTON),
                name, order);
}

void BuildSearchForm() {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  AppendSection(SECTION_FORMSTART, "<form method=\"get\" action=\"%s\" class=\"vesk_searchform\">\n",
                Escaped(cfg.LinkBackURL).c_str());
  // The closing tag can be added this early because it has a section of its own, apart from those
  // that take the fields.
  AppendSection(SECTION_FORMEND, "</form>\n");
  AppendSection(SECTION_SEARCHBOX,
                "%s <input type=\"text\" name=\"vesk_query\" id=\"vesk_query\" size=\"20\" value=\"%s\" "
                "class=\"vesk_searchbox\" />\n",
                LanguageString(STR_FORM_SEARCHFOR), s.queryBoxEscaped);
  AppendSection(SECTION_SEARCHBUTTON, "<input type=\"submit\" value=\"%s\" class=\"vesk_button\" />\n",
                LanguageString(STR_FORM_SUBMIT_BUTTON));
  // Every format except 2 gets the short form: search box and button, with page size and match
  // mode kept in hidden fields.
  if (cfg.FormFormat != 2) {
    AppendHiddenFields(true);
    return;
  }
  AppendSection(SECTION_RESULTSPERPAGE, "<span class=\"vesk_results_per_page\">%s\n",
                LanguageString(STR_FORM_RESULTS_PER_PAGE));
  AppendSection(SECTION_RESULTSPERPAGE, "<select name=\"vesk_per_page\">\n");
  // A page size that is not in the list, such as 25, marks no option, and the browser then shows
  // the first one, 10.
  for (const int32_t* choice = kPerPageChoices; *choice != -1; ++choice)
    AppendSection(SECTION_RESULTSPERPAGE, "<option%s>%d</option>\n",
                  *choice == s.request.resultsPerPage ? " selected=\"selected\"" : "", *choice);
  AppendSection(SECTION_RESULTSPERPAGE, "</select><br /><br /></span>\n");
  if (cfg.UseCats == 1) AppendCategoryChoice();
  if (cfg.UseMetaFields == 1) AppendMetaInputs();
  AppendSection(SECTION_MATCHOPTIONS, "<span class=\"vesk_match\">%s \n", LanguageString(STR_FORM_MATCH));
  bool all = s.request.matchMode == 1;
  AppendSection(SECTION_MATCHOPTIONS, "<input type=\"radio\" name=\"vesk_and\" value=\"0\"%s />%s\n",
                all ? "" : " checked=\"checked\"", LanguageString(STR_FORM_ANY_SEARCH_WORDS));
  AppendSection(SECTION_MATCHOPTIONS, "<input type=\"radio\" name=\"vesk_and\" value=\"1\"%s />%s\n",
                all ? " checked=\"checked\"" : "", LanguageString(STR_FORM_ALL_SEARCH_WORDS));
  AppendHiddenFields(false);
  AppendSection(SECTION_MATCHOPTIONS, "<br /><br /></span>\n");
  if (cfg.DateRangeSearch == 1) {
    // Any DateRangeFormat other than 1 means day before month.
    const char* order = cfg.DateRangeFormat == 1 ? "mdy" : "dmy";
    AppendSection(SECTION_DATERANGE, "<span class=\"vesk_daterange\">\n");
    AppendDateInput("vesk_datefrom", STR_FORM_DATE_FROM, s.request.dateFrom, order);
    AppendDateInput("vesk_dateto", STR_FORM_DATE_TO, s.request.dateTo, order);
    AppendSection(SECTION_DATERANGE, "</span>\n");
  }
}

// Writes the head of the feed and leaves rss and channel open for what follows. The order matters:
// XML wants the declaration at the very start of the document and the stylesheet instruction
// before the root element.
void OpenFeed() {
  const SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  PrintFormatted("<?xml version=\"1.0\" encoding=\"%s\"?>\n", Escaped(cfg.Charset).c_str());
  if (cfg.XMLXSLTURL[0])
    PrintFormatted("<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\n", Escaped(cfg.XMLXSLTURL).c_str());
  // Each pass of the loop below splits one pair of hyphens, so "---" becomes "- --" and then "- -
  // -", where no pair is left and the loop ends.
  std::string version = Escaped(cfg.Version);
  // A comment may not hold "--".
  for (size_t at; (at = version.find("--")) != std::string::npos;) version.replace(at, 2, "- -");
  PrintFormatted("<!--Vesk Search Engine %s-->\n", version.c_str());
  PrintText("<rss version=\"2.0\" xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\" "
            "xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:vesk=\"http://www.quillmere.com/vesk/ns/1.0/\">\n");
  PrintText("<channel>\n");
  PrintFormatted("<title>%s</title>\n", Escaped(cfg.XMLTitle).c_str());
  PrintFormatted("<description>%s</description>\n", Escaped(cfg.XMLDesc).c_str());
  PrintFormatted("<link>%s</link>\n", Escaped(cfg.XMLURL).c_str());
  if (cfg.XMLOpenSearchDescURL[0])
    PrintFormatted("<opensearch:link rel=\"search\" href=\"%s\" type=\"application/opensearchdescription+xml\" />\n",
                   Escaped(cfg.XMLOpenSearchDescURL).c_str());
  if (s.request.masterNode == 1) PrintSettingsXml();
}

// Lets StartSearchPage end the page and report false in one return statement.
bool EndedPage() {
  EndPage();
  return false;
}

}  // namespace

// Returns true when the search should go on with the prepared words, and false when the page has
// already been ended here.
bool StartSearchPage() {
  SearchContext& s = g_Search;
  const SearchSettings& cfg = s.settings;
  // A start time that is already set is kept, so the measured time can include work done before
  // this call.
  if (s.startTime == 0) s.startTime = ReadTimer();
  // cfg refers to the same settings object, so changes made through s.settings are seen by the
  // later cfg tests as well.
  if (s.request.autocomplete != 0) s.settings.SearchAsSubstring = 1;
  // The suggestion list has its own form: it is never a feed.
  s.xmlMode = s.request.autocomplete == 0 &&
              (s.request.xmlRequest == 1 ||
               (s.request.xmlRequest == kRequestNotGiven && cfg.UseXML == 1));
  // Feed highlighting switches highlighting on for the request.
  if (s.xmlMode && cfg.XMLHighlight == 1) s.settings.Highlighting = 1;
  // The mode is fixed before the first output because the content type, the page head and the form
  // all depend on it. A request value other than 1 gives HTML even where UseXML is 1; the setting
  // counts only when the request gives none.
  const char* contentType = s.xmlMode ? "text/xml" : "text/html";
  if (cfg.NoCharset != 0)
    PrintFormatted("Content-type: %s;\n\n", contentType);
  else
    PrintFormatted("Content-type: %s; charset=%s\n\n", contentType, Escaped(cfg.Charset).c_str());
  s.headerWritten = true;
  // The upper limit is applied first, so that a limit of 0 or less is also caught by the fallback
  // to 10 below.
  if (s.request.resultsPerPage > cfg.MaxResultsPerQuery) s.request.resultsPerPage = cfg.MaxResultsPerQuery;
  // Later steps divide by the page size; below 1 it falls back to 10.
  if (s.request.resultsPerPage < 1) s.request.resultsPerPage = 10;
  if (s.request.pageNumber < 1) s.request.pageNumber = 1;
  // Filled in before the form is built, whose match buttons show this value.
  if (s.request.matchMode == kRequestNotGiven) s.request.matchMode = cfg.DefaultToAnd == 1 ? 1 : 0;
  std::string target = cfg.UseLinkTarget == 1 ? "target=\"" + Escaped(cfg.LinkTarget) + "\"" : "";
  CopyText(s.linkTargetAttribute, sizeof(s.linkTargetAttribute), target.c_str());
  if (s.xmlMode) {
    OpenFeed();
  } else {
    std::string version = Escaped(cfg.Version);
    for (size_t at; (at = version.find("--")) != std::string::npos;) version.replace(at, 2, "- -");
    AppendResults("<!--Vesk Search Engine %s-->\n", version.c_str());
  }
  // Must come before BuildSearchForm, which writes this copy into the search box, and before
  // PrepareQueryText, so that visitors see the query as they submitted it.
  EscapeHtmlCopy(s.queryBoxEscaped, sizeof(s.queryBoxEscaped), s.request.query);
  if (!s.xmlMode && cfg.FormFormat >= 1) BuildSearchForm();
  if (s.request.query[0] == '\0') {
    // An empty query still leads to a search when custom fields are in use and the query parameter
    // was sent. Otherwise the page ends here, and the notice about the empty query appears only if
    // the parameter was sent, not on a first visit.
    if (cfg.UseMetaFields == 1 && s.request.queryPresent) {
      s.metaOnly = true;
    } else {
      if (s.request.queryPresent && !s.xmlMode)
        AppendSection(SECTION_SUMMARY, "<div class=\"summary\">%s</div>\n", LanguageString(STR_NO_QUERY));
      if (cfg.VeskInfo == 1 && !s.xmlMode) AppendPoweredByFooter();
      return EndedPage();
    }
  }
  // The number of results before the requested page, computed in 64 bits because the product can
  // exceed 32. With 10 per page and a limit of 1000, page 100 skips 990 and goes on, while page
  // 101 skips 1000 and is refused.
  uint64_t skipped = static_cast<uint64_t>(static_cast<int64_t>(s.request.pageNumber) - 1) *
                     static_cast<uint64_t>(s.request.resultsPerPage);
  if (skipped >= static_cast<uint64_t>(cfg.MaxResultsPerQuery > 0 ? cfg.MaxResultsPerQuery : 0)) {
    if (s.xmlMode)
      PrintFormatted("<vesk:error>%s</vesk:error>", LanguageString(STR_MAX_RESULTS));
    else
      AppendResults("%s<br />", LanguageString(STR_MAX_RESULTS));
    return EndedPage();
  }
  // The tables are needed only for UTF-8 and are loaded before the query is prepared; without them
  // the page ends with an error.
  if (cfg.UseUTF8 == 1 && !LoadUtf8CaseTables()) {
    PrintErrorText("Error loading in UTF8 data.");
    return EndedPage();
  }
  // Preparation comes first, so that the words are split from the prepared query and not from the
  // submitted one.
  PrepareQueryText();
  if (!SplitQueryWords()) {
    PrintErrorText("Error: Out of memory");
    return EndedPage();
  }
  return true;
}
