// EXIF text and thumbnails: exiftool's "Key: value" lines become the page of
// an image or media file, and thumbnail URLs and paths are built from a
// page and its extension row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/acquire/exif_text.h"
#include "indexer/acquire/thumbnails.h"
#include "indexer/core/page_state.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/platform/codes.h"
#include "indexer/platform/file_types.h"
#include "tests/indexer/acquire/acquire_fixtures.h"

namespace {

// Feeds exiftool-style text to the page builder and checks the HTML it leaves in the same buffer,
// then checks key look-up and thumbnail addresses on their own. The fixture points the global
// page's title and description at its own arrays, which start with stale text so that a builder
// that fails to empty them is noticed. Page() does the conversion for the image and media tests,
// and both depend on the limits set in SetUp(). The thumbnail test uses no fixture and prepares
// the global configuration and base URL itself.
class ExifPage : public ::testing::Test {
 protected:
  void SetUp() override {
    InitStartupLimits();
    ResetConfig();
    // Gives descriptions of at most 39 characters, which the caption case relies on.
    g_Config.DescLengthLimit = 40;
    g_Config.MaxFileSizeLimit = 4096;
    g_Page.title = title_;
    g_Page.description = description_;
  }
  // The arrays die with the fixture, so the global page must not keep pointing at them.
  void TearDown() override {
    g_Page.title = nullptr;
    g_Page.description = nullptr;
  }
  // The page made of the output lines.
  std::string Page(const std::string& output, int32_t type) {
    // One buffer is both input and output: the parser reads the lines and leaves the page in their
    // place. The resize fills the rest with zeros, and cuts the output when it is longer than the
    // limit plus 2.
    buffer_.assign(output);
    buffer_.resize(g_Config.MaxFileSizeLimit + 2, '\0');
    size_t length = 0;
    EXPECT_TRUE(ParseExifOutput(&buffer_[0], buffer_.size(), &length, "pic", type));
    // The reported length has to agree with the terminating zero, so the page has no zero byte
    // inside it.
    EXPECT_EQ(length, std::strlen(buffer_.c_str()));
    return std::string(buffer_.c_str(), length);
  }

