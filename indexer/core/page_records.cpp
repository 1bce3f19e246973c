/*
 * Turns the current page's values into a data line and an info record, and offers the helpers that
 * settle its categories and image beforehand. The data line is written first, since the binary
 * info record stores the offset it returns. Both writers branch on the output form: JavaScript
 * items are grouped into arrays of limited length, while the other forms get an escaped text line
 * and a packed record. The sizes and counts in g_IndexRun must follow what was really written,
 * because offsets derive from them. A failed write sets g_IndexRun.writeFailed and does not stop
 * the caller.
 */
#include "indexer/core/page_records.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "indexer/core/index_format.h"
#include "indexer/core/index_run.h"
#include "indexer/core/page_state.h"
#include "indexer/core/str_array.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/shared_text.h"
#include "indexer/platform/text_utils.h"

namespace {

constexpr size_t kUrlBufferSize = kPageUrlMaxLen + 1;
ThumbnailResolver g_ThumbnailResolver = nullptr;

// Logs the first write failure of an index file and marks the run failed.
void ReportWriteFailure(const char* fileName) {
  // The flag doubles as the memory that a failure was logged, so a full disk gives one log line
  // here instead of one per page.
  if (!g_IndexRun.writeFailed) {
    LogPrintf(LOG_ERROR, "Unable to write to %s (disk full or file not writable)", fileName);
  }
  g_IndexRun.writeFailed = true;
}

// Copies text into out (size bytes) and applies the link rewrite.
void CopyRewrittenUrl(const char* text, char* out, size_t size) {
  std::strncpy(out, text != nullptr ? text : "", size - 1);
  // strncpy leaves no terminator when the text fills the room, so the last byte is set by hand
  // before ReplaceString reads the string.
  out[size - 1] = '\0';
  if (g_Config.RewriteLinks && g_Config.RewriteFind[0] != '\0') {
    ReplaceString(g_Config.RewriteFind, g_Config.RewriteWith, out, false, size - 1);
  }
}

// Keeps the script well formed through jsPageDataItems, the number of items in the open array. A
// full array is closed and the next one opened before the item is written; the count then restarts
// at 0, which also suppresses the comma in front of the first item.
void WriteJsPageDataItem(const char* url, const char* title, const char* description,
                         const char* image) {
  FILE* file = g_IndexRun.pageData;
  if (g_IndexRun.jsPageDataItems >= kJsItemsPerArray) {
    std::fputs(kJsArrayEnd, file);
    std::fprintf(file, kJsPageDataNextFormat, g_IndexRun.jsPageDataArrays++);
    g_IndexRun.jsPageDataItems = 0;
  }
  if (g_IndexRun.jsPageDataItems > 0) std::fputs(",\n", file);
  const char* fields[4] = {url, title, description, image};
  std::fputc('[', file);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) std::fputc(',', file);
    std::fputc('"', file);
    WriteScriptString(file, fields[i], false, false);
    std::fputc('"', file);
  }
  std::fputc(']', file);
  ++g_IndexRun.jsPageDataItems;
  if (std::ferror(file)) ReportWriteFailure(kPageDataTempName);
}

// Bytes a meta value takes in the binary record.
size_t MetaValueSize(const MetaFieldNode& field, bool dropValues) {
  // These sizes must match what PutMetaValue writes, byte for byte: the record's size field and
  // the length of the write come from here, before any value is packed.
  bool none = dropValues || field.Unset;
  switch (field.Type) {
    case METAFIELD_TEXT: {
      if (none) return 1;
      size_t length = std::strlen(field.TextValue);
      // One length byte, then the text: "blue" takes 5 bytes, and a longer text is counted only up
      // to kMetaTextMaxLen.
      return 1 + (length > static_cast<size_t>(kMetaTextMaxLen) ? kMetaTextMaxLen : length);
    }
    case METAFIELD_DROPDOWN:
      return 1;
    case METAFIELD_MULTICHOICE: {
      if (none) return 1;
      uint32_t count = field.SelectedCount;
      return 1 + (count > static_cast<uint32_t>(kMaxDropdownItems) ? kMaxDropdownItems : count);
    }
    default:  // numeric and money
      return 4;
  }
}

