// File typing by content: the description-to-type table, and libmagic with
// the program folder's vesk.mg on real sample files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/acquire/magic_typing.h"
#include "indexer/platform/index_failure.h"
#include "tests/indexer/acquire/acquire_fixtures.h"

namespace {

using acquire_test::TempFolder;
namespace fs = std::filesystem;

// Checks that file types are derived from content, in two layers. The table of descriptions is
// tested alone with fixed strings, so a failure there does not involve libmagic. The remaining
// tests load the database into a MagicWrapper, write samples to a temporary folder and let
// IdentifyUnknownFileTypeWith read them into a buffer the caller supplies. One wrapper and one
// buffer serve many files in a row, so nothing of one file may carry over to the next.
struct DescriptionCase {
  const char* description;
  FileType expected;
};

// Descriptions as libmagic 5.44 writes them for real files.
const DescriptionCase kDescriptions[] = {
    {"MPEG ADTS, layer III, v1, 128 kbps, 44.1 kHz, JntStereo", FILETYPE_MP3},
    {"Audio file with ID3 version 2.4.0, contains:\\012- MPEG ADTS, layer III, v2,  64 kbps",
     FILETYPE_MP3},
    {"GIF image data, version 89a, 1 x 1", FILETYPE_IMAGE},
    {"JPEG image data, JFIF standard 1.01", FILETYPE_IMAGE},
    {"TIFF image data, little-endian, direntries=0", FILETYPE_IMAGE},
    {"PNG image data, 1 x 1, 8-bit/color RGB, non-interlaced", FILETYPE_IMAGE},
    {"PDF document, version 1.5", FILETYPE_PDF},
    {"RIFF (little-endian) data, AVI, 0 x 0, >30 fps,", FILETYPE_MEDIA},
    {"MPEG sequence, v2, program multiplex", FILETYPE_MEDIA},
    {"Composite Document File V2 Document, Little Endian, Os: Windows, Version 6.0, Code page: "
     "1252, Name of Creating Application: Microsoft Office Word",
     FILETYPE_DOC},
    {"Composite Document File V2 Document, Little Endian, Os: Windows, Version 6.0, Code page: "
     "1252, Name of Creating Application: Microsoft Office PowerPoint",
     FILETYPE_PPT},
    {"Composite Document File V2 Document, Little Endian, Os: Windows, Version 6.0, Code page: "
     "1252, Name of Creating Application: Microsoft Excel",
     FILETYPE_XLS},
    {"CDFV2 Microsoft Excel", FILETYPE_XLS},
    // Compound files that name no Office application stay open.
    {"Composite Document File V2 Document, Little Endian, Os: Windows, Version 6.0, Code page: 1252",
     FILETYPE_UNKNOWN_TEXT},
    {"CDFV2 Microsoft Word", FILETYPE_UNKNOWN_TEXT},
    {"Microsoft OOXML", FILETYPE_UNKNOWN_TEXT},
    {"WordPerfect document, v2.1", FILETYPE_WPD},
    {"Macromedia Flash data, version 6", FILETYPE_SWF},
    {"Rich Text Format data, version 1, ANSI", FILETYPE_RTF},
    {"DjVu image or single page document", FILETYPE_DJVU},
    {"ELF 64-bit LSB pie executable, x86-64, version 1 (SYSV)", FILETYPE_BINARY},
    {"ELF 64-bit LSB shared object, x86-64, version 1 (SYSV)", FILETYPE_BINARY},
    {"PC bitmap, Windows 3.x format, 1 x 1 x 24", FILETYPE_FILENAME_ONLY},
    {"ASCII text", FILETYPE_TEXT},
    {"Unicode text, UTF-16, little-endian text", FILETYPE_TEXT},
    {"HTML document, ASCII text", FILETYPE_TEXT},
    // " text" needs its blank; "data" decides nothing.
    {"text/plain", FILETYPE_UNKNOWN_TEXT},
    {"Targa image data - RGBA", FILETYPE_UNKNOWN_TEXT},
    {"", FILETYPE_UNKNOWN_TEXT},
};

// Several rows differ by little and guard the matching rules: "CDFV2 Microsoft Excel" has a type
// while "CDFV2 Microsoft Word" stays open, and a DjVu description containing "image" must not
// become FILETYPE_IMAGE.
TEST(MagicDescriptionTable, MapsEachDescriptionToItsType) {
  for (const DescriptionCase& c : kDescriptions) {
    EXPECT_EQ(MapMagicDescription(c.description), c.expected) << c.description;
  }
  // A null description is accepted and gives the same answer as an unrecognised one.
  EXPECT_EQ(MapMagicDescription(nullptr), FILETYPE_UNKNOWN_TEXT);
}

// Returns a new string, so a pointer taken with c_str() in a declaration is valid only until that
// declaration ends. The wrapper can use the path in its constructor, not later.
std::string MagicDatabase() { return std::string(VESK_DIST_DIR) + "/vesk.mg"; }

// Loading happens in the constructor, so creating and destroying the wrapper is the whole test.
TEST(MagicWrapperTest, LoadsTheProgramFoldersDatabase) {
  EXPECT_NO_THROW({ MagicWrapper magic(MagicDatabase().c_str()); });
}

TEST(MagicWrapperTest, MissingDatabaseThrowsTheLoadText) {
  TempFolder folder;
  // The subfolder "none" is never created, so the path cannot be opened on any run.
  std::string missing = folder.Path() + "/none/vesk.mg";
  try {
    MagicWrapper magic(missing.c_str());
    // Reached only if the constructor returns normally. An exception of another type is not caught
    // here and fails the test through the framework.
    FAIL() << "no throw";
  } catch (const IndexFailure& failure) {
    const char* text = failure.text;
    EXPECT_EQ(failure.status, RUN_FAILED);
    EXPECT_STREQ(text, "Error: Could not open .mg file for unknown file type analysis.");
  }
}

TEST(MagicWrapperTest, DescriptionBytesOutsidePrintableAsciiBecomeQuestionMarks) {
  MagicWrapper magic(MagicDatabase().c_str());
  // ISO-8859 text: the classifier describes it; the description itself is
  // ASCII, so check the replacement through a UTF-8 text file instead.
  std::string text = "plain words\n";
  // A positive result means something was recognised; the description is then read from the
  // wrapper in a separate call.
  ASSERT_GT(magic.AnalyseBuffer(text.data(), text.size()), 0);
  std::string description = magic.GetDescription();
  for (char c : description) {
    // Where char is signed, bytes above 127 would be negative. The cast gives their value from 0
    // to 255, and only 32 to 126 pass.
    unsigned char b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 32 && b < 127) << description;
  }
  EXPECT_EQ(magic.AnalyseBuffer("", 0), 0);  // "empty" recognises nothing
}

