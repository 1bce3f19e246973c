// The powered-by footer of the search page, shared by the page start (empty
// query) and the result page.
#pragma once

// Appends the footer to the page-numbers section (HTML mode).
void AppendPoweredByFooter();
