// The control protocol between VeskEngine and its front end (veskctl): the
// byte layouts of the status block and the log buffer in System V shared
// memory, the names of their key files, and the wire-level operations on
// them (lock words, command word, log records) that both sides use.
//
// Every number is a 32-bit little-endian word; text fields are
// NUL-terminated 8-bit text. The layout is the 32-bit engine's layout and is
// the same on x86_64: every field is a byte array, so the structures have no
// padding and their sizes are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "indexer/platform/limits.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the shared-memory words are little-endian and are accessed in place");

// Key files in the program folder (ftok with the project id of -p).
// ftok keeps only the id's low byte, so a -p outside this range is refused:
// it would reach the engine of another id. Without -p the id is 0.
constexpr int32_t kMinProjectId = 1;
constexpr int32_t kMaxProjectId = 255;
constexpr const char kStatusKeyFileName[] = "VeskEngine";  // the engine's own program file
constexpr const char kLogBufferKeyFileName[] = ".VeskLogBuffer";
constexpr const char kPageDataKeyFileName[] = ".VeskPageDataBuffer";

constexpr size_t kSharedStatusSize = 23974;
constexpr size_t kSharedLogBufferSize = 500001;
// Records live in the first 500,000 bytes of the log buffer.
constexpr size_t kSharedLogUsableSize = 500000;

// The log record that tells the front end a run's outcome code (the
// ExitCode run outcomes) when it is not 0: this text, the code, ": " and a
// description. The end-of-run status word reads the same for completed and
// failed runs, so this record is the front end's only sign that a run which
// logged "Indexing completed" still failed (e.g. in finalisation).
constexpr const char kRunOutcomeLogPrefix[] = "Run outcome code ";

constexpr int32_t kMaxDownloadThreads = 10;
// URL and current-page fields: 2,083 characters and the terminator.
constexpr size_t kSharedUrlFieldSize = 2084;
static_assert(kSharedUrlFieldSize == kMaxUrl, "the status block's URL fields hold one URL");

// One 32-bit little-endian word of shared memory.
struct SharedWord {
  uint8_t bytes[4];
};
static_assert(sizeof(SharedWord) == 4, "SharedWord is one 32-bit word");

// The status block. The front end writes the command and start-option words
// and follows the lock protocol; every other field is written by the engine
// while it holds the status lock.
struct SharedStatusBlock {
  SharedWord statusLock;         // 0 free, 1 held; guards the block except logLock
  SharedWord logLock;            // 0 free, 1 held; guards the log buffer
  SharedWord reserved8;
  SharedWord heartbeat;          // +1 at every periodic poll (300 ms) of the engine
  SharedWord command;            // an EngineCommand; taken and cleared by the engine
  SharedWord optionIncremental;  // start option, 1 = on
  SharedWord optionUpdate;       // start option, 1 = on
  SharedWord pageDataCount;      // pages in the page-data segment
  SharedWord pageDataSize;       // bytes in the page-data segment
  SharedWord engineStatus;       // an EngineStatus
  SharedWord reserved40[2];
  char currentPage[kSharedUrlFieldSize];  // URL or path being indexed
  SharedWord runningThreads;     // download threads in use, 0 to 10
  SharedWord bytesReceived[kMaxDownloadThreads];  // low 32 bits, per thread
  SharedWord bytesExpected[kMaxDownloadThreads];  // low 32 bits, per thread
  SharedWord threadStates[kMaxDownloadThreads];   // download-thread state codes
  char threadUrls[kMaxDownloadThreads * kSharedUrlFieldSize];  // packed, each NUL-terminated
  // Statistics, as decimal text unless noted.
  char filesIndexed[12];
  char errors[12];
  char warnings[12];
  char brokenLinks[12];
  char urlsVisited[12];
  char reservedCounter1[12];     // always "0"
  char megabytesScanned[22];
  uint8_t extensionCounts[400];  // binary: 100 little-endian 32-bit counts
  char noExtensionFiles[12];
  char emailsIndexed[12];
  char uniqueWords[12];
  char uniqueWordsPerPage[12];   // written only while files indexed > 0
  char startPointsIndexed[12];
  char startPointsTotal[12];
  char startTime[32];            // ctime text with its newline, or "N/A"
  char elapsedTime[32];          // "%02d:%02d:%02d"
  char peakPhysicalMemory[22];
  char peakVirtualMemory[22];
  char reservedCounter2[12];     // always "0"
  char pagesProcessed[12];
  char reservedCounter3[12];     // always "0"
  char variantLimitWarnings[12];
  char filesSkipped[12];
  char filesFiltered[12];
  char filesDownloaded[12];
  char words[12];
  char totalWords[12];
  char wordsPerPage[12];         // written only while files indexed > 0
  char secondWordCounter[12];
  char startPointPages[12];
  char currentPageWords[12];
  char spellingEntries[12];
  char scanExtensionRows[12];
  char recommendedLinks[12];
  char lastSkipReason[12];
};

