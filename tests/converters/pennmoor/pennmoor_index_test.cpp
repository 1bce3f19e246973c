// pennmoor end to end: `veskctl run` indexes the LibreOffice-made DOCX, XLSX
// and PPTX fixtures with the real VeskEngine, which converts them with the
// program folder's plugins/pennmoor, and the deployed search program, run as
// a CGI program over that index, finds each package by a word of its text.
#include <gtest/gtest.h>
#include <memory>

#include "tests/converters/pennmoor/pennmoor_fixture.h"
#include "tests/indexer/engine/engine_harness.h"

namespace pennmoor_test {
namespace {

class PennmoorIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "pennmoor not built";
    copy_ = std::make_unique<engine_test::ProgramFolderCopy>();
    if (ReadWholeFile(copy_->Folder() + "/scripts/CGI/Quellith.cgi").compare(0, 2, "#!") == 0)
      GTEST_SKIP() << "search program not built";
  }

  std::string Site(const std::string& name) const { return copy_->Root() + "/site/" + name; }

  // The search program's page for a query over the index of the run.
  std::string Query(const std::string& query) {
    int status = -1;
    std::string page = copy_->QuerySearch(query, &status);
    return status == 0 ? page : "search failed: " + page;
  }

  std::unique_ptr<engine_test::ProgramFolderCopy> copy_;
  std::string output_;
};

TEST_F(PennmoorIndexTest, SearchFindsEachPackageByAWordOfItsText) {
  for (const char* name : {"document.docx", "workbook.xlsx", "slides.pptx"})
    fs::copy_file(kFixtures + "/" + name, Site(name));
  // A package that is no Office 2007 file, and a plain ZIP under its name.
  WriteWholeFile(Site("broken.docx"), "PK\3\4 not a package");
  ASSERT_TRUE(WritePackage(Site("plain.pptx"), {{"readme.txt", "zeppelin"}}));
  std::string config = copy_->WriteConfig(
      "office.vcfg", "#USE-UTF8:1\n#PLUGIN_USEMETA:OFFICE|\n#EXTENSIONS_START\n"
                     ".docx|FILETYPE:15\n.xlsx|FILETYPE:15\n.pptx|FILETYPE:15\n#EXTENSIONS_END\n");
  ASSERT_EQ(copy_->RunVeskctl(config, &output_), 0) << output_;
  EXPECT_NE(output_.find("Could not open Office 2007 file (error reading from: " +
                         Site("broken.docx") + ")"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("Could not recognise Office 2007 file format"), std::string::npos)
      << output_;
  struct Case {
    const char* query;
    const char* url;
  } cases[] = {
      {"croissants", "document.docx"},  // the document's heading
      {"chocolat", "document.docx"},    // a table cell
      {"brioche", "workbook.xlsx"},     // a shared string
      {"dough", "slides.pptx"},         // the second slide
      {"p%C3%A2tissi%C3%A8re", "slides.pptx"},
  };
  for (const Case& c : cases) {
    std::string page = Query(c.query);
    EXPECT_NE(page.find(c.url), std::string::npos) << c.query << "\n" << page;
  }
  // With -i the title and description come from the properties, the quotes
  // of the title inside it.
  std::string pages = ReadWholeFile(copy_->Root() + "/out/vesk_pagedata.vdat");
  EXPECT_NE(pages.find("http://localhost/document.docx|Bakery &#34;Cr\xc3\xa8me&#34; price "
                       "list|Prices of the bakery"),
            std::string::npos)
      << pages;
  EXPECT_EQ(Query("zeppelin").find("plain.pptx"), std::string::npos);
  // Nothing of a conversion is left in the output folder.
  for (const std::string& name : ListFolder(copy_->Root() + "/out"))
    EXPECT_EQ(name.find(".xml"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(copy_->Root() + "/out/vesk_plugin.out"));
}

}  // namespace
}  // namespace pennmoor_test
