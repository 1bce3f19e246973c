// The configuration reader over real files: value forms, bounds, sections,
// encodings and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexer/engine/start_url_list.h"
#include "tests/indexer/engine/config_test_support.h"

namespace {

// Writes small configuration files, or takes stored ones, loads them and compares the result with
// expected listing lines, fields of g_Config or log messages. Loading fills global state and
// reports through the active logger, so the fixture installs a capturing logger before each test,
// then detaches it and frees the lists afterwards. Most tests walk a table of cases, one file per
// row, with the version line put in front of the row's text. The listing from DumpLines is what
// makes settings, tables and lists comparable as plain text.
class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveLogger(&log_); }
  void TearDown() override {
    // The logger is a member of the fixture, so it has to be detached before the fixture is
    // destroyed; otherwise the global logger pointer would outlive its object.
    SetActiveLogger(nullptr);
    FreeConfigLists();
  }
  CaptureLogger log_;
  TempFolder temp_;
};

// One row of a table test, used for single settings and for whole sections. The name goes into
// SCOPED_TRACE, so a failure tells which row it came from.
struct ValueCase {
  const char* name;
  std::string body;               // lines after the version line
  // Names only a stretch of the listing, not all of it. Putting neighbouring lines in one entry
  // also proves that nothing was printed between them.
  std::vector<std::string> want;  // listing lines, one after the other
};

// Adds no line end of its own: the caller passes it inside the line, unlike Numbered below. A
// count of zero gives an empty string.
std::string Repeat(const std::string& line, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += line;
  return all;
}

// Counts from 0 and ends each line itself. Numbered(".e", 120) gives .e0 to .e119, so a table that
// keeps the first 100 lines must end with .e99.
std::string Numbered(const char* prefix, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += prefix + std::to_string(i) + "\n";
  return all;
}

