#include "indexer/acquire/file_scanning.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "indexer/acquire/converter_runner.h"
#include "indexer/acquire/exif_text.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/magic_typing.h"
#include "indexer/acquire/offline.h"
#include "indexer/acquire/page_prefetch.h"
#include "indexer/acquire/zip_archive.h"
#include "indexer/core/html_head.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_state.h"
#include "indexer/core/page_text.h"
#include "indexer/core/page_records.h"
#include "indexer/core/word_chars.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"
#include "indexer/platform/url_path.h"

namespace {

constexpr size_t kDescNameLimit = 255;
constexpr size_t kTitleLimit = 511;
constexpr int32_t kBinaryTestBytes = 20;
constexpr uint32_t kOwnerFileMaxSize = 200;

// Opens path with retry; on failure reports it (reason SKIP_OPEN_FAILED)
// and returns INVALID_HANDLE_VALUE.
FileHandle OpenForReading(const char* path) {
  int32_t error = 0;
  FileHandle file = CreateFileWithRetry(path, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr, &error);
  if (file == INVALID_HANDLE_VALUE) ReportOpenFailure(path, error);
  return file;
}

// Reads the open file whole into buffer (limit bytes of room) and ends it
// with a zero byte, when it is smaller than limit; closes it either way.
// size (optional) receives the file's size, got the number of bytes read.
bool ReadWholeBelow(FileHandle file, uint64_t limit, char* buffer, uint32_t* got,
                    uint64_t* size = nullptr) {
  const uint64_t bytes = Win32FileApi::GetFileSize(file);
  if (size != nullptr) *size = bytes;
  const bool fits = bytes < limit;
  if (fits) {
    *got = 0;
    Win32FileApi::ReadFile(file, buffer, static_cast<uint32_t>(bytes), got);
    buffer[*got] = '\0';
  }
  Win32FileApi::CloseHandle(file);
  return fits;
}

// Indexes a copy of text (the tokenizer may change what it reads) in title
// or description context; empty texts index nothing.
void IndexWordsOf(const char* text, int32_t weight, bool title) {
  if (text == nullptr || *text == '\0') return;
  std::string copy = text;
  if (title) {
    IndexTitleWords(&copy[0], copy.size(), weight);
  } else {
    IndexMetaWords(&copy[0], copy.size(), weight);
  }
}

void SetTitleIfEmpty(const char* text) {
  if (g_Page.title == nullptr || g_Page.title[0] != '\0') return;
  std::snprintf(g_Page.title, kTitleLimit + 1, "%s", text);
}

// The own name of a file or archive entry: the part after the last '#'
// when text follows it, else the last path component.
const char* OwnName(const char* name) {
  const char* hash = std::strrchr(name, '#');
  if (hash != nullptr && hash[1] != '\0') return hash + 1;
  return PathFindFileNameA(name);
}

// True when name has a .desc companion that UseDescFile would read.
bool HasDescFile(const char* name) {
  if (std::strlen(name) >= kDescNameLimit) return false;
  std::string desc = std::string(name) + ".desc";
  return Win32FileApi::PathFileExists(desc.c_str());
}

// The .desc companion of name: logged and scanned when it exists.
void UseDescFile(const char* name) {
  size_t length = std::strlen(name);
  if (length >= kDescNameLimit) {
    LogPrintf(LOG_WARNING, "Invalid .desc file (path or filename too long) for: %s", name);
    return;
  }
  char desc[kDescNameLimit + 6];
  std::snprintf(desc, sizeof desc, "%s.desc", name);
  if (!Win32FileApi::PathFileExists(desc)) return;
  LogPrintf(LOG_PLUGIN, "Using .desc file found for %s", name);
  ScanDescFile(desc);
}

// UTF-16 text (little-endian unless bigEndian) of bytes as UTF-8 into out
// (outSize bytes, zero-ended); the number of bytes written. Unpaired
// surrogates become U+FFFD.
size_t Utf16ToUtf8(const unsigned char* bytes, size_t length, bool bigEndian, char* out,
                   size_t outSize) {
  size_t n = 0;
  auto unit = [&](size_t i) -> uint32_t {
    return bigEndian ? (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1]
                     : (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i];
  };
  for (size_t i = 0; i + 1 < length;) {
    uint32_t cp = unit(i);
    i += 2;
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
      uint32_t low = unit(i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char encoded[4];
    size_t k = EncodeUtf8(cp, encoded);
    if (n + k + 1 > outSize) break;
    std::memcpy(out + n, encoded, k);
    n += k;
  }
  out[n] = '\0';
  return n;
}

// UTF-16 text as 8-bit text in the run's code page: characters the code
// page lacks become '?'.
size_t Utf16ToCodePage(const unsigned char* bytes, size_t length, bool bigEndian, char* out,
                       size_t outSize) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < length && n + 1 < outSize; i += 2) {
    uint32_t cp = bigEndian ? (static_cast<uint32_t>(bytes[i]) << 8) | bytes[i + 1]
                            : (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i];
    if (cp == 0) break;
    const wchar_t wide[2] = {static_cast<wchar_t>(cp), L'\0'};
    char narrow[8];
    // The result counts the terminator: 2 is one byte in the code page.
    int32_t k = WideCharToMultiByte(static_cast<uint32_t>(g_Config.Codepage), 0, wide, 1, narrow,
                                    sizeof narrow);
    out[n++] = (k == 2) ? narrow[0] : '?';
  }
  out[n] = '\0';
  return n;
}

