// Fuzzes the highlighter and the text made safe for a page: the input is an
// options byte, a query up to the first NUL and a stored text after it. The
// highlighted text, once its highlight markup is taken out, must hold no raw
// markup, no control byte and no '&' that starts no reference; the tokens of
// a text must give back the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/excerpts.h"
#include "search/query_prep.h"
#include "search/safe_text.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

void RemoveAll(std::string* text, const std::string& what) {
  if (what.empty()) return;
  for (size_t at; (at = text->find(what)) != std::string::npos;) text->erase(at, what.size());
}

void CheckSafe(std::string text, bool xml) {
  RemoveAll(&text, "<span class=\"highlight\">");
  RemoveAll(&text, "</span>");
  RemoveAll(&text, "<vesk:highlight>");
  RemoveAll(&text, "</vesk:highlight>");
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '<' || c == '>' || c == '"' || c == '\'') __builtin_trap();
    if (c == '&') {
      size_t end = text.find(';', i);
      if (end == std::string::npos || end - i > 40) __builtin_trap();
      if (xml && text[i + 1] != '#' && text.compare(i, end - i + 1, "&amp;") != 0 &&
          text.compare(i, end - i + 1, "&lt;") != 0 && text.compare(i, end - i + 1, "&gt;") != 0 &&
          text.compare(i, end - i + 1, "&quot;") != 0 && text.compare(i, end - i + 1, "&apos;") != 0)
        __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t options = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = input.find('\0');
  std::string query = input.substr(0, nul).substr(0, kQueryMax);
  std::string text = nul == std::string::npos ? "" : input.substr(nul + 1);

  SearchContext& s = g_Search;
  SearchSettings& cfg = s.settings;
  cfg.Highlighting = 1;
  cfg.ToLowerSearchWords = options & 1;
  cfg.UseUTF8 = (options >> 1) & 1;
  s.xmlMode = (options >> 2) & 1;
  cfg.XMLHighlight = (options >> 3) & 1;
  cfg.SearchAsSubstring = (options >> 4) & 1;
  cfg.AllowExactPhrase = 1;
  static const char* const kJoins[4] = {"", "-_.'", "[;!]", "&#;"};
  CopyText(cfg.WordJoinChars, sizeof(cfg.WordJoinChars), kJoins[(options >> 5) & 3]);

  CopyText(s.request.query, sizeof(s.request.query), query.c_str());
  PrepareQueryText();
  if (SplitQueryWords()) {
    for (int32_t w = 0; w < s.wordCount; ++w) memcpy(s.words[w].unstemmed, s.words[w].text, sizeof(s.words[w].text));
    HighlightTerms terms = HighlightTerms::FromQuery();
    CheckSafe(PrintHighlighted(text.c_str(), terms), s.xmlMode);
  }
  CheckSafe(SafeMarkup(text.c_str(), true, true), true);

  std::string joined, token;
  size_t cursor = 0;
  while (NextContextToken(text.c_str(), &cursor, &token, cfg.WordJoinChars) != 0) {
    if (token.empty() || token.size() > 70) __builtin_trap();
    joined += token;
  }
  if (joined != std::string(text.c_str())) __builtin_trap();

  free(s.words);
  s.words = nullptr;
  s.wordCount = 0;
  return 0;
}
