/*
 * Loads a Word binary document and turns its text into wide characters. LoadDoc opens the main
 * stream, fills fib_ through ReadFib, and for Word 97 and later picks the table stream and fills
 * pieces_ and the string tables from it. GetDocumentText then sends the bytes of each usable piece
 * through ProcessPiece; an empty pieces_ is the signal to read the plain range fcMin to fcMac
 * instead. The steps must keep this order, since each takes its offsets or flags from the one
 * before.
 */
#include "converters/druvel/word_doc.h"

#include <algorithm>

#include "converters/officedoc/code_page.h"

namespace vesk::druvel {
namespace {

using officedoc::LoadU16;
using officedoc::LoadU32;

// FIB layout of Word 97 and later (nFib above 192).
constexpr size_t kFibBaseSize = 32;
constexpr size_t kFibFlagsOffset = 10;
constexpr size_t kFibFcMinOffset = 24;
constexpr size_t kFibFcMacOffset = 28;
constexpr size_t kFibCcpTextOffset = 76;
// The u16 here counts fc/lcb pairs of 8 bytes; the pairs start right behind it, at 154.
constexpr size_t kFibCbRgFcLcbOffset = 152;
constexpr size_t kFibRgFcLcbOffset = 154;

// Indexes into FibRgFcLcb (each fc and each lcb is one u32 entry).
constexpr size_t kFcClx = 66;
// fc entries of the ten string tables, in the order of the string lists.
constexpr size_t kStringTableFc[10] = {64, 106, 104, 74, 42, 144, 102, 184, 18, 142};

// Versions outside this list fail the load. The listed ones fall clearly on either side of 192,
// the value that LoadDoc and ReadFib use to tell the short FIB from the long one.
bool IsKnownFibVersion(uint16_t nFib) {
  switch (nFib) {
    case 101: case 103: case 104:                        // Word 6 and 95
    case 193: case 217: case 257: case 268: case 274:    // Word 97 to 2007
      return true;
    default:
      return false;
  }
}

}  // namespace

WordDoc::~WordDoc() { WordDoc::CloseDoc(); }

int WordDoc::LoadDoc(const char* path) {
  if (OfficeDoc::LoadDoc(path) != 0) {
    CloseDoc();
    return kNotWordDocument;
  }
  if (!wordDocument_.Open(storage(), "/WordDocument", true) || ReadFib() != 0) {
    CloseDoc();
    return kNotWordDocument;
  }
  // Tested before the table stream is touched, so that an encrypted document gets its own result
  // instead of failing as a bad piece table.
  if (fib_.Encrypted()) {
    CloseDoc();
    return kEncrypted;
  }
  if (fib_.nFib > 192) {
    const char* tableName = fib_.WhichTableStream() ? "/1Table" : "/0Table";
    if (!table_.Open(storage(), tableName, true) || GetPieceTable() != 0) {
      CloseDoc();
      return kNotWordDocument;
    }
    // Each fc is followed by its lcb, so table 0 uses entries 64 and 65. Entries beyond a short
    // FIB read as 0 and are passed over. A damaged string table does not fail the load.
    for (size_t i = 0; i < 10; ++i) {
      uint32_t fc = fib_.FcLcb(kStringTableFc[i]);
      uint32_t lcb = fib_.FcLcb(kStringTableFc[i] + 1);
      if (fc != 0 && lcb != 0) ReadStringTable(fc, lcb, &stringTables_[i]);
    }
  }
  return 0;
}

void WordDoc::CloseDoc() {
  pieces_.clear();
  fib_ = Fib();
  wordDocument_.Close();
  table_.Close();
  for (auto& list : stringTables_) list.clear();
  OfficeDoc::CloseDoc();
}

int WordDoc::ReadFib() {
  std::vector<uint8_t> head = wordDocument_.ReadAt(0, kFibRgFcLcbOffset);
  // Word 6/95 needs just these 32 bytes; the longer minimum is tested further down, once the
  // version is known.
  if (head.size() < kFibBaseSize) return 1;
  fib_.wIdent = LoadU16(&head[0]);
  fib_.nFib = LoadU16(&head[2]);
  if (!IsKnownFibVersion(fib_.nFib)) return 1;
  fib_.flags = LoadU16(&head[kFibFlagsOffset]);
  fib_.fcMin = LoadU32(&head[kFibFcMinOffset]);
  fib_.fcMac = LoadU32(&head[kFibFcMacOffset]);
  if (fib_.nFib <= 192) return 0;
  if (head.size() < kFibRgFcLcbOffset) return 1;
  fib_.ccpText = LoadU32(&head[kFibCcpTextOffset]);
  // Each pair is two u32 entries: a count of 93 gives 186 entries, or 744 bytes.
  size_t entries = size_t{LoadU16(&head[kFibCbRgFcLcbOffset])} * 2;
  std::vector<uint8_t> blob = wordDocument_.ReadAt(kFibRgFcLcbOffset, entries * 4);
  // Sized by what was read, not by the declared count; FcLcb answers 0 for the rest.
  fib_.fcLcb.resize(blob.size() / 4);
  for (size_t i = 0; i < fib_.fcLcb.size(); ++i) fib_.fcLcb[i] = LoadU32(&blob[4 * i]);
  return 0;
}

// Result 1 means damage and fails the load. Result 0 may still leave pieces_ empty, and
// GetAllChars then uses fcMin and fcMac.
int WordDoc::GetPieceTable() {
  uint32_t fcClx = fib_.FcLcb(kFcClx);
  uint32_t lcbClx = fib_.FcLcb(kFcClx + 1);
  if (lcbClx == 0) return 1;
  std::vector<uint8_t> clx = table_.ReadAt(fcClx, lcbClx);
  if (clx.size() < lcbClx) return 1;
  size_t pos = 0;
  while (pos < clx.size()) {
    if (clx[pos] == 1) {  // Prc: property modifiers, skipped
      if (clx.size() - pos < 3) return 1;
      // One type byte and a two-byte size come before the modifier data.
      pos += 3 + size_t{LoadU16(&clx[pos + 1])};
      continue;
    }
    if (clx[pos] != 2) return 0;  // no Pcdt: no piece list
    if (clx.size() - pos < 5) return 1;
    uint32_t lcb = LoadU32(&clx[pos + 1]);
    // The list holds n + 1 character positions of 4 bytes, then n descriptors of 8, so lcb = 12n +
    // 4: 28 bytes make 2 pieces.
    size_t n = lcb >= 4 ? (lcb - 4) / 12 : 0;
    const uint8_t* plc = &clx[pos + 5];
    size_t room = clx.size() - pos - 5;
    // The division comes first to bound n, so that the products behind it cannot overflow.
    if (n > room / 12 || (n + 1) * 4 + n * 8 > room) return 1;
    pieces_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      PieceDescriptor& piece = pieces_[i];
      piece.firstCp = LoadU32(plc + 4 * i);
      piece.endCp = LoadU32(plc + 4 * (i + 1));
      uint32_t fc = LoadU32(plc + 4 * (n + 1) + 8 * i + 2);
      piece.twoByte = (fc & 0x40000000u) == 0;
      // Bit 30 marks one-byte text, whose offset is stored doubled: 0x40001000 means byte 0x800.
      piece.fileOffset = piece.twoByte ? fc : (fc & ~0x40000000u) / 2;
    }
    return 0;
  }
  return 0;
}

