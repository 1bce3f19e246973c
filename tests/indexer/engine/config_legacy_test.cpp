// Configuration files of versions 2.1 and 3.0: sections in their fixed
// order, their present and absent rules, and the faults of damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/engine/config_writer.h"
#include "indexer/engine/start_url_list.h"
#include "tests/indexer/engine/config_test_support.h"

namespace {

// Every section of the format, in its order.
const char kEverySection[] =
    "[STARTDIR]\n/srv/www\n"
    "[SPIDERURL]\nhttp://www.example.com/index.html\n"
    "[BASEURL]\nhttp://www.example.com/\n"
    "[OUTDIR]\n/srv/out\n"
    "[SPIDERURLTYPE]\n2\n"
    "[USE-CRC]\n"
    "[BEEP-ON-FINISH]\n"
    "[OUTPUT_CGI]\n1\n"
    "[VERBOSE]\n"
    "[LOGOPTIONS] SCANNED ERROR queue\n"
    "[SCAN_NOEXTENSION]\n"
    "[NOMETADESC]\n"
    "[USE-UTF8]\n"
    "[CODEPAGE]\n1251\n"
    "[ENCODING]\nwindows-1250\n"
    "[MAPACCENTS] NOLIGATURES\n"
    "[DONOTSKIPUNDERSCORE]\n"
    "[MINWORDLEN]\n3\n"
    "[FORMFORMAT]\n1\n"
    "[RESULTFORMAT]\n1\n"
    "[HIGHLIGHTING]\nanything at all\n"
    "[LOGGING]\n/var/log/words.log\n"
    "[TIMING]\n"
    "[DEFAULT_TO_AND]\n"
    "[INDEXMETAONLY]\n"
    "[CONTEXTSIZE]\n40\n"
    "[EXACTPHRASE]\n250\n"
    "[LINKTARGET]\n_blank\n"
    "[SEARCHASSUBSTRING]\n"
    "[NO_TOLOWER]\n"
    "[NOVESKINFO]\n"
    "[USEDATETIME]\n"
    "[WORDJOINCHARS]\n.-\n"
    "[LINKBACKURL]\nhttp://www.example.com/home\n"
    "[REPORTLOGFILE]\n/var/log/report.log\n"
    "[REPORT_TOP10]\n11\n[REPORT_TOPNR]\n12\n[REPORT_DAY]\n13\n[REPORT_DAY_TYPE]\n1\n"
    "[REPORT_WEEK]\n14\n[REPORT_WEEK_TYPE]\n1\n[REPORT_MONTH]\n15\n[REPORT_MONTH_TYPE]\n2\n"
    "[WORDWEIGHTING]\n5\n4\n3\n"
    "[USESRCPATH]\n/opt/old/search.cgi\n/opt/old/template.html\n"
    "[USE-AUTH]\n"
    "[AUTHINFO]\nalice\nSCRAMBLED:secret\n"
    "[FTPINFO]\nftp.example.com\n0\nuploader\nSCRAMBLED:ftp-pw\n/htdocs\nftpauto\n"
    "[USE-DESCFILES]\n"
    "[USE-PLUGINMETA]\n"
    "[MAXPAGES_LIMIT]\n500\n"
    "[MAXWORDS_LIMIT]\n60000\n"
    "[MAXFILESIZE_LIMIT]\n2000000\n"
    "[DESCLENGTH_LIMIT]\n200\n"
    "[MAXPAGES_PER_STARTPT_LIMIT]\n50\n"
    "junk lines before the list are skipped\n"
    "[EXTENSIONS]\n.html\n.txt\nnot-an-extension\n.\n"
    "[OTHER_BASEURLS]\nhttp://www.example.com/docs/;3;http://www.example.com/\n"
    "http://other.example.com/a/b.html\n"
    "[OTHER_STARTDIRS]\n/srv/more;http://www.example.com/more/\n"
    "[SKIPPAGES]\n*/private/*\ndraft$\n"
    "[SKIPWORDS]\nthe\nand\n"
    "[USECATS]\n"
    "[CATEGORIES]\nOther\nDocs;*/docs/*;The manuals\nNews;*/news/*\n";

// The four sections every file must begin with, short forms.
const std::string kStart = "__3_0[STARTDIR]\n/s\n[SPIDERURL]\n\n[BASEURL]\nhttp://a/\n";
// kStart stops before [OUTDIR] so that its absence can be tested alone; other tests append their
// sections to this complete head.
const std::string kRequired = kStart + "[OUTDIR]\n/o\n";

// Passwords stand in the file in scrambled form, so the readable ones in the text are converted
// before it is written. A marked line must end with a line feed, which is where the password
// stops.
std::string Scrambled(std::string text) {
  for (size_t at; (at = text.find("SCRAMBLED:")) != std::string::npos;) {
    size_t end = text.find('\n', at);
    // The marker has 10 characters: "SCRAMBLED:secret" is 16 long, which leaves 6 for "secret".
    // Marker and password are then replaced together, so the next search finds the following one.
    std::string password = text.substr(at + 10, end - at - 10);
    ScramblePassword(&password[0]);
    text.replace(at, end - at, password);
  }
  return text;
}

// Expects text with bare line feeds; a carriage return already present would be doubled.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

class ConfigLegacyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveLogger(&log_); }
  void TearDown() override {
    FreeConfigLists();
    SetActiveLogger(nullptr);
  }
  // A test can load several files in turn. Lists and messages of the previous load are dropped
  // first, so the checks see the latest load alone, and pointers into the old lists are no longer
  // valid.
  bool Load(const std::string& text) {
    FreeConfigLists();
    log_.messages.clear();
    return LoadLikeEngine(temp_.Write("legacy.vcfg", text));
  }
  CaptureLogger log_;
  TempFolder temp_;
};

