/*
 * Works on an index that an earlier run left in the output folder: it reads that index's settings,
 * deletes pages by URL, and copies page texts into shared memory. Both jobs start with
 * LoadExistingSettings, which fills g_Existing and refuses an index that does not match the loaded
 * configuration; the page and keyword counts read there bound the later loops. A deletion scans
 * the pages for matching URLs, writes changed copies of the word map and page info to temporary
 * files, and swaps both in under the folder lock. Loading page data reports its outcome through
 * the status word instead of a return value.
 */
#include "indexer/core/existing_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "indexer/core/existing_pages.h"
#include "indexer/core/finalize.h"
#include "indexer/core/html_scan.h"
#include "indexer/core/index_format.h"
#include "indexer/core/settings_format.h"
#include "indexer/core/sitemaps.h"
#include "indexer/engine/command_line.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/engine/shared_memory.h"
#include "indexer/platform/platform_thread.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

namespace {

// Refilled by each LoadExistingSettings call. RewriteWordmap, DeleteMarkedPages and the page scans
// take their limits from it, so they must run after a successful load.
ExistingSettings g_Existing;

constexpr const char kIncompatibleCaption[] = "Incompatible settings for incremental index";
constexpr const char kDeleteCaption[] = "Delete pages";
constexpr const char kPageInfoDeleteTemp[] = "vesk_pageinfo.old.tmp";
constexpr const char kWordmapBackup[] = "vesk_wordmap.old.bak";
constexpr size_t kMaxListLine = 2082;
constexpr size_t kSegmentTitleMax = 512;
constexpr size_t kSegmentDescriptionMax = 2000;

int64_t Number(const std::string& value) { return strtoll(value.c_str(), nullptr, 10); }
// Just the number 1 counts as set: "0", "2", "true" and an empty value all read as false.
bool Flag(const std::string& value) { return Number(value) == 1; }

// The name must match a table entry exactly, including case. An unknown name gives 0, which is
// then compared with the configured code page when UTF-8 is off.
int32_t CodePageOfCharset(const std::string& name) {
  for (size_t i = 0; i < kCharsetCount; ++i) {
    if (name == kCharsetTable[i].Name) return kCharsetTable[i].CodePage;
  }
  return 0;
}

// Takes one settings line into the record (the first key that matches).
void TakeSettingsLine(const char* line, ExistingSettings* s) {
  std::string v;
  // Each test compares the whole key, so the order of the chain does not matter for keys that
  // begin alike. When a key occurs on several lines, the last one wins. A key without a value
  // leaves v empty, which reads as 0 or false.
  auto is = [&](const char* key) { return ParseSettingsLine(line, key, &v); };
  if (is("UseUTF8")) s->useUtf8 = Flag(v);
  else if (is("Charset")) s->codePage = CodePageOfCharset(v);
  else if (is("MinWordLen")) s->minWordLen = static_cast<int32_t>(Number(v));
  else if (is("UseDateTime")) s->useDateTime = Flag(v);
  else if (is("UseVeskImage")) s->useVeskImage = Flag(v);
  else if (is("Version")) s->version = v.substr(0, 255);
  else if (is("MaxKeyWordLineLen")) s->maxKeyWordLineLen = Number(v);
  else if (is("DictReservedLimit")) s->dictReservedLimit = Number(v);
  else if (is("SearchAsSubstring")) s->searchAsSubstring = Flag(v);
  else if (is("ToLowerSearchWords")) s->noToLower = Number(v) != 1;
  else if (is("WordJoinChars")) s->wordJoinChars = v.substr(0, 15);
  else if (is("StripDiacritics")) s->stripDiacritics = Flag(v);
  else if (is("Spelling")) s->spelling = Flag(v);
  else if (is("NumSpellings")) s->numSpellings = Number(v);
  else if (is("Recommended")) s->recommended = Flag(v);
  else if (is("NumRecommended")) s->numRecommended = Number(v);
  else if (is("RecommendedMax")) s->recommendedMax = Number(v);
  else if (is("UseCats")) s->useCats = Flag(v);
  else if (is("SearchMultiCats")) s->searchMultiCats = Flag(v);
  else if (is("DisplayCatSummary")) s->displayCatSummary = Flag(v);
  else if (is("NumKeywords")) s->numKeywords = Number(v);
  else if (is("NumPages")) s->numPages = Number(v);
  else if (is("PageInfoSize")) s->pageInfoSize = Number(v);
  else if (is("RewriteLinks")) s->rewriteLinks = Flag(v);
  else if (is("MapAccents")) s->mapAccents = Flag(v);
}

// A list of URLs to delete: lower-cased URL -> the number of its lines not
// yet used.
using DeleteList = std::unordered_map<std::string, int32_t>;

// Applied to the listed URLs and to the URLs of the index alike, so both sides of the lookup have
// the same form.
std::string LowerAscii(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// Fills the list and counts the usable lines, duplicates included; DeleteIndexPages uses that
// count to end its scan early. A file with no usable line still returns true, with a count of 0.
bool ReadDeleteList(const char* argument, bool fromList, DeleteList* list, int32_t* lines) {
  *lines = 0;
  if (!fromList) {
    ++(*list)[LowerAscii(argument)];
    *lines = 1;
    return true;
  }
  // A bare name such as "urls.txt" is looked up in ProgramFolder. Anything with a slash, such as
  // "./urls.txt", is opened as given.
  std::string path = strchr(argument, '/') != nullptr
                         ? std::string(argument)
                         : std::string(ProgramFolder) + "/" + argument;
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open text file containing list of pages to delete: %s",
              path.c_str());
    return false;
  }
  char* line = nullptr;
  size_t size = 0;
  ssize_t length;
  // getline allocates and enlarges the buffer itself, so one buffer serves all lines and is freed
  // once after the loop.
  while ((length = getline(&line, &size, file)) >= 0) {
    std::string url(line, static_cast<size_t>(length));
    while (!url.empty() && (url.back() == '\n' || url.back() == '\r')) url.pop_back();
    if (url.empty()) continue;
    if (url.size() > kMaxListLine) url.resize(kMaxListLine);
    // Two lines that differ only in case share one key with the count 2.
    ++(*list)[LowerAscii(url)];
    ++*lines;
  }
  free(line);
  fclose(file);
  return true;
}

