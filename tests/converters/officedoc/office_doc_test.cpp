// OfficeDoc's property sets and the shared character conversions.
#include "converters/officedoc/office_doc.h"

#include <gtest/gtest.h>

#include "converters/officedoc/code_page.h"
#include "tests/converters/support/converter_run.h"

namespace vesk::officedoc {
namespace {

// A property-set stream with one set of the given properties, each
// (id, type, value bytes).
struct Property {
  // What an id means depends on the set: 15 is the word count in the summary but the company in
  // the document summary.
  uint32_t id;
  // 2 is a 16-bit integer, 3 a 32-bit one, 30 a counted byte string; 0x1000 added makes a vector
  // of the type.
  uint32_t type;
  // Holds neither the type word nor padding; PropertyStream adds both.
  std::string value;
};

void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}

// The count includes the closing zero: "Ana" becomes 4, the three letters and a zero byte.
std::string Lpstr(const std::string& text) {
  std::string v;
  Put32(&v, static_cast<uint32_t>(text.size() + 1));
  return v + text + '\0';
}

std::string U32(uint32_t value) {
  std::string v;
  Put32(&v, value);
  return v;
}

std::string PropertyStream(const std::vector<Property>& props, uint16_t version = 0, uint32_t setOffset = 48) {
  std::string set;
  // Value offsets count from the start of the set, past its size and count words and 8 index bytes
  // per property: with two properties the first value is at 24.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(props.size());
  std::string values;
  std::string index;
  for (const Property& p : props) {
    Put32(&index, p.id);
    // The offset must be taken before this property's type and value are appended, as it is the
    // current length of the values that places it.
    Put32(&index, offset + static_cast<uint32_t>(values.size()));
    Put32(&values, p.type);
    values += p.value;
    while (values.size() % 4) values.push_back('\0');
  }
  Put32(&set, 8 + static_cast<uint32_t>(index.size() + values.size()));
  Put32(&set, static_cast<uint32_t>(props.size()));
  set += index + values;
  std::string s = "\xFE\xFF";
  s.push_back(static_cast<char>(version));
  s.push_back('\0');
  Put32(&s, 0x00020006);      // system identifier
  s += std::string(16, '\0');  // class id
  Put32(&s, 1);               // one set
  // Both kinds of summary are built with this same format id, so the function called, not the id,
  // decides what the property numbers mean.
  s += std::string(16, '\x11');
  Put32(&s, setOffset);
  // The header is 28 bytes, and the format id and offset bring it to 48, so this changes nothing
  // by default. For 52 it adds four zero bytes, which keeps the stored offset true to where the
  // set really starts.
  s.resize(setOffset, '\0');
  return s + set;
}

// The result code is dropped: a refused stream shows up as a record whose fields are still empty.
SummaryInfo Summary(const std::string& stream) {
  SummaryInfo info;
  OfficeDoc::ReadSummaryInfo(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &info);
  return info;
}

// The length is given because the bytes contain zeros, at which a plain literal would end. Low
// byte first, E4 04 is 0x04E4 = 1252 and E9 FD is 0xFDE9 = 65001.
const std::string kCodePage1252 = std::string("\xE4\x04\0\0", 4);
const std::string kCodePage1251 = std::string("\xE3\x04\0\0", 4);
const std::string kCodePageUtf8 = std::string("\xE9\xFD\0\0", 4);

TEST(OfficeDocTest, SummaryPropertiesAreReadInListOrder) {
  struct Case {
    const char* what;
    std::string stream;
    std::wstring title, author, lastAuthor;
    uint32_t wordCount;
  };
  // The type mismatch is tried in both directions, a number as the title and a text as the word
  // count. The text that runs past the set claims 0x7FFFFFFF bytes where three follow.
  const std::vector<Case> cases = {
      {"author and last author are separate fields",
       PropertyStream({{1, 2, kCodePage1252}, {4, 30, Lpstr("Ana")}, {8, 30, Lpstr("Olek")}, {15, 3, U32(42)}}),
       L"", L"Ana", L"Olek", 42},
      {"text in code page 1251",
       PropertyStream({{1, 2, kCodePage1251}, {2, 30, Lpstr("\xF5\xEB\xE5\xE1")}}), L"\x0445\x043B\x0435\x0431",
       L"", L"", 0},
      {"text in UTF-8", PropertyStream({{1, 2, kCodePageUtf8}, {2, 30, Lpstr("cr\xC3\xA8me")}}), L"cr\xE8me", L"",
       L"", 0},
      {"a title before the code page is converted with none and stays empty",
       PropertyStream({{2, 30, Lpstr("Early")}, {1, 2, kCodePage1252}, {4, 30, Lpstr("Late")}}), L"", L"Late", L"",
       0},
      {"a value of another type gives an empty field",
       PropertyStream({{1, 2, kCodePage1252}, {2, 3, U32(7)}, {15, 30, Lpstr("x")}}), L"", L"", L"", 0},
      {"version 1 is ignored", PropertyStream({{1, 2, kCodePage1252}, {4, 30, Lpstr("Ana")}}, 1), L"", L"", L"", 0},
      {"a set at offset 52 is ignored", PropertyStream({{1, 2, kCodePage1252}, {4, 30, Lpstr("Ana")}}, 0, 52), L"",
       L"", L"", 0},
      {"a text running past the set is skipped",
       PropertyStream({{1, 2, kCodePage1252}, {4, 30, U32(0x7FFFFFFF) + "Ana"}}), L"", L"", L"", 0},
  };
  for (const Case& c : cases) {
    SummaryInfo s = Summary(c.stream);
    EXPECT_EQ(s.title, c.title) << c.what;
    EXPECT_EQ(s.author, c.author) << c.what;
    EXPECT_EQ(s.lastAuthor, c.lastAuthor) << c.what;
    EXPECT_EQ(s.wordCount, c.wordCount) << c.what;
  }
  // Every cut of a sound stream is read or refused without reading outside it.
  std::string sound = cases[0].stream;
  // No fields are compared, since a cut stream may still yield some of its properties.
  for (size_t n = 0; n < sound.size(); ++n) Summary(sound.substr(0, n));
  EXPECT_EQ(Summary(std::string(2000, 'a')).author, L"");
}

TEST(OfficeDocTest, LongPropertyTextsAreCut) {
  SummaryInfo s = Summary(PropertyStream({{1, 2, kCodePage1252}, {5, 30, Lpstr(std::string(3000, 'k'))}}));
  EXPECT_EQ(s.keywords, std::wstring(kMaxPropertyTextLength, L'k'));
}

TEST(OfficeDocTest, DocumentSummaryHeadingPairsAndCounts) {
  std::string pairs;
  // The vector counts variants, not pairs, and each variant carries its own type word. "Title"
  // takes 4 + 6 = 10 bytes with no padding after it, so the next type word is expected directly
  // behind the text.
  Put32(&pairs, 2);  // one pair: two variants
  Put32(&pairs, 30);
  pairs += Lpstr("Title");
  Put32(&pairs, 3);
  Put32(&pairs, 1);
  std::string titles;
  // The elements of a 0x101E vector are plain strings, so unlike the pairs above they have no type
  // word each.
  Put32(&titles, 1);
  titles += Lpstr("Opening hours");
  std::string stream = PropertyStream(
      {{1, 2, kCodePage1252}, {15, 30, Lpstr("Bakery Ltd")}, {7, 3, U32(12)}, {12, 0x100C, pairs}, {13, 0x101E, titles}});
  DocumentSummaryInfo d;
  ASSERT_EQ(OfficeDoc::ReadDocumentSummaryInfo(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &d), 0);
  EXPECT_EQ(d.company, L"Bakery Ltd");
  EXPECT_EQ(d.slideCount, 12u);
  ASSERT_EQ(d.headingPairs.size(), 1u);
  EXPECT_EQ(d.headingPairs[0].heading, L"Title");
  EXPECT_EQ(d.headingPairs[0].partCount, 1);
  ASSERT_EQ(d.partTitles.size(), 1u);
  EXPECT_EQ(d.partTitles[0], L"Opening hours");
}

TEST(OfficeDocTest, LoadsDocumentsAndTheirProperties) {
  OfficeDoc doc;
  ASSERT_EQ(doc.LoadDoc(vesk::testing::FixturePath("word_fields.doc").c_str()), 0);
  SummaryInfo s;
  doc.GetSummaryInfo(s);
  EXPECT_EQ(s.title, L"Bakery notes");
  EXPECT_EQ(s.author, L"Ana Lindqvist");
  EXPECT_EQ(s.lastAuthor, L"Olek Brandt");
  // OfficeDoc itself reports success without touching the caller's string.
  std::wstring text = L"kept";
  EXPECT_EQ(doc.GetDocumentText(text), 0);
  EXPECT_EQ(text, L"kept");
  doc.CloseDoc();
  // The record still holds the values read before the close, so an empty title shows that they are
  // overwritten.
  doc.GetSummaryInfo(s);
  EXPECT_EQ(s.title, L"");
  // Closing twice is allowed, and the object can load again afterwards.
  doc.CloseDoc();

  // A document without property streams loads with both records empty.
  ASSERT_EQ(doc.LoadDoc(vesk::testing::FixturePath("word95.doc").c_str()), 0);
  doc.GetSummaryInfo(s);
  DocumentSummaryInfo d;
  doc.GetDocSummaryInfo(d);
  EXPECT_EQ(s.codePage, 0);
  EXPECT_EQ(d.company, L"");

  for (const char* notCompound : {"word_fields.fodt", "no_such_file.doc"}) {
    EXPECT_EQ(doc.LoadDoc(vesk::testing::FixturePath(notCompound).c_str()), 1) << notCompound;
  }
  EXPECT_EQ(doc.LoadDocFromMemory({}), 1);
  // The same object loads a sound file after three failed attempts.
  EXPECT_EQ(doc.LoadDocFromMemory(vesk::testing::ReadFixture("slides.ppt")), 0);
}

TEST(CodePageTest, BytesToWideCharacters) {
  // The five bytes that code page 1252 leaves unassigned, such as 0x81, keep their own value. The
  // zero byte is kept too, whereas Utf16ToWide below stops at a zero unit and drops the B.
  const uint8_t high[] = {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F, 0xE9, 0x00, 0x41};
  EXPECT_EQ(AnsiToWide(high, sizeof high), std::wstring(L"\x20AC\x81\x8D\x8F\x90\x9D\x178\xE9", 8) + L'\0' + L"A");
  const uint8_t utf16[] = {0x41, 0x00, 0x3D, 0xD8, 0x5E, 0xDF, 0x00, 0x00, 0x42, 0x00};
  EXPECT_EQ(Utf16ToWide(utf16, 5), L"A\xD83D\xDF5E");
  struct Case {
    std::string bytes;
    uint32_t codePage;
    std::wstring text;
  };
  // A broken sequence costs one U+FFFD for each bad byte and reading goes on after it: the space
  // behind C3 survives, and ED A0 80, an encoded surrogate, gives three. Code pages 0 and 65535
  // give no text at all.
  const std::vector<Case> cases = {
      {"\xF5\xEB\xE5\xE1", 1251, L"\x0445\x043B\x0435\x0431"},
      {"\xE1\xF1\xF4\xEF\xF2", 1253, L"\x03B1\x03C1\x03C4\x03BF\x03C2"},
      {"\x80 \xE9", 1252, L"\x20AC \xE9"},
      {"caf\xC3\xA9 \xF0\x9F\x8D\x9E", 65001, L"caf\xE9 \x1F35E"},
      {"bad \xC3 \xED\xA0\x80 \xF8", 65001, L"bad \xFFFD \xFFFD\xFFFD\xFFFD \xFFFD"},
      {std::string("ab\0cd", 5), 1251, L"ab"},
      {"text", 0, L""},
      {"text", 65535, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiByteToWide(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.codePage), c.text)
        << c.bytes << " in " << c.codePage;
  }
}

TEST(CodePageTest, WideTextToUtf8) {
  struct Case {
    std::wstring text;
    std::string utf8;
  };
  // Both forms of a character beyond U+FFFF are accepted: D83C DF5E combines to 0x10000 + 0x3C *
  // 0x400 + 0x35E = 0x1F35E, the same as the single wide character. 0x110000 is the first value
  // past the Unicode range. One literal is split because the b would otherwise be read as another
  // hex digit.
  const std::vector<Case> cases = {
      {L"plain", "plain"},
      {L"cr\xE8me \x20AC \x2011", "cr\xC3\xA8me \xE2\x82\xAC \xE2\x80\x91"},
      {L"\xD83C\xDF5E", "\xF0\x9F\x8D\x9E"},                         // a pair is one character
      {L"a\xD83C" L"b", "a\xEF\xBF\xBD" "b"},                        // lone high surrogate
      {L"\xDF5E\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // low before high
      {L"end\xD83C", "end\xEF\xBF\xBD"},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {L"\x1F35E", "\xF0\x9F\x8D\x9E"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.text), c.utf8);
}

}  // namespace
}  // namespace vesk::officedoc