TEST_F(ConfigLegacyTest, EverySectionPresent) {
  // The same sections follow both version marks and must give the same settings.
  for (const char* mark : {"__2_1", "__3_0"}) {
    SCOPED_TRACE(mark);
    ASSERT_TRUE(Load(Scrambled(std::string(mark) + kEverySection))) << log_.All();
    const IndexerConfig& c = g_Config;
    EXPECT_STREQ(c.StartDir, "/srv/www");
    EXPECT_STREQ(c.SpiderURL, "http://www.example.com/index.html");
    EXPECT_STREQ(c.OutDir, "/srv/out");
    EXPECT_EQ(c.SpiderURLType, 2);
    EXPECT_EQ(c.UseCRC, 1);
    EXPECT_EQ(c.Output, kOutputCGI);
    // The header selects CGI output, and the value line below it goes into this separate field.
    EXPECT_EQ(c.OutputOS, 1);
    EXPECT_EQ(c.LogIndexed, 1);
    EXPECT_EQ(c.LogError, 1);
    EXPECT_EQ(c.LogQueue, 1);  // names in the header are found in any case
    // Options are named on the header line itself, and one that is not named there stays off.
    EXPECT_EQ(c.LogSkipped, 0);
    EXPECT_EQ(c.IndexMetaDesc, 1);  // [NOMETADESC] off, then [INDEXMETAONLY] on
    EXPECT_EQ(c.IndexFilename, 0);
    // [CODEPAGE] gave 1251 just before, so the later section wins.
    EXPECT_EQ(c.Codepage, 1250);  // [ENCODING] names a charset of the table
    EXPECT_EQ(c.MapAccents, 1);
    // NOLIGATURES takes one group out of the mapping; the umlauts stay on.
    EXPECT_EQ(c.MapAccentsLigatures, 0);
    EXPECT_EQ(c.MapAccentsUmlauts, 1);
    EXPECT_EQ(c.SkipUnderscore, 0);
    EXPECT_EQ(c.MinWordLen, 3);
    EXPECT_EQ(c.DisplayContext, 0);
    EXPECT_EQ(c.DisplayDate, 0);
    EXPECT_EQ(c.DisplayMetaDesc, 1);
    // The value line is free text, so the setting does not depend on a number there.
    EXPECT_EQ(c.Highlighting, 1);
    EXPECT_STREQ(c.LoggingFile, "/var/log/words.log");
    EXPECT_EQ(c.ContextSize, 40);
    EXPECT_EQ(c.AllowExactPhrase, 1);
    EXPECT_EQ(c.ExactPhrase, 250);
    EXPECT_EQ(c.VeskInfo, 0);
    EXPECT_STREQ(c.WordJoinChars, ".-");
    EXPECT_EQ(c.ReportDayGiven, 1);
    EXPECT_EQ(c.ReportMonthType, 2);
    // The weights are read by position, and the third line is the one for keywords.
    EXPECT_EQ(c.WordWeightKeywords, 3);
    EXPECT_EQ(c.UseSrcPath, 1);
    EXPECT_STREQ(c.SrcPathTemplate, "/opt/old/template.html");
    EXPECT_EQ(c.UseAuth, 1);
    EXPECT_STREQ(c.AuthUser, "alice");
    // The file holds the scrambled form, so a plain text here shows that loading reverses it.
    EXPECT_STREQ(c.AuthPassword, "secret");
    // The port line says 0, which is replaced by the usual FTP port.
    EXPECT_EQ(c.FtpPort, 21);
    EXPECT_STREQ(c.FtpPassword, "ftp-pw");
    EXPECT_EQ(c.FtpAuto, 1);
    EXPECT_EQ(c.PluginWpdDescFile, 1);
    EXPECT_EQ(c.PluginPptMeta, 1);
    EXPECT_EQ(c.MaxPagesLimit, 500);
    EXPECT_EQ(c.MaxFileSizeLimit, 2000000u);
    EXPECT_EQ(c.UseMaxPagesPerStartPtLimit, 1);
    EXPECT_EQ(c.MaxPagesPerStartPtLimit, 50);
    // Four lines were given: the one without a leading dot and the one that is only a dot are
    // dropped. The count is asserted because entry 1 is read next.
    ASSERT_EQ(g_ScanExtensionCount, 2u);
    EXPECT_STREQ(c.ScanExtensions[1].Extension, ".txt");
    EXPECT_EQ(c.ScanExtensions[1].FileType, 1);  // the extension's usual type
    ASSERT_NE(c.AddStartURLs, nullptr);
    // A line holds URL, type and base URL, separated by semicolons, and the list keeps the order
    // of the file.
    const StartURLNode* first = c.AddStartURLs->Head();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Type, 3);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_EQ(first->Next->Type, 0);  // only a URL: type 0, its folder as base
    EXPECT_STREQ(first->Next->BaseURL, "http://other.example.com/a/");
    ASSERT_NE(c.AddStartDirs, nullptr);
    // A start folder has two fields only, the folder and its base URL, with no type between them.
    EXPECT_STREQ(c.AddStartDirs->Head()->BaseURL, "http://www.example.com/more/");
    EXPECT_STREQ(c.SkipPages[1].Pattern, "draft$");
    // After the last pattern comes an empty one, which marks the end of the used entries.
    EXPECT_STREQ(c.SkipPages[2].Pattern, "");
    EXPECT_STREQ(c.SkipWords[1].Word, "and");
    EXPECT_EQ(c.UseCats, 1);
    EXPECT_EQ(c.UseDefCatName, 1);
    EXPECT_STREQ(c.DefCatName, "Other");
    // The first line, "Other", is the name for pages without a category and is not counted, which
    // leaves Docs and News.
    ASSERT_EQ(c.Categories->Count, 2);
    EXPECT_STREQ(c.Categories->First->Description, "The manuals");
    EXPECT_STREQ(c.Categories->Last->Pattern, "*/news/*");
    // An old custom script path only causes a warning; the load succeeds and the paths are kept.
    EXPECT_NE(log_.All().find("Warning: Custom script path defined for old VCFG file"),
              std::string::npos);
  }
}

