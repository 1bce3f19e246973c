/*
 * Reads what an HTML page says about itself (title, description, boost, image, categories,
 * keywords, custom fields) into g_Page and overwrites the markup it has used with fill bytes. Text
 * is changed in place and keeps its length, so offsets found earlier stay good. ParseHtmlHead
 * drives the META side: each lookup goes through ExtractMeta and TryMetaTag, which share a
 * MetaScan of remembered positions and blank the tag they took or found malformed. The block,
 * heading and tag functions turn remaining markup into fill bytes or heading markers, and
 * BlankPageMarkup runs them in the order they need. Bytes blanked are added to the page's count,
 * except by the detached variants and BlankPageMarkup, which hand results back instead of touching
 * g_Page.
 */
#include "indexer/core/html_head.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "indexer/core/html_scan.h"
#include "indexer/core/index_run.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_records.h"
#include "indexer/core/page_state.h"
#include "indexer/core/word_chars.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/text_utils.h"

// ---------------------------------------------------------------------------
// Bounded searches.

size_t FindNoCase(const char* text, size_t from, size_t end, const char* pattern,
                  size_t patternLength) {
  // The order of these tests matters: end - from is unsigned and would wrap if from lay beyond
  // end. Once they pass, end - patternLength is the last possible start, for example 7 for a
  // 3-byte pattern in 10 bytes.
  if (patternLength == 0 || from >= end || end - from < patternLength) return kNotFound;
  const char first = AsciiLower(pattern[0]);
  // Equal to first when the byte has no second case, which selects the single-byte search below.
  const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
  const size_t last = end - patternLength;
  if (first == firstUpper) {
    // One byte to look for (most patterns start with '<' or '>').
    for (size_t i = FindByte(text, from, last + 1, first); i != kNotFound;
         i = FindByte(text, i + 1, last + 1, first)) {
      if (StartsWithNoCase(text, i, end, pattern, patternLength)) return i;
    }
    return kNotFound;
  }
  for (size_t i = from; i <= last; ++i) {
    char c = text[i];
    if (c != first && c != firstUpper) continue;
    if (StartsWithNoCase(text, i, end, pattern, patternLength)) return i;
  }
  return kNotFound;
}

// Finds the last match that starts strictly before the position before, scanning backwards. A
// before of 0 therefore finds nothing, which ExtractMeta uses to mark a search as exhausted.
size_t FindLastNoCase(const char* text, size_t before, size_t end, const char* pattern,
                      size_t patternLength) {
  if (patternLength == 0 || end < patternLength) return kNotFound;
  // One past the last start at which the pattern still fits, since the loop decrements before it
  // tests: end 10 and a 3-byte pattern give 8, so 7 is tried first.
  size_t i = end - patternLength + 1;
  if (before < i) i = before;
  while (i > 0) {
    --i;
    if (StartsWithNoCase(text, i, end, pattern, patternLength)) return i;
  }
  return kNotFound;
}

// ---------------------------------------------------------------------------
// Block tables.

