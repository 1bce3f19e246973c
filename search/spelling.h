// Spelling suggestions: a did-you-mean query built from the phonetic keys of
// vesk_spelling.vdat for the query words that found few pages.
#pragma once

#include <string>
#include <vector>

// words: the query words as prepared, before the search changed them.
// Writes into section 10 (HTML) or the feed's spelling elements kept for
// the feed head (XML).
void ShowSpellingSuggestions(const std::vector<std::string>& words);
