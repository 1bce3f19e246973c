// The run's word store (see dictionary.h).
#include "indexer/core/dictionary.h"

#include <sparsehash/dense_hash_map>

#include <algorithm>
#include <cstring>
#include <new>

#include "indexer/platform/address_space.h"
#include "indexer/platform/index_failure.h"

namespace {

constexpr const char kInitFailed[] = "Failed to initialize dictionary. Out of memory error.";
constexpr const char kIdLimit[] = "Dictionary exceeded max theoretical unique words limit.";
constexpr const char kBadBucket[] = "Failed to add word to dictionary. Possible memory error.";
constexpr const char kWordReserveFailed[] =
    "Failed to reallocate memory for dictionary. Out of memory error.";
constexpr const char kWordCommitFailed[] =
    "Failed to commit reallocated memory for dictionary. Out of memory error.";
constexpr const char kVariantReserveFailed[] =
    "Failed to reallocate memory for dictionary variants. Out of memory error.";
constexpr const char kVariantCommitFailed[] =
    "Failed to commit reallocated memory for dictionary variants. Out of memory error.";

// Stored offsets are 32-bit and 0xFFFFFFFF ends a chain: a pool must stay
// below this size.
constexpr uint64_t kMaxPoolBytes = 0xFFFFFFF0ull;

// Reserves and commits the first step of an empty pool; false on failure.
bool OpenPool(DictionaryPool& pool) {
  // Both pools open with 5 MiB committed out of 10 MiB reserved, so the next commit step still
  // fits without moving the pool.
  pool.commitStep = Dictionary::kCommitStep;
  pool.reserved = Dictionary::kInitialReserve;
  void* base = ReserveAddressSpace(nullptr, pool.reserved);
  if (base == nullptr) return false;
  // The base is recorded before the commit so that ClosePool can release the reservation when the
  // commit fails.
  pool.base = static_cast<char*>(base);
  // Fresh anonymous memory reads as zero once committed.
  if (CommitAddressSpace(pool.base, pool.commitStep) == nullptr) return false;
  pool.committed = pool.commitStep;
  return true;
}

// Resetting the pool clears its base, so closing it again, or closing one whose reservation
// failed, releases nothing.
void ClosePool(DictionaryPool& pool) {
  if (pool.base != nullptr) ReleaseAddressSpace(pool.base, pool.reserved);
  pool = DictionaryPool();
}

}  // namespace

// The chain heads of the buckets that hold words, in an open-addressing hash
// map keyed by bucket number: it grows with the words of the run, so an empty
// bucket costs nothing (a table of every bucket would take 8 MiB before the
// first word), and a lookup mostly reads one slot. Filled up to three
// quarters, it takes 11 to 21 bytes per word.
class DictionaryBucketHeads {
 public:
  DictionaryBucketHeads() {
    // dense_hash_map needs its empty key before the first insertion, and that key itself can never
    // be stored.
    heads_.set_empty_key(kNoBucket);
    heads_.max_load_factor(0.75f);
  }

  // A bucket without words reads as 0, which is no entry's stored offset, so callers need no
  // separate test for a missing slot. Using find keeps a lookup from adding a slot, as operator[]
  // would.
  uint32_t Get(uint64_t bucket) const {
    const auto found = heads_.find(static_cast<uint32_t>(bucket));
    return found != heads_.end() ? found->second : 0;
  }

  void Set(uint64_t bucket, uint32_t head) { heads_[static_cast<uint32_t>(bucket)] = head; }

 private:
  static constexpr uint32_t kNoBucket = 0xFFFFFFFFu;  // above every bucket number
  google::dense_hash_map<uint32_t, uint32_t> heads_;
};

Dictionary::Dictionary() {
  try {
    buckets_.reset(new DictionaryBucketHeads());
  } catch (const std::bad_alloc&) {
    throw IndexFailure{kInitFailed, RUN_OUT_OF_MEMORY};
  }
  powers_ = new (std::nothrow) uint64_t[10];
  // The tests run in order, so the wordPool may be open when the variantPool fails. The destructor
  // does not run for a constructor that throws, so everything acquired so far is given back here;
  // buckets_ releases itself as a member.
  if (powers_ == nullptr || !OpenPool(wordPool) || !OpenPool(variantPool)) {
    ClosePool(wordPool);
    ClosePool(variantPool);
    delete[] powers_;
    powers_ = nullptr;
    throw IndexFailure{kInitFailed, RUN_OUT_OF_MEMORY};
  }
  uint64_t p = 1;
  for (int i = 0; i < 10; ++i, p *= 37) powers_[i] = p;
}