namespace {

// Rows are tried in this order, so the VESKSTOP row must stand before the plain comment row.
// Otherwise the marker would match as an ordinary comment and the blanking would stop at its own
// end instead of at VESKRESTART.
const char* const kRemovedStarts[] = {"<?",     "<%",      "<!--VESKSTOP-->", "<!--",
                                      "<script", "<style", "</br",            "<br"};
const char* const kRemovedEnds[] = {"?>",       "%>",      "<!--VESKRESTART-->", "-->",
                                    "/script>", "/style>", ">",                  ">"};
// These rely on the follower test when anyFollower is false: the row for b matches a b tag with or
// without attributes, but not body, because an 'o' follows.
const char* const kInlineStarts[] = {"<font", "</font", "<b",   "</b",   "<i",      "</i",
                                     "<span", "</span", "<strong", "</strong", "<em", "</em",
                                     "<wbr",  "</wbr",  "<sup", "</sup", "<sub",    "</sub"};
const char* const kInlineEnds[] = {">", ">", ">", ">", ">", ">", ">", ">", ">",
                                   ">", ">", ">", ">", ">", ">", ">", ">", ">"};
// Both are arrays of pointers, so equal sizes mean equal row counts; a start without its end would
// shift the pairing of the rows after it.
static_assert(sizeof(kRemovedStarts) == sizeof(kRemovedEnds), "one end per start");
static_assert(sizeof(kInlineStarts) == sizeof(kInlineEnds), "one end per start");

// Must not exceed 32, because BlankTagBlocksImpl keeps the candidate rows as bits of a uint32_t.
constexpr size_t kMaxTableEntries = 32;
// The search pattern adds two quotes and a terminator, so the longest name needs a 100-byte
// buffer.
constexpr size_t kMaxMetaNameLength = 97;

bool IsTagFollower(char c) { return c == ' ' || c == '>' || c == '\r' || c == '\n'; }

void Fill(char* text, size_t from, size_t to, char fill) {
  // Without the test an empty or reversed range would wrap to a huge unsigned length.
  if (to > from) std::memset(text + from, fill, to - from);
}

void CountBlanked(size_t bytes) { g_Page.words.blankedBytes += static_cast<int32_t>(bytes); }

bool Utf8Mode() { return g_Config.UseUTF8 != 0; }

// Drops a UTF-8 character that the end of text (length bytes) cuts short.
size_t TrimPartialUtf8(char* text, size_t length) {
  // Steps back over the continuation bytes to the lead byte and compares what is there with what
  // the lead announces. For "ab" followed by E2 82, one continuation byte is found where E2 needs
  // two, so the text is cut at E2 and 2 is returned.
  size_t start = length;
  size_t back = 0;
  while (start > 0 && back < 4 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  // Nothing but continuation bytes up to the start: there is no lead byte to judge by, so the text
  // is left alone.
  if (start == 0) return length;
  uint8_t lead = static_cast<uint8_t>(text[start - 1]);
  if (lead < 0xC0) return length;
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (back + 1 < need) {
    text[start - 1] = '\0';
    return start - 1;
  }
  return length;
}

// Copies [from, to) of text into out (at most outSize - 1 bytes): CR and LF
// become blanks, bytes below minByte are dropped. Returns the length.
size_t CopyValue(const char* text, size_t from, size_t to, char* out, size_t outSize,
                 uint8_t minByte) {
  size_t n = 0;
  bool full = false;
  for (size_t i = from; i < to; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // Tested before minByte, since line ends lie below it and would otherwise be dropped, joining
    // the words on both sides.
    if (c == '\r' || c == '\n') c = ' ';
    else if (c < minByte) continue;
    // One byte is kept for the terminator, so outSize must be at least 1. The value counts as cut
    // only when another byte still wanted a place; one that fits exactly is not trimmed.
    if (n + 1 >= outSize) {
      full = true;
      break;
    }
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
  if (full && Utf8Mode()) n = TrimPartialUtf8(out, n);
  return n;
}

size_t BlankTagBlocksImpl(char* text, size_t length, const TagBlockTable& table, char fill,
                          bool anyFollower, bool keepMarkers) {
  // Rows beyond the limit are ignored.
  size_t count = table.count < kMaxTableEntries ? table.count : kMaxTableEntries;
  size_t startLength[kMaxTableEntries];
  size_t endLength[kMaxTableEntries];
  // One finder per end tag: the scan only moves forward, so each end tag's
  // occurrences are searched once however many start tags lack their end.
  std::vector<ForwardFinder> finders;
  finders.reserve(count);
  // The start tags each second byte can begin (both cases), as a bit per
  // table row: most tags of a page ("<p", "<div", "<a") are passed over on
  // that byte alone, and the rest are tried only against the rows they can
  // match, in table order.
  // The third byte narrows the rows further ("</a" tries none of "</b",
  // "</font", "</span"...); rows of two bytes pass any third byte.
  static_assert(kMaxTableEntries <= 32, "a row's bit fits 32 bits");
  uint32_t rowsBySecond[256] = {};
  uint32_t rowsByThird[256] = {};
  uint32_t shortRows = 0;  // rows of one byte ("<"), tried with the others
  uint32_t twoByteRows = 0;
  // Sets the bit under both cases of a letter, so the lookups can use the page's byte without
  // lowering it.
  auto mark = [](uint32_t* rows, char c, uint32_t bit) {
    c = AsciiLower(c);
    rows[static_cast<uint8_t>(c)] |= bit;
    if (c >= 'a' && c <= 'z') rows[static_cast<uint8_t>(c - 32)] |= bit;
  };
  for (size_t k = 0; k < count; ++k) {
    startLength[k] = std::strlen(table.starts[k]);
    endLength[k] = std::strlen(table.ends[k]);
    finders.emplace_back(text, length, table.ends[k]);
    const uint32_t bit = 1u << k;
    if (startLength[k] > 1) {
      mark(rowsBySecond, table.starts[k][1], bit);
    } else {
      shortRows |= bit;
    }
    if (startLength[k] > 2) {
      mark(rowsByThird, table.starts[k][2], bit);
    } else {
      twoByteRows |= bit;
    }
  }
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full table.
  const uint32_t allRows = count == 32 ? ~0u : (1u << count) - 1;
  size_t blanked = 0;
  for (size_t p = FindByte(text, 0, length, '<'); p != kNotFound;
       p = FindByte(text, p + 1, length, '<')) {
    uint32_t rows = allRows;
    if (p + 1 < length) {
      rows = rowsBySecond[static_cast<uint8_t>(text[p + 1])];
      if (rows == 0) continue;
      // Rows longer than what is left cannot match.
      rows &= p + 2 < length ? rowsByThird[static_cast<uint8_t>(text[p + 2])] | twoByteRows
                             : twoByteRows;
      rows |= shortRows;
    }
    // Skips the whole comment before a row is tried, so the markers stay in the text for a later
    // pass. The comparison is case-sensitive, unlike the row matching.
    if (keepMarkers && length - p >= 8 && std::strncmp(text + p, "<!--VESK", 8) == 0) continue;
    // Clearing the lowest set bit each time visits the rows in table order: bits 1010 give row 1,
    // then row 3.
    for (uint32_t left = rows; left != 0; left &= left - 1) {
      const size_t k = static_cast<size_t>(__builtin_ctz(left));
      if (!StartsWithNoCase(text, p, length, table.starts[k], startLength[k])) continue;
      size_t after = p + startLength[k];
      // A start tag that ends exactly at the end of the text has no follower and passes.
      if (!anyFollower && after < length && !IsTagFollower(text[after])) continue;
      size_t end = finders[k].Next(after);
      // A missing end does not give up the position: later rows still get their turn. A VESKSTOP
      // without its VESKRESTART thus falls through to the comment row, and just the marker is
      // blanked.
      if (end == kNotFound) continue;
      size_t stop = end + endLength[k];
      Fill(text, p, stop, fill);
      blanked += stop - p;
      // The loop goes on at p + 1, which is the first byte after the block, so blocks cannot
      // overlap and no byte is counted twice.
      p = stop - 1;
      break;
    }
  }
  return blanked;
}

// Blanks every tag; counted bytes go to *blanked. Between tags it moves
// from '<' to '<'; inside a tag from one byte that matters (an end, a
// quote, a blank that may start an event attribute) to the next, filling
// what lies between.
bool BlankTagsImpl(char* text, size_t length, char fill, size_t* blanked) {
  // These two variables are the whole state: outside a tag, inside one, or inside a quoted value
  // of one. Filling starts at '<' and runs through the closing '>'.
  bool inTag = false;
  char quote = 0;
  bool wellFormed = true;
  size_t count = 0;
  size_t i = 0;
  while (i < length) {
    if (!inTag) {
      const size_t open = FindByte(text, i, length, '<');
      if (open == kNotFound) break;
      text[open] = fill;
      ++count;
      inTag = true;
      i = open + 1;
      continue;
    }
    size_t j = i;
    if (quote != 0) {
      while (j < length && text[j] != quote && text[j] != '>') ++j;
    } else {
      while (j < length && text[j] != '>' && text[j] != '"' && text[j] != '\'' && text[j] != ' ')
        ++j;
    }
    Fill(text, i, j, fill);
    count += j - i;
    // The text ended inside a tag; everything from its '<' on has been filled. This alone does not
    // make the page malformed, but a quote still open does, as checked after the loop.
    if (j == length) break;
    const char c = text[j];
    if (quote != 0) {
      if (c != quote) {  // a '>' ends the tag and its unclosed quote
        inTag = false;
        wellFormed = false;
      }
      quote = 0;
    } else if (c == '>') {
      inTag = false;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (j + 2 < length && AsciiLower(text[j + 1]) == 'o' &&
               AsciiLower(text[j + 2]) == 'n') {
      size_t n = j + 2;
      // Looks for the '=' in the 15 bytes after the 'n', enough for the longest name in
      // kEventNames with a few blanks before the '='.
      size_t limit = n + 16 < length ? n + 16 : length;
      size_t equals = FindByte(text, n + 1, limit, '=');
      if (equals != kNotFound) {
        text[j] = fill;
        ++count;
        // The value has to be skipped as a unit because script code often holds a '>', which the
        // loop would take for the end of the tag. A return of 0 means it was no known event, and
        // scanning resumes right after the blank.
        size_t done = BlankEventAttributes(text + j + 1, fill, equals - (j + 1), length - (j + 1));
        count += done;
        i = j + 1 + done;
        continue;
      }
    }
    text[j] = fill;
    ++count;
    i = j + 1;
  }
  if (quote != 0) wellFormed = false;
  if (blanked != nullptr) *blanked += count;
  return wellFormed;
}

// Nearest '<' or '>' before a position, remembered so that a run of queries
// (rising, or falling) scans each byte about once.
class AngleCache {
 public:
  explicit AngleCache(const char* text) : text_(text) {}
  // Position of the nearest '<' or '>' before pos (kNotFound for none).
  size_t Before(size_t pos) {
    // The cache states that no angle lies between angle_ and high_. A position in that span has
    // the same answer; one at or before angle_ needs a fresh scan.
    if (valid_ && pos <= high_ && (angle_ == kNotFound || pos > angle_)) return angle_;
    // For a position beyond high_ the bytes below high_ are already known, so the scan stops there
    // and the old answer stands if nothing newer turns up.
    size_t stop = (valid_ && pos > high_) ? high_ : 0;
    for (size_t i = pos; i > stop;) {
      --i;
      if (text_[i] == '<' || text_[i] == '>') {
        angle_ = i;
        high_ = pos;
        valid_ = true;
        return angle_;
      }
    }
    // After a scan down to 0 without a hit there is no angle at all; after a partial scan angle_
    // is still right and must be kept.
    if (!(valid_ && pos > high_)) angle_ = kNotFound;
    high_ = pos;
    valid_ = true;
    return angle_;
  }
  // After blanking a tag that ended at gt: gt is the nearest angle for the
  // positions just behind it.
  void SetAngle(size_t gt) {
    // The text holds a fill byte at gt by now. A lookup that gets gt back sees that it is not '<'
    // and rejects the occurrence, just as it would have for the original '>'.
    angle_ = gt;
    high_ = gt + 1;
    valid_ = true;
  }

 private:
  const char* text_;
  size_t angle_ = kNotFound;
  size_t high_ = 0;
  bool valid_ = false;
};

// The state one ParseHtmlHead (or one standalone lookup) shares across its
// META lookups.
struct MetaScan {
  MetaScan(char* t, size_t n) : text(t), length(n), angles(t), closers(t, n, ">") {}
  char* text;
  size_t length;
  AngleCache angles;
  ForwardFinder closers;
  // A detached scan (off the indexing thread) neither logs nor counts what
  // it blanks in the page state; it notes an invalid tag instead.
  bool detached = false;
  bool invalidSeen = false;
};

// Steers ExtractMeta: kNotInTag lets a forward search go on to the next occurrence, kRefused ends
// the lookup without a value, and kTaken means out was filled and the tag blanked.
enum class MetaTry { kNotInTag, kRefused, kTaken };

// Takes the value from the tag around an occurrence of the quoted name. It finds the enclosing '<'
// and '>', checks that the quotes pair up, then copies the quoted text after "content". Malformed
// tags are blanked as well, while tags merely lacking a content value are left as they are.
MetaTry TryMetaTag(MetaScan& scan, size_t occurrence, size_t patternLength, const char* name,
                   char* out, size_t outSize) {
  char* text = scan.text;
  const size_t length = scan.length;
  size_t lt = scan.angles.Before(occurrence);
  if (lt == kNotFound || text[lt] != '<') return MetaTry::kNotInTag;
  size_t gt = scan.closers.Next(occurrence);
  if (gt == kNotFound) return MetaTry::kNotInTag;
  // A '<' before the next '>' means the tag was never closed, so that '>' belongs to another tag.
  if (FindByte(text, occurrence, gt, '<') != kNotFound) return MetaTry::kNotInTag;
  // Counts from the name's own opening quote. Single quotes count just outside double ones, so the
  // apostrophe in "description" content="it's" is ignored and the four double quotes balance. A
  // content of "a > b" puts gt inside the value and gives three, which is refused.
  int doubles = 0;
  int singles = 0;
  for (size_t i = occurrence; i < gt; ++i) {
    if (text[i] == '"') ++doubles;
    else if (text[i] == '\'' && doubles % 2 == 0) ++singles;
  }
  if (doubles % 2 != 0 || singles % 2 != 0) {
    scan.invalidSeen = true;
    if (!scan.detached && g_Config.LogHTMLErrors) {
      LogPrintf(LOG_WARNING,
                "Invalid HTML found near META \"%s\" tag on page: %s (meta content may not be "
                "correctly indexed)",
                name, g_Page.url);
    }
    // Only this tag is lost, not the rest of the page.
    Fill(text, lt, gt + 1, kFillSeparate);
    if (!scan.detached) CountBlanked(gt + 1 - lt);
    scan.closers.Forget(gt);
    scan.angles.SetAngle(gt);
    return MetaTry::kRefused;
  }
  size_t content = FindNoCase(text, occurrence + patternLength, gt, "content", 7);
  // Second try from the start of the tag, for pages that write content before name.
  if (content == kNotFound) content = FindNoCase(text, lt, gt, "content", 7);
  if (content == kNotFound) return MetaTry::kRefused;
  size_t open = FindEitherByte(text, content + 7, length, '"', '\'');
  if (open == kNotFound) return MetaTry::kRefused;
  size_t close = FindByte(text, open + 1, length, text[open]);
  if (close == kNotFound) return MetaTry::kRefused;
  CopyValue(text, open + 1, close, out, outSize, 32);
  // The '>' goes too: left alone it would be indexed as punctuation.
  Fill(text, lt, gt + 1, kFillSeparate);
  if (!scan.detached) CountBlanked(gt + 1 - lt);
  scan.closers.Forget(gt);
  scan.angles.SetAngle(gt);
  return MetaTry::kTaken;
}

// Looks for the name in double quotes first, then in single quotes, whatever their order on the
// page. The cursor holds a separate position for each kind, so a caller that passes the same
// cursor again gets the next value; with last set the search runs from the end backwards.
bool ExtractMeta(MetaScan& scan, const char* name, char* out, size_t outSize, bool last,
                 MetaCursor& cursor) {
  size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > kMaxMetaNameLength || out == nullptr || outSize == 0) {
    return false;
  }
  char pattern[kMaxMetaNameLength + 3];
  for (int kind = 0; kind < 2; ++kind) {
    char quote = kind == 0 ? '"' : '\'';
    // The quotes are part of the pattern, so looking for description cannot match inside
    // "VESKDESCRIPTION".
    pattern[0] = quote;
    std::memcpy(pattern + 1, name, nameLength);
    pattern[nameLength + 1] = quote;
    pattern[nameLength + 2] = '\0';
    size_t patternLength = nameLength + 2;
    // References into the caller's cursor: progress made here is what lets repeated calls move on
    // and finally end.
    size_t& from = kind == 0 ? cursor.doubleFrom : cursor.singleFrom;
    size_t& before = kind == 0 ? cursor.doubleBefore : cursor.singleBefore;
    while (true) {
      size_t occurrence =
          last ? FindLastNoCase(scan.text, before, scan.length, pattern, patternLength)
               : FindNoCase(scan.text, from, scan.length, pattern, patternLength);
      if (occurrence == kNotFound) {
        // Marks this quote kind as exhausted, so the next call with the same cursor finds nothing
        // at once.
        if (last) before = 0;
        else from = scan.length;
        break;
      }
      // Stored before the tag is tried, so even a refused occurrence is not met again. The
      // backward limit is exclusive and needs no - 1.
      if (last) before = occurrence;
      else from = occurrence + 1;
      MetaTry result = TryMetaTag(scan, occurrence, patternLength, name, out, outSize);
      if (result == MetaTry::kTaken) return true;
      if (result == MetaTry::kRefused) return false;
      if (last) break;  // the last occurrence is not in a tag: give up on this quote kind
    }
  }
  return false;
}

// Writes "..." over the last three characters of a text that filled its
// limit.
void EllipsisIfFull(char* text, size_t limit) {
  // A text of limit - 1 bytes has used all the room beside the terminator and is taken as cut,
  // even if it fitted exactly. With a limit of 150, a 149-byte text gets the dots and stays within
  // 149 bytes.
  if (limit > 0 && std::strlen(text) + 1 >= limit) EndWithEllipsis(text, limit - 1, Utf8Mode());
}

// Takes 64 bits so that the caller can add a parsed number to the current boost without overflow
// before clamping.
int32_t ClampBoost(int64_t value) { return value < -9 ? -9 : value > 9 ? 9 : static_cast<int32_t>(value); }

// "%u": blanks, an optional sign, digits; false without digits. A negative
// value wraps as the C library does; values that do not fit give all ones.
bool ParseUnsigned(const char* text, uint32_t* value) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  uint64_t v = 0;
  bool overflow = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + static_cast<uint64_t>(*text - '0');
    // The flag stays set, so it does not matter that v itself may wrap on a very long run of
    // digits.
    if (v > 0xFFFFFFFFull) overflow = true;
  }
  if (overflow) *value = 0xFFFFFFFFu;
  else *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return true;
}

// Fills the custom fields that have no value yet. Unset is cleared only once a usable value was
// stored, so a missing or unusable tag leaves the field open, and a field that has its value is
// not overwritten by a later call.
void ReadCustomMetaFields(MetaScan& scan, bool last) {
  if (g_Config.MetaFields == nullptr) return;
  char value[255];
  for (MetaFieldNode* field = g_Config.MetaFields->First; field != nullptr; field = field->Next) {
    if (!field->Unset || field->Name[0] == '\0') continue;
    MetaCursor cursor;
    switch (field->Type) {
      case METAFIELD_NUMBER: {
        if (!ExtractMeta(scan, field->Name, value, sizeof value, last, cursor)) break;
        uint32_t number = 0;
        if (!ParseUnsigned(value, &number)) break;
        // All ones is what ParseUnsigned gives for a number that does not fit, and also for "-1"
        // and 4294967295 itself, so all of these are refused.
        if (number == 0xFFFFFFFFu) {
          LogMessage("Error: Custom meta field numeric value is invalid. This tag is ignored.",
                     LOG_ERROR);
          break;
        }
        field->Number = number;
        field->Unset = 0;
        break;
      }
      case METAFIELD_TEXT: {
        if (!ExtractMeta(scan, field->Name, value, sizeof value, last, cursor)) break;
        for (char* p = value; *p != '\0'; ++p) {
          if (*p == '|' || *p == '"') *p = ' ';
        }
        std::strncpy(field->TextValue, value, sizeof field->TextValue - 1);
        // strncpy adds no terminator when the value fills the field.
        field->TextValue[sizeof field->TextValue - 1] = '\0';
        field->Unset = 0;
        break;
      }
      case METAFIELD_DROPDOWN: {
        if (!ExtractMeta(scan, field->Name, value, sizeof value, last, cursor)) break;
        // The list ends at the first empty item. The stored number is the item's index, and a
        // value that matches no item leaves the field unset.
        for (int32_t i = 0; i < kMaxDropdownItems && field->Items[i].Text[0] != '\0'; ++i) {
          if (_stricmp(field->Items[i].Text, value) == 0) {
            field->Number = static_cast<uint32_t>(i);
            field->Unset = 0;
            break;
          }
        }
        break;
      }
      case METAFIELD_MULTICHOICE: {
        // One tag per choice: the loop collects values until a lookup fails. The cursor guarantees
        // that it ends. A choice named twice is stored twice, and choices beyond the array are
        // dropped.
        while (ExtractMeta(scan, field->Name, value, sizeof value, last, cursor)) {
          for (int32_t i = 0; i < kMaxDropdownItems && field->Items[i].Text[0] != '\0'; ++i) {
            if (_stricmp(field->Items[i].Text, value) != 0) continue;
            if (field->SelectedCount < static_cast<uint32_t>(kMaxDropdownItems)) {
              field->Selected[field->SelectedCount++] = static_cast<uint32_t>(i);
              field->Unset = 0;
            }
            break;
          }
        }
        break;
      }
      case METAFIELD_MONEY: {
        if (!ExtractMeta(scan, field->Name, value, sizeof value, last, cursor)) break;
        // Must come before the search for a digit: in "&#163;5" the digits of the entity would
        // otherwise be read as the amount 163.
        DecodeEntities(value, Utf8Mode());
        const char* digit = value;
        while (*digit != '\0' && (*digit < '0' || *digit > '9')) ++digit;
        if (*digit == '\0') break;
        // The cast below truncates, so half a hundredth is added first. With decimals shown,
        // "12.99" becomes 12.995, then 1299.5, and is stored as 1299; without them it is stored as
        // 12.
        float amount = std::strtof(digit, nullptr) + 0.005f;
        if (g_Config.MetaFieldMoneyShowDec) amount *= 100.0f;
        if (!(amount >= 0.0f)) break;
        // 4294967040 is the largest float below 2^32 (0xFFFFFF00); converting a greater one to
        // uint32_t would be undefined.
        field->Number = amount >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(amount);
        field->Unset = 0;
        break;
      }
      default:
        break;
    }
  }
}

// The description lookup: own name, then the standard one (which ends in
// "..." when it fills the limit), then for PDF heads "Subject".
void ReadDescription(MetaScan& scan, bool last, bool pdfMetaHead) {
  char* description = g_Page.description;
  // An existing description wins: the lookups run just while it is empty.
  if (!g_Config.IndexMetaDesc || description == nullptr || description[0] != '\0') return;
  size_t limit = g_Config.DescLengthLimit > 0 ? static_cast<size_t>(g_Config.DescLengthLimit) : 0;
  if (limit == 0) return;
  MetaCursor own;
  if (ExtractMeta(scan, "VESKDESCRIPTION", description, limit, last, own)) return;
  MetaCursor standard;
  if (ExtractMeta(scan, "description", description, limit, last, standard)) {
    EllipsisIfFull(description, limit);
    return;
  }
  if (pdfMetaHead) {
    MetaCursor subject;
    // Searched forwards even when the other names are looked up from the end.
    ExtractMeta(scan, "Subject", description, limit, false, subject);
  }
}


}  // namespace

