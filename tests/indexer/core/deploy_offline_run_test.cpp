// Whole runs through veskctl and VeskEngine over a small site: the output
// folder ends with exactly the live installation, a second run keeps the
// site owner's template, and a build that cannot be made here is reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "indexer/core/settings_format.h"
#include "tests/indexer/engine/engine_harness.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;


// Runs the built veskctl and VeskEngine on a three-page site and examines the output folder they
// leave, then in some tests asks the deployed search program a question. Each test works in its
// own copy of the program folder, which SetUp fills with the site; Run writes a configuration and
// starts one session, Query sends a search to the result. A second Run in the same test finds the
// output of the first, which is how the handling of an existing template is checked. Write makes
// missing parent folders, so pages can be placed at any depth.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A folder that does not exist makes the iterator throw, which fails the test instead of giving an
// empty set.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The files of a CGI installation over a run's index.
std::set<std::string> LiveInstallation() {
  // The files expected without any options; a test that turns on date ranges or spelling adds the
  // names these bring.
  return {"search.cgi",         "search_template.html", "settings.vdat",
          "vesk_dictionary.vdat", "vesk_wordindex.vdat", "vesk_wordmap.vdat",
          "vesk_pagedata.vdat", "vesk_pagetext.vdat", "vesk_pageinfo.vdat"};
}

class OfflineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so no test goes on to use copy_ while it is
    // still empty.
    if (!fs::exists(fs::path(VESK_DIST_DIR) / "VeskEngine") ||
        !fs::exists(fs::path(VESK_DIST_DIR) / "veskctl"))
      GTEST_SKIP() << "VeskEngine and veskctl are not built";
    copy_ = std::make_unique<engine_test::ProgramFolderCopy>();
    const std::string site = copy_->Root() + "/site";
    // Three pages are written here, which is where the expected NumPages = 3 comes from. The word
    // harbour appears in two of them and is what the queries look for.
    Write(site + "/index.html",
          "<html><head><title>Harbour town</title>"
          "<meta name=\"description\" content=\"The harbour and its boats\">"
          "<meta name=\"keywords\" content=\"harbour, boats\"></head>"
          "<body><h1>Welcome</h1><p>Boats leave the harbour every morning.</p></body></html>\n");
    Write(site + "/news/market.html",
          "<html><head><title>Market day</title></head>"
          "<body><h2>Caf\xc3\xa9 and market</h2><p>Fresh fish at the harbour market.</p></body></html>\n");
    Write(site + "/about/team.html",
          "<html><head><title>Our team</title></head><body><p>Sailors and cooks.</p></body></html>\n");
  }

  // Runs one whole engine session; returns veskctl's exit code.
  int Run(const std::string& extra, std::string* output) {
    // The common part turns UTF-8 on and admits .html pages; the lines a test passes in extra
    // follow it.
    std::string config = copy_->WriteConfig(
        "run.vcfg", "#USE-UTF8:1\n#EXTENSIONS_START\n.html|FILETYPE:0\n#EXTENSIONS_END\n" + extra);
    return copy_->RunVeskctl(config, output, 120);
  }

  std::string Out(const std::string& name) { return copy_->Root() + "/out/" + name; }

  // Runs the deployed search program in out/ for one query; its exit status
  // goes to *status, its page is returned.
  std::string Query(const std::string& query, int* status) {
    // Goes through the program folder copy, so a Run must have deployed search.cgi first.
    return copy_->QuerySearch(query, status);
  }

  std::unique_ptr<engine_test::ProgramFolderCopy> copy_;
};

