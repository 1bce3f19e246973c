// Reads settings.vdat from the index folder into the SearchContext.
#pragma once

#include <cstdint>

struct SearchRequest;

enum SettingsParseResult : int32_t {
  SETTINGS_OK = 0,
  SETTINGS_INVALID = 1,
  SETTINGS_NO_MEMORY = 4,
  SETTINGS_CANNOT_OPEN = 5,
};

// Takes the folder and script name from the request, allocates the output
// buffers and reads the file; 0 on success, else non-zero after writing the
// error page (CGI header included).
int32_t LoadSearchSettings(SearchRequest* request);
// Parses settings.vdat; one of SettingsParseResult. `missingText` is set when
// fewer than 49 language texts were found.
int32_t ParseSearchSettings(bool* missingText);
// The settings dump for a master node (XML mode).
void PrintSettingsXml();
