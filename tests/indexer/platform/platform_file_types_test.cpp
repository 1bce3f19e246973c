// File-type mapping, the punctuation IDs and the tokenizer's character classes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "indexer/platform/file_types.h"

namespace {

struct TypeCase {
  const char* text;
  FileType expected;
};

TEST(PlatformFileTypes, MimeTypes) {
  const TypeCase cases[] = {
      {"text/html; charset=utf-8", FILETYPE_HTML},
      {"text/xml", FILETYPE_HTML},
      {"TEXT/PLAIN", FILETYPE_TEXT},
      {"text/richtext", FILETYPE_RTF},
      {"text", FILETYPE_UNKNOWN_TEXT},
      {"text/css", FILETYPE_UNKNOWN_TEXT},
      {"image", FILETYPE_IMAGE},
      {"image/x-png", FILETYPE_IMAGE},
      {"image/vnd.djvu", FILETYPE_DJVU},
      {"image/svg+xml", FILETYPE_UNKNOWN_TEXT},
      {"audio", FILETYPE_UNSUPPORTED},
      {"audio/mpeg3", FILETYPE_MP3},
      {"audio/ogg", FILETYPE_UNSUPPORTED},
      {"video/mp4", FILETYPE_UNSUPPORTED},
      {"drawing/x-dwf", FILETYPE_DWF},
      {"drawing", FILETYPE_UNSUPPORTED},
      {"model/vnd.dwf", FILETYPE_DWF},
      {"model/other", FILETYPE_UNKNOWN_TEXT},
      {"multipart/form-data", FILETYPE_UNKNOWN_TEXT},
      {"application/octet-stream", FILETYPE_UNKNOWN_TEXT},
      {"application/pdf", FILETYPE_PDF},
      {"application/x-pdf", FILETYPE_PDF},
      {"application/msword", FILETYPE_DOC},
      {"application/vnd.ms-powerpoint", FILETYPE_PPT},
      {"application/x-msexcel", FILETYPE_XLS},
      {"application/wordperfect5.1", FILETYPE_WPD},
      {"application/x-shockwave-flash", FILETYPE_SWF},
      {"application/rtf", FILETYPE_RTF},
      {"application/x-bittorrent", FILETYPE_TORRENT},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
       FILETYPE_OFFICE2007},
      {"application/VND.MS-EXCEL.SHEET.MACROENABLED.12", FILETYPE_OFFICE2007},
      {"application/vnd.oasis.opendocument.text", FILETYPE_ODT},
      {"application/x-zip-compressed", FILETYPE_ZIP},
      {"application/x-msdownload", FILETYPE_BINARY},
      {"application/java", FILETYPE_UNSUPPORTED},
      {"application", FILETYPE_UNKNOWN_TEXT},
      {"foo/bar", FILETYPE_UNKNOWN_TEXT},
      {"", FILETYPE_UNKNOWN_TEXT},
      {" ; /", FILETYPE_UNKNOWN_TEXT},
      {"text/plain\n", FILETYPE_TEXT},
      {"text/html\r\n", FILETYPE_HTML},
      {"application/pdf\t;x", FILETYPE_PDF},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(GetFileTypeFromMime(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(GetFileTypeFromMime(nullptr), FILETYPE_UNKNOWN_TEXT);
}

TEST(PlatformFileTypes, MimeTextIsNotChanged) {
  char text[] = "text/html; charset=utf-8";
  GetFileTypeFromMime(text);
  EXPECT_STREQ(text, "text/html; charset=utf-8");
}

TEST(PlatformFileTypes, Extensions) {
  const TypeCase cases[] = {
      {".HTM", FILETYPE_HTML},   {".php3", FILETYPE_HTML},     {".js", FILETYPE_TEXT},
      {".docx", FILETYPE_OFFICE2007}, {".dot", FILETYPE_DOC}, {".pps", FILETYPE_PPT},
      {".xlt", FILETYPE_XLS},    {".djvu", FILETYPE_DJVU},     {".jpe", FILETYPE_IMAGE},
      {".mp3", FILETYPE_MP3},    {".sxw", FILETYPE_ODT},       {".torrent", FILETYPE_TORRENT},
      {".mht", FILETYPE_MHT},    {".zip", FILETYPE_ZIP},       {".eml", FILETYPE_PST},
      {".mbx", FILETYPE_MBOX},   {".msf", FILETYPE_MSF},       {".dbx", FILETYPE_DBX},
      {".fla", FILETYPE_MEDIA},  {".bmp", FILETYPE_MEDIA},     {".pspimage", FILETYPE_MEDIA},
      {".exe", FILETYPE_BINARY}, {".hlp", FILETYPE_BINARY},    {".xyz", FILETYPE_UNKNOWN_TEXT},
      {"htm", FILETYPE_UNKNOWN_TEXT}, {"", FILETYPE_UNKNOWN_TEXT}, {".", FILETYPE_UNKNOWN_TEXT},
      {".ht", FILETYPE_UNKNOWN_TEXT}, {".html.bak", FILETYPE_UNKNOWN_TEXT},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(GetFileTypeFromExtension(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(GetFileTypeFromExtension(nullptr), FILETYPE_UNKNOWN_TEXT);
}

TEST(PlatformFileTypes, NamesAndDefaultExtensions) {
  char name[kFileTypeNameSize] = {};
  EXPECT_TRUE(GetFileTypeName(FILETYPE_HTML, name));
  EXPECT_STREQ(name, "HTML text");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_PPT, name));
  EXPECT_STREQ(name, "Powerpoint presentation");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_MBOX, name));
  EXPECT_STREQ(name, "Mbox email archive");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_FILENAME_ONLY, name));
  EXPECT_STREQ(name, "Binary file (filename only)");
  for (int32_t type : {19, 22, 23, 24, 25, 27, 29, 32, 33, -1}) {
    EXPECT_FALSE(GetFileTypeName(type, name)) << type;
    EXPECT_STREQ(name, "Unknown");
  }
  EXPECT_FALSE(GetFileTypeName(FILETYPE_HTML, nullptr));

