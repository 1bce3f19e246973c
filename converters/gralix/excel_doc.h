// ExcelDoc: the cells of an Excel workbook stored in an OLE2 compound file,
// read from its BIFF record stream "/Workbook" (BIFF8, Excel 97-2003) or
// "/Book" (BIFF5, Excel 5/95), and their text.
//
// LoadDoc reads the workbook globals (BOF version, code page, date system,
// shared-string table with its CONTINUE records, cell formats, worksheets)
// and every worksheet's cells into a grid of rows and columns. Records are
// read by their length: a reader that takes too little or too much is set
// back to the record's end, so damaged records never desynchronise the
// loop. Every count and length from the file is checked against the stream
// and the sheet's bounds (65,536 rows of 256 columns): what does not fit is
// skipped, never allocated by its declared size.
//
// GetDocumentText writes, per worksheet: "\r\n", the sheet name, "\r\n",
// "\r\n"; then every row from row 0 to the last: each cell's text and a tab,
// then "\r\n". Numbers are written by the built-in format of their cell's XF
// record (excel_format.h); shared strings have their line feeds turned into
// blanks; a BLANK cell is one blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converters/officedoc/doc_stream.h"
#include "converters/officedoc/office_doc.h"

namespace vesk::gralix {

// Record numbers of the BIFF stream that this reader acts on.
enum BiffRecord : uint16_t {
  kRecFormula = 0x0006,
  kRecEof = 0x000A,
  kRecName = 0x0018,
  kRecDateMode = 0x0022,
  kRecFilePass = 0x002F,
  kRecContinue = 0x003C,
  kRecCodePage = 0x0042,
  kRecBoundSheet = 0x0085,
  kRecMulRk = 0x00BD,
  kRecMulBlank = 0x00BE,
  kRecRString = 0x00D6,
  kRecXf = 0x00E0,
  kRecSst = 0x00FC,
  kRecLabelSst = 0x00FD,
  kRecCodeName = 0x01BA,
  kRecBlank = 0x0201,
  kRecNumber = 0x0203,
  kRecLabel = 0x0204,
  kRecString = 0x0207,
  kRecRow = 0x0208,
  kRecName2 = 0x0218,
  kRecRk = 0x027E,
  kRecFormat = 0x041E,
  kRecBof = 0x0809,
};

// BOF versions: the string layout of the workbook.
inline constexpr uint16_t kBiff5 = 0x0500;
inline constexpr uint16_t kBiff8 = 0x0600;

// The sheet bounds of BIFF5 and BIFF8.
inline constexpr uint32_t kMaxRows = 65536;
inline constexpr uint32_t kMaxColumns = 256;

class ExcelDoc : public officedoc::OfficeDoc {
 public:
  // Results of LoadDoc besides 0.
  static constexpr int kNotWorkbook = 1;

  // One grid slot; a slot never written has record 0.
  struct CellData {
    uint16_t record = 0;       // the record that filled it (kRecLabelSst ...)
    uint16_t xf = 0;           // index into the cell formats
    bool hasNumber = false;
    double number = 0;
    uint32_t sst = 0;          // LABELSST: index into the shared strings
    uint32_t text = 0;         // LABEL, RSTRING, formula strings, booleans, errors:
                               // index into CellTexts(); 0 for none
  };

  struct RowData {
    std::vector<CellData> cells;  // index = column; size = highest column written + 1
  };

  struct WorkSheetData {
    std::wstring name;
    std::vector<RowData> rows;    // index = row number; size = highest row + 1
  };

  struct XF {
    uint16_t font = 0;
    uint16_t format = 0;          // number format index
  };

  ExcelDoc() = default;
  ~ExcelDoc() override;

  int LoadDoc(const char* path) override;
  void CloseDoc() override;
  int GetDocumentText(std::wstring& text) override;

  // What LoadDoc read (tests look at the grid directly).
  const std::vector<WorkSheetData>& Sheets() const { return sheets_; }
  const std::vector<std::wstring>& SharedStrings() const { return sharedStrings_; }
  const std::vector<XF>& Formats() const { return formats_; }
  // The texts of cells; entry 0 is the empty text of cells without one.
  const std::vector<std::wstring>& CellTexts() const { return cellTexts_; }
  uint16_t Version() const { return version_; }
  uint16_t CodePage() const { return codePage_; }
  bool Date1904() const { return date1904_; }

  // The number an RK value stands for.
  static double NumFromRK(uint32_t rk);

 private:
  // The record loops; readBIFF returns 0, or -2 for an encrypted workbook.
  int readBIFF();
  void readWorksheet(uint32_t bofPosition, WorkSheetData& sheet);
  // Record readers: the record's data starts at the stream position.
  void readBoundSheet(uint32_t length);
  void readXF(uint32_t length);
  void readSST(uint32_t length);
  void readCell(uint16_t record, uint32_t length, WorkSheetData& sheet);
  void readFormula(uint32_t length, WorkSheetData& sheet);
  void readString(uint32_t length, WorkSheetData& sheet);

  // A string of count characters (flags bit 0: two-byte characters) read
  // from the position, at most up to end.
  std::wstring getStringFromBiffRecord(uint32_t count, uint8_t flags, uint32_t end);
  // Text of the BIFF5 (8-bit) or BIFF8 (flags byte) layout with a count of
  // countBytes (1 or 2) bytes; empty for other versions.
  std::wstring readCountedString(int countBytes, uint32_t end);
  // count bytes in the workbook's code page.
  std::wstring MBtoWCHAR(const uint8_t* bytes, size_t count) const;
  // The slot of (row, column), grown as needed; null outside the bounds.
  CellData* PlaceCell(WorkSheetData& sheet, uint32_t row, uint32_t column);

  officedoc::DocStream stream_;
  uint16_t version_ = 0;
  uint16_t codePage_ = 0;
  bool date1904_ = false;
  std::vector<std::wstring> sharedStrings_;
  std::vector<XF> formats_;
  std::vector<WorkSheetData> sheets_;
  std::vector<std::wstring> cellTexts_{std::wstring()};
  // Stores a cell's text; its index for CellData::text.
  uint32_t AddCellText(std::wstring text);
  // The cell of the sheet's last FORMULA while it waits for its STRING.
  bool formulaAwaitsString_ = false;
  uint32_t formulaRow_ = 0;
  uint32_t formulaColumn_ = 0;
  // Bytes the worksheet loops may still scan: a crafted workbook whose
  // sheets all start at one place cannot make the work quadratic.
  uint64_t sheetBudget_ = 0;
  // Record bytes when the stream is read directly instead of from memory.
  std::vector<uint8_t> scratch_;
};

}  // namespace vesk::gralix
