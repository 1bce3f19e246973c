/*
 * Appends the centred credit line, its label taken from the language strings, to the section that
 * also holds the page navigation.
 */
#include "search/result_lines.h"

#include "indexer/core/settings_format.h"
#include "search/output_sections.h"
#include "search/search_context.h"

void AppendPoweredByFooter() {
  AppendSection(SECTION_PAGENUMBERS,
                "\n<center><p><small>%s <a href=\"http://www.quillmere.com/vesk/\" "
                "target=\"_blank\"><b>Vesk Search Engine</b></a></small></p></center>\n",
                LanguageString(STR_POWEREDBY));
}
