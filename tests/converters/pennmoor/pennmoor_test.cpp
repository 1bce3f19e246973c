// pennmoor, the real program, on packages: the LibreOffice-made fixtures in
// fixtures/ (made from the flat ODF files beside them with
// `soffice --headless --convert-to docx|xlsx|pptx`) and packages the tests
// write with minizip. Every run is checked for what it leaves in the output
// folder: the output file and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "converters/pennmoor/package_members.h"
#include "tests/converters/pennmoor/pennmoor_fixture.h"

namespace pennmoor_test {
namespace {

// Each test here prepares a package, converts it and compares the exit status, the messages and
// the text written to out/text.out with what is expected. The fixture gives every test its own
// scratch folder: packages lie directly in it and the converter writes into its subfolder out, so
// that anything left behind shows up in a folder listing. Where unzip or docx2txt can supply the
// expected text, the tests compare with those programs instead of a stored copy. The last test
// differs: it links the extraction functions and calls them in its own process, changing the
// current folder to do so.
const std::string kBanner =
    "Office 2007 Plugin for Vesk Search Engine\nV1.0 (build 1002)\n";

// Holds the paths of one test and the steps the tests share. Convert uses the same output path on
// each call, so Output gives the text of the latest successful run; a test that loops over cases
// which may fail has to remove text.out between them, or it could read the text of an earlier
// case.
class PennmoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests list the scratch folder and expect exact contents, which could not hold in the
    // shared /tmp itself.
    ASSERT_NE(folder_.path(), "/tmp");
    out_ = folder_.File("out");
    fs::create_directory(out_);
  }

  // Runs pennmoor on package with output out/text.out; the run must leave
  // only the output file (when it wrote one) in out/.
  RunResult Convert(const std::string& package, const std::string& flags = "") {
    std::vector<std::string> args = {package, out_ + "/text.out"};
    // Empty flags leave the third argument out altogether; passing an empty string would be a
    // different command line.
    if (!flags.empty()) args.push_back(flags);
    RunResult result = RunPennmoor(args, folder_);
    std::vector<std::string> left = ListFolder(out_);
    // A refused package writes no output file, so text.out is taken off the list if it is there,
    // but its absence is not an error here. Whether it should exist is for the calling test to
    // check.
    left.erase(std::remove(left.begin(), left.end(), "text.out"), left.end());
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(left.empty()) << "left in the output folder: " << left.front();
    return result;
  }
  std::string Output() { return ReadWholeFile(out_ + "/text.out"); }

  std::string Package(const std::string& name, const std::vector<Member>& members) {
    std::string path = folder_.File(name);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns a string.
    EXPECT_TRUE(WritePackage(path, members));
    return path;
  }
  static std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

  // The members of a package as `unzip -p` prints them, one after another.
  static std::string Unzip(const std::string& package, const std::string& members) {
    // The package path is quoted for the shell, but the members are not, so that one string can
    // name several members separated by blanks.
    FILE* pipe = popen(("unzip -p '" + package + "' " + members).c_str(), "r");
    std::string data;
    char block[4096];
    // If the pipe cannot be opened or unzip prints nothing, the result is an empty string and no
    // error. A caller that compares with it should first check that it is not empty.
    size_t got;
    while (pipe && (got = fread(block, 1, sizeof(block), pipe)) > 0) data.append(block, got);
    if (pipe) pclose(pipe);
    return data;
  }

  ScratchFolder folder_;
  std::string out_;
};

