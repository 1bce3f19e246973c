// ZIP archives in offline runs from end to end: `veskctl run` over a site
// with archives that Python's zipfile writes; each allowed entry becomes a
// page "archive#entry" that the search program finds, nested archives open
// to their depth, and hostile entries (traversal names, encryption, sizes
// past the limit, declared sizes that lie) are skipped with their lines
// while no file is written outside the output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/indexer/acquire/offline_run.h"
#include "tests/indexer/acquire/zip_fixtures.h"
#include "tests/search/search_fixture.h"

namespace {

namespace fs = std::filesystem;
using acquire_test::Count;
using acquire_test::OfflineRun;
using search_test::CgiRun;
using search_test::GetEnv;
using search_test::RunSearchProgram;

constexpr const char kConfig[] =
    "#EXTENSIONS_START\n"
    ".html|FILETYPE:0\n"
    ".txt|FILETYPE:1\n"
    ".zip|FILETYPE:18\n"
    "#EXTENSIONS_END\n"
    "#MAXFILESIZE_LIMIT:65536\n";

// The page lines of vesk_pagedata, in page order.
std::vector<std::string> PageLines(const std::string& pageData) {
  std::vector<std::string> lines;
  for (size_t at = pageData.find("\nhttp://"); at != std::string::npos;
       at = pageData.find("\nhttp://", at + 1)) {
    lines.push_back(pageData.substr(at + 1, pageData.find('\n', at + 1) - at - 1));
  }
  return lines;
}

// The date of the page whose line starts with url (-1: no such page).
int64_t PageDate(const OfflineRun& run, const std::string& url) {
  std::vector<std::string> lines = PageLines(run.PageData());
  std::string info = run.IndexFile("vesk_pageinfo");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, url.size() + 1, url + "|") != 0 || info.size() < 17 * (i + 1)) continue;
    const unsigned char* date = reinterpret_cast<const unsigned char*>(&info[17 * i + 11]);
    return static_cast<int64_t>(date[0] | date[1] << 8 | date[2] << 16 |
                                static_cast<uint32_t>(date[3]) << 24);
  }
  return -1;
}

