// The BitTorrent reader over small bencoded files written by the test: the
// page it writes, its size units and dates, and every kind of format error.
#include "indexer/acquire/torrent_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// Bencodes a string as its byte count, a colon and the bytes: films.iso becomes 9:films.iso.
// Counting here keeps the prefixes of long generated names right.
std::string Str(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// Each test gets its own temporary folder, and Read takes bencoded bytes through a real file to
// the page text and result code.
class TorrentReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page prints local dates. Without a fixed zone, 1700000000, which is 22:13 UTC on 14 Nov
    // 2023, would show as 15 Nov further east.
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/vesk_torrent_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Writes bytes into a file and reads it; *page receives the page.
  int32_t Read(const std::string& bytes, std::string* page, size_t size = 4096) {
    std::string path = folder_ + "/file.torrent";
    std::ofstream(path, std::ios::binary) << bytes;
    // The filler makes untouched bytes visible. When the reader writes no zero, the search below
    // finds none and the whole filler comes back as the page.
    std::string out(size, '\x7F');
    int32_t result = TorrentToHtml(path.c_str(), &out[0], size);
    *page = out.substr(0, out.find('\0'));
    return result;
  }

  std::string folder_;
};

TEST_F(TorrentReaderTest, PagesShowNameCommentSizeAndDate) {
  // A piece hash takes 20 bytes, so 2000 bytes stand for 100 pieces. 100 * 262144 is 26214400
  // bytes, shown as 25.00MB; the single file's length of 5 plays no part.
  const std::string pieces100(2000, 'p');
  // Units step by 1024: 1572864 / 1048576 gives 1.50MB, and 1000 stays in bytes. GB is the largest
  // unit, so 5 * 1024 GB prints as 5120.00GB. A missing date prints as day zero, 01 Jan 1970; the
  // inner date of 86400 would show 02 Jan if it were wrongly used.
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;  // a part of the page
  } cases[] = {
      {"single file",
       "d7:comment" + Str("Holiday films") +
           "13:creation datei1700000000e4:infod6:lengthi1572864e4:name" + Str("films.iso") + "ee",
       "<HTML>\n\r<HEAD>\n\r<TITLE>films.iso</TITLE>\n\r<meta name=\"description\" "
       "content=\"Holiday "
       "films\">\n\r</HEAD>\n\r<BODY>\n\rSize: 1.50MB, Date: 14 Nov 2023 "
       "\n\r</BODY>\n\r</HTML>\n\r"},
      {"several files: pieces times piece length",
       "d4:infod5:filesld6:lengthi5eee4:name3:set12:piece lengthi262144e6:pieces" + Str(pieces100) +
           "ee",
       "Size: 25.00MB, Date: 01 Jan 1970 "},
      {"bytes", "d4:infod6:lengthi1000eee", "Size: 1000.00Bytes"},
      {"kilobytes", "d4:infod6:lengthi2048eee", "Size: 2.00KB"},
      {"gigabytes stay gigabytes", "d4:infod6:lengthi5497558138880eee", "Size: 5120.00GB"},
      {"keys in other letter cases", "d4:INFOd4:Name5:upperee", "<TITLE>upper</TITLE>"},
      {"a stray LF between top-level values", "\nd4:infod4:name2:lfee\r\n", "<TITLE>lf</TITLE>"},
      {"a name over 999 bytes gives no title",
       "d4:infod4:name" + Str(std::string(1000, 'n')) + "ee", "<TITLE></TITLE>"},
      {"no comment gives an empty description", "d4:infod4:name1:xee", "content=\"\">"},
      {"name and length only count inside info", "d4:name5:outer6:lengthi9ee", "<TITLE></TITLE>"},
      {"comment and date only count at the top",
       "d4:infod7:comment5:inner13:creation datei86400eee",
       "content=\"\">\n\r</HEAD>\n\r<BODY>\n\rSize: 0.00Bytes, Date: 01 Jan 1970"},
  };
  for (const Case& c : cases) {
    std::string page;
    EXPECT_EQ(Read(c.bytes, &page), kTorrentSuccess) << c.what;
    EXPECT_NE(page.find(c.expected), std::string::npos) << c.what << "\n" << page;
  }
  // A torrent without a comment after one with a comment: nothing carries over.
  std::string page;
  // Only the second page is checked. The first read is there to leave a comment behind in case the
  // reader keeps state between calls.
  Read("d7:comment4:keepe", &page);
  Read("d4:infod4:name1:yee", &page);
  EXPECT_EQ(page.find("keep"), std::string::npos) << page;
}