const TagBlockTable kRemovedBlocks = {kRemovedStarts, kRemovedEnds,
                                      sizeof(kRemovedStarts) / sizeof(kRemovedStarts[0])};
const TagBlockTable kInlineTags = {kInlineStarts, kInlineEnds,
                                   sizeof(kInlineStarts) / sizeof(kInlineStarts[0])};

size_t BlankTagBlocks(char* text, size_t length, const TagBlockTable& table, char fill,
                      bool anyFollower) {
  size_t blanked = BlankTagBlocksDetached(text, length, table, fill, anyFollower);
  CountBlanked(blanked);
  return blanked;
}

// Touches neither g_Page nor the log, so it can run off the indexing thread; the caller has to
// account for the returned bytes.
size_t BlankTagBlocksDetached(char* text, size_t length, const TagBlockTable& table, char fill,
                              bool anyFollower) {
  return BlankTagBlocksImpl(text, length, table, fill, anyFollower, false);
}

bool BlankPageMarkup(char* text, size_t length, int32_t headingWeight, bool utf8,
                     size_t* blanked) {
  // Headings go first, because the passes below would remove the tags they are found by. A
  // negative weight swaps the two markers and keeps the size: -3 starts a heading with the end
  // marker and weight 3. The size is capped at 255 since it is stored in one byte.
  if (headingWeight != 0) {
    bool raise = headingWeight > 0;
    int32_t w = headingWeight < 0 ? -headingWeight : headingWeight;
    if (w > 255) w = 255;
    MarkHeadingTags(text, length, raise ? kHeadingStartMarker : kHeadingEndMarker,
                    raise ? kHeadingEndMarker : kHeadingStartMarker, static_cast<uint8_t>(w));
  }
  *blanked += BlankTagBlocksImpl(text, length, kInlineTags, kFillSkip, false, false);
  // Runs after the inline tags were filled with kFillSkip, so it no longer sees them and gives
  // kFillSeparate to the others.
  const bool wellFormed = BlankTagsImpl(text, length, kFillSeparate, blanked);
  // Has to be last: an escaped '<' decoded earlier would be taken for the start of a tag and the
  // text after it blanked.
  DecodeEntitiesKeepLength(text, utf8);
  return wellFormed;
}