// Pins how each key treats its value, above all one out of range, since there is no common rule.
// Some keys fall back to a default (#DLTHREADS:11 gives 2), some move to the nearest bound
// (#MINWORDLEN:500 gives 34), and some keep what was set before (#LOGMODE:3 after #LOGMODE:0
// leaves 0). Flags differ too: 2 counts as off for #NOCACHE but as on for #VERBOSE.
TEST_F(ConfigReaderTest, SingleSettingsFollowTheirValueForms) {
  // Rows that give a key twice show what the second line does to the first: an empty #SPIDERURL
  // clears the earlier value, an empty #OUTDIR keeps it. The file size limit accepts prefixes, so
  // 0x200000 is 2097152 and 010 is octal 8. Its value 4294967296 is 2 to the power of 32, which
  // would turn into 0 if cut to 32 bits; the default 1048576 has to stay.
  const std::vector<ValueCase> cases = {
      {"threads in range", "#DLTHREADS:10\n", {"#DLTHREADS:10"}},
      {"threads zero", "#DLTHREADS:0\n", {"#DLTHREADS:2"}},
      {"threads eleven", "#DLTHREADS:11\n", {"#DLTHREADS:2"}},
      {"threads negative", "#DLTHREADS:-3\n", {"#DLTHREADS:2"}},
      {"blank before number", "#DLTHREADS: 4\n", {"#DLTHREADS:4"}},
      {"blank before key ignored", " #DLTHREADS:4\n", {"#DLTHREADS:2"}},
      {"lower-case key ignored", "#dlthreads:4\n", {"#DLTHREADS:2"}},
      {"throttle at bound", "#THROTTLEDELAY:15000\n", {"#THROTTLEDELAY:15000"}},
      {"throttle above", "#THROTTLEDELAY:15001\n", {"#THROTTLEDELAY:0"}},
      {"throttle below", "#THROTTLEDELAY:-1\n", {"#THROTTLEDELAY:0"}},
      {"output JSFILE first", "#OUTPUT:JSFILE|CGI\n", {"#OUTPUT:JSFILE"}},
      {"output CGI", "#OUTPUT:CGI\n", {"#OUTPUT:CGI"}},
      {"output unknown", "#OUTPUT:X\n", {"#OUTPUT:PHP"}},
      {"output os outside", "#OUTPUT_OS:7\n", {"#OUTPUT_OS:0"}},
      {"dotnet sets platform", "#OUTPUT_OS:2\n#ISDOTNET:1\n",
       {"#OUTPUT:CGI", "#OUTPUT_OS:0", "#ISDOTNET:1"}},
      {"flag=1 key with 2", "#NOCACHE:2\n", {"#NOCACHE:0"}},
      {"flag!=0 key with 2", "#VERBOSE:2\n", {"#VERBOSE:1"}},
      {"no digits", "#VERBOSE:yes\n", {"#VERBOSE:0"}},
      {"empty spider URL clears", "#SPIDERURL:http://a/\n#SPIDERURL:\n", {"#SPIDERURL:"}},
      {"one-char spider URL clears", "#SPIDERURL:http://a/\n#SPIDERURL:x\n", {"#SPIDERURL:"}},
      {"empty output folder keeps", "#OUTDIR:/srv/out\n#OUTDIR:\n", {"#OUTDIR:/srv/out"}},
      {"value keeps blanks", "#XMLTITLE: My  site \n", {"#XMLTITLE: My  site "}},
      {"text cut at size", "#WORDJOINCHARS:" + std::string(20, '-') + "\n",
       {"#WORDJOINCHARS:" + std::string(15, '-')}},
      {"exact phrase off", "#EXACTPHRASE:0\n", {"#EXACTPHRASE:0 (number 500)"}},
      {"exact phrase number", "#EXACTPHRASE:7\n", {"#EXACTPHRASE:1 (number 7)"}},
      {"index options empty", "#INDEXOPTIONS:\n", {"#INDEXOPTIONS:"}},
      {"index options two", "#INDEXOPTIONS:TITLE|CONTENT|\n", {"#INDEXOPTIONS:CONTENT|TITLE|"}},
      {"log options older name", "#LOGOPTIONS:SCANNED|\n", {"#LOGOPTIONS:INDEXED|"}},
      {"accents", "#MAPACCENTS:NOUMLAUTS\n", {"#MAPACCENTS:1 NOUMLAUTS"}},
      {"spelling below one", "#SPELLINGWHENLESSTHAN:0\n", {"#SPELLINGWHENLESSTHAN:5"}},
      {"log mode ignored outside", "#LOGMODE:0\n#LOGMODE:3\n", {"#LOGMODE:0"}},
      {"optimize ignored outside", "#OPTIMIZE_SETTING:9\n", {"#OPTIMIZE_SETTING:3"}},
      {"recommended max ignored", "#RECOMMENDED_MAX:0\n", {"#RECOMMENDED_MAX:3"}},
      {"report given", "#REPORT_DAY:9\n", {"#REPORT_DAY:9 (given 1)"}},
      {"report list-all outside", "#REPORT_LISTALL:50000\n", {"#REPORT_LISTALL:100 (given 1)"}},
      {"plugin time-out outside", "#PLUGINUSETIMEOUT:1\n#PLUGINTIMEOUTVALUE:0\n",
       {"#PLUGINUSETIMEOUT:0", "#PLUGINTIMEOUTVALUE:60000"}},
      {"program data folder", "#APPDATAPATH:/data/vesk\n#APPDATAPATH:x\n",
       {"#APPDATAPATH:/data/vesk"}},
      {"source path", "#USESRCPATH_SCRIPT:/opt/scripts\n",
       {"#USESRCPATH_SCRIPT:/opt/scripts (use source path 1)"}},
      // Local paths of the configuration get '/' separators when it is read;
      // the search program's log path is its own and stays as written.
      {"start folder path", "#STARTDIR:\\srv\\site\\\n", {"#STARTDIR:/srv/site/"}},
      {"output folder path", "#OUTDIR:out\\index\n", {"#OUTDIR:out/index"}},
      {"program data path", "#APPDATAPATH:\\data\\vesk\n", {"#APPDATAPATH:/data/vesk"}},
      {"engine log path", "#LOGWRITETOFILENAME:logs\\engine.log\n",
       {"#LOGWRITETOFILENAME:logs/engine.log"}},
      {"description folder path", "#SCAN_LOCALDESCPATH:desc\\files\n",
       {"#SCAN_LOCALDESCPATH:desc/files"}},
      {"language file path", "#VLANGFILE:lang\\Deutsch.vlang\n", {"#VLANGFILE:lang/Deutsch.vlang"}},
      {"script source path", "#USESRCPATH_SCRIPT:\\opt\\scripts\n",
       {"#USESRCPATH_SCRIPT:/opt/scripts (use source path 1)"}},
      {"search log path as written", "#LOGGING_FILE:logs\\search.log\n",
       {"#LOGGING_FILE:logs\\search.log"}},
      // Ranges that keep numbers meaningful.
      {"truncate URL clamp", "#TRUNCATESHOWURL:99999\n", {"#TRUNCATESHOWURL:1 (length 2083)"}},
      {"truncate URL negative", "#TRUNCATESHOWURL:-5\n", {"#TRUNCATESHOWURL:1 (length 1)"}},
      {"truncate URL off", "#TRUNCATESHOWURL:0\n", {"#TRUNCATESHOWURL:0 (length 2083)"}},
      {"min word length low", "#MINWORDLEN:-2\n", {"#MINWORDLEN:1"}},
      {"min word length high", "#MINWORDLEN:500\n", {"#MINWORDLEN:34"}},
      {"spider URL type outside", "#SPIDERURLTYPE:9\n", {"#SPIDERURLTYPE:0"}},
      {"spider URL type valid", "#SPIDERURLTYPE:5\n", {"#SPIDERURLTYPE:5"}},
      {"huge number saturates", "#CONTEXTSIZE:99999999999999\n", {"#CONTEXTSIZE:2147483647"}},
      // Limits.
      {"file size hex", "#MAXFILESIZE_LIMIT:0x200000\n", {"#MAXFILESIZE_LIMIT:2097152"}},
      {"file size octal", "#MAXFILESIZE_LIMIT:010\n", {"#MAXFILESIZE_LIMIT:8"}},
      {"file size zero refused", "#MAXFILESIZE_LIMIT:0\n", {"#MAXFILESIZE_LIMIT:1048576"}},
      {"file size low 32 bits zero", "#MAXFILESIZE_LIMIT:4294967296\n",
       {"#MAXFILESIZE_LIMIT:1048576"}},
      {"file size too large", "#MAXFILESIZE_LIMIT:3000000000\n", {"#MAXFILESIZE_LIMIT:1048576"}},
      {"file size never wraps", "#MAXFILESIZE_LIMIT:99999999999999\n", {"#MAXFILESIZE_LIMIT:1048576"}},
      {"results per query zero", "#MAXRESULTSPERQUERY:0\n", {"#MAXRESULTSPERQUERY:1000"}},
      {"pages refused", "#MAXPAGES_LIMIT:0\n", {"#MAXPAGES_LIMIT:1000"}},
      {"pages too many", "#MAXPAGES_LIMIT:2000000000\n", {"#MAXPAGES_LIMIT:1000"}},
      {"description bounds", "#DESCLENGTH_LIMIT:9\n#DESCLENGTH_LIMIT:2000\n",
       {"#DESCLENGTH_LIMIT:2000"}},
      {"per-page words on", "#MAXWORDS_PER_PAGE_LIMIT:300\n", {"#MAXWORDS_PER_PAGE_LIMIT:300 (on 1)"}},
      {"title length refused", "#TRUNCATE_TITLELEN:512\n", {"#TRUNCATE_TITLELEN:512 (on 0)"}},
      {"title length on", "#TRUNCATE_TITLELEN:80\n", {"#TRUNCATE_TITLELEN:80 (on 1)"}},
      {"unique-word limit on", "#USE_MAXWORDS_LIMIT:3\n", {"#USE_MAXWORDS_LIMIT:1"}},
      // Converter settings.
      {"desc files empty", "#PLUGIN_DESCFILES:PDF|\n#PLUGIN_DESCFILES:\n", {"#PLUGIN_DESCFILES:"}},
      {"desc files any case", "#PLUGIN_DESCFILES:pdf,zip\n", {"#PLUGIN_DESCFILES:PDF|ZIP|"}},
      {"older desc files key", "#USE-DESCFILES:1\n",
       {"#PLUGIN_DESCFILES:PDF|DOC|PPT|RTF|SWF|WPD|XLS|DJVU|"}},
      {"zip extract negative", "#PLUGIN_ZIP_EXTRACT:-1\n", {"#PLUGIN_ZIP_EXTRACT:0"}},
      {"pdf password empty line", "#PLUGIN_PDF_USEPASSWORD:1\n\n#OUTDIR:/o\n",
       {"#OUTDIR:/o"}},
      {"image size capped", "#PLUGIN_IMG_MINFILESIZE:99999999\n", {"#PLUGIN_IMG_MINFILESIZE:2097151"}},
  };
  // Each load has to start from the defaults again. The row with a blank before its key expects 2
  // threads although the row before it loaded 4, so a setting that survived from one load to the
  // next would show up here.
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The version line carries a suffix here, while other tests write a plain __7_0; the reader
    // has to accept both.
    std::string file = temp_.Write("case.vcfg", "__7_0Beta 8\n" + c.body);
    // A failed load ends the whole test, not just this row, because a listing of half-loaded
    // settings would say nothing. The captured log is printed to show the reason.
    ASSERT_TRUE(LoadLikeEngine(file)) << log_.All();
    std::vector<std::string> dump = DumpLines();
    EXPECT_TRUE(HasLines(dump, c.want)) << Joined(dump);
  }
}

