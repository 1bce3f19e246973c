// AddWord: scores and context flags, variants, skipped and punctuation
// words, synonyms, skip patterns and each run limit.
#include <algorithm>
#include <map>

#include "words_test_support.h"

namespace {

using RecordList = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(WordRunTest, ScoresAndContextFlagsOfAShortPage) {
  // A 60-byte block: levels follow the position, one step at a time.
  BeginTextBlock(60);
  Add("Alpha", 0);    // level 1 (ratio 0), variant of "alpha"
  Add("beta", 30);    // level 4 by position, one above the previous: 2
  Add("alpha", 40);   // level 5 by position: 3
  Add("gamma", 45);   // 4
  Add("beta", 60);    // 7 by position: 5
  EXPECT_EQ(g_Stats.wordsIndexed.load(), 5);
  EXPECT_EQ(g_Stats.currentPageWords.load(), 5);

  wordmap_row* alpha = Row("alpha");
  ASSERT_TRUE(IsRealRow(alpha));
  ASSERT_EQ(alpha->count, 1u);
  EXPECT_EQ(GetRowEntryScore(alpha, 0), 14);        // 7 + trunc(7 x 1.0 + 0.5)
  EXPECT_EQ(GetRowEntryFlags(alpha, 0), 64 | 16);   // levels 1 and 3
  EXPECT_EQ(GetRowEntryPosition(alpha, 0), 0u);     // the file's first record, kept
  wordmap_row* beta = Row("beta");
  EXPECT_EQ(GetRowEntryFlags(beta, 0), 32 | 4);     // levels 2 and 5
  EXPECT_EQ(GetRowEntryPosition(beta, 0), 4u);      // its first record
  EXPECT_EQ(GetRowEntryFlags(Row("gamma"), 0), 8);  // level 4
  EXPECT_EQ(Variants("alpha"), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(Entry("alpha")->type, WORDTYPE_VIA_VARIANT);
  EXPECT_EQ(Records(), (RecordList{{166, 1}, {167, 0}, {166, 0}, {168, 0}, {167, 0}}));
  EXPECT_EQ(g_WordRun.totalWordmapBytes, 3u * (4 + 10));
}

TEST_F(WordRunTest, ContextLevels) {
  struct Step { int32_t position; int32_t level; } steps[] = {
      {0, 1}, {50, 2}, {51, 3}, {52, 4}, {100, 5}, {100, 6}, {100, 7}, {200, 7}, {0, 1}};
  BeginTextBlock(100);
  for (const Step& s : steps) {
    g_Page.words.positionCounter = s.position;
    EXPECT_EQ(NextContextLevel(), s.level) << s.position;
  }
  // Blanked bytes shorten the span; a forced level wins.
  BeginTextBlock(100);
  g_Page.words.blankedBytes = 50;
  g_Page.words.positionCounter = 25;
  EXPECT_EQ(NextContextLevel(), 4);  // ratio 0.5; the first word of a block has no limit
  g_Page.words.forcedLevel = 0;
  EXPECT_EQ(NextContextLevel(), 0);
  g_Page.words.forcedLevel = -1;
  g_Page.words.blankedBytes = 100;  // nothing left of the block: counts as its end
  EXPECT_EQ(NextContextLevel(), 7);
}

TEST_F(WordRunTest, RepeatedWordScoresAreDampedAndCapped) {
  const int expected[] = {7, 14, 20, 25, 30, 35};
  for (int score : expected) {
    Add("echo");
    EXPECT_EQ(GetRowEntryScore(Row("echo"), 0), score);
  }
  for (int i = 0; i < 500; ++i) Add("echo");
  const int settled = GetRowEntryScore(Row("echo"), 0);
  EXPECT_LE(settled, 255);
  EXPECT_GE(settled, 180);
  Add("loud", 0, 249);  // base score 255
  Add("loud", 0, 249);
  EXPECT_EQ(GetRowEntryScore(Row("loud"), 0), 255);
  Add("quiet", 0, -10);  // never below 1
  EXPECT_EQ(GetRowEntryScore(Row("quiet"), 0), 1);
  EXPECT_EQ(Row("echo")->count, 1u);
}

TEST_F(WordRunTest, PagesGetOneEntryEachInPageOrder) {
  for (int32_t page = 0; page < 150; ++page) {
    g_IndexRun.pageCount = page;
    Add("every");
    if (page % 2 == 0) Add("even");
  }
  wordmap_row* every = Row("every");
  ASSERT_EQ(every->count, 150u);
  EXPECT_GE(every->capacity, 150u);
  for (uint32_t i = 0; i < every->count; ++i) EXPECT_EQ(GetRowEntryPage(every, i), i);
  EXPECT_EQ(Row("even")->count, 75u);
  EXPECT_EQ(GetRowEntryPage(Row("even"), 74), 148u);
}

TEST_F(WordRunTest, StemmedVariantsOnOnePage) {
  g_IndexSetup.stemmer = new Stemmer(true, 2, true);
  Add("running");
  Add("Running");
  Add("running");
  Add("run");
  EXPECT_EQ(Entry("run")->type, WORDTYPE_VIA_VARIANT);
  EXPECT_EQ(Variants("run"), (std::vector<std::string>{"running", "Running"}));
  EXPECT_EQ(Records(), (RecordList{{166, 1}, {166, 2}, {166, 1}, {166, 0}}));
  EXPECT_EQ(Row("run")->count, 1u);
}

TEST_F(WordRunTest, RepeatedFormsOnLaterPagesKeepTheirVariantNumbers) {
  g_IndexSetup.stemmer = new Stemmer(true, 2, true);
  Add("Running");
  Add("runs");
  g_IndexRun.pageCount = 1;
  Add("runs");
  Add("Running");
  Add("running");
  Add("Running");
  EXPECT_EQ(Variants("run"), (std::vector<std::string>{"Running", "runs", "running"}));
  EXPECT_EQ(Records(),
            (RecordList{{166, 1}, {166, 2}, {166, 2}, {166, 1}, {166, 3}, {166, 1}}));
  ASSERT_EQ(Row("run")->count, 2u);
  EXPECT_EQ(GetRowEntryPage(Row("run"), 1), 1u);
  // The second page's entry points at the page's first occurrence.
  EXPECT_EQ(GetRowEntryPosition(Row("run"), 1), 8u);
}

TEST_F(WordRunTest, AFormPastTheVariantLimitWarnsEachTime) {
  Add("abcdefghi");
  int made = 0;
  for (int mask = 1; made < 255; ++mask, ++made) {
    char word[10] = "abcdefghi";
    for (int b = 0; b < 9; ++b)
      if (mask & (1 << b)) word[b] = static_cast<char>(word[b] - 32);
    Add(word);
  }
  for (int i = 0; i < 3; ++i) Add("ABCDEFGHI");
  EXPECT_EQ(Variants("abcdefghi").size(), 255u);
  EXPECT_EQ(CountMessages(logger_, "while adding (ABCDEFGHI)"), 3);
  const RecordList records = Records();
  EXPECT_EQ(records.back(), std::make_pair(166, 1));
}

TEST_F(WordRunTest, WithoutPageTextOnlyTheFirstVariantIsKept) {
  g_IndexRun.pageTextOn = false;
  g_IndexSetup.stemmer = new Stemmer(true, 2, true);
  Add("running");
  Add("Running");
  EXPECT_EQ(Variants("run"), std::vector<std::string>{"running"});
  EXPECT_EQ(g_IndexRun.pageTextSize, 0u);
  EXPECT_EQ(GetRowEntryPosition(Row("run"), 0), 0u);
}

TEST_F(WordRunTest, PunctuationShortAndPatternWordsAreSkipped) {
  g_Config.MinWordLen = 2;
  std::strcpy(g_Config.SkipWords[0].Word, "*xyz");
  std::strcpy(g_Config.SkipWords[1].Word, "*q*");
  std::strcpy(g_Config.SkipWords[2].Word, "plain");
  std::strcpy(g_Config.SkipWords[3].Word, "*ÉTÉ");
  g_IndexSetup.skipWordWildcard = true;
  ResetWordIndexingRun();
  Add(".", 0, 1, 2);       // reserved ID 84, nothing else
  Add("x");                // shorter than #MINWORDLEN
  Add("abcXYZdef");        // matches *xyz without regard to case: variant of its lower case
  Add("aq*b");             // *q* looks for "q*"
  Add("aqb");              // does not match
  EXPECT_EQ(Records(), (RecordList{{84, 0}, {166, 0}, {167, 1}, {168, 0}, {169, 0}}));
  EXPECT_EQ(Id("."), -1);
  EXPECT_EQ(g_Wordmap[166], kRowNone);
  EXPECT_EQ(g_Wordmap[Id("abcxyzdef")], kRowNone);
  EXPECT_EQ(Variants("abcxyzdef"), std::vector<std::string>{"abcXYZdef"});
  EXPECT_EQ(g_Wordmap[Id("aq*b")], kRowNone);
  EXPECT_TRUE(IsRealRow(Row("aqb")));
  EXPECT_FALSE(IsSkipWordPattern("plain"));  // rows without '*' are not patterns
  EXPECT_TRUE(IsSkipWordPattern("preété"));   // case folding of the run's encoding
  EXPECT_FALSE(IsSkipWordPattern("ete"));
  EXPECT_EQ(g_Stats.wordsIndexed.load(), 4);  // punctuation is not counted
  // A skipped word met again records its ID and still collects nothing.
  Add("x");
  EXPECT_EQ(Records().back(), std::make_pair(166, 0));
  EXPECT_EQ(g_Wordmap[166], kRowNone);
}

TEST_F(WordRunTest, UnknownWordLedByPunctuationIsASkippedWord) {
  Add("<tag");
  EXPECT_EQ(Id("<tag"), 166);
  EXPECT_EQ(g_Wordmap[166], kRowNone);
  EXPECT_EQ(Records(), (RecordList{{166, 0}}));
  g_IndexRun.pageTextOn = false;
  Add(">other");
  EXPECT_EQ(Id(">other"), -1);
}

TEST_F(WordRunTest, SynonymsShareTheBaseRow) {
  ASSERT_TRUE(g_Wordmap.AllocLinks(166 + 4));
  int32_t car = 0;
  ASSERT_TRUE(AddSynonymBaseWord("Car", &car));
  EXPECT_EQ(car, 166);
  EXPECT_EQ(AddSynonymWord("auto", car), 167);
  EXPECT_EQ(AddSynonymWord("automobile", car), 168);
  EXPECT_EQ(AddSynonymWord("auto", car), -1);   // already present
  EXPECT_FALSE(AddSynonymBaseWord("car", &car));  // already present
  EXPECT_EQ(AddSynonymWord("", car), -1);
  EXPECT_EQ(Entry("car")->type, WORDTYPE_SYNONYM_BASE);
  EXPECT_EQ(Entry("auto")->type, WORDTYPE_SYNONYM);
  EXPECT_EQ(AddSkippedWord("the"), 169);
  EXPECT_EQ(AddSkippedWord("The"), -1);

  Add("auto", 0);
  Add("car", 50);
  g_IndexRun.pageCount = 1;
  Add("automobile", 0);
  wordmap_row* row = Row("car");
  EXPECT_EQ(Row("auto"), row);
  ASSERT_EQ(row->count, 2u);
  EXPECT_EQ(GetRowEntryScore(row, 0), 14);
  EXPECT_EQ(GetRowEntryPage(row, 1), 1u);
  EXPECT_EQ(Records(), (RecordList{{167, 0}, {166, 0}, {168, 0}}));
  Add("the");
  EXPECT_EQ(g_Wordmap[169], kRowNone);
}

TEST_F(WordRunTest, FreedRowIsRecreated) {
  Add("flush");
  const int32_t id = Id("flush");
  FreeWordmapRow(g_Wordmap[id]);
  g_Wordmap[id] = kRowFreed;
  g_IndexRun.pageCount = 3;
  Add("flush");
  wordmap_row* row = g_Wordmap[id];
  ASSERT_TRUE(IsRealRow(row));
  EXPECT_EQ(row->count, 1u);
  EXPECT_EQ(GetRowEntryPage(row, 0), 3u);
}

TEST_F(WordRunTest, VariantsBeyondWhatTheRecordCanNameAreWarned) {
  // Case forms of one nine-letter word are its variants.
  Add("abcdefghi");
  int made = 0;
  for (int mask = 1; made < 255 + 12; ++mask) {
    char word[10] = "abcdefghi";
    for (int b = 0; b < 9; ++b)
      if (mask & (1 << b)) word[b] = static_cast<char>(word[b] - 32);
    Add(word);
    ++made;
  }
  EXPECT_EQ(Variants("abcdefghi").size(), 255u);
  const RecordList records = Records();
  EXPECT_EQ(records[255], std::make_pair(166, 255));
  EXPECT_EQ(records[256], std::make_pair(166, 1));  // the 256th variant
  EXPECT_EQ(records.back(), std::make_pair(166, 1));
  EXPECT_EQ(CountMessages(logger_, "Page context may be inaccurate."), 10);
  EXPECT_EQ(CountMessages(logger_, "Variant warnings suppressed from here on."), 1);
  EXPECT_EQ(CountMessages(logger_, "Exceeded limit of 255 variants for base word (abcdefghi) while adding"),
            11);
  EXPECT_EQ(StopRequested.load(), 0);
}

TEST_F(WordRunTest, UniqueWordLimitStopsAfterTheWordThatReachedIt) {
  g_Config.UseMaxWordsLimit = 1;
  g_Config.MaxWordsLimit = 168;
  Add("one");
  EXPECT_EQ(StopRequested.load(), 0);
  Add("two");  // next ID is now 168
  EXPECT_EQ(StopRequested.load(), 1);
  EXPECT_TRUE(g_WordRun.wordIndexingStopped);
  EXPECT_TRUE(IsRealRow(Row("two")));
  Add("three");
  EXPECT_EQ(Id("three"), -1);
  EXPECT_EQ(CountMessages(logger_, "Maximum number of unique words limit (168) has been reached."), 1);
  EXPECT_EQ(g_Stats.wordsIndexed.load(), 2);
}

TEST_F(WordRunTest, TheoreticalWordLimit) {
  g_IndexSetup.dictionary->nextWordId = 0xFFFFFF;
  g_IndexRun.pageTextOn = false;
  g_Wordmap.GrowRows(0x1000000);
  Add("last");
  EXPECT_EQ(Id("last"), 0xFFFFFF);
  Add("more");
  EXPECT_EQ(Id("more"), -1);
  EXPECT_EQ(CountMessages(logger_, "Maximum number of theoretical unique words has been reached."), 1);
  EXPECT_EQ(StopRequested.load(), 1);
}

TEST_F(WordRunTest, WordmapSizeLimit) {
  struct Case { uint64_t limit; const char* text; const char* first; const char* second; } cases[] = {
      {2147483648ull, "Total wordmap is exceeding 2GB in size", "big", "bigger"},
      {4294967296ull, "Total wordmap is exceeding 4GB in size", "huge", "huger"}};
  for (const Case& c : cases) {
    SetStopFlag(0);
    g_WordRun.wordIndexingStopped = false;
    g_IndexRun.indexSizeLimit = c.limit;
    g_WordRun.totalWordmapBytes = c.limit - 64;
    Add(c.first);  // a new row adds 14 bytes: exactly at limit - 50
    EXPECT_EQ(StopRequested.load(), 0);
    Add(c.second);
    EXPECT_EQ(CountMessages(logger_, c.text), 1) << c.text;
    EXPECT_EQ(StopRequested.load(), 1);
  }
}

TEST_F(WordRunTest, PageNumbersPastTheLayoutStopTheRun) {
  UseLayout(WORDMAP_LAYOUT_NARROW);
  g_IndexRun.pageCount = 65535;
  Add("fits");
  EXPECT_EQ(GetRowEntryPage(Row("fits"), 0), 65535u);
  g_IndexRun.pageCount = 65536;  // would be stored as page 0
  Add("fits");
  Add("wraps");
  EXPECT_EQ(Row("fits")->count, 1u);
  EXPECT_EQ(Id("wraps"), -1);
  EXPECT_EQ(StopRequested.load(), 1);
  EXPECT_EQ(CountMessages(logger_, "Maximum number of pages the wordmap can refer to (65536)"), 1);
}

TEST_F(WordRunTest, ScoreFactorTable) {
  struct Case { uint32_t score; float factor; } cases[] = {
      {0, 1.0f},   {9, 1.0f},    {10, 0.8f},   {19, 0.8f},  {20, 0.7f},  {49, 0.7f},
      {50, 0.6f},  {80, 0.5f},   {100, 0.4f},  {130, 0.2f}, {160, 0.1f}, {180, 0.08f},
      {190, 0.05f}, {253, 0.05f}, {254, 0.0f},  {255, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(GetScoreFactor(c.score), c.factor) << c.score;
}

}  // namespace

namespace {

// Many more surfaces than the cache holds, some remembered again with a new
// outcome: a surface found gives the outcome it was last remembered with
// (never another surface's, never an older one), and the surface remembered
// last is always found.
TEST(KnownSurfaceCacheTest, FindsOnlyWhatWasLastRememberedForTheSurface) {
  KnownSurfaceCache cache;
  std::map<std::string, int32_t> latest;
  KnownSurfaceCache::Outcome found{};
  EXPECT_FALSE(cache.Find("word", 4, &found));
  for (int32_t i = 0; i < 200000; ++i) {
    // Every fifth step remembers an earlier surface again.
    const int32_t n = i % 5 == 4 ? i / 2 : i;
    std::string surface = "w" + std::to_string(n) + (n % 3 == 0 ? "abcdefghijklmnopqrstuvwxyz0123" : "");
    surface.resize(std::min<size_t>(surface.size(), 35));
    cache.Remember(surface.data(), surface.size(), {i, static_cast<uint8_t>(i % 7), i % 256});
    latest[surface] = i;
    ASSERT_TRUE(cache.Find(surface.data(), surface.size(), &found)) << surface;
    EXPECT_EQ(found.id, i);
  }
  int32_t hits = 0;
  for (const auto& [surface, id] : latest) {
    if (!cache.Find(surface.data(), surface.size(), &found)) continue;
    ++hits;
    EXPECT_EQ(found.id, id) << surface;
    EXPECT_EQ(found.type, id % 7) << surface;
    EXPECT_EQ(found.variant, id % 256) << surface;
  }
  EXPECT_GT(hits, 0);
  // Empty, too long and prefixes of remembered surfaces are never found.
  EXPECT_FALSE(cache.Find("", 0, &found));
  const std::string longSurface(36, 'x');
  cache.Remember(longSurface.data(), longSurface.size(), {1, 0, 0});
  EXPECT_FALSE(cache.Find(longSurface.data(), longSurface.size(), &found));
  EXPECT_FALSE(cache.Find("w0abcdefghij", 12, &found));
}

}  // namespace
