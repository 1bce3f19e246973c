// Finalisation and deployment: the output folder a run leaves behind, the
// search program's mode, the template (created once, then only checked),
// and the failures that must leave the live index untouched.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "indexer/core/finalize.h"
#include "indexer/core/index_format.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/settings_format.h"
#include "tests/indexer/core/settingsfile_test_support.h"

namespace {

using vesk_test::Exists;
using vesk_test::ReadWholeFile;
using vesk_test::WriteWholeFile;

// Prepares an output folder, runs FinalizeIndexFiles on it and compares the files, the exit code
// and the log with what should result. WriteNewSet leaves the temporary files of a fresh run and
// WriteOldIndex a live index, each with recognisable contents, so a test can tell which set ended
// up under the final names. Settings and result travel through globals, g_Config and
// EngineExitCode, so a test sets its options before finalising and reads the code afterwards.
// FolderNames lists a folder without its dot entries, and gives an empty set when the folder
// cannot be opened, so whole folders can be compared at once.
std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
  closedir(dir);
  return names;
}

// Gives the permission bits alone, and 0 for a file that cannot be examined, so a missing file
// also fails a comparison with 0755.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Runs in step with kIndexFinalNames: the file at a position here goes live under the name at the
// same position there. The swap test also depends on this being the order of the renames.
const char* const kIndexTempNames[] = {kDictionaryTempName, kDictionaryLookupTempName, kWordmapTempName,
                                       kPageDataTempName, kPageTextTempName, kPageInfoTempName};
const char* const kIndexFinalNames[] = {kDictionaryFileName, kDictionaryLookupFileName, kWordmapFileName,
                                        kPageDataFileName, kPageTextFileName, kPageInfoFileName};

