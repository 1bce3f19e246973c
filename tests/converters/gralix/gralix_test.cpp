// gralix and ExcelDoc on workbooks: the number formats, the text of crafted
// and real workbooks, damaged and hostile files, and agreement with xls2csv
// and xlrd on a workbook written by xlwt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converters/gralix/excel_doc.h"
#include "converters/gralix/excel_format.h"
#include "converters/officedoc/code_page.h"
#include "tests/converters/support/converter_run.h"

namespace {

using vesk::gralix::ExcelDoc;
using vesk::gralix::FormatExcelNumber;
using vesk::testing::FileExists;
using vesk::testing::FixturePath;
using vesk::testing::ReadWholeFile;
using vesk::testing::RunProgram;
using vesk::testing::ScratchFolder;

std::string Gralix() { return vesk::testing::PluginPath("gralix"); }

std::string Utf8(const std::wstring& text) { return vesk::officedoc::WideToUtf8(text); }

std::string Convert(const std::string& fixture, const ScratchFolder& scratch) {
  std::string out = scratch.File("out.txt");
  std::remove(out.c_str());
  auto run = RunProgram({Gralix(), FixturePath(fixture), out}, scratch);
  EXPECT_EQ(run.exitCode, 0) << fixture;
  EXPECT_EQ(run.err, "") << fixture;
  return ReadWholeFile(out);
}

TEST(ExcelFormatTest, BuiltInFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    uint32_t format;
    std::string text;
  };
  const Case cases[] = {
      {1234.56, 1, "1235"},          {1234.5, 2, "1234.50"},       {1234567.89, 4, "1234567.89"},
      {-5, 5, "$-5"},                {1234.5, 7, "$1234.50"},      {0.5, 9, "50%"},
      {0.1234, 10, "12.34%"},        {1234, 11, "1.23e+03"},       {1.5, 12, "11/2"},
      {0.25, 12, "1/4"},             {3, 12, "3"},                 {0, 12, ""},
      {0.97, 12, "1/1"},             {-0.5, 13, "-1/2"},           {0.333, 13, "1/3"},
      {38418, 14, "3-7-05"},         {38418, 15, "7-Mar-05"},      {38418, 16, "7-Mar"},
      {38418, 17, "Mar-05"},         {38443.9, 16, "1-Apr"},       {1, 14, "1-1-00"},
      {60, 14, "2-29-00"},           {61, 14, "3-1-00"},           {0, 14, "1-1-00"},
      {0.5, 18, "12:00 PM"},         {0, 18, "12:00 AM"},          {0.75, 19, "6:00:00 PM"},
      {0.54, 18, "12:58 PM"},      {0.4, 20, "9:36"},            {0, 20, "0:00"},
      {0, 21, " "},                  {1.25, 21, "6:00:00"},        {-1234.5, 44, "($-1234.50)"},
      {1234.5, 44, "(1234.50"},      {0.0625, 45, "30:00"},        {0.0625, 46, "1:30:00"},
      {0.01, 46, "14:24"},           {0.000011, 47, "00:01.0"},    {0.1, 0, "0.1"},
      {1e20, 0, "1e+20"},            {1.5, 49, "1.5"},             {1234.56, 164, "1234.56"},
      // Values that are no day of the calendar stay numbers; nothing
      // overflows a buffer.
      {-3, 15, "-3"},                {nan, 14, "nan"},             {inf, 21, "inf"},
      {1e308, 14, "1e+308"},         {-1e308, 0, "-1e+308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(FormatExcelNumber(c.value, c.format)), c.text) << c.value << " in " << c.format;
  }
  // A fixed rendering of the largest double: all of its 309 digits.
  EXPECT_EQ(FormatExcelNumber(1e308, 4).size(), 312u);
  // The 1904 date system starts four years later.
  EXPECT_EQ(Utf8(FormatExcelNumber(0, 14, true)), "1-1-04");
  EXPECT_EQ(Utf8(FormatExcelNumber(36956, 14, true)), "3-7-05");
  EXPECT_EQ(ExcelDoc::NumFromRK((static_cast<uint32_t>(-5) << 2) | 2), -5.0);
  EXPECT_EQ(ExcelDoc::NumFromRK(0), 0.0);
  EXPECT_EQ(ExcelDoc::NumFromRK((725u << 2) | 3), 7.25);
}

TEST(GralixTest, TextOfWorkbooks) {
  ScratchFolder scratch;
  // Split shared string, MULRK, MULBLANK, formulas of every result kind,
  // dates, a LABEL keeping its line feed, a cell in the last row; the chart
  // and the macro sheet are left out, the hidden sheet is read.
  std::string rows =
      "plain\tsplit \xD0\xB6\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C\tafter\t\t\r\n"
      "-5\t7.25\t1000000\t\r\n"
      "\t \t \t \t\r\n"
      "2.50\tjoined\tTRUE\t#DIV/0!\t\r\n"
      "3-7-05\t6:00 PM\t\r\n"
      "label\nkeeps\t\r\n";
  std::string empty;
  for (int row = 6; row < 65535; ++row) empty += "\r\n";
  EXPECT_EQ(Convert("excel_cells.xls", scratch),
            "\r\nCells\r\n\r\n" + rows + empty + "1\t\r\n\r\nHidden\r\n\r\n42\t\r\n");
  // An Excel 5 workbook in code page 1251.
  EXPECT_EQ(Convert("excel_biff5.xls", scratch),
            "\r\n\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82\r\n\r\n"
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80\t3.5\t\r\n");
  EXPECT_EQ(Convert("excel_1904.xls", scratch), "\r\nDates\r\n\r\n1-1-04\t3-7-05\t\r\n");
  std::string real = Convert("excel_xlwt.xls", scratch);
  const std::string head =
            "\r\nPrices\r\n\r\nItem\tPrice\tShare\tSince\t\r\nCroissant\t1.20\t25%\t5-17-19\t\r\n"
            "Pain au chocolat\t1.45\t50%\t1-2-20\t\r\nSm\xC3\xB8rrebr\xC3\xB8""d\t6.50\t12%\t12-31-21\t\r\n";
  EXPECT_EQ(real.substr(0, head.size()), head);
  // The long note crosses CONTINUE records and comes out whole.
  std::string note = "A long note: ";
  for (int i = 0; i < 700; ++i) note += "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9""e, ";
  EXPECT_NE(real.find("\r\nNotes\r\n\r\n" + note + "\t\r\nnote 1\t1.5\t\r\n"), std::string::npos);
}

TEST(GralixTest, FilesThatAreNoReadableWorkbookWriteNothing) {
  ScratchFolder scratch;
  vesk::testing::WriteWholeFile(scratch.File("empty.xls"), std::string());
  vesk::testing::WriteWholeFile(scratch.File("text.xls"), std::string("a,b,c\n1,2,3\n"));
  for (const std::string& input :
       {FixturePath("excel_encrypted.xls"), FixturePath("word_fields.doc"), scratch.File("empty.xls"),
        scratch.File("text.xls"), scratch.File("missing.xls")}) {
    std::string out = scratch.File("out.txt");
    auto run = RunProgram({Gralix(), input, out}, scratch);
    EXPECT_EQ(run.exitCode, 0) << input;
    EXPECT_EQ(run.err, input + " is not a valid excel document\n");
    EXPECT_FALSE(FileExists(out)) << input;
  }
  // Without an output name the text goes beside the input.
  std::string copy = scratch.File("book.xls");
  vesk::testing::WriteWholeFile(copy, ReadWholeFile(FixturePath("excel_1904.xls")));
  auto run = RunProgram({Gralix(), copy}, scratch);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(copy + ".txt"), "\r\nDates\r\n\r\n1-1-04\t3-7-05\t\r\n");
}

TEST(GralixTest, HostileAndDamagedWorkbooksEndQuickly) {
  // Four billion strings claimed, CONTINUE records to the end, cells beyond
  // column 255, 3,000 sheets on one BOF, a record running past the stream.
  ScratchFolder scratch;
  auto run = RunProgram({Gralix(), FixturePath("excel_hostile.xls"), scratch.File("h.txt")}, scratch);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_LT(run.seconds, 5.0);
  std::string text = ReadWholeFile(scratch.File("h.txt"));
  EXPECT_NE(text.find("\t1\t1\t1\t1\t1\t1\t\r\nonly\t\r\n"), std::string::npos);
  size_t sheets = 0;
  for (size_t at = 0; (at = text.find("\r\nagain\r\n", at)) != std::string::npos; ++at) ++sheets;
  EXPECT_EQ(sheets, 3000u);

  const std::string original = ReadWholeFile(FixturePath("excel_xlwt.xls"));
  auto copies = vesk::testing::DamagedCopies(original, {100, 512, 1500, 3000, 6000, 9000, 15000}, 7, 16);
  vesk::testing::ExpectEachCopyConvertedOrRefused(Gralix(), "excel", copies);
}

// Cells of the xlwt workbook as xlrd reads them: sheet, row, column, kind
// (1 text, 2 number, 3 date), value and the format index of its XF.
std::vector<std::string> XlrdCells(const std::string& file) {
  std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
      "for s in b.sheets():\n"
      "  for r in range(s.nrows):\n"
      "    for c in range(s.ncols):\n"
      "      x = s.cell(r, c)\n"
      "      if x.ctype in (1, 2, 3):\n"
      "        f = b.xf_list[x.xf_index].format_key\n"
      "        v = x.value if x.ctype == 1 else repr(float(x.value))\n"
      "        print('%s|%d|%d|%d|%s|%d' % (s.name, r, c, x.ctype, v, f))\n";
  ScratchFolder scratch;
  vesk::testing::WriteWholeFile(scratch.File("dump.py"), script);
  auto run = RunProgram({"/usr/bin/python3", scratch.File("dump.py"), file}, scratch);
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(GralixTest, CellsAgreeWithXlrd) {
  if (!FileExists("/usr/bin/python3") ||
      system("/usr/bin/python3 -c 'import xlrd' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-xlrd is not installed";
  }
  std::vector<std::string> expected = XlrdCells(FixturePath("excel_xlwt.xls"));
  ASSERT_GT(expected.size(), 50u);
  ExcelDoc doc;
  ASSERT_EQ(doc.LoadDoc(FixturePath("excel_xlwt.xls").c_str()), 0);
  std::vector<std::string> ours;
  for (const auto& sheet : doc.Sheets()) {
    for (size_t r = 0; r < sheet.rows.size(); ++r) {
      for (size_t c = 0; c < sheet.rows[r].cells.size(); ++c) {
        const ExcelDoc::CellData& cell = sheet.rows[r].cells[c];
        if (cell.record == 0 || cell.record == vesk::gralix::kRecBlank) continue;
        uint32_t format = cell.xf < doc.Formats().size() ? doc.Formats()[cell.xf].format : 0;
        // xlrd tells dates from numbers by their format; both are numbers here.
        bool date = format >= 14 && format <= 22;
        std::ostringstream line;
        line << Utf8(sheet.name) << '|' << r << '|' << c << '|';
        if (cell.hasNumber) {
          char value[40];
          snprintf(value, sizeof value, "%.17g", cell.number);
          line << (date ? 3 : 2) << '|' << value;
        } else {
          std::wstring text = cell.record == vesk::gralix::kRecLabelSst &&
                                      cell.sst < doc.SharedStrings().size()
                                  ? doc.SharedStrings()[cell.sst]
                                  : doc.CellTexts()[cell.text];
          line << 1 << '|' << Utf8(text);
        }
        line << '|' << format;
        ours.push_back(line.str());
      }
    }
  }
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // xlrd prints floats with repr (shortest round trip): compare as numbers.
    std::vector<std::string> a, b;
    std::istringstream sa(ours[i]), sb(expected[i]);
    for (std::string f; std::getline(sa, f, '|');) a.push_back(f);
    for (std::string f; std::getline(sb, f, '|');) b.push_back(f);
    ASSERT_EQ(a.size(), b.size()) << ours[i] << " / " << expected[i];
    if (a[3] != "1") {
      EXPECT_EQ(std::stod(a[4]), std::stod(b[4])) << expected[i];
      a[4] = b[4];
    }
    EXPECT_EQ(a, b) << ours[i] << " / " << expected[i];
  }
}

TEST(GralixTest, TextCellsAgreeWithXls2csv) {
  // xls2csv (catdoc) quotes every cell and ends rows with LF; its numbers
  // ignore the built-in formats ("1.2" where the cell shows 1.20, "0.25" for
  // 25%) and it writes dates in a date form of its own, so only the text
  // cells are compared: each of gralix's text cells is one of its cells.
  if (!FileExists("/usr/bin/xls2csv")) GTEST_SKIP() << "catdoc is not installed";
  ScratchFolder scratch;
  auto run = RunProgram({"/usr/bin/xls2csv", FixturePath("excel_xlwt.xls")}, scratch);
  ASSERT_EQ(run.exitCode, 0);
  ExcelDoc doc;
  ASSERT_EQ(doc.LoadDoc(FixturePath("excel_xlwt.xls").c_str()), 0);
  int compared = 0;
  for (const std::wstring& text : doc.SharedStrings()) {
    EXPECT_NE(run.out.find("\"" + Utf8(text) + "\""), std::string::npos) << Utf8(text);
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

}  // namespace
