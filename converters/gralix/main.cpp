// gralix: the text of an Excel 97-2003 (and Excel 5/95) workbook as UTF-8.
//   gralix filename [output-file]
#include "converters/gralix/excel_doc.h"
#include "converters/officedoc/converter_main.h"

int main(int argc, char** argv) {
  vesk::gralix::ExcelDoc doc;
  return vesk::officedoc::RunConverter(argc, argv, doc, "excel");
}
