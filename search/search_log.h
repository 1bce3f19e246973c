// The search-words log: one line per search appended to LogFileName, for
// the site owner's reports.
#pragma once

#include <cstdint>

// Appends the line of this search; writes an error text and ends the page
// when the file cannot be opened.
void AppendSearchLog(int32_t recommendedShown);
