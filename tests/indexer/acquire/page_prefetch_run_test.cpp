// Page preparation on worker threads from end to end: `veskctl run` over one
// site with the pages prepared on the indexing thread alone
// (VESK_PREPARE_THREADS=0) and with worker threads must write the same index
// files and the same log lines in the same order, under each setting that
// changes what preparation does or where the run stops.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/acquire/offline_run.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using acquire_test::OfflineRun;

constexpr const char kExtensions[] =
    "#EXTENSIONS_START\n"
    ".html|FILETYPE:0\n"
    ".txt|FILETYPE:1\n"
    "#EXTENSIONS_END\n"
    "#SKIPUNDERSCORE:1\n"
    "#MAXFILESIZE_LIMIT:3000\n";

std::string Page(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "</head><body>" + body + "</body></html>\n";
}

// Pages that take each road of preparation: the markup made ahead is used,
// or the head parse blanked more than the title and it is made again, or
// the file is read by the indexing thread itself.
void WriteSite(const OfflineRun& run) {
  run.Write("a-plain.html",
            Page("<title>Plain &amp; simple</title>",
                 "<h1>Heading words</h1><p>alpha <b>bo</b>ld <span class=x>span</span> "
                 "caf&eacute; &#8220;quoted&#8221; don&#8217;t c++ c# 3.14</p>"
                 "<script>var hidden = 1;</script><!-- comment --><h2>Second</h2>"));
  run.Write("b-meta.html",
            Page("<title>With meta</title><meta name=\"description\" content=\"described "
                 "page\"><meta name=\"keywords\" content=\"keyword one, keyword two\">",
                 "<p>bravo words <i>italic</i></p>"));
  run.Write("c-badquote.html", Page("<title>Quote</title>", "<p class=\"open>charlie delta</p>"));
  run.Write("d-badmeta.html",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html>"
            "<title>Odd</title></head><body>echo</body></html>\n");
  run.Write("e-title-meta.html",
            Page("<title>Outer <meta name=\"VESKTITLE\" content=\"inner\"> title</title>",
                 "foxtrot"));
  run.Write("f-bom.html", "\xEF\xBB\xBF" + Page("<title>Mark</title>", "golf hotel"));
  run.Write("g-wide.txt", std::string("\xFF\xFEi\0n\0d\0i\0a\0", 12));
  run.Write("h-empty.html", "");
  run.Write("i-big.html", Page("<title>Big</title>", std::string(4000, 'x')));
  run.Write("j-copy1.html", Page("<title>Copy</title>", "juliett kilo"));
  run.Write("j-copy2.html", Page("<title>Copy</title>", "juliett kilo"));
  run.Write("k-forbidden.html", Page("<title>Filtered</title>", "forbidden lima"));
  run.Write("l-latin1.html", Page("<title>Latin</title>", "na\xEFve caf\xE9 mike"));
  run.Write("m-utf8.html",
            Page("<meta charset=\"utf-8\"><title>Declared</title>", "na\xC3\xAFve november"));
  run.Write("n-notes.txt", "oscar papa <b>not a tag</b> quebec\n");
  run.Write("o-folder/inner.html", Page("<title>Inner</title>", "romeo sierra"));
  run.Write("o-folder/deeper/deep.html", Page("<title>Deep</title>", "tango"));
  run.Write("p-after-folder.html", Page("<title>After</title>", "uniform victor"));
  run.Write("_q-underscore.html", Page("<title>Skipped</title>", "whiskey"));
  run.Write("r-param.html",
            Page("<title>Param</title>", "<object><param name=a value=\"xray yankee\"></object>"));
  run.Write("s-long.html",
            Page("<title>Long</title>", "zulu one two three four five six seven eight nine ten"));
  // One punctuation word per byte: its word stream outgrows the room kept for
  // it, and the indexing thread tokenizes the page itself.
  std::string marks;
  for (int i = 0; i < 1400; ++i) marks += ".,";
  run.Write("u-punctuation.html", Page("<title>Marks</title>", marks));
  // Offered like any page; only the walk learns that it is no regular file.
  std::string pipe = run.Site() + "/t-pipe.html";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
}

// The log without the stamps in front of its lines and the lines that tell
// the time or the process's memory.
std::string LogLines(const std::string& log) {
  std::istringstream in(log);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    size_t second = line.find('|', line.find('|') + 1);
    if (second != std::string::npos) line = line.substr(second + 1);
    if (line.find(" at ") != std::string::npos && line.find(" 20") != std::string::npos) continue;
    if (line.rfind("Peak ", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

struct RunResult {
  int code = -1;
  std::string log;
  std::map<std::string, std::string> files;
};

// One run over the site with threads preparation threads; the run's log and
// output files are taken away, so that the next run starts afresh.
RunResult RunWith(OfflineRun* run, const char* threads, const std::string& settings) {
  setenv("VESK_PREPARE_THREADS", threads, 1);
  RunResult result;
  result.code = run->Run(std::string(kExtensions) + settings);
  unsetenv("VESK_PREPARE_THREADS");
  result.log = LogLines(run->Log());
  for (const std::string& file : run->Copy().LogFiles()) fs::remove(file);
  for (const auto& entry : fs::directory_iterator(run->Out())) {
    result.files[entry.path().filename().string()] =
        vesk_test::ReadWholeFile(entry.path().string());
  }
  for (const auto& [name, bytes] : result.files) fs::remove(run->Out() + "/" + name);
  return result;
}

struct SettingsCase {
  const char* name;
  const char* settings;
};

TEST(PagePrefetchRunTest, WorkerThreadsWriteTheSameIndexAndLog) {
  const std::vector<SettingsCase> cases = {
      {"defaults", "#USE-UTF8:1\n"},
      {"8-bit index, no heading weight", "#USE-UTF8:0\n#WORDWEIGHT_HEADINGS:0\n"},
      {"duplicate checks, param values",
       "#USE-UTF8:1\n#USE-CRC:1\n#INDEXOPTIONS:METADESC|CONTENT|TITLE|KEYWORDS|PARAM|AUTHOR|\n"},
      {"headings lowered, no HTML warnings, content filter",
       "#USE-UTF8:1\n#WORDWEIGHT_HEADINGS:-3\n#LOGHTMLERRORS:0\n"
       "#USEFILTER:1\n#FILTER_START\n-forbidden\n#FILTER_END\n"},
      {"words per page limit", "#USE-UTF8:1\n#MAXWORDS_PER_PAGE_LIMIT:4\n"},
      {"stops in the first folder", "#USE-UTF8:1\n#MAXPAGES_LIMIT:4\n"},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    OfflineRun run;
    run.WithoutConverters();
    WriteSite(run);
    RunResult alone = RunWith(&run, "0", c.settings);
    ASSERT_EQ(alone.code, 0) << alone.log;
    ASSERT_NE(alone.log.find("Indexing "), std::string::npos) << alone.log;
    RunResult workers = RunWith(&run, "2", c.settings);
    EXPECT_EQ(workers.code, alone.code);
    EXPECT_EQ(workers.log, alone.log);
    ASSERT_EQ(workers.files.size(), alone.files.size());
    for (const auto& [name, bytes] : alone.files) {
      EXPECT_TRUE(workers.files[name] == bytes) << name << " differs";
    }
  }
}

}  // namespace
