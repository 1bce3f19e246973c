// The autocomplete answer: the suggestions of vesk_autocomplete.vdat that
// begin with a query word, as the page-head script expects them.
#pragma once

// True when the list was written; false after an error text (the page ends
// itself when memory is short).
bool PrintAutoComplete();