// Tabs and breaks are handled before the field test, so they are kept even inside a field code.
// The sequence 19, "PAGE", 20, "7", 21 yields "7".
void WordDoc::ProcessPiece(const uint8_t* bytes, size_t count, State* state, std::wstring& text,
                           bool twoByte) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = twoByte ? LoadU16(bytes + 2 * i) : bytes[i];
    switch (c) {
      case 9: text.push_back(L'\t'); continue;
      case 7: case 11: case 12: case 13: case 14: text.push_back(L'\n'); continue;
      case 30: text.push_back(L'\x2011'); continue;
      case 31: text.push_back(L' '); continue;
      case 19: *state = kFieldCode; continue;
      case 20: *state = kFieldResult; continue;
      case 21: *state = kOutsideField; continue;
      default: break;
    }
    if (c < 32 || c == 0xFFFF || *state == kFieldCode) continue;
    text.push_back(twoByte ? static_cast<wchar_t>(c) : officedoc::Windows1252ToWide(static_cast<uint8_t>(c)));
  }
}

void WordDoc::GetAllChars(std::wstring& text) {
  // Shared by all pieces, because a field may begin in one piece and end in another.
  State state = kOutsideField;
  const uint32_t size = wordDocument_.Size();
  // The text being read: from the in-memory copy, or through a buffer.
  std::vector<uint8_t> buffer;
  // The in-memory branch does no bounds check, so callers must clip offset and n to the stream
  // first. The buffered branch pads a short read with zeros, which ProcessPiece drops; its pointer
  // lasts until the next call.
  auto bytesAt = [&](uint32_t offset, size_t n) -> const uint8_t* {
    if (const uint8_t* data = wordDocument_.Data()) return data + offset;
    buffer = wordDocument_.ReadAt(offset, n);
    buffer.resize(n, 0);
    return buffer.data();
  };
  if (pieces_.empty()) {
    if (fib_.fcMac > fib_.fcMin && fib_.fcMin < size) {
      size_t n = std::min<size_t>(fib_.fcMac - fib_.fcMin, size - fib_.fcMin);
      ProcessPiece(bytesAt(fib_.fcMin, n), n, &state, text, false);
    }
    return;
  }
  // Pieces of a document never overlap, so together they read at most the
  // whole stream; a table that claims more is cut there.
  uint64_t budget = size;
  for (const PieceDescriptor& piece : pieces_) {
    if (piece.endCp <= piece.firstCp || piece.fileOffset >= size || budget == 0) continue;
    const size_t unit = piece.twoByte ? 2 : 1;
    // Needs 64 bits: a 32-bit character count can double here.
    uint64_t want = uint64_t{piece.endCp - piece.firstCp} * unit;
    uint64_t take = std::min<uint64_t>({want, uint64_t{size - piece.fileOffset}, budget});
    // Rounds down, so half a character at the cut is dropped. In a stream of 1000 bytes, 80
    // two-byte characters at offset 900 want 160 bytes, get 100 and yield 50 characters.
    size_t count = static_cast<size_t>(take / unit);
    if (count == 0) continue;
    budget -= count * unit;
    ProcessPiece(bytesAt(piece.fileOffset, count * unit), count, &state, text, piece.twoByte);
  }
}