// Packs one value at out and returns the position after it, so the caller can chain the fields.
// Texts and multiple choices start with a count byte, which is 0 for no value; the other types
// have a fixed width and need a reserved marker instead. The limits applied here are the same as
// in MetaValueSize.
uint8_t* PutMetaValue(uint8_t* out, const MetaFieldNode& field, bool dropValues) {
  bool none = dropValues || field.Unset;
  switch (field.Type) {
    case METAFIELD_TEXT: {
      size_t length = none ? 0 : std::strlen(field.TextValue);
      if (length > static_cast<size_t>(kMetaTextMaxLen)) length = kMetaTextMaxLen;
      *out++ = static_cast<uint8_t>(length);
      std::memcpy(out, field.TextValue, length);
      return out + length;
    }
    case METAFIELD_DROPDOWN:
      *out++ = none ? kMetaNoOption : static_cast<uint8_t>(field.Number);
      return out;
    case METAFIELD_MULTICHOICE: {
      uint32_t count = none ? 0 : field.SelectedCount;
      if (count > static_cast<uint32_t>(kMaxDropdownItems)) count = kMaxDropdownItems;
      *out++ = static_cast<uint8_t>(count);
      for (uint32_t i = 0; i < count; ++i) *out++ = static_cast<uint8_t>(field.Selected[i]);
      return out;
    }
    default:
      PackInteger(none ? kMetaNoValue32 : field.Number, out, 4);
      return out + 4;
  }
}

// Marks the fields as unset as well as emptying them, because the writers look at Unset first;
// without this a page lacking a value would inherit that of the page before it.
void ResetMetaFields() {
  if (g_Config.MetaFields == nullptr) return;
  for (MetaFieldNode* field = g_Config.MetaFields->First; field != nullptr; field = field->Next) {
    field->Unset = 1;
    field->TextValue[0] = '\0';
    field->Number = 0;
    field->SelectedCount = 0;
  }
}

// Appends text for a double-quoted script string: '"' and '\' escaped.
void AppendScriptQuoted(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  out += '"';
}

// Builds the complete item as a string first, then adds it to the array in one call, opening a new
// script array beforehand when the current one is full. Fields without a value become null, so a
// value's position in the item still tells which field it belongs to.
void WriteJsPageInfoItem(uint32_t fileSize, int64_t date, int32_t boost, const char* categoryFlags,
                         int32_t fileType) {
  StrArray* array = g_IndexRun.jsPageInfo;
  if (array == nullptr) return;
  std::string item;
  item.reserve(256);
  char number[64];
  // A date that is not displayed or used for sorting is written as 0, the same as a missing one;
  // the size is likewise 0 unless it is displayed.
  int64_t shownDate = (g_Config.DisplayDate || g_Config.UseDateTime) && date >= 0 ? date : 0;
  uint32_t shownSize = g_Config.DisplayFilesize ? fileSize : 0;
  std::snprintf(number, sizeof number, "[%" PRId64 ",%u,%d,%d", shownDate, shownSize,
                StoredPageBoost(boost), fileType);
  item += number;
  if (g_Config.UseCats) {
    item += ",\"";
    // The string has numCats characters even when the page has no flags: with three categories and
    // null flags it is "000".
    for (int32_t i = 0; i < g_IndexRun.numCats; ++i) {
      item += (categoryFlags != nullptr && categoryFlags[i] == '1') ? '1' : '0';
    }
    item += '"';
  } else {
    item += ",null";
  }
  if (g_Config.MetaFields != nullptr) {
    for (const MetaFieldNode* field = g_Config.MetaFields->First; field != nullptr;
         field = field->Next) {
      if (field->Unset) {
        item += ",null";
      } else if (field->Type == METAFIELD_TEXT) {
        item += ',';
        AppendScriptQuoted(item, field->TextValue);
      } else if (field->Type == METAFIELD_MULTICHOICE) {
        if (field->SelectedCount == 0) {
          item += ",null";
          // Goes straight to the next field, so an empty choice is written as null and not as an
          // empty array.
          continue;
        }
        item += ",[";
        uint32_t count = field->SelectedCount;
        if (count > static_cast<uint32_t>(kMaxDropdownItems)) count = kMaxDropdownItems;
        for (uint32_t i = 0; i < count; ++i) {
          // The comma depends on the index: options 2 and 5 come out as ",[2,5]".
          std::snprintf(number, sizeof number, i == 0 ? "%u" : ",%u", field->Selected[i]);
          item += number;
        }
        item += ']';
      } else {
        std::snprintf(number, sizeof number, ",%u", field->Number);
        item += number;
      }
    }
  }
  item += ']';
  bool ok = true;
  if (g_IndexRun.jsPageInfoItems >= kJsItemsPerArray) {
    std::snprintf(number, sizeof number, kJsPageInfoNextFormat, g_IndexRun.jsPageInfoArrays++);
    ok = array->AddItem(number, true);
    g_IndexRun.jsPageInfoItems = 0;
  }
  // The item is not tried when the line that opens its array could not be added, as it would then
  // land in the wrong array.
  if (ok) ok = array->AddItem(item.c_str(), true);
  if (!ok) {
    LogPrintf(LOG_ERROR, "Unable to write to %s", kPageInfoTempName);
    g_IndexRun.writeFailed = true;
  }
  ++g_IndexRun.jsPageInfoItems;
}

}  // namespace