// Closes a file written for the index: flushed, synced and closed; false
// when any byte did not reach the file.
bool FinishFile(FILE* file) {
  // The writers do not check their fwrite calls, so ferror is what reports an earlier failed
  // write.
  bool ok = !ferror(file) && fflush(file) == 0 && fsync(fileno(file)) == 0;
  // fclose stands outside the chain above so that the file is closed even when an earlier step
  // failed.
  if (fclose(file) != 0) ok = false;
  return ok;
}

// Suits any point of failure: unlinking a file that was never written, or was already renamed into
// place, does nothing.
void RemoveDeleteTemps() {
  unlink(OutputPath(kWordmapTempName).c_str());
  unlink(OutputPath(kPageInfoDeleteTemp).c_str());
}

// Writes a copy of the word map in which the entries of deleted pages are overwritten with zeros.
// Counts and row lengths stay as they are: a row of three entries that loses one still has the
// count 3. Every row thus keeps its position, so row offsets held elsewhere remain valid. The
// result goes to a temporary file, and the live word map is not touched here.
int32_t RewriteWordmap(const std::vector<bool>& deleted) {
  const WordmapLayout layout = WordmapLayoutForPlatform(g_Config.Output);
  const int32_t entrySize = WordmapEntrySize(layout);
  const int32_t countWidth = WordmapCountWidth(layout);
  const int32_t pageBytes = WordmapPageBytes(layout);
  std::string inPath = OutputPath(kWordmapFileName);
  std::string outPath = OutputPath(kWordmapTempName);
  FILE* in = fopen(inPath.c_str(), "rb");
  if (in == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open wordmap file at: %s", inPath.c_str());
    return 0;
  }
  FILE* out = fopen(outPath.c_str(), "wb");
  if (out == nullptr) {
    fclose(in);
    LogPrintf(LOG_ERROR, "Error: Could not write temporary wordmap file to: %s", outPath.c_str());
    return 0;
  }
  LogMessage("Deleting pages from existing wordmap ...", LOG_FILEIO);
  std::vector<uint8_t> row;
  const uint64_t maxCount = static_cast<uint64_t>(g_Existing.numPages);
  bool damaged = false;
  // Rows exist for word IDs from kFirstWordId on, one per ID and in ID order, so numKeywords is
  // the end of the ID range and not the number of rows.
  for (int64_t id = kFirstWordId; id < g_Existing.numKeywords; ++id) {
    uint8_t countBytes[4];
    size_t got = fread(countBytes, 1, static_cast<size_t>(countWidth), in);
    // A file that ends exactly between two rows just ends the loop, while one that ends inside a
    // count or a row is treated as damaged.
    if (got == 0 && feof(in)) break;
    // A short read is turned into a count above the limit, so that the test below catches it
    // together with impossible counts. The limit also bounds the row buffer, which would otherwise
    // be sized from a damaged number.
    uint64_t count = got == static_cast<size_t>(countWidth) ? UnpackInteger(countBytes, countWidth)
                                                             : maxCount + 1;
    // A row holds at most one entry per page.
    if (count > maxCount) {
      damaged = true;
      break;
    }
    row.resize(static_cast<size_t>(count) * static_cast<size_t>(entrySize));
    if (!row.empty() && fread(row.data(), 1, row.size(), in) != row.size()) {
      damaged = true;
      break;
    }
    for (size_t at = 0; at < row.size(); at += static_cast<size_t>(entrySize)) {
      // A page number beyond the vector is left alone; the size test must come first because
      // operator[] does not check its index.
      uint64_t page = UnpackInteger(&row[at + kWordmapEntryPageOffset], pageBytes);
      if (page < deleted.size() && deleted[page]) memset(&row[at], 0, static_cast<size_t>(entrySize));
    }
    fwrite(countBytes, 1, static_cast<size_t>(countWidth), out);
    if (!row.empty()) fwrite(row.data(), 1, row.size(), out);
  }
  // Whatever follows the rows is kept as it is, so the file keeps its size.
  char rest[65536];
  size_t n;
  while (!damaged && (n = fread(rest, 1, sizeof rest, in)) > 0) fwrite(rest, 1, n, out);
  fclose(in);
  // Called for a damaged map too, because it is also what closes the output. The caller removes
  // the leftover temporary file.
  bool written = FinishFile(out);
  if (damaged) {
    LogPrintf(LOG_ERROR, "Error: The wordmap file at %s is damaged; no page was deleted",
              inPath.c_str());
    return 0;
  }
  if (!written) {
    LogPrintf(LOG_ERROR, "Error: Could not write temporary wordmap file to: %s (Error: %s)",
              outPath.c_str(), strerror(errno));
    return 0;
  }
  return 1;
}