// The words of a text with the XML entity references it keeps decoded.
std::vector<std::string> Words(std::string text) {
  // The ampersand comes last so that its result is not decoded again as another entity: "&amp;lt;"
  // has no "&lt;" in it during the first pass and ends as "&lt;". With the ampersand first it
  // would end as "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    // The search starts again from the beginning after each replacement. It ends because every
    // replacement makes the text shorter.
    for (size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, strlen(entity), character);
  }
  // Reading with >> splits at any run of white space, so blanks, tabs and line feeds compare as
  // equal separators.
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST_F(PennmoorTest, ExitStatusesAndMessages) {
  std::string plainZip = Package("plain.zip", {{"readme.txt", "just a zip"}});
  std::string word = Package("word.docx", {{"word/document.xml", WordDocument(WordParagraph("x"))}});
  std::string slides = Package("slides.pptx", {{"ppt/slides/slide1.xml", "<a:t>s</a:t>"}});
  std::string book = Package("book.xlsx", {{"xl/sharedStrings.xml", "<si><t>s</t></si>"}});
  std::string garbage = folder_.File("garbage.docx");
  // The bytes start with the signature of a ZIP member header, but no archive directory follows,
  // so a look at the first bytes alone would not refuse the file.
  WriteWholeFile(garbage, "PK\3\4 this is not a zip archive at all");
  std::string truncated = folder_.File("truncated.docx");
  // A ZIP archive keeps its directory at the end, so the first 3000 bytes are intact members
  // without the directory needed to find them.
  WriteWholeFile(truncated, ReadWholeFile(Fixture("document.docx")).substr(0, 3000));
  // One name of 300 bytes serves three cases below: as the package, as the output folder and as
  // the output file. Each has its own message.
  const std::string longName(300, 'n');
  // The status for an output that cannot be written depends on the kind of package and the flags:
  // 1 for a document, 2 for a presentation, and for a workbook 2 with -x but 1 without it, where
  // the strings member itself becomes the output. The case with document.xml as output file is
  // refused because word/document.xml is extracted into the same folder under that bare name.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
    // The folder is non-empty because an empty one could simply be removed or replaced, and the
    // write would then succeed.
    bool blockOutput = false;  // a non-empty folder stands where the output file goes
  } cases[] = {
      {"no arguments", {}, 1, "Usage: "},
      {"one argument", {word}, 1, "Usage: "},
      {"an output path without '/' is refused before the package is opened",
       {folder_.File("missing.docx"), "text.out"}, 4, "has no folder part"},
      {"a package that cannot be opened", {folder_.File("missing.docx"), out_ + "/text.out"}, 1,
       "Cannot open " + folder_.File("missing.docx") + " or " + folder_.File("missing.docx.zip\n")},
      {"a damaged package", {garbage, out_ + "/text.out"}, 1, "Cannot open "},
      {"a package cut short", {truncated, out_ + "/text.out"}, 1, "Cannot open "},
      {"a package name longer than 255 bytes", {folder_.File(longName), out_ + "/text.out"}, 1,
       "the package name is longer than 255 bytes"},
      {"an output folder that does not exist", {word, folder_.File("nowhere/text.out")}, 2,
       "Error changing into " + folder_.File("nowhere") + ", aborting\n"},
      {"an output folder name longer than 255 bytes", {word, "/" + longName + "/text.out"}, 2,
       "the folder name is longer than 255 bytes"},
      {"an output file name longer than 255 bytes", {word, out_ + "/" + longName}, 2,
       "Unable to write to"},
      {"an output file named like a member", {word, out_ + "/document.xml"}, 2,
       "Unable to write to"},
      {"a plain ZIP", {plainZip, out_ + "/text.out"}, 3,
       "file ppt/slides/slide1.xml not found in the zipfile\n"
       "not a valid powerpoint/word/excel 2007 document"},
      {"a document whose output cannot be written", {word, out_ + "/text.out"}, 1,
       "Unable to write to text.out", true},
      {"a presentation whose output cannot be written", {slides, out_ + "/text.out"}, 2,
       "Unable to write to text.out", true},
      {"a workbook whose output cannot be written", {book, out_ + "/text.out", "-x"}, 2,
       "Unable to write to text.out", true},
      {"a workbook whose strings cannot become the output", {book, out_ + "/text.out"}, 1,
       "Unable to write to text.out", true},
      {"a document", {word, out_ + "/text.out"}, 0, "found word 2007 document\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a new folder also clears away the blocking folder of an earlier case.
    fs::remove_all(out_);
    fs::create_directory(out_);
    if (c.blockOutput) {
      fs::create_directories(out_ + "/text.out");
      WriteWholeFile(out_ + "/text.out/x", "");
    }
    // Calls RunPennmoor directly, since Convert fixes the output path and the number of arguments,
    // which are what these cases vary.
    RunResult result = RunPennmoor(c.args, folder_);
    EXPECT_EQ(result.status, c.status) << result.output;
    // rfind with position 0 can match only at the start, so this is a prefix test: the banner
    // comes first even when the arguments are refused.
    EXPECT_EQ(result.output.rfind(kBanner, 0), 0u) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    std::vector<std::string> left = ListFolder(out_);
    std::vector<std::string> expected;
    // In the blocked cases text.out is the folder put there beforehand, so it has to survive.
    // After any other failure the output folder has to be empty, with neither a partial output nor
    // an extracted member in it.
    if (c.blockOutput || c.status == 0) expected = {"text.out"};
    EXPECT_EQ(left, expected);
  }
}