TEST_F(TorrentReaderTest, FormatErrorsGiveNoPage) {
  // Most inputs break one rule each. 9223372036854775808 has only 19 digits, so the digit limit
  // lets it through and a separate range check must catch it. The last case closes all its lists,
  // so depth is its only error, while 100,000 open lists must fail without exhausting the stack.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative integer", "d4:infod6:lengthi-5eee"},
      {"a twentieth integer digit", "d1:ai12345678901234567890ee"},
      {"beyond signed 64 bits", "d1:ai9223372036854775808ee"},
      {"integer without end", "d1:ai12"},
      {"a tenth length digit", "d1234567890:xe"},
      {"length without colon", "d4xinfoe"},
      {"string past the end of the file", "d4:info5:abe"},
      {"long string past the end of the file", "d4:info5000:abc"},
      {"dictionary without end", "d4:infod4:name1:x"},
      {"list without end", "l1:a"},
      {"stray byte", "x"},
      {"key that is no string", "di1ei2ee"},
      {"key without value", "d4:info"},
      {"100,000 nested lists", std::string(100000, 'l')},
      {"nesting one past the limit",
       std::string(kMaxBencodeDepth + 1, 'l') + std::string(kMaxBencodeDepth + 1, 'e')},
  };
  for (const Case& c : cases) {
    std::string page;
    EXPECT_EQ(Read(c.bytes, &page), kTorrentFormatError) << c.what;
    // Passes when the buffer is untouched or holds just an empty string; markup written before the
    // error was found would differ from the filler.
    EXPECT_EQ(page, std::string(4096, '\x7F').substr(0, page.size())) << c.what << ": no page";
  }
  std::string page;
  // Together with the failing case one level deeper, this pins the limit as inclusive.
  EXPECT_EQ(Read(std::string(kMaxBencodeDepth, 'l') + std::string(kMaxBencodeDepth, 'e'), &page),
            kTorrentSuccess)
      << "nesting up to the limit is fine";
  // The largest signed 64-bit value is accepted, and a lone integer is a valid file although it
  // holds no dictionary.
  EXPECT_EQ(Read("i9223372036854775807e", &page), kTorrentSuccess);
}

TEST_F(TorrentReaderTest, PathErrorsAndTheCallersBufferSize) {
  char out[64];
  EXPECT_EQ(TorrentToHtml("", out, sizeof out), kTorrentEmptyPath);
  EXPECT_EQ(TorrentToHtml(nullptr, out, sizeof out), kTorrentEmptyPath);
  EXPECT_EQ(TorrentToHtml((folder_ + "/missing.torrent").c_str(), out, sizeof out),
            kTorrentOpenFailed);
  // A page longer than the buffer is cut to it and stays zero-ended.
  std::string page;
  // 900 bytes stay under the 999-byte name limit, so the title is kept and the page outgrows the
  // 100-byte buffer.
  EXPECT_EQ(Read("d4:infod4:name" + Str(std::string(900, 'n')) + "ee", &page, 100),
            kTorrentSuccess);
  // 99 characters plus the zero fill the buffer exactly; without the zero, Read would return 100.
  EXPECT_EQ(page.size(), 99u);
}

}  // namespace