  char extension[8] = "keep";
  EXPECT_TRUE(GetDefaultExtension(FILETYPE_DJVU, extension));
  EXPECT_STREQ(extension, ".djvu");
  std::strcpy(extension, "keep");
  EXPECT_FALSE(GetDefaultExtension(FILETYPE_HTML, extension));
  EXPECT_STREQ(extension, "keep");
  EXPECT_FALSE(GetDefaultExtension(FILETYPE_PDF, nullptr));

  EXPECT_TRUE(IsEmailArchiveType(20));
  EXPECT_TRUE(IsEmailArchiveType(23));
  EXPECT_FALSE(IsEmailArchiveType(24));
}

TEST(PlatformFileTypes, SupportTable) {
  std::memset(FileTypeSupport, 0, sizeof(FileTypeSupport));
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_MP3));
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_ZIP));
  EXPECT_FALSE(IsFileTypeSupported(FILETYPE_DOC));
  FileTypeSupport[FILETYPE_DOC] = 1;
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_DOC));
  EXPECT_FALSE(IsFileTypeSupported(33));
  EXPECT_FALSE(IsFileTypeSupported(-1));
  FileTypeSupport[FILETYPE_DOC] = 0;
}

TEST(PlatformFileTypes, PunctuationIds) {
  EXPECT_EQ(std::strlen(kPunctuationString), kPunctuationStringLength);
  struct Case {
    uint8_t byte;
    int32_t set;
    int32_t expected;
  } cases[] = {
      {'.', 0, 2},    {'.', 2, 84},   {'<', 0, 33},  {'<', 3, 156}, {' ', 1, 1},
      {'a', 0, -1},   {'0', 0, -1},   {0xE2, 0, 34}, {0xA2, 1, 77}, {0x82, 3, 165},
      {0xAC, 0, -1},  {0x9D, 3, -1},  {0x80, 0, -1}, {'.', 4, -1},  {'.', -1, -1},
      {0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPunctuationWordId(c.byte, c.set), c.expected)
        << int(c.byte) << " in set " << c.set;
  }
  // Every reserved ID stays inside its set's range.
  for (int32_t set = 0; set < 4; ++set) {
    for (int b = 0; b < 256; ++b) {
      int32_t id = GetPunctuationWordId(static_cast<uint8_t>(b), set);
      if (id > 1) {
        EXPECT_GE(id, 41 * set + 2);
        EXPECT_LE(id, 41 * set + 42);
      }
    }
  }
}

TEST(PlatformFileTypes, WordCharClasses) {
  struct Case {
    uint8_t byte;
    const char* join;
    int32_t cls;
    int32_t flags;
  } cases[] = {
      {1, "", WORDCHAR_SEPARATOR, 8},   {2, "", WORDCHAR_SEPARATOR, 0},
      {' ', "", WORDCHAR_SEPARATOR, 8}, {'\n', "", WORDCHAR_SEPARATOR, 8},
      {26, "", WORDCHAR_SEPARATOR, 8},  {'a', "", WORDCHAR_LETTER, 3},
      {'Z', "a", WORDCHAR_LETTER, 3},   {'7', "", WORDCHAR_LETTER, 3},
      {'7', "7", WORDCHAR_JOIN, 0},     {'-', "-", WORDCHAR_JOIN, 0},
      {'#', "#", WORDCHAR_PLUS, 0},     {'#', "", WORDCHAR_PUNCT, 0},
      {'+', "", WORDCHAR_PLUS, 0},      {'<', nullptr, WORDCHAR_PUNCT, 0},
      {0xE2, "", WORDCHAR_PUNCT, 0},    {0xE9, "", WORDCHAR_SEPARATOR, 0},
      {0xC3, "", WORDCHAR_SEPARATOR, 0},
      {0xC2, "", WORDCHAR_PUNCT, 0},    {0xFF, "", WORDCHAR_SEPARATOR, 0},
      {0x7F, "", WORDCHAR_SEPARATOR, 0}, {0, "", WORDCHAR_SEPARATOR, 0},
  };
  for (const Case& c : cases) {
    int32_t flags = -1;
    EXPECT_EQ(ClassifyWordChar(c.byte, &flags, c.join), c.cls) << int(c.byte);
    EXPECT_EQ(flags, c.flags) << int(c.byte);
  }
  EXPECT_EQ(ClassifyWordChar('x', nullptr, nullptr), WORDCHAR_LETTER);
}

}  // namespace
