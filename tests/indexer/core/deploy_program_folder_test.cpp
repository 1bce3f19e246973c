// The program folder that the build assembles holds what deployment reads:
// the search program with its executable mode, a template
// source with every marker, the language file and the date picker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/indexer/core/settingsfile_test_support.h"

namespace {

using vesk_test::ReadWholeFile;

const std::string kDist = VESK_DIST_DIR;

TEST(DeployProgramFolder, SearchProgramIsExecutable) {
  struct stat info;
  ASSERT_EQ(stat((kDist + "/scripts/CGI/Quellith.cgi").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0111, 0111u);
}

TEST(DeployProgramFolder, TemplateSourceHoldsEveryMarker) {
  std::string source = ReadWholeFile(kDist + "/scripts/CGI/search_template_src.html");
  ASSERT_FALSE(source.empty());
  const char* const markers[] = {
      "<!--VESKINIT", "<!--VESK_SHOW_QUERY-->", "<!--VESK_SHOW_RESULTS-->",
      "<!--VESK_SHOW_FORMSTART-->", "<!--VESK_SHOW_FORMEND-->", "<!--VESK_SHOW_SEARCHBOX-->",
      "<!--VESK_SHOW_SEARCHBUTTON-->", "<!--VESK_SHOW_RESULTSPERPAGE-->",
      "<!--VESK_SHOW_MATCHOPTIONS-->", "<!--VESK_SHOW_CATEGORIES-->",
      "<!--VESK_SHOW_CUSTOMMETAOPTIONS-->", "<!--VESK_SHOW_HEADING-->", "<!--VESK_SHOW_SUMMARY-->",
      "<!--VESK_SHOW_SUGGESTION-->", "<!--VESK_SHOW_PAGESCOUNT-->", "<!--VESK_SHOW_SORTING-->",
      "<!--VESK_SHOW_SEARCHTIME-->", "<!--VESK_SHOW_RECOMMENDED-->", "<!--VESK_SHOW_PAGENUMBERS-->",
      "<!--VESK_SHOW_CATSUMMARY-->", "<!--VESK_SHOW_JAVASCRIPTS-->", "<!--VESK_SHOW_DATERANGE-->"};
  for (const char* marker : markers) {
    std::string::size_type at = source.find(marker);
    ASSERT_NE(at, std::string::npos) << marker;
    EXPECT_EQ(source.find(marker, at + 1), std::string::npos) << marker << " twice";
  }
  // The whole-page and whole-form shortcuts would repeat the parts above.
  EXPECT_EQ(source.find("<!--VESKSEARCH-->"), std::string::npos);
  EXPECT_EQ(source.find("<!--VESK_SHOW_SEARCHFORM-->"), std::string::npos);
  // The charset line is the only thing in its line, and it sits in the head.
  std::string::size_type init = source.find("<!--VESKINIT");
  EXPECT_LT(init, source.find("</head>"));
  EXPECT_EQ(source[init - 1], '\n');
}

TEST(DeployProgramFolder, DataFilesArePresent) {
  for (const char* file : {"/lang/English.vlang", "/extras/vesk_datepicker.js",
                           "/extras/vesk_datepicker.css"})
    EXPECT_FALSE(ReadWholeFile(kDist + file).empty()) << file;
  std::string picker = ReadWholeFile(kDist + "/extras/vesk_datepicker.js");
  EXPECT_NE(picker.find("window.displayDatePicker"), std::string::npos);
  EXPECT_EQ(picker.find("</script"), std::string::npos);  // it is inlined into the page head
}

}  // namespace
