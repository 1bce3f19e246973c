/*
 * Turns the in-memory dictionary and word map into script arrays, one quoted string for a word
 * together with its page entries. WriteJavaScriptIndex drives the local helpers in a fixed
 * sequence on one open stream. They take their input from g_IndexSetup and g_Config and return
 * nothing, so their write errors surface through the stream's error flag, tested at the end.
 * Between the dictionary and the skip words it also finishes the page data and page information
 * held by g_IndexRun. The dictionary walk reads word map rows, so those rows must still be in
 * memory when it runs.
 */
#include "indexer/core/js_index.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "indexer/core/accent_table.h"
#include "indexer/core/dictionary.h"
#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/index_writers.h"
#include "indexer/core/language_file.h"
#include "indexer/core/settings_file.h"
#include "indexer/core/str_array.h"
#include "indexer/core/wordmap.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/text_utils.h"

namespace {

// Goes before an item when the array already holds one, so no array ends in a comma.
constexpr char kItemSeparator[] = ",\n\t";

void WriteQuoted(FILE* file, const char* text) {
  std::fputc('"', file);
  WriteScriptString(file, text, false, false);
  std::fputc('"', file);
}

// Writes two parallel arrays: the accented form at index i belongs to the plain form at the same
// index, so both lists must grow together.
void WriteAccentArrays(FILE* file) {
  const AccentTable* accents = g_IndexSetup.accents;
  if (!g_Config.MapAccents || accents == nullptr) return;
  std::vector<const char*> accented;
  std::vector<const char*> plain;
  for (size_t i = 0; i < accents->Count(); ++i) {
    accented.push_back(accents->Accented(i));
    plain.push_back(accents->Plain(i));
  }
  // No count is passed on, so a null pointer marks the end of either list.
  accented.push_back(nullptr);
  plain.push_back(nullptr);
  WriteSettingArray(file, "AccentChars", accented.data());
  WriteSettingArray(file, "NormalChars", plain.data());
}

// Walks the word pool from its base to writePos. The entries vary in size, so the step comes from
// the entry itself and is taken before the row test; a skipped word then cannot stall the loop.
void WriteDictionaryWords(FILE* file) {
  std::fputs("dictwords = [", file);
  const Dictionary* dictionary = g_IndexSetup.dictionary;
  int32_t items = 0;
  int32_t arrays = 0;
  if (dictionary != nullptr && dictionary->wordPool.base != nullptr) {
    const char* base = dictionary->wordPool.base;
    for (uint64_t at = 0; at < dictionary->wordPool.writePos;) {
      const DictionaryWord* word = reinterpret_cast<const DictionaryWord*>(base + at);
      at += Dictionary::WordEntrySize(word);
      const wordmap_row* row = GetWordRow(static_cast<int32_t>(word->wordId), word->type);
      if (row == kRowNone || row == kRowFreed) continue;
      // A full array is closed when a further word is waiting, so no empty array is left at the
      // end. The first is named dictwords, the following ones dictwords0, dictwords1 and so on.
      if (items == kJsItemsPerArray) {
        std::fputs(kJsArrayEnd, file);
        std::fprintf(file, "dictwords%d = [", arrays++);
        items = 0;
      }
      if (items > 0) std::fputs(kItemSeparator, file);
      std::fputc('"', file);
      // With '#' and '+' allowed as extras, "C++" becomes "c++" unless lower-casing is turned off.
      WriteScriptString(file, ScriptLowerCasedWord(word->text, "#+").c_str(), false, false);
      if (IsRealRow(row)) {
        for (uint32_t i = 0; i < row->count; ++i) {
          uint8_t score = GetRowEntryScore(row, i);
          // Entries scored 0 are left out. The others follow the word inside the same quotes as
          // page, score and flags: page 12, score 5 and flags 3 add " 12 5 3".
          if (score == 0) continue;
          std::fprintf(file, " %u %u %u", GetRowEntryPage(row, i), static_cast<unsigned>(score),
                       static_cast<unsigned>(GetRowEntryFlags(row, i)));
        }
      }
      std::fputc('"', file);
      ++items;
    }
  }
  std::fputs(kJsArrayEnd, file);
}

void WriteSkipWords(FILE* file) {
  std::fputs("skipwords = [", file);
  // The list ends at the first empty row, so words stored after a gap are not written. The bound
  // is tested before the row is read.
  for (int32_t r = 0; r < kSkipWordRows && g_Config.SkipWords[r].Word[0] != '\0'; ++r) {
    if (r > 0) std::fputs(kItemSeparator, file);
    WriteQuoted(file, g_Config.SkipWords[r].Word);
  }
  std::fputs(kJsArrayEnd, file);
}

// Writes no array at all when categories are off. The default category, when enabled, comes after
// the listed ones, and "Misc." stands in for it if it has no name.
void WriteCategoryArray(FILE* file) {
  if (!g_Config.UseCats || g_Config.Categories == nullptr) return;
  std::fputs("catnames = [ ", file);
  bool first = true;
  for (const CategoryNode* node = g_Config.Categories->First; node != nullptr; node = node->Next) {
    if (!first) std::fputs(kItemSeparator, file);
    WriteQuoted(file, node->Name);
    first = false;
  }
  if (g_Config.UseDefCatName) {
    if (!first) std::fputs(kItemSeparator, file);
    WriteQuoted(file, g_Config.DefCatName[0] != '\0' ? g_Config.DefCatName : "Misc.");
  }
  std::fputs(kJsArrayEnd, file);
}

}  // namespace