// Provides a program folder with the templates, date picker files, language file and search script
// that deployment copies from, and sets up a CGI run with three pages.
class FinalizeTest : public vesk_test::ProgramFolderTest {
 protected:
  void SetUp() override {
    // Comes first because the installs below work in the folders that the base fixture provides.
    ProgramFolderTest::SetUp();
    InstallFromSource("scripts/CGI/search_template_src.html", "scripts/CGI/search_template_src.html");
    InstallFromSource("extras/vesk_datepicker.js", "extras/vesk_datepicker.js");
    InstallFromSource("extras/vesk_datepicker.css", "extras/vesk_datepicker.css");
    InstallFromSource("lang/English.vlang", "lang/English.vlang");
    std::string program = program_ + "/scripts/CGI/Quellith.cgi";
    // A small shell script serves as the search program. The mode is set by hand because a newly
    // written file is not executable, and the deployed copy is expected to have 0755.
    WriteWholeFile(program, "#!/bin/sh\necho search\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    g_Config.Output = OUTPUT_CGI;
    // With 1 the script comes from Quellith.cgi and is deployed as search.cgi; the other values
    // are tried in BuildsThatCannotBeMadeHereFailTheRun.
    g_Config.OutputOS = 1;
    // Must not be zero: a run without pages throws its new files away instead of deploying them.
    run_.NumPages = 3;
  }

  std::string Out(const std::string& name) { return out_ + "/" + name; }

  // Leaves what the index writers and the settings writer leave: the six
  // index files and the settings file under their temporary names.
  void WriteNewSet(const std::string& tag) {
    for (const char* name : kIndexTempNames) WriteWholeFile(Out(name), "new " + tag);
    // The settings come from the real writer, so they do not contain the tag; tests recognise a
    // new settings file by its NumPages line instead.
    ASSERT_TRUE(WriteSettingsFile(out_.c_str(), run_)) << logger_.All();
  }
  void WriteOldIndex() {
    for (const char* name : kIndexFinalNames) WriteWholeFile(Out(name), "old");
    WriteWholeFile(Out("settings.vdat"), "old settings");
  }

  // Goes to both the settings writer and FinalizeIndexFiles, so a test that changes it does so
  // before calling WriteNewSet.
  SettingsRunValues run_;
};

TEST_F(FinalizeTest, CompletedRunLeavesExactlyTheLiveInstallation) {
  // Adds the two date picker files to the deployment.
  g_Config.DateRangeSearch = 1;
  WriteNewSet("a");
  FinalizeIndexFiles(run_);
  EXPECT_EQ(EngineExitCode.load(), 0) << logger_.All();
  const std::set<std::string> expected = {
      "search.cgi", "search_template.html", "settings.vdat", "vesk_dictionary.vdat", "vesk_wordindex.vdat",
      "vesk_wordmap.vdat", "vesk_pagedata.vdat", "vesk_pagetext.vdat", "vesk_pageinfo.vdat",
      "vesk_datepicker.js", "vesk_datepicker.css"};
  // Comparing the whole folder also catches leftovers, such as a temporary file or the swap
  // journal.
  EXPECT_EQ(FolderNames(out_), expected);
  EXPECT_EQ(ModeOf(Out("search.cgi")), 0755u);
  EXPECT_EQ(ReadWholeFile(Out("search.cgi")), "#!/bin/sh\necho search\n");
  EXPECT_EQ(ReadWholeFile(Out("vesk_wordmap.vdat")), "new a");
  EXPECT_TRUE(logger_.Has(LOG_FILEIO, "Copied search script to: " + Out("search.cgi")));
  EXPECT_TRUE(logger_.Has(LOG_FILEIO, "Created search template file: " + Out("search_template.html")));
  EXPECT_TRUE(logger_.Has(LOG_FILEIO, "Created date picker JS file: " + Out("vesk_datepicker.js")));

  std::string templ = ReadWholeFile(Out("search_template.html"));
  EXPECT_EQ(templ.find("<!--VESKINIT"), std::string::npos);
  EXPECT_NE(templ.find("<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\" />\n"),
            std::string::npos);
  EXPECT_NE(templ.find("<!--VESK_SHOW_RESULTS-->"), std::string::npos);
}

TEST_F(FinalizeTest, ExistingTemplateIsKeptAndOnlyChecked) {
  // Declares utf-8 while this run uses windows-1252, so the check has a difference to report.
  const std::string mine =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "</head><body>mine <!--VESK_SHOW_RESULTS--></body></html>\n";
  WriteWholeFile(Out("search_template.html"), mine);
  WriteNewSet("a");
  FinalizeIndexFiles(run_);
  EXPECT_EQ(ReadWholeFile(Out("search_template.html")), mine);
  EXPECT_TRUE(logger_.Has(LOG_INFO, "[Template file has different charset]")) << logger_.All();
  EXPECT_EQ(EngineExitCode.load(), 0);  // a charset difference does not fail the run

  struct Case {
    const char* text;
    int32_t codePage;
    bool utf8;
    int32_t result;
  };
  // A result of 1 means the charset fits or none is declared, 0 that it conflicts. The first two
  // cases differ in the UTF-8 flag alone, which shows that the flag outranks the code page; the
  // third shows that attribute order and quote style do not matter.
  const Case cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />", 1252, true, 1},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />", 1252, false, 0},
      {"<meta content='text/html; charset=windows-1252' http-equiv='content-type'>", 1252, false, 1},
      {"<meta http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\">", 1252, false, 0},
      {"<p>no charset here</p>", 1252, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteWholeFile(Out("check.html"), std::string("<html><head>\n") + c.text + "\n</head></html>\n");
    EXPECT_EQ(CheckTemplateCharset(Out("check.html").c_str(), c.codePage, c.utf8), c.result);
  }
  // A template that cannot be read counts as no conflict.
  EXPECT_EQ(CheckTemplateCharset(Out("missing.html").c_str(), 1252, false), 1);
}

TEST_F(FinalizeTest, MarkerLineIsReplacedWhole) {
  // Text stands on both sides of the marker, and both pieces disappear with it; the lines above
  // and below stay as they are.
  WriteWholeFile(Out("src.html"), "<head>\n  before <!--VESKINIT--> after\n<title>x</title>\n");
  ASSERT_EQ(CopyTemplateWithCharset(Out("t.html").c_str(), Out("src.html").c_str(), "UTF-8"), 1);
  EXPECT_EQ(ReadWholeFile(Out("t.html")),
            "<head>\n<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\" />\n"
            "<title>x</title>\n");
  EXPECT_EQ(CopyTemplateWithCharset(Out("t2.html").c_str(), Out("nosuch.html").c_str(), "UTF-8"), 0);
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not open source template file: " + Out("nosuch.html")));
  // A missing source must not leave an empty target behind, since an existing template is kept by
  // later runs.
  EXPECT_FALSE(Exists(Out("t2.html")));
}

