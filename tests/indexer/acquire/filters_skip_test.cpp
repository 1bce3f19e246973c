// Extensions, the scan-extension list, the page skip list, skip-line texts
// and local file names of URLs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "indexer/acquire/filters.h"
#include "indexer/engine/indexer_config.h"

namespace {

// Checks how a URL or path is accepted or refused for scanning: first by its extension against the
// configured rows, then by the page skip patterns and robots entries. The lookup functions return
// a row index or a flag and leave the cause in a per-thread skip reason, so the tests read both
// after a call. The configuration, row count and robots list are global, which is why SetUp clears
// them before a test adds rows of its own. Tests that need no configuration use plain TEST and
// pass text straight to the helpers.
class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStartupLimits();
    ResetConfig();
    ResetScanExtensions(&g_Config);
    // With the count at zero, the first AddRow of a test lands in row 0 and the second in row 1;
    // the expected indexes below rely on this.
    g_ScanExtensionCount = 0;
    // SetSkipRows overwrites only as many rows as it is given, so patterns of an earlier test
    // would otherwise stay active behind them.
    for (auto& row : g_Config.SkipPages) row.Pattern[0] = '\0';
    ClearRobotsDisallow();
    SetSkipReason(SKIP_NONE);
  }
  void AddRow(const char* extension, FileType type) {
    int32_t i = AddScanExtension(extension, "");
    // Stops a negative index from reaching the array write below. The assertion leaves only this
    // helper; the calling test runs on.
    ASSERT_GE(i, 0);
    g_Config.ScanExtensions[i].FileType = type;
  }
  // Fills the pattern rows from index 0 and leaves later rows as they are. The caller must not
  // pass more patterns than SkipPages has rows; a pattern too long for its field is cut.
  void SetSkipRows(std::initializer_list<const char*> rows) {
    int i = 0;
    for (const char* row : rows) {
      std::snprintf(g_Config.SkipPages[i++].Pattern, sizeof g_Config.SkipPages[0].Pattern, "%s",
                    row);
    }
  }
};

struct ExtensionCase {
  const char* text;
  bool found;
  const char* extension;
};

// A dot counts only if no '/', '\\' or '#' follows it, and a '?' ends the searched text. So
// "page.php?x=a.b" gives ".php", while "page.html#top" gives nothing because the '#' comes after
// its dot.
TEST(GetUrlExtensionTest, TakesTheLastDotBeforeTheQuery) {
  const ExtensionCase cases[] = {
      {"http://h/page.php?x=a.b", true, ".php"},
      {"http://h/dir.d/file", false, ""},
      {"http://h/a/report.pdf", true, ".pdf"},
      {"/site/notes.txt", true, ".txt"},
      {"/site/archive.tar.gz", true, ".gz"},
      {"http://h/page.html#top", false, ""},
      {"http://h/p#top.x", true, ".x"},
      {"C:\\a.b\\c", false, ""},
      {"noextension", false, ""},
      {"", false, ""},
      {"trailing.", true, "."},
  };
  for (const ExtensionCase& c : cases) {
    // The junk text shows that a failed search empties the output instead of leaving old content
    // there.
    char out[kUrlExtensionSize] = "junk";
    EXPECT_EQ(GetUrlExtension(c.text, out, sizeof out), c.found) << c.text;
    EXPECT_STREQ(out, c.extension) << c.text;
  }
  char out[8];
  EXPECT_FALSE(GetUrlExtension(nullptr, out, sizeof out));
}

TEST(GetUrlExtensionTest, CutEndsAtSessionParametersAndShortensTheText) {
  // The cut variant writes into its argument, so it needs a modifiable array and not a string
  // literal.
  char url[] = "http://h/report.pdf;jsessionid=12";
  char out[kUrlExtensionSize];
  ASSERT_TRUE(GetUrlExtensionCut(url, out, sizeof out));
  EXPECT_STREQ(out, ".pdf");
  EXPECT_STREQ(url, "http://h/report.pdf");

  char query[] = "http://h/report.pdf;s=1?x=2";
  ASSERT_TRUE(GetUrlExtensionCut(query, out, sizeof out));
  EXPECT_STREQ(out, ".pdf");
  EXPECT_STREQ(query, "http://h/report.pdf;s=1?x=2");  // a text with '?' is not cut
}

