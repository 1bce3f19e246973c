// The start of every search page: request copy, output mode, CGI header,
// the search form, the empty-query and result-limit answers, and the query
// preparation. False when the page has already been ended.
#pragma once

struct SearchRequest;

bool StartSearchPage(SearchRequest* request);