TEST_F(FinalizeTest, SecondRunReplacesTheIndexInPlace) {
  WriteOldIndex();
  WriteNewSet("b");
  FinalizeIndexFiles(run_);
  EXPECT_EQ(EngineExitCode.load(), 0) << logger_.All();
  for (const char* name : kIndexFinalNames) EXPECT_EQ(ReadWholeFile(Out(name)), "new b") << name;
  EXPECT_NE(ReadWholeFile(Out("settings.vdat")).find("NumPages = 3"), std::string::npos);
  for (const std::string& name : FolderNames(out_))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// An engine killed between the renames of the swap leaves a mix of old and
// new files; the next start rolls forward to the whole new set.
TEST_F(FinalizeTest, SwapCutOffBetweenTheRenamesIsFinishedAtTheNextStart) {
  WriteOldIndex();
  WriteNewSet("b");
  // The engine has to die in mid-swap without taking the test with it, so it runs in a child
  // process; both processes work on the same folder on disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child's copy of memory only, so the parent's own calls further down are not cut
    // short.
    g_AfterSwapRename = [](size_t done) {
      // _exit runs no destructors or exit handlers, so nothing gets a chance to tidy up, much as
      // with a kill. After two renames the files at positions 0 and 1 are new and those from 2 on
      // are still old.
      if (done == 2) _exit(9);  // as if killed here
    };
    FinalizeIndexFiles(run_);
    // Reached only if the hook did not stop the swap; status 0 then fails the check for 9 below.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  ASSERT_EQ(ReadWholeFile(Out(kIndexFinalNames[1])), "new b");
  ASSERT_EQ(ReadWholeFile(Out(kIndexFinalNames[2])), "old");  // the mix a search refuses
  // The journal is what lets the next start know that a swap was under way.
  ASSERT_TRUE(Exists(Out(kSwapJournalName)));

  EXPECT_TRUE(FinishInterruptedSwap());
  for (const char* name : kIndexFinalNames) EXPECT_EQ(ReadWholeFile(Out(name)), "new b") << name;
  EXPECT_NE(ReadWholeFile(Out("settings.vdat")).find("NumPages = 3"), std::string::npos);
  EXPECT_FALSE(Exists(Out(kSwapJournalName)));
  // Six index files and the settings file make seven; two were in place before the exit, so five
  // remain.
  EXPECT_TRUE(logger_.Has(LOG_WARNING, "An interrupted update of the index in " + out_ +
                                           " was finished: 5 of 7 files put in place"))
      << logger_.All();
  for (const std::string& name : FolderNames(out_))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // Nothing pending: nothing is touched, and a whole swap leaves no record.
  EXPECT_TRUE(FinishInterruptedSwap());
  WriteNewSet("c");
  FinalizeIndexFiles(run_);
  EXPECT_EQ(ReadWholeFile(Out(kIndexFinalNames[4])), "new c");
  EXPECT_FALSE(Exists(Out(kSwapJournalName)));
}

TEST_F(FinalizeTest, MissingSettingsFileKeepsTheOldIndex) {
  // Switched on so that the missing date picker file at the end proves something: with the option
  // off it would be absent anyway.
  g_Config.DateRangeSearch = 1;
  WriteOldIndex();
  WriteNewSet("c");
  ASSERT_EQ(std::remove(Out("settings.vdat.tmp").c_str()), 0);  // its writer failed
  FinalizeIndexFiles(run_);
  EXPECT_EQ(EngineExitCode.load(), EXIT_FINALISE_FAILED);
  // The index files had all their temporary files ready, yet none goes live, because the set is
  // replaced as a whole or not at all.
  for (const char* name : kIndexFinalNames) EXPECT_EQ(ReadWholeFile(Out(name)), "old") << name;
  EXPECT_EQ(ReadWholeFile(Out("settings.vdat")), "old settings");
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Failed to rename file from settings.vdat.tmp to " +
                                         Out("settings.vdat")))
      << logger_.All();
  EXPECT_FALSE(Exists(Out("vesk_datepicker.js")));
}

