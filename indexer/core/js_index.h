// The JavaScript platform's index: vesk_index.js (accent tables, the
// dictwords arrays with each word's entries, the skip words, the category
// names and the language strings), written at the end of the run in place
// of the dictionary and word-map files; it also closes the script forms of
// the page data and page information. A search script in the browser, not
// part of this system, reads them.
#pragma once

#include <string>

// Writes vesk_index.js into the output folder and closes the page files;
// false (logged) when a file could not be written completely.
bool WriteJavaScriptIndex(const char* outputFolder);

// A word as the script forms give it: lower-cased (ASCII) when #NO_TOLOWER
// is off and every character is a letter, a digit, one of #WORDJOINCHARS or
// one of extra; otherwise as it is.
std::string ScriptLowerCasedWord(const std::string& word, const char* extra);