// Copies the page info record by record, where a record's position is its page number. A deleted
// page keeps its record at full size and just gets a page-data offset of 0, so the numbers of the
// following pages, which the word map refers to, do not shift.
int32_t RewritePageInfo(const std::vector<bool>& deleted) {
  std::string inPath = OutputPath(kPageInfoFileName);
  std::string outPath = OutputPath(kPageInfoDeleteTemp);
  FILE* in = fopen(inPath.c_str(), "rb");
  if (in == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open existing pageinfo file at: %s", inPath.c_str());
    return 0;
  }
  FILE* out = fopen(outPath.c_str(), "wb");
  if (out == nullptr) {
    fclose(in);
    LogPrintf(LOG_ERROR, "Error: Could not write temporary pageinfo file to: %s", outPath.c_str());
    return 0;
  }
  // One buffer of the largest record size serves every record.
  static uint8_t rest[kPageInfoMaxRecordSize];
  bool damaged = false;
  PageInfoHead head;
  for (uint64_t p = 0; fread(&head, 1, sizeof head, in) == sizeof head; ++p) {
    // The stored size covers the head as well. A smaller value would make the subtraction below
    // wrap to a huge length, so it is rejected as damage.
    uint64_t size = UnpackInteger(head.recordSize, 2);
    if (size < sizeof head) {
      damaged = true;
      break;
    }
    if (p < deleted.size() && deleted[p]) PackInteger(0, head.pageDataOffset, kPackedOffsetBytes);
    fwrite(&head, 1, sizeof head, out);
    size_t restSize = static_cast<size_t>(size - sizeof head);
    if (restSize > 0 && fread(rest, 1, restSize, in) != restSize) {
      damaged = true;
      break;
    }
    fwrite(rest, 1, restSize, out);
  }
  fclose(in);
  bool written = FinishFile(out);
  // When both flags apply, the damage is what gets reported, since it concerns the index itself
  // and not the temporary copy.
  if (damaged || !written) {
    LogPrintf(LOG_ERROR, damaged ? "Error: The pageinfo file at %s is damaged; no page was deleted"
                                 : "Error: Could not write temporary pageinfo file to: %s",
              damaged ? inPath.c_str() : outPath.c_str());
    return 0;
  }
  return 1;
}