Dictionary::~Dictionary() {
  ClosePool(wordPool);
  ClosePool(variantPool);
  delete[] powers_;
}

// The weights repeat every ten bytes, so bytes 0 and 10 both count once. "ab" gives 97 + 98 * 37 =
// 3723. Bytes from 0x80 up count as negative: a lone 0xE9 adds -23, which wraps to 2^64 - 23 and
// lands in bucket 16777193. Reading them as unsigned would put such words into other buckets.
uint64_t Dictionary::HashWord(const char* text) const {
  uint64_t sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(kMaxDictionaryWordLength) && text[i] != 0; ++i) {
    const int64_t b = static_cast<signed char>(text[i]);
    sum += static_cast<uint64_t>(b) * powers_[i % 10];
  }
  return sum % bucketCount;
}

DictionaryWord* Dictionary::WordAt(uint32_t stored) const {
  if (stored == 0) return nullptr;
  return reinterpret_cast<DictionaryWord*>(wordPool.base + (stored == 1 ? 0 : stored));
}

DictionaryVariant* Dictionary::VariantAt(uint32_t stored) const {
  if (stored == 0) return nullptr;
  return reinterpret_cast<DictionaryVariant*>(variantPool.base + (stored == 1 ? 0 : stored));
}

// Offset 0 becomes 1 because 0 means no entry. The 1 is free for this: the first entry covers at
// least 15 bytes, so no other entry can start at offset 1.
uint32_t Dictionary::WordOffset(const DictionaryWord* word) const {
  if (word == nullptr) return 0;
  const uint32_t offset =
      static_cast<uint32_t>(reinterpret_cast<const char*>(word) - wordPool.base);
  return offset == 0 ? 1 : offset;
}

uint32_t Dictionary::VariantOffset(const DictionaryVariant* variant) const {
  if (variant == nullptr) return 0;
  const uint32_t offset =
      static_cast<uint32_t>(reinterpret_cast<const char*>(variant) - variantPool.base);
  return offset == 0 ? 1 : offset;
}

// Moves the pool to a larger reservation with one more commit step. Entry pointers held by callers
// are invalid afterwards, while stored offsets stay good. The old pool is released only after the
// copy, so a failure leaves it intact.
void Dictionary::GrowPool(DictionaryPool& pool, bool words) {
  const char* reserveFailed = words ? kWordReserveFailed : kVariantReserveFailed;
  const char* commitFailed = words ? kWordCommitFailed : kVariantCommitFailed;
  // Reservations grow by half: 10 MiB becomes 15 MiB with all 15 committed, then 22.5 MiB with 20
  // committed.
  uint64_t size = std::max<uint64_t>(pool.reserved + pool.reserved / 2, 2 * pool.commitStep);
  size = std::min(size, kMaxPoolBytes);
  const uint64_t commit = pool.committed + pool.commitStep;
  if (commit > size) {  // the pool cannot be addressed any larger
    throw IndexFailure{reserveFailed, RUN_OUT_OF_MEMORY};
  }
  char* base = static_cast<char*>(ReserveAddressSpace(nullptr, size));
  if (base == nullptr) throw IndexFailure{reserveFailed, RUN_OUT_OF_MEMORY};
  if (CommitAddressSpace(base, commit) == nullptr) {
    ReleaseAddressSpace(base, size);
    throw IndexFailure{commitFailed, RUN_OUT_OF_MEMORY};
  }
  std::memcpy(base, pool.base, pool.committed);  // the new step is fresh zero memory
  ReleaseAddressSpace(pool.base, pool.reserved);
  pool.base = base;
  pool.committed = commit;
  pool.reserved = size;
}

void Dictionary::GrowWordPool() { GrowPool(wordPool, true); }
void Dictionary::GrowVariantPool() { GrowPool(variantPool, false); }

// Commits step by step until the entry fits, moving the pool when the next step would pass the
// reservation. The loop also serves an entry larger than one step. A failed commit throws for
// words but returns false for variants; a failed move throws for both.
bool Dictionary::Reserve(DictionaryPool& pool, uint64_t need, bool words) {
  // need counts every byte the entry writes, so an entry that ends exactly
  // at the committed size never touches uncommitted memory.
  while (pool.used + need > pool.committed) {
    if (pool.committed + pool.commitStep > pool.reserved) {
      GrowPool(pool, words);
      continue;
    }
    if (CommitAddressSpace(pool.base + pool.committed, pool.commitStep) == nullptr) {
      if (words) throw IndexFailure{kInitFailed, RUN_OUT_OF_MEMORY};
      return false;
    }
    pool.committed += pool.commitStep;
  }
  return true;
}