// The older format's folders get '/' separators as the current one's do.
TEST_F(ConfigLegacyTest, FoldersGetSlashSeparators) {
  ASSERT_TRUE(Load("__3_0[STARTDIR]\n\\srv\\www\n[SPIDERURL]\n\n[BASEURL]\nhttp://a/\n"
                   "[OUTDIR]\nsrv\\out\n[EXTENSIONS]\n.html\n[SKIPPAGES]\n[SKIPWORDS]\n"
                   "[CATEGORIES]\nMisc.\n"))
      << log_.All();
  EXPECT_STREQ(g_Config.StartDir, "/srv/www");
  // Only the separators change. A relative folder stays relative and gets no leading slash.
  EXPECT_STREQ(g_Config.OutDir, "srv/out");
}

TEST_F(ConfigLegacyTest, AbsentSectionsTakeTheirDefaults) {
  // Only what must be there.
  ASSERT_TRUE(Load("__3_0[STARTDIR]\n/srv/www\n[SPIDERURL]\n\n[BASEURL]\nhttp://a/\n"
                   "[OUTDIR]\n/srv/out\n[EXTENSIONS]\n.html\n[SKIPPAGES]\n[SKIPWORDS]\n"
                   "[CATEGORIES]\nMisc.\n"))
      << log_.All();
  const IndexerConfig& c = g_Config;
  EXPECT_EQ(c.UseCRC, 0);
  EXPECT_EQ(c.Output, kOutputPHP);
  EXPECT_EQ(c.Codepage, 1252);
  EXPECT_EQ(c.MapAccents, 0);
  EXPECT_EQ(c.SkipUnderscore, 1);
  EXPECT_EQ(c.IndexMetaDesc, 1);
  EXPECT_EQ(c.VeskInfo, 1);
  EXPECT_EQ(c.AllowExactPhrase, 0);
  // The limit has its default even while exact phrases are off, so the number alone does not tell
  // whether the feature is on.
  EXPECT_EQ(c.ExactPhrase, 500);
  EXPECT_EQ(c.WordWeightTitle, 0);  // no [WORDWEIGHTING]: the three weights are 0
  EXPECT_EQ(c.WordWeightDesc, 0);
  EXPECT_EQ(c.UseAuth, 0);
  EXPECT_EQ(c.FtpPort, 21);
  EXPECT_EQ(c.ReportTop10Given, 0);
  EXPECT_EQ(c.ReportWeek, 2);
  EXPECT_EQ(c.UseMaxPagesPerStartPtLimit, 0);
  // Without its section the limit per start point equals the overall one, so it restricts nothing
  // further.
  EXPECT_EQ(c.MaxPagesPerStartPtLimit, c.MaxPagesLimit);
  // With no additional start URLs the pointer stays null, whereas the category list below exists
  // and is empty.
  EXPECT_EQ(c.AddStartURLs, nullptr);
  EXPECT_STREQ(c.LoggingFile, "./logs/searchwords.log");
  EXPECT_EQ(c.UseCats, 0);
  // "Misc." is the default name, so it does not count as a category.
  EXPECT_EQ(c.Categories->Count, 0);

  // [AUTHINFO] missing turns authentication off even with [USE-AUTH].
  ASSERT_TRUE(Load(kRequired +
                   "[USE-AUTH]\n[EXTENSIONS]\n[SKIPPAGES]\n[SKIPWORDS]\n[USECATS]\n"));
  EXPECT_EQ(g_Config.UseAuth, 0);
  EXPECT_EQ(g_Config.UseCats, 1);  // a file may end after [USECATS]
}