// Puts the two rewritten files in place under the index folder lock: the
// word map first, the page info last, so that a search sees the old index or
// the new one. When the page info cannot be replaced the old word map is put
// back. True when both are in place.
bool ReplaceDeletedSet() {
  // The lock is taken only after both temporary files are complete, so it is held for the renames
  // and not for the long rewriting.
  int lock = LockIndexFolder(g_Config.OutDir, true);
  if (lock < 0) {
    LogPrintf(LOG_ERROR, "Could not lock the output folder %s; no page was deleted",
              g_Config.OutDir);
    return false;
  }
  std::string wordmap = OutputPath(kWordmapFileName);
  std::string backup = OutputPath(kWordmapBackup);
  // link fails when its target exists, so a backup left by an interrupted run has to go first.
  unlink(backup.c_str());
  // A hard link keeps the old word map reachable under a second name without copying it. If no
  // link can be made, the replacement still goes ahead, but without a way back.
  bool backedUp = link(wordmap.c_str(), backup.c_str()) == 0;
  bool ok = false;
  if (!ReplaceFile(kWordmapTempName, kWordmapFileName)) {
    LogPrintf(LOG_ERROR, "Failed to rename temporary wordmap file and write to %s/%s",
              g_Config.OutDir, kWordmapFileName);
  } else if (!ReplaceFile(kPageInfoDeleteTemp, kPageInfoFileName)) {
    LogPrintf(LOG_ERROR, "Failed to rename temporary pageinfo file and write to %s/%s",
              g_Config.OutDir, kPageInfoFileName);
    // A successful rename uses up the backup name, so the flag is cleared and the unlink below is
    // skipped.
    if (backedUp && rename(backup.c_str(), wordmap.c_str()) == 0) {
      LogMessage("The previous wordmap file was put back; the index is unchanged", LOG_ERROR);
      backedUp = false;
    } else {
      LogMessage("The previous wordmap file could not be put back: the deleted pages are no "
                 "longer found by any word, but still listed",
                 LOG_ERROR);
    }
  } else {
    ok = true;
  }
  if (backedUp) unlink(backup.c_str());
  UnlockIndexFolder(lock);
  return ok;
}

void PageDataThread(void*) { LoadPageData(); }

// Appends text (at most maxLength bytes) and its terminator at *fill; false
// when it does not fit into the segment.
bool AppendText(uint8_t* area, size_t areaSize, size_t* fill, const std::string& text,
                size_t maxLength) {
  // The size test counts the terminator and comes before any write. With an area of 10 bytes, a
  // text of 3 fits at fill 6, since 6 + 3 + 1 = 10, but not at fill 7. On failure the area and
  // fill are unchanged.
  size_t length = text.size() < maxLength ? text.size() : maxLength;
  if (*fill + length + 1 > areaSize) return false;
  memcpy(area + *fill, text.data(), length);
  area[*fill + length] = '\0';
  *fill += length + 1;
  return true;
}

}  // namespace

// Returns a reference to the shared record, so a later load changes what the caller sees.
const ExistingSettings& GetExistingSettings() { return g_Existing; }

