// search: the CGI program a web server runs once per query over the index
// folder that VeskEngine wrote.
#include "indexer/core/settings_format.h"
#include "search/autocomplete.h"
#include "search/index_readers.h"
#include "search/matching.h"
#include "search/search_context.h"
#include "search/search_page.h"
#include "search/search_request.h"
#include "search/settings_reader.h"

int main(int argc, char** argv) {
  g_Search.startTime = ReadTimer();
  ResetSearchState();
  SearchRequest& request = g_Search.request;
  LocateProgram(&request, argc, argv);
  // A shared lock on the index folder from the settings until every index
  // file is open, so a finishing indexer never swaps files in between.
  int lock = LockIndexFolder(request.indexFolder, false);
  if (LoadSearchSettings(&request) != 0) {
    UnlockIndexFolder(lock);
    FreeSearchContext();
    return 0;
  }
  if (!ReadSearchRequest(&request)) {
    UnlockIndexFolder(lock);
    FreeSearchRequest(&request);
    FreeSearchContext();
    return 0;
  }
  if (request.autocomplete != 0) {
    // This mode answers with the suggestion list alone, never the template.
    bool ready = StartSearchPage();
    UnlockIndexFolder(lock);
    if (ready) PrintAutoComplete();
  } else {
    bool ready = StartSearchPage() && OpenIndexFiles() && LoadDictionary();
    UnlockIndexFolder(lock);
    if (ready) RunSearch();
  }
  FreeSearchRequest(&request);
  FreeSearchContext();
  return 0;
}