TEST(ZipArchiveRunTest, EntriesBecomePagesAndHostileEntriesAreSkipped) {
  OfflineRun run;
  ASSERT_TRUE(zip_test::MakeZip(run.Site() + "/archive.zip", R"PY(
add('index.html', b'<html><head><title>Archive Home</title></head><body>zulu</body></html>')
add('docs/', b'')
add('docs/guide.txt', b'yankee guide', extra=ut(m=1600000000))
zeros('big.txt', 300 * 1000 * 1000)
add('liar.txt', b'x' * 200000)
lie('liar.txt', 10)
add('../../escape.html', b'<html><body>echo escaped</body></html>')
add('C:\\Windows\\drive.html', b'<html><body>delta drive</body></html>')
add('/abs.html', b'<html><body>alpha absolute</body></html>')
add('secret.html', b'<html><body>secretword</body></html>', flags=1)
add('program.exe', b'MZ binary')
def deeper():
    add('deep.html', b'<html><body>victor deep</body></html>')
def nested():
    add('inner.txt', b'whiskey inner')
    add('deeper.zip', archive_bytes(deeper))
add('nested.zip', archive_bytes(nested))
add('last.txt', b'tango last')
)PY"));
  run.Write("broken.zip", "PK\x03\x04 but no archive after all");
  // Work copies left by an earlier run do not use up nesting levels.
  for (int i = 0; i < 16; ++i) {
    std::ofstream(run.Out() + "/vesk_zip" + std::to_string(i) + ".in") << "stale";
  }
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run.Run(kConfig), 0) << run.Output() << run.Log();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 100.0) << "the 300 MB entry is not inflated whole";

  const std::string log = run.Log();
  const std::string zip = run.Site() + "/archive.zip";
  for (const std::string& line : {
           "Processing ZIP file " + zip,
           "Maximum file size limit exceeded by " + zip + "#big.txt",
           "Skipping " + zip + "#big.txt (Max. file size limit reached)",
           // An entry holding more than it declares fails its checksum.
           "Failed to extract file liar.txt from archive " + zip + " (Error: 83886080)",
           "Failed to extract file secret.html from archive " + zip + " (Error: 4096)",
           "Skipping " + zip + "#program.exe (Blocked by extensions list)",
           "[ZIP processing] Unable to open ZIP file at " + run.Site() + "/broken.zip (" +
               run.Site() + "/broken.zip)",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find(zip + "#docs ("), std::string::npos) << "a folder entry is silent";

  const std::string pages = run.PageData();
  for (const char* line : {
           "http://localhost/archive.zip#index.html|Archive Home|",
           "http://localhost/archive.zip#docs/guide.txt|",
           "http://localhost/archive.zip#escape.html|",
           "http://localhost/archive.zip#Windows/drive.html|",
           "http://localhost/archive.zip#abs.html|",
           "http://localhost/archive.zip#nested.zip#inner.txt|",
           "http://localhost/archive.zip#nested.zip#deeper.zip#deep.html|",
           "http://localhost/archive.zip#last.txt|",
           "http://localhost/archive.zip|archive.zip|",
       }) {
    EXPECT_NE(pages.find(std::string("\n") + line), std::string::npos) << line << "\n" << pages;
  }
  for (const char* absent : {"#big.txt", "#liar.txt", "#secret.html", "#program.exe", "#docs|",
                             "#nested.zip|", "..", "C:"}) {
    EXPECT_EQ(pages.find(absent), std::string::npos) << absent << "\n" << pages;
  }
  // An entry's page carries the entry's time; the UT record's when it has one.
  EXPECT_EQ(PageDate(run, "http://localhost/archive.zip#docs/guide.txt"), 1600000000);
  struct tm dos = {};
  dos.tm_year = 120;
  dos.tm_mon = 4;
  dos.tm_mday = 17;
  dos.tm_hour = 10;
  dos.tm_min = 30;
  dos.tm_sec = 20;
  dos.tm_isdst = -1;
  EXPECT_EQ(PageDate(run, "http://localhost/archive.zip#last.txt"),
            static_cast<int64_t>(mktime(&dos)));

  // Nothing was written outside the output folder, and neither the work
  // file nor the work copies of the two nested levels stay.
  const std::string root = run.Copy().Root();
  for (const std::string& path : {root + "/escape.html", root + "/site/escape.html",
                                  fs::path(root).parent_path().string() + "/escape.html",
                                  root + "/out/Windows", root + "/site/docs"}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  for (const char* work : {"/vesk_zip0.in", "/vesk_zip1.in", "/vesk_zip.out"}) {
    EXPECT_FALSE(fs::exists(run.Out() + work)) << work;
  }

  // The search program finds entries by their words, under their URLs.
  for (const auto& [word, url] : std::vector<std::pair<std::string, std::string>>{
           {"whiskey", "archive.zip#nested.zip#inner.txt"},
           {"victor", "archive.zip#nested.zip#deeper.zip#deep.html"},
           {"zulu", "archive.zip#index.html"},
           {"tango", "archive.zip#last.txt"}}) {
    CgiRun search = RunSearchProgram(run.Out(), GetEnv("vesk_query=" + word));
    EXPECT_EQ(search.status, 0) << word;
    EXPECT_NE(search.out.find(url), std::string::npos) << word << "\n" << search.out;
  }
  CgiRun hidden = RunSearchProgram(run.Out(), GetEnv("vesk_query=secretword"));
  EXPECT_EQ(hidden.out.find("secret.html"), std::string::npos) << hidden.out;
}

TEST(ZipArchiveRunTest, NestingEndsAtItsDepthAndThePageLimitStopsTheRun) {
  OfflineRun run;
  // deep.zip holds l1.zip, which holds l2.zip ... l17.zip; each level also
  // holds a text file tN.txt.
  ASSERT_TRUE(zip_test::MakeZip(run.Site() + "/deep.zip", R"PY(
def level(n):
    def build():
        add('t%d.txt' % n, b'level%d words' % n)
        if n < 18:
            add('l%d.zip' % n, archive_bytes(level(n + 1)))
    return build
level(1)()
)PY"));
  ASSERT_EQ(run.Run(kConfig), 0) << run.Output() << run.Log();
  std::string name = "deep.zip";
  for (int n = 1; n <= 17; ++n) {
    std::string url = "http://localhost/" + name + "#t" + std::to_string(n) + ".txt|";
    EXPECT_NE(run.PageData().find(url), std::string::npos) << url;
    name += "#l" + std::to_string(n) + ".zip";
  }
  EXPECT_EQ(run.PageData().find("#t18.txt"), std::string::npos);
  const std::string skipped = "Skipping " + run.Site() + "/" + name +
                              " (Too many levels of ZIP files found within a ZIP archive)";
  EXPECT_NE(run.Log().find(skipped), std::string::npos) << skipped << "\n" << run.Log();

  OfflineRun limited;
  ASSERT_TRUE(zip_test::MakeZip(limited.Site() + "/many.zip",
                                "for i in range(10):\n    add('p%d.txt' % i, b'page words')\n"));
  limited.Run(std::string(kConfig) + "#MAXPAGES_LIMIT:3\n");
  EXPECT_NE(limited.Log().find("The maximum number of files to be indexed has been reached"),
            std::string::npos)
      << limited.Log();
  EXPECT_EQ(Count(limited.PageData(), "http://localhost/many.zip#p"), 3) << limited.PageData();
}

TEST(ZipArchiveRunTest, TheArchivesDescFileDescribesTheArchivePage) {
  OfflineRun run;
  ASSERT_TRUE(
      zip_test::MakeZip(run.Site() + "/docs.zip",
                        "add('first.txt', b'plain words')\nadd('second.txt', b'more words')\n"));
  run.Write("docs.zip.desc",
            "<html><head><title>Handbook archive</title>"
            "<meta name=\"keywords\" content=\"quartermaster\"></head></html>\n");
  ASSERT_EQ(run.Run(std::string(kConfig) + "#PLUGIN_DESCFILES:ZIP\n"), 0) << run.Log();
  EXPECT_NE(run.PageData().find("\nhttp://localhost/docs.zip|Handbook archive|"), std::string::npos)
      << run.PageData();
  // The companion's words belong to the archive's page, not to an entry's.
  CgiRun search = RunSearchProgram(run.Out(), GetEnv("vesk_query=quartermaster"));
  EXPECT_NE(search.out.find("localhost/docs.zip\""), std::string::npos) << search.out;
  EXPECT_EQ(search.out.find("docs.zip#"), std::string::npos) << search.out;
}

}  // namespace
