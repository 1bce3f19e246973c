// The MP3 reader over small files built by the test: ID3v2.3, ID3v2.2 and
// ID3v1(.1) tags, the first MPEG frame with its VBR headers, durations,
// genres, the description templates, refused containers and crafted sizes.
#include "indexer/acquire/mp3_reader.h"
#include "tests/indexer/acquire/mp3_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using mp3_test::AudioFrame;
using mp3_test::Be32;
using mp3_test::Frame22;
using mp3_test::Frame23;
using mp3_test::Id3v1;
using mp3_test::Tag;
using mp3_test::Text;
using mp3_test::Utf16Be;
using mp3_test::XingBody;

// Runs the MP3 reader on files assembled in memory and compares its result code and the HTML page
// it writes. The fixture makes a folder for each test, writes the bytes there, calls the reader
// with a pre-filled buffer and hands back the text up to the first zero. Results below 1000 come
// with a page and say which requested part was missing; results from 1000 up are refusals. The
// helpers for genres, tag sizes and byte order are also checked directly, since the page shows
// their effect only indirectly.
class Mp3ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
    // folder_ is set only once the folder exists.
    char pattern[] = "/tmp/vesk_mp3_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // Uses one file name throughout, so each call replaces the previous content and the returned
  // path is good only until the next call. The temporary stream closes at the end of its
  // statement, so the bytes are on file before the reader opens it.
  std::string Write(const std::string& bytes) {
    std::string path = folder_ + "/song.mp3";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Fills the buffer with 0x7F before the call, then returns what stands before the first zero
  // byte. If the reader wrote no zero, the page comes back as long as the buffer. The size
  // includes the closing zero.
  int32_t Read(const std::string& bytes, bool meta, bool technical, std::string* page,
               size_t size = 65536) {
    std::string out(size, '\x7F');
    int32_t result = Mp3ToHtml(Write(bytes).c_str(), meta, technical, &out[0], size);
    *page = out.substr(0, out.find('\0'));
    return result;
  }

  std::string folder_;
};

