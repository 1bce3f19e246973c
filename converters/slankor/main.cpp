// slankor: the text of a PowerPoint 97-2003 presentation as UTF-8.
//   slankor filename [output-file]
#include "converters/officedoc/converter_main.h"
#include "converters/slankor/ppt_doc.h"

int main(int argc, char** argv) {
  vesk::slankor::PPTDoc doc;
  return vesk::officedoc::RunConverter(argc, argv, doc, "powerpoint",
                                       [](vesk::officedoc::OfficeDoc& d, std::wstring& text) {
                                         // Placeholder text (titles, bodies) included.
                                         return static_cast<vesk::slankor::PPTDoc&>(d).GetDocumentText(text, true);
                                       });
}