size_t HeadLength(const char* text, size_t length) {
  size_t headEnd = FindNoCase(text, 0, length, "</head>", 7);
  // A page without a closing head tag counts as head from start to end.
  return headEnd != kNotFound ? headEnd : length;
}

bool FindTitleElement(const char* text, size_t length, size_t* open, size_t* close) {
  *open = FindNoCase(text, 0, length, "<title", 6);
  *close = *open == kNotFound ? kNotFound : FindNoCase(text, *open + 6, length, "</title>", 8);
  // The opening title tag alone is 7 bytes, so a distance of 7 is an empty title, which is
  // reported as not found.
  return *open != kNotFound && *close != kNotFound && *close - *open > 7;
}

size_t BlankTagBlocksKeepMarkers(char* text, size_t length, const TagBlockTable& table,
                                 char fill, bool anyFollower) {
  size_t blanked = BlankTagBlocksImpl(text, length, table, fill, anyFollower, true);
  CountBlanked(blanked);
  return blanked;
}

bool BlankTags(char* text, size_t length, char fill) {
  size_t blanked = 0;
  bool wellFormed = BlankTagsImpl(text, length, fill, &blanked);
  CountBlanked(blanked);
  return wellFormed;
}

// Blanks one event attribute, from its name through its value, and returns the bytes filled, or 0
// with nothing changed. The offsets count from the name: for onclick="go(1>0)" equals is 7, the
// closing quote is at 16 and 17 is returned.
size_t BlankEventAttributes(char* attribute, char fill, size_t equals, size_t available) {
  static const char* const kEventNames[] = {
      "onclick",     "onload",    "onfocus",     "onsubmit",    "onreset",     "onselect",
      "onchange",    "onunload",  "ondblclick",  "onmousedown", "onmouseup",   "onmouseover",
      "onmousemove", "onmouseout", "onblur",     "onkeypress",  "onkeydown",   "onkeyup"};
  if (attribute == nullptr || equals >= available) return 0;
  bool known = false;
  for (const char* name : kEventNames) {
    size_t n = std::strlen(name);
    // The name must lie wholly before the '='; blanks between the two are allowed.
    if (n <= equals && StartsWithNoCase(attribute, 0, available, name, n)) {
      known = true;
      break;
    }
  }
  if (!known) return 0;
  size_t i = equals + 1;
  while (i < available && attribute[i] == ' ') ++i;
  if (i >= available) return 0;
  size_t stop;
  if (attribute[i] == '"' || attribute[i] == '\'') {
    size_t close = FindByte(attribute, i + 1, available, attribute[i]);
    if (close == kNotFound) return 0;
    stop = close + 1;
  } else {
    size_t gt = FindByte(attribute, i, available, '>');
    if (gt == kNotFound) return 0;
    // An unquoted value is blanked up to the '>', along with any attributes after it. The '>'
    // itself stays, so that BlankTagsImpl still sees the tag end.
    stop = gt;
  }
  Fill(attribute, 0, stop, fill);
  return stop;
}

