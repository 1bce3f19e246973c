// CRC-64 check values and the growth, wrap-around and edge sizes of HashHistory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "indexer/platform/crc64.h"
#include "indexer/platform/hash_history.h"

namespace {

uint64_t CrcOf(const std::string& text) {
  // Starts at 1 so that the empty text, whose value is 0, proves that Crc64 overwrites the output
  // and does not leave or continue what was in it.
  uint64_t value = 1;
  Crc64(text.data(), &value, text.size());
  return value;
}

TEST(PlatformCrc64, CheckValues) {
  EXPECT_EQ(CrcOf(""), 0u);
  EXPECT_EQ(CrcOf("123456789"), 0x995DC9BBDF1939FAull);
  EXPECT_EQ(CrcOf("a"), 0x330284772E652B05ull);
  EXPECT_NE(CrcOf("http://example.com/a"), CrcOf("http://example.com/b"));
  uint64_t value = 1;
  // A null pointer is accepted when the length is 0, and the result is still written.
  Crc64(nullptr, &value, 0);
  EXPECT_EQ(value, 0u);
}

TEST(PlatformCrc64, StepBuildsTheSameValue) {
  const std::string text = "The quick brown fox";
  // Feeding bytes one at a time gives the same value as Crc64 only after the register is inverted
  // at the end, so code that uses Crc64Step directly must do that itself.
  uint64_t reg = kCrc64Init;
  for (unsigned char c : text) reg = Crc64Step(reg, c);
  EXPECT_EQ(~reg, CrcOf(text));
  // Entry 128 is the polynomial itself (one 1 bit shifted out last).
  EXPECT_EQ(Crc64Table()[0], 0u);
  EXPECT_EQ(Crc64Table()[128], 0xC96C5795D7870F42ull);
}

TEST(PlatformHashHistory, GrowsByItsFirstCapacity) {
  // A requested size of 10 gives 14 slots. The table grows when 70 percent is reached, 14 * 0.7 =
  // 9.8, and the check comes before the insert, so the tenth key still fits and the eleventh
  // triggers it. Growth adds 14 slots each time (14, 28, 42) and does not double.
  HashHistory history(10);
  EXPECT_EQ(history.Capacity(), 14);
  for (uint64_t key = 1; key <= 10; ++key) ASSERT_TRUE(history.Add(key * 7919));
  EXPECT_EQ(history.Capacity(), 14);
  ASSERT_TRUE(history.Add(11 * 7919));  // 10 stored >= 9.8: grows first
  EXPECT_EQ(history.Capacity(), 28);
  for (uint64_t key = 12; key <= 20; ++key) ASSERT_TRUE(history.Add(key * 7919));
  EXPECT_EQ(history.Capacity(), 28);
  ASSERT_TRUE(history.Add(21 * 7919));  // 20 stored >= 19.6
  EXPECT_EQ(history.Capacity(), 42);
  EXPECT_EQ(history.Count(), 21);
  // A key's slot depends on the capacity, so finding all 21 keys shows that both growths placed
  // the earlier ones anew.
  for (uint64_t key = 1; key <= 21; ++key) EXPECT_TRUE(history.Contains(key * 7919)) << key;
  EXPECT_FALSE(history.Contains(22 * 7919));
}

TEST(PlatformHashHistory, ProbesWrapToSlotZero) {
  // With 14 slots, 13, 27, 41 and 55 all leave remainder 13, so each further key has to move on
  // from the last slot.
  HashHistory history(10);  // 14 slots
  ASSERT_TRUE(history.Add(13));  // slot 13, the last
  ASSERT_TRUE(history.Add(27));  // also slot 13: wraps to slot 0
  ASSERT_TRUE(history.Add(41));  // slot 1
  EXPECT_TRUE(history.Contains(13));
  EXPECT_TRUE(history.Contains(27));
  EXPECT_TRUE(history.Contains(41));
  EXPECT_FALSE(history.Contains(55));  // probes 13, 0, 1, then an empty slot
}

TEST(PlatformHashHistory, DuplicatesAndZero) {
  HashHistory history(4);
  ASSERT_TRUE(history.Add(99));
  // Add does not look for an existing entry: the same key is stored and counted again, so Count is
  // the number of Adds and not of distinct keys.
  ASSERT_TRUE(history.Add(99));
  EXPECT_EQ(history.Count(), 2);
  // Key 0 is accepted and counted, but Contains answers false for it, so a caller cannot use the
  // table to remember that key.
  ASSERT_TRUE(history.Add(0));
  EXPECT_EQ(history.Count(), 3);
  EXPECT_FALSE(history.Contains(0));
}

TEST(PlatformHashHistory, ZeroAndNegativeSizesStillWork) {
  // Requests too small to be useful are raised to at least kMinCapacity, and the table must still
  // take 200 keys.
  for (int32_t size : {0, 1, -5}) {
    HashHistory history(size);
    EXPECT_GE(history.Capacity(), HashHistory::kMinCapacity);
    for (uint64_t key = 1; key <= 200; ++key) ASSERT_TRUE(history.Add(key));
    for (uint64_t key = 1; key <= 200; ++key) EXPECT_TRUE(history.Contains(key));
    EXPECT_FALSE(history.Contains(201));
    // At least one slot stays free, which is what lets the search for an absent key come to an
    // end.
    EXPECT_LT(history.Count(), history.Capacity());
  }
}

TEST(PlatformHashHistory, LargeKeysUseTheirFullValue) {
  // The three keys lie 1450 apart and share a slot in a table of that capacity, so only a
  // comparison of all 64 bits can tell them apart; the third was not added and must not be found.
  HashHistory history(1000);
  const uint64_t big = 0xFFFFFFFFFFFFFFFFull;
  ASSERT_TRUE(history.Add(big));
  ASSERT_TRUE(history.Add(big - 1450));  // same slot modulo 1450
  EXPECT_TRUE(history.Contains(big));
  EXPECT_TRUE(history.Contains(big - 1450));
  EXPECT_FALSE(history.Contains(big - 2900));
}

}  // namespace
