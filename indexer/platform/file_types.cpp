/*
 * Maps MIME types and file name extensions to FileType codes, and codes to display names and usual
 * extensions, by means of fixed tables and comparisons without regard to case. It also answers
 * whether a type can be read, from FileTypeSupport and at most one probe that is put off until its
 * type is asked for. SetFileTypeSupportProbe stores the probe, and the first IsFileTypeSupported
 * call for that type runs it and records a success in the table. The mutex serialises setting and
 * running the probe, while the atomic flag lets other queries pass without locking.
 */
#include "indexer/platform/file_types.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "indexer/platform/text_utils.h"

uint8_t FileTypeSupport[kFileTypeCodeCount];

namespace {

// The pending support probe: written while one thread sets up, read by any.
std::mutex g_ProbeMutex;
// Set last when a probe is stored and cleared last when it has run, so a thread that reads it with
// acquire also sees the data written before.
std::atomic<bool> g_ProbePending{false};
int32_t g_ProbeType = -1;
bool (*g_Probe)() = nullptr;

// The flag is tested again under the lock, because another thread may have finished the probe
// while this one waited. The probe runs with the mutex held, so it must not ask
// IsFileTypeSupported about its own type or set a new probe: either would lock the mutex twice.
void RunPendingProbe() {
  std::lock_guard<std::mutex> lock(g_ProbeMutex);
  if (!g_ProbePending.load(std::memory_order_relaxed)) return;
  // A probe that returns false leaves the byte as it was.
  if (g_Probe()) FileTypeSupport[g_ProbeType] = 1;
  // Cleared only after the byte is written; a thread that sees false here therefore also reads the
  // result.
  g_ProbePending.store(false, std::memory_order_release);
}

// Compares whole tokens, so "vnd.ms-excel" does not match "vnd.ms-excel.sheet.macroEnabled.12".
bool EqualsAny(const char* token, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (_stricmp(token, name) == 0) return true;
  }
  return false;
}

const char* const kOfficeOpenXmlTypes[] = {
    "vnd.openxmlformats-officedocument.wordprocessingml.document",
    "vnd.openxmlformats-officedocument.wordprocessingml.template",
    "vnd.openxmlformats-officedocument.presentationml.template",
    "vnd.openxmlformats-officedocument.presentationml.slideshow",
    "vnd.openxmlformats-officedocument.presentationml.presentation",
    "vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "vnd.openxmlformats-officedocument.spreadsheetml.template",
    "vnd.openxmlformats-officedocument.presentationml.slide",
    "vnd.ms-word.document.macroEnabled.12",
    "vnd.ms-word.template.macroEnabled.12",
    "vnd.ms-powerpoint.template.macroEnabled.12",
    "vnd.ms-powerpoint.addin.macroEnabled.12",
    "vnd.ms-powerpoint.slideshow.macroEnabled.12",
    "vnd.ms-powerpoint.presentation.macroEnabled.12",
    "vnd.ms-excel.addin.macroEnabled.12",
    "vnd.ms-excel.sheet.binary.macroEnabled.12",
    "vnd.ms-excel.sheet.macroEnabled.12",
    "vnd.ms-excel.template.macroEnabled.12",
};

