// The run's word store: every distinct word gets its word ID (from 166, in
// insertion order) and keeps the chain of its variants (the surface forms
// that normalise to it). Entries are packed back to back in two pools of
// reserved address space that grow by reserve-copy-release; every link is a
// byte offset into a pool, so a pool may move when it grows.
//
// Readers outside the class (index writers, clean-up) walk the word pool
// from wordPool.base to wordPool.base + wordPool.writePos, advancing by
// WordEntrySize, which visits the words by ascending ID, and follow each
// word's variant chain with VariantAt.
//
// All failures are thrown as message texts (const char*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "indexer/core/index_format.h"  // kFirstWordId: 0, 1 markers; 2-165 punctuation

constexpr int32_t kWordIdLimit = 16777216;      // IDs must stay below 2^24
constexpr int32_t kMaxDictionaryWordLength = 35;

enum DictionaryWordType : uint8_t {
  WORDTYPE_ORDINARY = 0,      // ordinary or skipped word
  WORDTYPE_SYNONYM = 1,       // occurrences go to the row of its link target
  WORDTYPE_SYNONYM_BASE = 2,  // base word of a synonym group
  WORDTYPE_VIA_VARIANT = 3,   // first met through a variant, inserted with it
};

#pragma pack(push, 1)
// One word entry of the word pool: 14 bytes of header, then the text and
// its terminating zero (length + 15 bytes in all).
struct DictionaryWord {
  uint8_t length;
  uint8_t type;            // DictionaryWordType
  uint32_t wordId;
  uint32_t nextInBucket;   // stored offset; 0xFFFFFFFF ends the chain
  uint32_t firstVariant;   // stored offset; 0 = none
  char text[1];
};
// One variant entry: a zero byte, the stored offset of the next variant of
// the same word (0 = none), the text and its zero. Entries lie length + 5
// bytes apart: the zero that ends one entry is the leading zero of the next.
struct DictionaryVariant {
  uint8_t zero;
  uint32_t next;
  char text[1];
};
#pragma pack(pop)
static_assert(sizeof(DictionaryWord) == 15, "word entry header is 14 bytes plus text");
static_assert(sizeof(DictionaryVariant) == 6, "variant entry header is 5 bytes plus text");

// One growable pool of reserved address space.
struct DictionaryPool {
  char* base = nullptr;
  uint64_t writePos = 0;    // offset of the next entry
  uint64_t used = 0;        // bytes given to entries
  uint64_t committed = 0;   // readable and writable bytes from base
  uint64_t commitStep = 0;  // 5,242,880
  uint64_t reserved = 0;    // reserved bytes from base
};

class DictionaryBucketHeads;  // the chain heads of the buckets in use (dictionary.cpp)

class Dictionary {
 public:
  static constexpr uint32_t kBucketCount = 25165824;
  static constexpr uint64_t kCommitStep = 5242880;
  static constexpr uint64_t kInitialReserve = 10485760;
  static constexpr uint32_t kChainEnd = 0xFFFFFFFFu;

  // Throws "Failed to initialize dictionary. Out of memory error.".
  Dictionary();
  virtual ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // Bucket of a word: sum of signed byte[i] x 37^(i mod 10) over the first
  // min(length, 35) bytes, in wrapping unsigned 64-bit, modulo kBucketCount.
  uint64_t HashWord(const char* text) const;

  // Inserts a word the caller knows to be absent; returns its ID. entry
  // (optional) receives the new entry.
  int32_t InsertWord(const char* text, DictionaryWordType type, DictionaryWord** entry);

  // Appends a variant to the word (behind last, or as its first variant when
  // last is null); nullptr when memory could not be committed.
  DictionaryVariant* InsertVariant(DictionaryWord* word, const char* text,
                                   DictionaryVariant* last);

  // The word's ID, or -1. entry and type are optional.
  int32_t FindWord(const char* text, DictionaryWord** entry, uint8_t* type);

  // Looks the text up among the word's variants. position (optional): the
  // variant's number from 1 when found, else the number a new variant would
  // get. last (optional): the last variant visited (the chain's end when not
  // found), nullptr for a word without variants.
  bool FindVariant(DictionaryWord* word, const char* text, DictionaryVariant** last,
                   int32_t* position);

  void GrowWordPool();
  void GrowVariantPool();

  // Stored offsets: an entry's offset from its pool's base, with offset 0
  // stored as 1; a stored 0 is no entry.
  DictionaryWord* WordAt(uint32_t stored) const;
  DictionaryVariant* VariantAt(uint32_t stored) const;
  uint32_t WordOffset(const DictionaryWord* word) const;
  uint32_t VariantOffset(const DictionaryVariant* variant) const;

  static size_t WordEntrySize(const DictionaryWord* word) { return word->length + 15u; }

  // Number of IDs given out so far plus 166: the next ID to give.
  int32_t nextWordId = kFirstWordId;
  uint32_t bucketCount = kBucketCount;
  DictionaryPool wordPool;
  DictionaryPool variantPool;
  uint32_t variantCount = 0;

 private:
  // Makes room for need bytes at the write position (need counts every byte
  // the entry writes). Returns false only when a variant commit failed and
  // throwOnFailure is off.
  bool Reserve(DictionaryPool& pool, uint64_t need, bool words);
  void GrowPool(DictionaryPool& pool, bool words);

  std::unique_ptr<DictionaryBucketHeads> buckets_;
  uint64_t* powers_ = nullptr;  // 37^0 .. 37^9
};
