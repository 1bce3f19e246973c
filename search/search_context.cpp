/*
 * Holds the single g_Search object and the two ways of clearing it. ResetSearchState empties the
 * request's query, counters and stemmer but keeps settings and loaded lists, while
 * FreeSearchContext gives back the memory and closes the index files.
 */
#include "search/search_context.h"

#include <cstdlib>
#include <cstring>

#include <libstemmer.h>

#include "search/index_readers.h"
#include "search/text_utils.h"

SearchContext g_Search;

namespace {

// Clearing the whole struct also zeroes capacity and length, so nothing later relies on the freed
// block.
void FreeTextBuffer(TextBuffer* buffer) {
  free(buffer->text);
  *buffer = TextBuffer{};
}

}  // namespace

const char* LanguageString(int slot) {
  if (slot < 0 || slot >= kLanguageStringCount || !g_Search.languageStrings[slot]) return "";
  return g_Search.languageStrings[slot];
}

void ResetSearchState() {
  SearchContext& s = g_Search;
  s.candidates = 0;
  s.allTermsCount = 0;
  s.totalMatches = 0;
  memset(s.wordMatches, 0, sizeof(s.wordMatches));
  memset(s.wordPageTotals, 0, sizeof(s.wordPageTotals));
  s.skippedWords[0] = '\0';
  s.skippedCount = 0;
  s.skippedPhrase = false;
  s.notSearchedCount = 0;
  s.limitReached = false;
  s.pageTextReads = 0;
  s.siteFilter[0] = '\0';
  s.resultCount = 0;
  s.dateParams[0] = '\0';
  s.request.query[0] = '\0';
  s.queryEscaped[0] = '\0';
  s.queryBoxEscaped[0] = '\0';
  s.queryEncoded[0] = '\0';
  s.wordCount = 0;
  s.queryHasPhrase = false;
  // The pointer is cleared after the delete, otherwise FreeSearchContext would delete the same
  // stemmer again.
  if (s.stemmer) sb_stemmer_delete(s.stemmer);
  s.stemmer = nullptr;
  s.request.resultsPerPage = 10;
  s.request.pageNumber = 1;
}

void FreeSearchContext() {
  SearchContext& s = g_Search;
  free(s.words);
  s.words = nullptr;
  s.wordCount = 0;
  for (TextBuffer& section : s.sections) FreeTextBuffer(&section);
  FreeTextBuffer(&s.results);
  FreeTextBuffer(&s.feedRecommended);
  FreeTextBuffer(&s.feedSpelling);
  if (s.stemmer) sb_stemmer_delete(s.stemmer);
  s.stemmer = nullptr;
  if (s.categoryNames) {
    // The names go before the array that holds them, and the count is zeroed only afterwards
    // because this loop needs it.
    for (int32_t i = 0; i < s.categoryNameCount; ++i) free(s.categoryNames[i]);
    free(s.categoryNames);
  }
  s.categoryNames = nullptr;
  s.categoryNameCount = 0;
  if (s.metaFields) {
    for (int32_t i = 0; i < s.metaFieldCount; ++i) free(s.metaFields[i].options);
    free(s.metaFields);
  }
  s.metaFields = nullptr;
  s.metaFieldCount = 0;
  free(s.accentChars);
  free(s.normalChars);
  s.accentChars = nullptr;
  s.normalChars = nullptr;
  s.accentCount = 0;
  CloseIndexFiles();
  // Taken by reference, so that the slot itself becomes null and LanguageString answers with the
  // empty text from then on.
  for (char*& text : s.languageStrings) {
    free(text);
    text = nullptr;
  }
  ReleaseUtf8CaseTables();
}