// True when the bytes look like UTF-16LE text without a byte-order mark:
// the first units all have a non-zero low byte and a zero high byte.
bool LooksLikeUtf16Le(const unsigned char* bytes, size_t length) {
  if (length < 4 || (length & 1) != 0) return false;
  size_t units = length / 2 < 32 ? length / 2 : 32;
  for (size_t i = 0; i < units; ++i) {
    if (bytes[2 * i] == 0 || bytes[2 * i + 1] != 0) return false;
  }
  return true;
}

// Puts the text of the read buffer (size bytes) into the text buffer,
// without a byte-order mark and, for UTF-16, converted to the run's
// encoding; the text length.
size_t DecodeTextBuffer(uint32_t size) {
  const unsigned char* raw = reinterpret_cast<unsigned char*>(g_IndexSetup.readBuffer);
  char* text = g_IndexSetup.textBuffer;
  size_t room = g_IndexSetup.scanBufferSize;
  const int32_t skip = PlainTextStart(raw, size);
  if (skip < 0) {
    const bool be = raw[0] == 0xFE && raw[1] == 0xFF;
    const size_t mark = be || (raw[0] == 0xFF && raw[1] == 0xFE) ? 2 : 0;
    return g_Config.UseUTF8 ? Utf16ToUtf8(raw + mark, size - mark, be, text, room)
                            : Utf16ToCodePage(raw + mark, size - mark, be, text, room);
  }
  size_t length = size - static_cast<size_t>(skip);
  std::memcpy(text, raw + skip, length);
  text[length] = '\0';
  return length;
}