// Replaces heading tags by a marker byte and a weight byte, padding the rest with fill so the
// length does not change: a 4-byte h2 tag becomes marker, weight and two fill bytes. Each start
// tag is paired with the next end tag of its own level, which is why there is one finder per
// level.
void MarkHeadingTags(char* text, size_t length, char startMarker, char endMarker, uint8_t weight) {
  ForwardFinder closers(text, length, ">");
  ForwardFinder endTags[6] = {{text, length, "</h1"}, {text, length, "</h2"},
                              {text, length, "</h3"}, {text, length, "</h4"},
                              {text, length, "</h5"}, {text, length, "</h6"}};
  for (size_t p = FindByte(text, 0, length, '<'); p != kNotFound && p + 2 < length;
       p = FindByte(text, p + 1, length, '<')) {
    if (AsciiLower(text[p + 1]) != 'h') continue;
    char digit = text[p + 2];
    if (digit < '1' || digit > '6') continue;
    size_t gt = closers.Next(p + 3);
    if (gt == kNotFound) break;  // no later tag can have a '>' either
    text[p] = startMarker;
    text[p + 1] = static_cast<char>(weight);
    Fill(text, p + 2, gt + 1, kFillSeparate);
    ForwardFinder& endTag = endTags[digit - '1'];
    size_t end = endTag.Next(gt + 1);
    // A heading whose end tag is missing keeps its start marker and gets no end marker.
    if (end != kNotFound) {
      size_t endGt = closers.Next(end + 4);
      if (endGt != kNotFound) {
        text[end] = endMarker;
        text[end + 1] = static_cast<char>(weight);
        Fill(text, end + 2, endGt + 1, kFillSeparate);
        // The end tag and its '>' have just been overwritten, so both finders must drop the
        // positions they may remember.
        endTag.Forget(end);
        closers.Forget(endGt);
      }
    }
    // Goes on right after the start tag rather than after the end tag, so headings that begin in
    // between are marked too.
    p = gt;
  }
}

