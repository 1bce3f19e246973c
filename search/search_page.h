// The start of every search page over the run's request (g_Search.request):
// output mode, CGI header, the search form, the empty-query and
// result-limit answers, and the query preparation. False when the page has
// already been ended.
#pragma once

bool StartSearchPage();
