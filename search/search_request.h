// The request record of one CGI run: the program's location, and the form
// values with their defaults and bounds.
#pragma once

#include <cstdint>

struct SearchRequest {
  char scriptName[2048] = "";
  char indexFolder[512] = "";
  int32_t xmlRequest = -1001;
  char remoteAddress[32] = "unknown";
  bool queryPresent = false;
  char query[2086] = "";
  int32_t resultsPerPage = 10;
  bool pageDefaulted = true;
  int32_t pageNumber = 1;
  int32_t matchMode = -1001;
  int32_t debug = 0;
  int32_t masterNode = 0;
  int32_t sort = 0;
  char dateFrom[11] = "";
  char dateTo[11] = "";
  int32_t* selectedCategories = nullptr;
  int32_t selectedCategoryCount = 0;
  int32_t defaultSort = 0;
  int32_t autocomplete = 0;
  unsigned char** metaValues = nullptr;
  int32_t metaValueCount = 0;
};

extern SearchRequest g_Request;

// Seconds since the epoch (microsecond resolution).
double ReadTimer();
double ElapsedSeconds(double start, double end);

// Takes the script name and index folder from argv[0], then honours a
// "/I folder" argument, but only outside a web server (no GATEWAY_INTERFACE):
// under CGI the arguments come from the visitor's query string.
void LocateProgram(SearchRequest* request, int argc, char** argv);

// Reads the CGI input into the request; false when the request must not go
// on (the response has been written).
bool ReadSearchRequest(SearchRequest* request);
void FreeSearchRequest(SearchRequest* request);