// The result adds up what was asked for and not found: 1 for the meta data, 2 for the technical
// data. A file with only audio gives 1 when asked for meta data; the ID3v2.4 file gives 1 with
// both flags, because its audio frame is still read.
TEST_F(Mp3ReaderTest, TagsAndFramesGiveThePage) {
  // Two frames of 417 bytes, the length of an MPEG 1 layer III frame at 128 kbit/s and 44.1 kHz:
  // 144 * 128000 / 44100, rounded down. At 834 bytes they last about 0.05 seconds, hence the
  // expected duration of 0.
  const std::string audio = AudioFrame() + AudioFrame();
  // VBR durations come from the frame count in the header: 1000 frames * 1152 samples / 44100 Hz =
  // 26.1, shown as 26; 100 frames give 2 and 2000 give 52, rounded down. The header's position
  // depends on the channel mode: byte 36 for stereo, but 4 + 17 = 21 for mono. For the MPEG 2 row,
  // 72 * 80000 / 24000 = 240, and the two CRC bytes bring the frame length to 242.
  struct Case {
    const char* what;
    std::string bytes;
    bool meta, technical;
    int32_t result;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"ID3v2.3 tag with every field",
       Tag(3, Frame23("TIT2", Text("Blue Song")) + Frame23("TPE1", Text("The Band")) +
                  Frame23("TALB", Text("First")) + Frame23("TYER", Text("2001")) +
                  Frame23("TRCK", Text("3/12")) + Frame23("TCON", Text("(17)")) +
                  Frame23("TXXX", Text("user text")) + Frame23("APIC", "picture")) +
           audio,
       true,
       true,
       0,
       {"<html>\n<head>\n<title>Blue Song</title>\n<meta name=\"AUTHOR\" content=\"The Band\">\n"
        "<meta name=\"DESCRIPTION\" content=\"Track 3/12 from the album &quot;First&quot; (2001) "
        "by "
        "The Band\">\n<meta name=\"VESKWORDS\" "
        "content=\"Rock\">\n</head>\n<body>\nAlbum:First<br>\n"
        "Track:3<br>\nYear:2001<br>\nMPEG:1, <br>\nLayer:III, <br>\nBitrate:128kpbs, <br>\n"
        "Sampling:44.1kHz, <br>\nChannel:Stereo, <br>\nEmphasis:None, <br>\nFrameSize:1152, <br>\n"
        "FrameLen:417, <br>\nDuration:00:00<br>\n</body>\n</html>\n"},
       {"user text", "picture"}},
      {"UTF-16 title marked FE FF is swapped and converted",
       Tag(3, Frame23("TIT2", Utf16Be("Wide"))) + audio,
       true,
       false,
       0,
       {"<title>Wide</title>"},
       {}},
      {"comment: its text, or description and text",
       Tag(3, Frame23("COMM", std::string("\0eng\0Just the text", 18))) + audio,
       true,
       false,
       0,
       {"content=\"Just the text\""},
       {}},
      {"comment with a description",
       Tag(3, Frame23("COMM", std::string("\0engNote\0More", 13))) + audio,
       true,
       false,
       0,
       {"content=\"Note: More\""},
       {}},
      {"album and track: the track is cut at '/'",
       Tag(3, Frame23("TALB", Text("Second")) + Frame23("TRCK", Text("4/9"))) + audio,
       true,
       false,
       0,
       {"content=\"Track 4 from the album &quot;Second&quot;\""},
       {" by "}},
      {"album and year",
       Tag(3, Frame23("TALB", Text("Third")) + Frame23("TYER", Text("1990"))) + audio,
       true,
       false,
       0,
       {"content=\"From the album &quot;Third&quot; (1990)\""},
       {}},
      {"album and artist",
       Tag(3, Frame23("TALB", Text("Fourth")) + Frame23("TPE1", Text("Solo"))) + audio,
       true,
       false,
       0,
       {"content=\"From the album &quot;Fourth&quot; by Solo\""},
       {}},
      {"year only",
       Tag(3, Frame23("TYER", Text("1977"))) + audio,
       true,
       false,
       0,
       {"content=\"From the year 1977\""},
       {}},
      {"ID3v2.2 frames",
       Tag(2, Frame22("TT2", Text("Old Song")) + Frame22("TP1", Text("Old Band")) +
                  Frame22("COM", std::string("\0eng\0old comment", 16)) +
                  Frame22("TCO", Text("Jazz"))) +
           audio,
       true,
       false,
       0,
       {"<title>Old Song</title>", "content=\"Old Band\"", "content=\"old comment\"",
        "VESKWORDS\" content=\"Jazz\""},
       {}},
      {"ID3v1.1 only: title, artist, track from byte 126, no body lines",
       audio + Id3v1("Tail Title", "Tail Artist", "Greatest", "1999", 7, 200),
       true,
       false,
       0,
       {"<title>Tail Title</title>", "content=\"Tail Artist\"",
        "Track 7 from the album &quot;Greatest&quot; (1999) by Tail Artist"},
       {"Album:", "VESKWORDS"}},
      {"ID3v1 genre number",
       audio + Id3v1("T", "", "", "", 0, 85),
       true,
       false,
       0,
       {"VESKWORDS\" content=\"Bebob\""},
       {}},
      {"technical only",
       audio,
       false,
       true,
       0,
       {"<head>\n<meta name=\"DESCRIPTION\" content=\"128 kbps MP3 file sampled at 44.1 kHz, "
        "duration 0 secs\">\n</head>"},
       {"<title>"}},
      {"technical only without a frame",
       std::string(200, 'x'),
       false,
       true,
       2,
       {"<html>\n<head>\n</head>\n<body>\n</body>\n</html>\n"},
       {"MPEG:"}},
      {"ID3v2.4: no meta, the technical data stays",
       Tag(4, Frame23("TIT2", Text("Newer"))) + audio,
       true,
       true,
       1,
       {"MPEG:1, <br>", "128 kbps MP3 file"},
       {"Newer"}},
      {"no tag at all", audio, true, false, 1, {"<head>\n</head>"}, {}},
      {"a frame size past the tag is not read",
       Tag(3, Frame23("TIT2", Text("ok")) + "TPE1" + Be32(0x7FFFFFF0) + "xx") + audio,
       true,
       false,
       0,
       {"<title>ok</title>"},
       {"AUTHOR"}},
      {"a tag size past the file is bounded by the file",
       std::string("ID3\3\0\0\x7F\x7F\x7F\x7F", 10) + Frame23("TIT2", Text("huge")) +
           std::string(20, '\0'),
       true,
       true,
       2,
       {"<title>huge</title>"},
       {"MPEG:"}},
      {"mono MPEG 1 Xing header at byte 21: VBR duration",
       AudioFrame(0xFB, 0x90, 0xC0, std::string(17, '\0') + "Xing" + Be32(1) + Be32(1000)) + audio,
       false,
       true,
       0,
       {"VBR MP3 file sampled at 44.1 kHz, duration 26 secs", "Channel:Single Channel"},
       {}},
      {"stereo Info header",
       AudioFrame(0xFB, 0x90, 0x00, XingBody("Info", 100)),
       false,
       true,
       0,
       {"VBR MP3 file sampled at 44.1 kHz, duration 2 secs"},
       {}},
      {"VBRI header",
       AudioFrame(0xFB, 0x90, 0x00, XingBody("VBRI", 2000)),
       false,
       true,
       0,
       {"VBR MP3 file sampled at 44.1 kHz, duration 52 secs", "Duration:00:52"},
       {}},
      {"MPEG 2 layer III with CRC",
       AudioFrame(0xF2, 0x94, 0x00) + audio,
       false,
       true,
       0,
       {"MPEG:2, ", "Bitrate:80kpbs", "Sampling:24.0kHz", "FrameSize:576", "FrameLen:242, "},
       {}},
  };
  for (const Case& c : cases) {
    std::string page;
    EXPECT_EQ(Read(c.bytes, c.meta, c.technical, &page), c.result) << c.what << "\n" << page;
    // The parts are searched anywhere in the page, so their order is not checked, except in the
    // first case, where a single string covers the page from start to end and fixes the order of
    // its lines.
    for (const std::string& part : c.present) {
      EXPECT_NE(page.find(part), std::string::npos) << c.what << ": " << part << "\n" << page;
    }
    // Absent parts catch text that must not leak into the page, such as a picture frame's data or
    // a frame whose claimed size runs past the tag.
    for (const std::string& part : c.absent) {
      EXPECT_EQ(page.find(part), std::string::npos) << c.what << ": " << part << "\n" << page;
    }
  }
}