bool ExtractMetaContent(char* text, size_t length, const char* name, char* out, size_t outSize,
                        bool last, MetaCursor* cursor) {
  if (text == nullptr || name == nullptr) return false;
  MetaScan scan(text, length);
  MetaCursor local;
  // Without a cursor each call starts afresh; a caller that wants further values of the same name
  // must pass one and keep it.
  return ExtractMeta(scan, name, out, outSize, last, cursor != nullptr ? *cursor : local);
}

bool ExtractMetaContentDetached(char* text, size_t length, const char* name, char* out,
                                size_t outSize, bool* invalidTag) {
  *invalidTag = false;
  if (text == nullptr || name == nullptr) return false;
  MetaScan scan(text, length);
  // Set before the lookup, so that an invalid tag is noted for the caller instead of being logged,
  // and the page's count is not touched.
  scan.detached = true;
  MetaCursor cursor;
  const bool found = ExtractMeta(scan, name, out, outSize, false, cursor);
  *invalidTag = scan.invalidSeen;
  return found;
}

// Unlike ExtractMeta it blanks just the quoted value and leaves the rest of the tag standing. It
// looks at the first double-quoted occurrence, or at the first single-quoted one if there is none.
bool GetMetaContent(char* text, const char* name, char* out, size_t outSize) {
  if (text == nullptr || name == nullptr || out == nullptr || outSize == 0) return false;
  size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength > kMaxMetaNameLength) return false;
  size_t length = std::strlen(text);
  char pattern[kMaxMetaNameLength + 3];
  size_t occurrence = kNotFound;
  for (char quote : {'"', '\''}) {
    pattern[0] = quote;
    std::memcpy(pattern + 1, name, nameLength);
    pattern[nameLength + 1] = quote;
    occurrence = FindNoCase(text, 0, length, pattern, nameLength + 2);
    if (occurrence != kNotFound) break;
  }
  if (occurrence == kNotFound) return false;
  size_t gt = FindByte(text, occurrence, length, '>');
  size_t tagEnd = gt == kNotFound ? length : gt;
  size_t content = FindNoCase(text, occurrence + nameLength + 2, tagEnd, "content", 7);
  if (content == kNotFound) {
    size_t lt = occurrence;
    while (lt > 0 && text[lt] != '<') --lt;
    // The walk back also stops at offset 0, so the byte has to be checked again.
    if (text[lt] != '<') return false;
    content = FindNoCase(text, lt, tagEnd, "content", 7);
  }
  if (content == kNotFound) return false;
  size_t open = FindEitherByte(text, content + 7, length, '"', '\'');
  if (open == kNotFound) return false;
  size_t close = FindByte(text, open + 1, length, text[open]);
  if (close == kNotFound) return false;
  CopyValue(text, open + 1, close, out, outSize, 21);
  Fill(text, open, close + 1, kFillSeparate);
  CountBlanked(close + 1 - open);
  return true;
}