size_t CutTextAtCharBoundary(char* text, size_t maxBytes, bool utf8) {
  size_t length = std::strlen(text);
  if (length <= maxBytes) return length;
  size_t cut = maxBytes;
  // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). Cutting the
  // bytes 61 C3 A9 to 2 starts at A9, moves to C3 and stops there, leaving only 61 and no half
  // character.
  if (utf8) {
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  text[cut] = '\0';
  return cut;
}

size_t CopyTextAtCharBoundary(char* out, size_t size, const char* text, bool utf8) {
  if (out == nullptr || size == 0) return 0;
  if (text == nullptr) {
    out[0] = '\0';
    return 0;
  }
  // Reads at most size bytes, so a very long text is not scanned to its end. A result equal to
  // size means that text and terminator do not fit, and the copy must be cut.
  size_t length = strnlen(text, size);
  size_t cut = length < size ? length : size - 1;
  if (length >= size && utf8) {
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::memcpy(out, text, cut);
  out[cut] = '\0';
  return cut;
}

// Collects the output in a local chunk to save file calls. The total counts bytes after escaping,
// as fwrite reports them, because the caller adds it to the offset of the next page's line.
size_t WriteEntityEscaped(FILE* file, const char* text) {
  if (file == nullptr || text == nullptr) return 0;
  char chunk[1024];
  size_t used = 0;
  size_t total = 0;
  // In UTF-8 text 0x90 is a continuation byte (Cyrillic among others), not
  // the 8-bit quotation mark that the entity stands for.
  const bool utf8 = g_Config.UseUTF8 != 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Flushes while there is still room for the longest entity, 16 bytes, so neither branch below
    // has to check the space again.
    if (used + 16 > sizeof chunk) {
      total += std::fwrite(chunk, 1, used, file);
      used = 0;
    }
    char entity[16];
    // Passed in as the room in entity and read back as the number of bytes to copy.
    int32_t entitySize = sizeof entity;
    if (!(utf8 && static_cast<uint8_t>(*p) == 0x90) && CharToEntity(*p, entity, &entitySize)) {
      std::memcpy(chunk + used, entity, static_cast<size_t>(entitySize));
      used += static_cast<size_t>(entitySize);
    } else if (*p == '\n' || *p == '\r') {
      chunk[used++] = ' ';  // a line end would split the page's line
    } else {
      chunk[used++] = *p;
    }
  }
  total += std::fwrite(chunk, 1, used, file);
  return total;
}

// Works on rewritten copies of the URLs and a shortened copy of the title, so the caller's strings
// stay unchanged. The binary forms get one line of five fields separated by '|'; the JavaScript
// form gets four fields and leaves pageDataSize alone.
uint64_t WritePageDataRecord(const char* url, const char* title, const char* description,
                             const char* imageUrl, const char* ownUrl) {
  FILE* file = g_IndexRun.pageData;
  if (file == nullptr) return 0;
  char urlCopy[kUrlBufferSize];
  char imageCopy[kUrlBufferSize];
  char ownCopy[kUrlBufferSize];
  CopyRewrittenUrl(url, urlCopy, sizeof urlCopy);
  CopyRewrittenUrl(imageUrl, imageCopy, sizeof imageCopy);
  if (ownUrl != nullptr) CopyRewrittenUrl(ownUrl, ownCopy, sizeof ownCopy);

  char titleCopy[kPageTitleSize + 1];
  bool utf8 = g_Config.UseUTF8 != 0;
  CopyTextAtCharBoundary(titleCopy, sizeof titleCopy, title, utf8);
  // The limit counts bytes, not characters. With a limit of 10, an 11-byte title is cut to at most
  // 9 bytes before the dots are added, while a title of exactly 10 bytes is left whole.
  if (g_Config.UseTruncateTitleLen && g_Config.TruncateTitleLen > 0 &&
      std::strlen(titleCopy) > static_cast<size_t>(g_Config.TruncateTitleLen)) {
    size_t length =
        CutTextAtCharBoundary(titleCopy, static_cast<size_t>(g_Config.TruncateTitleLen - 1), utf8);
    // The dots are added only where they fit: a cut at 508 bytes still gets them, one at 509 does
    // not.
    if (length + 3 < static_cast<size_t>(kPageTitleSize)) std::strcat(titleCopy, "...");
  }

  if (g_Config.Output == kOutputJSFILE) {
    WriteJsPageDataItem(urlCopy, titleCopy, description != nullptr ? description : "", imageCopy);
    return 0;
  }
  // Must be read before the line is written: it is the end of the previous line and so the start
  // of this one.
  uint64_t offset = g_IndexRun.pageDataSize;
  size_t written = 0;
  written += WriteEntityEscaped(file, urlCopy);
  written += std::fwrite("|", 1, 1, file);
  written += WriteEntityEscaped(file, titleCopy);
  written += std::fwrite("|", 1, 1, file);
  written += WriteEntityEscaped(file, description != nullptr ? description : "");
  written += std::fwrite("|", 1, 1, file);
  written += WriteEntityEscaped(file, imageCopy);
  written += std::fwrite("|", 1, 1, file);
  // The separator before this field is written in any case, so a page without an own URL ends in
  // an empty fifth field.
  if (ownUrl != nullptr) written += WriteEntityEscaped(file, ownCopy);
  written += std::fwrite("\n", 1, 1, file);
  g_IndexRun.pageDataSize += written;
  if (std::ferror(file)) ReportWriteFailure(kPageDataTempName);
  return offset;
}

// Category 10, for example, is bit 2 of byte 1, so the value 4 is merged into bytes[1] without
// disturbing its neighbours.
void SetCategoryBit(int32_t i, uint8_t* bytes) {
  if (i < 0 || bytes == nullptr) return;
  bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (1u << (i % 8)));
}

