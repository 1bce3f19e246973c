// Indexing throughput of the word store: the text of the HTML documentation
// under /usr/share/doc (or VESK_BENCH_TEXT_DIR), tags stripped, fed word by
// word through AddWord with lower-casing and English stemming, one page per
// file. Reports words per second and the bytes of memory per distinct word
// (dictionary pools, variant pool and word-map rows).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "indexer/core/dictionary.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_state.h"
#include "indexer/core/stemmer.h"
#include "indexer/core/word_indexing.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"

namespace {

// This measures how fast AddWord takes in real text. LoadCorpus reads and splits the documents
// once, so the timed loop only walks prepared words. Each iteration sets up a fresh index with
// StartRun, feeds in all words, and then reads the memory figures and calls EndRun while the clock
// is stopped. The index lives in global variables, so each StartRun needs its EndRun, and the
// factors vector must outlive the run because g_ScoreFactors points into it.
constexpr size_t kTargetWords = 3000000;

// The page starts are indexes into offsets, not into text. A repeated page therefore adds only
// offsets and shares the words already stored.
struct Corpus {
  std::string text;                 // words, each ended by a zero
  std::vector<uint32_t> offsets;    // start of each word
  std::vector<uint32_t> pageStarts; // first word of each page
  size_t bytes = 0;                 // text bytes read
};

// Bytes from 0x80 up count as letters, so a UTF-8 sequence of several bytes stays within one word.
bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

void AddPage(Corpus& corpus, const std::string& html) {
  corpus.pageStarts.push_back(static_cast<uint32_t>(corpus.offsets.size()));
  bool inTag = false;
  std::string word;
  auto flush = [&] {
    // A word of more than 34 bytes is dropped whole, not cut.
    if (!word.empty() && word.size() <= 34) {
      corpus.offsets.push_back(static_cast<uint32_t>(corpus.text.size()));
      corpus.text += word;
      corpus.text.push_back('\0');
    }
    word.clear();
  };
  for (unsigned char c : html) {
    if (inTag) {
      inTag = c != '>';
      continue;
    }
    if (c == '<') {
      // A tag also ends a word: "ab<b>cd" gives "ab" and "cd".
      flush();
      inTag = true;
    } else if (IsWordByte(c)) {
      word.push_back(static_cast<char>(c));
    } else {
      flush();
    }
  }
  // Stores a word that runs up to the end of the text with nothing after it.
  flush();
  corpus.bytes += html.size();
}

const Corpus& LoadCorpus() {
  static Corpus corpus = [] {
    Corpus c;
    const char* dir = std::getenv("VESK_BENCH_TEXT_DIR");
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(dir ? dir : "/usr/share/doc", ec), end;
    // Errors go to ec and end the walk instead of throwing. The word count is checked between
    // files, so the last page is taken whole and can pass the target.
    for (; !ec && it != end && c.offsets.size() < kTargetWords; it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->path().extension() != ".html") continue;
      std::ifstream in(it->path(), std::ios::binary);
      AddPage(c, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The repeat loop below needs at least one word. With none it would add nothing and never end.
    if (c.offsets.empty()) AddPage(c, "no documentation text found on this machine");
    // Repeat the pages found until the target is reached.
    const size_t pages = c.pageStarts.size(), words = c.offsets.size();
    for (size_t round = 1; c.offsets.size() < kTargetWords; ++round)
      for (size_t p = 0; p < pages && c.offsets.size() < kTargetWords; ++p) {
        c.pageStarts.push_back(static_cast<uint32_t>(c.offsets.size()));
        // The last page found has no successor among the original pages, so it ends at the word
        // count taken before repeating began.
        const size_t stop = p + 1 < pages ? c.pageStarts[p + 1] : words;
        for (size_t w = c.pageStarts[p]; w < stop; ++w) c.offsets.push_back(c.offsets[w]);
      }
    return c;
  }();
  return corpus;
}

void StartRun(std::vector<float>& factors) {
  ResetConfig();
  g_Config.UseUTF8 = 1;
  g_Config.MinWordLen = 1;
  g_Config.MaxPagesLimit = 10000000;
  g_Config.UseMaxWordsLimit = 0;
  g_Config.Output = 3;  // CGI: wide entries
  ResetIndexRun();
  // Reads g_Config.Output, so it follows that setting. RowBytes relies on the wide layout chosen
  // here.
  SetWordmapLayout();
  g_IndexRun.pageText = std::tmpfile();
  // If no temporary file could be made, the run goes on without page text.
  g_IndexRun.pageTextOn = g_IndexRun.pageText != nullptr;
  g_IndexRun.dictIdLen = 4;
  g_IndexSetup.dictionary = new Dictionary();
  g_IndexSetup.stemmer = new Stemmer(true, 2, true);
  g_Wordmap.AllocRows(65535);
  // FillScoreFactors writes through a bare pointer, so the vector needs its full size first.
  factors.resize(kScoreFactorCount);
  FillScoreFactors(factors.data());
  g_ScoreFactors = factors.data();
  ResetWordIndexingRun();
  SetStopFlag(0);
}

uint64_t RowBytes() {
  uint64_t bytes = static_cast<uint64_t>(g_Wordmap.rowArrayCapacity) * sizeof(wordmap_row*);
  for (int32_t id = kFirstWordId; id < g_IndexSetup.dictionary->nextWordId; ++id) {
    const wordmap_row* row = g_Wordmap.rows[id];
    // Slots can hold marker values instead of rows, and those must not be dereferenced. Room is
    // counted by capacity, used or not, at 10 bytes for a wide entry.
    if (IsRealRow(row)) bytes += sizeof(wordmap_row) + row->capacity * 10u;
  }
  return bytes;
}

void EndRun() {
  // The rows go first: finding them takes both the dictionary's next ID and the row array, which
  // are released below.
  for (int32_t id = kFirstWordId; id < g_IndexSetup.dictionary->nextWordId; ++id)
    FreeWordmapRow(g_Wordmap.rows[id]);
  g_Wordmap.FreeArrays();
  delete g_IndexSetup.dictionary;
  delete g_IndexSetup.stemmer;
  g_IndexSetup.dictionary = nullptr;
  g_IndexSetup.stemmer = nullptr;
  g_ScoreFactors = nullptr;
  if (g_IndexRun.pageText) std::fclose(g_IndexRun.pageText);
  ResetIndexRun();
}

void BM_AddWordDocumentationText(benchmark::State& state) {
  const Corpus& corpus = LoadCorpus();
  std::vector<float> factors;
  uint64_t words = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StartRun(factors);
    state.ResumeTiming();
    size_t page = 0;
    for (size_t w = 0; w < corpus.offsets.size(); ++w) {
      if (page + 1 < corpus.pageStarts.size() && corpus.pageStarts[page + 1] == w) {
        ++page;
        g_IndexRun.pageCount = static_cast<int32_t>(page);
        BeginTextBlock(4000);
      }
      // Makes up a position from the word's index in its page, kept below the 4000 given to
      // BeginTextBlock. Word 600 gets 4200 % 4000 = 200.
      g_Page.words.positionCounter = static_cast<int32_t>((w - corpus.pageStarts[page]) * 7 % 4000);
      const char* word = corpus.text.data() + corpus.offsets[w];
      AddWord(word, static_cast<int32_t>(std::strlen(word)), 1, 0);
    }
    words += corpus.offsets.size();
    state.PauseTiming();
    const Dictionary& d = *g_IndexSetup.dictionary;
    // Word IDs are handed out in sequence from kFirstWordId, so the difference is the number of
    // distinct words.
    const double distinct = d.nextWordId - kFirstWordId;
    state.counters["distinct_words"] = distinct;
    state.counters["pages"] = static_cast<double>(corpus.pageStarts.size());
    state.counters["bytes_per_distinct_word"] =
        static_cast<double>(d.wordPool.used + d.variantPool.used + RowBytes()) / distinct;
    // Comes after the counters, which still read the dictionary and the rows.
    EndRun();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(words));
  // kIsRate divides the total of all iterations by the measured time, which leaves out the paused
  // parts.
  state.counters["words_per_second"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AddWordDocumentationText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