TEST_F(PennmoorTest, DocumentTextMatchesDocx2txt) {
  RunResult result = Convert(Fixture("document.docx"), "-");
  ASSERT_EQ(result.status, 0) << result.output;
  std::string text = Output();
  // Paragraphs and table cells end in line feeds, runs join, tags are blanks;
  // the text keeps the member's entity references and UTF-8 bytes.
  EXPECT_NE(text.find("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e and croissants\n"), std::string::npos);
  EXPECT_NE(text.find("the Grand&apos;Place; the na\xc3\xafve caf\xc3\xa9 serves d\xc3\xa9j\xc3\xa0 vu.\n"),
            std::string::npos);
  // The leading blank is the one a paragraph's start tag leaves.
  EXPECT_NE(text.find(" Pain au chocolat\n"), std::string::npos);
  EXPECT_NE(text.find("Flour &amp; water, tab separated, and bold words.\n"), std::string::npos);
  // docx2txt decodes the entities, writes the tab as a tab and starts lines
  // without the blank that a paragraph's start tag gives here. Neither reads
  // the page header (word/header1.xml). With entities decoded, the words
  // are the same, in the same order.
  RunResult peer = RunProgram("/usr/bin/docx2txt", {Fixture("document.docx"), "-"}, folder_);
  // The comparison needs docx2txt installed at this path; without it the test fails here and is
  // not skipped.
  ASSERT_EQ(peer.status, 0);
  // peer.output holds standard error as well, so a warning from docx2txt would also appear as
  // extra words.
  EXPECT_EQ(Words(text), Words(peer.output));
  EXPECT_EQ(text.find("Running header"), std::string::npos);
}

TEST_F(PennmoorTest, HeadBlockWithTheIFlag) {
  const std::string head =
      "<head>\n<title>Bakery &quot;Cr\xc3\xa8me&quot; price list</title>\n"
      "<meta name=\"description\" content=\"Prices of the bakery&apos;s breads &amp; "
      "pastries\">\n<meta name=\"keywords\" content=\"bread croissant\">\n</head>\n";
  // For a document the added s changes nothing: the head block and the text both come out. Only
  // for workbooks does it drop the sheets.
  for (const char* flags : {"-i", "-is"}) {
    SCOPED_TRACE(flags);
    RunResult result = Convert(Fixture("document.docx"), flags);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("found properties for document\n"), std::string::npos);
    std::string text = Output();
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The search starts behind the head block, so the match has to come from the document's text.
    EXPECT_NE(text.find("Pain au chocolat", head.size()), std::string::npos);
  }
  // text.out still holds the head block of the -is run at this point, so the check also shows that
  // a new run replaces the old output.
  RunResult plain = Convert(Fixture("document.docx"), "-");
  EXPECT_EQ(Output().find("<head>"), std::string::npos);

  // A value with quotes and brackets stays inside its attribute.
  std::string quoted = Package(
      "quoted.docx",
      {{"docProps/core.xml",
        CoreProperties("<dc:creator>Jo \"Bold\" <x></dc:creator><dc:title>A \"B\"</dc:title>")},
       {"word/document.xml", WordDocument(WordParagraph("body"))}});
  ASSERT_EQ(Convert(quoted, "-i").status, 0);
  // The title comes first although the creator stands first in the properties, so the order of the
  // head lines does not follow the member. The final blank comes from the closing tags after the
  // paragraph.
  EXPECT_EQ(Output(), "<head>\n<title>A &quot;B&quot;</title>\n"
                      "<meta name=\"Author\" content=\"Jo &quot;Bold&quot; &lt;x&gt;\">\n"
                      "</head>\nbody\n ");
  // Without properties there is no head block.
  std::string bare = Package("bare.docx", {{"word/document.xml", WordDocument(WordParagraph("b"))}});
  RunResult result = Convert(bare, "-i");
  // Missing properties are reported but do not make the conversion fail.
  ASSERT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("file docProps/core.xml not found in the zipfile\n"),
            std::string::npos);
  EXPECT_EQ(Output(), "b\n ");
}

