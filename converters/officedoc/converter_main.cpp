/*
 * Turns one document into one UTF-8 text file. RunConverter takes an OfficeDoc through LoadDoc,
 * then collect or GetDocumentText, then CloseDoc, and only afterwards writes the file from its own
 * copy of the text. The length check, the open and the write share one flag, so they end in the
 * same message.
 */
#include "converters/officedoc/converter_main.h"

#include <cstdio>

#include "converters/officedoc/code_page.h"

namespace vesk::officedoc {

int RunConverter(int argc, char** argv, OfficeDoc& doc, const char* kind,
                 const std::function<int(OfficeDoc&, std::wstring&)>& collect) {
  if (argc < 2) {
    std::printf("Usage:\n%s filename [output-file]\n", argc > 0 ? argv[0] : "");
    return 0;
  }
  const char* input = argv[1];
  std::string output = argc > 2 ? std::string(argv[2]) : std::string(input) + ".txt";

  if (doc.LoadDoc(input) != 0) {
    std::fprintf(stderr, "%s is not a valid %s document\n", input, kind);
    return 0;
  }
  std::wstring text;
  if (collect) {
    collect(doc, text);
  } else {
    doc.GetDocumentText(text);
  }
  doc.CloseDoc();

  std::string utf8 = WideToUtf8(text);
  bool written = false;
  if (output.size() < kMaxOutputPathBytes) {
    if (FILE* f = std::fopen(output.c_str(), "wb")) {
      written = std::fwrite(utf8.data(), 1, utf8.size(), f) == utf8.size();
      // fclose flushes what is still buffered, so its result counts as much as fwrite's.
      written = std::fclose(f) == 0 && written;
      // A file cut short by a failed write must not pass for the document's text.
      if (!written) std::remove(output.c_str());
    }
  }
  if (!written) std::fprintf(stderr, "Could not open %s\n", output.c_str());
  return 0;
}

}  // namespace vesk::officedoc
