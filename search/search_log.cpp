/*
 * Builds one comma-separated line about a finished search and appends it to the log file.
 * AppendSearchLog puts together the time, address, query, counts, categories and timing from
 * g_Search, with the helpers cleaning and quoting the free text. If the file cannot be opened, it
 * prints the reason as an error text and ends the page instead.
 */
#include "search/search_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "indexer/platform/shared_text.h"
#include "search/output_sections.h"
#include "search/search_context.h"
#include "search/search_request.h"
#include "search/text_utils.h"

namespace {

// Control characters become blanks, so that no request text can start a
// line of its own in the log.
std::string Loggable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

// Doubles each quote so that the name can stand inside a quoted field: a"b becomes a""b.
std::string Quoted(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') out += '"';
    out += *p;
  }
  return Loggable(out);
}

// Writes *out only when it returns true; an ID outside the loaded names, or one whose name is
// null, is left out of the log.
bool CategoryChosen(int32_t* out, int32_t i) {
  const SearchContext& s = g_Search;
  int32_t c = s.request.selectedCategories[i];
  if (c < 0 || c >= s.categoryNameCount || !s.categoryNames[c]) return false;
  *out = c;
  return true;
}

std::string CategoryPart() {
  const SearchContext& s = g_Search;
  if (s.settings.UseCats != 1) return ", No cats";
  bool all = !s.request.selectedCategories || s.request.selectedCategoryCount <= 0;
  // A single -1 anywhere in the list means all categories, whatever else was chosen; the loop ends
  // as soon as it finds one.
  for (int32_t i = 0; !all && i < s.request.selectedCategoryCount; ++i) all = s.request.selectedCategories[i] == -1;
  if (all) return ", \"Cat = All\"";
  std::string names;
  for (int32_t i = 0; i < s.request.selectedCategoryCount; ++i) {
    int32_t c = 0;
    if (!CategoryChosen(&c, i)) continue;
    if (!names.empty()) names += "; ";
    names += Quoted(s.categoryNames[c]);
  }
  return ", \"Cat = " + names + "\"";
}

// The result may point into buffer, so the caller must keep buffer alive for as long as it uses
// the text.
const char* ErrorReason(int error, char* buffer, size_t size) {
  switch (error) {
    case ENOENT: return "No such file or directory. ";
    case EBADF: return "Bad file number. ";
    case ENOMEM: return "Not enough memory for operation. ";
    case EACCES: return "Permission denied. ";
    case EEXIST: return "File exists. ";
    case EXDEV: return "Cross device link. ";
    case EINVAL: return "Invalid argument. ";
    case EMFILE: return "Too many open files. ";
    case ENOSPC: return "No space left on device. ";
    case EDEADLK: return "Resource deadlock. ";
    default:
      snprintf(buffer, size, "Unknown file error: %d. ", error);
      return buffer;
  }
}

}  // namespace

void AppendSearchLog(int32_t recommendedShown) {
  SearchContext& s = g_Search;
  if (s.settings.Logging != 1) return;
  // The query with its quotes doubled must fit the query's own limit.
  char doubled[kQueryMax + 1];
  CopyText(doubled, sizeof(doubled), s.request.query);
  // When the replacement fails, this search gets no log line at all. A query of say "hi" ends up
  // in the line as "say ""hi""".
  if (!ReplaceString("\"", "\"\"", doubled, false, sizeof(doubled))) return;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[64];
  // struct tm counts years from 1900 and months from 0, hence the two additions.
  snprintf(stamp, sizeof(stamp), "%d-%02d-%02d, %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  char numbers[160];
  // A page number the request did not give is logged as 0, which tells it apart from an explicit
  // request for page 1.
  snprintf(numbers, sizeof(numbers), ", Matches = %d%s, PerPage = %d, PageNum = %d", s.candidates,
           s.request.matchMode == 1 ? ", AND" : ", OR", s.request.resultsPerPage, s.request.pageDefaulted ? 0 : s.request.pageNumber);
  char timing[80];
  snprintf(timing, sizeof(timing), ", Time = %.3f, Rec = %d", ElapsedSeconds(s.startTime, ReadTimer()),
           recommendedShown);
  std::string line = std::string(stamp) + ", " + Loggable(s.request.remoteAddress) + ", \"" + Loggable(doubled) + "\"" +
                     numbers + CategoryPart() + timing + "\r\n";
  // The log holds visitors' addresses and queries: readable by the owner
  // and the group only (keep it outside the document root as well).
  int fd = open(s.settings.LogFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  FILE* file = fd >= 0 ? fdopen(fd, "ab") : nullptr;
  // fdopen takes over the descriptor only when it succeeds; after a failure it still has to be
  // closed here.
  if (!file && fd >= 0) close(fd);
  if (!file) {
    char unknown[48];
    // Copied before the calls below, since they may change errno.
    int error = errno;
    char name[sizeof(s.settings.LogFileName) * 5];
    EscapeHtmlCopy(name, sizeof(name), s.settings.LogFileName);
    std::string text = std::string(ErrorReason(error, unknown, sizeof(unknown))) + "Log filename and path not found (" +
                       name + "). Check that you specified the correct log filename in your Indexer settings.<br />";
    PrintErrorText(text.c_str());
    EndPage();
    return;
  }
  fwrite(line.data(), 1, line.size(), file);
  // This also closes the descriptor that fdopen took over.
  fclose(file);
}
