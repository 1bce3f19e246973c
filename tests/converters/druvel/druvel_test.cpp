// druvel, the program, on Word documents: the text, the command line, bad
// input, and its words beside catdoc's.
#include <gtest/gtest.h>

#include <algorithm>

#include "converters/druvel/word_doc.h"
#include "tests/converters/support/cfb_layout.h"
#include "tests/converters/support/converter_run.h"

namespace vesk::druvel {
namespace {

using vesk::testing::FileExists;
using vesk::testing::FixturePath;
using vesk::testing::ReadWholeFile;
using vesk::testing::RunProgram;
using vesk::testing::ScratchFolder;

std::string Druvel() { return vesk::testing::PluginPath("druvel"); }

// druvel's output for fixture (empty when it wrote none).
std::string Convert(const std::string& fixture, const ScratchFolder& scratch,
                    const std::vector<std::string>& env = {}) {
  return vesk::testing::ConvertFile(Druvel(), FixturePath(fixture), scratch, env);
}

const char kFieldsText[] =
    "Opening hours of the bakery\n"
    "Fresh bread every morning.\tCroissants on Sunday.\n"
    "Visit our menu page for prices.\n"
    "This is page 1 of the notes.\n"
    "Accents: cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e, K\xC3\xBC" "che, a\xC3\xB1o, fa\xC3\xA7" "ade, Stra\xC3\x9F" "e, 20 "
    "\xE2\x82\xAC per kilo, na\xC3\xAFve caf\xC3\xA9.\n"
    "Greek: \xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCF\x88\xCF\x89\xCE\xBC\xCE\xAF. "
    "Cyrillic: \xD1\x85\xD0\xBB\xD0\xB5\xD0\xB1 \xD0\xB8 \xD0\xBC\xD0\xB0\xD1\x81\xD0\xBB\xD0\xBE. "
    "Japanese: \xE3\x83\x91\xE3\x83\xB3\xE5\xB1\x8B. Emoji: \xF0\x9F\x8D\x9E bread.\n"
    "Baguette\n2.10\n\nBrioche\n3.40\n\n"
    "Line one\nline two with non breaking and well-known words.\n"
    "Footnote here.\n"
    "\tBaked at dawn.\n\n\n";

TEST(DruvelTest, TextOfWordDocuments) {
  struct Case {
    const char* fixture;
    std::string text;
  };
  const std::vector<Case> cases = {
      // LibreOffice's Word 97 export: a hyperlink and a page-number field keep
      // their results only, table cells end in "\n" and so does each row, the
      // footnote's text follows the main text, and every character is a
      // UTF-16 piece (the emoji as a surrogate pair, written as one character).
      {"word_fields.doc", kFieldsText},
      // The same streams in a compound file of 4,096-byte sectors.
      {"word_fields_v4.doc", kFieldsText},
      // One-byte pieces in Windows-1252 (euro, quotes, the undefined 0x81 and
      // 0x8D as the code points of the same value), a field code dropped and
      // its result kept, a UTF-16 piece between them, cell marks, the
      // non-breaking hyphen (U+2011) and the optional hyphen (a space).
      {"word_ansi.doc",
       "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC" "5 \xE2\x80\x98quoted\xE2\x80\x99 na\xC3\xAFve 1 end\n"
       "\xCE\x94\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1 \xD0\x96\xD1\x83\xD0\xBA \xF0\x9F\x8D\x9E\n"
       "Tail ansi\ncell\n undefined \xC2\x81\xC2\x8D end\xE2\x80\x91 x\n"},
      // Word 6/95: the bytes between fcMin and fcMac in Windows-1252.
      {"word95.doc", "Word six text: gar\xC3\xA7on \xE2\x82\xAC ok\n"},
  };
  ScratchFolder scratch;
  for (const Case& c : cases) EXPECT_EQ(Convert(c.fixture, scratch), c.text) << c.fixture;
}

TEST(DruvelTest, OutputDoesNotDependOnTheLocale) {
  ScratchFolder scratch;
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "en_US.UTF-8", "de_DE.ISO-8859-1"}) {
    EXPECT_EQ(Convert("word_fields.doc", scratch, {"LC_ALL=" + std::string(locale), "LANG="}), kFieldsText)
        << locale;
  }
}