// At 128 kbit/s a second takes 16,000 bytes, so 4,000,000 / 16,000 = 250 seconds, or 04:10. A
// duration taken from the part that was read would be about 4 seconds.
TEST_F(Mp3ReaderTest, DurationComesFromTheWholeFileButOnlyTheLimitIsRead) {
  // 128 kbit/s MPEG 1 layer III at 44,100 Hz with 4,000,000 audio bytes
  // after the first frame and an ID3v1 tag at the end: 250 seconds. The
  // reader reads 64 KiB of the 4 MB and the tag's 128 bytes.
  std::string bytes =
      AudioFrame() + std::string(4000000, '\0') + Id3v1("End tag", "", "", "", 0, 0);
  std::string page;
  EXPECT_EQ(Read(bytes, true, true, &page, 65536), 0) << page;
  EXPECT_NE(page.find("duration 250 secs"), std::string::npos) << page;
  EXPECT_NE(page.find("Duration:04:10<br>"), std::string::npos) << page;
  EXPECT_NE(page.find("<title>End tag</title>"), std::string::npos) << page;
  // Genre 0 is a real entry, so a zero byte in the ID3v1 tag gives "Blues" and does not count as
  // missing.
  EXPECT_NE(page.find("VESKWORDS\" content=\"Blues\""), std::string::npos) << page;
  // The page is cut to a small buffer and stays zero-ended.
  EXPECT_EQ(Read(bytes, true, true, &page, 40), 0);
  EXPECT_EQ(page.size(), 39u);
}

