/*
 * Holds the pending skip reason of each thread in thread-local variables and maps reason codes to
 * texts. A code and a note exclude each other: setting one clears the other. The attribute letters
 * are stored separately and survive both setters, so they count only together with the attribute
 * reason.
 */
#include "indexer/platform/skip_reason.h"

#include <cstdio>

namespace {

thread_local SkipReason t_skipReason = SKIP_NONE;
thread_local char t_attributeLetters[16] = {};
thread_local const char* t_skipNote = nullptr;

}  // namespace

void SetSkipReason(SkipReason reason) {
  t_skipReason = reason;
  t_skipNote = nullptr;
}

void SetSkipNote(const char* note) {
  t_skipReason = SKIP_NONE;
  // Only the pointer is kept, so the text must stay valid until the note has been reported.
  t_skipNote = note;
}

SkipReason GetSkipReason() { return t_skipReason; }

void SetSkipAttributeLetters(const char* letters) {
  // The letters are copied and cut to the buffer, always with a terminator; null empties them.
  std::snprintf(t_attributeLetters, sizeof t_attributeLetters, "%s",
                letters != nullptr ? letters : "");
}

const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SKIP_PAGE_LIST: return " (Blocked by page skip list)";
    case SKIP_EXTENSION: return " (Blocked by extensions list)";
    case SKIP_DUPLICATE: return " (Identical page found: CRC signature matched)";
    case SKIP_MAX_FILE_SIZE: return " (Max. file size limit reached)";
    case SKIP_EXTERNAL_SITE: return " (External site - does not match base URL)";
    // The bracket stays open because the attribute letters follow it.
    case SKIP_FILE_ATTRIBUTES: return " (Blocked by file attributes: ";
    case SKIP_UNDERSCORE: return " (File begins with an underscore)";
    case SKIP_PLUGIN_INPUT: return " (Failed to write input file for plugin in Vesk folder)";
    case SKIP_PLUGIN_FAILED: return " (Plugin failed)";
    case SKIP_OPEN_FAILED: return " (Could not open or read from file)";
    case SKIP_IMAGE_TOO_SMALL: return " (Image filesize smaller than minimum specified)";
    case SKIP_ROBOTS_TXT: return " (Blocked by robots.txt)";
    case SKIP_PST_READER_MISSING:
      return " (PST reader component not installed. Please reinstall.)";
    case SKIP_CONTENT_FILTER: return " (Blocked by content filter)";
    default: return "";
  }
}

const char* GetSkipNote() { return t_skipNote; }
const char* GetSkipAttributeLetters() { return t_attributeLetters; }