bool GetTagPairText(char* text, const char* start, const char* end, char* out, size_t outSize) {
  if (text == nullptr || start == nullptr || end == nullptr || out == nullptr || outSize == 0) {
    return false;
  }
  size_t length = std::strlen(text);
  size_t startLength = std::strlen(start);
  size_t s = FindNoCase(text, 0, length, start, startLength);
  size_t e = s == kNotFound ? kNotFound : FindNoCase(text, s + startLength, length, end, std::strlen(end));
  // If the pair is not found or too close together, out is not written but merely trimmed, and the
  // result is still true. The caller must therefore pass in a terminated string and test its
  // content, not just the return value.
  if (s != kNotFound && e != kNotFound && e - s > 7) {
    size_t gt = FindByte(text, s + startLength, e, '>');
    if (gt != kNotFound) {
      size_t inner = gt + 1;
      // A text too long for out is refused before anything is blanked, not cut.
      if (e - inner > outSize) return false;
      BlankTagsImpl(text + inner, e - inner, kFillSeparate, nullptr);
      CopyValue(text, inner, e, out, outSize, 21);
      // The blanked tags became fill bytes, which are dropped like the
      // other control bytes.
    }
  }
  TrimString(out, nullptr);
  return true;
}

// Adds text to the page's keywords, separated by one blank. When it does not fit, partial decides
// between cutting it to the room left and adding nothing.
bool AppendKeywords(const char* text, bool partial) {
  if (text == nullptr || text[0] == '\0') return false;
  char* keywords = g_Page.keywords;
  size_t length = g_Page.keywordsLength;
  // The remembered length is trusted only if it is within the buffer, points at the terminator and
  // has a real byte before it. The range test must come first, as it guards the array accesses.
  if (length > static_cast<size_t>(kPageKeywordsSize) || keywords[length] != '\0' ||
      (length > 0 && keywords[length - 1] == '\0')) {
    length = std::strlen(keywords);  // written by someone else: recount
  }
  size_t textLength = std::strlen(text);
  size_t separator = length > 0 ? 1 : 0;
  size_t room = static_cast<size_t>(kPageKeywordsSize) - length;
  if (separator + textLength > room) {
    if (!partial || room <= separator) {
      g_Page.keywordsLength = length;
      return false;
    }
    // The separator takes its share of the room: with 10 bytes left after existing keywords, 9
    // bytes of a 12-byte text are copied.
    textLength = room - separator;
  }
  if (separator) keywords[length++] = ' ';
  std::memcpy(keywords + length, text, textLength);
  length += textLength;
  keywords[length] = '\0';
  // The cut may have fallen inside a character; a complete last character is left as it is.
  if (Utf8Mode()) length = TrimPartialUtf8(keywords, length);
  g_Page.keywordsLength = length;
  return true;
}

// Ends text in dots within limit bytes, terminator not included, so the buffer needs limit + 1.
// With limit 10, "abcdefghij" becomes "abcdefg...". In UTF-8 three whole characters are removed,
// so the result can be shorter than the limit.
void EndWithEllipsis(char* text, size_t limit, bool utf8) {
  size_t length = std::strlen(text);
  if (length > limit) length = limit;
  // Remove three characters, then append the dots.
  for (int removed = 0; removed < 3 && length > 0; ++removed) {
    --length;
    if (utf8) {
      while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) --length;
    }
  }
  // Applies to limits below 3, where there is no room for text: a limit of 2 gives two dots alone.
  if (length + 3 > limit) length = limit >= 3 ? limit - 3 : 0;
  std::memcpy(text + length, "...", limit >= 3 ? 3 : limit);
  text[length + (limit >= 3 ? 3 : limit)] = '\0';
}

void MakeAutoDescription(const char* text, size_t length) {
  char* description = g_Page.description;
  if (description == nullptr || text == nullptr || g_Config.DescLengthLimit <= 1) return;
  // Leaves a byte for the terminator; the check above ensures at least one byte of text.
  const size_t limit = static_cast<size_t>(g_Config.DescLengthLimit) - 1;
  const bool utf8 = Utf8Mode();
  size_t n = 0;
  bool full = false;
  for (size_t i = 0; i < length && text[i] != '\0';) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    size_t charLength = 1;
    int32_t flags = 0;
    bool keep;
    if (utf8 && c >= 0xC0) {
      // A whole UTF-8 character is text, whatever its byte values.
      charLength = static_cast<size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2);
      bool valid = i + charLength <= length;
      for (size_t k = 1; valid && k < charLength; ++k) {
        valid = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
      }
      // A broken sequence is stepped over one byte at a time, and its first byte is judged like
      // any other byte.
      if (!valid) charLength = 1;
      keep = valid || ClassifyWordChar(c, &flags, g_Config.WordJoinChars) != WORDCHAR_SEPARATOR;
    } else {
      // In an 8-bit text every byte from 0x80 up is a character of its code
      // page, shown as it is.
      keep = (!utf8 && c >= 0x80) ||
             ClassifyWordChar(c, &flags, g_Config.WordJoinChars) != WORDCHAR_SEPARATOR;
    }
    if (keep) {
      // A character is copied whole or not at all, so the description is never cut inside one
      // here.
      if (n + charLength > limit) {
        full = true;
        break;
      }
      std::memcpy(description + n, text + i, charLength);
      // A separator that counts as space becomes a single blank, with none at the start, so "a",
      // two blanks and "b" give "a b". Other separators vanish.
      n += charLength;
    } else if ((flags & kWordCharSpaceFlag) != 0 && n > 0 && description[n - 1] != ' ') {
      if (n + 1 > limit) {
        full = true;
        break;
      }
      description[n++] = ' ';
    }
    i += charLength;
    if (n == limit) {
      full = true;
      break;
    }
  }
  description[n] = '\0';
  if (full) EndWithEllipsis(description, limit, utf8);
}

