// The folder walk and per-file handling of an offline run, in process: the
// file-name filter, and whole runs over small trees with the log captured.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/acquire/filters.h"
#include "indexer/acquire/offline.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logger_interface.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/start_url_list.h"
#include "tests/indexer/acquire/acquire_fixtures.h"
#include "tests/support/capture_logger.h"

namespace {

namespace fs = std::filesystem;
using acquire_test::TempFolder;

// Keeps every message in order, with the run's thread handle as each line
// was logged.
class CapturingLogger : public CaptureLogger {
 public:
  // The handle is stored under the same lock as the base class call that records the text, so two
  // threads logging at once cannot slip between the two, and handles_[i] belongs to messages[i].
  // The thread-handle test depends on that pairing.
  int32_t Log(const char* text, int32_t type) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(IndexThreadHandle.load());
    return CaptureLogger::Log(text, type);
  }
  std::vector<uintptr_t> Handles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handles_;
  }
  // Hands out a copy taken under the lock, so callers can loop over it while other threads still
  // log. Has and HasPrefix go through it and must not hold the mutex themselves, since std::mutex
  // cannot be locked twice by one thread.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages;
  }
  bool Has(const std::string& line) {
    for (const std::string& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  // rfind with position 0 tries only the start of the line, so this is a starts-with test. It
  // serves where the end of a line varies, such as the system's reason after a path.
  bool HasPrefix(const std::string& prefix) {
    for (const std::string& l : Lines()) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // All three lists are emptied together; clearing only some of them would shift the handles
  // against the lines.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages.clear();
    types.clear();
    handles_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<uintptr_t> handles_;
};

// Creates the logger on the first call and registers it as the active one. The object is not
// deleted, so the pointer the engine holds stays valid through later tests. Tests call this first,
// so that whatever their set-up logs is captured as well.
CapturingLogger& Logger() {
  static CapturingLogger* logger = [] {
    auto* l = new CapturingLogger;
    SetActiveLogger(l);
    return l;
  }();
  return *logger;
}

void BaseConfig(const std::string& site, const std::string& out) {
  InitStartupLimits();
  ResetConfig();
  ResetScanExtensions(&g_Config);
  g_ScanExtensionCount = 0;
  // An empty first character ends the string at once, which leaves each skip row blank; SetSkipRow
  // then fills in the ones a test wants.
  for (auto& row : g_Config.SkipPages) row.Pattern[0] = '\0';
  for (auto& row : g_Config.SkipWords) row.Word[0] = '\0';
  g_Config.CurrentMode = 0;
  g_Config.Output = kOutputCGI;
  std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "%s", site.c_str());
  std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", out.c_str());
  std::snprintf(g_Config.BaseURL, sizeof g_Config.BaseURL, "http://localhost/");
  for (const char* extension : {".html", ".txt"}) {
    // The returned row is the index at which the extension was stored; the file type is written to
    // that same row afterwards.
    int32_t row = AddScanExtension(extension, "");
    g_Config.ScanExtensions[row].FileType =
        std::strcmp(extension, ".html") == 0 ? FILETYPE_HTML : FILETYPE_TEXT;
  }
  std::snprintf(MagicFilePath, sizeof MagicFilePath, "%s/vesk.mg", VESK_DIST_DIR);
}

// Call it after BaseConfig, which blanks the rows. The pattern is cut to the size of the row's
// buffer.
void SetSkipRow(int i, const char* pattern) {
  std::snprintf(g_Config.SkipPages[i].Pattern, sizeof g_Config.SkipPages[i].Pattern, "%s",
                pattern);
}

// Runs the offline thread body on this thread.
void RunOffline() {
  // State left by an earlier run in this process is cleared first: the captured log, the stop flag
  // and the mark that a file limit was reached. No thread is started here, so the handle is set by
  // hand; the tests expect it to be nonzero while the run logs and 0 once the call has returned.
  Logger().Clear();
  SetStopFlag(0);
  MaxFilesReached = 0;
  IndexThreadHandle = 1;
  OfflineIndexThread(nullptr);
}

// The paths need not exist, because the filter is judged on names alone. With the underscore
// setting on and "/secret/" in the skip list, each case gives one name, the expected verdict and
// the reason left behind.
TEST(FileNameFilterTest, UnderscoreExtensionAndSkipList) {
  BaseConfig("/site", "/out");
  g_Config.SkipUnderscore = 1;
  SetSkipRow(0, "/secret/");
  struct Case {
    const char* name;
    bool allowed;
    SkipReason reason;
  } cases[] = {
      {"/site/page.html", true, SKIP_NONE},
      {"/site/_draft.html", false, SKIP_UNDERSCORE},
      {"/_site/page.html", true, SKIP_NONE},  // only the file's own name counts
      {"_alone.html", true, SKIP_NONE},       // a bare name is not a path component
      {"/site/logo.gif", false, SKIP_EXTENSION},
      {"/site/secret/page.html", false, SKIP_PAGE_LIST},
  };
  for (const Case& c : cases) {
    // The reason is shared state that outlives a call. It is reset before each name, so an allowed
    // name must still show SKIP_NONE and cannot inherit the refusal of the case before it.
    SetSkipReason(SKIP_NONE);
    EXPECT_EQ(IsFileNameAllowed(c.name), c.allowed) << c.name;
    EXPECT_EQ(GetSkipReason(), c.reason) << c.name;
  }
  g_Config.SkipUnderscore = 0;
  // The same name was refused above; with the setting off it passes, so the underscore rule was
  // the only thing against it.
  EXPECT_TRUE(IsFileNameAllowed("/site/_draft.html"));
  EXPECT_FALSE(IsFileNameAllowed(nullptr));
}

TEST(OfflineWalkTest, RefusalsNeverLeaveTheirReasonForTheNextFile) {
  Logger();
  TempFolder site, out;
  site.Write("a_blocked/page.html", "<html><body>hidden</body></html>");
  site.Write("b_empty.txt", "");
  // A link whose target does not exist: the folder lists the entry, but opening it fails. That
  // gives a refusal with a different reason between the two empty files.
  fs::create_symlink(site.Path() + "/nowhere", site.Path() + "/c_broken.txt");
  site.Write("d_empty.txt", "");
  site.Write("e_good.txt", "words here\n");
  BaseConfig(site.Path(), out.Path());
  SetSkipRow(0, "a_blocked");
  RunOffline();
  const std::string p = site.Path();
  EXPECT_TRUE(Logger().Has("Skipping directory " + p + "/a_blocked (Blocked by page skip list)"));
  EXPECT_TRUE(Logger().Has("Skipping " + p + "/b_empty.txt (File is empty)"));
  EXPECT_TRUE(Logger().HasPrefix("Error: Could not open file: " + p + "/c_broken.txt"));
  EXPECT_TRUE(Logger().Has("Skipping " + p + "/c_broken.txt (Could not open or read from file)"));
  EXPECT_TRUE(Logger().Has("Skipping " + p + "/d_empty.txt (File is empty)"));
  EXPECT_TRUE(Logger().Has("Indexing completed"));
  EXPECT_EQ(g_Stats.filesIndexed.load(), 1);
  // The four are the blocked folder, the two empty files and the broken link. The page inside
  // a_blocked adds nothing, since its folder was passed over as one entry.
  EXPECT_EQ(g_Stats.filesSkipped.load(), 4);
  EXPECT_EQ(IndexThreadHandle.load(), 0u);
}

// Walks site (below top) and tells whether the log had line; as an
// unprivileged user (nobody) in a child process when running as the
// superuser, so that folder permissions apply.
bool WalkAsUnprivilegedUserSays(const std::string& top, const std::string& site, const std::string& out,
                                const std::string& line) {
  // The configuration is set before any fork, so the child inherits it with the rest of the
  // process's memory.
  BaseConfig(site, out);
  if (geteuid() != 0) {
    RunOffline();
    return Logger().Has(line);
  }
  const uid_t nobody = 65534;
  std::error_code ignored;
  // Execute permission without read lets another user pass through the top folder to a known path
  // but not list it. The output folder is opened fully because the child has to write its index
  // files there.
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ignored);
  fs::permissions(out, fs::perms::all, ignored);
  pid_t child = fork();
  if (child == 0) {
    // Groups have to go first and the user last: after setuid the process no longer has the
    // privilege to change its groups. Leaving with _exit skips the exit handlers and buffered
    // output inherited from the test program.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    RunOffline();
    // The child's log lives in its own copy of memory, so the answer travels back as the exit
    // status: 0 when the line was there, 1 when not.
    _exit(Logger().Has(line) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  // A child ended by a signal has no exit status of its own, hence the WIFEXITED check; that case
  // counts as no, as does a failed change of user (2).
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Folder links are never walked (one could publish the folder above or the
// whole machine); a file link is indexed; whatever cannot be opened or listed
// gets a skip line with the system's reason and is counted.
TEST(OfflineWalkTest, FolderLinksAreNotWalkedAndUnreadableEntriesSayWhy) {
  Logger();
  TempFolder top, out;
  const std::string p = top.Path() + "/site";
  top.Write("private/secret.html", "<html><body>secretword</body></html>");
  top.Write("site/page.html", "<html><body>publicword</body></html>");
  top.Write("site/inner/deep.txt", "deepword\n");
  // Seen from site, ".." is the top folder, so following this link would reach
  // private/secret.html. The link "again" points at a folder the walk visits anyway, and following
  // it would index deep.txt twice.
  fs::create_directory_symlink("..", p + "/parent");
  fs::create_directory_symlink("/", p + "/root");
  fs::create_directory_symlink(p + "/inner", p + "/again");
  fs::create_symlink(p + "/page.html", p + "/alias.html");
  fs::create_symlink(p + "/nowhere.txt", p + "/gone.txt");
  // A link to itself, which the system gives up on with "Too many levels of symbolic links" rather
  // than "No such file".
  fs::create_symlink(p + "/loop.txt", p + "/loop.txt");
  BaseConfig(p, out.Path());
  RunOffline();
  for (const char* link : {"again", "parent", "root"}) {
    EXPECT_TRUE(Logger().Has("Skipping directory " + p + "/" + link + " (Folder link: not followed)"))
        << link;
  }
  EXPECT_TRUE(Logger().Has("Error: Could not open file: " + p +
                           "/gone.txt (Error: No such file or directory)"));
  EXPECT_TRUE(Logger().Has("Error: Could not open file: " + p +
                           "/loop.txt (Error: Too many levels of symbolic links)"));
  // File paths show up in log lines, so a walk through "parent" would leave "secret" here and one
  // through "root" would leave "/etc".
  for (const std::string& line : Logger().Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("/etc"), std::string::npos) << line;
  }
  EXPECT_TRUE(Logger().Has("Indexing " + p + "/alias.html"));
  EXPECT_TRUE(Logger().Has("Indexing " + p + "/inner/deep.txt"));
  // Indexed are page.html, its alias and inner/deep.txt. Skipped are the three folder links,
  // gone.txt and loop.txt.
  EXPECT_EQ(g_Stats.filesIndexed.load(), 3);
  EXPECT_EQ(g_Stats.filesSkipped.load(), 5);

  // A start folder that cannot be listed says why.
  BaseConfig(p + "/page.html", out.Path());
  RunOffline();
  EXPECT_TRUE(Logger().Has("Skipping directory " + p + "/page.html (Error: Not a directory)"));
  // The counter belongs to one run: it stood at 5 after the first and is 1 now, not 6.
  EXPECT_EQ(g_Stats.filesSkipped.load(), 1);
  // A folder the run may not list: the superuser lists any folder, so under
  // it the walk runs in a child process as an unprivileged user.
  fs::permissions(p + "/inner", fs::perms::none);
  EXPECT_TRUE(WalkAsUnprivilegedUserSays(top.Path(), p, out.Path(),
                                         "Skipping directory " + p + "/inner (Error: Permission denied)"));
}

// The status block's scan-extension rows field comes from this count.
TEST(OfflineWalkTest, RunCountsItsScanExtensionRows) {
  Logger();
  TempFolder site, out;
  site.Write("page.txt", "words\n");
  BaseConfig(site.Path(), out.Path());
  AddScanExtension(".htm", "");
  // Zeroed so that the 3 below must come from this run: .html and .txt from BaseConfig plus the
  // .htm added here.
  g_Stats.scanExtensionRows = 0;
  RunOffline();
  EXPECT_EQ(g_Stats.scanExtensionRows.load(), 3);
}

TEST(OfflineWalkTest, RunKeepsItsThreadHandleUntilFinalisationHasEnded) {
  Logger();
  TempFolder site, out;
  site.Write("page.txt", "words\n");
  BaseConfig(site.Path(), out.Path());
  RunOffline();
  std::vector<std::string> lines = Logger().Lines();
  std::vector<uintptr_t> handles = Logger().Handles();
  // Lines and handles are fetched as two copies; equal lengths are what allows them to be read
  // side by side by index.
  ASSERT_EQ(lines.size(), handles.size());
  bool afterCleanUp = false;
  size_t finalisationLines = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The flag is raised before the count, so the marker line counts itself. More than one
    // therefore means that at least one further line was logged after the clean-up.
    if (lines[i] == "Finished cleaning up memory.") afterCleanUp = true;
    EXPECT_NE(handles[i], 0u) << lines[i];  // a start command is refused meanwhile
    if (afterCleanUp) ++finalisationLines;
  }
  EXPECT_GT(finalisationLines, 1u);  // finalisation logged while the handle was still set
  EXPECT_EQ(IndexThreadHandle.load(), 0u);
}

TEST(OfflineWalkTest, TypingFailureOfAMissingFileLeavesOneSkipLine) {
  Logger();
  TempFolder site, out;
  fs::create_symlink(site.Path() + "/nowhere", site.Path() + "/gone");
  site.Write("kept", "plain words\n");
  BaseConfig(site.Path(), out.Path());
  // Neither file has an extension, so both depend on these two settings to be considered at all.
  g_Config.ScanNoExtension = 1;
  g_Config.ScanUnknownExtensions = 1;
  RunOffline();
  const std::string p = site.Path();
  EXPECT_TRUE(Logger().Has("Skipping " + p + "/gone (Could not open or read from file)"));
  int skipLines = 0;
  // Each comparison adds 0 or 1. The prefix also matches "Skipping directory" lines, so the
  // expected 1 rules out any other skip in the run.
  for (const std::string& line : Logger().Lines()) skipLines += line.rfind("Skipping ", 0) == 0;
  EXPECT_EQ(skipLines, 1);
  EXPECT_TRUE(Logger().Has("Indexing " + p + "/kept"));
  EXPECT_EQ(g_Stats.filesSkipped.load(), 1);
  EXPECT_EQ(g_Stats.filesIndexed.load(), 1);
}

TEST(OfflineWalkTest, SettingsChecksEndTheRunBeforeSetUp) {
  Logger();
  TempFolder out;
  struct Case {
    const char* startDir;
    const char* baseUrl;
    std::string outDir;
    const char* thrown;
  } cases[] = {
      {"", "http://h/", out.Path(), "No start directory specified for offline mode indexing"},
      {"/x", "", out.Path(), "No base URL specified for indexing"},
      {"/x", "http://h/", "", "No output directory specified for generating data files"},
      {"/x", "http://h/", out.Path() + "/missing", "Output directory does not exist"},
  };
  // Each case spoils one setting and leaves the others filled in. The base URL is written after
  // BaseConfig, which would otherwise put its own back.
  for (const Case& c : cases) {
    BaseConfig(c.startDir, c.outDir);
    std::snprintf(g_Config.BaseURL, sizeof g_Config.BaseURL, "%s", c.baseUrl);
    RunOffline();
    EXPECT_TRUE(Logger().Has(c.thrown)) << c.thrown;
    EXPECT_TRUE(Logger().Has("Indexing failed")) << c.thrown;
    EXPECT_FALSE(Logger().HasPrefix("Start indexing")) << c.thrown;
  }
  // The refused runs left nothing behind in the one output folder that exists.
  EXPECT_TRUE(fs::is_empty(out.Path()));
}

TEST(OfflineWalkTest, SingleFileStartPointIndexesThatFileUnderItsBaseUrl) {
  Logger();
  TempFolder site, out, other;
  site.Write("main.txt", "alpha\n");
  std::string single = other.Write("docs/one.txt", "beta\n");
  BaseConfig(site.Path(), out.Path());
  // The list is allocated by the test, which also frees it at the end and clears the pointer, so
  // that a later run in this process does not reach freed memory.
  g_Config.AddStartDirs = new StartURLList;
  g_Config.AddStartDirs->AddUrl(single.c_str(), 0, nullptr, "http://other/", 0, nullptr, 0, 0, 0,
                                nullptr, nullptr, 0, 0);
  // This second start point is no folder on the disk. It must be reported and passed over without
  // failing the run.
  g_Config.AddStartDirs->AddUrl("unallocatedclusters://disk", 0, nullptr, "http://u/", 0, nullptr,
                                0, 0, 0, nullptr, nullptr, 0, 0);
  RunOffline();
  EXPECT_TRUE(Logger().Has("Moving on to next start point: " + single));
  EXPECT_TRUE(Logger().Has("Invalid folder (does not exist): unallocatedclusters://disk"));
  EXPECT_EQ(g_Stats.filesIndexed.load(), 2);
  std::string pages;
  // The page data may stand under either name. A missing one is skipped, and if both can be opened
  // the later replaces the earlier. One read of 4096 bytes is ample for the records of two tiny
  // files.
  for (const char* name : {"/vesk_pagedata.vdat", "/vesk_pagedata.tmp"}) {
    FILE* f = std::fopen((out.Path() + name).c_str(), "rb");
    if (f == nullptr) continue;
    char buffer[4096];
    size_t n = std::fread(buffer, 1, sizeof buffer, f);
    pages.assign(buffer, n);
    std::fclose(f);
  }
  EXPECT_NE(pages.find("http://other/one.txt|"), std::string::npos) << pages;
  delete g_Config.AddStartDirs;
  g_Config.AddStartDirs = nullptr;
}

}  // namespace