// Takes the part after "application/", or null when there was none. A name in no list, such as
// "octet-stream", ends as FILETYPE_UNKNOWN_TEXT.
FileType ApplicationType(const char* sub) {
  if (sub == nullptr) return FILETYPE_UNKNOWN_TEXT;
  if (EqualsAny(sub, {"pdf", "x-pdf"})) return FILETYPE_PDF;
  if (EqualsAny(sub, {"msword"})) return FILETYPE_DOC;
  if (EqualsAny(sub, {"mspowerpoint", "vnd.ms-powerpoint", "ms-powerpoint"})) return FILETYPE_PPT;
  if (EqualsAny(sub, {"vnd.ms-excel", "x-msexcel", "ms-excel"})) return FILETYPE_XLS;
  if (EqualsAny(sub, {"vnd.wordperfect", "wordperfect5.1"})) return FILETYPE_WPD;
  if (EqualsAny(sub, {"x-director", "x-shockwave-flash"})) return FILETYPE_SWF;
  if (EqualsAny(sub, {"rtf"})) return FILETYPE_RTF;
  if (EqualsAny(sub, {"x-bittorrent"})) return FILETYPE_TORRENT;
  for (const char* name : kOfficeOpenXmlTypes) {
    if (_stricmp(sub, name) == 0) return FILETYPE_OFFICE2007;
  }
  if (EqualsAny(sub, {"vnd.oasis.opendocument.text"})) return FILETYPE_ODT;
  if (EqualsAny(sub, {"zip", "x-zip-compressed"})) return FILETYPE_ZIP;
  if (EqualsAny(sub, {"x-msdownload"})) return FILETYPE_BINARY;
  // These say how the data is packed or encoded but not which document type it is, so the decision
  // is left to the file name.
  if (EqualsAny(sub, {"base64", "macbinhex40", "x-compressed", "x-gzip-compressed", "java"}))
    return FILETYPE_UNSUPPORTED;
  return FILETYPE_UNKNOWN_TEXT;
}

// Exactly one blank goes between two extensions. A list written as several string literals needs
// that blank at the end of each piece, or the extensions on both sides of the break merge into
// one.
struct ExtensionRow {
  FileType type;
  const char* extensions;  // blank-separated, each with its dot
};

// The first matching row wins.
const ExtensionRow kExtensionRows[] = {
    {FILETYPE_HTML, ".html .htm .shtml .shtm .xml .xhtml .php .php3 .asp .aspx .cfm .pl .cgi"},
    {FILETYPE_TEXT, ".txt .text .nfo .js .dat"},
    {FILETYPE_OFFICE2007, ".docx .pptx .ppsx .dotx .xlsx"},
    {FILETYPE_DOC, ".doc .dot"},
    {FILETYPE_PDF, ".pdf"},
    {FILETYPE_PPT, ".ppt .pps .pot"},
    {FILETYPE_XLS, ".xls .xlt"},
    {FILETYPE_WPD, ".wpd"},
    {FILETYPE_SWF, ".swf"},
    {FILETYPE_RTF, ".rtf"},
    {FILETYPE_DJVU, ".djvu"},
    {FILETYPE_IMAGE, ".jpg .jpeg .jpe .gif .tiff .tif .png"},
    {FILETYPE_MP3, ".mp3"},
    {FILETYPE_DWF, ".dwf"},
    {FILETYPE_ODT, ".odt .sxw .ods .odp"},
    {FILETYPE_TORRENT, ".torrent"},
    {FILETYPE_MHT, ".mht"},
    {FILETYPE_ZIP, ".zip"},
    {FILETYPE_PST, ".pst .msg .eml"},
    {FILETYPE_MBOX, ".mbox .mbx"},
    {FILETYPE_MSF, ".msf"},
    {FILETYPE_DBX, ".dbx"},
    {FILETYPE_MEDIA,
     ".avi .wmv .mpg .mpeg .rmv .rmvb .flv .mov .qt .wav .3fr .acr .afm .acfm .amfm .ai .ait "
     ".aiff .aif .aifc .ape .arw .asf .dib .btf .cos .dcp .dcr .divx .dng .fla .f4a .f4b .f4p "
     ".f4v .flac .fpx .hdp .wdp .itc .m4ts .mts .m2t .m4a .m4b .m4p .m4v .mef .mie .miff .mif "
     ".mka .mkv .mks .mpc .ogg .psd .psb .psp .pspimage .ra .vob .xcf .bmp"},
    {FILETYPE_BINARY, ".exe .dgn .wma .tar .gz .cab .rar .bz2 .jar .lzo .cat .chm .hlp"},
};

