/*
 * Extracts text from the XML parts of Office packages by searching the bytes for tag names,
 * without building a tree. The Parse functions load a file with FileToMemory and run one writer or
 * parser over the buffer. For document text, FilterTags overwrites tags with fill bytes in place
 * and WriteStrippedText turns the fills into joins, spaces and line breaks. For sheets,
 * ParseStringTable has to run first, because WriteExcelCells looks up shared strings by index in
 * its table. Both sheet routines search through ForwardFinder, one finder for each tag.
 */
#include "converters/pennmoor/office_xml.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Start and end lists pair up by index. These four tags vanish without a gap, so a word split over
// runs comes out whole: "Wo</w:t></w:r><w:r><w:t>rd" becomes "Word".
const char* const JoinStartTags[] = {"<w:t", "</w:t", "<w:r", "</w:r", ""};
const char* const JoinEndTags[] = {">", ">", ">", ">", ""};
const char* const LineBreakStartTags[] = {"</w:p", ""};
const char* const LineBreakEndTags[] = {">", ""};
const char* const SkipStartTags[] = {"<", ""};
const char* const SkipEndTags[] = {">", ""};

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The first occurrence of needle in text[from, length), or kNone. Looks at
// the bytes up to the match only (memchr for its first byte, then a compare).
size_t FindBytes(const char* text, size_t length, size_t from, const char* needle,
                 size_t needleLength) {
  if (needleLength == 0 || from >= length) return kNone;
  while (length - from >= needleLength) {
    // The range stops at the last place where a whole needle still fits: with length 10, from 4
    // and a 3-byte needle, 4 bytes are searched, positions 4 to 7. That also keeps the memcmp
    // inside the text.
    const void* hit = memchr(text + from, needle[0], length - from - needleLength + 1);
    if (!hit) return kNone;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
    if (memcmp(text + at + 1, needle + 1, needleLength - 1) == 0) return at;
    from = at + 1;
  }
  return kNone;
}

// Finds a needle at or after positions that only grow, remembering its last
// answer: a scan never covers bytes a previous scan already passed, so all
// searches of one needle together take time linear in the text. The bytes
// before the current position may change between calls; those after it not.
class ForwardFinder {
 public:
  ForwardFinder(const char* text, size_t length, const char* needle)
      : text_(text), length_(length), needle_(needle), needleLength_(strlen(needle)) {}

  size_t Next(size_t from) {
    // The remembered answer holds when the old scan began at or before from and its hit is not yet
    // passed, or it found nothing. A scan from 10 that hit at 50 answers for 10 to 50; 9 or 51
    // starts a new scan.
    if (searchedFrom_ != kNone && searchedFrom_ <= from && (found_ == kNone || found_ >= from))
      return found_;
    searchedFrom_ = from;
    found_ = FindBytes(text_, length_, from, needle_, needleLength_);
    return found_;
  }

 private:
  const char* text_;
  size_t length_;
  const char* needle_;
  size_t needleLength_;
  size_t searchedFrom_ = kNone;
  size_t found_ = kNone;
};

// True when the byte at pos ends a tag name (or the text ends there).
bool EndsTagName(const char* text, size_t length, size_t pos) {
  if (pos >= length) return true;
  char c = text[pos];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '/';
}

// Writes value with '"', '<' and '>' as entity references, so that it can
// stand inside a double-quoted HTML attribute or an element.
void WriteEscaped(const char* value, FILE* out) {
  for (const char* p = value; *p; ++p) {
    // '&' passes through unchanged: the values are copied from XML source, where it already begins
    // an entity, and escaping "&amp;" again would make it show literally.
    switch (*p) {
      case '"': fputs("&quot;", out); break;
      case '<': fputs("&lt;", out); break;
      case '>': fputs("&gt;", out); break;
      default: fputc(*p, out);
    }
  }
}

bool AppendString(StringTable* table, int* capacity, const char* text, size_t length) {
  if (table->count == *capacity) {
    int grown = *capacity == 0 ? 1000 : *capacity * 2;
    void* more = realloc(table->strings, sizeof(char*) * static_cast<size_t>(grown));
    if (!more) return false;
    table->strings = static_cast<char**>(more);
    *capacity = grown;
  }
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) return false;
  memcpy(copy, text, length);
  copy[length] = '\0';
  table->strings[table->count++] = copy;
  return true;
}

}  // namespace