// A refused value is no reason to refuse the file: every row must load and leave a message. The
// messages tell the outcomes apart: a default is used (#DLTHREADS:100 gives 2), the nearest bound
// is used (#MINWORDLEN:1000 gives 34), or the setting is left as it was (#OPTIMIZE_SETTING:9).
TEST_F(ConfigReaderTest, RefusedLimitsAreLogged) {
  // The second string is searched for within the log, so it may be just part of a message. For the
  // file size, zero and negative values are called invalid, while 0x7fffffff is called too large
  // although it fits a signed 32-bit number. The fourteen-digit value must also count as too
  // large, not wrap round to something negative or small.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#MAXPAGES_LIMIT:0", "Invalid max files defined in .vcfg file. Setting skipped."},
      {"#MAXWORDS_LIMIT:-1", "Invalid max words defined in .vcfg file. Setting skipped."},
      {"#MAXFILESIZE_LIMIT:0", "Max file size defined in .vcfg file invalid. Setting skipped."},
      {"#MAXFILESIZE_LIMIT:0x7fffffff", "Max file size defined in .vcfg file too large"},
      {"#DESCLENGTH_LIMIT:2001", "Description length defined in .vcfg file invalid. Setting skipped."},
      {"#MAXPAGES_PER_STARTPT_LIMIT:0",
       "Invalid max pages (per start point) defined in .vcfg file. Setting skipped."},
      {"#MAXWORDS_PER_PAGE_LIMIT:0",
       "Invalid max words (per page) defined in .vcfg file. Setting skipped."},
      {"#TRUNCATE_TITLELEN:0", "Invalid title length defined in .vcfg file. Setting skipped."},
      // Every other value out of range names its setting and what is used.
      {"#MAXFILESIZE_LIMIT:99999999999999", "Max file size defined in .vcfg file too large"},
      {"#MAXFILESIZE_LIMIT:-1", "Max file size defined in .vcfg file invalid. Setting skipped."},
      {"#DLTHREADS:100", "Setting #DLTHREADS refused: 100 is outside 1 to 10; 2 is used"},
      {"#MAXRESULTSPERQUERY:0",
       "Setting #MAXRESULTSPERQUERY refused: 0 is outside 1 to 2147483647; 1000 is used"},
      {"#MAXRESULTSPERQUERY:-1",
       "Setting #MAXRESULTSPERQUERY refused: -1 is outside 1 to 2147483647; 1000 is used"},
      {"#MINWORDLEN:1000", "Setting #MINWORDLEN refused: 1000 is outside 1 to 34; 34 is used"},
      {"#OPTIMIZE_SETTING:9", "Setting #OPTIMIZE_SETTING refused: 9 is outside 0 to 8; the setting is "
                              "left as it was"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Without this, a message left by an earlier row could satisfy the search for the current one.
    log_.messages.clear();
    std::string file = temp_.Write("limit.vcfg", "__7_0\n" + c.first + "\n");
    ASSERT_TRUE(LoadLikeEngine(file));
    EXPECT_NE(log_.All().find(c.second), std::string::npos) << log_.All();
  }
}