// Looks for a whole word. The lengths are compared first, so ".htm" passes over ".html" (5
// characters against 4) and matches the next word, and ".doc" is not found in ".docx".
bool ListHoldsWord(const char* list, const char* word, size_t wordLength) {
  const char* p = list;
  while (*p != '\0') {
    const char* end = std::strchr(p, ' ');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length == wordLength && _strnicmp(p, word, length) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

}  // namespace

FileType GetFileTypeFromMime(const char* mime) {
  if (mime == nullptr) return FILETYPE_UNKNOWN_TEXT;
  // Split a copy at ' ', '/', ';' and LF (and CR and TAB, which a header
  // line may carry); empty pieces are no tokens.
  std::vector<std::string> tokens;
  std::string current;
  // Stops after two tokens, so parameters are never looked at: in "text/html; charset=utf-8" the
  // '/' completes "text", the ';' completes "html", and the loop ends there.
  for (const char* p = mime; tokens.size() < 2; ++p) {
    char c = *p;
    if (c == '\0' || c == ' ' || c == '/' || c == ';' || c == '\n' || c == '\r' || c == '\t') {
      // Skipping empty pieces lets leading or doubled separators pass: " text / html" gives the
      // same two tokens as "text/html".
      if (!current.empty()) tokens.push_back(current);
      current.clear();
      // The end of the text completes the last token like any separator, and the loop must leave
      // here before p moves past the terminator.
      if (c == '\0') break;
    } else {
      current += c;
    }
  }
  if (tokens.empty()) return FILETYPE_UNKNOWN_TEXT;
  const char* first = tokens[0].c_str();
  // Null when the text has a main type only; each branch below must deal with that before
  // comparing.
  const char* sub = tokens.size() > 1 ? tokens[1].c_str() : nullptr;

  if (_stricmp(first, "text") == 0) {
    if (sub == nullptr) return FILETYPE_UNKNOWN_TEXT;
    if (EqualsAny(sub, {"html", "xml"})) return FILETYPE_HTML;
    if (EqualsAny(sub, {"plain"})) return FILETYPE_TEXT;
    if (EqualsAny(sub, {"rtf", "richtext"})) return FILETYPE_RTF;
    if (EqualsAny(sub, {"mht"})) return FILETYPE_MHT;
    return FILETYPE_UNKNOWN_TEXT;
  }
  if (_stricmp(first, "image") == 0) {
    // A bare "image" is taken as an image, whereas a bare "text" stays unknown.
    if (sub == nullptr) return FILETYPE_IMAGE;
    if (EqualsAny(sub, {"jpeg", "gif", "png", "x-png", "tiff"})) return FILETYPE_IMAGE;
    if (EqualsAny(sub, {"vnd.djvu"})) return FILETYPE_DJVU;
    return FILETYPE_UNKNOWN_TEXT;
  }
  if (_stricmp(first, "audio") == 0) {
    if (sub != nullptr && EqualsAny(sub, {"mpeg", "mpeg3", "mp3"})) return FILETYPE_MP3;
    // Other audio types, and a bare "audio", are left to the file name.
    return FILETYPE_UNSUPPORTED;
  }
  if (_stricmp(first, "drawing") == 0) {
    if (sub == nullptr) return FILETYPE_UNSUPPORTED;
    return _stricmp(sub, "x-dwf") == 0 ? FILETYPE_DWF : FILETYPE_UNKNOWN_TEXT;
  }
  if (_stricmp(first, "model") == 0) {
    if (sub == nullptr) return FILETYPE_UNSUPPORTED;
    return _stricmp(sub, "vnd.dwf") == 0 ? FILETYPE_DWF : FILETYPE_UNKNOWN_TEXT;
  }
  if (_stricmp(first, "multipart") == 0) return FILETYPE_UNKNOWN_TEXT;
  if (_stricmp(first, "video") == 0) return FILETYPE_UNSUPPORTED;
  if (_stricmp(first, "application") == 0) return ApplicationType(sub);
  return FILETYPE_UNKNOWN_TEXT;
}

FileType GetFileTypeFromExtension(const char* extension) {
  if (extension == nullptr || extension[0] != '.') return FILETYPE_UNKNOWN_TEXT;
  // The length includes the dot, as do the words in the table. A lone "." matches nothing and ends
  // as unknown.
  size_t length = std::strlen(extension);
  for (const ExtensionRow& row : kExtensionRows) {
    if (ListHoldsWord(row.extensions, extension, length)) return row.type;
  }
  return FILETYPE_UNKNOWN_TEXT;
}

bool IsEmailArchiveType(int32_t type) {
  return type == FILETYPE_PST || type == FILETYPE_MBOX || type == FILETYPE_DBX ||
         type == FILETYPE_MSF;
}

bool GetFileTypeName(int32_t type, char* buffer) {
  // Indexed by the type code, so the order must follow FileType from 0 (HTML) to 18 (ZIP). The
  // longest name the function writes is "Binary file (filename only)", whose 27 characters and
  // terminator fill kFileTypeNameSize exactly.
  static const char* const kNames[] = {
      "HTML text",          "Plain text",          "Unknown type",         "Unknown binary file",
      "Word document",      "Acrobat document",    "Powerpoint presentation", "Excel spreadsheet",
      "WordPerfect document", "Shockwave Flash",   "Rich Text Format",     "DjVu document",
      "Image file",         "MP3 audio",           "DWF/CAD file",         "Office 2007 file",
      "BitTorrent file",    "MHT file",            "ZIP archive",
  };
  if (buffer == nullptr) return false;
  const char* name = nullptr;
  if (type >= 0 && type <= FILETYPE_ZIP) {
    name = kNames[type];
  } else if (type == FILETYPE_PST) {
    name = "Outlook email archive";
  } else if (type == FILETYPE_MBOX) {
    name = "Mbox email archive";
  } else if (type == FILETYPE_FILENAME_ONLY) {
    name = "Binary file (filename only)";
  }
  // A code without a name, for example 19 (FILETYPE_MEDIA), still leaves a usable text in buffer;
  // only the result tells the caller that it is a substitute.
  std::strcpy(buffer, name != nullptr ? name : "Unknown");
  return name != nullptr;
}

bool IsFileTypeSupported(int32_t type) {
  // Read by the engine's own readers, whatever converters are installed.
  if (type == FILETYPE_MP3 || type == FILETYPE_ZIP) return true;
  // Must come before the table is read, because type is used as the index.
  if (type < 0 || type >= kFileTypeCodeCount) return false;
  // The flag is read before g_ProbeType, since its acquire load is what makes the stored type
  // visible. Queries about other types do not start the probe.
  if (g_ProbePending.load(std::memory_order_acquire) && type == g_ProbeType) RunPendingProbe();
  return FileTypeSupport[type] != 0;
}

void SetFileTypeSupportProbe(int32_t type, bool (*probe)()) {
  std::lock_guard<std::mutex> lock(g_ProbeMutex);
  // An unusable type is treated like a null probe, so g_ProbeType is a valid index whenever the
  // flag is set.
  const bool pending = probe != nullptr && type >= 0 && type < kFileTypeCodeCount;
  g_ProbeType = pending ? type : -1;
  g_Probe = pending ? probe : nullptr;
  g_ProbePending.store(pending, std::memory_order_release);
}

bool GetDefaultExtension(int32_t type, char* buffer) {
  const char* extension = nullptr;
  switch (type) {
    case FILETYPE_DOC: extension = ".doc"; break;
    case FILETYPE_PDF: extension = ".pdf"; break;
    case FILETYPE_PPT: extension = ".ppt"; break;
    case FILETYPE_XLS: extension = ".xls"; break;
    case FILETYPE_WPD: extension = ".wpd"; break;
    case FILETYPE_SWF: extension = ".swf"; break;
    case FILETYPE_RTF: extension = ".rtf"; break;
    case FILETYPE_DJVU: extension = ".djvu"; break;
    case FILETYPE_MP3: extension = ".mp3"; break;
    case FILETYPE_DWF: extension = ".dwf"; break;
    default: return false;
  }
  // The longest extension, ".djvu", takes 6 bytes with its terminator.
  if (buffer == nullptr) return false;
  std::strcpy(buffer, extension);
  return true;
}
