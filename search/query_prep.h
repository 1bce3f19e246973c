// Query preparation: accent mapping, case folding and punctuation rules on
// the query text, then the split into query words (phrases kept together,
// excluded words last), and the stemmer of the request.
#pragma once

#include <cstddef>

// Maps accented sequences of the settings' accent tables; true when every
// replacement fitted within the query length.
bool MapAccentsInQuery(char* text);
// Prepares g_Search.request.query in place and makes its HTML-escaped copy.
void PrepareQueryText();
// Splits the prepared query into g_Search.words, excluded words last.
bool SplitQueryWords();
// Lower-cases a word by the index's encoding and, with stemming on, stems it.
void NormalizeQueryWord(char* word);
// Replaces the word by its stem; false when it was left as it is.
bool StemQueryWord(char* word, size_t length);
// True when stemming is off or the stemmer exists; false after the error
// page was written and the page ended.
bool CreateStemmer();

// The punctuation rules alone, on any text buffer of kQueryMax + 1 bytes
// (the fuzz target drives them directly).
void ApplyQueryPunctuation(char* text);
