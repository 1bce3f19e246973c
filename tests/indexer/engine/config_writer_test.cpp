// The configuration writer: what it writes reads back as the same settings,
// the parts of the file whose form is fixed, and saving that never leaves a
// half-written file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/engine/config_load.h"
#include "indexer/engine/config_writer.h"
#include "indexer/platform/crc64.h"
#include "tests/indexer/engine/config_test_support.h"
#include "tests/support/test_files.h"

namespace {


// The settings record's checksum with the list heads, which point to heap
// nodes, left out: what must match between two loads of the same settings.
uint64_t RecordChecksum() {
  // Works on a copy so that clearing the heads leaves g_Config's own lists reachable for
  // FreeConfigLists. Heap addresses may differ from load to load, and with them the checksum of
  // equal settings. What the lists contain is not covered here; a difference there can show only
  // in the listing.
  static IndexerConfig copy;
  copy = g_Config;
  copy.AddStartURLs = nullptr;
  copy.AddStartDirs = nullptr;
  copy.Categories = nullptr;
  copy.Synonyms = nullptr;
  copy.RecommendedLinks = nullptr;
  copy.MetaFields = nullptr;
  uint64_t checksum = 0;
  Crc64(&copy, &checksum, sizeof copy);
  return checksum;
}

// Holds copies of everything it needs, so a snapshot stays usable after the lists are freed and
// another file is loaded over g_Config.
struct Loaded {
  std::vector<std::string> listing;
  uint64_t checksum;
  std::string passwords;  // the four passwords, which the listing never shows
};

// Reads the global state as it is now, so it has to run after a load and before FreeConfigLists
// takes the lists away.
Loaded Snapshot() {
  const IndexerConfig& c = g_Config;
  return {DumpLines(), RecordChecksum(),
          std::string(c.AuthPassword) + "|" + c.CookiePassword + "|" + c.FtpPassword + "|" +
              c.PluginPdfPassword};
}

// A file that sets every kind of setting and section away from its default.
const char kEverything[] =
    "__7_0\r\n"
    "#STARTDIR:/srv/www\r\n#SPIDERURL:https://www.example.org/start.html\r\n"
    "#BASEURL:https://www.example.org/\r\n#OUTDIR:/srv/out\r\n#SPIDERURLTYPE:3\r\n"
    "#SPIDERURLUSELIMIT:1\r\n#SPIDERURLLIMIT:77\r\n#SPIDERURLBOOST:4\r\n#USE-CRC:1\r\n"
    "#CURRENTMODE:0\r\n#DLTHREADS:7\r\n#NOCACHE:1\r\n#BEEP-ON-FINISH:1\r\n#THROTTLEDELAY:250\r\n"
    "#OUTPUT:CGI\r\n#OUTPUT_OS:1\r\n#VERBOSE:1\r\n#LOGMODE:2\r\n#LOGOPTIONS:INDEXED|ERROR|QUEUE|\r\n"
    "#LOGWRITETOFILE:1\r\n#LOGWRITETOFILENAME:/var/log/vesk.txt\r\n#LOGAPPENDDATETIME:1\r\n"
    "#LOGHTMLERRORS:0\r\n#USESRCPATH_SCRIPT:/opt/scripts/search.cgi\r\n"
    "#SCAN_NOEXTENSION:1\r\n#SCAN_UNKNOWNEXTENSIONS:1\r\n#SCAN_FILELINKS:1\r\n"
    "#SCAN_USELOCALDESCPATH:1\r\n#SCAN_LOCALDESCPATH:/srv/desc\r\n#SCAN_ROBOTSTXT:0\r\n"
    "#SCAN_CHECKTHUMBS:1\r\n#PARSEJSLINKS:0\r\n#SCAN_ALLEMAILATTACHMENTS:1\r\n"
    "#USERAGENTSTR:TestAgent/1.0\r\n#REWRITELINKS:1\r\n#REWRITEFIND:http://old/\r\n"
    "#REWRITEWITH:https://new/\r\n#INDEXOPTIONS:TITLE|CONTENT|AUTHOR|URLDOMAIN|\r\n"
    "#RESULTOPTIONS:NUMBER|URL|SCORE|\r\n#USE-UTF8:1\r\n#CODEPAGE:1250\r\n#USESTEMMING:0\r\n"
    "#STEMALGO:5\r\n#MAPACCENTS:NOUMLAUTS\r\n#DIGRAPHS:1\r\n#VLANGFILE:Deutsch.vlang\r\n"
    "#SKIPUNDERSCORE:0\r\n#SKIPURLCASE:1\r\n#MINWORDLEN:3\r\n#FORMFORMAT:1\r\n"
    "#HIGHLIGHTING:0\r\n#GOTOHIGHLIGHT:1\r\n#USEXML:1\r\n#XMLTITLE:Feed title\r\n"
    "#XMLDESC:Feed description\r\n#XMLURL:https://www.example.org/feed\r\n"
    "#XMLXSLTURL:https://www.example.org/feed.xsl\r\n"
    "#XML_OPENSEARCH_DESCURL:https://www.example.org/os.xml\r\n#XMLHIGHLIGHT:1\r\n"
    "#LOGGING:1\r\n#LOGGING_FILE:/var/log/words.log\r\n#TIMING:1\r\n#NOCHARSET:1\r\n"
    "#ESCAPEURLSUTF8:0\r\n#USEUTCTIME:1\r\n#DEFAULT_TO_AND:1\r\n#CONTEXTSIZE:44\r\n"
    "#MAXRESULTSPERQUERY:333\r\n#EXACTPHRASE:200\r\n#LINKTARGET:_blank\r\n"
    "#TRUNCATESHOWURL:60\r\n#SEARCHASSUBSTRING:1\r\n#STRIPDIACRITICS:1\r\n#NO_TOLOWER:1\r\n"
    "#VESKINFO:0\r\n#USEDATETIME:1\r\n#DATERANGESEARCH:1\r\n#DATERANGEFORMAT:1\r\n"
    "#DEFAULTSORT:2\r\n#WORDJOINCHARS:.-\r\n#VESKIMAGE:1\r\n#USEDOMAINDIVERSITY:0\r\n"
    "#SPELLING:1\r\n#SPELLINGWHENLESSTHAN:9\r\n#PLUGINOPENNEWWINDOW:1\r\n"
    "#PLUGINUSETIMEOUT:1\r\n#PLUGINTIMEOUTVALUE:4321\r\n#LINKBACKURL:https://www.example.org/\r\n"
    "#WIZARD_UPLOADREQD:0\r\n#REPORTLOGFILE:/var/log/report.log\r\n#REPORTOUTDIR:/srv/reports\r\n"
    "#REPORTUSEDATES:1\r\n#REPORT_TOP10:11\r\n#REPORT_TOPNR:12\r\n#REPORT_DAY:13\r\n"
    "#REPORT_DAY_TYPE:1\r\n#REPORT_WEEK:14\r\n#REPORT_WEEK_TYPE:2\r\n#REPORT_MONTH:15\r\n"
    "#REPORT_MONTH_TYPE:1\r\n#REPORT_LISTALL:250\r\n#WORDWEIGHT_TITLE:5\r\n"
    "#WORDWEIGHT_DESC:4\r\n#WORDWEIGHT_KEYWORDS:3\r\n#WORDWEIGHT_FILENAME:2\r\n"
    "#WORDWEIGHT_HEADINGS:-1\r\n#WORDWEIGHT_LINKTEXT:1\r\n#WORDWEIGHT_CONTENT:2\r\n"
    "#WORDWEIGHT_DENSITY:0\r\n#WORDWEIGHT_SHORTURLS:0\r\n#WORDWEIGHT_PROXIMITY:0\r\n"
    "#USE-AUTH:1\r\n#USE-COOKIES:0\r\n#AUTHINFO:alice\r\n"
    "SCRAMBLED:pa ss&word\r\n"
    "#USE-COOKIELOGIN:1\r\n#COOKIELOGINURL:https://www.example.org/login\r\n"
    "#COOKIELOGINNAME:user\r\n#COOKIELOGINVALUE:bob\r\n#COOKIEPARAMS:remember=1\r\n"
    "#COOKIEPASSNAME:pass\r\n"
    "SCRAMBLED:form=secret\r\n"
    "#FTPINFO_START\r\nftp.example.org\r\n0\r\nuploader\r\n"
    "SCRAMBLED:ftp-pw\r\n"
    "/htdocs\r\n#FTPINFO_END\r\n#FTPAUTO:1\r\n#FTPNOTEMPLATE:1\r\n#FTPRENAMETMP:1\r\n"
    "#FTPSETPERMISSIONS:0\r\n#FTPUSEPASV:1\r\n#BINUSEDESC:1\r\n#BINEXTRACTSTRINGS:1\r\n"
    "#PLUGIN_DESCFILES:PDF|DOC|\r\n#PLUGIN_USEMETA:PDF|\r\n#PLUGIN_USETECHNICAL:MP3|\r\n"
    "#PLUGIN_TEXTONLY:OFFICE\r\n#PLUGIN_PDF_USEPASSWORD:1\r\n"
    "SCRAMBLED:pdf pw\r\n"
    "#PLUGIN_PDF_METHOD:2\r\n#PLUGIN_PDF_HIGHLIGHT:0\r\n#PLUGIN_IMG_MINFILESIZE:9\r\n"
    "#PLUGIN_ZIP_EXTRACT:0\r\n"
    "#MAXPAGES_LIMIT:5000\r\n#MAXWORDS_LIMIT:90000\r\n#USE_MAXWORDS_LIMIT:1\r\n"
    "#MAXFILESIZE_LIMIT:2000000\r\n#DESCLENGTH_LIMIT:300\r\n#MAXPAGES_PER_STARTPT_LIMIT:40\r\n"
    "#MAXWORDS_PER_PAGE_LIMIT:700\r\n#TRUNCATE_TITLELEN:80\r\n#OPTIMIZE_SETTING:6\r\n"
    "#EXTENSIONS_START\r\n.html|FILETYPE:0|IMGURL:/img/html.gif\r\n.txt|FILETYPE:1\r\n"
    ".jpg|FILETYPE:12|USETHUMBS|THUMBSEXT:.png|THUMBSPATH:/thumbs/|THUMBSPREFIX:t_|"
    "THUMBSPOSTFIX:_s\r\n#EXTENSIONS_END\r\n"
    "#ADDSTARTURLS_START\r\nhttps://www.example.org/docs/\r\n2|1|30|-3\r\n"
    "https://www.example.org/docs/\r\nhttps://other.example.org/\r\n0|0|0|0\r\n\r\n"
    "#ADDSTARTURLS_END\r\n"
    "#ADDSTARTDIRS_START\r\n/srv/more\r\nhttps://www.example.org/more/\r\n#ADDSTARTDIRS_END\r\n"
    "#SKIPPAGES_START\r\n*/private/*\r\ndraft$\r\n#SKIPPAGES_END\r\n"
    "#SKIPWORDS_START\r\nthe\r\nand\r\n#SKIPWORDS_END\r\n"
    "#USECATS:1\r\n#USEDEFCATNAME:1\r\n#SEARCHMULTICATS:1\r\n#DISPLAYCATSUMMARY:0\r\n"
    "#CATEGORIES_START\r\nOther\r\nDocs\r\n*/docs/*\r\nThe manuals|7|\r\nNews\r\n*/news/*\r\n"
    "|0|\r\n#CATEGORIES_END\r\n"
    "#SYNONYMS_START:\r\ncar,auto|automobile\r\n#SYNONYMS_END\r\n"
    "#RECOMMENDED_START:\r\nprice cost\r\nhttps://www.example.org/prices\r\nPrices\r\n"
    "All our prices\r\nhttps://www.example.org/p.png\r\n#RECOMMENDED_END\r\n"
    "#RECOMMENDED_MAX:5\r\n"
    "#METAFIELD_START:\r\nauthor\r\n0\r\nAuthor\r\nauthor\r\n1\r\ncolour\r\n2\r\nColour\r\n"
    "colour\r\n0\r\n#DROPDOWN_START:\r\nred\r\ngreen\r\n#DROPDOWN_END\r\n#METAFIELD_END\r\n"
    "#METAFIELD_MONEY_CURRENCY:2\r\n#METAFIELD_MONEY_SHOWDEC:0\r\n"
    "#USEFILTER:1\r\n#FILTER_START\r\nneedle\r\n-nothere\r\n#FILTER_END\r\n"
    "#USEAUTOCOMPLETE:1\r\n#AUTOCOMPLETE_START\r\nsearch\r\nsearching\r\n#AUTOCOMPLETE_END\r\n"
    "#USEAUTOCOMPLETE_IMPORT:1\r\n#AUTOCOMPLETE_IMPORTNUM:77\r\n"
    "#AUTOCOMPLETE_IMPORTURL:https://www.example.org/words\r\n"
    "#SITEMAP_TXT:1\r\n#SITEMAP_XML:1\r\n#SITEMAP_UPLOAD:1\r\n#SITEMAP_UPLOADPATH:/maps\r\n"
    "#SITEMAP_USEPAGEBOOST:0\r\n#SITEMAP_USEBASEURL:0\r\n#SITEMAP_BASEURL:https://b/\r\n";

// The file above with each "SCRAMBLED:" line replaced by the scrambled form
// of the text behind it.
std::string EverythingFile() {
  // Each pass replaces the first marker still in the text and searches again from the start; the
  // loop ends when none is left. Every marker line in kEverything ends with CR LF, so the search
  // for the line end succeeds.
  std::string text = kEverything;
  for (size_t at; (at = text.find("SCRAMBLED:")) != std::string::npos;) {
    size_t end = text.find("\r\n", at);
    // The marker is 10 characters long: "SCRAMBLED:ftp-pw" has 16, which leaves the 6 of "ftp-pw".
    std::string password = text.substr(at + 10, end - at - 10);
    // Scrambles in place, so the string keeps its length. The replacement below stops before the
    // CR LF, which leaves the line end untouched.
    ScramblePassword(&password[0]);
    text.replace(at, end - at, password);
  }
  return text;
}

// Every test gets its own logger and folder. The logger is a member, so TearDown takes it out of
// use before the fixture is destroyed; otherwise the active logger would point to a dead object.
class ConfigWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetActiveLogger(&log_); }
  void TearDown() override {
    // Also runs after tests that have freed their lists already or loaded nothing in this process,
    // so FreeConfigLists has to accept empty lists.
    FreeConfigLists();
    SetActiveLogger(nullptr);
  }
  // Loads path, writes it, loads the written file; both states.
  std::pair<Loaded, Loaded> RoundTrip(const std::string& path) {
    // The checks here are EXPECT because ASSERT can't be used in a function that returns a value.
    // After a failure the steps therefore go on, and the log text printed here is the one to read
    // first.
    EXPECT_TRUE(LoadLikeEngine(path)) << log_.All();
    // Taken before the write, so a value that the writer alters on its way to the file shows up as
    // a difference between the two snapshots.
    Loaded before = Snapshot();
    std::string written = temp_.Path() + "/written.vcfg";
    EXPECT_TRUE(WriteConfigFile(written.c_str())) << log_.All();
    // Releases the first load's lists so that none of their entries can be left over for the
    // second snapshot.
    FreeConfigLists();
    EXPECT_TRUE(LoadLikeEngine(written)) << log_.All();
    // The lists of the second load are still in place on return; freeing them is up to the caller.
    return {before, Snapshot()};
  }
  // Leaves the settings loaded after writing, so a test can compare the file's text with g_Config.
  // The lists stay until TearDown.
  std::string WriteEverything() {
    EXPECT_TRUE(LoadLikeEngine(temp_.Write("all.vcfg", EverythingFile()))) << log_.All();
    std::string written = temp_.Path() + "/written.vcfg";
    EXPECT_TRUE(WriteConfigFile(written.c_str())) << log_.All();
    return vesk_test::ReadWholeFile(written);
  }
  CaptureLogger log_;
  TempFolder temp_;
};

