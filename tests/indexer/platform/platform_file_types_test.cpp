// File-type mapping and the table of installed converters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "indexer/platform/file_types.h"

namespace {

// One row of input text and the type it must map to, used for both MIME types and extensions.
struct TypeCase {
  const char* text;
  FileType expected;
};

TEST(PlatformFileTypes, MimeTypes) {
  // The rows cover the parsing as well as the mapping: case is ignored, parameters after ';' and
  // trailing white space are dropped, and a main type without a subtype has its own answer
  // ("image" is an image, "text" is unknown text). Unrecognised types mostly fall back to
  // FILETYPE_UNKNOWN_TEXT, but other audio and video types are unsupported.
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
  // Null is valid input and gets the same answer as an empty text.
  EXPECT_EQ(GetFileTypeFromMime(nullptr), FILETYPE_UNKNOWN_TEXT);
}

TEST(PlatformFileTypes, MimeTextIsNotChanged) {
  // A writable array, because a parser that ended the text at ';' in place would show up in the
  // comparison below.
  char text[] = "text/html; charset=utf-8";
  GetFileTypeFromMime(text);
  EXPECT_STREQ(text, "text/html; charset=utf-8");
}

TEST(PlatformFileTypes, Extensions) {
  // An extension must carry its leading dot and match as a whole: "htm", ".ht" and ".html.bak" all
  // fall back to unknown text although ".htm" is known.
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
  // One buffer of the required size serves all the calls, so each check also shows that the
  // previous name was replaced in full.
  char name[kFileTypeNameSize] = {};
  EXPECT_TRUE(GetFileTypeName(FILETYPE_HTML, name));
  EXPECT_STREQ(name, "HTML text");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_PPT, name));
  EXPECT_STREQ(name, "Powerpoint presentation");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_MBOX, name));
  EXPECT_STREQ(name, "Mbox email archive");
  EXPECT_TRUE(GetFileTypeName(FILETYPE_FILENAME_ONLY, name));
  EXPECT_STREQ(name, "Binary file (filename only)");
  // Numbers without a name return false but still write "Unknown", so the buffer can be printed
  // whatever the result.
  for (int32_t type : {19, 22, 23, 24, 25, 27, 29, 32, 33, -1}) {
    EXPECT_FALSE(GetFileTypeName(type, name)) << type;
    EXPECT_STREQ(name, "Unknown");
  }
  // A null buffer is refused even for a type that has a name.
  EXPECT_FALSE(GetFileTypeName(FILETYPE_HTML, nullptr));

  // "keep" is a marker that shows whether a call wrote to the buffer. The 8 bytes are enough for
  // ".djvu" and its terminator.
  char extension[8] = "keep";
  EXPECT_TRUE(GetDefaultExtension(FILETYPE_DJVU, extension));
  EXPECT_STREQ(extension, ".djvu");
  // The successful call overwrote the marker, so it is put back before the failing one. Unlike
  // GetFileTypeName, GetDefaultExtension leaves the buffer untouched on failure, and a caller must
  // not read it without checking the result.
  std::strcpy(extension, "keep");
  EXPECT_FALSE(GetDefaultExtension(FILETYPE_HTML, extension));
  EXPECT_STREQ(extension, "keep");
  EXPECT_FALSE(GetDefaultExtension(FILETYPE_PDF, nullptr));

  EXPECT_TRUE(IsEmailArchiveType(20));
  // Types 20 and 23 count as email archives, while 24, the next number, does not.
  EXPECT_TRUE(IsEmailArchiveType(23));
  EXPECT_FALSE(IsEmailArchiveType(24));
}

TEST(PlatformFileTypes, SupportTable) {
  // FileTypeSupport is a global table. With every entry cleared, MP3 and ZIP are still supported,
  // so their answer does not depend on it, whereas DOC becomes supported only once its entry is
  // set.
  std::memset(FileTypeSupport, 0, sizeof(FileTypeSupport));
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_MP3));
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_ZIP));
  EXPECT_FALSE(IsFileTypeSupported(FILETYPE_DOC));
  FileTypeSupport[FILETYPE_DOC] = 1;
  EXPECT_TRUE(IsFileTypeSupported(FILETYPE_DOC));
  EXPECT_FALSE(IsFileTypeSupported(33));
  // A negative number must be turned down before it is used as an index into the table.
  EXPECT_FALSE(IsFileTypeSupported(-1));
  // Puts the shared entry back, so later tests in the same process do not see DOC as supported.
  FileTypeSupport[FILETYPE_DOC] = 0;
}

}  // namespace
