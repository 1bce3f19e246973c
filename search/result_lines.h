// The plain result page: heading, skipped words, a one-line summary and one
// line per result of the requested page (HTML), or plain feed items (XML).
#pragma once

#include <cstdint>

struct SearchResult;

void WriteResultLines(const SearchResult* results, int32_t count);
// The powered-by footer into the page-numbers section (HTML mode).
void AppendPoweredByFooter();