TEST_F(ConfigLegacyTest, LineEndsAndOrderOfSections) {
  std::string lf = Scrambled(std::string("__3_0") + kEverySection);
  ASSERT_TRUE(Load(lf)) << log_.All();
  // The listing stands for the loaded settings as a whole. A carriage return left on a value would
  // make the second listing differ.
  std::string listing = Joined(DumpLines());
  ASSERT_TRUE(Load(WithCrLf(lf))) << log_.All();
  EXPECT_EQ(Joined(DumpLines()), listing);

  // A section met out of order hides every section after it in the table up
  // to [EXTENSIONS]: [TIMING] before [LOGGING] leaves logging off.
  ASSERT_TRUE(Load(kRequired +
                   "[TIMING]\n[LOGGING]\n/x.log\n[CONTEXTSIZE]\n99\n"
                   "[EXTENSIONS]\n.htm\n[SKIPPAGES]\n[SKIPWORDS]\n[CATEGORIES]\nMisc.\n"))
      << log_.All();
  // The reader looks for [LOGGING] first, meets [TIMING] and takes logging as absent; [TIMING]
  // then matches. From there [LOGGING] blocks each later section, so [CONTEXTSIZE] is not read
  // either and keeps its default of 30, not 99.
  EXPECT_EQ(g_Config.Timing, 1);
  EXPECT_EQ(g_Config.Logging, 0);
  EXPECT_EQ(g_Config.ContextSize, 30);

  // [REPORT_DAY_TYPE] holds the name REPORT_DAY, so it is taken for it.
  ASSERT_TRUE(Load(kRequired +
                   "[REPORT_DAY_TYPE]\n7\n[EXTENSIONS]\n[SKIPPAGES]\n[SKIPWORDS]\n"
                   "[CATEGORIES]\nMisc.\n"));
  EXPECT_EQ(g_Config.ReportDayGiven, 1);
  // The value line follows the mistaken header, so the 7 becomes the day count and not the type.
  EXPECT_EQ(g_Config.ReportDay, 7);
}