TEST_F(PennmoorTest, WorkbookStringsAndSheets) {
  const std::string book = Fixture("workbook.xlsx");
  const std::string strings = Unzip(book, "xl/sharedStrings.xml");
  const std::string sheets = Unzip(book, "xl/worksheets/sheet1.xml xl/worksheets/sheet2.xml");
  // Unzip returns an empty string when it fails, and the expected texts below are built from these
  // two, so both are checked before use.
  ASSERT_FALSE(strings.empty());
  ASSERT_FALSE(sheets.empty());
  const std::string head = "<head>\n<title>Stock of the bakery</title>\n</head>\n";
  // The s flag leaves out the sheets, and i puts the head block after the strings and before the
  // sheets. With x the strings are not copied as a member but appear in the cells that use them,
  // so xs leaves nothing to write. Each cell ends in a tab: the row of Baguette and 42 gives
  // "Baguette\t42\t\n".
  struct Case {
    const char* flags;
    std::string output;
  } cases[] = {
      // The copy modes give the members exactly as unzip prints them.
      {"-", strings + sheets},
      {"-s", strings},
      {"-i", strings + head + sheets},
      {"-is", strings + head},
      // Parsed, each sheet's rows end in line feeds and the sheet in one more.
      {"-x", "Name\tCount\t\nBaguette\t42\t\nBrioche dor\xc3\xa9" "e\t7\t\n\n"
             "\xc3\x89" "clair\t13\t\nName\t2.5\t\n\n"},
      {"-xs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RunResult result = Convert(book, c.flags);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Found excel 2007 document\n"), std::string::npos);
    EXPECT_EQ(Output(), c.output);
  }
}

TEST_F(PennmoorTest, SlidesInOrder) {
  const std::string deck = Fixture("slides.pptx");
  RunResult result = Convert(deck, "-");
  ASSERT_EQ(result.status, 0) << result.output;
  // Without x the slides are copied as raw XML, one after another, as the workbook members are.
  EXPECT_EQ(Output(), Unzip(deck, "ppt/slides/slide1.xml ppt/slides/slide2.xml "
                                  "ppt/slides/slide3.xml"));
  ASSERT_EQ(Convert(deck, "-xi").status, 0);
  std::string text = Output();
  // LibreOffice writes the author as the last editor, which is no head line.
  EXPECT_EQ(text.rfind("<head>\n<title>Bakery tour</title>\n</head>\n", 0), 0u);
  size_t first = text.find("First slide: the oven");
  size_t second = text.find("Second slide: the dough");
  size_t third = text.find("Third slide: cr\xc3\xa8me p\xc3\xa2tissi\xc3\xa8re");
  // Checking the third position is enough. npos is the largest value, so if the first or second
  // text were missing, one of the two comparisons below would fail.
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);

  // Slides 1, 2 and 4: the fourth is not reached.
  std::string gap = Package("gap.pptx", {{"ppt/slides/slide1.xml", "<a:t>one</a:t>"},
                                         {"ppt/slides/slide2.xml", "<a:t>two</a:t>"},
                                         {"ppt/slides/slide4.xml", "<a:t>four</a:t>"}});
  ASSERT_EQ(Convert(gap, "-x").status, 0);
  // Slides are looked up by number from 1 until one is missing, so "four" does not appear although
  // it is in the package. The blank after each word comes from its closing tag.
  EXPECT_EQ(Output(), "one two ");
}

