// The word map: row capacities and growth, both entry layouts byte for byte,
// merging, the row array and synonym links.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/core/wordmap.h"

namespace {

// These tests check word-map rows down to their bytes, and the two arrays of g_Wordmap: the row
// array indexed by word ID and the link array that leads a synonym to its base word's row. The
// entry layout is global state that SetWordmapLayout derives from g_Config.Output, so a test picks
// it before it allocates a row. TearDown frees the arrays and returns to the wide layout, so that
// no test inherits the narrow one.
class WordmapTest : public ::testing::Test {
 protected:
  void UseLayout(WordmapLayout layout) {
    g_Config.Output = layout == WORDMAP_LAYOUT_WIDE ? 3 : 0;  // CGI, else PHP
    SetWordmapLayout();
  }
  void TearDown() override {
    g_Wordmap.FreeArrays();
    UseLayout(WORDMAP_LAYOUT_WIDE);
  }
};

TEST_F(WordmapTest, InitialCapacityByNextWordId) {
  // The IDs lie on both sides of 30000 and 100000, and the capacity is 4 throughout.
  struct Case { int32_t next; uint32_t capacity; } cases[] = {
      {166, 4}, {29999, 4}, {30000, 4}, {99999, 4}, {100000, 4}, {5000000, 4}};
  for (const Case& c : cases) EXPECT_EQ(GetInitialRowCapacity(c.next), c.capacity) << c.next;
}

TEST_F(WordmapTest, GrownCapacity) {
  // The second case doubles 100 to 200, caps it at 152, and then at 100 + (150 - 120) = 130. In
  // the third, 90 pages can still follow, which would allow 190, so the cap of 152 decides.
  struct Case { uint32_t capacity; int32_t maxPages, page; uint32_t grown; } cases[] = {
      {100, 1000000, 100, 200},  // doubled
      {100, 150, 120, 130},      // capped at max + 2, then by the pages that can follow
      {100, 150, 60, 152},       // capped at max + 2
      {1, 1000, 5, 2},
      {10, 10, 10, 11},          // nothing can follow: still room for this page
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetGrownRowCapacity(c.capacity, c.maxPages, c.page), c.grown)
        << c.capacity << " " << c.maxPages << " " << c.page;
}

TEST_F(WordmapTest, WideLayoutBytes) {
  UseLayout(WORDMAP_LAYOUT_WIDE);
  wordmap_row* row = AllocWordmapRow(2);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(SetRowEntry(row, 0, 7, 64, 0x123456, 0x0102030405ull));
  ASSERT_TRUE(SetRowEntry(row, 1, 255, 1, 16777216, 1ull << 40));  // both wrap to 0
  // Index 2 is past the capacity of 2, so the entry is refused.
  EXPECT_FALSE(SetRowEntry(row, 2, 1, 1, 1, 1));
  // SetRowEntry leaves the count alone. It has to be set before RowFileSize and EncodeRowForFile,
  // which work from it.
  row->count = 2;
  std::vector<uint8_t> file(RowFileSize(row));
  // A 4-byte count, then two entries of 10 bytes: score, flags, 3 bytes of page and 5 of position,
  // low byte first.
  ASSERT_EQ(file.size(), 4u + 20u);
  EncodeRowForFile(row, file.data());
  const std::vector<uint8_t> expected = {2, 0, 0, 0,
                                         7, 64, 0x56, 0x34, 0x12, 5, 4, 3, 2, 1,
                                         255, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(file, expected);
  EXPECT_EQ(GetRowEntryPage(row, 0), 0x123456u);
  EXPECT_EQ(GetRowEntryPage(row, 1), 0u);
  EXPECT_EQ(GetRowEntryPosition(row, 0), 0x0102030405ull);
  EXPECT_EQ(MaxRowEntryPage(), 0xFFFFFFu);
  FreeWordmapRow(row);
}

TEST_F(WordmapTest, NarrowLayoutBytes) {
  UseLayout(WORDMAP_LAYOUT_NARROW);
  wordmap_row* row = AllocWordmapRow(1);
  ASSERT_TRUE(SetRowEntry(row, 0, 9, 128, 0x10203, 0x1122334455ull));  // low 16 and 32 bits
  row->count = 1;
  std::vector<uint8_t> file(RowFileSize(row));
  // The narrow layout has a 2-byte count and 8-byte entries, with 2 bytes for the page and 4 for
  // the position. Page 0x10203 is therefore kept as 0x0203.
  ASSERT_EQ(file.size(), 2u + 8u);
  EncodeRowForFile(row, file.data());
  const std::vector<uint8_t> expected = {1, 0, 9, 128, 0x03, 0x02, 0x55, 0x44, 0x33, 0x22};
  EXPECT_EQ(file, expected);
  EXPECT_EQ(MaxRowEntryPage(), 0xFFFFu);
  FreeWordmapRow(row);
}

TEST_F(WordmapTest, MergeCapsScoreOrsFlagsKeepsFirstPosition) {
  UseLayout(WORDMAP_LAYOUT_WIDE);
  wordmap_row* row = AllocWordmapRow(1);
  SetRowEntry(row, 0, 250, 64, 3, 0);
  // The score would be 260, which a byte cannot hold, so it stops at 255. A stored position of 0
  // counts as not set.
  MergeRowEntry(row, 0, 10, 16, 500);  // position 0 takes the new one
  EXPECT_EQ(GetRowEntryScore(row, 0), 255);
  EXPECT_EQ(GetRowEntryFlags(row, 0), 64 | 16);
  EXPECT_EQ(GetRowEntryPosition(row, 0), 500u);
  MergeRowEntry(row, 0, 1, 1, 900);
  EXPECT_EQ(GetRowEntryPosition(row, 0), 500u);
  EXPECT_EQ(GetRowEntryFlags(row, 0), 64 | 16 | 1);
  // The returned pointer replaces the old one, and the entries already in the row are kept.
  row = GrowWordmapRow(row, 3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->capacity, 3u);
  EXPECT_EQ(GetRowEntryScore(row, 0), 255);
  FreeWordmapRow(row);
}

TEST_F(WordmapTest, RowArrayGrowsByDoublingThenByHalf) {
  // Growth repeats until the ID fits: 100 goes to 200 and then 400 for ID 350, and 600000 to
  // 900000 and then 1350000 for ID 1000000. A capacity of 500000 still doubles.
  struct Case { int32_t capacity, id, grown; } cases[] = {
      {100, 100, 200}, {100, 350, 400}, {600000, 600000, 900000}, {600000, 1000000, 1350000},
      {500000, 500000, 1000000}};
  for (const Case& c : cases) {
    ASSERT_TRUE(g_Wordmap.AllocRows(c.capacity));
    // Indexing past the end is what makes the array grow.
    g_Wordmap[c.id] = kRowFreed;
    EXPECT_EQ(g_Wordmap.rowArrayCapacity, c.grown) << c.capacity << " " << c.id;
    EXPECT_EQ(g_Wordmap[c.id - 1], kRowNone);  // new slots are empty
    EXPECT_EQ(g_Wordmap[c.id], kRowFreed);
  }
}

TEST_F(WordmapTest, SynonymLinksShareTheBaseRow) {
  ASSERT_TRUE(g_Wordmap.AllocRows(300));
  ASSERT_TRUE(g_Wordmap.AllocLinks(170));
  wordmap_row* base = AllocWordmapRow(4);
  g_Wordmap[166] = base;
  EXPECT_TRUE(g_Wordmap.LinkRow(167, 166));
  EXPECT_TRUE(g_Wordmap.IsLinked(167));
  EXPECT_EQ(g_Wordmap[167], kRowLinked);
  EXPECT_EQ(g_Wordmap.GetLinkTarget(167), 166);
  EXPECT_EQ(g_Wordmap.linkCount, 1);
  EXPECT_EQ(GetWordRow(167, 1), base);
  // GetWordRow returns the base word's slot itself and not a copy, so a row stored through the
  // synonym is also the base word's row.
  EXPECT_EQ(&GetWordRow(167, 1), &g_Wordmap[166]);
  // Outside the link array or the row array: refused, nothing changes.
  EXPECT_FALSE(g_Wordmap.LinkRow(170, 166));
  EXPECT_FALSE(g_Wordmap.LinkRow(168, 300));
  EXPECT_EQ(g_Wordmap.GetLinkTarget(500), 0);
  EXPECT_FALSE(g_Wordmap.IsLinked(168));
  // A plain word's own slot, also when a flush freed it.
  g_Wordmap[169] = kRowFreed;
  EXPECT_EQ(GetWordRow(169, 0), kRowFreed);
  FreeWordmapRow(base);
}

}  // namespace