TEST_F(ConfigWriterTest, WrittenFilesReadBackAsTheSameSettings) {
  // The last two are the extremes: a file with nothing but the version line, where the writer has
  // just defaults to work from, and one that sets nearly everything, passwords included.
  std::vector<std::string> files = {
      std::string(VESK_SOURCE_DIR) + "/examples/offline.vcfg",
      std::string(VESK_SOURCE_DIR) + "/examples/spider.vcfg",
      std::string(VESK_SOURCE_DIR) + "/examples/demo.vcfg",
      FixturePath("minimal_8bit.vcfg"),
      FixturePath("minimal_utf8.vcfg"),
      FixturePath("minimal_utf16.vcfg"),
      temp_.Write("defaults.vcfg", "__7_0\n"),
      temp_.Write("all.vcfg", EverythingFile()),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    auto [before, after] = RoundTrip(file);
    // Joined into one text so that a mismatch is printed as a difference by lines. The checksum
    // below adds the fields of the record that the listing may leave out.
    EXPECT_EQ(Joined(after.listing), Joined(before.listing));
    EXPECT_EQ(after.passwords, before.passwords);
    EXPECT_EQ(after.checksum, before.checksum);
    // TearDown frees once, after the last file; without this call the lists of each earlier file
    // would still be there when the next one loads.
    FreeConfigLists();
  }
}

