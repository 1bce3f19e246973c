/*
 * Collects the search page in growable memory buffers and sends it to standard output by walking
 * the template and putting buffered text in place of its markers. Formatted text passes through
 * one static scratch buffer, from which it is either appended to a section or the results, or
 * written out directly. AllocOutputBuffers has to follow the reading of the request, since it
 * sizes the results buffer by it. EndPage closes the run: it emits the template or the end of the
 * feed, then frees the search data, so nothing may be appended after it. Directly printed text
 * appears ahead of text still waiting in the buffers.
 */
#include "search/output_sections.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/text_lines.h"

namespace {

// Shared by all formatting calls: the next one overwrites it, so its content is appended, written
// or copied at once. It must not be passed as an argument to those calls, as source and target
// would overlap.
char g_scratch[kScratchSize];

// Indexed by TemplateSection, so the order here must follow the enum exactly; a swapped pair would
// put one section's text at the other's marker.
const char* const kSectionMarkers[kSectionCount] = {
    "<!--VESK_SHOW_FORMSTART-->",     "<!--VESK_SHOW_FORMEND-->",
    "<!--VESK_SHOW_SEARCHBOX-->",     "<!--VESK_SHOW_SEARCHBUTTON-->",
    "<!--VESK_SHOW_RESULTSPERPAGE-->", "<!--VESK_SHOW_MATCHOPTIONS-->",
    "<!--VESK_SHOW_CATEGORIES-->",    "<!--VESK_SHOW_CUSTOMMETAOPTIONS-->",
    "<!--VESK_SHOW_HEADING-->",       "<!--VESK_SHOW_SUMMARY-->",
    "<!--VESK_SHOW_SUGGESTION-->",    "<!--VESK_SHOW_PAGESCOUNT-->",
    "<!--VESK_SHOW_SORTING-->",       "<!--VESK_SHOW_SEARCHTIME-->",
    "<!--VESK_SHOW_RECOMMENDED-->",   "<!--VESK_SHOW_PAGENUMBERS-->",
    "<!--VESK_SHOW_CATSUMMARY-->",    "<!--VESK_SHOW_JAVASCRIPTS-->",
    "<!--VESK_SHOW_DATERANGE-->",
};

// Emission order, which differs from the enum order: FORMEND comes last so that the other form
// sections are written before the form closes.
const TemplateSection kFormOrder[] = {
    SECTION_JAVASCRIPTS, SECTION_FORMSTART,         SECTION_SEARCHBOX,
    SECTION_SEARCHBUTTON, SECTION_RESULTSPERPAGE,   SECTION_MATCHOPTIONS,
    SECTION_CATEGORIES,  SECTION_CUSTOMMETAOPTIONS, SECTION_DATERANGE,
    SECTION_FORMEND,
};

const TemplateSection kPageAfterForm[] = {
    SECTION_HEADING,    SECTION_SUMMARY,     SECTION_CATSUMMARY, SECTION_SUGGESTION,
    SECTION_PAGESCOUNT, SECTION_RECOMMENDED, SECTION_SORTING,
};

// vsnprintf returns the length the full text would have had, so a text of 12,000 bytes is reported
// here as 10,239, the bytes really held in front of the NUL. Without that cap the callers would
// read past the scratch buffer.
int FormatScratch(const char* format, va_list args) {
  if (!format) return -1;
  g_scratch[0] = '\0';
  int n = vsnprintf(g_scratch, sizeof(g_scratch), format, args);
  if (n < 0) return -1;
  if (n >= kScratchSize) n = kScratchSize - 1;
  return n;
}

// Grows by half, or to the exact need when that is more: with capacity 100 and length 90, adding
// 20 bytes gives capacity 150, adding 200 gives 291. A zeroed buffer works too, since realloc on
// null allocates. The bytes must not lie in the buffer itself, because realloc may move it.
int AppendBytes(TextBuffer* buffer, const char* bytes, size_t n) {
  size_t newLength = buffer->length + n;
  // Equality must grow as well: the NUL needs one byte beyond the text.
  if (newLength >= buffer->capacity) {
    size_t capacity = buffer->capacity + buffer->capacity / 2;
    if (capacity <= newLength) capacity = newLength + 1;
    // Kept apart from buffer->text until it is known to be non-null, so the old text stays valid
    // and owned by the buffer on failure.
    char* text = static_cast<char*>(realloc(buffer->text, capacity));
    if (!text) return -1;
    buffer->text = text;
    buffer->capacity = capacity;
  }
  memcpy(buffer->text + buffer->length, bytes, n);
  buffer->length = newLength;
  buffer->text[newLength] = '\0';
  return static_cast<int>(n);
}

int VAppend(TextBuffer* buffer, const char* format, va_list args) {
  int n = FormatScratch(format, args);
  if (n < 0) return -1;
  return AppendBytes(buffer, g_scratch, static_cast<size_t>(n));
}

// The capacity must be at least 1, because the terminating NUL is written at once.
bool AllocBuffer(TextBuffer* buffer, size_t capacity) {
  buffer->text = static_cast<char*>(malloc(capacity));
  if (!buffer->text) return false;
  buffer->text[0] = '\0';
  buffer->capacity = capacity;
  buffer->length = 0;
  return true;
}

// Writes by length and not up to a NUL, so NUL bytes added through AppendResultsBytes go out too.
void WriteBuffer(const TextBuffer& buffer) {
  if (buffer.text && buffer.length) fwrite(buffer.text, 1, buffer.length, stdout);
}

void WriteSection(TemplateSection section) { WriteBuffer(g_Search.sections[section]); }

// The whole page for a template that has just the one VESKSEARCH marker; templates that place the
// parts themselves reach the same buffers through the single markers.
void WriteSearchPage() {
  PrintSearchForm();
  for (TemplateSection section : kPageAfterForm) WriteSection(section);
  WriteBuffer(g_Search.results);
  WriteSection(SECTION_PAGENUMBERS);
  WriteSection(SECTION_SEARCHTIME);
}

// An empty folder gives the bare name, which is then relative to the working directory.
std::string IndexFilePath(const char* name) {
  std::string path = g_Search.indexFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// The two features are tested separately, so either can be on alone. A script or style file that
// cannot be opened adds nothing between its tags, and the page goes on.
void WriteHeadScripts() {
  const SearchSettings& cfg = g_Search.settings;
  if (cfg.UseAutoComplete == 1) {
    const char* handler = "function() { VeskAutoComplete_OnLoad('vesk_query');}";
    PrintText("<script language=\"javascript\" type=\"text/javascript\">\n");
    PrintFormatted("var VeskAutoComplete_URL = \"%s%svesk_ac=1\";\n", cfg.LinkBackURL,
                   g_Search.linkSeparator);
    CopyFileToOutput(IndexFilePath("vesk_autocomplete.js").c_str());
    PrintFormatted("if (window.addEventListener) window.addEventListener('load', %s, false);",
                   handler);
    PrintFormatted(" else if (window.attachEvent) window.attachEvent('onload', %s);", handler);
    PrintFormatted(" else window['onload'] = %s</script>\n", handler);
    PrintText("<style>\n");
    CopyFileToOutput(IndexFilePath("vesk_autocomplete.css").c_str());
    PrintText("</style>\n");
  }
  if (cfg.DateRangeSearch == 1) {
    PrintText("<script language=\"javascript\" type=\"text/javascript\">\n");
    CopyFileToOutput(IndexFilePath("vesk_datepicker.js").c_str());
    PrintText("</script>\n");
  }
}

// Writes what a marker at `marker` stands for; returns its length, or 0 when
// no known marker starts there.
size_t ReplaceMarker(const char* marker) {
  static const char kSearch[] = "<!--VESKSEARCH-->";
  static const char kForm[] = "<!--VESK_SHOW_SEARCHFORM-->";
  static const char kResults[] = "<!--VESK_SHOW_RESULTS-->";
  static const char kQuery[] = "<!--VESK_SHOW_QUERY-->";
  // sizeof counts the NUL, hence the minus one: the marker of 17 characters is compared as a
  // prefix, whatever follows it on the line.
  if (strncmp(marker, kSearch, sizeof(kSearch) - 1) == 0) {
    WriteSearchPage();
    return sizeof(kSearch) - 1;
  }
  if (strncmp(marker, kForm, sizeof(kForm) - 1) == 0) {
    PrintSearchForm();
    return sizeof(kForm) - 1;
  }
  if (strncmp(marker, kResults, sizeof(kResults) - 1) == 0) {
    WriteBuffer(g_Search.results);
    return sizeof(kResults) - 1;
  }
  if (strncmp(marker, kQuery, sizeof(kQuery) - 1) == 0) {
    PrintText(g_Search.queryEscaped);
    return sizeof(kQuery) - 1;
  }
  for (int i = 0; i < kSectionCount; ++i) {
    size_t length = strlen(kSectionMarkers[i]);
    if (strncmp(marker, kSectionMarkers[i], length) == 0) {
      WriteSection(static_cast<TemplateSection>(i));
      return length;
    }
  }
  return 0;
}

// Alternates between plain text and markers: for a line with "a", the query marker and "b", it
// writes "a", then the escaped query, then goes on from "b". A marker that ReplaceMarker does not
// know is written as it stands, together with the rest of the line.
void ProcessTemplateLine(const char* line) {
  const char* rest = line;
  for (;;) {
    const char* marker = strstr(rest, "<!--VESK");
    if (!marker) {
      PrintText(rest);
      return;
    }
    fwrite(rest, 1, static_cast<size_t>(marker - rest), stdout);
    size_t length = ReplaceMarker(marker);
    if (length == 0) {
      PrintText(marker);
      return;
    }
    rest = marker + length;
  }
}

}  // namespace

int AllocOutputBuffers() {
  for (TextBuffer& section : g_Search.sections)
    if (!AllocBuffer(&section, 100)) return 1;
  // A count of zero or below falls back to 10; a negative one cast to size_t would ask for an
  // enormous buffer.
  size_t perPage = g_Search.request.resultsPerPage > 0 ? static_cast<size_t>(g_Search.request.resultsPerPage) : 10;
  if (!AllocBuffer(&g_Search.results, perPage * kResultBytesPerResult)) return 1;
  return 0;
}

int AppendText(TextBuffer* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VAppend(buffer, format, args);
  va_end(args);
  return n;
}

int AppendSection(TemplateSection section, const char* format, ...) {
  // The enum has a fixed 32-bit base, so a cast can yield a value outside the array.
  if (section < 0 || section >= kSectionCount) return -1;
  va_list args;
  va_start(args, format);
  int n = VAppend(&g_Search.sections[section], format, args);
  va_end(args);
  return n;
}

// Bypasses the scratch buffer, so long texts are not cut at 10,239 bytes.
int AppendResultsBytes(const char* bytes, size_t n) { return AppendBytes(&g_Search.results, bytes, n); }

int AppendResults(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = VAppend(&g_Search.results, format, args);
  va_end(args);
  return n;
}

int PrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatScratch(format, args);
  va_end(args);
  if (n < 0) return -1;
  fwrite(g_scratch, 1, static_cast<size_t>(n), stdout);
  return n;
}