TEST(DruvelTest, CommandLine) {
  ScratchFolder scratch;
  const std::string doc = scratch.File("a.doc");
  vesk::testing::WriteWholeFile(doc, ReadWholeFile(FixturePath("word95.doc")));
  const std::string text = "Word six text: gar\xC3\xA7on \xE2\x82\xAC ok\n";

  auto usage = RunProgram({Druvel()}, scratch, {}, "druvel-as-typed");
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.out, "Usage:\ndruvel-as-typed filename [output-file]\n");

  // Only the input: the output is the input name and ".txt".
  auto alone = RunProgram({Druvel(), doc}, scratch);
  EXPECT_EQ(alone.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(doc + ".txt"), text);

  // A third argument is ignored; an existing output file is truncated.
  vesk::testing::WriteWholeFile(scratch.File("out.txt"), std::string(500, 'x'));
  auto three = RunProgram({Druvel(), doc, scratch.File("out.txt"), scratch.File("third")}, scratch);
  EXPECT_EQ(three.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(scratch.File("out.txt")), text);
  EXPECT_FALSE(FileExists(scratch.File("third")));

  // Output names of 511 bytes are written, of 512 bytes or more refused,
  // never shortened to another name.
  std::string folder = scratch.path();
  while (folder.size() < 400) {
    folder += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  for (size_t length : {511u, 512u, 600u}) {
    std::string out = folder + "/" + std::string(length - folder.size() - 1, 'o');
    ASSERT_EQ(out.size(), length);
    auto run = RunProgram({Druvel(), doc, out}, scratch);
    EXPECT_EQ(run.exitCode, 0);
    if (length < 512) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(ReadWholeFile(out), text);
      std::remove(out.c_str());
    } else {
      EXPECT_EQ(run.err, "Could not open " + out + "\n");
      EXPECT_FALSE(FileExists(out));
      EXPECT_FALSE(FileExists(out.substr(0, 511)));
    }
  }

  auto noFolder = RunProgram({Druvel(), doc, scratch.File("missing/out.txt")}, scratch);
  EXPECT_EQ(noFolder.exitCode, 0);
  EXPECT_EQ(noFolder.err, "Could not open " + scratch.File("missing/out.txt") + "\n");
}

TEST(DruvelTest, DocumentsThatAreNotReadableWordFilesWriteNothing) {
  ScratchFolder scratch;
  vesk::testing::WriteWholeFile(scratch.File("empty.doc"), std::string());
  vesk::testing::WriteWholeFile(scratch.File("text.doc"), std::string("Just some text, not a document\n"));
  const std::vector<std::string> inputs = {
      FixturePath("word_encrypted.doc"),    // encrypted: refused, its text never written
      FixturePath("word_nfib200.doc"),      // a FIB version that is no Word version
      FixturePath("word_wrong_table.doc"),  // the FIB names 1Table, only 0Table is there
      FixturePath("slides.ppt"),            // a compound file without "WordDocument"
      FixturePath("word_fields.fodt"),      // another format under the name
      scratch.File("empty.doc"),
      scratch.File("text.doc"),
      scratch.File("no_such.doc"),
  };
  for (const std::string& input : inputs) {
    std::string out = scratch.File("out.txt");
    auto run = RunProgram({Druvel(), input, out}, scratch);
    EXPECT_EQ(run.exitCode, 0) << input;
    EXPECT_EQ(run.err, input + " is not a valid word document\n");
    EXPECT_FALSE(FileExists(out)) << input;
  }
}

TEST(DruvelTest, PiecesThatOverlapOrLieOutsideTheStreamAreCut) {
  // 3,000 pieces each claim the same 20,000 characters; a reader that took
  // them at their word would write 60 million characters.
  ScratchFolder scratch;
  std::string text = Convert("word_wild_pieces.doc", scratch);
  EXPECT_GT(text.size(), 19000u);
  EXPECT_LT(text.size(), 30000u);
  EXPECT_EQ(text.substr(0, 10), "wild wild ");
}

// Damaged copies of a real document: each gives the text or the "not a
// valid" line, exit status 0, and ends quickly.
TEST(DruvelTest, DamagedFilesEndQuicklyWithTheirLine) {
  const std::string original = ReadWholeFile(FixturePath("word_fields.doc"));
  auto copies = vesk::testing::DamagedCopies(original, {100, 511, 1024, 2048, 4000, 6000, 9000, 11000}, 20, 12);
  std::vector<uint8_t> loop(original.begin(), original.end());
  vesk::testing::CfbLayout loopLayout(&loop);
  loopLayout.SetFat(loopLayout.Entry(loopLayout.Find("WordDocument")).start_sector + 2,
                    loopLayout.Entry(loopLayout.Find("WordDocument")).start_sector);
  copies.push_back({"stream chain loop", std::string(loop.begin(), loop.end())});
  std::vector<uint8_t> huge(original.begin(), original.end());
  vesk::testing::CfbLayout hugeLayout(&huge);
  uint32_t id = hugeLayout.Find("WordDocument");
  auto entry = hugeLayout.Entry(id);
  entry.size = 0xFFFFFF00u;
  hugeLayout.SetEntry(id, entry);
  copies.push_back({"huge stream size", std::string(huge.begin(), huge.end())});
  vesk::testing::ExpectEachCopyConvertedOrRefused(Druvel(), "word", copies);
}

