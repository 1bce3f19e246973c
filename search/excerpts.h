// Context excerpts rebuilt from the page text around a result's matches,
// and highlighting of the query words in excerpts, titles and descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SearchResult;

// The query words as the highlighter needs them, taken from the search just
// run: for each searched word its dictionary ID (or wildcard pattern, or the
// IDs of a phrase) and its highlight copy.
class HighlightTerms {
 public:
  struct Term {
    bool wildcard = false;
    std::string pattern;              // wildcard pattern (wildcard terms)
    std::vector<int32_t> ids;         // one ID, or a phrase's IDs in order
    std::vector<std::string> copies;  // highlight copy: the word, or each phrase word
    std::vector<std::string> forms;   // each copy as searched (case folded, stemmed)
  };

  // Built from g_Search after the search; empty when highlighting is off.
  static HighlightTerms FromQuery();
  const std::vector<Term>& terms() const { return terms_; }
  void Add(Term term) { terms_.push_back(std::move(term)); }
  // The query form of a page word (accents mapped, case folded and stemmed
  // as the query was), made once for all the texts highlighted with these
  // terms: titles and descriptions share most of their words.
  const std::string& FormOf(const std::string& word) const;

 private:
  std::vector<Term> terms_;
  mutable std::unordered_map<std::string, std::string> forms_;
};

// One excerpt slot: a page-text record and its mark (0 none, 1 a query word,
// 2 the first and 3 the last word of a matched phrase).
struct ContextSlot {
  int32_t id;
  int32_t variant;
  uint8_t mark;
};

// The page-text records of one result's excerpts, read before any excerpt
// is written: a result page reads the dictionary lines of all its excerpts
// together (ReadExcerptWords).
struct ResultExcerpts {
  bool shown = false;  // false: the result has no excerpt block
  std::vector<std::vector<ContextSlot>> windows;  // one per excerpt, in order
  // What ended the reading early, reported when the block is written.
  bool seekFailed = false;
  bool damagedText = false;  // a record of an ID the dictionary does not have
};
ResultExcerpts ReadExcerpts(const SearchResult& result);
// Reads the dictionary lines of all the excerpts' words at once.
void ReadExcerptWords(const std::vector<ResultExcerpts>& excerpts);

// The excerpts of one result ("<div class=\"context\">" ... or the XML form),
// empty when the result has no match positions. title is the page title as
// stored (a first excerpt equal to it is skipped). Warnings about the page
// text go to the results buffer, a failed seek to the page.
std::string WriteContext(const ResultExcerpts& excerpts, const char* title, const HighlightTerms& terms);

// Fills the marks of slots for the query words (phrases first, then words;
// a slot keeps its first mark).
void MarkContextTerms(std::vector<ContextSlot>& slots, const HighlightTerms& terms);

// Joins the slots' spellings with the punctuation spacing rules and the
// highlight markup, at most maxBytes bytes (whole words only).
std::string ContextText(const std::vector<ContextSlot>& slots, size_t maxBytes, bool withMarks);

// The text made safe for the page (SafeIndexText) with the query words
// wrapped in the highlight markup; unchanged when highlighting is off.
std::string PrintHighlighted(const char* text, const HighlightTerms& terms);

// Splits text from *cursor: 0 at the end, 1 a word, 2 anything else (a
// blank, a numeric reference, a punctuation character). Words hold at most
// 70 bytes; join characters stay inside a word before a letter, digit or
// another join character.
int NextContextToken(const char* text, size_t* cursor, std::string* token, const char* joinChars);
