// The XML text helpers of pennmoor on member bytes held in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converters/pennmoor/office_xml.h"

namespace {

// Collects what a helper writes to a FILE*.
class Capture {
 public:
  // The stream is opened on the addresses of data_ and size_, so both must be initialized first.
  // They are, because they are declared before file_; declared after it, their null and zero would
  // overwrite what open_memstream had stored.
  Capture() : file_(open_memstream(&data_, &size_)) {}
  // The stream may still flush into or move its buffer while it closes, so fclose comes before
  // free. The buffer belongs to the caller from then on, and free(nullptr) does nothing if the
  // stream never opened.
  ~Capture() {
    if (file_) fclose(file_);
    free(data_);
  }
  FILE* file() { return file_; }
  std::string Text() {
    // open_memstream brings data_ and size_ up to date only on a flush or a close, so without this
    // the two could be stale or still null.
    fflush(file_);
    // Built from the size rather than up to a NUL, so a zero byte a helper writes would show up in
    // the comparison.
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

// The filter takes a mutable buffer, so the argument is a copy of its own and the caller's case
// data stays as it was.
std::string Stripped(std::string xml) {
  Capture out;
  WriteStrippedText(&xml[0], xml.size(), out.file());
  return out.Text();
}

// By value for the same reason as in Stripped: reading an element out of the head block overwrites
// it in the buffer.
std::string MetaHead(std::string xml) {
  Capture out;
  WriteMetaHead(&xml[0], xml.size(), out.file());
  return out.Text();
}

std::string Cells(const std::string& sheet, const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The table only borrows these pointers from strings, which must outlive the call. That is why
  // FreeStringTable is not called on it: neither the array nor the texts were allocated by the
  // parser.
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  StringTable table;
  table.strings = pointers.data();
  table.count = static_cast<int>(pointers.size());
  Capture out;
  WriteExcelCells(sheet.data(), sheet.size(), table, out.file());
  return out.Text();
}

std::vector<std::string> Strings(const std::string& xml) {
  StringTable table;
  EXPECT_EQ(ParseStringTableBuffer(xml.data(), xml.size(), &table), 1);
  // Copies every entry into a std::string before the table is freed; the pointers must not be used
  // after FreeStringTable.
  std::vector<std::string> strings(table.strings, table.strings + table.count);
  FreeStringTable(&table);
  return strings;
}

TEST(PennmoorXml, StripsDocumentAndSlideMarkup) {
  struct Case {
    const char* what;
    std::string xml;
    std::string text;
  } cases[] = {
      {"runs join, paragraph ends become line feeds, the next tag a blank",
       "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>World</w:t></w:r></w:p>",
       "Hello\n World\n"},
      {"a tab element between runs is a blank",
       "<w:r><w:t>a</w:t></w:r><w:tab/><w:r><w:t>b</w:t></w:r>", "a b"},
      {"a table tag is not a text tag", "<w:tbl><w:tr><w:tc><w:t>x</w:t></w:tc></w:tr></w:tbl>",
       "x "},
      {"a text element with attributes joins", "<w:t xml:space=\"preserve\">a </w:t><w:t>b</w:t>",
       "a b"},
      {"slide tags are blanks", "<p:sld><a:p><a:r><a:t>One</a:t></a:r></a:p><a:t>Two</a:t></p:sld>",
       "One Two "},
      {"entities and UTF-8 are kept", "<w:t>Cr\xc3\xa8me &amp; caf\xc3\xa9</w:t>",
       "Cr\xc3\xa8me &amp; caf\xc3\xa9"},
      {"an unclosed tag stays text", "<w:t>a</w:t><w:r b", "a<w:r b"},
      {"a lone < stays", "a < b", "a < b"},
      {"CDATA is one tag up to its first >", "x<![CDATA[ if a < b ]]>y", "x y"},
      {"text stops at a NUL byte", std::string("<w:t>a</w:t>\0<w:t>b</w:t>", 25), "a"},
  };
  // A run of tags gives at most one blank and leading tags give none, hence "x " for the table
  // case. In the NUL case the length 25 is 12 + 1 + 12 bytes; without it the std::string
  // constructor itself would stop at the NUL and the filter would never see one.
  for (const Case& c : cases) EXPECT_EQ(Stripped(c.xml), c.text) << c.what;
}

TEST(PennmoorXml, HostileMarkupEndsInLinearTime) {
  // Each of these made a rescanning filter quadratic; at these sizes that
  // would take minutes, linear it takes milliseconds.
  const size_t n = 100000;
  // 100000 start tags, one text and 100000 end tags: no blank may appear for the runs, so only the
  // text is left.
  std::string nested;
  for (size_t i = 0; i < n; ++i) nested += "<w:r>";
  nested += "<w:t>deep</w:t>";
  for (size_t i = 0; i < n; ++i) nested += "</w:r>";
  EXPECT_EQ(Stripped(nested), "deep");
  // No < here ever meets a >, so all 400000 bytes have to come back unchanged. Searching ahead
  // from each one to the end of the input would be the quadratic case.
  EXPECT_EQ(Stripped(std::string(4 * n, '<')), std::string(4 * n, '<'));
  std::string unclosed;
  for (size_t i = 0; i < n; ++i) unclosed += "<w:t ";
  EXPECT_EQ(Stripped(unclosed), unclosed);
  // One start tag of more than 800000 bytes: its length must neither cut it nor let a part of the
  // attribute through as text.
  std::string hugeAttribute = "<w:t a=\"" + std::string(8 * n, 'v') + "\">x</w:t>";
  EXPECT_EQ(Stripped(hugeAttribute), "x");
  std::string cells = "<sheetData><row>";
  for (size_t i = 0; i < n; ++i) cells += "<c t=\"s\">";
  cells += "<v>0</v></c></row></sheetData>";
  // Every one of the n cell starts is answered with the single value that follows them all: "s"
  // and a tab are 2 bytes per cell, and the row's line feed adds 1, so 200001 bytes in total.
  EXPECT_EQ(Cells(cells, {"s"}).size(), 2 * n + 1);
  std::string items;
  for (size_t i = 0; i < n; ++i) items += "<si><t>";
  // With no end tag anywhere, the first item takes the rest of the input, so one string comes out
  // and not 100000.
  EXPECT_EQ(Strings(items).size(), 1u);
}

TEST(PennmoorXml, MetaHeadBlock) {
  struct Case {
    const char* what;
    std::string core;
    std::string head;
  } cases[] = {
      {"title and keywords, no description",
       "<dc:title>Prices</dc:title><cp:keywords>bread, rye</cp:keywords>",
       "<head>\n<title>Prices</title>\n<meta name=\"keywords\" content=\"bread, rye\">\n"
       "</head>\n"},
      {"all four, in the block's order",
       "<cp:keywords>k</cp:keywords><dc:creator>Anouk</dc:creator>"
       "<dc:description>about</dc:description><dc:title>T</dc:title>",
       "<head>\n<title>T</title>\n<meta name=\"description\" content=\"about\">\n"
       "<meta name=\"Author\" content=\"Anouk\">\n<meta name=\"keywords\" content=\"k\">\n"
       "</head>\n"},
      {"a quote or a bracket cannot end the attribute or the title",
       "<dc:title>a</title><x>\"</dc:title><dc:creator>Jo \"X\" <b></dc:creator>",
       "<head>\n<title>a&lt;/title&gt;&lt;x&gt;&quot;</title>\n"
       "<meta name=\"Author\" content=\"Jo &quot;X&quot; &lt;b&gt;\">\n</head>\n"},
      {"empty values and short elements leave their lines out",
       "<dc:title></dc:title><dc:creator/>", "<head>\n</head>\n"},
      {"an end tag before the start tag", "</dc:title><dc:title>x", "<head>\n</head>\n"},
      {"a tab disappears, line breaks are blanks",
       "<dc:title>a\tb\nc\r\nd</dc:title>", "<head>\n<title>ab c  d</title>\n</head>\n"},
  };
  // The order of the output lines is fixed by the block and not by the order of the elements in
  // the input. Each line break byte becomes a blank of its own, so "c\r\nd" gives two blanks
  // between c and d.
  for (const Case& c : cases) EXPECT_EQ(MetaHead(c.core), c.head) << c.what;
}

TEST(PennmoorXml, TagContentIsCutToItsBuffer) {
  std::string xml = "<dc:title>" + std::string(600, 'T') + "</dc:title>rest";
  char out[512];
  // The start tag is passed without its closing bracket. Of the 600 letters 511 fit, since the
  // last of the 512 bytes holds the terminating NUL, and the return value counts the letters
  // copied.
  EXPECT_EQ(GetTagContent(&xml[0], xml.size(), "<dc:title", "</dc:title>", out, sizeof(out)),
            511u);
  EXPECT_EQ(std::string(out), std::string(511, 'T'));
  EXPECT_EQ(xml.substr(xml.size() - 4), "rest");
  // The whole element is overwritten with the byte 1, including the letters that did not fit: 10 +
  // 600 + 11 = 621 bytes, which is exactly where "rest" begins. The buffer keeps its length.
  EXPECT_EQ(xml.find_first_not_of('\1'), xml.size() - 4) << "the element is blanked";
  // The head block shows the same limit of 511 letters for a title.
  EXPECT_EQ(MetaHead("<dc:title>" + std::string(600, 'T') + "</dc:title>"),
            "<head>\n<title>" + std::string(511, 'T') + "</title>\n</head>\n");
}

TEST(PennmoorXml, WorksheetCells) {
  // Cells of type s refer to these by position: 0 is Name and 1 is Count, so 2 is the first index
  // outside the list.
  const std::vector<std::string> strings = {"Name", "Count"};
  struct Case {
    const char* what;
    std::string sheet;
    std::string text;
  } cases[] = {
      {"shared string, number, empty cell",
       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>42</v></c>"
       "<c r=\"C1\"/></row></sheetData>",
       "Name\t42\t\t\n"},
      {"indexes outside the list write only the tab",
       "<sheetData><row><c t=\"s\"><v>2</v></c><c t=\"s\"><v>-1</v></c>"
       "<c t=\"s\"><v>99999999999999999999</v></c><c t=\"s\"><v>0x1</v></c></row></sheetData>",
       "\t\t\tCount\t\n"},
      {"a cell without a value ends its row",
       "<sheetData><row><c><v>1</v></c><c><f>A1</f></c><c><v>3</v></c></row>"
       "<row><c><v>4</v></c></row></sheetData>",
       "1\t\n4\t\n"},
      {"a row without cells ends the sheet",
       "<sheetData><row><c><v>1</v></c></row><row></row><row><c><v>2</v></c></row></sheetData>",
       "1\t\n"},
      {"rows after the sheet data are not read",
       "<sheetData><row><c><v>1</v></c></row></sheetData><row><c><v>2</v></c></row>", "1\t\n"},
      {"a long value and a long start tag are whole",
       "<sheetData><row><c r=\"A1\" s=\"" + std::string(100, '1') + "\" t=\"s\"><v>1</v></c>"
       "<c><v>" + std::string(300, '9') + "</v></c></row></sheetData>",
       "Count\t" + std::string(300, '9') + "\t\n"},
      {"a sheet cut short keeps its complete rows",
       "<sheetData><row><c><v>1</v></c></row><row><c><v>2", "1\t\n"},
  };
  // In the index case 2, -1 and the twenty-digit number each leave just their tab, while "0x1" is
  // read as hexadecimal 1 and gives Count.
  for (const Case& c : cases) EXPECT_EQ(Cells(c.sheet, strings), c.text) << c.what;
}

TEST(PennmoorXml, SharedStrings) {
  struct Case {
    const char* what;
    std::string xml;
    std::vector<std::string> strings;
  } cases[] = {
      {"plain items", "<sst><si><t>Name</t></si><si><t xml:space=\"preserve\"> a </t></si></sst>",
       {"Name", " a "}},
      {"formatted runs make one string, phonetic runs are left out",
       "<si><r><rPr><b/></rPr><t>Hel</t></r><r><t>lo</t></r><rPh sb=\"0\"><t>ph</t></rPh></si>"
       "<si><t>next</t></si>",
       {"Hello", "next"}},
      {"empty items keep their place", "<si/><si><t/></si><si><t>x</t></si>", {"", "", "x"}},
      {"an unclosed last item", "<si><t>a</t></si><si><t>b", {"a", ""}},
  };
  // Empty and unclosed items must still yield an entry, because cells find their string by
  // position and one dropped item would shift all that follow.
  for (const Case& c : cases) EXPECT_EQ(Strings(c.xml), c.strings) << c.what;
  std::string many;
  // Enough items to make the table grow while it is being filled; each text equals its index, so a
  // lost or moved entry shows.
  for (int i = 0; i < 2500; ++i) many += "<si><t>" + std::to_string(i) + "</t></si>";
  std::vector<std::string> grown = Strings(many);
  // ASSERT rather than EXPECT, since the next line indexes the last element and must not run on a
  // shorter list.
  ASSERT_EQ(grown.size(), 2500u);
  EXPECT_EQ(grown[2499], "2499");
}

}  // namespace