// Does not look for an existing entry, so FindWord must have missed first. The ID limit is tested
// before anything changes. The entry pointer handed back holds only until the word pool next
// moves.
int32_t Dictionary::InsertWord(const char* text, DictionaryWordType type, DictionaryWord** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (nextWordId >= kWordIdLimit) throw IndexFailure{kIdLimit, RUN_FAILED};
  const uint64_t bucket = HashWord(text);
  if (bucket >= bucketCount) throw IndexFailure{kBadBucket, RUN_OUT_OF_MEMORY};
  // The entry keeps its length in one byte, hence the cap at 255.
  const size_t length = std::min<size_t>(std::strlen(text), 255);
  Reserve(wordPool, length + 15, true);

  DictionaryWord* word = reinterpret_cast<DictionaryWord*>(wordPool.base + wordPool.writePos);
  word->length = static_cast<uint8_t>(length);
  word->type = type;
  word->wordId = static_cast<uint32_t>(nextWordId);
  word->nextInBucket = kChainEnd;
  word->firstVariant = 0;
  std::memcpy(word->text, text, length);
  word->text[length] = 0;

  // The new word goes to the front of its bucket's chain. In an empty bucket the head is 0, and
  // nextInBucket keeps the kChainEnd set above.
  const uint32_t head = buckets_->Get(bucket);
  if (head != 0) word->nextInBucket = head;
  buckets_->Set(bucket, WordOffset(word));

  // Reserve tests used, while entries are placed at writePos, so the two must advance by the same
  // amount.
  wordPool.writePos += length + 15;
  wordPool.used += length + 15;
  if (entry != nullptr) *entry = word;
  return nextWordId++;
}

// For a first variant "cat" the text lies at offsets 5 to 7 and its zero at 8. The second entry
// starts at 8 and writes its own leading zero there. That is why length + 6 bytes are reserved but
// the position moves by length + 5.
DictionaryVariant* Dictionary::InsertVariant(DictionaryWord* word, const char* text,
                                             DictionaryVariant* last) {
  const size_t length = std::strlen(text);
  // The pool may move: keep the links as offsets across the reservation.
  const uint32_t wordStored = WordOffset(word);
  const uint32_t lastStored = VariantOffset(last);
  if (!Reserve(variantPool, length + 6, false)) return nullptr;
  word = WordAt(wordStored);
  last = VariantAt(lastStored);

  DictionaryVariant* variant =
      reinterpret_cast<DictionaryVariant*>(variantPool.base + variantPool.writePos);
  variant->zero = 0;
  variant->next = 0;
  std::memcpy(variant->text, text, length);
  variant->text[length] = 0;
  const uint32_t stored = VariantOffset(variant);
  if (last != nullptr) last->next = stored;
  else word->firstVariant = stored;

  variantPool.writePos += length + 5;
  variantPool.used += length + 5;
  ++variantCount;
  return variant;
}

// Lengths are compared before bytes, so memcmp never reads past a stored text. The loop tests both
// 0, for an empty bucket, and kChainEnd, for the end of a chain.
int32_t Dictionary::FindWord(const char* text, DictionaryWord** entry, uint8_t* type) {
  if (entry != nullptr) *entry = nullptr;
  const size_t length = std::strlen(text);
  uint32_t stored = buckets_->Get(HashWord(text));
  while (stored != 0 && stored != kChainEnd) {
    DictionaryWord* word = WordAt(stored);
    if (word->length == length && std::memcmp(word->text, text, length) == 0) {
      if (entry != nullptr) *entry = word;
      if (type != nullptr) *type = word->type;
      return static_cast<int32_t>(word->wordId);
    }
    stored = word->nextInBucket;
  }
  return -1;
}

// With two variants in the chain, a match on the second gives position 2 and a miss gives 3. After
// a miss, last is what InsertVariant needs to append at the end without walking the chain again.
bool Dictionary::FindVariant(DictionaryWord* word, const char* text, DictionaryVariant** last,
                             int32_t* position) {
  int32_t number = 1;
  DictionaryVariant* visited = nullptr;
  for (DictionaryVariant* v = VariantAt(word->firstVariant); v != nullptr;
       v = VariantAt(v->next), ++number) {
    visited = v;
    if (v->text[0] == text[0] && std::strcmp(v->text, text) == 0) {
      if (last != nullptr) *last = v;
      if (position != nullptr) *position = number;
      return true;
    }
  }
  if (last != nullptr) *last = visited;
  if (position != nullptr) *position = number;
  return false;
}