TEST(WordDocTest, LoadResultsAndCharacterFilter) {
  WordDoc doc;
  EXPECT_EQ(doc.LoadDoc(FixturePath("word_encrypted.doc").c_str()), WordDoc::kEncrypted);
  std::wstring text;
  EXPECT_EQ(doc.GetDocumentText(text), 1) << "nothing is loaded";
  EXPECT_EQ(text, L"");
  ASSERT_EQ(doc.LoadDoc(FixturePath("word_ansi.doc").c_str()), 0);
  ASSERT_EQ(doc.pieces().size(), 3u);
  EXPECT_FALSE(doc.pieces()[0].twoByte);
  EXPECT_EQ(doc.pieces()[0].fileOffset, 0x400u) << "fc 0x40000800 holds one-byte text at 0x400";
  EXPECT_TRUE(doc.pieces()[1].twoByte);
  unsigned char table[64];
  int size = 4;
  EXPECT_EQ(doc.GetTableStream(table, &size), 1) << "too small a buffer";
  size = sizeof table;
  EXPECT_EQ(doc.GetTableStream(table, &size), 0);
  EXPECT_EQ(table[0], 2) << "the piece table starts the table stream";

  // The filter: field codes drop out, inner field ends end the outer field.
  struct Case {
    std::u16string chars;
    std::wstring text;
  };
  const std::vector<Case> cases = {
      {u"a \x13 HYPERLINK \"x\" \x14shown\x15 b", L"a shown b"},
      {u"\x13 IF \x13 PAGE \x14" u"1\x15 inner\x14outer\x15", L"1 innerouter"},
      {u"\x13 code\ttab \x15", L"\t"},
      {u"\x07\x0b\x0c\x0d\x0e\x09", L"\n\n\n\n\n\t"},
      {u"x\x01\x02\x08\xFFFFy\x1e\x1f", L"xy\x2011 "},
      {u"\xD83C", L"\xD83C"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    for (char16_t u : c.chars) {
      bytes.push_back(static_cast<uint8_t>(u));
      bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    WordDoc::State state = WordDoc::kOutsideField;
    std::wstring out;
    WordDoc::ProcessPiece(bytes.data(), c.chars.size(), &state, out, true);
    EXPECT_EQ(out, c.text);
  }
}

// druvel's words beside catdoc's on the same documents. The differences are
// the point of the comparison and are listed here: catdoc keeps field codes
// (HYPERLINK "http://example.com/menu", PAGE) where druvel keeps only the
// field's result, and catdoc writes a character beyond U+FFFF (the emoji)
// as two encoded surrogate halves, which is not UTF-8, while druvel writes
// the character. All other words agree, in order.
// word_ansi.doc is left out: catdoc reads its first one-byte piece, then
// takes the UTF-16 piece after it for one-byte text and loses the rest.
TEST(DruvelTest, WordsAgreeWithCatdoc) {
  ScratchFolder scratch;
  if (access("/usr/bin/catdoc", X_OK) != 0) GTEST_SKIP() << "catdoc is not installed";
  struct Case {
    const char* fixture;
    std::vector<std::string> onlyCatdoc;  // each taken out of catdoc's words once
    std::vector<std::string> onlyDruvel;
  };
  const std::vector<Case> cases = {
      {"word_fields.doc", {"HYPERLINK", "http", "example", "com", "menu", "PAGE"}, {"\xF0\x9F\x8D\x9E"}},
      {"word95.doc", {}, {}},
  };
  auto without = [](std::vector<std::string> words, const std::vector<std::string>& drop) {
    for (const std::string& d : drop) {
      auto at = std::find(words.begin(), words.end(), d);
      EXPECT_NE(at, words.end()) << d;
      if (at != words.end()) words.erase(at);
    }
    return words;
  };
  for (const Case& c : cases) {
    auto catdoc = RunProgram({"/usr/bin/catdoc", "-d", "utf-8", "-w", FixturePath(c.fixture)}, scratch);
    ASSERT_EQ(catdoc.exitCode, 0);
    std::vector<std::string> theirs;
    for (const std::string& w : vesk::testing::Words(catdoc.out)) {
      bool surrogates = w.size() >= 2 && static_cast<uint8_t>(w[0]) == 0xED && static_cast<uint8_t>(w[1]) >= 0xA0;
      if (!surrogates) theirs.push_back(w);
    }
    EXPECT_EQ(without(vesk::testing::Words(Convert(c.fixture, scratch)), c.onlyDruvel),
              without(theirs, c.onlyCatdoc))
        << c.fixture;
  }
}

}  // namespace
}  // namespace vesk::druvel
