// Output of the search page: 19 template sections and the results buffer,
// collected in memory and emitted once through search_template.html, or,
// in XML mode, written straight to standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/search_context.h"

enum TemplateSection : int32_t {
  SECTION_FORMSTART = 0,
  SECTION_FORMEND,
  SECTION_SEARCHBOX,
  SECTION_SEARCHBUTTON,
  SECTION_RESULTSPERPAGE,
  SECTION_MATCHOPTIONS,
  SECTION_CATEGORIES,
  SECTION_CUSTOMMETAOPTIONS,
  SECTION_HEADING,
  SECTION_SUMMARY,
  SECTION_SUGGESTION,
  SECTION_PAGESCOUNT,
  SECTION_SORTING,
  SECTION_SEARCHTIME,
  SECTION_RECOMMENDED,
  SECTION_PAGENUMBERS,
  SECTION_CATSUMMARY,
  SECTION_JAVASCRIPTS,
  SECTION_DATERANGE,
};
static_assert(SECTION_DATERANGE + 1 == kSectionCount, "19 template sections");

constexpr int kScratchSize = 10240;

// 19 sections of 100 bytes and a results buffer for the current results per
// page; 0, or 1 when memory is short.
int AllocOutputBuffers();

// Appends the formatted text (cut to 10,239 bytes) to a buffer; the number of
// bytes appended, or -1 with the buffer unchanged.
int AppendText(TextBuffer* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int AppendSection(TemplateSection section, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int AppendResults(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends n bytes (NULs included) to the results buffer, unformatted; the
// number appended, or -1 with the buffer unchanged.
int AppendResultsBytes(const char* bytes, size_t n);
int PrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintText(const char* text);

// Writes an error text: in XML mode between "<vesk:error>" and
// "</vesk:error>" (and a line end when the text ends with one).
void PrintErrorText(const char* text);
void PrintErrorFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ClearCategorySummary();
void PrintSearchForm();
// Copies a text file to standard output; false when it cannot be opened.
bool CopyFileToOutput(const char* path);
// Ends the response: closes the feed in XML mode, else emits the template.
void PrintTemplatePage();
// Ends the page exactly once and frees the search data.
void EndPage();

// The one way a step ends the response early: it has written what the
// visitor sees and throws PageEnded; main catches it, frees the request and
// returns exitStatus as the program's exit status.
struct PageEnded {
  int exitStatus = 0;
};
// Writes text as an error (PrintErrorText), ends the page (EndPage) and
// throws PageEnded{exitStatus}.
[[noreturn]] void EndPageWithError(const char* text, int exitStatus = 0);
