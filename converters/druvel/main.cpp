// druvel: the text of a Word 97-2003 document as UTF-8.
//   druvel filename [output-file]
#include "converters/druvel/word_doc.h"
#include "converters/officedoc/converter_main.h"

int main(int argc, char** argv) {
  vesk::druvel::WordDoc doc;
  return vesk::officedoc::RunConverter(argc, argv, doc, "word");
}
