// The main routine shared by the OLE2 converter programs (gralix, druvel,
// slankor):
//
//   program filename [output-file]
//
// Without arguments it prints "Usage:" and "<argv[0]> filename [output-file]"
// on standard output. Otherwise it loads filename into doc, collects its text
// and writes it as UTF-8 without a byte-order mark to output-file (default:
// filename followed by ".txt"); further arguments are ignored. A document
// that does not load gives "<filename> is not a valid <kind> document" on
// standard error and no output file; an output file that cannot be opened or
// written, or whose name has kMaxOutputPathBytes bytes or more, gives
// "Could not open <name>" and no output file. The exit status is always 0:
// callers tell failure by the missing output file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "converters/officedoc/office_doc.h"

namespace vesk::officedoc {

// Output names of this many bytes or more are refused, never shortened.
inline constexpr size_t kMaxOutputPathBytes = 512;

// collect fills the text of the loaded document; by default
// doc.GetDocumentText(text).
int RunConverter(int argc, char** argv, OfficeDoc& doc, const char* kind,
                 const std::function<int(OfficeDoc&, std::wstring&)>& collect = nullptr);

}  // namespace vesk::officedoc