// A folder under a final name is found before anything is replaced: the
// rename over it would fail half way, after the files before it went live.
TEST_F(FinalizeTest, FolderInPlaceOfAnIndexFileKeepsTheOldIndex) {
  WriteOldIndex();
  // The old file has to go first, since mkdir fails on a name that is taken.
  ASSERT_EQ(std::remove(Out(kPageTextFileName).c_str()), 0);
  ASSERT_EQ(mkdir(Out(kPageTextFileName).c_str(), 0755), 0);
  WriteNewSet("d");
  FinalizeIndexFiles(run_);
  EXPECT_EQ(EngineExitCode.load(), EXIT_FINALISE_FAILED);
  for (const char* name : kIndexFinalNames) {
    // This name is now a folder and has no contents to compare.
    if (std::string(name) == kPageTextFileName) continue;
    EXPECT_EQ(ReadWholeFile(Out(name)), "old") << name;
  }
  EXPECT_EQ(ReadWholeFile(Out("settings.vdat")), "old settings");
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "The new index could not be put in place; the index in " +
                                         out_ + " was left unchanged"))
      << logger_.All();
}

TEST_F(FinalizeTest, RunWithoutPagesLeavesNoTemporaryFiles) {
  WriteOldIndex();
  // Set before WriteNewSet so that the settings file and the finalisation agree on zero pages.
  run_.NumPages = 0;
  WriteNewSet("d");
  FinalizeIndexFiles(run_);
  // An empty run is not a failure: the new files are removed and the old index stays live.
  EXPECT_EQ(EngineExitCode.load(), 0);
  for (const std::string& name : FolderNames(out_))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  EXPECT_EQ(ReadWholeFile(Out("settings.vdat")), "old settings");
  EXPECT_EQ(ReadWholeFile(Out("vesk_dictionary.vdat")), "old");
  EXPECT_FALSE(Exists(Out("search.cgi")));
}

TEST_F(FinalizeTest, BuildsThatCannotBeMadeHereFailTheRun) {
  struct Case {
    int32_t outputOS;
    const char* missing;
  };
  // Each value needs a search script that the fixture did not install.
  for (const Case& c : {Case{0, "Destrel.cgi"}, Case{2, "Morvaine.cgi"}, Case{3, "Palvorn.cgi"}}) {
    SCOPED_TRACE(c.outputOS);
    g_Config.OutputOS = c.outputOS;
    // Cleared in each round; otherwise the failure of the first round would satisfy the check in
    // the later ones. The log needs no such reset, because each round looks for a different script
    // name.
    EngineExitCode = 0;
    WriteNewSet("e");
    FinalizeIndexFiles(run_);
    EXPECT_EQ(EngineExitCode.load(), EXIT_FINALISE_FAILED);
    EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not copy search script from: " + program_ +
                                           "/scripts/CGI/" + c.missing + " ["))
        << logger_.All();
  }
  // Three builds: the Linux one is there and deployed under its own name.
  EXPECT_TRUE(Exists(Out("Grivolt.cgi")));
  EXPECT_EQ(ModeOf(Out("Grivolt.cgi")), 0755u);
  EXPECT_FALSE(Exists(Out("search.cgi")));
}

TEST_F(FinalizeTest, UnwritableOutputFolderFailsTheRun) {
  // A plain file used as the output folder makes creating anything below it fail, even for root,
  // whom permission bits would not stop.
  std::string notAFolder = Out("plain_file");
  WriteWholeFile(notAFolder, "x");
  std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", notAFolder.c_str());
  FinalizeIndexFiles(run_);
  EXPECT_EQ(EngineExitCode.load(), EXIT_FINALISE_FAILED);
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not copy search script from: " + program_ +
                                         "/scripts/CGI/Quellith.cgi ["))
      << logger_.All();
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Failed to create search template file: " + notAFolder +
                                         "/search_template.html"));
  EXPECT_EQ(ReadWholeFile(notAFolder), "x");
}

TEST_F(FinalizeTest, JavaScriptPlatformAssemblesThePageInfoFile) {
  g_Config.Output = OUTPUT_JS;
  // The two files have different contents so that the joined file shows the order: page info
  // first, page data after it.
  WriteWholeFile(Out(kPageInfoTempName), "pageinfo = [1];\n");
  WriteWholeFile(Out(kPageDataTempName), "pagedata = [ \"a\" ];\n");
  ASSERT_TRUE(WriteSettingsFile(out_.c_str(), run_));
  FinalizeIndexFiles(run_);
  EXPECT_EQ(ReadWholeFile(Out("vesk_pageinfo.js")), "pageinfo = [1];\npagedata = [ \"a\" ];\n");
  // Both parts are gone once they have been joined.
  EXPECT_FALSE(Exists(Out(kPageInfoTempName)));
  EXPECT_FALSE(Exists(Out(kPageDataTempName)));
  EXPECT_TRUE(Exists(Out("settings.js")));
  // The JavaScript search files are not part of this system: reported, run failed.
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not copy search script to: " + Out("search.js")))
      << logger_.All();
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Could not open source template file: " + program_ +
                                         "/scripts/Javascript/search_src.html"));
  EXPECT_EQ(EngineExitCode.load(), EXIT_FINALISE_FAILED);
}