TEST(GetUrlExtensionTest, LongExtensionIsBoundedByTheOutput) {
  // The extension is 401 characters with its dot. It still counts as found, but is shortened to
  // leave room for the closing zero.
  std::string name = "/x." + std::string(400, 'e');
  char out[kUrlExtensionSize];
  ASSERT_TRUE(GetUrlExtension(name.c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), kUrlExtensionSize - 1);
}

// An unlisted or absent extension is refused with SKIP_EXTENSION unless its own flag is on, in
// which case row 0 is used. ".profile" and the empty path give -1 even with both flags on, and
// without a reason.
TEST_F(FiltersTest, ScanExtensionRowsDecideWhatIsScanned) {
  AddRow(".html", FILETYPE_HTML);
  AddRow(".TXT", FILETYPE_TEXT);
  struct Case {
    const char* path;
    bool noExtension;
    bool unknownExtensions;
    int32_t expected;
    SkipReason reason;
  } cases[] = {
      {"/s/index.html", false, false, 0, SKIP_NONE},
      {"/s/read.me.txt", false, false, 1, SKIP_NONE},  // case-insensitive
      {"/s/logo.png", false, false, -1, SKIP_EXTENSION},
      {"/s/logo.png", false, true, 0, SKIP_NONE},
      {"/s/README", false, false, -1, SKIP_EXTENSION},
      {"/s/README", true, false, 0, SKIP_NONE},
      {"http://h/dir/", false, false, -1, SKIP_EXTENSION},
      {".profile", true, true, -1, SKIP_NONE},
      {"", true, true, -1, SKIP_NONE},
  };
  for (const auto& c : cases) {
    g_Config.ScanNoExtension = c.noExtension;
    g_Config.ScanUnknownExtensions = c.unknownExtensions;
    // Clears the reason so that a refusal in the previous case cannot be taken for this one's.
    SetSkipReason(SKIP_NONE);
    EXPECT_EQ(FindScanExtension(c.path), c.expected) << c.path;
    EXPECT_EQ(GetSkipReason(), c.reason) << c.path;
  }
}

// In a local name '?' and '#' are ordinary characters, so "/s/f.html?x.png" has the extension
// ".png" and matches no row, where the URL rule would find ".html".
TEST_F(FiltersTest, LocalFileExtensionIsThatOfItsOwnName) {
  AddRow(".html", FILETYPE_HTML);
  struct Case {
    const char* path;
    const char* extension;  // nullptr: none
    int32_t row;
  } cases[] = {
      {"/s/c?d.html", ".html", 0},
      {"/s/dir?y/p.html", ".html", 0},
      {"/s/a#b.html", ".html", 0},
      {"/s/f.html?x.png", ".png", -1},
      {"/s/dir.d/README", nullptr, -1},
      {"/s/name.", ".", -1},
  };
  for (const auto& c : cases) {
    char out[kUrlExtensionSize];
    EXPECT_EQ(GetFileExtension(c.path, out, sizeof out), c.extension != nullptr) << c.path;
    // The buffer starts uninitialised, so the function must write an empty string even when it
    // finds no extension.
    EXPECT_STREQ(out, c.extension != nullptr ? c.extension : "") << c.path;
    EXPECT_EQ(FindFileScanExtension(c.path), c.row) << c.path;
  }
  // The URL rule still ends the path at its first '?'.
  EXPECT_EQ(FindScanExtension("/s/c?d.html"), -1);
}

TEST_F(FiltersTest, ExtensionTypeComesFromTheRowsThenTheBuiltInTable) {
  AddRow(".xyz", FILETYPE_TEXT);
  AddRow(".pdf", FILETYPE_HTML);  // a row overrides the built-in type
  EXPECT_EQ(GetExtensionFileType(".XYZ"), FILETYPE_TEXT);
  EXPECT_EQ(GetExtensionFileType(".pdf"), FILETYPE_HTML);
  EXPECT_EQ(GetExtensionFileType(".htm"), FILETYPE_HTML);
  EXPECT_EQ(GetExtensionFileType(".nothing"), FILETYPE_UNKNOWN_TEXT);
  EXPECT_EQ(GetExtensionFileType(""), FILETYPE_UNKNOWN_TEXT);
  EXPECT_EQ(GetExtensionFileType(nullptr), FILETYPE_UNKNOWN_TEXT);
}

