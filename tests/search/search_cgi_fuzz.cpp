// Fuzzes the CGI form decoder and the query preparation: the input is split
// at its first NUL into a query string and a POST body; both are decoded and
// every decoded vesk_query value is prepared and split into words.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "search/cgi_form.h"
#include "search/query_prep.h"
#include "search/search_context.h"
#include "search/text_utils.h"

namespace {

// Drives the search program's form decoding and query preparation with arbitrary bytes, through
// the same global g_Search that they work on. Each decoded query sets a few settings from option
// bits, is prepared and split, and is then escaped for HTML and for a URL. The word list is freed
// after each query, because g_Search lives on from one input to the next.
void PrepareQuery(const char* value, uint8_t options) {
  SearchSettings& cfg = g_Search.settings;
  cfg.UseUTF8 = options & 1;
  cfg.AllowExactPhrase = (options >> 1) & 1;
  cfg.ToLowerSearchWords = (options >> 2) & 1;
  CopyText(cfg.WordJoinChars, sizeof(cfg.WordJoinChars), (options & 8) ? "-#+.:" : "");
  CopyText(g_Search.request.query, sizeof(g_Search.request.query), value);
  PrepareQueryText();
  SplitQueryWords();
  char box[kQueryEscapedMax];
  EscapeHtmlCopy(box, sizeof(box), value);
  // Stops the run if a character that could open a tag or end an attribute came through the
  // escaping.
  for (const char* p = box; *p; ++p)
    if (*p == '<' || *p == '>' || *p == '"' || *p == '\'') __builtin_trap();
  char encoded[kQueryEscapedMax];
  CopyText(encoded, sizeof(encoded), g_Search.request.query);
  UrlEncodeText(encoded, sizeof(encoded));
  free(g_Search.words);
  g_Search.words = nullptr;
  g_Search.wordCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte only chooses the settings; the split at the NUL applies to what follows it.
  uint8_t options = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = input.find('\0');
  std::string query = input.substr(0, nul);
  std::string body = nul == std::string::npos ? "" : input.substr(nul + 1);

  CgiForm* get = CgiCreateFromBody(query.data(), query.size());
  if (get) {
    for (const char* v = CgiGetValue(get, "vesk_query"); v; v = CgiGetNextValue("vesk_query", get))
      PrepareQuery(v, options);
    int32_t value = 0;
    CgiGetInt("vesk_page", &value, 1);
    int32_t list[8];
    int32_t count = 8;
    CgiGetIntList("vesk_cat[]", list, &count, 5);
    char text[11];
    CgiGetString("vesk_datefrom", text, 10);
    CgiFree(get);
  }
  // The size includes the string's terminator, so that an empty body does not ask for a stream of
  // size 0, which some C libraries refuse. The length announced below is the real one.
  FILE* in = fmemopen(const_cast<char*>(body.data()), body.size() + 1, "rb");
  if (in) {
    std::string length = std::to_string(body.size());
    CgiEnvironment env{"POST", "application/x-www-form-urlencoded", length.c_str(), nullptr};
    if (CgiForm* post = CgiCreateFrom(env, in)) {
      if (const char* v = CgiGetValue(post, "vesk_query")) PrepareQuery(v, options);
      CgiFree(post);
    }
    fclose(in);
  }
  return 0;
}