void PrintText(const char* text) {
  if (text) fputs(text, stdout);
}

// A final line end moves outside the element. In XML mode the text must not be null, as its length
// is taken.
void PrintErrorText(const char* text) {
  if (!g_Search.xmlMode) {
    PrintText(text);
    return;
  }
  size_t length = strlen(text);
  bool lineEnd = length > 0 && text[length - 1] == '\n';
  PrintText("<vesk:error>");
  fwrite(text, 1, lineEnd ? length - 1 : length, stdout);
  PrintText(lineEnd ? "</vesk:error>\n" : "</vesk:error>");
}

void PrintErrorFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatScratch(format, args);
  va_end(args);
  if (n < 0) return;
  // The copy makes the error text independent of the shared scratch buffer.
  std::string text(g_scratch, static_cast<size_t>(n));
  PrintErrorText(text.c_str());
}

// Keeps the allocation and resets only the length, so later appends start again from the front.
void ClearCategorySummary() {
  TextBuffer& section = g_Search.sections[SECTION_CATSUMMARY];
  section.length = 0;
  if (section.text) section.text[0] = '\0';
}

void PrintSearchForm() {
  for (TemplateSection section : kFormOrder) WriteSection(section);
}

bool CopyFileToOutput(const char* path) {
  FILE* file = fopen(path, "r");
  if (!file) return false;
  // Longer lines arrive in pieces of up to 1,023 characters and are written one after the other,
  // so nothing is lost.
  char line[1024];
  while (fgets(line, sizeof(line), file)) PrintText(line);
  fclose(file);
  return true;
}

