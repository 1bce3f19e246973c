/*
 * Answers an autocomplete request by reading the suggestion file line by line and printing the
 * lines that start with a query word as clickable items. The words, the index folder and the line
 * limit come from the shared g_Search, which has to be filled before the call. The file is read
 * anew on each call.
 */
#include "search/autocomplete.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/core/index_format.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

// The suggestion inside a single-quoted script string inside an attribute:
// backslash and quote escaped for the script, then the whole for HTML.
std::string ForScriptAttribute(const char* text) {
  // The script escaping has to come first, because a browser undoes the HTML escaping of the
  // attribute before it runs the script.
  std::string script;
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' || *p == '\'') script += '\\';
    script += *p;
  }
  std::string out(script.size() * 5 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), script.c_str());
  out.resize(strlen(out.c_str()));
  return out;
}

std::string ForHtml(const char* text) {
  std::string out(strlen(text) * 5 + 1, '\0');
  EscapeHtmlCopy(&out[0], out.size(), text);
  out.resize(strlen(out.c_str()));
  return out;
}

}  // namespace

bool PrintAutoComplete() {
  SearchContext& s = g_Search;
  std::string path = std::string(s.indexFolder) + "/" + kAutocompleteFileName;
  FILE* file = fopen(path.c_str(), "r");
  if (!file) {
    PrintText("Can not find the vesk_autocomplete.vdat index file.<br />Please make sure the generated "
              "index files are uploaded to the same path as this search script.<br />Also check file "
              "permissions have been set to allow reading.<br />\n");
    return false;
  }
  int32_t wanted = s.settings.MaxKeyWordLineLen;
  // Clamped to 32 through 1,048,576 bytes, so a small or negative setting still gives a usable
  // buffer: 10 becomes 32.
  size_t size = static_cast<size_t>(wanted < 32 ? 32 : (wanted > (1 << 20) ? (1 << 20) : wanted));
  char* line = static_cast<char*>(malloc(size));
  if (!line) {
    fclose(file);
    PrintErrorText("Error: out of memory");
    EndPage();
    return false;
  }
  while (fgets(line, static_cast<int>(size), file)) {
    size_t length = strlen(line);
    // Accepts LF and CRLF endings; the carriage return is last only once the newline is gone.
    if (length && line[length - 1] == '\n') line[--length] = '\0';
    if (length && line[length - 1] == '\r') line[--length] = '\0';
    if (!length) continue;
    std::string script, html;
    for (int32_t w = 0; w < s.wordCount; ++w) {
      const char* word = s.words[w].text;
      size_t n = strlen(word);
      if (n == 0 || CompareNoCaseN(line, word, n) != 0) continue;
      // script stays empty until the first matching word, so a line is escaped only when it is
      // needed and the result is reused for further matching words.
      if (script.empty()) {
        script = ForScriptAttribute(line);
        html = ForHtml(line);
      }
      PrintFormatted("<div class=\"vesk_ac_item\" onclick=\"VeskAutoComplete_UseSuggestion('%s');\">"
                     "<a class=\"vesk_ac_item\" href=\"#\">%s</a></div>\n",
                     script.c_str(), html.c_str());
    }
  }
  free(line);
  fclose(file);
  return true;
}