// A plain row matches any part of the path: "/a/b/" hits "/site/a/b/c.html" despite its leading
// slash. '$' ties a row to the end, so "draft$" refuses "/site/draft" but not "/site/draft.html".
TEST_F(FiltersTest, SkipListPatternsMatchAnywhereCaseSensitiveWithAnchors) {
  SetSkipRows({"private", "*.bak", "draft$", "/a/b/"});
  struct Case {
    const char* path;
    bool skipped;
  } cases[] = {
      {"/site/private/x.html", true},   {"/site/Private/x.html", false},
      {"/site/old.bak", true},          {"/site/old.bak.html", false},  // a row with '*' is not open at its end
      {"/site/draft", true},            {"/site/draft.html", false},
      {"/site/a/b/c.html", true},       {"http://h/a/b/c.html", true},
      {"/site/public/x.html", false},
  };
  for (const auto& c : cases) {
    SetSkipReason(SKIP_NONE);
    EXPECT_EQ(IsUrlInSkipList(c.path), c.skipped) << c.path;
    EXPECT_EQ(GetSkipReason(), c.skipped ? SKIP_PAGE_LIST : SKIP_NONE) << c.path;
  }
}

// Robots entries go through the same lookup as the skip list, so only the reason tells which of
// the two refused a URL.
TEST_F(FiltersTest, RobotsEntriesRefuseWithTheirOwnReason) {
  AddRobotsDisallow("/cgi-bin/");
  EXPECT_EQ(RobotsDisallowCount(), 1);
  EXPECT_TRUE(IsUrlInSkipList("http://h/cgi-bin/x"));
  EXPECT_EQ(GetSkipReason(), SKIP_ROBOTS_TXT);
  ClearRobotsDisallow();
  SetSkipReason(SKIP_NONE);
  EXPECT_FALSE(IsUrlInSkipList("http://h/cgi-bin/x"));
  EXPECT_EQ(GetSkipReason(), SKIP_NONE);
}

TEST(SkipReasonTest, TextsAndReset) {
  EXPECT_STREQ(SkipReasonText(SKIP_NONE), "");
  EXPECT_STREQ(SkipReasonText(SKIP_PDF_PROTECTED), "");
  EXPECT_STREQ(SkipReasonText(SKIP_EXTENSION), " (Blocked by extensions list)");
  EXPECT_STREQ(SkipReasonText(SKIP_DUPLICATE), " (Identical page found: CRC signature matched)");
  EXPECT_STREQ(SkipReasonText(SKIP_CONTENT_FILTER), " (Blocked by content filter)");
  // A value without a text must give an empty string, never a null pointer.
  EXPECT_STREQ(SkipReasonText(static_cast<SkipReason>(5)), "");
  SetSkipReason(SKIP_UNDERSCORE);
  // Logging uses up the reason, so it cannot stick to the next URL.
  LogSkippedUrl("/site/_x.html");
  EXPECT_EQ(GetSkipReason(), SKIP_NONE);
}

TEST(SkipReasonTest, ReasonIsPerThread) {
  SetSkipReason(SKIP_MAX_FILE_SIZE);
  // Starts at a value that neither thread sets, so a thread that never ran would fail the check.
  SkipReason seen = SKIP_PAGE_LIST;
  std::thread other([&] {
    seen = GetSkipReason();
    SetSkipReason(SKIP_DUPLICATE);
  });
  // The join must come before the checks, since the other thread writes the captured variable.
  other.join();
  EXPECT_EQ(seen, SKIP_NONE);
  EXPECT_EQ(GetSkipReason(), SKIP_MAX_FILE_SIZE);
  SetSkipReason(SKIP_NONE);
}

TEST(LocalFileNameTest, EscapesReservedCharacters) {
  char out[300];
  ASSERT_TRUE(GetLocalFileNameForUrl("/desc/", "http://h/a/b.html", out, sizeof out));
  EXPECT_STREQ(out, "/desc/h%2Fa%2Fb.html");
  ASSERT_TRUE(GetLocalFileNameForUrl("d", "HTTPS://h/q?x=\"1\"|<2>*:", out, sizeof out));
  // The folder is put in front as given, without adding a slash: "d" and "h" become "dh". The
  // scheme is dropped whatever its case.
  EXPECT_STREQ(out, "dh%2Fq%3Fx=%221%22%7C%3C2%3E%2A%3A");
  ASSERT_TRUE(GetLocalFileNameForUrl("d/", "no\\scheme", out, sizeof out));
  EXPECT_STREQ(out, "d/no%5Cscheme");
  EXPECT_FALSE(GetLocalFileNameForUrl(nullptr, "u", out, sizeof out));
  std::string longUrl = "http://h/" + std::string(400, 'x');
  EXPECT_FALSE(GetLocalFileNameForUrl("d", longUrl.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
}

}  // namespace