int WordDoc::GetDocumentText(std::wstring& text) {
  if (!wordDocument_.IsOpen()) return 1;
  GetAllChars(text);
  return 0;
}

int WordDoc::GetTableStream(unsigned char* buffer, int* size) {
  // The negative test must precede the cast, which would turn -1 into a huge size. On failure
  // *size keeps its value.
  if (!table_.IsOpen() || size == nullptr || *size < 0 || static_cast<uint32_t>(*size) < table_.Size()) {
    return 1;
  }
  std::vector<uint8_t> bytes = table_.ReadAt(0, table_.Size());
  std::copy(bytes.begin(), bytes.end(), buffer);
  *size = static_cast<int>(bytes.size());
  return 0;
}

// A first word of 0xFFFF announces two-byte strings with u16 lengths, and the count follows.
// Otherwise that word is itself the count, and strings are one-byte with u8 lengths. Damage ends
// the reading, and the strings already found stay in the list.
void WordDoc::ReadStringTable(uint32_t fc, uint32_t lcb, std::vector<std::wstring>* list) {
  std::vector<uint8_t> t = table_.ReadAt(fc, lcb);
  size_t pos = 0;
  auto u16 = [&](uint16_t* v) {
    // The subtraction cannot wrap, because pos is checked before each advance and stays within
    // t.size().
    if (t.size() - pos < 2) return false;
    *v = LoadU16(&t[pos]);
    pos += 2;
    return true;
  };
  uint16_t first, count, extra;
  if (!u16(&first)) return;
  bool twoByte = first == 0xFFFF;
  if (twoByte) {
    if (!u16(&count)) return;
  } else {
    count = first;
  }
  if (!u16(&extra)) return;
  for (uint16_t i = 0; i < count; ++i) {
    size_t chars;
    if (twoByte) {
      uint16_t n;
      if (!u16(&n)) return;
      chars = n;
    } else {
      if (pos >= t.size()) return;
      chars = t[pos++];
    }
    size_t bytes = chars * (twoByte ? 2 : 1);
    if (t.size() - pos < bytes) return;
    list->push_back(twoByte ? officedoc::Utf16ToWide(&t[pos], chars) : officedoc::AnsiToWide(&t[pos], chars));
    pos += bytes;
    // Each string is followed by extra bytes of attached data, which are skipped; the string
    // itself is already stored.
    if (t.size() - pos < extra) return;
    pos += extra;
  }
}

}  // namespace vesk::druvel
