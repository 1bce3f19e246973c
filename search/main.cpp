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
  LocateProgram(&g_Request, argc, argv);
  // A shared lock on the index folder from the settings until every index
  // file is open, so a finishing indexer never swaps files in between.
  int lock = LockIndexFolder(g_Request.indexFolder, false);
  if (LoadSearchSettings(&g_Request) != 0) {
    UnlockIndexFolder(lock);
    FreeSearchContext();
    return 0;
  }
  if (!ReadSearchRequest(&g_Request)) {
    UnlockIndexFolder(lock);
    FreeSearchRequest(&g_Request);
    FreeSearchContext();
    return 0;
  }
  ResetSearchState();
  if (g_Request.autocomplete != 0) {
    // This mode answers with the suggestion list alone, never the template.
    bool ready = StartSearchPage(&g_Request);
    UnlockIndexFolder(lock);
    if (ready) PrintAutoComplete();
  } else {
    bool ready = StartSearchPage(&g_Request) && OpenIndexFiles() && LoadDictionary();
    UnlockIndexFolder(lock);
    if (ready) RunSearch();
  }
  FreeSearchRequest(&g_Request);
  FreeSearchContext();
  return 0;
}