TEST_F(PennmoorTest, PackageNameWithoutZipExtension) {
  // The returned path is not used: the converter is given the name without .zip and has to find
  // the file by adding the extension.
  Package("named.zip", {{"word/document.xml", WordDocument(WordParagraph("found"))}});
  RunResult result = Convert(folder_.File("named"), "-");
  ASSERT_EQ(result.status, 0) << result.output;
  // The rest of the message is passed to File along with the name, which puts the folder's path in
  // front of both.
  EXPECT_NE(result.output.find(folder_.File("named.zip opened\n")), std::string::npos);
  EXPECT_EQ(Output(), "found\n ");
}

TEST_F(PennmoorTest, BadMembers) {
  // 100,000 start tags and as many end tags make about 1.1 MB of XML around one word. A parser
  // that called itself for each level could run out of stack here. Run tags leave no blanks, so
  // the output is just "deep".
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<w:r>";
  nested += "<w:t>deep</w:t>";
  for (int i = 0; i < 100000; ++i) nested += "</w:r>";
  // In the first case the tag opened at "<w:r" runs to the next ">", which is that of "</w:p>".
  // All of it counts as one run tag and leaves nothing, not even the paragraph's line feed. The
  // unknown entity and the unfinished tag at the end are kept as text.
  struct Case {
    const char* what;
    std::vector<Member> members;
    int status;
    std::string output;  // the output file, when the status is 0
    std::string message;
  } cases[] = {
      {"XML that is not well-formed",
       {{"word/document.xml", "<w:p><w:t>open <w:r x=\"<<\" <![CDATA[ a</w:p> &bogus; <w:t"}},
       0, "open  &bogus; <w:t", "found word"},
      {"100,000 nested elements", {{"word/document.xml", nested}}, 0, "deep", "found word"},
      {"an empty document member", {{"word/document.xml", ""}}, 0, "", "found word"},
      {"a workbook without sheets", {{"xl/sharedStrings.xml", "<si><t>a</t></si>"}}, 0, "",
       "file xl/worksheets/sheet1.xml not found in the zipfile\n"},
      {"member names are matched exactly",
       {{"WORD/DOCUMENT.XML", "x"}, {"word\\document.xml", "x"}, {"./word/document.xml", "x"}},
       3, "", "not a valid"},
      {"hostile names are never extracted",
       {{"../escape.xml", "x"}, {"/tmp/pennmoor_abs.xml", "x"}, {"word/../../document.xml", "x"},
        {"ppt/slides/../../../slide1.xml", "x"}},
       3, "", "not a valid"},
      {"a folder entry named like a member is not that member",
       {{"word/document.xml/", ""}, {"ppt/slides/slide1.xml", "<a:t>s</a:t>"}}, 0, "s ",
       "found powerpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the name bad.docx, even those that hold a workbook or slides: the kind is
    // found from the members, not from the extension.
    std::string package = Package("bad.docx", c.members);
    RunResult result = Convert(package, "-x");
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    if (c.status == 0) EXPECT_EQ(Output(), c.output);
    // Members are extracted relative to out, so "../escape.xml" would land in the scratch folder.
    // Listing that folder, and not just out, is what would reveal it.
    EXPECT_EQ(ListFolder(folder_.path()), (std::vector<std::string>{"bad.docx", "out"}));
    // An absolute name would land outside the scratch folder, where the listing cannot show it.
    EXPECT_FALSE(fs::exists("/tmp/pennmoor_abs.xml"));
    // Keeps the text of this case from being taken for the output of the next one.
    fs::remove(out_ + "/text.out");
  }
}

TEST_F(PennmoorTest, DamagedPackagesEndWithAStatus) {
  // Cut short or with bytes flipped, a package converts, cannot be opened
  // (1) or has no readable probe member (3); never a crash or a hang.
  for (const char* fixture : {"document.docx", "workbook.xlsx", "slides.pptx"}) {
    std::string original = ReadWholeFile(Fixture(fixture));
    auto copies = vesk::testing::DamagedCopies(
        original, {0, 22, 100, original.size() / 2, original.size() - 22, original.size() - 1},
        22, 12);
    for (const auto& [what, bytes] : copies) {
      SCOPED_TRACE(std::string(fixture) + ", " + what);
      std::string package = folder_.File("damaged.zip");
      WriteWholeFile(package, bytes);
      // With i and x together the run also reads the properties and parses the members, so damage
      // reaches more of the converter than a plain copy would.
      RunResult result = Convert(package, "-ix");
      // Status 2 is left out because it reports trouble with the output, which is in order here. A
      // converter killed by a signal gives -1 and fails as well.
      EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 3)
          << result.status << "\n" << result.output;
      fs::remove(out_ + "/text.out");
    }
  }
}

