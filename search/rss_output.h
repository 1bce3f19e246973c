// The result part of the RSS 2.0 feed: the query and its categories, the
// skipped words, the OpenSearch counts, the category summary, one item per
// result of the requested page and the search time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SearchResult;

// candidatePages: every page that passed the filters (category summary).
void WriteFeedResults(const SearchResult* results, int32_t count, const std::vector<uint32_t>& candidatePages);
// "%s, %02d %s %04d %02d:%02d:%02d UTC" of a date in seconds since 1970.
std::string FeedDate(uint32_t date);