// Reads both script and plain settings lines: $NumPages = "12"; and NumPages=12 both give 12 for
// the key NumPages. Returns true when the line has the key, even without a value; value is then
// empty. When the key does not match, value is left untouched.
bool ParseSettingsLine(const char* line, const char* key, std::string* value) {
  if (line == nullptr || key == nullptr) return false;
  const char* p = line + strspn(line, " =$\";");
  size_t keyLength = strcspn(p, " =$\";\r\n");
  // Comparing the lengths first makes the whole key count: "Recommended" does not match a line for
  // "RecommendedMax".
  if (keyLength != strlen(key) || strncmp(p, key, keyLength) != 0) return false;
  const char* equals = strchr(p + keyLength, '=');
  value->clear();
  if (equals == nullptr) return true;
  const char* v = equals + 1;
  if (*v == ' ') ++v;
  if (*v == '"') {
    // The quoted text, escapes kept, up to the closing quote that is not
    // escaped (a '=' or ';' inside the quotes belongs to the text).
    for (const char* q = v + 1; *q != '\0'; ++q) {
      // An escaped character is kept with its backslash and cannot end the text: "a\"b" yields
      // a\"b. CheckSettingsCompatibility relies on this form when it compares the word join
      // characters.
      if (*q == '\\' && q[1] != '\0') {
        value->append(q, 2);
        ++q;
      } else if (*q == '"') {
        return true;
      } else {
        value->push_back(*q);
      }
    }
    // Without a closing quote the collected part is dropped, yet the key still counts as found.
    value->clear();
    return true;
  }
  value->assign(v, strcspn(v, "=;\r\n"));
  return true;
}

int32_t LoadExistingSettings() {
  // Starts from the defaults, so a key missing from this file does not keep its value from an
  // earlier load.
  g_Existing = ExistingSettings();
  LogMessage("Reading old settings from existing index data ...", LOG_INIT);
  int32_t platform = g_Config.Output;
  const char* name = platform == kOutputPHP ? "settings.php"
                     : platform == kOutputASP ? "settings.asp"
                                              : "settings.vdat";
  std::string path = OutputPath(name);
  FILE* file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not open or find existing settings file at: %s",
              path.c_str());
    MessageBox(nullptr,
               "Could not find existing index files in the output directory specified.\n\nNote "
               "that this function requires you to have already indexed your website\nusing the "
               "currently loaded configuration.\n\nYou also must not change the configuration "
               "used for your previous index\nand make sure the output directory is the same.",
               "No existing index files found");
    return 0;
  }
  char* line = nullptr;
  size_t size = 0;
  while (getline(&line, &size, file) >= 0) TakeSettingsLine(line, &g_Existing);
  free(line);
  fclose(file);
  // The record stays filled when the check fails; the return value is what tells callers whether
  // to go on.
  if (CheckSettingsCompatibility()) {
    LogMessage("Successfully loaded and verified existing index files and settings.", LOG_INIT);
    return 1;
  }
  LogMessage("Old settings are incompatible with currently loaded VCFG file.", LOG_ERROR);
  return 0;
}

// Returns 1 when the old index can be extended or edited under the current configuration. An index
// made with rewritten links is refused first, whatever the configuration now says.
int32_t CheckSettingsCompatibility() {
  const IndexerConfig& c = g_Config;
  const ExistingSettings& old = g_Existing;
  if (old.rewriteLinks) {
    MessageBox(nullptr,
               "You have enabled the Rewrite Links option in your indexing\nconfiguration.\n\n"
               "Index files which have been created with the Rewrite Links option\nenabled can "
               "not be used with incremental indexing.",
               kIncompatibleCaption);
    return 0;
  }
  bool recommendedNow = c.RecommendedLinks != nullptr;
  // Some settings count only together: the code page matters just when UTF-8 is off, and
  // RecommendedMax just when the old index has recommended links. The word join characters are
  // escaped first because the settings file holds them escaped. The version text must match
  // exactly.
  bool differs =
      (c.UseUTF8 != 0) != old.useUtf8 || (!c.UseUTF8 && c.Codepage != old.codePage) ||
      c.MinWordLen != old.minWordLen || (c.UseDateTime != 0) != old.useDateTime ||
      (c.UseVeskImage != 0) != old.useVeskImage ||
      (c.SearchAsSubstring != 0) != old.searchAsSubstring || (c.NoToLower != 0) != old.noToLower ||
      (c.StripDiacritics != 0) != old.stripDiacritics || (c.Spelling != 0) != old.spelling ||
      (old.recommended ? (!recommendedNow || c.RecommendedMax != old.recommendedMax)
                       : recommendedNow) ||
      (c.UseCats != 0) != old.useCats || (c.MapAccents != 0) != old.mapAccents ||
      EscapeSettingsText(c.WordJoinChars, c.Output) != old.wordJoinChars ||
      old.version != kSettingsVersionText;
  if (!differs) return 1;
  MessageBox(nullptr,
             "Your configuration has changed since you last generated\nthe index files in your "
             "output folder.\n\nIncremental indexing and index management is not\npossible with "
             "this set of index files.\n\nYou will need to re-index your entire site to update\n"
             "your index.",
             kIncompatibleCaption);
  return 0;
}