TEST_F(ConfigLegacyTest, ExtensionTableLimit) {
  std::string head = kRequired +
                     "[EXTENSIONS]\n";
  std::string tail = "[SKIPPAGES]\n*/x/*\n[SKIPWORDS]\n[CATEGORIES]\nMisc.\n";
  // 100 lines fill the table exactly and 105 go beyond it; both must leave the same result.
  for (int count : {100, 105}) {
    SCOPED_TRACE(count);
    std::string lines;
    // The number in each name shows which line ended up in which place: ".e99" is the hundredth.
    for (int i = 0; i < count; ++i) lines += ".e" + std::to_string(i) + "\n";
    ASSERT_TRUE(Load(head + lines + tail)) << log_.All();
    EXPECT_EQ(g_ScanExtensionCount, 100u);
    EXPECT_STREQ(g_Config.ScanExtensions[99].Extension, ".e99");
    // The surplus lines are read and dropped, so the next section is still found in its place.
    EXPECT_STREQ(g_Config.SkipPages[0].Pattern, "*/x/*");
  }
}

TEST_F(ConfigLegacyTest, DamagedFilesFailWithTheirReason) {
  const std::string& start = kStart;
  const std::string& required = kRequired;
  struct Case {
    std::string text;
    std::string message;
  };
  // The first rows fail at the version mark or the first section, which must follow the mark on
  // the same line. The others start from a valid head, so the reader gets as far as the damaged
  // section.
  const std::vector<Case> cases = {
      {"__3_0\n[STARTDIR]\n/s\n", "Could not find expected [STARTDIR] section."},
      {"__3_", "Unable to check version of .vcfg file format"},
      {"__9_9[STARTDIR]\n", "Invalid VCFG file format. Possible single-byte (ANSI) file"},
      {"\x01\x02junk that is no configuration\n", "Could not find expected [STARTDIR] section."},
      {start, "Could not find expected [OUTDIR] section."},
      {required + "[FTPINFO]\nftp.example.com\n21\nuser\n",
       "Missing FTP login information"},
      {required + "[FTPINFO]\nftp.example.com\n21\nuser\npw\n/path\n",
       "Missing information after FTP info"},
      {required + "[MAXPAGES_LIMIT]\n", "Missing max files limit defined in .vcfg file"},
      {required + "[MAXPAGES_LIMIT]\n100\n", "Could not find expected [EXTENSIONS] section"},
      {required + "[EXTENSIONS]\n.html\n", "Invalid settings for file extensions"},
      {required + "[EXTENSIONS]\n.html\n[SKIPWORDS]\n",
       "Could not find expected [SKIPPAGES] section"},
      {required + "[EXTENSIONS]\n[SKIPPAGES]\n[SKIPWORDS]\n[CATEGORIES]\n\n",
       "Invalid [CATEGORIES] syntax"},
      {required + "[EXTENSIONS]\n[SKIPPAGES]\n[SKIPWORDS]\n[CATEGORIES]\nMisc.\n;*/x/*\n",
       "Incorrect categories syntax (no category name specified)"},
      {required + "[EXTENSIONS]\n[SKIPPAGES]\n[SKIPWORDS]\n", 
       "Could not find expected [CATEGORIES] section"},
      {required + "[LINKTARGET]\n" + std::string(5000, 'x') + "\n",
       "Line too long in config file"},
  };
  for (const Case& c : cases) {
    // The text is cut for the trace because one row has a line of 5000 characters.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_FALSE(Load(c.text));
    EXPECT_NE(log_.All().find(c.message), std::string::npos) << log_.All();
    // The hint about the format is not expected for the four-character "__3_", which is too short
    // to hold a version mark.
    if (c.text.size() > 5) {
      EXPECT_NE(log_.All().find("Please refer to documentation for correct .vcfg file format"),
                std::string::npos);
    }
  }
}