// True when the first bytes of text hold a control byte that no text file
// has (a separator of the tokenizer that is not white space). Bytes from
// 0x80 up are letters of the page's encoding and never decide.
bool LooksBinary(const char* text, size_t length, const char* joinChars) {
  size_t n = length < kBinaryTestBytes ? length : kBinaryTestBytes;
  for (size_t i = 0; i < n; ++i) {
    uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) continue;
    int32_t flags = 0;
    if (ClassifyWordChar(byte, &flags, joinChars) == WORDCHAR_SEPARATOR &&
        (flags & kWordCharSpaceFlag) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t PlainTextStart(const unsigned char* raw, size_t size) {
  const bool le = size >= 2 && raw[0] == 0xFF && raw[1] == 0xFE;
  const bool be = size >= 2 && raw[0] == 0xFE && raw[1] == 0xFF;
  if (le || be || LooksLikeUtf16Le(raw, size)) return -1;
  return size > 2 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF ? 3 : 0;
}

TextHeadFacts ExamineTextHead(char* text, size_t length, const char* joinChars, bool detached,
                              bool* invalidTag) {
  TextHeadFacts facts;
  char* headEnd = StrStrIA(text, "</head>");
  char saved = '\0';
  if (headEnd != nullptr) {
    saved = *headEnd;
    *headEnd = '\0';
  }
  char contentType[101];
  contentType[0] = '\0';
  const size_t headLength = std::strlen(text);
  const bool found =
      detached ? ExtractMetaContentDetached(text, headLength, "Content-Type", contentType,
                                            sizeof contentType, invalidTag)
               : ExtractMetaContent(text, headLength, "Content-Type", contentType,
                                    sizeof contentType, false);
  facts.declaresCharset = found && StrStrIA(contentType, "charset") != nullptr;
  if (headEnd != nullptr) *headEnd = saved;
  facts.hasHeadEnd = headEnd != nullptr;
  facts.looksBinary = LooksBinary(text, length, joinChars);
  return facts;
}

bool IsDescFileEnabled(int32_t type) {
  switch (type) {
    case FILETYPE_BINARY: return g_Config.BinUseDesc != 0;
    case FILETYPE_PDF: return g_Config.PluginPdfDescFile != 0;
    case FILETYPE_DOC: return g_Config.PluginDocDescFile != 0;
    case FILETYPE_XLS: return g_Config.PluginXlsDescFile != 0;
    case FILETYPE_PPT: return g_Config.PluginPptDescFile != 0;
    case FILETYPE_WPD: return g_Config.PluginWpdDescFile != 0;
    case FILETYPE_SWF: return g_Config.PluginSwfDescFile != 0;
    case FILETYPE_RTF: return g_Config.PluginRtfDescFile != 0;
    case FILETYPE_DJVU: return g_Config.PluginDjvuDescFile != 0;
    case FILETYPE_IMAGE: return g_Config.PluginImageDescFile != 0;
    case FILETYPE_MP3: return g_Config.PluginMp3DescFile != 0;
    case FILETYPE_DWF: return g_Config.PluginDwfDescFile != 0;
    case FILETYPE_OFFICE2007: return g_Config.PluginOfficeDescFile != 0;
    case FILETYPE_TORRENT: return g_Config.PluginBtDescFile != 0;
    case FILETYPE_MHT: return g_Config.PluginMhtDescFile != 0;
    case FILETYPE_ZIP: return g_Config.PluginZipDescFile != 0;
    default: return false;
  }
}

bool ScanDescFile(const char* descPath) {
  FileHandle file = OpenForReading(descPath);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint32_t got = 0;
  if (!ReadWholeBelow(file, g_Config.MaxFileSizeLimit, g_IndexSetup.readBuffer, &got)) {
    LogPrintf(LOG_ERROR,
              "Maximum file size limit reached for DESC file %s (check configuration settings)",
              descPath);
    SetSkipReason(SKIP_MAX_FILE_SIZE);
    return false;
  }
  // Parsed where it was read: the text buffer may hold a built-in reader's
  // page that is indexed after the companion.
  g_Stats.bytesScanned += got;
  g_Page.boost = 0;
  ParseHtmlHead(g_IndexSetup.readBuffer, got, false, false);
  IndexWordsOf(g_Page.keywords, g_Config.WordWeightKeywords, false);
  IndexWordsOf(g_Page.title, g_Config.WordWeightTitle, true);
  IndexWordsOf(g_Page.description, g_Config.WordWeightDesc, false);
  return true;
}

bool ReadDescFile(const char* descPath, char* out, uint32_t* count) {
  if (descPath == nullptr || out == nullptr || count == nullptr || *count == 0) return false;
  int32_t error = 0;
  FileHandle file = Win32FileApi::CreateFile(descPath, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    LogNamedSystemError("Error: Could not open file: %s (Error: %s)", descPath, error, LOG_ERROR);
    return false;
  }
  if (!ReadWholeBelow(file, *count, out, count)) {
    LogPrintf(LOG_ERROR, "File size limit reached for DESC file %s (check configuration settings)",
              descPath);
    return false;
  }
  return true;
}

bool CheckBinaryCRC(const char* path) {
  FileHandle file = Win32FileApi::CreateFile(path, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LogNamedSystemError("Error: CRC check failed to open file: %s (Error: %s)", path,
                        GetLastError(), LOG_ERROR);
    return true;  // a check that cannot be made never refuses the file
  }
  uint32_t got = 0;
  if (!ReadWholeBelow(file, g_Config.MaxFileSizeLimit, g_IndexSetup.readBuffer, &got)) {
    LogPrintf(LOG_ERROR,
              "CRC check skipped. Maximum file size limit exceeded by %s (check configuration "
              "settings)",
              path);
    return true;
  }
  if (CheckContentCRC(g_IndexSetup.readBuffer, got) == 0) {
    SetSkipReason(SKIP_DUPLICATE);
    return false;
  }
  return true;
}

bool IndexFileNameOnly(const char* name, const char* path, char* /*workBuffer*/,
                       const char* extension, int32_t type) {
  // The size first: a file that cannot be opened leaves no words behind.
  uint32_t size = GetFileSizeChecked(path);
  LogPrintf(LOG_INDEXED,
            (g_Config.BinExtractStrings && type == FILETYPE_BINARY)
                ? "Indexing extracted text from binary file %s"
                : "Indexing filename only for binary file %s",
            name);
  if (g_Config.BinUseDesc) UseDescFile(name);
  char own[kTitleLimit + 1];
  std::snprintf(own, sizeof own, "%s", OwnName(name));
  IndexWordsOf(own, g_Config.WordWeightFilename, false);
  SetTitleIfEmpty(own);
  if (g_Page.image[0] == '\0' && extension != nullptr) GetExtensionImageUrl(extension, g_Page.image);
  g_Page.file.fileSize = size;
  return true;
}

bool IndexConvertedText(char* text, size_t length, const char* name, int32_t type) {
  if (g_Stats.pagesProcessed.load() >= g_Config.MaxPagesLimit) {
    ReportMaxFilesReached();
    SetStopFlag(1);
    return false;
  }
  g_Page.boost = 0;
  bool indexed = IndexPageText(text, length, name, FILETYPE_HTML, type);
  SetStatus(0, STATUS_INDEXING, name);
  return indexed;
}

bool OfflineScanTextFile(const char* path, const char* name, bool converterOutput, int32_t type) {
  LogPrintf(LOG_PLUGIN, "OfflineScanTextFile %s", path);
  // A file prepared ahead is indexed from what its preparation read; any
  // other file is read here.
  PreparedFileLease prepared(converterOutput ? nullptr : TakePreparedFile(path, type));
  uint32_t got = 0;
  uint64_t size = 0;
  size_t length = 0;
  char* text = g_IndexSetup.textBuffer;
  TextHeadFacts head;
  if (prepared) {
    got = prepared->got;
    size = prepared->size;
    length = prepared->textLength;
    text = prepared->text.data();
    head = prepared->head;
  } else {
    FileHandle file = OpenForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool fits =
        ReadWholeBelow(file, g_Config.MaxFileSizeLimit, g_IndexSetup.readBuffer, &got, &size);
    if (!converterOutput) g_Page.file.fileSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    if (!fits) {
      LogPrintf(LOG_ERROR, "Maximum file size limit exceeded by %s (check configuration settings)",
                name);
      SetSkipReason(SKIP_MAX_FILE_SIZE);
      return false;
    }
    length = DecodeTextBuffer(got);
    // The head decides whether the file declares itself as a web page.
    head = ExamineTextHead(text, length, g_Config.WordJoinChars, false, nullptr);
  }
  if (prepared) g_Page.file.fileSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);

  char extension[kUrlExtensionSize];
  bool hasExtension = g_Config.CurrentMode != 1
                          ? GetFileExtension(name, extension, sizeof extension)
                          : GetUrlExtension(name, extension, sizeof extension);
  if (g_Config.CurrentMode != 1 && (g_Config.ScanNoExtension || type == FILETYPE_UNKNOWN_TEXT) &&
      (!hasExtension || type == FILETYPE_UNKNOWN_TEXT) && !head.hasHeadEnd &&
      !head.declaresCharset && head.looksBinary) {
    LogPrintf(LOG_WARNING,
              "File type is ambiguous or cannot be determined. Treating as binary file: %s", name);
    text[0] = '\0';
    return IndexFileNameOnly(name, path, nullptr, nullptr, type);
  }
  if (text[0] == '\0') {
    SetSkipNote(converterOutput ? "No text found"
                : got == 0      ? "File is empty"
                                : "No text found: the file begins with a zero byte");
    return false;
  }
  // exiftool's "Key: value" lines become the page of the image or media file.
  if (converterOutput && (type == FILETYPE_IMAGE || type == FILETYPE_MEDIA)) {
    ParseExifOutput(text, g_IndexSetup.scanBufferSize, &length, name, type);
  }
  if (g_Config.UseCRC && !converterOutput &&
      (prepared ? RememberContentCrc(prepared->fileCrc)
                : CheckContentCRC(g_IndexSetup.readBuffer, got)) == 0) {
    SetSkipReason(SKIP_DUPLICATE);
    LogMessage("Error:  CheckBinaryCRC failed", LOG_ERROR);
    return false;
  }
  LogMessage("OfflineScanTextFile - ScanFileText", LOG_PLUGIN);
  if (prepared) {
    return IndexPageText(text, length, name, type, 0, &prepared->page, g_IndexSetup.textBuffer);
  }
  return IndexPageText(text, length, name, type, 0);
}

namespace {

// Binary types that only a converter or built-in reader could read: with
// none installed the file is indexed by its name, never read as text.
bool IsReadableAsText(int32_t type) {
  return type == FILETYPE_HTML || type == FILETYPE_TEXT || type == FILETYPE_UNKNOWN_TEXT;
}

ZipArchiveReader g_ZipReader = ScanZipArchive;

// The size of a converter's output file; 0 when there is none.
uint64_t OutputSize(const char* path) {
  FileHandle file = Win32FileApi::CreateFile(path, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint64_t size = Win32FileApi::GetFileSize(file);
  Win32FileApi::CloseHandle(file);
  return size;
}

}  // namespace

void SetZipArchiveReader(ZipArchiveReader reader) { g_ZipReader = reader; }

bool ScanFile(const char* path, time_t* modified, int32_t* typeInOut, const char* displayName,
              int32_t sourceKind) {
  const char* name = displayName != nullptr ? displayName : path;
  const bool localFile = sourceKind == kSourceLocalFile;
  char extension[kUrlExtensionSize];
  bool hasExtension = localFile ? GetFileExtension(name, extension, sizeof extension)
                                : GetUrlExtension(name, extension, sizeof extension);
  if (!IsFileNameAllowed(name, localFile)) return false;
  // Only regular files are opened: opening a named pipe waits for a writer
  // for ever, and a device may never end.
  if (const char* kind = NonRegularFileKind(path)) {
    SetSkipNote(kind);
    throw PageRefused();
  }
  SetStatus(0, STATUS_INDEXING, name);

  int32_t type = typeInOut != nullptr ? *typeInOut : FILETYPE_UNKNOWN_TEXT;
  if (type == FILETYPE_UNKNOWN_TEXT) {
    type = hasExtension ? GetExtensionFileType(extension) : FILETYPE_UNKNOWN_TEXT;
    if (type == FILETYPE_UNKNOWN_TEXT && g_Config.ScanUnknownExtensions) {
      type = IdentifyUnknownFileType(path);
      // A typing that could not open the file leaves no reason behind for
      // the scan below, which reports its own failures.
      SetSkipReason(SKIP_NONE);
    }
    if (typeInOut != nullptr) *typeInOut = type;
  }
  const char* ext = hasExtension ? extension : nullptr;

  bool converted = false;
  if (!IsFileTypeSupported(type)) {
    if (IsReadableAsText(type)) {
      if (!OfflineScanTextFile(path, name, false, type)) throw PageRefused();
    } else {
      IndexFileNameOnly(name, path, nullptr, ext, type);
    }
  } else {
    bool convert = true;
    if (type == FILETYPE_IMAGE) {
      uint32_t size = g_Page.file.fileSize != 0 ? g_Page.file.fileSize : GetFileSizeChecked(path);
      if (size < static_cast<uint32_t>(g_Config.PluginImgMinFileSize) * 1024u) {
        SetSkipReason(SKIP_IMAGE_TOO_SMALL);
        throw PageRefused();
      }
    }
    if (type == FILETYPE_DOC) {
      const char* own = PathFindFileNameA(name);
      if (std::strlen(own) > 2 && own[0] == '~' && own[1] == '$' &&
          GetFileSizeChecked(path) < kOwnerFileMaxSize) {
        convert = false;
      }
    }
    if (convert && g_Config.UseCRC && !CheckBinaryCRC(path)) {
      SetSkipReason(SKIP_DUPLICATE);
      throw PageRefused();
    }
    // The .desc companion is read only once the conversion has succeeded or
    // the file falls back to its name, so a refused file leaves no words
    // behind.
    const bool useDesc = IsDescFileEnabled(type);
    bool zip = type == FILETYPE_ZIP;
    bool textIndexed = false;
    if (zip) {
      convert = false;
      if (g_Config.PluginZipExtract && g_ZipReader != nullptr) {
        LogPrintf(LOG_PLUGIN, "Processing ZIP file %s", name);
        char error[512];
        error[0] = '\0';
        if (!g_ZipReader(path, name, g_IndexSetup.zipOut, sourceKind, error, sizeof error) &&
            error[0] != '\0') {
          LogPrintf(LOG_ERROR, "[ZIP processing] %s (%s)", error, path);
        }
      }
      // After the entries, which are pages of their own: the companion's
      // words belong to the archive's page.
      if (useDesc) UseDescFile(name);
    } else if (convert) {
      bool ok = ConvertToText(path, g_IndexSetup.pluginOut, name, type);
      const bool builtIn = type == FILETYPE_MP3 || type == FILETYPE_TORRENT;
      if (ok && !builtIn && OutputSize(g_IndexSetup.pluginOut) == 0) {
        DeleteFileA(g_IndexSetup.pluginOut);
        SetSkipNote("No text found");
        throw PageRefused();
      }
      if (ok) {
        LogPrintf(LOG_PLUGIN, "Convert to text succeeded %s", name);
        converted = true;
        if (useDesc) UseDescFile(name);
        if (builtIn) {
          textIndexed = true;
          if (!IndexConvertedText(g_IndexSetup.textBuffer, g_IndexSetup.scanBufferSize, name, type)) {
            LogPrintf(LOG_ERROR, "Failed to scan file: %s", name);
          }
        }
      } else if (type == FILETYPE_IMAGE || type == FILETYPE_MP3 || type == FILETYPE_MEDIA ||
                 (GetSkipReason() == SKIP_PDF_PROTECTED && type == FILETYPE_PDF && useDesc &&
                  HasDescFile(name))) {
        convert = false;
      } else {
        // A file that could not be opened or whose text is too large keeps
        // that reason.
        SkipReason reason = GetSkipReason();
        if (reason != SKIP_OPEN_FAILED && reason != SKIP_MAX_FILE_SIZE) {
          SetSkipReason(SKIP_PLUGIN_FAILED);
        }
        throw PageRefused();
      }
    }
    if (!convert && !zip && useDesc) UseDescFile(name);
    if (!convert && !zip) {
      LogPrintf(LOG_INDEXED, "Indexing filename only for %s", name);
      if (g_Page.image[0] == '\0') FindPageImage(g_Page.image, type, name, ext);
      if (g_Page.file.fileSize == 0) g_Page.file.fileSize = GetFileSizeChecked(path);
    } else if (converted) {
      LogMessage("Scan plugin output", LOG_PLUGIN);
      if (!textIndexed) {
        LogMessage("OfflineScanTextFile", LOG_PLUGIN);
        bool ok = OfflineScanTextFile(g_IndexSetup.pluginOut, name, true, type);
        if (!DeleteFileA(g_IndexSetup.pluginOut)) {
          LogMessage("Failed to delete temporary plugin output file", LOG_WARNING);
        }
        if (!ok) throw PageRefused();
      }
    }
    if (g_Page.title[0] == '\0') {
      if (g_Config.CurrentMode != 1) SetTitleIfEmpty(OwnName(name));
      SetTitleIfEmpty(PathFindFileNameA(name));
      if (g_Config.IndexFilename && !converted) {
        IndexWordsOf(g_Page.title, g_Config.WordWeightFilename, true);
      }
    }
    if (zip) return true;
  }
  GetFileModifiedTime(path, modified);
  IndexTitleAndDescription(type, name, nullptr, converted);
  return true;
}