// Measures the record first and packs it second, because its size stands in its own head and
// decides whether the meta values can be kept. The order inside is fixed: head, category bits,
// then the meta values in the order of the configured list.
void WritePageInfoRecord(uint64_t pageDataOffset, uint32_t fileSize, int64_t date, int32_t boost,
                         const char* categoryFlags, int32_t fileType) {
  if (g_Config.Output == kOutputJSFILE) {
    WriteJsPageInfoItem(fileSize, date, boost, categoryFlags, fileType);
    ResetMetaFields();
    ++g_IndexRun.pageCount;
    return;
  }
  int32_t catBytes = g_Config.UseCats ? g_IndexRun.numCatBytes : 0;
  const MetaFieldNode* fields = g_Config.MetaFields != nullptr ? g_Config.MetaFields->First : nullptr;
  auto recordSize = [&](bool dropValues) {
    size_t size = kPageInfoHeadSize + static_cast<size_t>(catBytes);
    for (const MetaFieldNode* field = fields; field != nullptr; field = field->Next) {
      size += MetaValueSize(*field, dropValues);
    }
    return size;
  };
  bool dropValues = false;
  size_t size = recordSize(false);
  if (size > static_cast<size_t>(kPageInfoMaxRecordSize)) {
    LogMessage("Error while writing out pageinfo record. Maximum pageinfo record size exceeded.",
               LOG_ERROR);
    dropValues = true;
    size = recordSize(true);
    if (size > static_cast<size_t>(kPageInfoMaxRecordSize)) {
      // Even the bare record cannot be stored: the run cannot keep page
      // numbers, so it fails rather than write a wrapped size.
      g_IndexRun.writeFailed = true;
      // Nothing was written for this page, so pageCount is not advanced on this path.
      ResetMetaFields();
      return;
    }
  }
  // Being static, the buffer keeps the last page's bytes. Clearing the head and category bytes
  // matters because SetCategoryBit only adds bits; the meta values need no clearing, as
  // PutMetaValue writes every byte it claims.
  static uint8_t record[kPageInfoMaxRecordSize + 1];
  std::memset(record, 0, kPageInfoHeadSize + static_cast<size_t>(catBytes));
  PackInteger(size, record + kPageInfoRecordSizeOffset, 2);
  PackInteger(pageDataOffset, record + kPageInfoPageDataOffset, kPackedOffsetBytes);
  PackInteger(fileSize, record + kPageInfoFileSizeOffset, 4);
  PackInteger(date < 0 ? kPageInfoNoDate : static_cast<uint32_t>(date),
              record + kPageInfoDateOffset, 4);
  record[kPageInfoBoostOffset] = StoredPageBoost(boost);
  record[kPageInfoFileTypeOffset] = static_cast<uint8_t>(fileType);
  uint8_t* out = record + kPageInfoHeadSize;
  if (catBytes > 0) {
    if (categoryFlags != nullptr) {
      // Stops at the terminator too, so a flag string shorter than numCats leaves the remaining
      // bits at 0.
      for (int32_t i = 0; i < g_IndexRun.numCats && categoryFlags[i] != '\0'; ++i) {
        if (categoryFlags[i] == '1') SetCategoryBit(i, out);
      }
    }
    out += catBytes;
  }
  for (const MetaFieldNode* field = fields; field != nullptr; field = field->Next) {
    out = PutMetaValue(out, *field, dropValues);
  }
  if (g_IndexRun.pageInfo != nullptr) {
    size_t written = std::fwrite(record, 1, size, g_IndexRun.pageInfo);
    g_IndexRun.pageInfoSize += written;
    if (written != size) ReportWriteFailure(kPageInfoTempName);
  }
  // Counts the page after a failed write as well; writeFailed already marks the run by then.
  ++g_IndexRun.pageCount;
  ResetMetaFields();
}