  char title_[kPageTitleSize + 1] = "stale title";
  char description_[512] = "stale description";
  std::string buffer_;
};

// The return value is the length of the value, and 0 stands for both an empty value and a missing
// key.
TEST(ExifValueTest, KeysMatchOnlyAtTheStartOfALine) {
  const char* text = "XPTitle: windows title\r\nTitle: own title\nEmpty: \nLast: end";
  std::string value;
  // "Title: " also occurs inside "XPTitle: " two characters into the first line; the 9 characters
  // of "own title" show that this match was passed over.
  EXPECT_EQ(GetExifValue(text, "Title: ", &value), 9u);
  EXPECT_EQ(value, "own title");
  // 13 characters, so the carriage return before the newline is not part of the value.
  EXPECT_EQ(GetExifValue(text, "XPTitle: ", &value), 13u);
  EXPECT_EQ(value, "windows title");
  // The last line has no newline; the value then ends with the text.
  EXPECT_EQ(GetExifValue(text, "Last: ", &value), 3u);
  EXPECT_EQ(GetExifValue(text, "Empty: ", &value), 0u);
  EXPECT_EQ(GetExifValue(text, "Missing: ", &value), 0u);
  EXPECT_EQ(GetExifValue("SubTitle: x\n", "Title: ", &value), 0u);
  std::string longLine = "Keywords: " + std::string(30000, 'k') + "\n";
  // The 30,000 characters are cut at the limit, and the look-up still succeeds.
  EXPECT_EQ(GetExifValue(longLine.c_str(), "Keywords: ", &value), kExifValueLimit);
}

TEST_F(ExifPage, ImagePagesFromTheirKeys) {
  // The 60 letters of the caption are cut to 40 - 1 = 39. The closing quote right after them shows
  // that no further letter slipped through.
  const std::string caption = "content=\"" + std::string(39, 'c') + "\"";
  struct Case {
    std::string output;
    std::vector<std::string> parts;  // in the page, in this order
    std::vector<std::string> absent;
  } cases[] = {
      {"XPTitle: Harbour\nImageWidth: 640\nImageHeight: 480\nMake: Acme\n",
       {"<html><head>\n<title>Harbour</title>\n", "<body>width:640<br>height:480<br>make:Acme<br></body>\n</html>"},
       {"model:", "DESCRIPTION"}},
      // No description key: the file type and the size make one.
      {"FileType: PNG\nImageWidth: 8\nImageHeight: 6\n",
       {"<meta name=\"DESCRIPTION\" content=\"PNG file, size 8x6\">"}, {"<title>"}},
      // Only the Exif pair: it gives the dimensions; ImageWidth alone keeps
      // the Exif pair out and the height unknown.
      {"ExifImageWidth: 30\nExifImageHeight: 20\n", {"width:30<br>height:20<br>"}, {}},
      {"ImageWidth: 30\nExifImageWidth: 31\nExifImageHeight: 21\n", {"</html>"}, {"width:", "31"}},
      // Caption first, cut to #DESCLENGTH_LIMIT - 1; then Subject.
      {"Subject: second\nCaption-Abstract: " + std::string(60, 'c') + "\n",
       {caption}, {"second"}},
      {"UserComment: a comment\nXPComment: other\n", {"content=\"a comment\""}, {"other"}},
      {"Keywords: boats, sea\nLastKeywordXMP: dusk\n", {"<meta name=\"KEYWORDS\" content=\"boats, sea dusk\">"}, {}},
      // Values cannot end their tag or attribute.
      {"XPTitle: a</title><script>x</script>\nSubject: \"><b>bold & co\n",
       {"<title>a&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>",
        "content=\"&quot;&gt;&lt;b&gt;bold &amp; co\""},
       {"<script>", "\"><b>"}},
      // "Title: " is the media key; inside "XPTitle: " it is not seen.
      {"XPTitle: only windows\n", {"<title>only windows</title>"}, {}},
  };
  for (const Case& c : cases) {
    std::string page = Page(c.output, FILETYPE_IMAGE);
    size_t at = 0;
    for (const std::string& part : c.parts) {
      size_t found = page.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << page;
      // The next search starts where this part was found, so parts in the wrong order fail even if
      // they are all present.
      if (found != std::string::npos) at = found;
    }
    for (const std::string& part : c.absent) EXPECT_EQ(page.find(part), std::string::npos) << part << "\n" << page;
    EXPECT_EQ(page.find("</head>"), std::string::npos);
    EXPECT_STREQ(title_, "") << "emptied for the page's own META tags";
    EXPECT_STREQ(description_, "");
  }
}

// Media files use another set of keys: Title and Author count, while the XPTitle line is passed
// over. Duration appears in the description and in the body.
TEST_F(ExifPage, MediaPagesAndTheSizeLimit) {
  std::string page = Page("Title: Clip\nAuthor: Ann\nDuration: 0:01:02\nFileType: AVI\n"
                          "ImageWidth: 320\nImageHeight: 200\nXPTitle: not media\n",
                          FILETYPE_MEDIA);
  EXPECT_NE(page.find("<title>Clip</title>\n<meta name=\"AUTHOR\" content=\"Ann\">\n"
                      "<meta name=\"DESCRIPTION\" content=\"AVI file, duration 0:01:02, "
                      "resolution 320x200\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<body>width:320<br>height:200<br>duration:0:01:02<br></body>"),
            std::string::npos);
  // Without width and height the description ends after the duration, with no empty resolution.
  EXPECT_NE(Page("Duration: 5 s\nFileType: WAV\n", FILETYPE_MEDIA).find("content=\"WAV file, duration 5 s\""),
            std::string::npos);
  // Parts that do not fit below #MAXFILESIZE_LIMIT are left out.
  g_Config.MaxFileSizeLimit = 100;
  // Page() cuts this input to 102 bytes, which leaves 77 letters of keywords. The head up to the
  // title takes 34 bytes, so adding the keywords tag would pass 100 and it is dropped whole, not
  // shortened.
  page = Page("XPTitle: short\nKeywords: " + std::string(200, 'k') + "\n", FILETYPE_IMAGE);
  EXPECT_NE(page.find("<title>short</title>"), std::string::npos);
  EXPECT_EQ(page.find("KEYWORDS"), std::string::npos);
  EXPECT_LT(page.size(), 100u);
}

// Tries the forms a thumbnail folder can take: empty or relative names go below the page's own
// folder, a leading slash starts at the site root, and a full URL replaces the site address. An
// empty extension becomes .jpg.
TEST(ThumbnailTest, UrlsAndPathsFromTheRow) {
  InitStartupLimits();
  ResetConfig();
  g_Config.CurrentMode = 0;
  std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "/srv/site");
  std::snprintf(g_IndexSetup.currentBaseUrl, sizeof g_IndexSetup.currentBaseUrl,
                "http://www.example.com/");
  struct Case {
    const char* page;
    const char* folder;
    const char* prefix;
    const char* postfix;
    const char* extension;
    const char* url;
    const char* path;  // "" when there is none to check
  } cases[] = {
      {"/srv/site/img/boat.png", "", "", "", "", "http://www.example.com/img/boat.jpg",
       "/srv/site/img/boat.jpg"},
      {"/srv/site/img/boat.png", "thumbs", "t_", "_s", ".gif",
       "http://www.example.com/img/thumbs/t_boat_s.gif", "/srv/site/img/thumbs/t_boat_s.gif"},
      {"/srv/site/img/boat.png", "/thumbs/", "", "", "", "http://www.example.com/thumbs/boat.jpg",
       "/srv/site/thumbs/boat.jpg"},
      {"/srv/site/img/boat.png", "http://cdn.example.com/t/", "", "", "",
       "http://cdn.example.com/t/boat.jpg", ""},
      {"http://www.example.com/a/b/boat.png", "small", "", "", "",
       "http://www.example.com/a/b/small/boat.jpg", ""},
      {"http://www.example.com/a/b/boat.png", "/thumbs", "", "", "",
       "http://www.example.com/thumbs/boat.jpg", ""},
  };
  for (const Case& c : cases) {
    char url[2084];
    MakeThumbnailUrl(c.page, url, c.folder, c.prefix, c.postfix, c.extension);
    EXPECT_STREQ(url, c.url) << c.page << " " << c.folder;
    // Pages given as URLs have no place on the local disk, so just their thumbnail URL is checked.
    if (c.page[0] != '/') continue;
    char path[260];
    bool made = MakeThumbnailPath(c.page, path, c.folder, c.prefix, c.postfix, c.extension);
    // A folder that is a full URL has no local path either, and the function must report that by
    // returning false.
    EXPECT_EQ(made, c.path[0] != '\0') << c.folder;
    if (made) EXPECT_STREQ(path, c.path) << c.folder;
  }