static_assert(sizeof(SharedStatusBlock) == kSharedStatusSize, "status block is 23,974 bytes");
static_assert(alignof(SharedStatusBlock) == 1, "status block has no padding");
static_assert(offsetof(SharedStatusBlock, heartbeat) == 12, "layout");
static_assert(offsetof(SharedStatusBlock, command) == 16, "layout");
static_assert(offsetof(SharedStatusBlock, optionIncremental) == 20, "layout");
static_assert(offsetof(SharedStatusBlock, optionUpdate) == 24, "layout");
static_assert(offsetof(SharedStatusBlock, pageDataCount) == 28, "layout");
static_assert(offsetof(SharedStatusBlock, pageDataSize) == 32, "layout");
static_assert(offsetof(SharedStatusBlock, engineStatus) == 36, "layout");
static_assert(offsetof(SharedStatusBlock, currentPage) == 48, "layout");
static_assert(offsetof(SharedStatusBlock, runningThreads) == 2132, "layout");
static_assert(offsetof(SharedStatusBlock, bytesReceived) == 2136, "layout");
static_assert(offsetof(SharedStatusBlock, bytesExpected) == 2176, "layout");
static_assert(offsetof(SharedStatusBlock, threadStates) == 2216, "layout");
static_assert(offsetof(SharedStatusBlock, threadUrls) == 2256, "layout");
static_assert(offsetof(SharedStatusBlock, filesIndexed) == 23096, "layout");
static_assert(offsetof(SharedStatusBlock, megabytesScanned) == 23168, "layout");
static_assert(offsetof(SharedStatusBlock, extensionCounts) == 23190, "layout");
static_assert(offsetof(SharedStatusBlock, noExtensionFiles) == 23590, "layout");
static_assert(offsetof(SharedStatusBlock, startTime) == 23662, "layout");
static_assert(offsetof(SharedStatusBlock, elapsedTime) == 23694, "layout");
static_assert(offsetof(SharedStatusBlock, peakPhysicalMemory) == 23726, "layout");
static_assert(offsetof(SharedStatusBlock, reservedCounter2) == 23770, "layout");
static_assert(offsetof(SharedStatusBlock, pagesProcessed) == 23782, "layout");
static_assert(offsetof(SharedStatusBlock, filesSkipped) == 23818, "layout");
static_assert(offsetof(SharedStatusBlock, words) == 23854, "layout");
static_assert(offsetof(SharedStatusBlock, lastSkipReason) == 23962, "layout");

// --- words --------------------------------------------------------------
// The lock words and the command word are changed by both processes, so they
// are accessed atomically. The segment is page-aligned and every word of the
// block sits at a multiple of 4, so the in-place access is aligned.

inline uint32_t* WordPointer(SharedWord& word) {
  return reinterpret_cast<uint32_t*>(word.bytes);
}

inline uint32_t LoadSharedWord(SharedWord& word) {
  return __atomic_load_n(WordPointer(word), __ATOMIC_ACQUIRE);
}

inline void StoreSharedWord(SharedWord& word, uint32_t value) {
  __atomic_store_n(WordPointer(word), value, __ATOMIC_RELEASE);
}

// Replaces the word and returns what it held, in one atomic step.
inline uint32_t ExchangeSharedWord(SharedWord& word, uint32_t value) {
  return __atomic_exchange_n(WordPointer(word), value, __ATOMIC_ACQ_REL);
}