// On success the caller owns *data and frees it; the extra byte holds a NUL that *length does not
// count. A file longer than kMaxMemberBytes is cut there and still succeeds, as does an empty one.
int FileToMemory(const char* path, char** data, int* length) {
  *data = nullptr;
  *length = 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  size_t wanted = static_cast<size_t>(size);
  if (wanted > kMaxMemberBytes) wanted = kMaxMemberBytes;
  char* buffer = static_cast<char*>(malloc(wanted + 1));
  if (!buffer) {
    fclose(f);
    return 0;
  }
  size_t got = fread(buffer, 1, wanted, f);
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    free(buffer);
    return 0;
  }
  buffer[got] = '\0';
  *data = buffer;
  *length = static_cast<int>(got);
  return 1;
}

void strnset(char* s, int c, size_t n) { memset(s, c, n); }

// Overwrites each listed tag, attributes included, from its '<' through the end tag of the same
// index, so the text keeps its length and other positions stay valid. A tag whose end is not found
// is left as it is. The first pair that matches wins.
void FilterTags(char* text, size_t length, const char* const* startTags,
                const char* const* endTags, char fill, bool anyTag) {
  std::vector<ForwardFinder> ends;
  std::vector<size_t> startLengths;
  for (size_t i = 0; startTags[i][0] != '\0'; ++i) {
    ends.emplace_back(text, length, endTags[i]);
    startLengths.push_back(strlen(startTags[i]));
  }
  size_t pos = 0;
  while (pos < length) {
    const void* hit = memchr(text + pos, '<', length - pos);
    if (!hit) break;
    size_t at = static_cast<const char*>(hit) - text;
    pos = at + 1;
    for (size_t i = 0; i < ends.size(); ++i) {
      size_t n = startLengths[i];
      if (n > length - at || memcmp(text + at, startTags[i], n) != 0) continue;
      // Without this test "<w:t" would also take "<w:tbl>" and "<w:tab/>".
      if (!anyTag && !EndsTagName(text, length, at + n)) continue;
      size_t end = ends[i].Next(at);
      if (end != kNone) {
        size_t stop = end + strlen(endTags[i]);
        strnset(text + at, fill, stop - at);
        if (end > at) pos = end;
      }
      break;
    }
  }
}

// Copies the content of the first element found, then overwrites the whole element with byte 1, so
// another call for the same tags finds the next one. In "<dc:title>Plan</dc:title>" the tags are
// found at 0 and 14; the copy starts after the '>' at 9 and gives "Plan", 4 bytes, and 25 bytes
// are overwritten. Text that does not fit is cut at outSize - 1 bytes.
size_t GetTagContent(char* xml, size_t length, const char* startTag, const char* endTag,
                     char* out, size_t outSize) {
  if (outSize > 0) out[0] = '\0';
  size_t startLength = strlen(startTag);
  size_t endLength = strlen(endTag);
  size_t startAt = FindBytes(xml, length, 0, startTag, startLength);
  size_t endAt = FindBytes(xml, length, 0, endTag, endLength);
  if (startAt == kNone || endAt == kNone || endAt <= startAt + 7) return 0;
  const char* start = xml + startAt;
  const char* end = xml + endAt;
  size_t copied = 0;
  const char* from = start + startLength;
  if (from < end) {
    const char* gt = static_cast<const char*>(memchr(from, '>', end - from));
    // Without a '>' before the end tag, p starts at end and nothing is copied.
    for (const char* p = gt ? gt + 1 : end; p < end && copied + 1 < outSize; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\n' || c == '\r') c = ' ';
      else if (c <= 20) continue;
      out[copied++] = static_cast<char>(c);
    }
  }
  if (outSize > 0) out[copied] = '\0';
  size_t offset = static_cast<size_t>(start - xml);
  size_t span = static_cast<size_t>(end - start) + endLength;
  if (span > length - offset) span = length - offset;
  strnset(xml + offset, 1, span);
  return copied;
}

void WriteMetaHead(char* coreXml, size_t length, FILE* out) {
  // The sizes include the final NUL, so a title keeps at most 511 bytes.
  std::string title(512, '\0'), description(2000, '\0'), creator(20000, '\0'),
      keywords(20000, '\0');
  GetTagContent(coreXml, length, "<dc:title", "</dc:title>", &title[0], title.size());
  GetTagContent(coreXml, length, "<dc:description", "</dc:description>", &description[0],
                description.size());
  GetTagContent(coreXml, length, "<dc:creator", "</dc:creator>", &creator[0], creator.size());
  GetTagContent(coreXml, length, "<cp:keywords", "</cp:keywords>", &keywords[0],
                keywords.size());
  fputs("<head>\n", out);
  if (title[0]) {
    fputs("<title>", out);
    WriteEscaped(title.c_str(), out);
    fputs("</title>\n", out);
  }
  struct { const char* name; const std::string& value; } metas[] = {
      {"description", description}, {"Author", creator}, {"keywords", keywords}};
  for (const auto& meta : metas) {
    if (!meta.value[0]) continue;
    fprintf(out, "<meta name=\"%s\" content=\"", meta.name);
    WriteEscaped(meta.value.c_str(), out);
    fputs("\">\n", out);
  }
  fputs("</head>\n", out);
}

