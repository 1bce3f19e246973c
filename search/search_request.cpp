/*
 * Fills the run's request record in two stages: LocateProgram takes the script name and index
 * folder from the arguments, and ReadSearchRequest later turns the form values into typed fields
 * with defaults. The settings have to be loaded between the two, because reading the form depends
 * on g_Search.settings, the meta field table and request->defaultSort. The category and meta value
 * arrays are heap blocks owned by the record; FreeSearchRequest releases them, even after a read
 * that stopped halfway.
 */
#include "search/search_request.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "indexer/platform/limits.h"
#include "indexer/platform/shared_text.h"
#include "search/cgi_form.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/text_utils.h"


namespace {

// Copies the visitor's query for a UTF-8 index: each byte that begins no
// valid sequence becomes '?', and a query longer than size - 1 bytes is cut
// before the character that would not fit whole.
void CopyUtf8Query(char* out, size_t size, const char* query) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(query);
  size_t length = strlen(query);
  size_t done = 0;
  for (size_t at = 0; at < length;) {
    size_t n = Utf8SequenceLength(in + at, length - at);
    if (n == 0) {
      if (done + 1 >= size) break;
      out[done++] = '?';
      ++at;
      continue;
    }
    // Keeps a byte for the terminator: with size 5, "abc" followed by a two-byte character gives 3
    // + 2 >= 5, so the copy ends at "abc".
    if (done + n >= size) break;
    memcpy(out + done, in + at, n);
    done += n;
    at += n;
  }
  out[done] = '\0';
}


// Puts the default back after any status but success, so nothing a failed CgiGetInt leaves in
// value reaches the caller.
int32_t IntOrDefault(const char* name, int32_t defaultValue) {
  int32_t value = defaultValue;
  if (CgiGetInt(name, &value, defaultValue) != CGI_SUCCESS) value = defaultValue;
  return value;
}

// The limit of 10 is one below the 11 bytes of the date fields, which leaves room for a
// terminator; a failed read gives an empty date.
void ReadDate(const char* name, char* out) {
  if (CgiGetString(name, out, 10) != CGI_SUCCESS) out[0] = '\0';
}

void FailAllocation() {
  PrintText("Content-type: text/html\n\n");
  PrintText("Error: Memory Allocation Error");
}

// Tries three spellings of the field name in turn: percent-encoded brackets, plain brackets, then
// the bare name with a single number. On success the list has at least one entry, which is -1 when
// no category was given.
bool ReadCategories(SearchRequest* request) {
  int32_t numCats = g_Search.settings.NumCats;
  size_t capacity = numCats > 0 ? static_cast<size_t>(numCats) : 1;
  request->selectedCategories = static_cast<int32_t*>(calloc(capacity, sizeof(int32_t)));
  if (!request->selectedCategories) return false;
  int32_t count = numCats;
  if (CgiGetIntList("vesk_cat%5B%5D", request->selectedCategories, &count, numCats) != CGI_SUCCESS) {
    // The failed call may have changed count, so it is set again before the second attempt.
    count = numCats;
    if (CgiGetIntList("vesk_cat[]", request->selectedCategories, &count, numCats) != CGI_SUCCESS) {
      request->selectedCategories[0] = IntOrDefault("vesk_cat", -1);
      count = 1;
    }
  }
  if (count <= 0) {
    request->selectedCategories[0] = -1;
    count = 1;
  }
  request->selectedCategoryCount = count;
  return true;
}

bool ReadMetaValues(SearchRequest* request) {
  const SearchContext& s = g_Search;
  int32_t count = s.metaFieldCount;
  request->metaValues = static_cast<unsigned char**>(calloc(count > 0 ? static_cast<size_t>(count) : 1,
                                                            sizeof(unsigned char*)));
  if (!request->metaValues) return false;
  // Set before the loop: the zeroed array holds null for buffers not yet allocated, so
  // FreeSearchRequest can walk it after an allocation fails midway.
  request->metaValueCount = count;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char* buffer = static_cast<unsigned char*>(calloc(256, 1));
    if (!buffer) return false;
    request->metaValues[i] = buffer;
    const SearchMetaField& field = s.metaFields[i];
    // Other types keep plain text in their buffer, while a META_MULTI buffer holds a count byte
    // followed by one byte per option.
    if (field.type != META_MULTI) {
      char* text = reinterpret_cast<char*>(buffer);
      if (CgiGetString(field.name, text, 255) != CGI_SUCCESS) text[0] = '\0';
      continue;
    }
    int32_t values[255];
    int32_t stored = 255;
    std::string encoded = std::string(field.name) + "%5B%5D";
    std::string bracketed = std::string(field.name) + "[]";
    if (CgiGetIntList(encoded.c_str(), values, &stored, 255) != CGI_SUCCESS) {
      stored = 255;
      if (CgiGetIntList(bracketed.c_str(), values, &stored, 255) != CGI_SUCCESS) {
        values[0] = IntOrDefault(field.name, -1);
        stored = 1;
      }
    }
    // Option numbers are bytes 0..254. A -1 among them means any value: the
    // list is left empty, so the field is not tested.
    int32_t kept = 0;
    // Values 3, 7 and 300 give the bytes 2, 3, 7, as 300 is out of range; a further -1 turns the
    // count byte into 0.
    bool any = false;
    for (int32_t k = 0; k < stored; ++k) {
      if (values[k] == -1) any = true;
      if (values[k] >= 0 && values[k] <= 254) buffer[1 + kept++] = static_cast<unsigned char>(values[k]);
    }
    buffer[0] = any ? 0 : static_cast<unsigned char>(kept);
  }
  return true;
}

}  // namespace