void PrintTemplatePage() {
  // Only closes the two elements; the code that started the feed must have opened them.
  if (g_Search.xmlMode) {
    PrintText("</channel>\n");
    PrintText("</rss>");
    return;
  }
  TextLines file;
  if (!file.Open(IndexFilePath("search_template.html").c_str())) {
    PrintText("Error: Could not open template file.");
    return;
  }
  bool scriptsWritten = false;
  char line[1024];
  while (file.Next(line, sizeof(line))) {
    // The scripts go out ahead of the whole line that holds the closing head tag, and the flag
    // limits this to the first such line.
    if (!scriptsWritten && strstr(line, "</head>")) {
      scriptsWritten = true;
      const SearchSettings& cfg = g_Search.settings;
      if (cfg.UseAutoComplete == 1 || cfg.DateRangeSearch == 1) WriteHeadScripts();
    }
    ProcessTemplateLine(line);
  }
}

// The text is written before EndPage, as it may point into search data that EndPage frees. Whoever
// catches PageEnded can no longer rely on that data.
void EndPageWithError(const char* text, int exitStatus) {
  PrintErrorText(text);
  EndPage();
  throw PageEnded{exitStatus};
}

void EndPage() {
  if (!g_Search.pageEnded) {
    // Set before the template is emitted, so that a further call cannot emit the page twice. The
    // freeing comes last because the template reads the sections, and it runs on every call.
    g_Search.pageEnded = true;
    PrintTemplatePage();
    fflush(stdout);
  }
  FreeSearchContext();
}