TEST_F(Mp3ReaderTest, RefusalsAndErrors) {
  // Lifts the short headers above the 24-byte minimum; without it the 12-byte RIFF header, for
  // one, would be refused as too short and not for its kind.
  const std::string pad(40, '\0');
  // Rows are built so that only the intended cause can refuse them. The WAV row contains a valid
  // audio frame, so the container itself is what is refused, and the last row is a good frame with
  // both flags off. The odd-length row has three bytes after its FE FF mark, which cannot form
  // whole UTF-16 units.
  struct Case {
    const char* what;
    std::string bytes;
    bool meta, technical;
    int32_t result;
  } cases[] = {
      {"WAV", "RIFF" + Be32(0) + "WAVEfmt " + pad + AudioFrame(), true, true, kMp3NoAudioFrame},
      {"RIFF of another kind", "RIFF" + Be32(0) + "AVI " + pad, true, true, kMp3NoAudioFrame},
      {"AIFF", "FORM" + Be32(0) + "AIFFCOMM" + pad, true, true, kMp3NoAudioFrame},
      {"MPEG-4 audio", Be32(32) + "ftypM4A " + pad, true, true, kMp3NoAudioFrame},
      {"ASF",
       std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16) + pad,
       true, true, kMp3NoAudioFrame},
      {"fewer than 24 bytes", std::string(23, 'x'), true, true, kMp3TooShort},
      {"ID3v2.3 with unsynchronisation", Tag(3, Frame23("TIT2", Text("x")), 0x80) + pad, true,
       false, kMp3Id3v23Unsynchronised},
      {"ID3v2.2 with compression", Tag(2, Frame22("TT2", Text("x")), 0x40) + pad, true, false,
       kMp3Id3v22Unsynchronised},
      {"UTF-16 without mark", Tag(3, Frame23("TIT2", std::string("\x01xyzw", 5))) + pad, true,
       false, kMp3Utf16WithoutMark},
      {"UTF-16 big-endian of odd length",
       Tag(3, Frame23("TIT2", std::string("\x01\xFE\xFFxyz", 6))) + pad, true, false,
       kMp3Utf16OddLength},
      {"no flag asked for", AudioFrame(), false, false, kMp3BadArguments},
  };
  for (const Case& c : cases) {
    std::string page;
    EXPECT_EQ(Read(c.bytes, c.meta, c.technical, &page), c.result) << c.what;
    // For a refusal the buffer should still hold its fill. Text written before a zero would differ
    // from it and fail here.
    if (c.result >= 1000)
      EXPECT_EQ(page, std::string(page.size(), '\x7F')) << c.what << ": no page";
  }
  char out[16];
  // These calls bypass Read, which always writes a file first and so cannot test a missing file, a
  // folder or a null path.
  EXPECT_EQ(Mp3ToHtml((folder_ + "/missing.mp3").c_str(), true, true, out, sizeof out),
            kMp3OpenFailed);
  EXPECT_EQ(Mp3ToHtml(folder_.c_str(), true, true, out, sizeof out), kMp3OpenFailed) << "a folder";
  EXPECT_EQ(Mp3ToHtml(nullptr, true, true, out, sizeof out), kMp3BadArguments);
  // No file is needed here: a zero page size is refused as a bad argument before an open failure
  // could be reported.
  EXPECT_EQ(Mp3ToHtml("x", true, true, out, 0), kMp3BadArguments);
}

// The table ends at 125, and numbers outside it give a null pointer, which callers must expect.
// This fits the ID3v1 case with genre 200, whose page has no VESKWORDS line. The spellings
// "Psychadelic" and "Bebob" are those of the table and appear in the page as they stand.
TEST(Mp3HelpersTest, GenreTableSyncsafeAndSwap) {
  struct {
    int n;
    const char* name;
  } genres[] = {{0, "Blues"}, {17, "Rock"},  {67, "Psychadelic"}, {79, "Hard Rock"},
                {80, "Folk"}, {85, "Bebob"}, {123, "A capella"},  {125, "Dance Hall"}};
  for (const auto& g : genres) EXPECT_STREQ(Id3GenreName(g.n), g.name) << g.n;
  EXPECT_EQ(Id3GenreName(126), nullptr);
  EXPECT_EQ(Id3GenreName(-1), nullptr);
  // Each byte carries seven bits, so 02 01 is 2 * 128 + 1 = 257, and four bytes of 7F give the
  // largest value, 28 set bits.
  EXPECT_EQ(DecodeSyncsafeInteger(0x00000201u), 257u);
  EXPECT_EQ(DecodeSyncsafeInteger(0x7F7F7F7Fu), 0x0FFFFFFFu);
  unsigned char in[4] = {1, 2, 3, 4}, out[4];
  // Swapping works on pairs: 1 2 3 4 becomes 2 1 4 3. An odd length would leave half a unit, so it
  // is refused with an error code.
  EXPECT_EQ(SwapUtf16Bytes(in, out, 4), 0);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(SwapUtf16Bytes(in, out, 3), kMp3Utf16OddLength);
}

}  // namespace