TEST_F(PennmoorTest, DamagedMemberCountsAsMissing) {
  std::string package = folder_.File("crc.docx");
  // Level 0 stores the member without compression, so its text can be found and changed directly
  // in the bytes of the archive.
  ASSERT_TRUE(WritePackage(package, {{"word/document.xml", WordParagraph("checksum")}}, 0));
  std::string bytes = ReadWholeFile(package);
  size_t at = bytes.find("checksum");
  ASSERT_NE(at, std::string::npos);
  // One letter is exchanged for another, so all sizes and offsets still hold and only the checksum
  // of the member is wrong.
  bytes[at] = 'C';
  WriteWholeFile(package, bytes);
  RunResult result = Convert(package, "-");
  // The checksum is known only after the whole member has been read, so the error comes when the
  // member is closed. The document then counts as not found and, with no workbook or presentation
  // member either, the package is refused as unknown.
  EXPECT_EQ(result.status, 3) << result.output;
  EXPECT_NE(result.output.find("error -105 with zipfile in unzCloseCurrentFile\n"),
            std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(out_ + "/text.out"));
}

TEST_F(PennmoorTest, MembersReplaceLinksInsteadOfWritingThroughThem) {
  std::string victim = folder_.File("victim.txt");
  WriteWholeFile(victim, "keep");
  // The link has the bare name under which word/document.xml is extracted. Opening it for writing
  // would follow the link and overwrite victim.txt.
  fs::create_symlink(victim, out_ + "/document.xml");
  std::string package =
      Package("link.docx", {{"word/document.xml", WordDocument(WordParagraph("mine"))}});
  // Convert also checks that out holds nothing but text.out afterwards, so document.xml has to be
  // gone too.
  ASSERT_EQ(Convert(package, "-").status, 0);
  EXPECT_EQ(Output(), "mine\n ");
  EXPECT_EQ(ReadWholeFile(victim), "keep");
}

TEST_F(PennmoorTest, ZipBombOfTheDocumentIsCut) {
  // 1 GiB of zero bytes in a few MB: extraction stops at the member limit.
  std::string package = folder_.File("bomb.docx");
  // 1,048,576 zero bytes written 1024 times make 1 GiB, while the test itself holds only 1 MiB of
  // them. Level 1 keeps the packing fast.
  ASSERT_TRUE(WritePackage(package, {{"word/document.xml", std::string(1 << 20, '\0'), 1024}}, 1));
  // The clock starts after the package is written, so only the conversion is timed.
  auto start = std::chrono::steady_clock::now();
  RunResult result = Convert(package, "-");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.status, 0) << result.output;
  // The limit is taken from the converter's own header, so the expected message follows when the
  // constant changes. Reaching the limit cuts the member but is no failure.
  EXPECT_NE(result.output.find(" document.xml cut at " + std::to_string(kMaxMemberBytes) +
                               " bytes"), std::string::npos) << result.output;
  EXPECT_EQ(Output(), "");
  EXPECT_LT(seconds, 120) << "a generous bound for a loaded machine";
}

