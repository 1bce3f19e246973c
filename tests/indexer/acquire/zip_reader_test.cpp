// The ZIP reader over archives written by Python's zipfile: cleaned entry
// names, attributes and times (MS-DOS and extended timestamps), extraction
// with its byte limit, encrypted entries, the three source kinds, lookup by
// name and the handle functions' results.
#include "indexer/acquire/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/indexer/acquire/zip_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Builds one small archive per test in a temporary folder, opens it by path, from memory or
// through an open FILE, and compares what the reader reports and extracts with known values.
// Entries are fetched by number, and those numbers are the positions of the add lines in SetUp, so
// moving or inserting a line there shifts the numbers in the tests. A handle keeps its place
// between calls: partial extraction into memory continues where the last call stopped, so the
// order of calls within a test matters. LocalTime turns calendar fields into the local time
// expected of MS-DOS timestamps, which carry no time zone.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so 2020 and 5 are stored as 120 and 4.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Minus one lets mktime work out whether daylight saving applies on that date; 0 would put a
  // summer time an hour off in zones that have it.
  t.tm_isdst = -1;
  return mktime(&t);
}

// A parent step drops everything before it instead of one level: a/b/../c.txt gives c.txt, not
// a/c.txt. Drive letters go even when repeated, as in D:E:name.txt, and a name that is nothing but
// a parent step ends up empty.
TEST(ZipEntryNameTest, DriveLettersRootsAndParentStepsAreCleaned) {
  struct {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"c:\\..\\..\\etc\\passwd", "etc/passwd"},
      {"C:../../etc/passwd", "etc/passwd"},
      {"/abs/file.html", "abs/file.html"},
      {"\\\\server\\share\\x.txt", "server/share/x.txt"},
      {"../../up.html", "up.html"},
      {"a/b/../c.txt", "c.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"D:E:name.txt", "name.txt"},
      {"./x//y/./z.txt", "x/y/z.txt"},
      {"..", ""},
      {"docs/readme.txt", "docs/readme.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanZipEntryName(c.raw), c.clean) << c.raw;
  // An overlong name is cut to exactly kMaxPath characters; it is not refused.
  EXPECT_EQ(CleanZipEntryName(std::string(400, 'n').c_str()).size(), kMaxPath);
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vesk_zip_reader_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    archive_ = folder_ + "/test.zip";
    // Eleven entries, numbered 0 to 10 in this order. In bad-ut.txt the time record declares 9
    // bytes but 3 follow (the flag byte and two zeros); in short-ut.txt flags 7 announce three
    // times while the 5 bytes hold the flags and one time. The raw string passes the backslashes
    // through to Python unchanged.
    ASSERT_TRUE(zip_test::MakeZip(archive_, R"PY(
add('dir/', b'')
add('dir/a.txt', b'alpha', extra=ut(m=1600000000))
add('b.txt', b'bravo text')
add('c.txt', b'charlie', extra=ut(1600000000, 1600000100, 1600000200))
add('bad-ut.txt', b'x', extra=struct.pack('<HHB', 0x5455, 9, 1) + b'\0\0')
add('short-ut.txt', b'x', extra=struct.pack('<HHBI', 0x5455, 5, 7, 1600000000))
add('secret.txt', b'hidden', flags=1)
add('big.bin', bytes(100000))
add('readonly.txt', b'r', unix=0o100444)
add('dos.txt', b'd', system=0)
add('../../escape.txt', b'e')
)PY"));
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string folder_, archive_;
};

TEST_F(ZipReaderTest, EntriesHaveCleanNamesAttributesTimesAndSizes) {
  ZipHandle* zip = ZipOpen(archive_.c_str(), 0, kZipFileName, nullptr);
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(IsZipHandle(zip));
  ZipEntry e;
  // Number -1 asks about the archive as a whole, and index then holds the count of entries.
  ASSERT_EQ(ZipGetItem(zip, -1, &e), kZipOk);
  ASSERT_EQ(e.index, 11);
  // MS-DOS times have a two-second step, so an even second such as 20 comes back exactly.
  const time_t dos = LocalTime(2020, 5, 17, 10, 30, 20);
  struct Case {
    int index;
    const char* name;
    bool folder;
    // A time the extended record lacks falls back to the MS-DOS one: dir/a.txt brings its
    // modification time alone, so the other two stay at dos.
    time_t mtime, atime, ctime;
  } cases[] = {
      {0, "dir/", true, dos, dos, dos},
      {1, "dir/a.txt", false, 1600000000, dos, dos},
      {2, "b.txt", false, dos, dos, dos},
      {3, "c.txt", false, 1600000000, 1600000100, 1600000200},
      {4, "bad-ut.txt", false, dos, dos, dos},           // the record does not fit the field
      {5, "short-ut.txt", false, 1600000000, dos, dos},  // only one time fits the record
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZipGetItem(zip, c.index, &e), kZipOk) << c.name;
    EXPECT_EQ(e.index, c.index);
    // A folder's name is reported without its final slash: the four characters of dir/ are cut to
    // dir before comparing.
    EXPECT_STREQ(
        e.name,
        std::string(c.name).substr(0, std::string(c.name).size() - (c.folder ? 1 : 0)).c_str());
    EXPECT_EQ(e.IsFolder(), c.folder) << c.name;
    EXPECT_EQ(e.mtime, c.mtime) << c.name;
    EXPECT_EQ(e.atime, c.atime) << c.name;
    EXPECT_EQ(e.ctime, c.ctime) << c.name;
  }
  ASSERT_EQ(ZipGetItem(zip, 6, &e), kZipOk);
  EXPECT_TRUE(e.encrypted);
  ASSERT_EQ(ZipGetItem(zip, 7, &e), kZipOk);
  EXPECT_EQ(e.size, 100000);
  // The 100000 zero bytes shrink to far less than 1000, which shows that the two size fields are
  // not mixed up.
  EXPECT_LT(e.compressedSize, 1000);
  ASSERT_EQ(ZipGetItem(zip, 8, &e), kZipOk);
  // The mask drops the file type bits above the permissions, so 0100444 becomes 0444.
  EXPECT_EQ(e.attr & 0xFFF, 0444u) << "read-only: no owner-write bit";
  ASSERT_EQ(ZipGetItem(zip, 9, &e), kZipOk);
  // This entry is marked as made on MS-DOS, so its attributes must not be read as a Unix mode that
  // makes it a folder.
  EXPECT_FALSE(e.IsFolder());
  ASSERT_EQ(ZipGetItem(zip, 10, &e), kZipOk);
  EXPECT_STREQ(e.name, "escape.txt");
  // Going back starts over from the first entry.
  ASSERT_EQ(ZipGetItem(zip, 2, &e), kZipOk);
  EXPECT_STREQ(e.name, "b.txt");
  // With eleven entries, -1 to 10 are accepted; the next number on either side is refused.
  EXPECT_EQ(ZipGetItem(zip, 11, &e), kZipBadArguments);
  EXPECT_EQ(ZipGetItem(zip, -2, &e), kZipBadArguments);

  int32_t index = 0;
  // The third argument switches case-insensitive matching on, so C.TXT finds c.txt; with false the
  // same name fails, and both the index and the entry's own index are set to -1.
  EXPECT_EQ(ZipFindItem(zip, "C.TXT", true, &index, &e), kZipOk);
  EXPECT_EQ(index, 3);
  EXPECT_STREQ(e.name, "c.txt");
  EXPECT_EQ(ZipFindItem(zip, "C.TXT", false, &index, &e), kZipNotFound);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(e.index, -1);
  ASSERT_EQ(ZipGetItem(zip, 1, &e), kZipOk) << "a failed search leaves the reader usable";
  EXPECT_STREQ(e.name, "dir/a.txt");
  EXPECT_EQ(ZipClose(zip), kZipOk);
}

TEST_F(ZipReaderTest, ExtractionStopsAtTheLimitAndNamesNoOtherPath) {
  ZipHandle* zip = ZipOpen(archive_.c_str(), 0, kZipFileName, nullptr);
  ASSERT_NE(zip, nullptr);
  const std::string out = folder_ + "/work/vesk_zip.out";
  // The same parameter takes a path here and the receiving buffer for memory targets, so the path
  // is handed over in a writable array.
  char target[512];
  std::snprintf(target, sizeof target, "%s", out.c_str());
  // The whole entry, with its times; the target's folder is made.
  ASSERT_EQ(ZipUnzipItem(zip, 3, target, 0, kZipFileName), kZipOk);
  struct stat info;
  // The times are read before the file is opened below, because reading a file can move its access
  // time.
  ASSERT_EQ(stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1600000000);
  EXPECT_EQ(info.st_atime, 1600000100);
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "charlie");
  // A limit below the entry's size: that many bytes, and more data remains.
  EXPECT_EQ(ZipUnzipItem(zip, 7, target, 1000, kZipFileName), kZipMoreData);
  EXPECT_EQ(fs::file_size(out), 1000u);
  // A limit equal to the entry's size counts as complete. The file ends at 100000 bytes, not
  // 101000, so a file target starts again from the entry's beginning even after a partial
  // extraction.
  EXPECT_EQ(ZipUnzipItem(zip, 7, target, 100000, kZipFileName), kZipOk);
  EXPECT_EQ(fs::file_size(out), 100000u);
  // An encrypted entry is refused before anything is written.
  fs::remove(out);
  EXPECT_EQ(ZipUnzipItem(zip, 6, target, 0, kZipFileName), kZipPasswordRequired);
  EXPECT_FALSE(fs::exists(out));
  // A folder entry, or one whose name climbs out, creates nothing of its name.
  EXPECT_EQ(ZipUnzipItem(zip, 0, target, 0, kZipFileName), kZipOk);
  EXPECT_EQ(ZipUnzipItem(zip, 10, target, 0, kZipFileName), kZipOk);
  EXPECT_FALSE(fs::exists(folder_ + "/work/dir"));
  // From the work folder, the two parent steps in the entry's name would lead to the folder above
  // the temporary one, so that is where a stray file would appear.
  EXPECT_FALSE(fs::exists(fs::path(folder_).parent_path() / "escape.txt"));
  // A relative target is taken below the base folder.
  ASSERT_EQ(ZipSetBaseDir(zip, (folder_ + "/base").c_str()), kZipOk);
  char relative[] = "sub/b.out";
  EXPECT_EQ(ZipUnzipItem(zip, 2, relative, 0, kZipFileName), kZipOk);
  // The length of "bravo text".
  EXPECT_EQ(fs::file_size(folder_ + "/base/sub/b.out"), 10u);
  // Memory: part by part while data remains.
  char part[4];
  // The ten bytes arrive as "brav", "o te" and "xt"; the third call returns kZipOk because nothing
  // is left, and delivers two bytes.
  EXPECT_EQ(ZipUnzipItem(zip, 2, part, sizeof part, kZipMemory), kZipMoreData);
  EXPECT_EQ(std::string(part, 4), "brav");
  EXPECT_EQ(ZipUnzipItem(zip, 2, part, sizeof part, kZipMemory), kZipMoreData);
  EXPECT_EQ(std::string(part, 4), "o te");
  EXPECT_EQ(ZipUnzipItem(zip, 2, part, sizeof part, kZipMemory), kZipOk);
  EXPECT_EQ(ZipUnzipItem(zip, 2, part, sizeof part, 4), kZipBadArguments);
  EXPECT_EQ(ZipUnzipItem(zip, 11, part, sizeof part, kZipMemory), kZipBadArguments);
  EXPECT_EQ(ZipClose(zip), kZipOk);
}

TEST_F(ZipReaderTest, SourcesHandlesAndResultTexts) {
  std::ifstream in(archive_, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  ZipEntry e;
  // Memory.
  ZipHandle* zip = ZipOpen(data.data(), data.size(), kZipMemory, nullptr);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(ZipGetItem(zip, -1, &e), kZipOk);
  EXPECT_EQ(e.index, 11);
  char text[16] = {};
  // One byte is held back so that the zero from the initialiser still ends the string.
  EXPECT_EQ(ZipUnzipItem(zip, 3, text, sizeof text - 1, kZipMemory), kZipOk);
  EXPECT_STREQ(text, "charlie");
  ZipClose(zip);
  // An open FILE, from its current position.
  const std::string prefixed = folder_ + "/prefixed.bin";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before fopen reads it.
  std::ofstream(prefixed, std::ios::binary) << "JUNK" << data;
  FILE* file = std::fopen(prefixed.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Skips the four bytes of JUNK; offsets inside the archive then count from this position, not
  // from the start of the file.
  std::fseek(file, 4, SEEK_SET);
  zip = ZipOpen(file, 0, kZipOpenFile, nullptr);
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(ZipGetItem(zip, 2, &e), kZipOk);
  EXPECT_STREQ(e.name, "b.txt");
  ZipClose(zip);
  // Closing the handle leaves a FILE passed in by the caller open, so it is closed here, after the
  // reader is done with it.
  std::fclose(file);
  // Failures and the last result.
  const std::string notZip = folder_ + "/not.zip";
  std::ofstream(notZip) << "plain text, no archive\n";
  EXPECT_EQ(ZipOpen(notZip.c_str(), 0, kZipFileName, nullptr), nullptr);
  EXPECT_EQ(ZipLastResult(), kZipCannotOpenFile);
  char buffer[64];
  // kZipLastResult stands for whatever the last stored result is, here the failed open, and the
  // return value is the length of the text.
  EXPECT_EQ(ZipResultText(kZipLastResult, buffer, sizeof buffer), 25u);
  EXPECT_STREQ(buffer, "Couldn't create/open file");
  // A ZIP's directory lies at its end, so the first ten bytes cannot be opened.
  EXPECT_EQ(ZipOpen(data.data(), 10, kZipMemory, nullptr), nullptr) << "a truncated archive";
  EXPECT_EQ(ZipGetItem(nullptr, 0, &e), kZipBadArguments);
  EXPECT_EQ(ZipClose(nullptr), kZipBadArguments);
  EXPECT_FALSE(IsZipHandle(nullptr));
  struct {
    uint32_t code;
    const char* text;
  } texts[] = {{kZipOk, "Success"},
               {kZipPasswordRequired, "Correct password required"},
               {kZipMoreData, "Still more data to unzip"},
               {kZipInflateError, "Zip-bug: an internal error during flation"},
               {0x123, "unknown zip result code"}};
  for (const auto& t : texts) {
    ZipResultText(t.code, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, t.text) << t.code;
  }
  // The return value is the full length of "Success" even though a buffer of 4 holds three
  // characters and the terminator.
  EXPECT_EQ(ZipResultText(kZipOk, buffer, 4), 7u);
  EXPECT_STREQ(buffer, "Suc");
}

}  // namespace