// Only ever sets flags and never clears them, so the caller must have reset them for the page.
// Categories are tried in list order, which matters because a match with a non-zero option keeps
// the later ones from being tried.
bool AssignCategories(const char* url, char* flags) {
  const CategoryList* list = g_Config.Categories;
  if (flags == nullptr || list == nullptr || list->Count <= 0 || url == nullptr) return false;
  int32_t numCats = g_IndexRun.numCats;
  int32_t i = 0;
  bool stop = false;
  // The index i ties a node's place in the list to its flag, so it advances for nodes with an
  // empty pattern as well; numCats bounds it to the flag buffer.
  for (const CategoryNode* node = list->First; node != nullptr && i < numCats && !stop;
       node = node->Next, ++i) {
    if (node->Pattern[0] == '\0') continue;
    const char* part = node->Pattern;
    while (!stop) {
      const char* end = std::strchr(part, ';');
      size_t length = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
      // An empty part (a stray ';') would match every page; it is skipped.
      if (length > 0) {
        // A pattern of ".pdf;docs" is tried as "*.pdf*" and then as "*docs*". The first part that
        // matches settles the category and the rest are not tried.
        std::string pattern;
        pattern.reserve(length + 2);
        pattern += '*';
        pattern.append(part, length);
        pattern += '*';
        if (WildcardMatch(url, pattern.c_str(), false, '\0')) {
          flags[i] = '1';
          if (node->Option != 0) stop = true;
          break;
        }
      }
      if (end == nullptr) break;
      part = end + 1;
    }
  }
  // Looks at the whole flag string, so a category set before this call, for instance by name, also
  // keeps the default from being added.
  if (g_Config.UseDefCatName && numCats > 0) {
    bool any = false;
    for (int32_t c = 0; c < numCats; ++c) any = any || flags[c] == '1';
    if (!any) flags[numCats - 1] = '1';
  }
  return true;
}