  // With #SCAN_CHECKTHUMBS a missing thumbnail gives no image.
  acquire_test::TempFolder site;
  // The existence check looks on the disk, so the start folder moves to a real temporary one.
  std::snprintf(g_Config.StartDir, sizeof g_Config.StartDir, "%s", site.Path().c_str());
  std::string page = site.Write("boat.png", "png");
  // Zeroed fields mean no folder, prefix or extension; with the postfix "_t" the file looked for
  // is boat_t.jpg beside the page.
  ScanExtensionEntry row{};
  row.UseThumbs = 1;
  std::snprintf(row.ThumbsPostfix, sizeof row.ThumbsPostfix, "_t");
  char out[2084] = "";
  g_Config.ScanCheckThumbs = 1;
  // Asked before the thumbnail exists and again after it is written, so the file's presence is the
  // sole difference between the two answers.
  EXPECT_FALSE(ResolveThumbnail(row, page.c_str(), out, sizeof out));
  site.Write("boat_t.jpg", "jpg");
  EXPECT_TRUE(ResolveThumbnail(row, page.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "http://www.example.com/boat_t.jpg");
  // The base URL lives outside g_Config, so it is emptied by hand for whatever runs next in this
  // process.
  g_IndexSetup.currentBaseUrl[0] = '\0';
}

}  // namespace
