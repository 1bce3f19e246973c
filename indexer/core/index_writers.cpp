/*
 * Turns the run's in-memory index into the temporary files in the output folder. WritePageTextWord
 * appends to the page text word by word, while WriteIndexFiles drives the end of the run:
 * recommended links first, as they still add page records, then the page files are closed, then
 * come dictionary and word map. Without flushed parts, WriteDictionaryFiles writes both in one
 * walk of the word pool; otherwise FlushWordmap writes numbered parts, MergeFlushedWordmaps joins
 * them, and the dictionary takes its row offsets from the merge. The steps share g_IndexRun, whose
 * writeFailed flag is set by a failed write and is never cleared here.
 */
#include "indexer/core/index_writers.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "indexer/core/dictionary.h"
#include "indexer/core/dictionary_lookup.h"
#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/js_index.h"
#include "indexer/core/page_records.h"
#include "indexer/core/spelling_file.h"
#include "indexer/core/word_chars.h"
#include "indexer/core/word_indexing.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_extension.h"

namespace {

// The path of name inside folder; false when it does not fit a local path.
bool JoinOutputPath(const char* folder, const char* name, std::string& out) {
  // A null or empty folder gives the bare name. The size test is strict because a path of kMaxPath
  // characters would leave no room for its terminator. The joined text is in out even when the
  // result is false.
  out = folder != nullptr ? folder : "";
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out.size() < kMaxPath;
}

// Closes a file that was written; false when anything was lost.
bool CloseWrittenFile(FILE* file) {
  if (file == nullptr) return false;
  // The error flag has to be read before fclose, which ends the stream. fclose also writes out
  // what is still buffered, so a full disk may show up only in its result; both checks are needed.
  bool ok = std::ferror(file) == 0;
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// Closes one of the page files the run wrote into, reporting the outcome;
// a stream that lost data (a write error or a failed close) fails the run.
void ClosePageFile(FILE*& file, const char* created, const char* failed) {
  // A null stream is skipped without a message or a failure. The caller's pointer is cleared at
  // the end, so a later clean-up does not close the same stream twice.
  if (file == nullptr) return;
  if (CloseWrittenFile(file)) {
    LogMessage(created, LOG_FILEIO);
  } else {
    LogMessage(failed, LOG_ERROR);
    g_IndexRun.writeFailed = true;
  }
  file = nullptr;
}

void ReportWriteError(const char* fileName) {
  LogPrintf(LOG_ERROR, "Error: Failed to write %s (disk full or file not writable)", fileName);
  g_IndexRun.writeFailed = true;
}

// The dictionary text of a punctuation byte: the page-data entities, the
// apostrophe and the ampersand as numeric entities, every other byte as is.
std::string PunctuationText(char byte) {
  char entity[16];
  // size goes in as the capacity of entity and comes back as the length of the text, which is why
  // the string is built from a length and not from a terminator.
  int32_t size = sizeof entity;
  if (CharToEntity(byte, entity, &size)) return std::string(entity, static_cast<size_t>(size));
  return std::string(1, byte);
}

// Walks the dictionary's word pool in ID order.
template <typename Visit>
void ForEachDictionaryWord(const Dictionary& dictionary, Visit visit) {
  // Entries have different sizes and lie back to back, so the walk steps by each entry's own size
  // until writePos. The base address is read once, before the first visit: a visitor must not do
  // anything that could move the pool.
  const char* base = dictionary.wordPool.base;
  if (base == nullptr) return;
  uint64_t position = 0;
  while (position < dictionary.wordPool.writePos) {
    const DictionaryWord* word = reinterpret_cast<const DictionaryWord*>(base + position);
    visit(*word);
    position += Dictionary::WordEntrySize(word);
  }
}

// Stream buffer of each index file written or read here: large enough that
// the writes stay few, small enough to add little to the run's peak memory
// (finalisation runs while the word map is still in memory).
constexpr size_t kIndexFileBufferSize = 1 << 16;

// Sets the count at the head of a merged row. Its width is the run's count width, whereas the
// merge reads the counts in the parts as 4 bytes.
void WriteRowCount(uint8_t* out, uint64_t count) {
  PackInteger(count, out, g_IndexRun.wordmapCountWidth);
}

}  // namespace

FILE* OpenIndexOutputFile(const char* outputFolder, const char* name, const char* mode) {
  std::string path;
  // A path that is too long and a failed open both come back as null, so callers need one check
  // only. The caller owns the stream and has to close it.
  if (!JoinOutputPath(outputFolder, name, path)) return nullptr;
  return std::fopen(path.c_str(), mode);
}

// Stores the low n bytes, lowest first, and returns how many bytes the value needs, which may be
// more than n. Example: 70000 is 0x11170, so n = 2 stores 0x70 0x11 and returns 3, telling the
// caller that the ID did not fit. Zero needs 1 byte. n must not exceed 4, as a shift by 32 is
// undefined.
int32_t EncodeWordId(uint32_t value, uint8_t* buffer, int32_t n) {
  for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(value >> (8 * i));
  int32_t needed = 1;
  while (needed < 4 && (value >> (8 * needed)) != 0) ++needed;
  return needed;
}

// Appends one record of dictIdLen bytes, the word ID with its lowest byte first and then one
// variant byte, and returns the offset where the record starts. With dictIdLen 4, word 70000 in
// variant 2 becomes 0x70 0x11 0x01 0x02 and the size grows by 4. Returns 0 and writes nothing when
// page text is off.
uint64_t WritePageTextWord(int32_t wordId, int32_t variant) {
  if (!g_IndexRun.pageTextOn || g_IndexRun.pageText == nullptr) return 0;
  uint8_t record[8];
  int32_t idBytes = g_IndexRun.dictIdLen - 1;
  // The ID must fit idBytes bytes (EncodeWordId's count of needed bytes).
  const uint32_t id = static_cast<uint32_t>(wordId);
  // Two ID bytes, for example, hold IDs up to 65535; a larger one would be cut and point to
  // another word. The idBytes < 4 test keeps the shift below 32 bits. Both exceptions are thrown
  // before the first byte goes out, so they leave no partial record behind.
  if (wordId < 0 || idBytes < 1 || idBytes > 4 || (idBytes < 4 && (id >> (8 * idBytes)) != 0)) {
    throw IndexFailure{"Failed to allocate dictionary ID for word. Indexing halted.", RUN_FAILED};
  }
  if (variant > kMaxVariantNumber) {
    throw IndexFailure{"Exceeded limit of 256 variants per base word. Indexing halted.",
                       RUN_FAILED};
  }
  for (int32_t i = 0; i < idBytes; ++i) record[i] = static_cast<uint8_t>(id >> (8 * i));
  record[idBytes] = static_cast<uint8_t>(variant & 0xFF);
  // Reaching the limit asks the run to stop, but does not drop the current word: its record is
  // still written below, and the 50 bytes held back leave room for it. Once a stop has been
  // requested the message is not repeated.
  if (g_IndexRun.pageTextSize > g_IndexRun.indexSizeLimit - 50 && StopRequested.load() == 0) {
    LogPrintf(LOG_ERROR,
              "Error: Out of memory. The 32-bit address space limitation of your system has been "
              "reached (pagetext file is exceeding %s in size).",
              g_IndexRun.indexSizeLimit <= 2147483648ull ? "2GB" : "4GB");
    SetStopFlag(1);
    g_WordRun.wordIndexingStopped = true;
  }
  uint64_t offset = g_IndexRun.pageTextSize;
  size_t length = static_cast<size_t>(g_IndexRun.dictIdLen);
  // A few bytes per word: byte puts into the stream's buffer cost far less
  // than a locked fwrite each (only the indexing thread writes this file).
  bool written = true;
  for (size_t i = 0; i < length && written; ++i)
    written = putc_unlocked(record[i], g_IndexRun.pageText) != EOF;
  // After a failure the size is not advanced. The message appears only if no earlier write has
  // failed, since a full disk would otherwise log a line for every further word.
  if (!written) {
    if (!g_IndexRun.writeFailed) ReportWriteError(kPageTextTempName);
    g_IndexRun.writeFailed = true;
    return offset;
  }
  g_IndexRun.pageTextSize += length;
  return offset;
}

// Writes the dictionary as text: two marker lines, the punctuation entries, then for each word a
// line with its text, row offset and variant count, followed by one line per variant. Along the
// way it adds up the buffer sizes a reader needs. After a flushed run the offsets come from
// mergedOffsets, so MergeFlushedWordmaps must have run before.
bool WriteDictionaryFiles(const char* outputFolder) {
  LogMessage("Writing out the dictionary...", LOG_DEBUG);
  // MaxKeyWordLineLen is not reset here: the recommended-links file, written
  // before, may already have raised it, and its reader depends on it.
  if (g_IndexRun.maxKeyWordLineLen < kDictionaryMinLineLen) {
    g_IndexRun.maxKeyWordLineLen = kDictionaryMinLineLen;
  }
  FILE* dictionaryFile = OpenIndexOutputFile(outputFolder, kDictionaryTempName, "wb+");
  if (dictionaryFile == nullptr) {
    LogMessage("Error: Could not open vesk_dictionary.tmp file for writing", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  bool flushed = g_IndexRun.hasFlushedParts;
  FILE* wordmapFile = nullptr;
  // After a flushed run the merge has already written the word map under this same name; opening
  // it here with "wb" would empty it.
  if (!flushed) {
    wordmapFile = OpenIndexOutputFile(outputFolder, kWordmapTempName, "wb");
    if (wordmapFile == nullptr) {
      LogMessage("Error: Could not open vesk_wordmap.tmp file for writing", LOG_ERROR);
      std::fclose(dictionaryFile);
      g_IndexRun.writeFailed = true;
      return false;
    }
  }
  // setvbuf must come before the first write to a stream, and the stream keeps using the memory
  // until it is closed. The vectors therefore live at function level and outlast both fclose
  // calls.
  std::vector<char> dictBuffer(kIndexFileBufferSize);
  std::setvbuf(dictionaryFile, dictBuffer.data(), _IOFBF, dictBuffer.size());
  std::vector<char> mapBuffer(wordmapFile != nullptr ? kIndexFileBufferSize : 0);
  if (wordmapFile != nullptr) std::setvbuf(wordmapFile, mapBuffer.data(), _IOFBF, mapBuffer.size());

  std::fputs(kDictionaryMarkerLine, dictionaryFile);
  std::fputs(kDictionaryMarkerLine, dictionaryFile);
  // Counts the bytes of all base words, each with a terminator: a punctuation byte written as
  // itself adds 2, one written as an entity adds the entity's length plus 1.
  int64_t basewordSize = kDictionaryBasewordBufferStart;
  for (int32_t set = 0; set < kPunctuationSetCount; ++set) {
    for (int32_t pos = 0; pos < kPunctuationSetSize; ++pos) {
      std::string text = PunctuationText(kPunctuationString[pos]);
      std::fputs(text.c_str(), dictionaryFile);
      std::fputs(" -1\n", dictionaryFile);
      basewordSize += static_cast<int64_t>(text.size()) + 1;
    }
  }

  int64_t variantSize = 0;
  int32_t maxLine = g_IndexRun.maxKeyWordLineLen;
  uint64_t wordmapSize = 0;
  std::vector<uint8_t> rowBytes;
  // Lets synonyms share the row of the entry before them, which works because the pool is walked
  // in ID order. If a synonym base has its row at offset 1200, remembered becomes 1200 and the
  // synonyms directly after it are written with 1200 too. An ordinary word with a row ends the
  // sharing.
  bool haveRemembered = false;
  int64_t remembered = kDictionaryNoRow;
  const Dictionary* dictionary = g_IndexSetup.dictionary;
  if (dictionary != nullptr) {
    ForEachDictionaryWord(*dictionary, [&](const DictionaryWord& word) {
      int32_t id = static_cast<int32_t>(word.wordId);
      int32_t variants = 0;
      for (const DictionaryVariant* v = dictionary->VariantAt(word.firstVariant); v != nullptr;
           v = dictionary->VariantAt(v->next)) {
        ++variants;
      }
      int64_t offset = kDictionaryNoRow;
      bool tookRemembered = false;
      if (word.type == WORDTYPE_SYNONYM && haveRemembered) {
        offset = remembered;
        tookRemembered = true;
      } else if (flushed) {
        // An ID outside the merged table keeps kDictionaryNoRow, the same value as a word that has
        // no entries.
        if (g_IndexRun.mergedOffsets != nullptr && id < g_IndexRun.mergedOffsetCount) {
          offset = g_IndexRun.mergedOffsets[id];
        }
      } else {
        wordmap_row* row = GetWordRow(id, word.type);
        // Only rows with entries take space in the file. The offset is the sum of the row sizes so
        // far: the first row starts at 0, and if it takes 44 bytes the next one starts at 44.
        if (IsRealRow(row) && row->count > 0) {
          offset = static_cast<int64_t>(wordmapSize);
          rowBytes.resize(static_cast<size_t>(RowFileSize(row)));
          EncodeRowForFile(row, rowBytes.data());
          if (std::fwrite(rowBytes.data(), 1, rowBytes.size(), wordmapFile) != rowBytes.size()) {
            g_IndexRun.writeFailed = true;
          }
          wordmapSize += rowBytes.size();
        }
      }
      int lineSoFar = std::fprintf(dictionaryFile, kDictionaryWordFormat, word.text,
                                   static_cast<long long>(offset));
      basewordSize += word.length + 1;
      if (lineSoFar > maxLine) maxLine = lineSoFar + 5;
      int countLength = std::fprintf(dictionaryFile, kDictionaryVariantCountFormat, variants);
      // The whole line with its line end and a terminator must fit a
      // reader's line buffer.
      if (lineSoFar + countLength + 1 > maxLine) maxLine = lineSoFar + countLength + 1;
      for (const DictionaryVariant* v = dictionary->VariantAt(word.firstVariant); v != nullptr;
           v = dictionary->VariantAt(v->next)) {
        size_t length = std::strlen(v->text);
        if (std::fputs(v->text, dictionaryFile) < 0 || std::fputc('\n', dictionaryFile) == EOF) {
          LogPrintf(LOG_ERROR, "Unable to write variant to dictionary file: %s", v->text);
          g_IndexRun.writeFailed = true;
          continue;
        }
        // A reader keeps each variant as a length byte, the text and a
        // terminator.
        variantSize += static_cast<int64_t>(length) + 2;
        if (static_cast<int64_t>(length) + 2 > maxLine) maxLine = static_cast<int32_t>(length) + 2;
      }
      // A word without a row is remembered as well, so that synonyms after it get kDictionaryNoRow
      // instead of an older offset. A synonym that took the remembered value leaves it in place
      // for the next synonym.
      if (offset == kDictionaryNoRow && !tookRemembered) {
        remembered = kDictionaryNoRow;
        haveRemembered = true;
      } else if (word.type == WORDTYPE_SYNONYM_BASE) {
        remembered = offset;
        haveRemembered = true;
      } else if (word.type != WORDTYPE_SYNONYM) {
        haveRemembered = false;
      }
    });
  }
  // Every row is written: free them before the word index is built, so that
  // it takes their memory instead of adding to the run's peak.
  if (!flushed) DeleteWordmapData();
  g_IndexRun.maxKeyWordLineLen = maxLine;
  g_IndexRun.outputBasewordBufferSize = basewordSize;
  g_IndexRun.outputVariantBufferSize = variantSize;

  // The file has to be closed before the lookup is built, because the lookup reads it back by path
  // and would miss bytes still in the stream buffer.
  bool ok = CloseWrittenFile(dictionaryFile);
  if (!ok) ReportWriteError(kDictionaryTempName);
  else LogMessage("Created dictionary data file (vesk_dictionary.vdat)", LOG_FILEIO);
  if (ok) {
    // The word index is made from the bytes just written, so that it
    // describes exactly the dictionary it goes live with.
    std::string dictionaryPath, lookupPath;
    ok = JoinOutputPath(outputFolder, kDictionaryTempName, dictionaryPath) &&
         JoinOutputPath(outputFolder, kDictionaryLookupTempName, lookupPath) &&
         WriteDictionaryLookup(dictionaryPath, lookupPath);
    if (!ok) ReportWriteError(kDictionaryLookupTempName);
  }
  if (wordmapFile != nullptr) {
    // The close stands first in the condition, so the stream is closed even when an earlier write
    // has already failed.
    bool mapOk = CloseWrittenFile(wordmapFile) && !g_IndexRun.writeFailed;
    if (!mapOk) ReportWriteError(kWordmapTempName);
    else LogMessage("Created wordmap data file (vesk_wordmap.vdat)", LOG_FILEIO);
    ok = ok && mapOk;
  }
  return ok && !g_IndexRun.writeFailed;
}

// Writes the word map's current rows to the next numbered part and empties them, for CGI output
// only. Without force a part is due only when pageCount equals (flushedParts + 1) *
// kWordmapFlushPages: the first at that many pages, the second at twice as many. As this is a test
// for equality, it has to be called at each page count, or the due part is missed. Returns true
// when nothing is due.
bool FlushWordmap(const char* outputFolder, bool force) {
  if (g_Config.Output != kOutputCGI) return true;
  // Set even if no part is due yet. It commits the run to the flush and merge route, so
  // WriteIndexFiles will force a last part, which may also be the first.
  g_IndexRun.hasFlushedParts = true;
  if (!force && static_cast<int64_t>(g_IndexRun.pageCount) !=
                    static_cast<int64_t>(g_IndexRun.flushedParts + 1) * kWordmapFlushPages) {
    return true;
  }
  LogMessage("Flushing index data to disk ...", LOG_FILEIO);
  SetStatus(0, STATUS_FLUSHING, "(Flushing index data to disk)");
  char name[64];
  std::snprintf(name, sizeof name, kWordmapPartNameFormat, g_IndexRun.flushedParts + 1);
  std::lock_guard<std::mutex> lock(DataWriteMutex);
  FILE* part = OpenIndexOutputFile(outputFolder, name, "wb");
  if (part == nullptr) {
    LogMessage("Error: Could not open vesk_wordmap.tmp file for writing", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  std::vector<char> buffer(kIndexFileBufferSize);
  std::setvbuf(part, buffer.data(), _IOFBF, buffer.size());
  const Dictionary* dictionary = g_IndexSetup.dictionary;
  std::vector<uint8_t> rowBytes;
  const uint8_t zeroCount[4] = {0, 0, 0, 0};
  bool ok = true;
  if (dictionary != nullptr) {
    // Part files hold no word IDs: a record's position alone tells which word it belongs to. Every
    // dictionary word therefore gets a record, with a 4-byte zero count if it has no entries.
    // Leaving one out would shift all later words of the part to the wrong ID. Words added after
    // this flush are simply absent from its end.
    ForEachDictionaryWord(*dictionary, [&](const DictionaryWord& word) {
      int32_t id = static_cast<int32_t>(word.wordId);
      wordmap_row*& slot = GetWordRow(id, word.type);
      if (IsRealRow(slot) && slot->count > 0) {
        rowBytes.resize(static_cast<size_t>(RowFileSize(slot)));
        EncodeRowForFile(slot, rowBytes.data());
        ok = ok && std::fwrite(rowBytes.data(), 1, rowBytes.size(), part) == rowBytes.size();
      } else {
        ok = ok && std::fwrite(zeroCount, 1, 4, part) == 4;
      }
      if (!IsRealRow(slot)) return;
      // Either way the entries written now must not appear again in the next part. A well-filled
      // row keeps its memory with a count of 0, so a frequent word need not grow its row anew; a
      // sparse one is freed and its slot marked. Synonym rows are only emptied here, never freed.
      if (word.type == WORDTYPE_SYNONYM || slot->count >= kWordmapFlushKeepRatio * slot->capacity) {
        slot->count = 0;
      } else {
        FreeWordmapRow(slot);
        slot = kRowFreed;
      }
    });
  }
  ok = CloseWrittenFile(part) && ok;
  // A part that failed is counted too, so that the merge includes its file and removes it
  // afterwards.
  ++g_IndexRun.flushedParts;
  if (!ok) ReportWriteError(name);
  return ok;
}

// Can be called at any time, also twice, since delete[] accepts null. The offsets must stay until
// WriteDictionaryFiles has used them.
void FreeMergedWordmapOffsets() {
  delete[] g_IndexRun.mergedOffsets;
  g_IndexRun.mergedOffsets = nullptr;
  g_IndexRun.mergedOffsetCount = 0;
}

// Reads all parts side by side, one word ID at a time, and appends each part's entries to one row
// in part order. A word with 3 entries in part 1, none in part 2 and 2 in part 3 gives a row of 5:
// part 1 fills places 0 to 2, part 3 places 3 and 4. The row's start goes into mergedOffsets for
// the dictionary.
bool MergeFlushedWordmaps(const char* outputFolder) {
  LogMessage("Merging all flushed wordmap data files ...", LOG_FILEIO);
  SetStatus(0, STATUS_MERGING, "(Merging all flushed wordmap data files ...)");
  const Dictionary* dictionary = g_IndexSetup.dictionary;
  int32_t idCount = dictionary != nullptr ? dictionary->nextWordId : kFirstWordId;
  FreeMergedWordmapOffsets();
  g_IndexRun.mergedOffsets = new (std::nothrow) int64_t[static_cast<size_t>(idCount)];
  if (g_IndexRun.mergedOffsets == nullptr) {
    LogMessage("Error: Could not allocate memory for merging wordmap", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  g_IndexRun.mergedOffsetCount = idCount;
  for (int32_t i = 0; i < idCount; ++i) g_IndexRun.mergedOffsets[i] = kDictionaryNoRow;

  const size_t entrySize = static_cast<size_t>(g_IndexRun.wordmapEntrySize);
  const size_t countWidth = static_cast<size_t>(g_IndexRun.wordmapCountWidth);
  // One page has at most one entry per word, so a row holds at most
  // pageCount entries.
  const uint64_t maxEntries = static_cast<uint64_t>(g_IndexRun.pageCount);
  std::vector<uint8_t> row;
  try {
    row.resize(countWidth + maxEntries * entrySize);
  } catch (...) {
    LogMessage("Error: Could not allocate (buffer) memory for merging wordmap", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }

  int32_t partCount = g_IndexRun.flushedParts;
  // Null streams and empty names mark parts that were not reached, so the clean-up at the end also
  // works when opening stops halfway.
  std::vector<FILE*> parts(static_cast<size_t>(partCount), nullptr);
  std::vector<std::string> partNames(static_cast<size_t>(partCount));
  std::vector<std::vector<char>> partBuffers(static_cast<size_t>(partCount));
  bool ok = true;
  for (int32_t p = 0; p < partCount && ok; ++p) {
    char name[64];
    std::snprintf(name, sizeof name, kWordmapPartNameFormat, p + 1);
    JoinOutputPath(outputFolder, name, partNames[static_cast<size_t>(p)]);
    parts[static_cast<size_t>(p)] = std::fopen(partNames[static_cast<size_t>(p)].c_str(), "rb");
    if (parts[static_cast<size_t>(p)] == nullptr) {
      LogPrintf(LOG_ERROR, "Error: Could not open %s file for reading", name);
      ok = false;
      break;
    }
    partBuffers[static_cast<size_t>(p)].resize(kIndexFileBufferSize);
    std::setvbuf(parts[static_cast<size_t>(p)], partBuffers[static_cast<size_t>(p)].data(),
                 _IOFBF, partBuffers[static_cast<size_t>(p)].size());
  }
  FILE* output = nullptr;
  std::vector<char> outputBuffer(kIndexFileBufferSize);
  if (ok) {
    output = OpenIndexOutputFile(outputFolder, kWordmapTempName, "wb");
    if (output == nullptr) {
      LogPrintf(LOG_ERROR, "Error: Could not open %s file for writing", kWordmapTempName);
      ok = false;
    } else {
      std::setvbuf(output, outputBuffer.data(), _IOFBF, outputBuffer.size());
    }
  }

  uint64_t outputSize = 0;
  std::vector<bool> ended(static_cast<size_t>(partCount), false);
  int32_t partsLeft = partCount;
  // Starts at kFirstWordId because the flush wrote the pool from its first word on; this relies on
  // pool IDs running from there without gaps. Once all parts have ended, the remaining IDs keep
  // kDictionaryNoRow.
  for (int32_t id = kFirstWordId; ok && id < idCount && partsLeft > 0; ++id) {
    uint64_t total = 0;
    for (int32_t p = 0; p < partCount; ++p) {
      if (ended[static_cast<size_t>(p)]) continue;
      FILE* part = parts[static_cast<size_t>(p)];
      uint8_t countBytes[4];
      // Running out of data here is normal: the word was added to the dictionary after this part
      // was flushed. The part is then left out for all higher IDs.
      if (std::fread(countBytes, 1, 4, part) != 4) {
        ended[static_cast<size_t>(p)] = true;
        --partsLeft;
        continue;
      }
      uint64_t count = UnpackInteger(countBytes, 4);
      // The row buffer has room for maxEntries entries, so the sum is checked before the read; a
      // damaged count would otherwise write past its end.
      if (total + count > maxEntries) {
        LogPrintf(LOG_ERROR, "Error: Could not open %s file for reading",
                  partNames[static_cast<size_t>(p)].c_str());
        ok = false;
        break;
      }
      size_t bytes = static_cast<size_t>(count) * entrySize;
      if (bytes > 0 &&
          std::fread(row.data() + countWidth + total * entrySize, 1, bytes, part) != bytes) {
        LogPrintf(LOG_ERROR, "Error: Could not open %s file for reading",
                  partNames[static_cast<size_t>(p)].c_str());
        ok = false;
        break;
      }
      total += count;
    }
    if (!ok || total == 0) continue;
    // ok stays true here: the rows written so far are closed as a normal file, and the failure is
    // carried by writeFailed, which WriteIndexFiles checks at the end.
    if (outputSize > g_IndexRun.indexSizeLimit - 10) {
      LogMessage(
          "Error: Out of memory whilst writing wordmap file. The 32-bit address space limitation "
          "of your system has been reached. Your wordmap file may be incomplete.",
          LOG_ERROR);
      g_IndexRun.writeFailed = true;
      break;
    }
    WriteRowCount(row.data(), total);
    size_t bytes = countWidth + static_cast<size_t>(total) * entrySize;
    g_IndexRun.mergedOffsets[id] = static_cast<int64_t>(outputSize);
    if (std::fwrite(row.data(), 1, bytes, output) != bytes) {
      ok = false;
      break;
    }
    outputSize += bytes;
  }
  if (output != nullptr) {
    if (CloseWrittenFile(output) && ok) {
      LogMessage("Created wordmap data file (vesk_wordmap.vdat)", LOG_FILEIO);
    } else {
      ReportWriteError(kWordmapTempName);
      ok = false;
    }
  }
  // Runs after a failed merge as well, so the parts are gone in either case and the merge cannot
  // be repeated from them. A part that cannot be deleted only gives a warning.
  for (int32_t p = 0; p < partCount; ++p) {
    if (parts[static_cast<size_t>(p)] != nullptr) std::fclose(parts[static_cast<size_t>(p)]);
    const std::string& name = partNames[static_cast<size_t>(p)];
    if (!name.empty() && std::remove(name.c_str()) != 0) {
      LogPrintf(LOG_WARNING, "Unable to delete temporary file %s", name.c_str());
    }
  }
  if (!ok) g_IndexRun.writeFailed = true;
  return ok;
}

namespace {

void TrimBlanks(std::string& text) {
  // Handles spaces and tabs only. If start is npos the text is empty or all blank, and end is npos
  // as well, so one test covers both.
  size_t start = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  text = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

// Writes a line, or an array item for JavaScript, for each word of each recommended link, and adds
// the link itself as a further page of the index. It needs the page files still open. Without
// links no file is created and the result is true.
bool WriteRecommendedFile(const char* outputFolder) {
  const RecommendedLinkList* links = g_Config.RecommendedLinks;
  if (links == nullptr || links->First == nullptr) return true;
  FILE* file = OpenIndexOutputFile(outputFolder, kRecommendedTempName, "wb");
  if (file == nullptr) {
    LogMessage("Error: Could not open vesk_recommended.tmp file for writing", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  bool js = g_Config.Output == kOutputJSFILE;
  if (js) std::fputs(kJsRecommendedBegin, file);
  bool firstItem = true;
  for (const RecommendedLinkNode* link = links->First; link != nullptr; link = link->Next) {
    // The number is taken before the link's page is added, so the words refer to the record
    // written further down in the same pass.
    int32_t page = g_IndexRun.pageCount;
    const char* part = link->Words;
    while (true) {
      // Words are split at ';'. "red; blue;;" gives "red" and "blue", both with the same page
      // number; the two empty pieces at the end are dropped.
      const char* end = std::strchr(part, ';');
      std::string word(part, end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part));
      // Blanks around a ';' are not part of the word; an empty word gives
      // no line.
      TrimBlanks(word);
      if (!word.empty()) {
        int length;
        if (js) {
          std::string item = ScriptLowerCasedWord(word, nullptr);
          // The separator goes before each item but the first of the whole list, not of each link,
          // so the array ends without a trailing comma.
          if (!firstItem) std::fputs(",\n\t", file);
          std::fputc('"', file);
          WriteScriptString(file, item.c_str(), true, false);
          length = std::fprintf(file, " %d\"", page);
          length += static_cast<int>(item.size());
          firstItem = false;
        } else {
          length = std::fprintf(file, kRecommendedLineFormat, word.c_str(), page);
        }
        // The reader's line buffer must hold the line and a terminator.
        if (length + 2 > g_IndexRun.maxKeyWordLineLen) g_IndexRun.maxKeyWordLineLen = length + 2;
        ++g_IndexRun.numRecommended;
      }
      if (end == nullptr) break;
      part = end + 1;
    }
    std::string description(link->Description);
    // A negative limit means no cut. The cut works in place on terminated text, hence the copy
    // with an added '\0', and at a character boundary, so that a multi-byte UTF-8 character is not
    // split.
    if (g_Config.DescLengthLimit >= 0 &&
        description.size() > static_cast<size_t>(g_Config.DescLengthLimit)) {
      std::vector<char> cut(description.begin(), description.end());
      cut.push_back('\0');
      CutTextAtCharBoundary(cut.data(), static_cast<size_t>(g_Config.DescLengthLimit),
                            g_Config.UseUTF8 != 0);
      description = cut.data();
    }
    uint64_t offset =
        WritePageDataRecord(link->URL, link->Title, description.c_str(), link->ImageURL, nullptr);
    if (!js) {
      char extension[kUrlExtensionSize];
      GetUrlExtension(link->URL, extension, sizeof extension);
      WritePageInfoRecord(offset, 0, -1, 0, nullptr, GetExtensionFileType(extension));
    } else {
      // JavaScript output writes no page info record, so the count is raised by hand; otherwise
      // the next link would get the same page number.
      ++g_IndexRun.pageCount;
    }
    CountIndexedPage(true);
  }
  if (js) std::fputs(kJsArrayEnd, file);
  if (!CloseWrittenFile(file)) {
    ReportWriteError(kRecommendedTempName);
    return false;
  }
  return true;
}

bool WriteIndexFiles(const char* outputFolder) {
  LogPrintf(LOG_FILEIO, "All index files will be written to: %s", outputFolder);
  SetStatus(0, STATUS_WRITING_INDEX);
  bool ok = true;
  if (g_Config.Output == kOutputJSFILE) {
    LogMessage("Writing index data for JavaScript search... (Please wait)", LOG_FILEIO);
    ok = WriteRecommendedFile(outputFolder);
    // Here and below the call stands to the left of ok, so each step still runs and reports its
    // own errors after an earlier one has failed.
    ok = WriteJavaScriptIndex(outputFolder) && ok;
    return ok && !g_IndexRun.writeFailed;
  }
  const char* platform;
  // The choice affects only the log text. OutputOS is consulted last, once ASP, PHP and ASP.NET
  // are ruled out.
  if (g_Config.Output == kOutputASP) {
    platform = "Writing index data for ASP search... (Please wait)";
  } else if (g_Config.Output == kOutputPHP) {
    platform = "Writing index data for PHP search... (Please wait)";
  } else if (g_Config.IsDotNet) {
    platform = "Writing index data for ASP.NET search... (Please wait)";
  } else if (g_Config.OutputOS == 1) {
    platform = "Writing index data for CGI/Linux search... (Please wait)";
  } else if (g_Config.OutputOS == 2) {
    platform = "Writing index data for CGI/BSD search... (Please wait)";
  } else if (g_Config.OutputOS == 3) {
    platform = "Writing index data for CGI/Orvello search... (Please wait)";
  } else {
    platform = "Writing index data for CGI/Win32 search... (Please wait)";
  }
  LogMessage(platform, LOG_FILEIO);

  // Must come before the page files are closed, since every link adds a record to them.
  ok = WriteRecommendedFile(outputFolder) && ok;

  ClosePageFile(g_IndexRun.pageData, "Created pagedata data file (vesk_pagedata.vdat)",
                "Failed to close pagedata data file (vesk_pagedata.tmp)");
  ClosePageFile(g_IndexRun.pageText, "Created pagetext data file (vesk_pagetext.vdat)",
                "Failed to close pagetext data file (vesk_pagetext.tmp)");
  ClosePageFile(g_IndexRun.pageInfo, "Created pageinfo data file (vesk_pageinfo.vdat)",
                "Failed to close pageinfo data file (vesk_pageinfo.tmp)");

  if (g_Config.Spelling) ok = WriteSpellingFile(outputFolder) && ok;
  // Comes after ClosePageFile, which reports lost data and clears the pointers. Freeing the
  // buffers and histories now leaves more memory for the dictionary and word-map steps.
  DeletePresavedIndexData();

  if (!g_IndexRun.hasFlushedParts) {
    ok = WriteDictionaryFiles(outputFolder) && ok;
  } else {
    // The order matters: the forced flush saves the entries gathered since the last part, only
    // then may the rows be freed, and the merge must fill mergedOffsets before the dictionary is
    // written. The dictionary itself has to stay in memory throughout.
    ok = FlushWordmap(outputFolder, true) && ok;
    DeleteWordmapData();
    ok = MergeFlushedWordmaps(outputFolder) && ok;
    ok = WriteDictionaryFiles(outputFolder) && ok;
  }
  return ok && !g_IndexRun.writeFailed;
}
