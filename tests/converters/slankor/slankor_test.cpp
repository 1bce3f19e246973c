// slankor, the program, on presentations: the text, the command line, bad
// input, and its words beside catppt's.
#include <gtest/gtest.h>

#include "converters/slankor/ppt_doc.h"
#include "tests/converters/support/converter_run.h"

namespace vesk::slankor {
namespace {

using vesk::testing::FileExists;
using vesk::testing::FixturePath;
using vesk::testing::ReadWholeFile;
using vesk::testing::RunProgram;
using vesk::testing::ScratchFolder;

std::string Slankor() { return vesk::testing::PluginPath("slankor"); }

std::string Convert(const std::string& input, const ScratchFolder& scratch) {
  return vesk::testing::ConvertFile(Slankor(), input, scratch);
}

// LibreOffice's export: the master's placeholder texts (slankor asks for
// placeholder text), the header and footer fields ("*"), then each slide
// ("\r\n\r\n" where it begins) with its title, subtitle or outline (lines
// inside one text separated by a bare "\r"), a text box of its own, and the
// notes page's text.
const char kSlidesText[] =
    "Click to edit the title text format\r\n"
    "Click to edit the outline text format\rSecond Outline Level\rThird Outline Level\rFourth Outline Level\r"
    "Fifth Outline Level\rSixth Outline Level\rSeventh Outline Level\r\n"
    "*\r\n*\r\n*\r\n*\r\n*\r\n*\r\n*\r\n"
    "\r\n\r\n"
    "Bakery opening plan\r\n"
    "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e and Stra\xC3\x9F" "e caf\xC3\xA9\r\n"
    "\r\n\r\n"
    "Prices in euro \xE2\x82\xAC\r\n"
    "Baguette costs little\r\xD0\xA5\xD0\xBB\xD0\xB5\xD0\xB1 \xD0\xB8 "
    "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xE3\x83\x91\xE3\x83\xB3\r\n"
    "Loose textbox words\r\n"
    "Speaker reminder: mention the sourdough\r\n";

// As PowerPoint stores text: the slide list's titles and bodies (a byte atom
// with 0x80, the euro sign), the two slides' "\r\n\r\n", the notes' text box;
// the text inside a 0x138A record is not collected.
const char kSlideListText[] =
    "First slide title\r\nBody costs \xE2\x82\xAC 5\r\nSecond title \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\n"
    "\r\n\r\n\r\n\r\n"
    "Notes words\r\n";

TEST(SlankorTest, TextOfPresentations) {
  ScratchFolder scratch;
  EXPECT_EQ(Convert(FixturePath("slides.ppt"), scratch), kSlidesText);
  EXPECT_EQ(Convert(FixturePath("slide_list.ppt"), scratch), kSlideListText);
  // Containers nested thousands deep and a record whose size runs past the
  // stream end the walk without recursing or looping without bound.
  EXPECT_EQ(Convert(FixturePath("ppt_deep.ppt"), scratch), "shallow\r\n");
}

TEST(SlankorTest, CommandLineAndRefusedFiles) {
  ScratchFolder scratch;
  auto usage = RunProgram({Slankor()}, scratch, {}, "./slankor");
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.out, "Usage:\n./slankor filename [output-file]\n");

  const std::string ppt = scratch.File("deck.ppt");
  vesk::testing::WriteWholeFile(ppt, ReadWholeFile(FixturePath("slide_list.ppt")));
  EXPECT_EQ(RunProgram({Slankor(), ppt}, scratch).exitCode, 0);
  EXPECT_EQ(ReadWholeFile(ppt + ".txt"), kSlideListText);

  for (const char* refused : {"ppt_encrypted.ppt", "word_fields.doc", "slides.fodp"}) {
    std::string out = scratch.File("refused.txt");
    auto run = RunProgram({Slankor(), FixturePath(refused), out}, scratch);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, FixturePath(refused) + " is not a valid powerpoint document\n");
    EXPECT_FALSE(FileExists(out)) << refused;
  }
  auto noFolder = RunProgram({Slankor(), ppt, scratch.File("missing/out.txt")}, scratch);
  EXPECT_EQ(noFolder.err, "Could not open " + scratch.File("missing/out.txt") + "\n");
}

TEST(SlankorTest, DamagedFilesEndQuicklyWithTheirLine) {
  vesk::testing::ExpectEachCopyConvertedOrRefused(
      Slankor(), "powerpoint",
      vesk::testing::DamagedCopies(ReadWholeFile(FixturePath("slides.ppt")), {300, 1024, 3000, 8000, 15000}, 5, 12));
}

TEST(PPTDocTest, PlaceholderTextOnlyWhenAskedFor) {
  PPTDoc doc;
  ASSERT_EQ(doc.LoadDoc(FixturePath("slides.ppt").c_str()), 0);
  EXPECT_EQ(doc.currentUser().headerToken, 0xE391C05Fu);
  std::wstring base;
  doc.GetDocumentText(base);
  EXPECT_EQ(base, L"") << "the base's text call gives nothing";
  std::wstring text;
  doc.GetDocumentText(text, false);
  // The master's placeholders go; LibreOffice marks no placeholder on the
  // slides' own shapes, so their text stays.
  EXPECT_EQ(text.find(L"Click to edit"), std::wstring::npos);
  EXPECT_NE(text.find(L"Bakery opening plan"), std::wstring::npos);
  EXPECT_NE(text.find(L"Loose textbox words"), std::wstring::npos);

  ASSERT_EQ(doc.LoadDoc(FixturePath("slide_list.ppt").c_str()), 0);
  EXPECT_EQ(doc.currentUser().userName, L"Olek");
  EXPECT_EQ(doc.currentUser().unicodeUserName, L"Olek");
  EXPECT_EQ(doc.LoadDoc(FixturePath("ppt_encrypted.ppt").c_str()), 1);
}

// slankor's words beside catppt's. catppt reads only the slide list of the
// document (where PowerPoint keeps a copy of titles and bodies): it finds no
// text at all in LibreOffice's files, which keep slide text in the slides'
// own text boxes, and it leaves out notes pages. It also reads one-byte text
// atoms as Latin-1, so the byte 0x80 becomes U+0080 where slankor reads
// Windows-1252 and writes the euro sign. Otherwise both agree word for word.
TEST(SlankorTest, WordsAgreeWithCatppt) {
  if (access("/usr/bin/catppt", X_OK) != 0) GTEST_SKIP() << "catppt is not installed";
  ScratchFolder scratch;
  auto words = [&](const std::vector<std::string>& args) {
    auto run = RunProgram(args, scratch);
    EXPECT_EQ(run.exitCode, 0);
    return vesk::testing::Words(run.out);
  };
  EXPECT_EQ(words({"/usr/bin/catppt", "-d", "utf-8", FixturePath("slides.ppt")}), std::vector<std::string>());
  std::vector<std::string> ours = vesk::testing::Words(Convert(FixturePath("slide_list.ppt"), scratch));
  ASSERT_EQ(ours.back(), "words");
  ours.resize(ours.size() - 2);  // "Notes words", of the notes page
  *std::find(ours.begin(), ours.end(), "\xE2\x82\xAC") = "\xC2\x80";
  EXPECT_EQ(words({"/usr/bin/catppt", "-d", "utf-8", FixturePath("slide_list.ppt")}), ours);
}

}  // namespace
}  // namespace vesk::slankor
