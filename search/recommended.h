// Recommended links: pages the site owner attached to keywords, shown above
// the results when a query word matches one of them.
#pragma once

#include <cstdint>

// Before the word loop (the query words as prepared, not yet stemmed):
// decides which recommended pages match, at most RecommendedMax.
void ChooseRecommendedLinks();
// After the search: writes the chosen links (HTML section 14, or the feed's
// recommended blocks kept for the feed head); the number shown. On a
// damaged page line the error is written and the page ended.
int32_t WriteRecommendedLinks();
