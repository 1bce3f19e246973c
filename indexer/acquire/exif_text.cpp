/*
 * Turns "Key: value" lines into a small HTML page in the same buffer, so the caller needs no
 * second one. ParseExifOutput first empties the page fields in g_Page, then gathers values through
 * Value and Dimension, which both rest on the line search in GetExifValue. A media file and an
 * image use different keys and fallbacks, but both end in the same title, description, keywords
 * and technical text. These stay in local strings until the page is complete, and only then is the
 * input overwritten. Limits on description and page size come from g_Config.
 */
#include "indexer/acquire/exif_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "indexer/core/page_state.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/codes.h"

namespace {

// In bytes, applied before escaping, so the escaped title in the page can be longer than this.
constexpr size_t kTitleLimit = 511;
// Joined keywords must stay below this; a list that reaches it is dropped whole, not cut in the
// middle of a word.
constexpr size_t kKeywordsLimit = 20000;

// The text escaped for HTML text and attribute values.
std::string Escaped(const std::string& text) {
  // Works byte by byte; bytes of multi-byte UTF-8 characters never equal the four ASCII characters
  // replaced here, so they pass through unchanged.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The text cut to at most limit bytes without splitting a UTF-8 character.
std::string Cut(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  // If the first byte to be dropped is a continuation byte (10xxxxxx), the cut would fall inside a
  // character, so it moves back to that character's lead byte. With "é" (C3 A9) and limit 1,
  // text[1] is A9, end becomes 0 and the result is empty rather than a lone C3.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Gives an empty string both for a missing key and for a key without a value; the callers treat
// the two alike.
std::string Value(const char* text, const char* key) {
  std::string value;
  GetExifValue(text, key, &value);
  return value;
}

// A dimension: the decimal number at the start of the value; -1 when the
// key is absent or holds no number.
int64_t Dimension(const char* text, const char* key) {
  std::string value;
  if (GetExifValue(text, key, &value) == 0) return -1;
  char* end = nullptr;
  long long number = std::strtoll(value.c_str(), &end, 10);
  // Text after the number is ignored, so "1920 px" gives 1920. Zero is accepted, which is why
  // callers test for >= 0. The upper bound keeps a number to 10 digits, which the callers' 64-byte
  // buffers rely on.
  if (end == value.c_str() || number < 0 || number > 0x7FFFFFFF) return -1;
  return number;
}

// The first key pair of keys that gives a width or a height.
void Dimensions(const char* text, const char* const (*pairs)[2], size_t count, int64_t* width,
                int64_t* height) {
  *width = *height = -1;
  // Stops at the first pair that gives even one number, so a width from one pair is never combined
  // with a height from another. If only one was found, the callers leave the size out.
  for (size_t i = 0; i < count && *width < 0 && *height < 0; ++i) {
    *width = Dimension(text, pairs[i][0]);
    *height = Dimension(text, pairs[i][1]);
  }
}

}  // namespace

size_t GetExifValue(const char* text, const char* key, std::string* value) {
  value->clear();
  if (text == nullptr || key == nullptr || key[0] == '\0') return 0;
  const size_t keyLength = std::strlen(key);
  const char* line = text;
  while (*line != '\0') {
    // strncmp stops at the terminating zero, so a last line shorter than the key is not read past
    // its end.
    if (std::strncmp(line, key, keyLength) == 0) {
      const char* start = line + keyLength;
      size_t n = std::strcspn(start, "\r\n");
      value->assign(start, n > kExifValueLimit ? kExifValueLimit : n);
      return value->size();
    }
    const char* next = std::strpbrk(line, "\r\n");
    if (next == nullptr) break;
    // After CR LF this lands on the LF, which counts as one more line and matches no key that
    // starts with ordinary text.
    line = next + 1;
  }
  return 0;
}

bool ParseExifOutput(char* text, size_t capacity, size_t* length, const char* name,
                     int32_t type) {
  // The title and description are pointers that may be unset, unlike the keywords.
  if (g_Page.title != nullptr) g_Page.title[0] = '\0';
  if (g_Page.description != nullptr) g_Page.description[0] = '\0';
  g_Page.keywords[0] = '\0';
  g_Page.keywordsLength = 0;

  // One below the configured limit; a setting of 0 or 1 gives 0, and the subtraction cannot wrap
  // around.
  const size_t descLimit =
      g_Config.DescLengthLimit > 1 ? static_cast<size_t>(g_Config.DescLengthLimit) - 1 : 0;
  std::string title, author, description, keywords, technical;
  int64_t width = -1, height = -1;
  char number[64];

  if (type == FILETYPE_MEDIA) {
    title = Value(text, "Title: ");
    author = Value(text, "Author: ");
    for (const char* key :
         {"Description: ", "Comment: ", "ContentDescription: ", "PreviewDescription: "}) {
      // The first key with a non-empty value wins. A miss leaves description empty, since
      // GetExifValue clears it first.
      if (GetExifValue(text, key, &description) > 0) break;
    }
    description = Cut(description, descLimit);
    width = Dimension(text, "ImageWidth: ");
    height = Dimension(text, "ImageHeight: ");
    std::string duration = Value(text, "Duration: ");
    if (width >= 0 && height >= 0) {
      std::snprintf(number, sizeof number, "width:%lld<br>height:%lld<br>",
                    static_cast<long long>(width), static_cast<long long>(height));
      technical += number;
    }
    // Escaped here because the technical text carries its own <br> tags and goes into the body
    // without further escaping.
    if (!duration.empty()) technical += "duration:" + Escaped(duration) + "<br>";
    std::string fileType = Value(text, "FileType: ");
    // Fallback built from the file's properties, such as "MP4 file, duration 0:01:30, resolution
    // 1920x1080". It is left unescaped, since the description is escaped when it is added to the
    // page.
    if (description.empty() && !fileType.empty()) {
      description = fileType + " file";
      if (!duration.empty()) description += ", duration " + duration;
      if (width >= 0 && height >= 0) {
        std::snprintf(number, sizeof number, ", resolution %lldx%lld",
                      static_cast<long long>(width), static_cast<long long>(height));
        description += number;
      }
    }
  } else {
    title = Value(text, "XPTitle: ");
    if (GetExifValue(text, "Caption-Abstract: ", &description) > 0 ||
        GetExifValue(text, "Subject: ", &description) > 0) {
      description = Cut(description, descLimit);
    } else {
      for (const char* key : {"UserComment: ", "XPComment: "}) {
        std::string comment = Value(text, key);
        // A comment longer than descLimit is passed over, not cut, and the next key is tried.
        if (!comment.empty() && comment.size() < descLimit + 1) {
          description = comment;
          break;
        }
      }
    }
    std::string words = Value(text, "Keywords: ");
    // GetExifValue cuts at this same length, so a list that may have been cut there is not used.
    if (words.size() < kKeywordsLimit) keywords = words;
    std::string last = Value(text, "LastKeywordXMP: ");
    // The 1 counts the joining space: 19990 bytes of keywords leave room for a last keyword of at
    // most 8.
    if (!last.empty() && keywords.size() + 1 + last.size() < kKeywordsLimit) {
      if (!keywords.empty()) keywords += ' ';
      keywords += last;
    }
    static const char* const kPairs[][2] = {{"ImageWidth: ", "ImageHeight: "},
                                            {"ExifImageWidth: ", "ExifImageHeight: "},
                                            {"RelatedImageWidth: ", "RelatedImageHeight: "},
                                            {"CanonImageWidth: ", "CanonImageHeight: "}};
    Dimensions(text, kPairs, 4, &width, &height);
    std::string make = Value(text, "Make: ");
    std::string model = Value(text, "Model: ");
    if (width >= 0 && height >= 0) {
      std::snprintf(number, sizeof number, "width:%lld<br>height:%lld<br>",
                    static_cast<long long>(width), static_cast<long long>(height));
      technical += number;
    }
    // A value of exactly kExifValueLimit may have been cut, so it is left out.
    if (!make.empty() && make.size() < kExifValueLimit) technical += "make:" + Escaped(make) + "<br>";
    if (!model.empty() && model.size() < kExifValueLimit) {
      technical += "model:" + Escaped(model) + "<br>";
    }
    std::string fileType = Value(text, "FileType: ");
    if (description.empty() && !fileType.empty()) {
      description = fileType + " file";
      if (width >= 0 && height >= 0) {
        std::snprintf(number, sizeof number, ", size %lldx%lld", static_cast<long long>(width),
                      static_cast<long long>(height));
        description += number;
      }
    }
  }
  title = Cut(title, kTitleLimit);

  // The page, part by part while it stays below #MAXFILESIZE_LIMIT.
  const size_t limit = g_Config.MaxFileSizeLimit < capacity ? g_Config.MaxFileSizeLimit : capacity;
  std::string page;
  bool allFitted = true;
  auto add = [&](const std::string& part) {
    // Strictly below limit, which leaves room for the terminating zero within capacity. A part
    // that does not fit is left out whole, and later, shorter parts are still tried: with limit
    // 100 and 60 bytes used, a part of 40 is refused but one of 39 fits.
    if (page.size() + part.size() < limit) {
      page += part;
    } else {
      allFitted = false;
    }
  };
  add("<html><head>\n");
  if (!title.empty()) add("<title>" + Escaped(title) + "</title>\n");
  if (!author.empty()) add("<meta name=\"AUTHOR\" content=\"" + Escaped(author) + "\">\n");
  if (!description.empty()) {
    add("<meta name=\"DESCRIPTION\" content=\"" + Escaped(description) + "\">\n");
  }
  if (!keywords.empty()) add("<meta name=\"KEYWORDS\" content=\"" + Escaped(keywords) + "\">\n");
  if (!technical.empty()) add("<body>" + technical + "</body>\n");
  add("</html>");
  if (!allFitted) {
    LogPrintf(LOG_WARNING,
              "Unable to index all EXIF properties available: %s (max. file size limit exceeded)",
              name);
  }
  // The values were copied out of text beforehand, so overwriting it loses nothing that is still
  // needed.
  std::memcpy(text, page.data(), page.size());
  text[page.size()] = '\0';
  if (length != nullptr) *length = page.size();
  return true;
}