// Covers the parts of the file that span several lines, each between a start and an end line. The
// listing shows what was stored, not what was written: defaults are filled in, options come in a
// fixed order and separators are changed, so want often differs from body.
TEST_F(ConfigReaderTest, SectionsFillTablesAndLists) {
  // A start URL takes three lines: address, options and base address. An empty third line makes
  // the base from the address up to its last '/', so /docs/index.html gives /docs/; the options
  // |2| become 2|0|0|0. An empty line ends the extension and skip-page lists, but is kept as an
  // entry among start folders. Among synonyms, "fast quick" is stored as "fast,quick", while "big,
  // large" is dropped. In meta fields, the unknown type 7 becomes 0, and FTP port 0 becomes 21.
  const std::vector<ValueCase> cases = {
      {"extension options",
       "#EXTENSIONS_START\n.pdf|FILETYPE:5|USETHUMBS|IMGURL:/img/pdf.gif\n"
       ".pdf /img/doc.gif\n.x|THUMBSPATH:c:\\thumbs|THUMBSPREFIX:t_\n#EXTENSIONS_END\n",
       {"#EXTENSIONS_START", ".pdf|FILETYPE:5|IMGURL:/img/pdf.gif|USETHUMBS",
        ".pdf|FILETYPE:5|IMGURL:/img/doc.gif", ".x|FILETYPE:2|THUMBSPATH:c:/thumbs|THUMBSPREFIX:t_",
        "#EXTENSIONS_END"}},
      {"extension lines skipped", "#EXTENSIONS_START\nhtml\n.\n.htm\n#EXTENSIONS_END\n",
       {"#EXTENSIONS_START", ".htm|FILETYPE:0", "#EXTENSIONS_END"}},
      {"unknown type number", "#EXTENSIONS_START\n.htm|FILETYPE:99\n#EXTENSIONS_END\n",
       {".htm|FILETYPE:0"}},
      {"empty line ends extensions", "#EXTENSIONS_START\n.htm\n\n.txt\n#EXTENSIONS_END\n",
       {"#EXTENSIONS_START", ".htm|FILETYPE:0", "#EXTENSIONS_END"}},
      {"120 extensions keep 100",
       "#EXTENSIONS_START\n" + Numbered(".e", 120) + "#EXTENSIONS_END\n#OUTDIR:/after\n",
       {".e98|FILETYPE:2", ".e99|FILETYPE:2", "#EXTENSIONS_END", "#SKIPPAGES_START"}},
      {"start URLs",
       "#ADDSTARTURLS_START\nhttp://www.example.com/docs/index.html\n1|1|50|3|\n\n"
       "http://b.example.com/\n|2|\nhttp://b.example.com/\n#ADDSTARTURLS_END\n",
       {"#ADDSTARTURLS_START", "http://www.example.com/docs/index.html", "1|1|50|3",
        "http://www.example.com/docs/", "http://b.example.com/", "2|0|0|0", "http://b.example.com/",
        "#ADDSTARTURLS_END"}},
      {"start folders", "#ADDSTARTDIRS_START\n/srv/a\nhttp://a/\n/srv/b\n\n#ADDSTARTDIRS_END\n",
       {"#ADDSTARTDIRS_START", "/srv/a", "http://a/", "/srv/b", "", "#ADDSTARTDIRS_END"}},
      {"start folder separators", "#ADDSTARTDIRS_START\n\\srv\\c\nhttp://c/\n#ADDSTARTDIRS_END\n",
       {"#ADDSTARTDIRS_START", "/srv/c", "http://c/", "#ADDSTARTDIRS_END"}},
      {"skip pages", "#SKIPPAGES_START\n/private/\n\n*.bak\n#SKIPPAGES_END\n",
       {"#SKIPPAGES_START", "/private/", "#SKIPPAGES_END"}},
      // A pattern is matched against names as they are ('\' may be part of
      // one); a spider run turns its '\' into '/' before it crawls.
      {"skip pages as written", "#SKIPPAGES_START\nold\\copy\n#SKIPPAGES_END\n",
       {"#SKIPPAGES_START", "old\\copy", "#SKIPPAGES_END"}},
      {"450 filters keep 399",
       "#FILTER_START\n" + Repeat("-spam\n", 450) + "#FILTER_END\n#USEFILTER:1\n",
       {"#USEFILTER:1", "(include filter 0)", "#FILTER_START"}},
      {"include filter", "#FILTER_START\n-spam\nnews\n#FILTER_END\n",
       {"(include filter 1)", "#FILTER_START", "-spam", "news", "#FILTER_END"}},
      {"categories",
       "#CATEGORIES_START\nOther\nDocs\n*/docs/*\n|1|\nNews\n*/news/*;*/press/*\nLatest news|0|\n"
       "#CATEGORIES_END\n",
       {"#CATEGORIES_START", "Other", "Docs", "*/docs/*", "|1|", "News", "*/news/*;*/press/*",
        "Latest news|0|", "#CATEGORIES_END"}},
      {"synonyms", "#SYNONYMS_START:\ncar,auto,vehicle\nbig, large\nfast quick\n#SYNONYMS_END\n",
       {"#SYNONYMS_START:", "car,auto,vehicle", "fast,quick", "#SYNONYMS_END"}},
      {"recommended links v7",
       "#RECOMMENDED_START:\nprice\nhttp://a/p\nPrices\nOur prices\n/img/p.png\n#RECOMMENDED_END\n",
       {"#RECOMMENDED_START:", "price", "http://a/p", "Prices", "Our prices", "/img/p.png",
        "#RECOMMENDED_END"}},
      {"recommended turns title on", "#INDEXOPTIONS:\n#RECOMMENDED_START:\nw\nu\nt\nd\ni\n"
       "#RECOMMENDED_END\n", {"#INDEXOPTIONS:METADESC|TITLE|"}},
      {"meta fields",
       "#METAFIELD_START:\nprice\n4\nPrice\nprice\n1\ncolour\n2\nColour\ncol\n0\n"
       "#DROPDOWN_START:\nred\nblue\n#DROPDOWN_END\nodd\n7\nOdd\nodd\n0\n#METAFIELD_END\n",
       {"#METAFIELD_START:", "price", "4", "Price", "price", "1", "colour", "2", "Colour", "col",
        "0", "#DROPDOWN_START:", "red", "blue", "#DROPDOWN_END", "odd", "0", "Odd", "odd", "0",
        "#METAFIELD_END"}},
      {"300 drop-down items keep 254 and what follows",
       "#METAFIELD_START:\nsize\n3\nSize\nsize\n0\n#DROPDOWN_START:\n" + Numbered("item", 300) +
           "#DROPDOWN_END\n#METAFIELD_END\n#OUTDIR:/after\n#USECATS:1\n",
       {"item252", "item253", "#DROPDOWN_END", "#METAFIELD_END"}},
      {"FTP", "#FTPINFO_START\nftp.example.com\n0\nbob\n" + std::string("kzoo") +
                  "\n/www\n#FTPINFO_END\n",
       {"#FTPINFO_START", "ftp.example.com", "21", "bob", "(password set)", "/www", "#FTPINFO_END"}},
      {"autocomplete", "#AUTOCOMPLETE_START\nalpha\nbeta\n#AUTOCOMPLETE_END\n",
       {"#AUTOCOMPLETE_START", "alpha", "beta", "#AUTOCOMPLETE_END"}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the log printed on a failed load down to the messages of this row.
    log_.messages.clear();
    std::string file = temp_.Write("sections.vcfg", "__7_0Beta 8\n" + c.body);
    ASSERT_TRUE(LoadLikeEngine(file)) << log_.All();
    std::vector<std::string> dump = DumpLines();
    EXPECT_TRUE(HasLines(dump, c.want)) << Joined(dump);
  }
}

// Overfills three sections and then looks at both sides of the limit: the last entry that fits,
// the place behind it and, for two of them, a setting after the end line. Surplus lines have to be
// read and dropped up to the end line; if the reader stopped at the limit, the rest would be taken
// for something else.
TEST_F(ConfigReaderTest, SectionEdgesKeepWhatFollows) {
  std::string file = temp_.Write(
      "dropdown.vcfg", "__7_0\n#METAFIELD_START:\nsize\n3\nSize\nsize\n0\n#DROPDOWN_START:\n" +
                           Numbered("item", 300) + "#DROPDOWN_END\n#METAFIELD_END\n#OUTDIR:/after\n");
  ASSERT_TRUE(LoadLikeEngine(file));
  ASSERT_NE(g_Config.MetaFields, nullptr);
  // Still one field: the 46 surplus items, item254 to item299, were not read as the lines of
  // further meta fields.
  EXPECT_EQ(g_Config.MetaFields->Count, 1);
  EXPECT_STREQ(g_Config.MetaFields->First->Items[253].Text, "item253");
  // The place after the 254 stored items stays empty, although 300 were offered.
  EXPECT_STREQ(g_Config.MetaFields->First->Items[254].Text, "");
  EXPECT_STREQ(g_Config.OutDir, "/after");
  EXPECT_NE(log_.All().find("Too many items in the drop-down list of meta field size"),
            std::string::npos);

  file = temp_.Write("ext.vcfg", "__7_0\n#EXTENSIONS_START\n" + Numbered(".e", 120) +
                                     "#EXTENSIONS_END\n#OUTDIR:/after2\n");
  ASSERT_TRUE(LoadLikeEngine(file));
  EXPECT_EQ(g_ScanExtensionCount, 100u);
  // The folder differs from the /after of the first file, so a value left over from that load
  // cannot pass for this one.
  EXPECT_STREQ(g_Config.OutDir, "/after2");

  file = temp_.Write("filters.vcfg",
                     "__7_0\n#FILTER_START\n" + Repeat("-x\n", 450) + "#FILTER_END\n");
  ASSERT_TRUE(LoadLikeEngine(file));
  // Index 398 is the 399th and last filter kept. The 450 lines are all alike, which also shows
  // that duplicates are stored one by one and each use up a place.
  EXPECT_STREQ(g_Config.ContentFilters[398].Filter, "-x");
  EXPECT_STREQ(g_Config.ContentFilters[399].Filter, "");
}

// The version line decides how many lines make up a recommended link, so the same text is loaded
// under two versions. Under version 5 the eight lines are two links of word, address, title and
// description.
TEST_F(ConfigReaderTest, RecommendedLinksHaveFourLinesBeforeVersionSix) {
  const char* body =
      "#RECOMMENDED_START:\nw1\nhttp://a/1\nT1\nD1\nw2\nhttp://a/2\nT2\nD2\n#RECOMMENDED_END\n";
  ASSERT_TRUE(LoadLikeEngine(temp_.Write("v5.vcfg", std::string("__5_0\n") + body)));
  ASSERT_NE(g_Config.RecommendedLinks, nullptr);
  EXPECT_EQ(g_Config.RecommendedLinks->Count, 2);
  EXPECT_STREQ(g_Config.RecommendedLinks->Last->URL, "http://a/2");
  // A version 6 file reads five lines per link: the same lines run out.
  log_.messages.clear();
  EXPECT_FALSE(LoadLikeEngine(temp_.Write("v6.vcfg", std::string("__6_0\n") + body)));
  EXPECT_NE(log_.All().find("Incorrect recommended links syntax (no image url specified)"),
            std::string::npos);
  ASSERT_NE(g_Config.RecommendedLinks, nullptr);
  // A failed load does not empty the list: the first link, read before the error, is still there,
  // and TearDown has to free it.
  EXPECT_STREQ(g_Config.RecommendedLinks->First->ImageURL, "w2");
}

// Scrambles passwords, writes them wherever a file can hold one, and expects the reader to give
// back the plain text. The listing and the log are then searched for that plain text, since both
// are output that people read or pass on.
TEST_F(ConfigReaderTest, PasswordsRoundTripAndNeverReachTheLog) {
  std::string printable;
  for (int c = 0x20; c <= 0x7E; ++c) printable += static_cast<char>(c);
  // The 95 printable characters are cut into pieces of 40, 40 and 15; substr shortens the last one
  // by itself. Every printable character thus goes through the scrambling at least once.
  for (size_t start = 0; start < printable.size(); start += 40) {
    std::string password = printable.substr(start, 40);
    SCOPED_TRACE(password);
    std::string stored = password;
    // Works in place on the characters of the string, which is why a copy is passed and the plain
    // password is kept for the comparisons.
    ScramblePassword(&stored[0]);
    ASSERT_EQ(stored.size(), password.size());
    // A scrambled password is stored as a line of its own. A line feed or carriage return in it
    // would break that line and shift all that follows.
    for (char c : stored) {
      ASSERT_NE(c, '\n');
      ASSERT_NE(c, '\r');
    }
    // For the first two keys and the PDF key, the password is the line after the key; in the FTP
    // section it is the fourth line, after server, port and user. Reading one line too many or too
    // few at any of these would spoil the values behind it.
    std::string body = "__7_0\n#AUTHINFO:alice\n" + stored + "\n#COOKIEPASSNAME:pw\n" + stored +
                       "\n#FTPINFO_START\nftp.x\n21\nbob\n" + stored + "\n/\n#FTPINFO_END\n" +
                       "#PLUGIN_PDF_USEPASSWORD:1\n" + stored + "\n";
    for (bool utf16 : {false, true}) {
      std::string bytes = body;
      if (utf16) {
        // Starts with the byte order mark of little-endian UTF-16. Each byte of the text then
        // becomes one two-byte unit with a zero high byte, so 'a' is written as 61 00.
        bytes = "\xFF\xFE";
        for (char c : body) {
          bytes += c;
          bytes += '\0';
        }
      }
      ASSERT_TRUE(LoadLikeEngine(temp_.Write("pw.vcfg", bytes))) << log_.All();
      EXPECT_EQ(g_Config.AuthUser, std::string("alice"));
      EXPECT_EQ(g_Config.AuthPassword, password);
      EXPECT_EQ(g_Config.CookiePassword, password);
      EXPECT_EQ(g_Config.FtpPassword, password);
      EXPECT_EQ(g_Config.PluginPdfPassword, password);
      std::string dump = Joined(DumpLines());
      EXPECT_EQ(dump.find(password), std::string::npos);
      EXPECT_EQ(log_.All().find(password), std::string::npos);
    }
  }
}

// The usual #AUTHINFO key takes the next line as its password. When the key is ignored for its
// one-character value, that next line must not be used up: #OUTDIR has to be read as a setting of
// its own.
TEST_F(ConfigReaderTest, AccountKeyWithOneCharacterIsIgnored) {
  ASSERT_TRUE(LoadLikeEngine(temp_.Write("a.vcfg", "__7_0\n#AUTHINFO:x\n#OUTDIR:/kept\n")));
  EXPECT_STREQ(g_Config.AuthUser, "");
  EXPECT_STREQ(g_Config.OutDir, "/kept");
}

// With nothing but a version line in the file, all that the listing shows is a default. This is
// the reference for those values, so changing a default means changing it here too.
TEST_F(ConfigReaderTest, DefaultsOfAFileWithOnlyTheVersionLine) {
  ASSERT_TRUE(LoadLikeEngine(FixturePath("version_only.vcfg")));
  std::vector<std::string> dump = DumpLines();
  // The remarks in brackets tell a default from a value that was given: #REPORT_WEEK:2 has given 0
  // here, while an explicit #REPORT_DAY:9 in the test of single settings has given 1.
  const std::vector<std::string> want = {
      "#STARTDIR:", "#CURRENTMODE:1", "#DLTHREADS:2", "#OUTPUT:PHP", "#OUTPUT_OS:0",
      "#LOGMODE:1", "#LOGOPTIONS:INDEXED|FILTERED|INIT|DOWNLOAD|UPLOAD|FILEIO|PLUGIN|INFO|ERROR|WARNING|BROKEN|",
      "#LOGHTMLERRORS:1", "#LOGWRITETOFILENAME:/opt/vesk/temp/indexlog.txt", "#PARSEJSLINKS:1",
      "#SCAN_ROBOTSTXT:1", "#INDEXOPTIONS:METADESC|CONTENT|TITLE|KEYWORDS|LINKTEXT|ALTTEXT|URLPATH|",
      "#RESULTOPTIONS:NUMBER|TITLE|METADESC|CONTEXT|TERMS|SCORE|DATE|URL|FILESIZE|",
      "#CODEPAGE:1252", "#USESTEMMING:1", "#STEMALGO:2", "#MAPACCENTS:0 ", "#VLANGFILE:English.vlang",
      "#SKIPUNDERSCORE:1", "#MINWORDLEN:2", "#FORMFORMAT:2", "#HIGHLIGHTING:1",
      "#LOGGING_FILE:./logs/searchwords.log", "#ESCAPEURLSUTF8:1", "#CONTEXTSIZE:30",
      "#MAXRESULTSPERQUERY:1000", "#EXACTPHRASE:1 (number 500)", "#TRUNCATESHOWURL:0 (length 2083)",
      "#VESKINFO:1", "#BINSTRINGSMAXLEN:1024", "#USEDOMAINDIVERSITY:1", "#DOTNETUSEPOSTBACKS:1",
      "#WORDJOINCHARS:._-'", "#SPELLINGWHENLESSTHAN:5", "#WIZARD_UPLOADREQD:1",
      "#REPORT_WEEK:2 (given 0)", "#REPORT_LISTALL:100 (given 0)", "#WORDWEIGHT_TITLE:3",
      "#WORDWEIGHT_CONTENT:-1", "#USE-COOKIES:1", "#AUTHINFO: (password none)",
      "#FTPSETPERMISSIONS:1", "#OPTIMIZE_SETTING:3", "#DISPLAYCATSUMMARY:1",
      "#CATEGORIES_START", "Misc.", "#CATEGORIES_END", "#MAXPAGES_LIMIT:1000",
      "#MAXWORDS_LIMIT:50000", "#MAXFILESIZE_LIMIT:1048576", "#USE_MAXWORDS_LIMIT:0",
      "#DESCLENGTH_LIMIT:150", "#MAXPAGES_PER_STARTPT_LIMIT:1000 (on 0)",
      "#MAXWORDS_PER_PAGE_LIMIT:50000 (on 0)", "#TRUNCATE_TITLELEN:512 (on 0)",
      "#RECOMMENDED_MAX:3", "#METAFIELD_MONEY_SHOWDEC:1", "#AUTOCOMPLETE_IMPORTNUM:500",
      "#SITEMAP_USEPAGEBOOST:1", "#SITEMAP_USEBASEURL:1",
      "#PLUGIN_USEMETA:PDF|DOC|PPT|RTF|SWF|WPD|XLS|DJVU|IMAGE|MP3|DWF|OFFICE|",
      "#PLUGIN_USETECHNICAL:MP3|IMAGE|DWF|", "#PLUGIN_PDF_HIGHLIGHT:1",
      "#PLUGIN_IMG_MINFILESIZE:5", "#PLUGIN_ZIP_EXTRACT:1",
  };
  // Searches for each line on its own, so the order in want does not matter and a wrong default is
  // reported by name instead of failing the whole block.
  for (const std::string& line : want) {
    EXPECT_TRUE(HasLines(dump, {line})) << line << "\n" << Joined(dump);
  }
  // A section that does not occur leaves a null pointer, not an empty list, so code that walks
  // these lists has to check for null first.
  EXPECT_EQ(g_Config.AddStartURLs, nullptr);
  EXPECT_EQ(g_Config.Synonyms, nullptr);
  EXPECT_EQ(g_ScanExtensionCount, 0u);
}

// The UTF-8 file is checked against known values first, then the other two must give exactly the
// same listing. Comparing the three only with each other would also pass if all were misread in
// the same way.
TEST_F(ConfigReaderTest, ThreeEncodingsGiveTheSameSettings) {
  ASSERT_TRUE(LoadLikeEngine(FixturePath("minimal_utf8.vcfg"))) << log_.All();
  std::vector<std::string> utf8 = DumpLines();
  // C3 A9 is é in UTF-8. A hex escape in C++ runs on as long as hex digits follow; here it is
  // ended by 's' and by the blank, so take care when changing the text.
  EXPECT_TRUE(HasLines(utf8, {"#XMLTITLE:R\xC3\xA9sum\xC3\xA9 search"}));
  EXPECT_TRUE(HasLines(utf8, {"#DLTHREADS:4"}));
  EXPECT_TRUE(HasLines(utf8, {"#EXTENSIONS_START", ".html|FILETYPE:0", ".txt|FILETYPE:1",
                              "#EXTENSIONS_END"}));
  EXPECT_TRUE(HasLines(utf8, {"#SKIPWORDS_START", "the", "and", "#SKIPWORDS_END"}));
  for (const char* other : {"minimal_utf16.vcfg", "minimal_8bit.vcfg"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(LoadLikeEngine(FixturePath(other))) << log_.All();
    EXPECT_EQ(Joined(DumpLines()), Joined(utf8));
  }
}

// A stored file that must be refused. The name is relative to the fixture folder.
struct BadCase {
  const char* file;
  std::vector<std::string> messages;  // each must be logged
};

// Covers files that cannot be opened, have no usable version line, or break off or turn unreadable
// further on. Each must make the load return false and log the listed texts. These are searched
// for one by one as parts of the log, so their order is not checked and variable parts such as the
// path can be left out.
TEST_F(ConfigReaderTest, BadFilesFailWithAClearMessage) {
  const std::vector<BadCase> cases = {
      {"no_such_file.vcfg", {"File not found (", ") - Config file not loaded"}},
      {"", {"File not found (", ") - Config file not loaded"}},  // the fixture folder itself
      {"empty.vcfg", {"Unable to check version of .vcfg file format"}},
      {"four_bytes.vcfg", {"Unable to check version of .vcfg file format"}},
      {"binary_junk.vcfg", {"Failed to load config file: ", "Could not find expected [STARTDIR] section."}},
      {"legacy_v3.vcfg", {"Failed to load config file: ", "Could not find expected [SPIDERURL] section."}},
      {"bad_utf16.vcfg", {"Failed to load config file: ", "Invalid UTF-16 text in config file (line 2)",
                          "Please refer to documentation for correct .vcfg file format"}},
      {"truncated_utf16.vcfg", {"Invalid UTF-16 text in config file (line 3)"}},
      {"long_line.vcfg", {"Line too long in config file (line 2)"}},
      {"missing_end_line.vcfg", {"Invalid skip pages section in config file"}},
      {"section_too_short.vcfg", {"Invalid additional start URL section in config"}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.file);
    // The same headline belongs to several rows, so messages of the previous file must not be
    // counted for this one.
    log_.messages.clear();
    EXPECT_FALSE(LoadLikeEngine(FixturePath(c.file)));
    for (const std::string& m : c.messages) {
      EXPECT_NE(log_.All().find(m), std::string::npos) << log_.All();
    }
  }
  // The overlong line did not smuggle in the setting behind its cut.
  EXPECT_STRNE(g_Config.OutDir, "/injected");
}

// A fault inside a section refuses the whole file, unlike a refused single value. An unknown URL
// type is one example: 7 in a start URL ends the load, while #SPIDERURLTYPE:9 merely falls back to
// 0. Each row breaks off or goes wrong at a different line of its section, so the message has to
// name the part that is missing.
TEST_F(ConfigReaderTest, SectionErrorsNameTheirFault) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#EXTENSIONS_START\n.htm\n", "Invalid settings for file extensions"},
      {"#ADDSTARTURLS_START\nhttp://a/\n7|0|0|0\n\n#ADDSTARTURLS_END\n",
       "Invalid additional start URL section in config (Invalid URL type specified)"},
      {"#ADDSTARTDIRS_START\n/srv/a\n", "Invalid additional start folders section in config"},
      {"#SKIPWORDS_START\nthe", "Invalid skip words section in config file"},
      {"#CATEGORIES_START\n\n", "Invalid categories syntax in config file"},
      {"#CATEGORIES_START\nMisc\nDocs\n", "Incorrect categories syntax (no category pattern specified)"},
      {"#CATEGORIES_START\nMisc\nDocs\n*/d/*\n",
       "Incorrect categories syntax (missing category options line)"},
      {"#CATEGORIES_START\nMisc\nDocs\n*/d/*\n|0|\n", "Invalid categories syntax in config file"},
      {"#SYNONYMS_START:\ncar\n#SYNONYMS_END\n",
       "Incorrect synonyms syntax (no synonyms for word specified)"},
      {"#RECOMMENDED_START:\nw\nu\nt\n", "Incorrect recommended links syntax (no description specified)"},
      {"#RECOMMENDED_START:\nw\nu\nt\nd\n", "Incorrect recommended links syntax (no image url specified)"},
      {"#METAFIELD_START:\nf\n", "Incorrect metafields syntax (no type specified)"},
      {"#METAFIELD_START:\nf\n1\ns\nform\n", "Incorrect metafields syntax (no method specified)"},
      {"#METAFIELD_START:\nf\n2\ns\nform\n0\n#DROPDOWN_START:\na\n",
       "Incorrect metafields syntax (missing #DROPDOWN_END)"},
      {"#FILTER_START\n-a\n", "Invalid content filter section in config file"},
      {"#AUTOCOMPLETE_START\nword\n", "Invalid autocomplete section in config file"},
      {"#FTPINFO_START\nftp.x\n", "Missing FTP port number"},
      {"#FTPINFO_START\nftp.x\n21\nbob\npw\n", "Missing FTP upload path information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    log_.messages.clear();
    EXPECT_FALSE(LoadLikeEngine(temp_.Write("bad.vcfg", "__7_0\n" + c.first)));
    // A failed load ends with three messages: a headline, the fault itself and a closing hint. The
    // check guards the index arithmetic below, since size() - 3 on a shorter list would wrap round
    // to a huge index.
    ASSERT_GE(log_.messages.size(), 3u) << log_.All();
    // Compares the whole message, not just a part of it, and so pins its place as last but one.
    // With five messages, the fault is at index 3.
    EXPECT_EQ(log_.messages[log_.messages.size() - 2], c.second);
    // Types and messages are recorded side by side, so the third entry from the end is the type of
    // the headline.
    EXPECT_EQ(log_.types[log_.types.size() - 3], LOG_ERROR);
  }
}

// An extension on the unsupported list costs only its own line: the load succeeds, a warning is
// logged and the next extension is added.
TEST_F(ConfigReaderTest, UnsupportedExtensionIsSkippedWithAWarning) {
  // Listed in capitals while the file says .doc, so the match has to ignore case here as well.
  AddUnsupportedExtension(".DOC", FILETYPE_DOC);
  std::string file = temp_.Write("u.vcfg", "__7_0\n#EXTENSIONS_START\n.doc\n.htm\n#EXTENSIONS_END\n");
  // Does the set-up step by step and calls ReadConfigFile directly, instead of going through
  // LoadLikeEngine like the other tests.
  snprintf(ProgramFolder, sizeof ProgramFolder, "%s", "/opt/vesk");
  InitStartupLimits();
  ResetPluginSettings();
  ASSERT_TRUE(ReadConfigFile(file.c_str()));
  // The skipped .doc leaves no gap: .htm takes row 0 and the count is 1.
  EXPECT_EQ(g_ScanExtensionCount, 1u);
  EXPECT_STREQ(g_Config.ScanExtensions[0].Extension, ".htm");
  EXPECT_NE(log_.All().find("Could not add extension .doc from configuration file (extension not "
                            "enabled or not supported)"),
            std::string::npos);
  EXPECT_NE(log_.All().find("Invalid entry in extension list"), std::string::npos);
  // The list is global and TearDown does not empty it, so an entry left here would make later
  // tests refuse .doc.
  ClearUnsupportedExtensions();
}

}  // namespace