TEST_F(OfflineRunTest, RunLeavesExactlyTheLiveInstallation) {
  std::string output;
  ASSERT_EQ(Run("#OUTPUT_OS:1\n#DATERANGESEARCH:1\n", &output), 0) << output;
  std::set<std::string> expected = LiveInstallation();
  expected.insert({"vesk_datepicker.js", "vesk_datepicker.css"});
  EXPECT_EQ(Names(copy_->Root() + "/out"), expected) << output;

  struct stat info;
  ASSERT_EQ(stat(Out("search.cgi").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // The deployed script must match the program folder's Linux build byte for byte.
  EXPECT_EQ(vesk_test::ReadWholeFile(Out("search.cgi")), vesk_test::ReadWholeFile(copy_->Folder() + "/scripts/CGI/Quellith.cgi"));

  std::string templ = vesk_test::ReadWholeFile(Out("search_template.html"));
  // UTF-8 in the configuration decides the charset written into the new template.
  EXPECT_NE(templ.find("<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\" />"),
            std::string::npos);
  std::string settings = vesk_test::ReadWholeFile(Out("settings.vdat"));
  EXPECT_NE(settings.find("\nNumPages = 3\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nUseUTF8 = 1\n"), std::string::npos);
  EXPECT_NE(settings.find("\nDateRangeSearch = 1\n"), std::string::npos);
  int languageLines = 0;
  // Counts the lines that begin with STR_. The leading newline ties the match to the start of a
  // line, and stepping one character on keeps the search from finding the same line again.
  for (size_t at = 0; (at = settings.find("\nSTR_", at)) != std::string::npos; ++at) ++languageLines;
  EXPECT_EQ(languageLines, STR_COUNT);
  EXPECT_NE(output.find("Created script settings file (settings.vdat)"), std::string::npos) << output;
}

TEST_F(OfflineRunTest, SecondRunKeepsTheOwnersTemplate) {
  std::string output;
  ASSERT_EQ(Run("#OUTPUT_OS:1\n", &output), 0) << output;
  // Declares the same charset as the run, so the second run has no difference to report, as
  // checked below.
  const std::string mine =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "</head><body>My own page <!--VESK_SHOW_RESULTS--></body></html>\n";
  Write(Out("search_template.html"), mine);
  // Kept from the first run; the comparison after the second shows that the index really was
  // replaced while the template stayed.
  std::string before = vesk_test::ReadWholeFile(Out("vesk_pagedata.vdat"));
  // A fourth page, so the second run must report NumPages = 4.
  Write(copy_->Root() + "/site/news/new.html", "<html><head><title>New page</title></head></html>\n");
  ASSERT_EQ(Run("#OUTPUT_OS:1\n", &output), 0) << output;
  EXPECT_EQ(vesk_test::ReadWholeFile(Out("search_template.html")), mine);
  EXPECT_NE(vesk_test::ReadWholeFile(Out("vesk_pagedata.vdat")), before);
  EXPECT_NE(vesk_test::ReadWholeFile(Out("settings.vdat")).find("\nNumPages = 4\n"), std::string::npos);
  EXPECT_EQ(output.find("Template file has different charset"), std::string::npos) << output;
  for (const std::string& name : Names(copy_->Root() + "/out"))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(OfflineRunTest, DeployedSearchProgramAnswersOverTheNewIndex) {
  std::string output;
  ASSERT_EQ(Run("#OUTPUT_OS:1\n", &output), 0) << output;
  // A file starting with #! is a script and not the compiled search program, so it cannot answer a
  // query.
  if (vesk_test::ReadWholeFile(Out("search.cgi")).compare(0, 2, "#!") == 0) GTEST_SKIP() << "search program not built";
  int status = -1;
  std::string html = Query("harbour", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(html.find("Error"), std::string::npos) << html;
  std::string text;  // the page without its tags (titles may carry highlighting)
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      // Moves to the closing bracket; the loop's own step then passes it. A tag that never closes
      // ends the text.
      i = close;
    } else {
      text += html[i];
    }
  }
  EXPECT_NE(text.find("Harbour town"), std::string::npos) << html;
  EXPECT_NE(html.find("Search results for"), std::string::npos);  // a text of the language file
  EXPECT_NE(html.find("class=\"vesk_searchbox\""), std::string::npos);  // the form, in the template
}

// With spelling suggestions on, the run deploys the spelling file with the
// rest of the index (never a folder of temporary files without settings.vdat)
// and the deployed search program reads it.
TEST_F(OfflineRunTest, RunWithSpellingDeploysAWorkingIndex) {
  std::string output;
  // SPELLING adds one file to the installation and two values to the settings, all checked below.
  ASSERT_EQ(Run("#OUTPUT_OS:1\n#SPELLING:1\n", &output), 0) << output;
  std::set<std::string> expected = LiveInstallation();
  expected.insert("vesk_spelling.vdat");
  EXPECT_EQ(Names(copy_->Root() + "/out"), expected) << output;
  std::string settings = vesk_test::ReadWholeFile(Out("settings.vdat"));
  EXPECT_NE(settings.find("\nSpelling = 1\n"), std::string::npos) << settings;
  // A count of zero would mean that the spelling file holds no suggestions.
  EXPECT_EQ(settings.find("\nNumSpellings = 0\n"), std::string::npos) << settings;
  EXPECT_NE(vesk_test::ReadWholeFile(Out("vesk_spelling.vdat")).size(), 0u);
  if (vesk_test::ReadWholeFile(Out("search.cgi")).compare(0, 2, "#!") == 0) GTEST_SKIP() << "search program not built";
  int status = -1;
  // The site has harbour but not harbor, so the program has a reason to suggest a word.
  std::string html = Query("harbor", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(html.find("Unable to open"), std::string::npos) << html;
  EXPECT_EQ(html.find("Error"), std::string::npos) << html;
  std::string lower = html;
  // Lower case makes the search for the phrase independent of how the language file writes it. The
  // cast is needed because tolower is undefined for negative values, which bytes above 127 can be
  // where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("did you mean"), std::string::npos) << html;
  EXPECT_NE(lower.find("vesk_query=harbour"), std::string::npos) << html;  // the suggestion
}

TEST_F(OfflineRunTest, WindowsBuildIsReportedMissing) {
  std::string output;
  // The value 0 selects a build whose script, Destrel.cgi, is not in the program folder. The
  // report must name the full path looked for, and no search.cgi may appear in its place.
  Run("#OUTPUT_OS:0\n", &output);
  EXPECT_NE(output.find("Could not copy search script from: " + copy_->Folder() +
                        "/scripts/CGI/Destrel.cgi"),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(Out("search.cgi")));
}

}  // namespace
