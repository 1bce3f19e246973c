// The Debian converters of the program folder's plugins/ (pdftotext,
// odt2txt, exiftool) on small documents, end to end: `veskctl run` indexes
// them with the real VeskEngine, and the deployed search program, run as a
// CGI program over that index, finds each document by a word of its text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;


void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const std::string kFixtures = std::string(VESK_SOURCE_DIR) + "/tests/indexer/acquire/fixtures/";

class RealConverters : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pdftotext", "odt2txt", "exiftool"}) {
      if (!fs::exists(fs::path(VESK_DIST_DIR) / "plugins" / program))
        GTEST_SKIP() << program << " is not in plugins/ (install it and configure again)";
    }
    if (!fs::exists(fs::path(VESK_DIST_DIR) / "VeskEngine")) GTEST_SKIP() << "not built";
    copy_ = std::make_unique<engine_test::ProgramFolderCopy>();
  }

  std::string Site(const std::string& name) const { return copy_->Root() + "/site/" + name; }

  int Run(const std::string& extra) {
    return copy_->RunVeskctl(copy_->WriteConfig("real.vcfg", "#USE-UTF8:1\n" + extra), &output_);
  }

  // The search program's page for one query.
  std::string Query(const std::string& query) {
    int status = -1;
    std::string page = copy_->QuerySearch(query, &status);
    EXPECT_EQ(status, 0) << query;
    return page;
  }

  std::unique_ptr<engine_test::ProgramFolderCopy> copy_;
  std::string output_;
};

TEST_F(RealConverters, SearchFindsEachDocumentByAWordOfItsText) {
  fs::create_directories(Site("docs"));
  fs::create_directories(Site("img"));
  fs::copy_file(kFixtures + "lighthouse.pdf", Site("docs/lighthouse.pdf"));
  fs::copy_file(kFixtures + "orchard.odt", Site("docs/orchard.odt"));
  fs::copy_file(kFixtures + "harbour.png", Site("img/harbour.png"));
  // A damaged PDF whose .desc must leave nothing behind when pdftotext fails.
  Write(Site("docs/broken.pdf"), "%PDF-1.4\nnot really a PDF\n");
  Write(Site("docs/broken.pdf.desc"),
        "<html><head><title>Zeppelin manual</title></head></html>\n");
  // A file name that a shell would take apart.
  fs::copy_file(kFixtures + "lighthouse.pdf", Site("docs/-odd $(name) 'x'.pdf"));
  Write(Site("index.html"), "<html><head><title>Home</title></head><body>welcome</body></html>\n");
  if (vesk_test::ReadWholeFile(copy_->Folder() + "/scripts/CGI/Quellith.cgi").compare(0, 2, "#!") == 0)
    GTEST_SKIP() << "search program not built";

  ASSERT_EQ(Run("#PLUGIN_IMG_MINFILESIZE:0\n#PLUGIN_DESCFILES:PDF\n"
                "#EXTENSIONS_START\n.html|FILETYPE:0\n.pdf|FILETYPE:5\n.odt|FILETYPE:24\n"
                ".png|FILETYPE:12|USETHUMBS|THUMBSPATH:thumbs|THUMBSPOSTFIX:_small\n"
                "#EXTENSIONS_END\n"),
            0)
      << output_;
  EXPECT_NE(output_.find("Convert to text succeeded " + Site("docs/lighthouse.pdf")),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("[PDF plugin error] Failed to read or parse PDF file (" +
                         Site("docs/broken.pdf") + ")"),
            std::string::npos)
      << output_;

  struct Case {
    const char* query;
    const char* url;  // part of the result's URL
  } cases[] = {
      {"lantern", "docs/lighthouse.pdf"},
      {"quinces", "docs/orchard.odt"},
      {"breakwater", "img/harbour.png"},  // the PNG's Subject
      {"sunset", "img/harbour.png"},      // its XPTitle
      {"brass", "docs/-odd%20$(name)%20"},
  };
  for (const Case& c : cases) {
    std::string page = Query(c.query);
    EXPECT_NE(page.find(c.url), std::string::npos) << c.query << "\n" << page;
  }
  // The image's page carries its title and its thumbnail.
  std::string pages = vesk_test::ReadWholeFile(copy_->Root() + "/out/vesk_pagedata.vdat");
  EXPECT_NE(pages.find("http://localhost/img/harbour.png|Harbour sunset|"), std::string::npos)
      << pages;
  EXPECT_NE(pages.find("http://localhost/img/thumbs/harbour_small.jpg"), std::string::npos)
      << pages;
  // Nothing of the failed PDF and its companion was indexed.
  EXPECT_EQ(pages.find("broken.pdf"), std::string::npos) << pages;
  EXPECT_EQ(Query("zeppelin").find("broken.pdf"), std::string::npos);
  EXPECT_EQ(vesk_test::ReadWholeFile(copy_->Root() + "/out/vesk_dictionary.vdat").find("\nzeppelin"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(copy_->Root() + "/out/vesk_plugin.out"));
}

}  // namespace
