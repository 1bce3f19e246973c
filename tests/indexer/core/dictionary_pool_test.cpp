// The dictionary: word IDs, stored offsets, bucket chains, the hash, variant
// positions, pool growth and the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexer/core/dictionary.h"
#include "indexer/platform/index_failure.h"

namespace {

// Drives the dictionary through its public members, reading pools, links and counters directly as
// well as calling the lookups. Each test builds its own Dictionary, so IDs start again at 166.
// InsertWord hands out an entry pointer, and that entry is what InsertVariant and FindVariant work
// on. Links between entries are stored offsets, turned back into pointers by WordAt and VariantAt,
// and this lets them outlast the growth of a pool. Word makes distinct keys because each one ends
// in its own index.
std::string Word(int64_t i) { return "w" + std::to_string(i * 7919) + "x" + std::to_string(i); }

TEST(DictionaryTest, GivesIdsFrom166InInsertionOrder) {
  Dictionary d;
  EXPECT_EQ(d.nextWordId, 166);
  DictionaryWord* first = nullptr;
  EXPECT_EQ(d.InsertWord("alpha", WORDTYPE_ORDINARY, &first), 166);
  EXPECT_EQ(d.InsertWord("beta", WORDTYPE_SYNONYM_BASE, nullptr), 167);
  EXPECT_EQ(d.nextWordId, 168);
  // Preset to 99 so that a lookup which leaves the type unwritten fails the check below.
  uint8_t type = 99;
  DictionaryWord* found = nullptr;
  EXPECT_EQ(d.FindWord("beta", &found, &type), 167);
  EXPECT_EQ(type, WORDTYPE_SYNONYM_BASE);
  // found still points at the entry of "beta" here, so the null check after it proves that a miss
  // clears the pointer.
  EXPECT_EQ(d.FindWord("gamma", &found, nullptr), -1);
  EXPECT_EQ(found, nullptr);
  // Lookups are exact and case-sensitive.
  EXPECT_EQ(d.FindWord("Alpha", nullptr, nullptr), -1);
  EXPECT_EQ(d.FindWord("alph", nullptr, nullptr), -1);
  // The first entry of a pool lies at offset 0 and is stored as 1.
  EXPECT_EQ(reinterpret_cast<char*>(first), d.wordPool.base);
  EXPECT_EQ(d.WordOffset(first), 1u);
  EXPECT_EQ(d.WordAt(1), first);
  EXPECT_EQ(d.WordAt(0), nullptr);
  EXPECT_EQ(first->length, 5);
  // An entry takes its text length plus 15 bytes: 20 for "alpha" and 19 for "beta", so the pool is
  // written up to 39.
  EXPECT_EQ(d.wordPool.writePos, 5u + 15u + 4u + 15u);
}

TEST(DictionaryTest, WalkingThePoolVisitsWordsByAscendingId) {
  Dictionary d;
  std::vector<std::string> words = {"one", "two", "three", "four", "a", "bb"};
  for (const std::string& w : words) d.InsertWord(w.c_str(), WORDTYPE_ORDINARY, nullptr);
  uint64_t pos = 0;
  int32_t expected = 166;
  // Entries lie back to back without gaps, so the size of each one leads to the next until
  // writePos is reached.
  while (pos < d.wordPool.writePos) {
    const DictionaryWord* w = reinterpret_cast<const DictionaryWord*>(d.wordPool.base + pos);
    EXPECT_EQ(static_cast<int32_t>(w->wordId), expected);
    EXPECT_EQ(std::string(w->text), words[expected - 166]);
    ++expected;
    pos += Dictionary::WordEntrySize(w);
  }
  // Six words from 166 leave the counter at 172; a walk that ended early would pass the checks in
  // the loop but not this one.
  EXPECT_EQ(expected, 172);
}

TEST(DictionaryTest, HashTakesSignedBytesOverTheFirst35) {
  Dictionary d;
  // The test applies the modulus itself, so the expected values hold for whatever bucket count the
  // class uses.
  const uint64_t buckets = Dictionary::kBucketCount;
  // "ab": 97 + 98 * 37.
  EXPECT_EQ(d.HashWord("ab"), (97u + 98u * 37u) % buckets);
  // 0x80 counts as -128: the sum wraps in unsigned 64-bit arithmetic.
  const uint64_t sum = 97u + static_cast<uint64_t>(-128 * 37);
  EXPECT_EQ(d.HashWord("a\x80"), sum % buckets);
  // Position 10 uses 37^0 again.
  EXPECT_EQ(d.HashWord("aaaaaaaaaab"), (d.HashWord("aaaaaaaaaa") + 98) % buckets);
  // Only the first 35 bytes count.
  const std::string long35(35, 'q');
  EXPECT_EQ(d.HashWord((long35 + "tail").c_str()), d.HashWord(long35.c_str()));
  // 34 and 35 letters must differ, which shows that the 35th byte still counts and the cut is not
  // one byte early.
  EXPECT_NE(d.HashWord(std::string(34, 'q').c_str()), d.HashWord(long35.c_str()));
}

TEST(DictionaryTest, WordsOfOneBucketAreBothFoundLaterFirstInChain) {
  Dictionary d;
  std::unordered_map<uint64_t, std::string> seen;
  std::string a, b;
  // Tries words until two share a bucket. This has to end, since there are finitely many buckets
  // and every word is new.
  for (int i = 0; a.empty(); ++i) {
    std::string w = Word(i);
    // emplace leaves an occupied bucket alone and returns the word already there, so the earlier
    // word becomes a and the current one b.
    auto [it, fresh] = seen.emplace(d.HashWord(w.c_str()), w);
    if (!fresh) {
      a = it->second;
      b = w;
    }
  }
  DictionaryWord* ea = nullptr;
  DictionaryWord* eb = nullptr;
  const int32_t ia = d.InsertWord(a.c_str(), WORDTYPE_ORDINARY, &ea);
  const int32_t ib = d.InsertWord(b.c_str(), WORDTYPE_ORDINARY, &eb);
  EXPECT_EQ(d.FindWord(a.c_str(), nullptr, nullptr), ia);
  EXPECT_EQ(d.FindWord(b.c_str(), nullptr, nullptr), ib);
  // The braces make a temporary copy, so gtest binds its reference to that and not to a field
  // inside a pool entry, which may lie at an odd address.
  EXPECT_EQ(uint32_t{ea->nextInBucket}, Dictionary::kChainEnd);
  EXPECT_EQ(uint32_t{eb->nextInBucket}, d.WordOffset(ea));  // the later word heads the chain
}

TEST(DictionaryTest, VariantPositionsCountAlongTheChain) {
  Dictionary d;
  DictionaryWord* w = nullptr;
  d.InsertWord("run", WORDTYPE_VIA_VARIANT, &w);
  // A non-null dummy and a zero position make sure that the failed search writes both results
  // itself.
  DictionaryVariant* last = reinterpret_cast<DictionaryVariant*>(1);
  int32_t position = 0;
  EXPECT_FALSE(d.FindVariant(w, "running", &last, &position));
  EXPECT_EQ(position, 1);
  EXPECT_EQ(last, nullptr);

  // The third argument is the variant to link behind; it is null here because the word has none
  // yet.
  DictionaryVariant* v1 = d.InsertVariant(w, "running", nullptr);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(d.VariantOffset(v1), 1u);  // offset 0 stored as 1
  EXPECT_EQ(uint32_t{w->firstVariant}, 1u);
  DictionaryVariant* v2 = d.InsertVariant(w, "Running", v1);
  DictionaryVariant* v3 = d.InsertVariant(w, "runs", v2);
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(d.variantCount, 3u);
  // Entries lie text length + 5 apart: the terminator is the next leading zero.
  EXPECT_EQ(reinterpret_cast<char*>(v2) - reinterpret_cast<char*>(v1), 7 + 5);

  // On a hit, last is the match itself. On a miss it is the tail and the position is one past it:
  // "ran" after three variants gives 4 and v3, the pointer a following InsertVariant needs.
  struct Case {
    const char* text;
    bool found;
    int32_t position;
    DictionaryVariant* last;
  } cases[] = {
      {"running", true, 1, v1}, {"Running", true, 2, v2},
      {"runs", true, 3, v3},    {"ran", false, 4, v3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(d.FindVariant(w, c.text, &last, &position), c.found);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(last, c.last);
  }
}

TEST(DictionaryTest, GrowthKeepsEveryWordAndVariantFindable) {
  Dictionary d;
  const uint64_t firstReservation = d.wordPool.reserved;
  std::vector<std::string> words;
  // Running one commit step past the first reservation forces the word pool to reserve more space
  // at least once.
  for (int i = 0; d.wordPool.used < firstReservation + Dictionary::kCommitStep; ++i) {
    words.push_back(Word(i) + "padding-to-grow");
    DictionaryWord* e = nullptr;
    d.InsertWord(words.back().c_str(), WORDTYPE_ORDINARY, &e);
    if (i % 3 == 0) {
      ASSERT_NE(d.InsertVariant(e, (words.back() + "-v").c_str(), nullptr), nullptr);
    }
  }
  EXPECT_GT(d.wordPool.reserved, firstReservation);
  EXPECT_LE(d.wordPool.used, d.wordPool.committed);
  EXPECT_LE(d.wordPool.committed, d.wordPool.reserved);
  // Looks every word up afresh instead of keeping entry pointers from the filling loop, because it
  // is the stored offsets that must survive growth.
  for (size_t i = 0; i < words.size(); ++i) {
    DictionaryWord* e = nullptr;
    ASSERT_EQ(d.FindWord(words[i].c_str(), &e, nullptr), static_cast<int32_t>(166 + i)) << words[i];
    if (i % 3 == 0) {
      int32_t position = 0;
      ASSERT_TRUE(d.FindVariant(e, (words[i] + "-v").c_str(), nullptr, &position));
      EXPECT_EQ(position, 1);
    }
  }
  // Growing by hand keeps the offsets too.
  d.GrowVariantPool();
  // words[0] got a variant because 0 is divisible by 3. Its entry is fetched after the growth, and
  // its stored offset must still lead to the same text.
  DictionaryWord* e = nullptr;
  d.FindWord(words[0].c_str(), &e, nullptr);
  EXPECT_STREQ(d.VariantAt(e->firstVariant)->text, (words[0] + "-v").c_str());
}

TEST(DictionaryTest, VariantEndingAtTheCommittedSizeCommitsFirst) {
  // The terminator of a variant is the next entry's leading zero, but it is
  // still written: a variant that ends exactly at the committed size must
  // commit the next step first (writing it would fault otherwise).
  Dictionary d;
  DictionaryWord* w = nullptr;
  d.InsertWord("base", WORDTYPE_ORDINARY, &w);
  // A variant takes its text length plus 5 bytes, so this length fills the committed part exactly:
  // with 100 bytes left it would be 95.
  const size_t length = static_cast<size_t>(d.variantPool.committed - d.variantPool.used) - 5;
  std::string text(length, 'v');
  DictionaryVariant* v = d.InsertVariant(w, text.c_str(), nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->text[length], 0);
  EXPECT_GT(d.variantPool.committed, d.variantPool.used);
  EXPECT_NE(d.InsertVariant(w, "after", v), nullptr);
}

TEST(DictionaryTest, RefusesIdsPastTheLimit) {
  Dictionary d;
  // Moves the counter straight to the limit, which spares inserting every word below it.
  d.nextWordId = kWordIdLimit;
  try {
    d.InsertWord("late", WORDTYPE_ORDINARY, nullptr);
    // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
    FAIL() << "no throw";
  } catch (const IndexFailure& failure) {
    const char* message = failure.text;
    EXPECT_EQ(failure.status, RUN_FAILED);
    EXPECT_STREQ(message, "Dictionary exceeded max theoretical unique words limit.");
  }
  // The limit itself is refused and one less is accepted, so it is exclusive; the refused insert
  // also leaves the dictionary usable.
  d.nextWordId = kWordIdLimit - 1;
  EXPECT_EQ(d.InsertWord("last", WORDTYPE_ORDINARY, nullptr), kWordIdLimit - 1);
}

}  // namespace