bool MatchMetaCategories(const char* name, char* flags) {
  const CategoryList* list = g_Config.Categories;
  if (name == nullptr || flags == nullptr || list == nullptr || list->Count <= 0) return false;
  int32_t i = 0;
  for (const CategoryNode* node = list->First; node != nullptr && i < g_IndexRun.numCats;
       node = node->Next, ++i) {
    // Compares the whole name, unlike the URL patterns. Without a stopping option the search goes
    // on, so several categories of the same name are all flagged.
    if (_stricmp(node->Name, name) == 0) {
      flags[i] = '1';
      if (node->Option != 0) break;
    }
  }
  return true;
}

const ScanExtensionEntry* FindScanExtensionRow(const char* extension) {
  if (extension == nullptr || extension[0] == '\0') return nullptr;
  for (uint32_t i = 0; i < g_ScanExtensionCount && i < static_cast<uint32_t>(kMaxScanExtensions);
       ++i) {
    const ScanExtensionEntry& row = g_Config.ScanExtensions[i];
    // An empty extension ends the table, so rows after a gap are not found.
    if (row.Extension[0] == '\0') break;
    if (_stricmp(row.Extension, extension) == 0) return &row;
  }
  return nullptr;
}

void SetThumbnailResolver(ThumbnailResolver resolver) { g_ThumbnailResolver = resolver; }

// Chooses the row by the page's type rather than blindly by its extension: when the extension
// stands for another type, the default extension of fileType replaces it. If that type has no
// default, or the extension is null, the given value is used, and null finds no row.
void FindPageImage(char* image, int32_t fileType, const char* url, const char* extension) {
  if (image == nullptr) return;
  char defaultExtension[16];
  const char* ext = extension;
  if (ext != nullptr && GetFileTypeFromExtension(ext) != fileType &&
      GetDefaultExtension(fileType, defaultExtension)) {
    ext = defaultExtension;
  }
  const ScanExtensionEntry* row = FindScanExtensionRow(ext);
  if (row == nullptr) return;
  if (!row->UseThumbs) {
    std::strncpy(image, row->ImageURL, kPageImageSize);
    // Terminates an image URL that fills all kPageImageSize bytes, which strncpy would leave open.
    image[kPageImageSize] = '\0';
    return;
  }
  // The resolver writes into a buffer of its own, so when it returns false the image keeps its old
  // text, whatever was written here.
  char thumbnail[kPageImageSize + 1] = {};
  if (g_ThumbnailResolver != nullptr &&
      g_ThumbnailResolver(*row, url != nullptr ? url : "", thumbnail, sizeof thumbnail)) {
    std::strcpy(image, thumbnail);
  }
}

void CountIndexedEmail() { g_Stats.emailsIndexed++; }
