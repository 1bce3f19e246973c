// The result page: heading, summary, broadening link, category summary,
// pages count, sort links, one block per result of the requested page, the
// page navigation, the footer and the search time (HTML), or the feed's
// result part (XML, see rss_output.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "search/excerpts.h"

struct SearchResult;

// Writes the result page for the sorted results of the search just run;
// candidatePages are all pages that passed the filters (for the category
// summary; empty when it is not shown). Ends the page itself only on a
// damaged page line.
void WriteResultPage(const SearchResult* results, int32_t count, const std::vector<uint32_t>& candidatePages);

// The pieces both output forms share.
struct ResultFields {
  std::string url, title, description, image;  // as stored
  std::string link;                              // the result link, safe for the page
  std::vector<int32_t> categories;               // the page's categories
  ResultExcerpts excerpts;  // set by ForEachResultOfPage when excerpts are shown
};

// The results [*first, *last) of count that the requested result page shows.
void ResultRangeOfPage(int32_t count, int64_t* first, int64_t* last);
// Calls write for each result of the requested page with its index and
// fields (the excerpts of all of them read first, when they are shown); on a
// damaged page line writes the error, ends the page and returns false.
using ResultWriter = std::function<void(const SearchResult& result, int64_t index, const ResultFields& fields)>;
bool ForEachResultOfPage(const SearchResult* results, int32_t count, const ResultWriter& write);

// Reads a result's page line and builds its link; false on a damaged line.
bool ReadResultFields(int32_t page, ResultFields* fields);
// The result link: the URL with the highlight parameter before a '#'
// fragment, or the PDF search fragment; made safe for the page.
std::string ResultLink(const char* url);
// The link parameters of the request ("vesk_query=..." is built by the
// callers): meta fields, categories, dates.
std::string MetaParameters();
std::string CategoryParameters();
// True when no category selection (or "all") was made.
bool AllCategoriesSelected();
// Category counts over the candidates for the category summary: a list of
// (category, count) to show; empty when the summary is not shown.
std::vector<std::pair<int32_t, int32_t>> CategorySummary(const std::vector<uint32_t>& candidatePages);
// The category's name, or the empty text.
const char* CategoryNameOf(int32_t category);
// "%dk": bytes / 1,024, at least 1.
std::string FileSizeText(uint32_t bytes);
// The shown value of custom meta field i, or empty when unset; advances at.
std::string MetaFieldValue(int32_t field, const unsigned char** at, std::vector<std::string>* multi);
