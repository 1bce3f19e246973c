/*
 * Reads a workbook's record stream into a grid of cells per sheet and writes that grid as
 * tab-separated text. LoadDoc runs readBIFF over the workbook globals; a BOUNDSHEET record makes
 * it jump to that sheet through readWorksheet and then come back. Sheets may therefore be read
 * before the shared strings and formats, so cells keep plain indexes that GetDocumentText resolves
 * once everything is loaded. The readers share one stream position, and both record loops reset it
 * to the next record's start after each record.
 */
#include "converters/gralix/excel_doc.h"

#include <cstring>

#include "converters/gralix/excel_format.h"
#include "converters/officedoc/code_page.h"

namespace vesk::gralix {

namespace {

using officedoc::LoadU16;
using officedoc::LoadU32;

// A record's data (at most its length, which is at most 65,535 bytes;
// shorter when the stream ends first): a view into the stream's in-memory
// copy, or the bytes read into a scratch buffer when there is no copy.
struct RecordBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // The getters below return 0 for missing bytes; a reader that must tell that from a stored 0
  // asks here first.
  bool Has(size_t offset, size_t n) const { return offset + n <= size; }
  uint16_t U16(size_t offset) const { return Has(offset, 2) ? LoadU16(data + offset) : 0; }
  uint32_t U32(size_t offset) const { return Has(offset, 4) ? LoadU32(data + offset) : 0; }
  double Double(size_t offset) const {
    double value = 0;
    // Copied bytewise, since a field in a record need not be aligned for a double.
    if (Has(offset, 8)) std::memcpy(&value, data + offset, 8);
    return value;
  }
};

// Leaves the stream behind the bytes returned. Without an in-memory copy the result points into
// *scratch, so the next call with the same scratch invalidates it.
RecordBytes ReadRecord(officedoc::DocStream& stream, uint32_t length,
                       std::vector<uint8_t>* scratch) {
  RecordBytes record;
  uint32_t pos = stream.Tell();
  if (stream.Data() != nullptr) {
    uint32_t size = stream.Size();
    // A position past the end yields an empty record pointing at the end, not beyond it.
    record.data = stream.Data() + (pos < size ? pos : size);
    record.size = pos < size ? (length < size - pos ? length : size - pos) : 0;
    stream.Seek(static_cast<uint32_t>(pos + record.size));
    return record;
  }
  scratch->resize(length);
  // The second resize trims the buffer to what the stream delivered.
  scratch->resize(stream.Read(scratch->data(), length));
  record.data = scratch->data();
  record.size = scratch->size();
  return record;
}

// Takes the BIFF error code from a formula's cached result; unknown codes get a generic text, so
// the cell does not come out empty.
const wchar_t* ErrorText(uint8_t code) {
  switch (code) {
    case 0: return L"#NULL!";
    case 7: return L"#DIV/0!";
    case 15: return L"#VALUE!";
    case 23: return L"#REF!";
    case 29: return L"#NAME?";
    case 36: return L"#NUM!";
    case 42: return L"#N/A";
    default: return L"#ERR";
  }
}

// Text up to its first NUL character.
std::wstring CutAtNul(std::wstring text) {
  size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// The shared-string table's data: the SST record's data and that of the
// CONTINUE records behind it, read as one sequence of bytes with segment
// ends where a string's characters resume with an option byte.
class SstSegments {
 public:
  void Add(const uint8_t* bytes, size_t size) {
    // An empty record adds no segment, so no two segments share a start.
    if (size == 0) return;
    starts_.push_back(data_.size());
    data_.insert(data_.end(), bytes, bytes + size);
  }
  bool AtEnd() const { return pos_ >= data_.size(); }
  // Bytes left before the end of the current segment.
  size_t LeftInSegment() const { return SegmentEnd() - pos_; }
  // At the start of a further segment (the end of the one before it).
  bool AtSegmentBoundary() const {
    // Called for its side effect: it moves segment_ up to the current position. Segment 0 is
    // excluded below because the table's start has no option byte.
    SegmentEnd();
    return segment_ > 0 && starts_[segment_] == pos_;
  }
  // Copies n bytes across segment ends; false (nothing read) when fewer are left.
  bool Read(void* out, size_t n) {
    // All or nothing, so a number split between two records is joined here, and a cut one leaves
    // the position alone.
    if (pos_ + n > data_.size()) return false;
    std::memcpy(out, &data_[pos_], n);
    pos_ += n;
    return true;
  }
  bool U8(uint8_t* v) { return Read(v, 1); }
  bool U16(uint16_t* v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    *v = LoadU16(b);
    return true;
  }
  bool U32(uint32_t* v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    *v = LoadU32(b);
    return true;
  }
  // Valid just while AtEnd is false; the caller must also stay within LeftInSegment.
  const uint8_t* Here() const { return &data_[pos_]; }
  void Skip(size_t n) { pos_ = pos_ + n > data_.size() ? data_.size() : pos_ + n; }

 private:
  // The position only moves forward, so the segment index follows it.
  size_t SegmentEnd() const {
    while (segment_ + 1 < starts_.size() && starts_[segment_ + 1] <= pos_) ++segment_;
    return segment_ + 1 < starts_.size() ? starts_[segment_ + 1] : data_.size();
  }
  std::vector<uint8_t> data_;
  std::vector<size_t> starts_;
  size_t pos_ = 0;
  // Mutable because the const queries advance it as a cache of the position.
  mutable size_t segment_ = 0;
};

}  // namespace

ExcelDoc::~ExcelDoc() { CloseDoc(); }

// Bit 1 selects a 30-bit signed integer, otherwise the upper 30 bits are the top of a double whose
// other bits are 0. Bit 0 divides by 100. So 0xC0E7 is 12345 / 100 = 123.45, and 0x3FF00000 is
// 1.0.
double ExcelDoc::NumFromRK(uint32_t rk) {
  double value;
  if (rk & 0x02) {
    // The shift is made on the signed type to keep the sign: 0xFFFFFFFE gives -1.
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return (rk & 0x01) ? value / 100 : value;
}

int ExcelDoc::LoadDoc(const char* path) {
  // A reload must start empty, because the readers append to their lists and readBIFF sets
  // version_ only while it is 0.
  CloseDoc();
  if (OfficeDoc::LoadDoc(path) != 0) {
    CloseDoc();
    return kNotWorkbook;
  }
  // The BIFF8 name is tried first, so a file holding both streams is read from "/Workbook".
  if (!stream_.Open(storage(), "/Workbook", true) && !stream_.Open(storage(), "/Book", true)) {
    CloseDoc();
    return kNotWorkbook;
  }
  // The -2 of an encrypted workbook also ends as kNotWorkbook.
  if (readBIFF() != 0) {
    CloseDoc();
    return kNotWorkbook;
  }
  return 0;
}

void ExcelDoc::CloseDoc() {
  stream_.Close();
  version_ = codePage_ = 0;
  date1904_ = false;
  sharedStrings_.clear();
  formats_.clear();
  sheets_.clear();
  // Entry 0 must exist at all times: cells without a text point to it.
  cellTexts_.assign(1, std::wstring());
  formulaAwaitsString_ = false;
  OfficeDoc::CloseDoc();
}

std::wstring ExcelDoc::MBtoWCHAR(const uint8_t* bytes, size_t count) const {
  // No CODEPAGE record, or the Unicode marker 1200 on 8-bit text: Windows-1252.
  uint32_t page = codePage_ == 0 || codePage_ == 1200 ? 1252 : codePage_;
  return CutAtNul(officedoc::MultiByteToWide(bytes, count, page));
}

// The declared count is cut to the bytes left before end, so a false count cannot read into the
// next record.
std::wstring ExcelDoc::getStringFromBiffRecord(uint32_t count, uint8_t flags, uint32_t end) {
  uint32_t pos = stream_.Tell();
  size_t available = end > pos ? end - pos : 0;
  size_t bytes = (flags & 0x01) ? size_t{count} * 2 : count;
  // Two-byte text is cut to an even length: 10 characters with 15 bytes left read 14 bytes, or 7
  // characters.
  if (bytes > available) bytes = (flags & 0x01) ? available & ~size_t{1} : available;
  std::vector<uint8_t> data(bytes);
  data.resize(stream_.Read(data.data(), bytes));
  if (flags & 0x01) return officedoc::Utf16ToWide(data.data(), data.size() / 2);
  return MBtoWCHAR(data.data(), data.size());
}

std::wstring ExcelDoc::readCountedString(int countBytes, uint32_t end) {
  uint32_t count = 0;
  if (countBytes == 1) {
    uint8_t n;
    if (!stream_.ReadU8(&n)) return L"";
    count = n;
  } else {
    uint16_t n;
    if (!stream_.ReadU16(&n)) return L"";
    count = n;
  }
  // BIFF5 strings have no flags byte; reading one would swallow the first character.
  if (version_ == kBiff5) return getStringFromBiffRecord(count, 0, end);
  // Versions above BIFF8 are read with the BIFF8 layout. Version 0, when no BOF was seen, lands
  // here too.
  if (version_ < kBiff8) return L"";
  uint8_t flags;
  if (!stream_.ReadU8(&flags)) return L"";
  return getStringFromBiffRecord(count, flags, end);
}

// Empty texts share entry 0 and take no new slot.
uint32_t ExcelDoc::AddCellText(std::wstring text) {
  if (text.empty()) return 0;
  cellTexts_.push_back(std::move(text));
  return static_cast<uint32_t>(cellTexts_.size() - 1);
}

// The pointer lasts until the next call for the same sheet, as growing a row or the row list may
// move the slots. The bounds are tested before anything grows.
ExcelDoc::CellData* ExcelDoc::PlaceCell(WorkSheetData& sheet, uint32_t row, uint32_t column) {
  if (row >= kMaxRows || column >= kMaxColumns) return nullptr;
  if (row >= sheet.rows.size()) sheet.rows.resize(row + 1);
  std::vector<CellData>& cells = sheet.rows[row].cells;
  // The row grows by doubling (as vectors do), from what its first cell
  // needs: a row of a few cells keeps a few slots.
  if (column >= cells.size()) cells.resize(column + 1);
  CellData& cell = cells[column];
  // A later record for the same cell replaces it whole, so no number or text of the earlier one
  // remains.
  cell = CellData();
  return &cell;
}

int ExcelDoc::readBIFF() {
  const uint32_t size = stream_.Size();
  // One allowance for all sheets together: eight times the stream plus 16 MiB, so a 1 MiB stream
  // allows 24 MiB of scanning.
  sheetBudget_ = uint64_t{size} * 8 + (uint64_t{1} << 24);
  stream_.Seek(0);
  for (uint32_t start = 0; stream_.Tell() + 4 <= size; stream_.Seek(start)) {
    uint16_t record = 0, length = 0;
    stream_.ReadU16(&record);
    stream_.ReadU16(&length);
    uint32_t data = stream_.Tell();
    start = data + length;
    switch (record) {
      case kRecBof: {
        RecordBytes bof = ReadRecord(stream_, length, &scratch_);
        // The first BOF decides; later ones leave the version as it is.
        if (version_ == 0) version_ = bof.U16(0);
        break;
      }
      // Ends the globals. The sheets' own records are reached through the offsets in BOUNDSHEET.
      case kRecEof:
        return 0;
      case kRecFilePass:
        return -2;
      case kRecCodePage: {
        uint16_t page;
        // Applies to strings decoded from here on; texts already converted are not redone.
        if (length >= 2 && stream_.ReadU16(&page)) codePage_ = page;
        break;
      }
      case kRecDateMode: {
        uint16_t mode;
        if (length >= 2 && stream_.ReadU16(&mode)) date1904_ = mode == 1;
        break;
      }
      // Reads the entire sheet at once, so version_ and codePage_ must already be set by earlier
      // records.
      case kRecBoundSheet:
        readBoundSheet(length);
        break;
      case kRecXf:
        readXF(length);
        break;
      case kRecSst:
        readSST(length);
        break;
      default:
        break;  // skipped by its length
    }
  }
  return 0;
}

void ExcelDoc::readBoundSheet(uint32_t length) {
  uint32_t end = stream_.Tell() + length;
  uint32_t bof = 0;
  uint8_t visibility = 0, type = 0;
  if (!stream_.ReadU32(&bof) || !stream_.ReadU8(&visibility) || !stream_.ReadU8(&type)) return;
  // Worksheets only (hidden ones too); macro sheets, charts and modules
  // hold no cells to show.
  if (type != 0) return;
  WorkSheetData sheet;
  sheet.name = readCountedString(1, end);
  // Restores the stream position itself. A sheet with no readable cells is still listed, and its
  // name appears in the text.
  readWorksheet(bof, sheet);
  sheets_.push_back(std::move(sheet));
}

void ExcelDoc::readXF(uint32_t length) {
  RecordBytes xf = ReadRecord(stream_, length < 4 ? length : 4, &scratch_);
  if (!xf.Has(0, 4)) return;
  // The position in formats_ is the index that cells store as xf.
  formats_.push_back(XF{xf.U16(0), xf.U16(2)});
}

void ExcelDoc::readSST(uint32_t length) {
  // The SST data and the CONTINUE records right behind it.
  SstSegments segments;
  RecordBytes sst = ReadRecord(stream_, length, &scratch_);
  segments.Add(sst.data, sst.size);
  uint32_t resume = stream_.Tell();
  for (;;) {
    uint32_t at = stream_.Tell();
    uint16_t record = 0, continued = 0;
    if (!stream_.ReadU16(&record) || !stream_.ReadU16(&continued) || record != kRecContinue) {
      break;
    }
    // Reusing scratch_ is fine here because Add copies the bytes.
    RecordBytes more = ReadRecord(stream_, continued, &scratch_);
    segments.Add(more.data, more.size);
    if (stream_.Tell() <= at) break;
  }
  stream_.Seek(resume);  // the CONTINUE records are then skipped by the loop

  uint32_t total = 0, unique = 0;
  if (!segments.U32(&total) || !segments.U32(&unique)) return;
  // The declared number of strings is just an upper limit; the loop also ends with the data, and
  // nothing is reserved from the count.
  for (uint32_t i = 0; i < unique && !segments.AtEnd(); ++i) {
    uint16_t count = 0;
    uint8_t flags = 0;
    // Read straight across segment ends: a string header behind a boundary has no option byte,
    // unlike resumed characters.
    if (!segments.U16(&count) || !segments.U8(&flags)) return;
    uint16_t runs = 0;
    uint32_t extended = 0;
    if ((flags & 0x08) && !segments.U16(&runs)) return;
    if ((flags & 0x04) && !segments.U32(&extended)) return;
    bool twoByte = (flags & 0x01) != 0;
    std::wstring text;
    uint32_t left = count;
    while (left > 0 && !segments.AtEnd()) {
      // Characters that go on in a new segment start with a byte giving their width anew. With 10
      // one-byte characters and 6 left in the segment, 6 are taken; an option of 1 then makes the
      // other 4 take 8 bytes.
      if (segments.AtSegmentBoundary()) {
        uint8_t option = 0;
        segments.U8(&option);
        twoByte = option != 0;
        continue;
      }
      size_t unit = twoByte ? 2 : 1;
      size_t fit = segments.LeftInSegment() / unit;
      if (fit == 0) {  // half a character at a segment end: the table is damaged
        segments.Skip(segments.LeftInSegment());
        continue;
      }
      size_t take = fit < left ? fit : left;
      text += twoByte ? officedoc::Utf16ToWide(segments.Here(), take)
                      : MBtoWCHAR(segments.Here(), take);
      segments.Skip(take * unit);
      left -= static_cast<uint32_t>(take);
    }
    // Rich-text runs and extended data carry no text.
    segments.Skip(size_t{runs} * 4 + extended);
    // Empty and cut strings are stored as well, since LABELSST cells refer to strings by position.
    sharedStrings_.push_back(CutAtNul(std::move(text)));
  }
}

// Called in the middle of readBIFF's loop, so each way out goes back to the saved position. Cells
// read before damage or an exhausted budget are kept.
void ExcelDoc::readWorksheet(uint32_t bofPosition, WorkSheetData& sheet) {
  const uint32_t size = stream_.Size();
  uint32_t resume = stream_.Tell();
  formulaAwaitsString_ = false;
  int skippedSubstreams = 0;  // depth of embedded substreams being skipped
  bool first = true;
  stream_.Seek(bofPosition);
  for (uint32_t start = bofPosition; stream_.Tell() + 4 <= size; stream_.Seek(start)) {
    uint16_t record = 0, length = 0;
    stream_.ReadU16(&record);
    stream_.ReadU16(&length);
    uint32_t data = stream_.Tell();
    start = data + length;
    uint64_t cost = uint64_t{length} + 4;
    // Charged before the record is read, headers included, so even a run of empty records uses up
    // the budget.
    if (cost > sheetBudget_) break;
    sheetBudget_ -= cost;
    // Nested BOF and EOF records are paired here, so an EOF inside a skipped part does not end the
    // sheet.
    if (skippedSubstreams > 0) {
      if (record == kRecBof) ++skippedSubstreams;
      if (record == kRecEof) --skippedSubstreams;
      continue;
    }
    if (record == kRecBof) {
      RecordBytes bof = ReadRecord(stream_, length, &scratch_);
      uint16_t type = bof.U16(2);
      if (!first && type != 0x0005 && type != 0x0010 && type != 0x0020) skippedSubstreams = 1;
      first = false;
      continue;
    }
    first = false;
    switch (record) {
      case kRecEof:
        stream_.Seek(resume);
        return;
      case kRecFormula:
        readFormula(length, sheet);
        break;
      case kRecString:
        readString(length, sheet);
        break;
      case kRecLabelSst:
      case kRecNumber:
      case kRecRk:
      case kRecMulRk:
      case kRecBlank:
      case kRecMulBlank:
      case kRecLabel:
      case kRecRString:
        readCell(record, length, sheet);
        break;
      default:
        break;
    }
  }
  stream_.Seek(resume);
}

void ExcelDoc::readCell(uint16_t record, uint32_t length, WorkSheetData& sheet) {
  uint32_t end = stream_.Tell() + length;
  // These carry their own string. Formatting runs behind an RSTRING's text are left unread, and
  // the record loop steps over them.
  if (record == kRecLabel || record == kRecRString) {
    uint16_t row = 0, column = 0, xf = 0;
    if (!stream_.ReadU16(&row) || !stream_.ReadU16(&column) || !stream_.ReadU16(&xf)) return;
    std::wstring text = readCountedString(2, end);
    if (CellData* cell = PlaceCell(sheet, row, column)) {
      cell->record = record;
      cell->xf = xf;
      cell->text = AddCellText(std::move(text));
    }
    return;
  }
  RecordBytes r = ReadRecord(stream_, length, &scratch_);
  // Row, column and XF index take two bytes each; for MULRK and MULBLANK the third word already
  // belongs to the first cell.
  if (!r.Has(0, 6)) return;
  uint32_t row = r.U16(0);
  uint32_t column = r.U16(2);
  switch (record) {
    case kRecLabelSst:
      // The payload is checked before PlaceCell, so a cut record neither grows the grid nor clears
      // a filled slot.
      if (CellData* cell = r.Has(6, 4) ? PlaceCell(sheet, row, column) : nullptr) {
        cell->record = record;
        cell->xf = r.U16(4);
        // Stored unchecked, because the shared strings may not have been read yet; GetDocumentText
        // checks it.
        cell->sst = r.U32(6);
      }
      break;
    case kRecNumber:
    case kRecRk:
      if (CellData* cell = r.Has(6, record == kRecNumber ? 8 : 4) ? PlaceCell(sheet, row, column)
                                                                 : nullptr) {
        cell->record = record;
        cell->xf = r.U16(4);
        cell->hasNumber = true;
        cell->number = record == kRecNumber ? r.Double(6) : NumFromRK(r.U32(6));
      }
      break;
    case kRecBlank:
      if (CellData* cell = PlaceCell(sheet, row, column)) {
        cell->record = record;
        cell->xf = r.U16(4);
      }
      break;
    // The 6 fixed bytes are row, first column and last column, and each cell takes 6 more: a
    // length of 24 means (24 - 6) / 6 = 3 cells. Counting by the declared length keeps the last
    // column from being read as a cell.
    case kRecMulRk:
      // row, first column, pairs of XF index and RK value, last column.
      for (size_t i = 0; length >= 6 && i < (length - 6) / 6; ++i) {
        size_t at = 4 + i * 6;
        if (!r.Has(at, 6)) break;
        CellData* cell = PlaceCell(sheet, row, column + static_cast<uint32_t>(i));
        // Columns rise from here, so the remaining cells would be outside the sheet too.
        if (cell == nullptr) break;
        cell->record = record;
        cell->xf = r.U16(at);
        cell->hasNumber = true;
        cell->number = NumFromRK(r.U32(at + 2));
      }
      break;
    // As for MULRK, but with two bytes a cell: a length of 12 means 3 blanks.
    case kRecMulBlank:
      for (size_t i = 0; length >= 6 && i < (length - 6) / 2; ++i) {
        size_t at = 4 + i * 2;
        if (!r.Has(at, 2)) break;
        CellData* cell = PlaceCell(sheet, row, column + static_cast<uint32_t>(i));
        if (cell == nullptr) break;
        cell->record = record;
        cell->xf = r.U16(at);
      }
      break;
    default:
      break;
  }
}

void ExcelDoc::readFormula(uint32_t length, WorkSheetData& sheet) {
  RecordBytes r = ReadRecord(stream_, length, &scratch_);
  // Cleared before the length check, so that a damaged FORMULA cannot leave an earlier cell
  // waiting for the next STRING.
  formulaAwaitsString_ = false;
  if (!r.Has(0, 14)) return;
  uint32_t row = r.U16(0), column = r.U16(2);
  CellData* cell = PlaceCell(sheet, row, column);
  if (cell == nullptr) return;
  cell->record = kRecFormula;
  cell->xf = r.U16(4);
  const uint8_t* result = r.data + 6;
  // The 8 result bytes are a double unless the last two are 0xFFFF. Then byte 0 gives the kind,
  // and byte 2 holds the boolean or the error code.
  if (LoadU16(result + 6) == 0xFFFF) {
    switch (result[0]) {
      case 1:
        cell->text = AddCellText(result[2] != 0 ? L"TRUE" : L"FALSE");
        break;
      case 2:
        cell->text = AddCellText(ErrorText(result[2]));
        break;
      default:
        // The text comes in a later STRING record. Row and column are kept instead of the pointer,
        // which further cells could invalidate.
        formulaAwaitsString_ = true;
        formulaRow_ = row;
        formulaColumn_ = column;
        break;
    }
  } else {
    cell->hasNumber = true;
    std::memcpy(&cell->number, result, 8);
  }
}

void ExcelDoc::readString(uint32_t length, WorkSheetData& sheet) {
  uint32_t end = stream_.Tell() + length;
  std::wstring text = readCountedString(2, end);
  // The string has been read either way, but without a waiting formula it is dropped.
  if (!formulaAwaitsString_) return;
  formulaAwaitsString_ = false;
  if (formulaRow_ < sheet.rows.size() && formulaColumn_ < sheet.rows[formulaRow_].cells.size()) {
    sheet.rows[formulaRow_].cells[formulaColumn_].text = AddCellText(std::move(text));
  }
}

int ExcelDoc::GetDocumentText(std::wstring& text) {
  // Room for what a cell usually takes, so that the text is not copied
  // over and over while it grows.
  size_t cells = 0;
  for (const WorkSheetData& sheet : sheets_) {
    for (const RowData& row : sheet.rows) cells += row.cells.size() + 1;
  }
  text.reserve(text.size() + cells * 10);
  for (const WorkSheetData& sheet : sheets_) {
    text += L"\r\n";
    text += sheet.name;
    text += L"\r\n\r\n";
    for (const RowData& row : sheet.rows) {
      for (const CellData& cell : row.cells) {
        switch (cell.record) {
          case kRecLabelSst:
            // A bad index writes no text; the tab below still follows, so later columns stay in
            // place.
            if (cell.sst < sharedStrings_.size()) {
              for (wchar_t c : sharedStrings_[cell.sst]) text += c == L'\n' ? L' ' : c;
            }
            break;
          case kRecBlank:
          case kRecMulBlank:
            text += L' ';
            break;
          case kRecFormula:
          case kRecMulRk:
          case kRecNumber:
          case kRecRk:
            if (cell.hasNumber) {
              // Cells whose XF index has no entry use number format 0.
              uint32_t format = cell.xf < formats_.size() ? formats_[cell.xf].format : 0;
              AppendExcelNumber(text, cell.number, format, date1904_);
            } else {
              text += cellTexts_[cell.text];
            }
            break;
          // Covers labels and slots no record filled. The latter have text index 0 and add just
          // the tab: a row with a value in the third column alone gives two tabs, the value and a
          // tab.
          default:
            text += cellTexts_[cell.text];
            break;
        }
        text += L'\t';
      }
      // Rows without cells also end here, so line numbers follow row numbers.
      text += L"\r\n";
    }
  }
  return 0;
}

}  // namespace vesk::gralix