// Changes the word from `expected` to `desired` in one atomic step; true when
// it held `expected`.
inline bool CompareExchangeSharedWord(SharedWord& word, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(WordPointer(word), &expected, desired, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Lock protocol: a side takes a lock word by changing it from 0 to 1 in one
// atomic step, retrying every 10 ms when it is held; only the owner clears it;
// no side ever holds both words at once for long, and the front end never
// holds both at the same time.
constexpr uint32_t kLockRetryMilliseconds = 10;

inline bool TryTakeLockWord(SharedWord& word) {
  return CompareExchangeSharedWord(word, 0, 1);
}

inline void ReleaseLockWord(SharedWord& word) {
  StoreSharedWord(word, 0);
}

// --- log buffer -----------------------------------------------------------
// A sequence of records from offset 0: a 16-byte header and the text (8-bit,
// no terminator), with no padding between records. Four zero bytes follow the
// last record whenever they fit in the usable area; a length of 0 ends the
// sequence. The front end reads under the log lock and empties the buffer by
// writing 0 into its first word.

struct LogRecordHeader {
  SharedWord length;    // text bytes
  SharedWord type;      // a LogType
  SharedWord time;      // seconds since 1970-01-01 UTC
  SharedWord constant;  // kLogRecordConstant
};
static_assert(sizeof(LogRecordHeader) == 16, "log record header is 16 bytes");

constexpr uint32_t kLogRecordConstant = 100;

inline uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void WriteLittleEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

// One record as read from the buffer; text points into the buffer.
struct LogRecordView {
  uint32_t type;
  uint32_t time;
  uint32_t constant;
  const char* text;
  uint32_t length;
};

// Reads the record at `offset` of an area of `usable` bytes. False at the end
// of the sequence: a length of 0, or a header or text that would reach past
// the usable area (a damaged buffer is treated as ending there). On success
// *next is the offset of the following record.
inline bool ReadLogRecord(const uint8_t* area, size_t usable, size_t offset, LogRecordView* out,
                          size_t* next) {
  if (offset > usable || usable - offset < sizeof(LogRecordHeader)) return false;
  const uint8_t* header = area + offset;
  uint32_t length = ReadLittleEndian32(header);
  if (length == 0) return false;
  size_t textStart = offset + sizeof(LogRecordHeader);
  if (length > usable - textStart) return false;
  out->length = length;
  out->type = ReadLittleEndian32(header + 4);
  out->time = ReadLittleEndian32(header + 8);
  out->constant = ReadLittleEndian32(header + 12);
  out->text = reinterpret_cast<const char*>(area + textStart);
  *next = textStart + length;
  return true;
}

// Appends a record for the writer whose position is *position, wrapping to
// offset 0 without waiting when the front end has emptied the buffer or the
// record does not fit behind the last one. A text longer than the whole area
// is cut to fit. An empty text writes nothing: its length of 0 would end the
// sequence and hide the records behind it. Returns false only for an area too
// small for any record.
inline bool WriteLogRecord(uint8_t* area, size_t usable, size_t* position, const char* text,
                           size_t length, uint32_t type, uint32_t time) {
  if (usable < sizeof(LogRecordHeader) + 1) return false;
  if (length == 0) return true;
  if (length > usable - sizeof(LogRecordHeader)) length = usable - sizeof(LogRecordHeader);
  if (*position > usable || ReadLittleEndian32(area) == 0) *position = 0;
  if (usable - *position < sizeof(LogRecordHeader) + length) *position = 0;
  uint8_t* header = area + *position;
  WriteLittleEndian32(header, static_cast<uint32_t>(length));
  WriteLittleEndian32(header + 4, type);
  WriteLittleEndian32(header + 8, time);
  WriteLittleEndian32(header + 12, kLogRecordConstant);
  if (length > 0) std::memcpy(header + sizeof(LogRecordHeader), text, length);
  *position += sizeof(LogRecordHeader) + length;
  if (*position + 4 < usable) std::memset(area + *position, 0, 4);
  return true;
}
