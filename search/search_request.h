// The request record of one CGI run: the program's location, and the form
// values with their defaults and bounds. The one record of a run is
// g_Search.request (search_context.h); the search steps read it there.
#pragma once

#include <cstdint>

// A number the visitor did not give (vesk_xml, vesk_and): the settings
// decide instead.
constexpr int32_t kRequestNotGiven = -1001;
// The longest query, in bytes (the request's buffer holds one more).
constexpr int kQueryMax = 2085;

struct SearchRequest {
  char scriptName[2048] = "";
  char indexFolder[512] = "";
  int32_t xmlRequest = kRequestNotGiven;
  char remoteAddress[32] = "unknown";
  bool queryPresent = false;
  char query[kQueryMax + 1] = "";
  int32_t resultsPerPage = 10;
  bool pageDefaulted = true;
  int32_t pageNumber = 1;
  int32_t matchMode = kRequestNotGiven;
  int32_t debug = 0;
  int32_t masterNode = 0;
  int32_t sort = 0;
  char dateFrom[11] = "";
  char dateTo[11] = "";
  int32_t* selectedCategories = nullptr;
  int32_t selectedCategoryCount = 0;
  int32_t defaultSort = 0;
  int32_t autocomplete = 0;
  unsigned char** metaValues = nullptr;  // metaValueCount buffers of 256 bytes
  int32_t metaValueCount = 0;
};

// Seconds since the epoch (microsecond resolution).
double ReadTimer();
double ElapsedSeconds(double start, double end);

// Takes the script name and index folder from argv[0], then honours a
// "/I folder" argument, but only outside a web server (no GATEWAY_INTERFACE):
// under CGI the arguments come from the visitor's query string.
void LocateProgram(SearchRequest* request, int argc, char** argv);

// Reads the CGI input into the request; false when the request must not go
// on (the response has been written). Input that cannot be read at all is
// answered with its error and ends the page: PageEnded{1}
// (output_sections.h).
bool ReadSearchRequest(SearchRequest* request);
void FreeSearchRequest(SearchRequest* request);