TEST_F(FinalizeTest, QueriesDuringTheReplacementSeeOneWholeSet) {
  // A reader that follows the folder lock contract, as the search program
  // does: shared lock, open every file, unlock, then read what it opened.
  WriteOldIndex();
  WriteWholeFile(Out("settings.vdat"), "old");
  WriteNewSet("x");
  // With one marker per set, a reader that sees a single set collects one distinct text, "old" or
  // "new x"; two distinct texts mean that it caught a mixture.
  WriteWholeFile(Out("settings.vdat.tmp"), "new x");  // same marker in every file of the set
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, missing{0}, reads{0};
  std::thread reader([&] {
    std::vector<std::string> names(std::begin(kIndexFinalNames), std::end(kIndexFinalNames));
    names.push_back("settings.vdat");
    do {
      // The false asks for the shared form of the lock.
      int lock = LockIndexFolder(out_.c_str(), false);
      std::vector<std::ifstream> files;
      // Opening under the lock is enough: a rename does not affect a file that is already open, so
      // reading after the unlock still gives the set that was opened.
      for (const std::string& name : names) files.emplace_back(Out(name), std::ios::binary);
      UnlockIndexFolder(lock);
      std::set<std::string> contents;
      for (std::ifstream& file : files) {
        if (!file) {
          ++missing;
          continue;
        }
        contents.insert(std::string(std::istreambuf_iterator<char>(file), {}));
      }
      if (contents.size() > 1) ++mixed;
      ++reads;
    } while (!done.load() || reads.load() < 50);
  });
  while (reads.load() < 20) std::this_thread::yield();
  FinalizeIndexFiles(run_);
  done = true;
  // The counters are final only once the reader has ended.
  reader.join();
  EXPECT_EQ(EngineExitCode.load(), 0) << logger_.All();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(ReadWholeFile(Out("settings.vdat")), "new x");
}

TEST_F(FinalizeTest, ReplaceFileCases) {
  WriteWholeFile(Out("a.tmp"), "A");
  // Nonzero means success and 0 failure. The names are relative to the output folder.
  EXPECT_NE(ReplaceFile("a.tmp", "a.vdat"), 0);  // no final file yet: plain rename
  EXPECT_EQ(ReadWholeFile(Out("a.vdat")), "A");
  WriteWholeFile(Out("a.tmp"), "B");
  EXPECT_NE(ReplaceFile("a.tmp", "a.vdat"), 0);
  EXPECT_EQ(ReadWholeFile(Out("a.vdat")), "B");
  EXPECT_FALSE(Exists(Out("a.tmp")));
  EXPECT_EQ(ReplaceFile("gone.tmp", "gone.vdat"), 0);
  EXPECT_TRUE(logger_.Has(LOG_ERROR, "Failed to rename file from gone.tmp to " + Out("gone.vdat")));
}

TEST_F(FinalizeTest, AppendFileToOutputMovesTheWholeFile) {
  // The text is 10003 bytes long with a distinct tail, so a copy that stopped after its first
  // block would show.
  std::string big(10000, 'x');
  big += "end";
  WriteWholeFile(Out("part.tmp"), big);
  FILE* out = std::fopen(Out("joined.js").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("head;", out);
  EXPECT_EQ(AppendFileToOutput(out, Out("part.tmp").c_str()), 1);
  // A missing part returns 0 and adds nothing to the output, as the comparison below confirms.
  EXPECT_EQ(AppendFileToOutput(out, Out("absent.tmp").c_str()), 0);
  // Closing flushes the buffered text, which has to be on disk before the file is read back.
  std::fclose(out);
  EXPECT_EQ(ReadWholeFile(Out("joined.js")), "head;" + big);
  EXPECT_FALSE(Exists(Out("part.tmp")));
}

}  // namespace