TEST_F(PennmoorTest, ManySheetsEndQuickly) {
  // Finding each numbered member by a scan of the archive's directory made
  // this take minutes; it is one read of the directory.
  const int sheets = 20000;
  std::vector<Member> members = {{"xl/sharedStrings.xml", "<si><t>s</t></si>"}};
  // Sheet n holds the number n in its single cell, so the output shows both which sheets were read
  // and in which order.
  for (int n = 1; n <= sheets; ++n)
    members.push_back({"xl/worksheets/sheet" + std::to_string(n) + ".xml",
                       "<sheetData><row><c><v>" + std::to_string(n) + "</v></c></row></sheetData>"});
  std::string package = Package("many.xlsx", members);
  auto start = std::chrono::steady_clock::now();
  RunResult result = Convert(package, "-x");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(result.status, 0);
  std::string text = Output();
  // Each sheet gives its number, a tab, the line feed of the row and the line feed of the sheet.
  // Sheet 2 directly after sheet 1 also rules out an order by name, in which sheet 10 would come
  // next.
  EXPECT_EQ(text.rfind("1\t\n\n2\t\n\n", 0), 0u);
  // The line feed in front makes sure that 20000 is a whole cell and not the end of a longer
  // number; finding it shows that the last sheet was reached.
  EXPECT_NE(text.find("\n20000\t\n\n"), std::string::npos);
  EXPECT_LT(seconds, 60) << "a generous bound for a loaded machine";
}

TEST_F(PennmoorTest, ExtractionStopsAtTheRunLimit) {
  std::string package = Package("limit.docx", {{"a/one.xml", std::string(100, 'a')},
                                               {"b/two.xml", "b"},
                                               {"c/", ""}});
  unzFile archive = unzOpen64(package.c_str());
  ASSERT_NE(archive, nullptr);
  // Extraction writes into the current folder. That folder belongs to the whole process, so the
  // test leaves out again at the end.
  ASSERT_EQ(chdir(out_.c_str()), 0);
  ExtractedMembers members;
  // The allowance is shared by all steps through members, so their order matters: a/one.xml has
  // 100 bytes, gets the 60 that are left and brings the allowance to 0, which is why b/two.xml is
  // refused although it has only one byte.
  members.bytesLeft = 60;
  // The results told apart here are 0 for a member that was handled, even if cut, 1 for one
  // refused at the limit and 2 for one that is not in the archive.
  struct Step {
    const char* member;
    int result;
    std::string data;  // of the extracted file; absent when empty
  } steps[] = {
      {"a/one.xml", 0, std::string(60, 'a')},  // cut at what the run has left
      {"b/two.xml", 1, ""},                   // refused: nothing left
      {"c/", 0, ""},                          // a folder writes nothing
      {"missing.xml", 2, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.member);
    EXPECT_EQ(do_extract_onefile(archive, step.member, &members), step.result);
    std::string bare = BareMemberName(step.member);
    // A folder entry may have no bare name, and then there is no file to look for.
    if (step.data.empty()) EXPECT_FALSE(!bare.empty() && fs::exists(bare));
    else EXPECT_EQ(ReadWholeFile(bare), step.data);
  }
  // Only the file that was really written is recorded; the refused member, the folder and the
  // missing member are not. RemoveAllMembers can therefore clear the folder from this set.
  EXPECT_EQ(members.names, std::unordered_set<std::string>{"one.xml"});
  RemoveAllMembers(&members);
  EXPECT_TRUE(ListFolder(out_).empty());
  unzClose(archive);
  ASSERT_EQ(chdir(folder_.path().c_str()), 0);
}

}  // namespace
}  // namespace pennmoor_test