// Prepares a deletion without carrying it out: on success both temporary files are ready and the
// caller still has to run ReplaceDeletedSet. Page numbers may repeat, since the flags absorb
// duplicates, and numbers beyond the old page count are ignored.
int32_t DeleteMarkedPages(const std::vector<uint32_t>& pages) {
  std::vector<bool> deleted(static_cast<size_t>(g_Existing.numPages > 0 ? g_Existing.numPages : 0));
  for (uint32_t page : pages) {
    if (page < deleted.size()) deleted[page] = true;
  }
  int32_t count = static_cast<int32_t>(pages.size());
  if (!RewriteWordmap(deleted)) {
    RemoveDeleteTemps();
    return 0;
  }
  LogPrintf(LOG_FILEIO, "%d page(s) successfully deleted from existing wordmap", count);
  if (!RewritePageInfo(deleted)) {
    RemoveDeleteTemps();
    return 0;
  }
  LogPrintf(LOG_FILEIO, "%d page(s) successfully deleted from existing pageinfo", count);
  return 1;
}

// Each listed URL selects the first live page that carries it. An empty queue and a failed rewrite
// or replacement all end in the same message, while the log has the specific cause.
bool DeleteIndexPages(const char* argument, bool fromList) {
  if (argument == nullptr || !LoadExistingSettings()) return false;
  DeleteList list;
  int32_t lines = 0;
  if (!ReadDeleteList(argument, fromList, &list, &lines)) return false;

  std::vector<uint32_t> queue;
  {
    // The inner block ends the reader's life before the index files are replaced.
    ExistingPageReader pages;
    if (!pages.Open()) return false;
    ExistingPage page;
    // The scan stops once every list line is accounted for, which spares reading the rest of the
    // pages.
    while (static_cast<int64_t>(queue.size()) < lines && pages.Next(&page) &&
           page.number < static_cast<uint64_t>(g_Existing.numPages)) {
      if (!page.Live() || page.line.find(kPageDataSeparator) == std::string::npos) continue;
      auto match = list.find(LowerAscii(page.Url(g_Config.UseUTF8 != 0)));
      if (match == list.end()) continue;
      // The page is queued once per list line that names it. With a URL listed twice, lines is 2
      // and one match brings the queue to 2, so the stop condition above still works.
      queue.insert(queue.end(), static_cast<size_t>(match->second), page.number);
      // Erasing the entry means that a later page with the same URL is not queued.
      list.erase(match);
    }
  }
  // The order matters: nothing is swapped in unless both temporary files were written whole.
  if (queue.empty() || !DeleteMarkedPages(queue) || !ReplaceDeletedSet()) {
    RemoveDeleteTemps();
    MessageBox(nullptr,
               "Delete pages failed. No matching pages found in your existing index to be "
               "removed.",
               kDeleteCaption);
    return false;
  }
  WriteSitemaps();
  char text[128];
  snprintf(text, sizeof text, "%d page(s) successfully removed from your existing index.",
           static_cast<int>(queue.size()));
  MessageBox(nullptr, text, kDeleteCaption);
  return true;
}