void ExtractParamValues(char* text, size_t length) {
  // Both lengths are tested because the remembered one can be out of date, as AppendKeywords also
  // allows for.
  if (g_Page.keywordsLength >= 19999 || std::strlen(g_Page.keywords) >= 19999) return;
  ForwardFinder closers(text, length, ">");
  char* value = g_Page.metaValue;
  size_t p = 0;
  size_t blanked = 0;
  while ((p = FindNoCase(text, p, length, "<param", 6)) != kNotFound) {
    size_t gt = closers.Next(p + 6);
    if (gt == kNotFound) break;
    size_t attribute = FindNoCase(text, p + 6, gt, "value", 5);
    if (attribute != kNotFound) {
      size_t open = FindEitherByte(text, attribute + 5, gt, '"', '\'');
      // Searched to the end of the text, not to gt, since the value may itself contain a '>'. The
      // blanking below then ends after whichever comes later, the closing quote or gt.
      size_t close = open == kNotFound ? kNotFound : FindByte(text, open + 1, length, text[open]);
      if (close != kNotFound) {
        CopyValue(text, open + 1, close, value, sizeof g_Page.metaValue, 21);
        // A value that does not fit whole is left out of the keywords, but its tag is blanked all
        // the same.
        AppendKeywords(value, false);
        size_t stop = close > gt ? close + 1 : gt + 1;
        Fill(text, p, stop, kFillSeparate);
        blanked += stop - p;
        closers.Forget(gt);
        p = stop;
        continue;
      }
    }
    // A tag without a usable value stays in the text for the later markup passes.
    p = gt + 1;
  }
  CountBlanked(blanked);
}

// Fills the page's title, description and other META values. It normally works on the head alone
// and searches forwards. With wholeText it covers the full text and most names are looked up from
// the end, so the last tag counts.
void ParseHtmlHead(char* text, size_t length, bool pdfMetaHead, bool wholeText) {
  if (text == nullptr) return;
  size_t headEnd = kNotFound;
  char saved = 0;
  if (!wholeText) {
    const size_t head = HeadLength(text, length);
    if (head < length) {
      headEnd = head;
      saved = text[headEnd];
      // Ends the text at the closing head tag, so that code which stops at a terminator stays in
      // the head too. The byte is put back on the last line, so an early return must not be added
      // in between.
      text[headEnd] = '\0';
      length = headEnd;
    }
  }
  const bool last = wholeText;
  // Without a META tag all lookups are skipped, and the keywords of g_Page are not reset either.
  const bool hasMeta = FindNoCase(text, 0, length, "<meta", 5) != kNotFound;
  char* title = g_Page.title;

  // Title: the page's own META title first, then the title element.
  if (title != nullptr) {
    if (g_Config.IndexTitle && hasMeta) {
      MetaScan scan(text, length);
      MetaCursor cursor;
      ExtractMeta(scan, "VESKTITLE", title, kPageTitleSize + 1, false, cursor);
    }
    size_t open = kNotFound;
    size_t close = kNotFound;
    if (FindTitleElement(text, length, &open, &close)) {
      size_t gt = FindByte(text, open + 6, close, '>');
      if (g_Config.IndexTitle && title[0] == '\0' && gt != kNotFound) {
        CopyValue(text, gt + 1, close, title, kPageTitleSize, 21);
      }
      // Blanked even when the title is not wanted or was already set by VESKTITLE, so later passes
      // do not see its text. The 8 is the length of the closing tag.
      Fill(text, open, close + 8, kFillSeparate);
    }
    TrimString(title, nullptr);
  }

  if (hasMeta) {
    // A new scan is needed, because blanking the title element changed angle positions that the
    // earlier one may have remembered.
    MetaScan scan(text, length);
    ReadDescription(scan, last, pdfMetaHead);

    char value[kPageImageSize + 1];
    MetaCursor boost;
    // Adds up all boost tags, clamping after each one, so their order can matter: from 0, the
    // values 5, 8 and -3 give 5, then 9, then 6.
    while (ExtractMeta(scan, "VESKPAGEBOOST", value, 32, last, boost)) {
      g_Page.boost = ClampBoost(static_cast<int64_t>(g_Page.boost) + std::atoi(value));
    }
    MetaCursor image;
    ExtractMeta(scan, "VESKIMAGE", g_Page.image, sizeof g_Page.image, last, image);

    if (g_Config.UseCats && g_Page.categoryFlags != nullptr) {
      MetaCursor category;
      while (ExtractMeta(scan, "VESKCATEGORY", value, 51, last, category)) {
        MatchMetaCategories(value, g_Page.categoryFlags);
      }
    }

    g_Page.keywords[0] = '\0';
    g_Page.keywordsLength = 0;
    char* words = g_Page.metaWords;
    const size_t wordsSize = sizeof g_Page.metaWords;
    if (g_Config.IndexKeywords) {
      MetaCursor own;
      // The page's own words come first and are added whole or not at all; the standard keywords
      // then take the room left and may be cut.
      if (ExtractMeta(scan, "VESKWORDS", words, wordsSize, last, own)) AppendKeywords(words, false);
      MetaCursor standard;
      if (ExtractMeta(scan, "keywords", words, wordsSize, last, standard)) {
        AppendKeywords(words, true);
      }
    }
    if (g_Config.IndexAuthor) {
      MetaCursor author;
      while (ExtractMeta(scan, "Author", words, wordsSize, last, author)) {
        AppendKeywords(words, false);
      }
    }
    if (g_Config.IndexDCMeta) {
      MetaCursor identifier;
      while (ExtractMeta(scan, "DC.Identifier", words, wordsSize, false, identifier)) {
        AppendKeywords(words, false);
      }
      MetaCursor dcTitle;
      while (ExtractMeta(scan, "DC.Title", words, wordsSize, false, dcTitle)) {
        // The first non-empty value fills an empty title; further ones, or all if the page already
        // has a title, become keywords.
        if (title != nullptr && title[0] == '\0') CopyTextAtCharBoundary(title, kPageTitleSize + 1, words, Utf8Mode());
        else AppendKeywords(words, false);
      }
      MetaCursor dcSubject;
      char* description = g_Page.description;
      while (ExtractMeta(scan, "DC.Subject", words, wordsSize, false, dcSubject)) {
        // ReadDescription has already run, so this is a fallback for a page without a description;
        // otherwise the subject goes to the keywords.
        if (description != nullptr && description[0] == '\0' && g_Config.DescLengthLimit > 0) {
          CopyTextAtCharBoundary(description, static_cast<size_t>(g_Config.DescLengthLimit), words,
                                 Utf8Mode());
        } else {
          AppendKeywords(words, false);
        }
      }
    }
    // Runs last: tags taken by the lookups above are blanked, so a custom field with the same name
    // does not get their values.
    ReadCustomMetaFields(scan, last);
  }

  if (headEnd != kNotFound) text[headEnd] = saved;
}