TEST_F(ConfigLegacyTest, RefusedLimitsKeepTheirValueAndTheReadGoesOn) {
  // substr(5) removes the "__3_0" of the shared head so that the older mark can take its place. A
  // refused limit is no failure, unlike a file that ends right after the [MAXPAGES_LIMIT] header.
  ASSERT_TRUE(Load("__2_1" + kRequired.substr(5) +
                   "[MAXPAGES_LIMIT]\n0\n[MAXWORDS_LIMIT]\n[EXTENSIONS]\n.htm\n[SKIPPAGES]\n"
                   "[SKIPWORDS]\n[CATEGORIES]\nMisc.\n"))
      << log_.All();
  EXPECT_EQ(g_Config.MaxPagesLimit, 1000);  // the start-up default
  EXPECT_NE(log_.All().find("Invalid max files defined in .vcfg file. Setting skipped."),
            std::string::npos);
  // A value line that is the next header is refused and read as the header.
  EXPECT_NE(log_.All().find("Invalid max words defined in .vcfg file. Setting skipped."),
            std::string::npos);
  // The extension list was still read, so the refused line [EXTENSIONS] was not used up as a
  // value.
  EXPECT_EQ(g_ScanExtensionCount, 1u);
}

TEST_F(ConfigLegacyTest, ALegacyFileSavesAsACurrentOneWithTheSameSettings) {
  ASSERT_TRUE(Load(Scrambled(std::string("__3_0") + kEverySection))) << log_.All();
  // Listing and password are copied before the lists are freed, because the second load overwrites
  // the same global configuration.
  std::string listing = Joined(DumpLines());
  std::string password = g_Config.AuthPassword;
  std::string saved = temp_.Path() + "/saved.vcfg";
  ASSERT_TRUE(WriteConfigFile(saved.c_str())) << log_.All();
  // The lists are emptied between saving and loading, so what is compared below can come only from
  // the saved file.
  FreeConfigLists();
  ASSERT_TRUE(LoadLikeEngine(saved)) << log_.All();
  EXPECT_EQ(Joined(DumpLines()), listing);
  EXPECT_EQ(g_Config.AuthPassword, password);
}

}  // namespace