// One character outside the permitted set returns the whole word unchanged, capitals included; the
// word is never lowered in part.
std::string ScriptLowerCasedWord(const std::string& word, const char* extra) {
  if (g_Config.NoToLower) return word;
  for (char c : word) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    bool listed = std::strchr(g_Config.WordJoinChars, c) != nullptr ||
                  (extra != nullptr && std::strchr(extra, c) != nullptr);
    // strchr also matches the terminating zero of its string, so a zero byte inside the word would
    // count as listed without this separate test.
    if (!letter && (c == '\0' || !listed)) return word;
  }
  std::string lower = word;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool WriteJavaScriptIndex(const char* outputFolder) {
  FILE* file = OpenIndexOutputFile(outputFolder, kJsIndexFileName, "w+");
  if (file == nullptr) {
    LogMessage("Error: Could not open vesk_index.js file for writing", LOG_ERROR);
    g_IndexRun.writeFailed = true;
    return false;
  }
  bool ok = true;
  WriteAccentArrays(file);
  WriteDictionaryWords(file);
  LogMessage("Dictionary written out to vesk_index.js", LOG_FILEIO);

  if (g_IndexRun.pageData != nullptr) {
    std::fputs(kJsArrayEnd, g_IndexRun.pageData);
    // The error flag stays set once a write has failed, so this also catches failures from earlier
    // in the run. fclose is checked as well because it flushes the last buffered bytes.
    bool closed = std::ferror(g_IndexRun.pageData) == 0;
    if (std::fclose(g_IndexRun.pageData) != 0) closed = false;
    g_IndexRun.pageData = nullptr;
    if (closed) {
      LogMessage("Pagedata written out to vesk_pagedata.tmp", LOG_FILEIO);
    } else {
      LogMessage("Unable to write to vesk_pagedata.tmp", LOG_ERROR);
      ok = false;
    }
  }
  if (StrArray* info = g_IndexRun.jsPageInfo) {
    bool written = info->EndArray() && info->Flush();
    // Close stands first in the expression so that it runs even when ending or flushing the array
    // failed.
    written = info->Close() && written;
    if (written) {
      LogMessage("Pageinfo written out to vesk_pageinfo.tmp", LOG_FILEIO);
    } else {
      LogMessage("Unable to write to vesk_pageinfo.tmp", LOG_ERROR);
      ok = false;
    }
  }
  WriteSkipWords(file);
  LogMessage("Skip words data written out to vesk_index.js", LOG_FILEIO);
  WriteCategoryArray(file);
  WriteLanguageStrings(file);
  // Both tests run regardless of earlier failures, so the stream is closed in either case.
  if (std::ferror(file) != 0) ok = false;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    LogMessage("Error: Failed to write the JavaScript index (disk full or file not writable)",
               LOG_ERROR);
    g_IndexRun.writeFailed = true;
  }
  return ok;
}
