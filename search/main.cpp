// search: the CGI program a web server runs once per query over the index
// folder that VeskEngine wrote.
#include "indexer/core/settings_format.h"
#include "search/autocomplete.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/search_page.h"
#include "search/search_request.h"
#include "search/settings_reader.h"

namespace {

// Answers the request over the index folder; the exit status. A step that
// ends the page early throws PageEnded.
int Answer(SearchRequest& request, int* lock) {
  if (LoadSearchSettings(&request) != 0) return 0;
  if (!ReadSearchRequest(&request)) return 0;
  int status = 0;
  if (request.autocomplete != 0) {
    // This mode answers with the suggestion list alone, never the template.
    bool ready = StartSearchPage();
    UnlockIndexFolder(*lock);
    *lock = -1;
    if (ready) PrintAutoComplete();
  } else {
    bool ready = StartSearchPage() && OpenIndexFiles() && LoadDictionary();
    UnlockIndexFolder(*lock);
    *lock = -1;
    if (ready) status = RunSearch();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  g_Search.startTime = ReadTimer();
  ResetSearchState();
  SearchRequest& request = g_Search.request;
  LocateProgram(&request, argc, argv);
  // A shared lock on the index folder from the settings until every index
  // file is open, so a finishing indexer never swaps files in between.
  int lock = LockIndexFolder(request.indexFolder, false);
  int status = 0;
  try {
    status = Answer(request, &lock);
  } catch (const PageEnded& ended) {
    status = ended.exitStatus;
  }
  UnlockIndexFolder(lock);
  FreeSearchRequest(&request);
  FreeSearchContext();
  return status;
}