// Fills the shared area with three zero-terminated texts per live page: URL, field 1 and field 2.
// A page with the texts "a", "b" and an empty one takes 2 + 2 + 1 = 5 bytes. Each early return
// sets the failed status first, so that a process polling it does not wait forever.
void LoadPageData() {
  SetStatus(0, STATUS_BUSY);
  if (!LoadExistingSettings()) {
    SetStatus(0, STATUS_FAILED);
    return;
  }
  std::string dataPath = OutputPath(kPageDataFileName);
  struct stat info;
  if (stat(dataPath.c_str(), &info) != 0 || info.st_size <= 0) {
    LogPrintf(LOG_ERROR, "Failed to read existing pagedata file (Error code: %d)", GetLastError());
    SetStatus(0, STATUS_FAILED);
    return;
  }
  ExistingPageReader pages;
  if (!pages.Open()) {
    SetStatus(0, STATUS_FAILED);
    return;
  }
  // An area that already exists is reused at its old size, so page data that has grown since may
  // no longer fit.
  if (SharedPageDataArea() == nullptr &&
      !CreateSharedPageData(ProjectId, static_cast<size_t>(info.st_size))) {
    LogMessage("Error: Could not allocate memory required for existing pagedata file.", LOG_ERROR);
    SetStatus(0, STATUS_FAILED);
    return;
  }
  uint8_t* area = SharedPageDataArea();
  size_t areaSize = SharedPageDataSize();
  if (area == nullptr || areaSize == 0) {
    LogMessage("Error: Could not allocate memory required for existing pagedata file.", LOG_ERROR);
    SetStatus(0, STATUS_FAILED);
    return;
  }
  // Held until the texts, the count, the size and the final status are all in place.
  LockSharedStatus();
  area[0] = '\0';
  size_t fill = 0;
  uint32_t written = 0;
  int32_t left = 0;
  ExistingPage page;
  while (pages.Next(&page) && page.number < static_cast<uint64_t>(g_Existing.numPages)) {
    if (!page.Live() || page.line.find(kPageDataSeparator) == std::string::npos) continue;
    // After the first page that does not fit, later ones are only counted, even if they are small
    // enough. The area therefore holds an unbroken run from the first live page on.
    if (left > 0) {
      ++left;
      continue;
    }
    std::string url = page.Url(g_Config.UseUTF8 != 0);
    // The page is still written, with an empty first text, so that the sequence of three texts per
    // page holds.
    if (url.empty()) {
      LogPrintf(LOG_ERROR,
                "Error while loading page data from existing index. URL not found for record #%u",
                page.number);
    }
    size_t start = fill;
    if (AppendText(area, areaSize, &fill, url, kCfgUrlLen) &&
        AppendText(area, areaSize, &fill, page.Field(1), kSegmentTitleMax) &&
        AppendText(area, areaSize, &fill, page.Field(2), kSegmentDescriptionMax)) {
      ++written;
    } else {
      // The texts of this page that did fit are given up by moving fill back; the next step
      // publishes fill as the size, which leaves them out.
      fill = start;  // a page is written whole or not at all
      left = 1;
    }
  }
  SharedStatusBlock* block = SharedStatus();
  if (block != nullptr) {
    StoreSharedWord(block->pageDataCount, written);
    StoreSharedWord(block->pageDataSize, static_cast<uint32_t>(fill));
  }
  if (left > 0) {
    LogPrintf(LOG_ERROR,
              "The page data of %d page(s) does not fit into the page-data memory of an earlier "
              "load; start the engine again to load all pages",
              left);
  }
  // A partial load ends as failed, although the stored count and size correctly describe the pages
  // that were written.
  SetStatus(0, left > 0 ? STATUS_FAILED : STATUS_DONE);
  UnlockSharedStatus();
}

// --- the engine's hooks -----------------------------------------------------

bool DeletePages(const char* argumentText) {
  return DeleteIndexPages(argumentText, g_CommandLine.fromFile != 0);
}

void StartPageDataThread() {
  if (_beginthread(PageDataThread, 0, nullptr) == kThreadStartFailed) {
    LogPrintf(LOG_ERROR, "Unable to start page data thread: %s", strerror(errno));
    // No thread is running that could report an outcome, so the failure has to be set here.
    SetStatus(0, STATUS_FAILED);
    return;
  }
  SetStatus(0, STATUS_BUSY);
}