TEST_F(ConfigWriterTest, TheEverythingFileReallySetsItsValues) {
  // Guards the round trip above against a file that silently loads nothing.
  ASSERT_TRUE(LoadLikeEngine(temp_.Write("all.vcfg", EverythingFile()))) << log_.All();
  EXPECT_STREQ(g_Config.AuthPassword, "pa ss&word");
  EXPECT_STREQ(g_Config.CookiePassword, "form=secret");
  EXPECT_STREQ(g_Config.FtpPassword, "ftp-pw");
  EXPECT_STREQ(g_Config.PluginPdfPassword, "pdf pw");
  // The three lines of the section: .html, .txt and .jpg.
  EXPECT_EQ(g_ScanExtensionCount, 3u);
  // Docs and News. The line "Other" at the head of the section is not counted as a category.
  EXPECT_EQ(g_Config.Categories->Count, 2);
  ASSERT_NE(g_Config.MetaFields, nullptr);
  // The second field is "colour", the one with a drop-down list; its items are "red" at index 0
  // and "green" at index 1.
  EXPECT_STREQ(g_Config.MetaFields->First->Next->Items[1].Text, "green");
  EXPECT_EQ(g_Config.ReportListAll, 250);
  EXPECT_EQ(g_Config.TruncateShowURLLen, 60);
}