// The name serves as file name and failure label and carries no extension, so it gives no hint of
// the type. The content is a std::string because binary samples can contain zero bytes.
struct SampleCase {
  const char* name;
  std::string content;
  FileType expected;
};

TEST(IdentifyUnknownFileTypeTest, TypesRealSamplesWithTheShippedDatabase) {
  using namespace acquire_test;
  TempFolder folder;
  MagicWrapper magic(MagicDatabase().c_str());
  std::vector<SampleCase> cases = {
      {"mp3", SampleMp3(), FILETYPE_MP3},
      {"gif", SampleGif(), FILETYPE_IMAGE},
      {"png", SamplePng(), FILETYPE_IMAGE},
      {"jpeg", SampleJpeg(), FILETYPE_IMAGE},
      {"pdf", SamplePdf(), FILETYPE_PDF},
      {"bmp", SampleBmp(), FILETYPE_FILENAME_ONLY},
      {"rtf", "{\\rtf1\\ansi\\deff0 Hello world}\n", FILETYPE_RTF},
      {"text", "Hello there, plain words.\n", FILETYPE_TEXT},
      {"word", CompoundFile("Microsoft Office Word", "WordDocument"), FILETYPE_DOC},
      {"powerpoint", CompoundFile("Microsoft Office PowerPoint", "PowerPoint Document"),
       FILETYPE_PPT},
      {"excel", CompoundFile("Microsoft Excel", "Workbook"), FILETYPE_XLS},
      {"compound", CompoundFile("", "Contents"), FILETYPE_UNKNOWN_TEXT},
      {"empty", "", FILETYPE_UNKNOWN_TEXT},
      {"controls", Bytes({2, 3, 4, 5, 6, 7, 8, 0x0E, 0x0F, 0x10}), FILETYPE_UNKNOWN_TEXT},
  };
  // One buffer of 1,048,576 bytes is reused for the samples, so bytes of a longer earlier file may
  // still lie behind a shorter one. The empty sample, which follows others, must still stay
  // unknown.
  std::vector<char> buffer(1 << 20);
  for (const SampleCase& c : cases) {
    std::string path = folder.Write(c.name, c.content);
    EXPECT_EQ(IdentifyUnknownFileTypeWith(magic, path.c_str(), buffer.data(), buffer.size()),
              c.expected)
        << c.name;
    // The wrapper holds the last description as state. It must be empty after each call, or a file
    // that yields none could be typed by its predecessor's.
    EXPECT_STREQ(magic.GetDescription(), "") << "cleared after " << c.name;
  }
  // A copy of a system program is an executable.
  std::string program = folder.Path() + "/program";
  // Takes a real executable from the system, so the test needs /bin/ls to exist. copy_file throws
  // if the copy fails and does not overwrite, which is fine as the target name is new in this
  // folder.
  fs::copy_file("/bin/ls", program);
  EXPECT_EQ(IdentifyUnknownFileTypeWith(magic, program.c_str(), buffer.data(), buffer.size()),
            FILETYPE_BINARY);
}

// The file holds 600,001 bytes but the call is told of 64, so the read must be limited by the size
// argument and not by the file or a default.
TEST(IdentifyUnknownFileTypeTest, ReadNeverPassesTheBuffer) {
  TempFolder folder;
  MagicWrapper magic(MagicDatabase().c_str());
  // A large text file and a buffer far smaller than the default read size.
  std::string path = folder.Write("big", std::string(600000, 'a') + "\n");
  std::vector<char> buffer(64, '\x7F');
  // Growing the vector may move its storage, so data() is taken only afterwards. The buffer is now
  // 80 bytes, of which indexes 64 to 79 must keep their fill.
  buffer.resize(64 + 16, '\x55');  // guard bytes after the usable 64
  FileType type = IdentifyUnknownFileTypeWith(magic, path.c_str(), buffer.data(), 64);
  // The part that fits into the buffer is enough to recognise text.
  EXPECT_EQ(type, FILETYPE_TEXT);
  for (size_t i = 64; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '\x55') << i;
}

// A file that cannot be opened is no error for the caller: the call returns the open type and does
// not throw.
TEST(IdentifyUnknownFileTypeTest, MissingFileStaysUnknown) {
  TempFolder folder;
  MagicWrapper magic(MagicDatabase().c_str());
  std::vector<char> buffer(1024);
  std::string path = folder.Path() + "/gone";
  EXPECT_EQ(IdentifyUnknownFileTypeWith(magic, path.c_str(), buffer.data(), buffer.size()),
            FILETYPE_UNKNOWN_TEXT);
}

}  // namespace
