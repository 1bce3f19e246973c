// The OLE2 converters end to end: `veskctl run` indexes Word, PowerPoint and
// Excel files with the real VeskEngine, which converts them with the program
// folder's plugins/druvel, slankor and gralix, and the deployed search
// program, run as a CGI program over that index, finds each file by a word
// of its text. A workbook the converter refuses is skipped with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/indexer/engine/engine_harness.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return std::string(VESK_SOURCE_DIR) + "/tests/converters/fixtures/" + name;
}

TEST(Ole2IndexTest, SearchFindsEachDocumentByAWordOfItsText) {
  for (const char* program : {"druvel", "slankor", "gralix"}) {
    if (!fs::exists(fs::path(VESK_DIST_DIR) / "plugins" / program)) {
      GTEST_SKIP() << program << " not built";
    }
  }
  engine_test::ProgramFolderCopy copy;
  for (const char* name :
       {"word_fields.doc", "slides.ppt", "excel_xlwt.xls", "excel_cells.xls", "excel_encrypted.xls"}) {
    fs::copy_file(Fixture(name), copy.Root() + "/site/" + name);
  }
  std::string config = copy.WriteConfig(
      "ole2.vcfg", "#USE-UTF8:1\n#EXTENSIONS_START\n.doc\n.ppt\n.xls\n#EXTENSIONS_END\n");
  std::string output;
  ASSERT_EQ(copy.RunVeskctl(config, &output), 0) << output;
  EXPECT_NE(output.find("Skipping " + copy.Root() + "/site/excel_encrypted.xls (No text found)"),
            std::string::npos)
      << output;
  struct Case {
    const char* query;
    const char* file;
  } cases[] = {
      {"croissants", "word_fields.doc"},       // Word body text
      {"fa%C3%A7ade", "word_fields.doc"},      // accented Word text
      {"sourdough", "slides.ppt"},             // a notes page
      {"baguette", "slides.ppt"},              // a slide
      {"sm%C3%B8rrebr%C3%B8d", "excel_xlwt.xls"},  // a shared string
      {"joined", "excel_cells.xls"},           // a formula's cached string
  };
  for (const Case& c : cases) {
    std::string page = copy.QuerySearch(c.query);
    EXPECT_NE(page.find(std::string("http://localhost/") + c.file), std::string::npos)
        << c.query << "\n" << page;
  }
  EXPECT_FALSE(fs::exists(copy.Root() + "/out/vesk_plugin.out"));
}

}  // namespace