void WriteStrippedText(char* xml, size_t length, FILE* out) {
  // The order matters: the last pass takes whatever tags remain, so those that join text or break
  // lines must already be filled. xml is changed in place.
  FilterTags(xml, length, JoinStartTags, JoinEndTags, TAG_FILL_JOIN, false);
  FilterTags(xml, length, LineBreakStartTags, LineBreakEndTags, TAG_FILL_LINE, false);
  FilterTags(xml, length, SkipStartTags, SkipEndTags, TAG_FILL_SPACE, true);
  std::string text;
  text.reserve(length / 4);
  // Starting as if a space had just been written drops the gap left by tags ahead of the first
  // text. A run of equal fill bytes gives one space or one line break.
  char previous = TAG_FILL_SPACE;
  for (size_t i = 0; i < length && xml[i] != '\0'; ++i) {
    char c = xml[i];
    if (c == TAG_FILL_SPACE) {
      if (previous != TAG_FILL_SPACE) text += ' ';
    } else if (c == TAG_FILL_LINE) {
      if (previous != TAG_FILL_LINE) text += '\n';
    } else if (c != TAG_FILL_JOIN) {
      text += c;
    }
    previous = c;
  }
  fwrite(text.data(), 1, text.size(), out);
}

int ParseStringTableBuffer(const char* xml, size_t length, StringTable* table) {
  // The old contents are freed first, so table must be initialised before its first use.
  FreeStringTable(table);
  ForwardFinder items(xml, length, "<si"), itemEnds(xml, length, "</si>"),
      texts(xml, length, "<t"), textEnds(xml, length, "</t>"), phonetics(xml, length, "<rPh"),
      phoneticEnds(xml, length, "</rPh>"), closers(xml, length, ">");
  int capacity = 0;
  std::string joined;
  size_t pos = 0;
  while (true) {
    size_t item = items.Next(pos);
    if (item == kNone) break;
    pos = item + 3;
    if (!EndsTagName(xml, length, pos)) continue;
    size_t open = closers.Next(pos);
    if (open == kNone) break;
    pos = open + 1;
    joined.clear();
    if (xml[open - 1] != '/') {
      size_t end = itemEnds.Next(pos);
      if (end == kNone) end = length;
      // Joins the <t> texts of one item: "<r><t>Ab</t></r><r><t>cd</t></r>" gives the single
      // string "Abcd". Entities stay as written.
      while (pos < end) {
        size_t text = texts.Next(pos);
        if (text == kNone || text >= end) break;
        size_t phonetic = phonetics.Next(pos);
        // Text inside <rPh> is a pronunciation hint, not cell content. The jump goes past the 6
        // bytes of "</rPh>", or to the item's end when that tag is not found.
        if (phonetic != kNone && phonetic < text) {
          size_t skipTo = phoneticEnds.Next(phonetic);
          pos = skipTo == kNone ? end : skipTo + 6;
          continue;
        }
        pos = text + 2;
        if (!EndsTagName(xml, length, pos)) continue;
        size_t gt = closers.Next(pos);
        if (gt == kNone || gt >= end) break;
        pos = gt + 1;
        if (xml[gt - 1] == '/') continue;
        size_t close = textEnds.Next(pos);
        if (close == kNone || close > end) break;
        joined.append(xml + pos, close - pos);
        pos = close + 4;
      }
      // A break above can leave pos short of the item's end; moving past "</si>" keeps leftovers
      // out of the next item.
      size_t after = end < length ? end + 5 : length;
      if (after > pos) pos = after;
    }
    // Runs for an empty item and for "<si/>" too: cells refer to strings by position, and one item
    // left out would shift all later ones.
    if (!AppendString(table, &capacity, joined.data(), joined.size())) {
      FreeStringTable(table);
      return 0;
    }
  }
  if (table->count > 0 && table->count < capacity) {
    void* trimmed = realloc(table->strings, sizeof(char*) * static_cast<size_t>(table->count));
    if (trimmed) table->strings = static_cast<char**>(trimmed);
  }
  return 1;
}