TEST_F(ConfigWriterTest, FixedPartsOfTheFile) {
  std::string file = WriteEverything();
  // The three bytes are the UTF-8 byte order mark. The version line is the writer's own: the file
  // that was loaded says "__7_0", without "Beta 8".
  const std::string head = "\xEF\xBB\xBF__7_0Beta 8\r\n#STARTDIR:/srv/www\r\n";
  EXPECT_EQ(file.substr(0, head.size()), head);
  // The CR LF in front of most entries ties the key to the start of a line and checks the end of
  // the line before it. Option names come out in the writer's order, not the file's: the source
  // has TITLE first, the written line has METADESC and CONTENT before it.
  const std::vector<std::string> present = {
      "\r\n#LOGOPTIONS:INDEXED|ERROR|QUEUE|\r\n",
      // Recommended links turn the title and description options on.
      "\r\n#INDEXOPTIONS:METADESC|CONTENT|TITLE|AUTHOR|URLDOMAIN|\r\n",
      "\r\n#MAPACCENTS:NOUMLAUTS\r\n",
      "\r\n#DEFAULT_TO_AND:1\r\n",
      "\r\n#EXACTPHRASE:200\r\n",
      "\r\n#TRUNCATESHOWURL:60\r\n",
      // An FTP port of 0 is written as 21.
      "\r\n#FTPINFO_START\r\nftp.example.org\r\n21\r\nuploader\r\n",
      "\r\n#FTPAUTO:1\r\n#FTPNOTEMPLATE:1\r\n#FTPRENAMETMP:1\r\n#FTPSETPERMISSIONS:0\r\n"
      "#FTPUSEPASV:1\r\n",
      // The converter block alone ends its lines with LF.
      "\r\n#PLUGIN_DESCFILES:PDF|DOC|\n#PLUGIN_USEMETA:PDF|\n",
      "\n#PLUGIN_ZIP_EXTRACT:0\n#MAXPAGES_LIMIT:5000\r\n",
      ".jpg|FILETYPE:12|USETHUMBS|THUMBSEXT:.png|THUMBSPATH:/thumbs/|THUMBSPREFIX:t_|"
      "THUMBSPOSTFIX:_s\r\n",
      "\r\n#ADDSTARTURLS_START\r\nhttps://www.example.org/docs/\r\n2|1|30|-3\r\n",
      "\r\n#CATEGORIES_START\r\nOther\r\nDocs\r\n*/docs/*\r\nThe manuals|7|\r\n",
      "\r\n#SYNONYMS_START:\r\ncar,auto|automobile\r\n#SYNONYMS_END\r\n",
      "\r\n#RECOMMENDED_START:\r\n",
      "\r\n#METAFIELD_START:\r\n",
      "\r\n#DROPDOWN_START:\r\nred\r\ngreen\r\n#DROPDOWN_END\r\n",
      "\r\n#SITEMAP_BASEURL:https://b/\r\n",
  };
  for (const std::string& text : present) {
    EXPECT_NE(file.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(g_Config.FtpPort, 21);  // the record holds what was written
  // Every line but the converter block's ends with CR LF.
  size_t plugin = file.find("#PLUGIN_DESCFILES:");
  // The two positions enclose the converter block. The LF just before #MAXPAGES_LIMIT lies at
  // limits - 1 and is skipped; the one before #PLUGIN_DESCFILES lies at plugin - 1 and is still
  // checked. A key moved into or out of the block shifts these bounds.
  size_t limits = file.find("#MAXPAGES_LIMIT:");
  for (size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1)) {
    if (at > plugin && at < limits) continue;
    // Stops at the first wrong line end, as one mistake in the writer could otherwise report
    // hundreds. With the byte order mark in front, at is above 0 and at - 1 stays inside the text.
    ASSERT_EQ(file[at - 1], '\r') << "line end at byte " << at;
  }
  // Passwords are never written in clear; keys never written are absent.
  for (const char* absent : {"pa ss&word", "form=secret", "ftp-pw", "pdf pw", "#APPDATAPATH",
                             "#TVX_", "#USESRCPATH_TEMPLATE", "#BINSTRINGS"}) {
    EXPECT_EQ(file.find(absent), std::string::npos) << absent;
  }
  // The source path is written twice; its reader takes the same value twice.
  size_t first = file.find("#USESRCPATH_SCRIPT:/opt/scripts/search.cgi\r\n");
  // Has to stop here on failure: npos + 1 wraps round to 0, and the next search would then start
  // at the top of the file and could pass on a single occurrence.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(file.find("#USESRCPATH_SCRIPT:", first + 1), std::string::npos);
}

TEST_F(ConfigWriterTest, ConditionalKeysAreLeftOutWhenOff) {
  // The blank line stands where the scrambled password would be, so the user name is loaded with
  // an empty password.
  ASSERT_TRUE(LoadLikeEngine(temp_.Write("few.vcfg", "__7_0\n#AUTHINFO:alice\n\n"
                                                      "#EXACTPHRASE:0\n")));
  std::string written = temp_.Path() + "/written.vcfg";
  ASSERT_TRUE(WriteConfigFile(written.c_str()));
  std::string file = vesk_test::ReadWholeFile(written);
  // The search covers the whole text, so a key counts as present whatever its value. These keys
  // are dropped altogether when they have nothing to say, unlike the two switches below.
  for (const char* absent : {"#AUTHINFO", "#COOKIELOGINURL", "#FTPINFO_START", "#MAPACCENTS",
                             "#LINKTARGET", "#TRUNCATESHOWURL", "#USERAGENTSTR",
                             "#PLUGINUSETIMEOUT", "#REPORT_TOP10", "#USESRCPATH_SCRIPT",
                             "#CATEGORIES_START", "#SYNONYMS_START", "#METAFIELD_START",
                             "#USE_MAXWORDS_LIMIT", "#MAXPAGES_PER_STARTPT_LIMIT"}) {
    EXPECT_EQ(file.find(absent), std::string::npos) << absent;
  }
  // A user name without a password is lost; exact phrase off writes 0.
  EXPECT_NE(file.find("\r\n#EXACTPHRASE:0\r\n"), std::string::npos);
  // The switch itself is written as 0 even though the keys that belong to it, such as
  // #COOKIELOGINURL, are left out.
  EXPECT_NE(file.find("\r\n#USE-COOKIELOGIN:0\r\n"), std::string::npos);
}

// `veskctl config FILE --save OUT` as a user runs it.

std::string Veskctl() { return "'" + std::string(VESK_DIST_DIR) + "/veskctl'"; }

// Counts every entry but "." and "..", so hidden files and subfolders are included and a temporary
// file with a leading dot would be noticed. A folder that can't be opened gives 0, which fails the
// checks for 1 below.
size_t FilesIn(const std::string& folder) {
  size_t count = 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(dir);
  return count;
}

TEST_F(ConfigWriterTest, VeskctlSavesAtomicallyAndPrivately) {
  // Builds the path without Veskctl(), whose single quotes are meant for the shell; access() would
  // take them as part of the file name.
  if (access((std::string(VESK_DIST_DIR) + "/veskctl").c_str(), X_OK) != 0) {
    GTEST_SKIP() << "veskctl not built";
  }
  std::string source = temp_.Write("all.vcfg", EverythingFile());
  // A folder apart from the source file, so that whatever FilesIn finds there was put there by a
  // save.
  std::string folder = temp_.Path() + "/out";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string out = folder + "/saved.vcfg";

  ShellRun saved = RunShell(Veskctl() + " config '" + source + "' --save '" + out + "'");
  ASSERT_EQ(saved.exitCode, 0) << saved.output;
  EXPECT_NE(saved.output.find("Config file saved: " + out), std::string::npos) << saved.output;
  struct stat info;
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  // The mask removes the file type bits. Access is for the owner alone because the file carries
  // the passwords, if in scrambled form.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ShellRun listedSource = RunShell(Veskctl() + " config '" + source + "'");
  ShellRun listedSaved = RunShell(Veskctl() + " config '" + out + "'");
  EXPECT_EQ(listedSaved.exitCode, 0);
  // The whole output is compared, so the listing must not mention the path of the file it was read
  // from.
  EXPECT_EQ(listedSaved.output, listedSource.output);

  // A write that fails half-way (the file size limit stands in for a full
  // disk) leaves the old file as it was and no temporary file behind.
  const std::string old = vesk_test::ReadWholeFile(out);
  // Going over the limit normally ends a process with SIGXFSZ. Ignoring the signal, which lasts
  // across exec, makes the write return an error instead, so veskctl gets to clean up. The limit
  // is one block, 512 or 1024 bytes depending on the shell, and the full configuration is several
  // times that size.
  ShellRun full = RunShell("trap '' XFSZ; ulimit -f 1; exec " + Veskctl() + " config '" + source +
                           "' --save '" + out + "'");
  EXPECT_EQ(full.exitCode, 1) << full.output;
  EXPECT_NE(full.output.find("Could not save configuration to disk in file"), std::string::npos)
      << full.output;
  EXPECT_EQ(full.output.find("Config file saved"), std::string::npos) << full.output;
  EXPECT_EQ(vesk_test::ReadWholeFile(out), old);
  // The one entry is saved.vcfg; a temporary file left behind would make it 2.
  EXPECT_EQ(FilesIn(folder), 1u);

  struct Case {
    std::string source, out;
    int exitCode;
    std::string message;
  };
  // The first two load well and fail on saving, hence exit code 1: one folder doesn't exist, the
  // other "folder" is a regular file. The third fails on loading, which gives 3 before there is
  // anything to save.
  const Case cases[] = {
      {source, temp_.Path() + "/no/such/folder/x.vcfg", 1, "Can't save to file"},
      {source, source + "/below_a_file.vcfg", 1, "Configuration not saved"},
      {FixturePath("missing_end_line.vcfg"), folder + "/never.vcfg", 3,
       "Invalid skip pages section in config file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ShellRun run = RunShell(Veskctl() + " config '" + c.source + "' --save '" + c.out + "'");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Whatever the reason for the failure, no file may exist under the requested name.
    EXPECT_NE(access(c.out.c_str(), F_OK), 0);
  }
  // The third case aimed at this same folder, so the count also shows that a failed load leaves no
  // temporary file there.
  EXPECT_EQ(FilesIn(folder), 1u);
}

}  // namespace
