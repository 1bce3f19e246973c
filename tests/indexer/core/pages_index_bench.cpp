// Whole-page indexing throughput: the HTML files under /usr/share/doc (or
// VESK_BENCH_HTML_DIR) through page indexing, the page records and the index
// writers, as an offline run does them. Reports pages and bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/page_indexing.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/codes.h"

namespace {

// 40 MiB. The sum is tested before each file, so the last file loaded may carry it past this mark
// by less than 1 MiB.
constexpr size_t kTargetBytes = 40u << 20;

struct Page {
  std::string url;
  std::string html;
};

// Loads the whole set into memory so that disk reads stay out of the timing. A root that cannot be
// opened yields the end iterator and so an empty list, which the benchmark reports as an error.
std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  const char* dir = std::getenv("VESK_BENCH_HTML_DIR");
  std::filesystem::path root = dir != nullptr ? dir : "/usr/share/doc";
  size_t total = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator() && total < kTargetBytes;
       it.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = it->path();
    std::string ext = path.extension().string();
    if ((ext != ".html" && ext != ".htm") || !it->is_regular_file(error)) continue;
    std::ifstream in(path, std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The upper bound of 1 MiB equals the MaxFileSizeLimit set in the benchmark.
    if (html.empty() || html.size() > (1u << 20)) continue;
    total += html.size();
    pages.push_back(Page{"http://bench.example/" + path.lexically_relative(root).string(), html});
  }
  return pages;
}

void BM_IndexPages(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count. The
  // static keeps the files from being read again on each call.
  static const std::vector<Page> pages = LoadPages();
  if (pages.empty()) {
    state.SkipWithError("no HTML files found");
    return;
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array. From
  // then on it holds the folder's path.
  char pattern[] = "/tmp/vesk_pages_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ResetConfig();
  InitStartupLimits();
  std::snprintf(g_Config.OutDir, sizeof g_Config.OutDir, "%s", pattern);
  g_Config.Output = kOutputCGI;
  g_Config.CurrentMode = 0;
  g_Config.UseUTF8 = 1;
  g_Config.ScanUnknownExtensions = 0;
  // The margin of ten keeps the page limit above the number of pages in one iteration.
  g_Config.MaxPagesLimit = static_cast<int32_t>(pages.size()) + 10;
  g_Config.MaxFileSizeLimit = 1u << 20;
  g_Config.UseMaxWordsLimit = 0;
  InitWordPositionWeights();
  std::vector<char> buffer;
  size_t bytes = 0;
  for (auto _ : state) {
    // Clears the flag so that a stop raised in one iteration does not carry over into the next.
    // The data table is likewise set up and cleaned up within each iteration, while the position
    // weights last for all of them.
    SetStopFlag(0);
    InitIndexDataTable();
    for (const Page& page : pages) {
      ResetPage(page.url.c_str());
      // Indexing gets a writable text, so each page is copied afresh and the loaded set stays the
      // same for every iteration. The copy is part of the measured time.
      buffer.assign(page.html.begin(), page.html.end());
      buffer.push_back('\0');
      PageInput input;
      input.url = page.url.c_str();
      input.text = buffer.data();
      input.length = page.html.size();
      input.fileSize = static_cast<uint32_t>(page.html.size());
      // A page that is turned down adds nothing to the byte count.
      if (!IndexPage(input)) continue;
      bytes += page.html.size();
    }
    WriteIndexFiles(pattern);
    CleanUpIndexData();
  }
  state.counters["pages/s"] = benchmark::Counter(
      static_cast<double>(pages.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  FreeWordPositionWeights();
  std::string command = std::string("rm -rf '") + pattern + "'";
  if (std::system(command.c_str()) != 0) state.SkipWithError("could not remove the output");
}

BENCHMARK(BM_IndexPages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