void FreeStringTable(StringTable* table) {
  for (int i = 0; i < table->count; ++i) free(table->strings[i]);
  free(table->strings);
  table->strings = nullptr;
  table->count = 0;
}

void WriteExcelCells(const char* xml, size_t length, const StringTable& table, FILE* out) {
  ForwardFinder rows(xml, length, "<row"), rowEnds(xml, length, "</row>"),
      sheetEnds(xml, length, "</sheetData>"), cells(xml, length, "<c"),
      cellEnds(xml, length, "</c>"), values(xml, length, "<v>"),
      valueEnds(xml, length, "</v>"), closers(xml, length, ">");
  size_t sheetEnd = sheetEnds.Next(0);
  if (sheetEnd == kNone) sheetEnd = length;  // a member cut short: read what is there
  size_t row = rows.Next(0);
  while (row != kNone && row < sheetEnd) {
    size_t rowEnd = rowEnds.Next(row);
    if (rowEnd == kNone) return;
    size_t cell = cells.Next(row);
    if (cell == kNone || cell >= rowEnd) return;
    while (cell != kNone && cell < rowEnd) {
      size_t tagEnd = closers.Next(cell);
      if (tagEnd == kNone) return;
      if (xml[tagEnd - 1] == '/') {
        // An empty cell still writes its tab, which keeps the cells after it in their columns.
        fputc('\t', out);
      } else {
        size_t cellEnd = cellEnds.Next(tagEnd);
        size_t value = values.Next(tagEnd);
        if (cellEnd == kNone || value == kNone || value >= cellEnd) break;
        size_t valueEnd = valueEnds.Next(value + 3);
        if (valueEnd == kNone || valueEnd > cellEnd) break;
        const char* text = xml + value + 3;
        size_t textLength = valueEnd - (value + 3);
        const char* tag = xml + cell;
        size_t tagLength = tagEnd - cell;
        // Only the cell's opening tag is searched, and the closing quote keeps t="str" from
        // matching. Such a cell holds an index, so a value of 3 prints table.strings[3]; other
        // values are written as they stand.
        if (FindBytes(tag, tagLength, 0, " t=\"s\"", 6) != kNone) {
          char number[128];
          // The value has no NUL after it in xml, so strtol gets a copy, cut at 127 bytes.
          size_t n = textLength < sizeof(number) - 1 ? textLength : sizeof(number) - 1;
          memcpy(number, text, n);
          number[n] = '\0';
          long index = strtol(number, nullptr, 0);
          if (index >= 0 && index < table.count) fputs(table.strings[index], out);
        } else {
          fwrite(text, 1, textLength, out);
        }
        fputc('\t', out);
      }
      cell = cells.Next(tagEnd);
    }
    fputc('\n', out);
    row = rows.Next(rowEnd);
  }
}

namespace {

// Reads the member at xmlPath and appends what write makes of it to the
// output file. 1 written, 0 when either file fails.
int AppendMemberText(const char* xmlPath, const char* outputPath,
                     void (*write)(char*, size_t, FILE*)) {
  char* data;
  int length;
  // Reading comes before opening, so an unreadable member does not create the output file.
  if (!FileToMemory(xmlPath, &data, &length)) return 0;
  // Append mode keeps what earlier calls wrote, so the order of calls is the order of the output.
  FILE* out = fopen(outputPath, "a");
  if (!out) {
    free(data);
    return 0;
  }
  write(data, static_cast<size_t>(length), out);
  free(data);
  return fclose(out) == 0 ? 1 : 0;
}

}  // namespace

int ParseXMLForMeta(const char* coreXmlPath, const char* outputPath) {
  return AppendMemberText(coreXmlPath, outputPath, WriteMetaHead);
}

int ParseAndStripXMLFile(const char* xmlPath, const char* outputPath) {
  return AppendMemberText(xmlPath, outputPath, WriteStrippedText);
}

int ParseStringTable(const char* xmlPath, StringTable* table) {
  char* data;
  int length;
  // When the file cannot be read, table keeps its old contents; once parsing starts they are gone,
  // even if it fails.
  if (!FileToMemory(xmlPath, &data, &length)) return 0;
  int ok = ParseStringTableBuffer(data, static_cast<size_t>(length), table);
  free(data);
  return ok;
}

// output stays open and remains the caller's to close.
int ParseExcelFile(const char* sheetPath, const StringTable& table, FILE* output) {
  char* data;
  int length;
  if (!FileToMemory(sheetPath, &data, &length)) return 0;
  WriteExcelCells(data, static_cast<size_t>(length), table, output);
  free(data);
  return 1;
}
