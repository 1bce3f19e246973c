#include "indexer/platform/magic_wrapper.h"

#include <magic.h>

#include <cstring>

#include "indexer/platform/index_failure.h"
#include "indexer/platform/text_utils.h"

MagicWrapper::MagicWrapper(const char* databasePath) {
  handle_ = magic_open(MAGIC_NONE);
  if (handle_ == nullptr) throw IndexFailure{"Failed to initialize MG module.", RUN_FAILED};
  // An empty path would make libmagic fall back to its default database.
  bool named = databasePath != nullptr && *databasePath != '\0';
  if (!named || magic_load(handle_, databasePath) != 0) {
    const char* text = named ? magic_error(handle_) : "no magic database path";
    error_ = text != nullptr ? text : "";
    magic_close(handle_);
    handle_ = nullptr;
    throw IndexFailure{"Error: Could not open .mg file for unknown file type analysis.",
                       RUN_FAILED};
  }
}

MagicWrapper::~MagicWrapper() {
  if (handle_ != nullptr) magic_close(handle_);
}

int32_t MagicWrapper::AnalyseBuffer(const void* bytes, size_t length, int32_t flags) {
  description_.clear();
  if (handle_ == nullptr) {
    error_ = "no magic database loaded";
    return -1;
  }
  magic_setflags(handle_, flags);
  const char* text = magic_buffer(handle_, bytes, length);
  if (text == nullptr) {
    const char* err = magic_error(handle_);
    error_ = err != nullptr ? err : "unknown libmagic error";
    return -1;
  }
  // libmagic's names for "no test matched".
  if (*text == '\0' || std::strcmp(text, "data") == 0 || std::strcmp(text, "empty") == 0) {
    return 0;
  }
  description_ = text;
  return 1;
}

const char* MagicWrapper::GetDescription() {
  for (char& c : description_) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) c = '?';
  }
  return description_.c_str();
}

namespace {

struct MagicRule {
  const char* needles[3];
  FileType type;
};

bool HasAny(const char* text, const char* const* needles) {
  for (int i = 0; i < 3 && needles[i] != nullptr; ++i) {
    if (std::strstr(text, needles[i]) != nullptr) return true;
  }
  return false;
}

// The descriptions libmagic gives for Office files of the OLE2 compound
// format all carry "Composite Document File V2 Document" and the creating
// application's name; a PowerPoint file names PowerPoint and must not fall
// into the Word rule below that matches "Microsoft Office".
bool IsCompoundPowerPoint(const char* text) {
  return StrStrIA(text, "document") != nullptr && std::strstr(text, "PowerPoint") != nullptr;
}

}  // namespace

FileType MapMagicDescription(const char* d) {
  if (d == nullptr) return FILETYPE_UNKNOWN_TEXT;
  static const MagicRule kBefore[] = {
      {{"MPEG ADTS, layer III", nullptr, nullptr}, FILETYPE_MP3},
      {{"GIF image data", "JPEG image data", "TIFF image data"}, FILETYPE_IMAGE},
      {{"PNG image", nullptr, nullptr}, FILETYPE_IMAGE},
      {{"PDF document", nullptr, nullptr}, FILETYPE_PDF},
      {{" AVI", " MPEG", "video:"}, FILETYPE_MEDIA},
  };
  for (const MagicRule& rule : kBefore) {
    if (HasAny(d, rule.needles)) return rule.type;
  }
  // MPEG program and video streams are described as "MPEG sequence, ..."
  // with no blank before "MPEG".
  if (std::strncmp(d, "MPEG sequence", 13) == 0) return FILETYPE_MEDIA;
  if (IsCompoundPowerPoint(d)) return FILETYPE_PPT;
  static const char* const kWord[3] = {"Microsoft Word", "Microsoft Office", "OLE 2 Compound"};
  if (StrStrIA(d, "document") != nullptr && HasAny(d, kWord)) return FILETYPE_DOC;
  static const MagicRule kAfter[] = {
      {{"Microsoft Excel", nullptr, nullptr}, FILETYPE_XLS},
      {{"WordPerfect document", nullptr, nullptr}, FILETYPE_WPD},
      {{"Macromedia Flash", nullptr, nullptr}, FILETYPE_SWF},
      {{"Rich Text Format data", nullptr, nullptr}, FILETYPE_RTF},
      {{"DjVu", nullptr, nullptr}, FILETYPE_DJVU},
      {{"executable", nullptr, nullptr}, FILETYPE_BINARY},
      {{"bitmap", nullptr, nullptr}, FILETYPE_FILENAME_ONLY},
      {{" text", nullptr, nullptr}, FILETYPE_TEXT},
  };
  for (const MagicRule& rule : kAfter) {
    if (HasAny(d, rule.needles)) return rule.type;
    // Analysed from a buffer, a program is an "ELF ... shared object"
    // (libmagic tells executables apart only from an open file).
    if (rule.type == FILETYPE_BINARY && std::strncmp(d, "ELF ", 4) == 0) return FILETYPE_BINARY;
  }
  return FILETYPE_UNKNOWN_TEXT;
}