double ReadTimer() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

double ElapsedSeconds(double start, double end) { return end - start; }

void LocateProgram(SearchRequest* request, int argc, char** argv) {
  const char* program = (argc > 0 && argv[0]) ? argv[0] : "";
  // A backslash takes precedence over a slash. "/srv/cgi/search" splits into the folder "/srv/cgi"
  // and the script "search".
  const char* separator = strrchr(program, '\\');
  if (!separator) separator = strrchr(program, '/');
  if (separator) {
    CopyText(request->scriptName, sizeof(request->scriptName), separator + 1);
    size_t length = static_cast<size_t>(separator - program);
    if (length >= sizeof(request->indexFolder)) length = sizeof(request->indexFolder) - 1;
    memcpy(request->indexFolder, program, length);
    request->indexFolder[length] = '\0';
    // A program directly under the root, such as "/search", has no text before its separator, so
    // the root is named explicitly.
    if (length == 0) strcpy(request->indexFolder, "/");
  } else {
    CopyText(request->scriptName, sizeof(request->scriptName), program);
    if (!getcwd(request->indexFolder, sizeof(request->indexFolder))) strcpy(request->indexFolder, ".");
  }
  if (getenv("GATEWAY_INTERFACE")) return;
  // The loop runs on after a match, so the last usable /I decides. A folder of kMaxPath bytes or
  // more is ignored, not cut.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '/' && (arg[1] == 'I' || arg[1] == 'i') && i + 1 < argc &&
        strlen(argv[i + 1]) < kMaxPath)
      CopyText(request->indexFolder, sizeof(request->indexFolder), argv[i + 1]);
  }
}

bool ReadSearchRequest(SearchRequest* request) {
  if (!CgiCreate()) {
    PrintText("Content-type: text/html\n\n");
    PrintFormatted("<H3>%s</H3>%c", CgiStatusText(), '\n');
    fflush(stdout);
    throw PageEnded{1};
  }
  request->xmlRequest = IntOrDefault("vesk_xml", kRequestNotGiven);
  const char* remote = CgiGetEnv("REMOTE_ADDR");
  CopyText(request->remoteAddress, sizeof(request->remoteAddress), *remote ? remote : "unknown");

  CgiForm* form = CgiProcessForm();
  const char* query = CgiGetValue(form, "vesk_query");
  // The field name itself may arrive percent-encoded. queryPresent tells a missing field from one
  // sent empty, since both give an empty query.
  if (!query) query = CgiGetValue(form, "vesk%5Fquery");
  request->queryPresent = query != nullptr;
  if (g_Search.settings.UseUTF8 == 1) {
    CopyUtf8Query(request->query, sizeof(request->query), query ? query : "");
  } else {
    CopyText(request->query, sizeof(request->query), query ? query : "");
  }

  request->resultsPerPage = IntOrDefault("vesk_per_page", 10);
  int32_t page = 1;
  request->pageDefaulted = CgiGetInt("vesk_page", &page, 1) != CGI_SUCCESS;
  request->pageNumber = request->pageDefaulted ? 1 : page;
  request->autocomplete = IntOrDefault("vesk_ac", 0);
  request->matchMode = IntOrDefault("vesk_and", kRequestNotGiven);
  // Falls back on the sort order that LoadSearchSettings took from the settings file.
  request->sort = IntOrDefault("vesk_sort", request->defaultSort);
  ReadDate("vesk_datefrom", request->dateFrom);
  ReadDate("vesk_dateto", request->dateTo);
  request->debug = IntOrDefault("vesk_debug", 0);
  request->masterNode = IntOrDefault("masternode", 0);

  if (g_Search.settings.UseCats == 1 && !ReadCategories(request)) {
    FailAllocation();
    return false;
  }
  if (g_Search.settings.UseMetaFields == 1 && !ReadMetaValues(request)) {
    FailAllocation();
    return false;
  }
  return true;
}

void FreeSearchRequest(SearchRequest* request) {
  free(request->selectedCategories);
  request->selectedCategories = nullptr;
  if (request->metaValues) {
    for (int32_t i = 0; i < request->metaValueCount; ++i) free(request->metaValues[i]);
    free(request->metaValues);
  }
  request->metaValues = nullptr;
  CgiFree(CgiProcessForm());
}

