// Files, folder listing, copying and reserved memory on a temporary tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "indexer/platform/address_space.h"
#include "indexer/platform/win32_file_api.h"
#include "tests/support/test_files.h"

namespace {

// Gives each test its own empty folder, root_, and removes it with everything in it afterwards.
// Path, Write and Read take names relative to that folder, while List takes a full pattern.
class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vesk_platform_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Deleting an entry needs rights on its folder and not on the file itself, so a file that a
    // test has set to mode 0 is removed too.
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file when
  // the function returns. Binary mode keeps them unchanged.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    return vesk_test::ReadWholeFile(Path(name));
  }
  // Collects the name and attributes of each match in the order delivered, without sorting, so
  // that tests can check the order. No match gives an empty list.
  std::vector<std::pair<std::string, uint32_t>> List(const std::string& pattern) const {
    std::vector<std::pair<std::string, uint32_t>> out;
    FindData data;
    FindHandle handle = Win32FileApi::FindFirstFile(pattern.c_str(), &data);
    if (handle == INVALID_FIND_HANDLE) return out;
    // FindFirstFile has already filled in the first match, so the entry is stored before the next
    // one is asked for.
    do {
      out.push_back({data.cFileName, data.dwFileAttributes});
    } while (Win32FileApi::FindNextFile(handle, &data));
    EXPECT_EQ(Win32FileApi::FindClose(handle), 0);
    return out;
  }

  std::string root_;
};

TEST_F(PlatformFiles, CreateReadSeekAndSize) {
  Write("a.txt", "0123456789");
  FileHandle file = Win32FileApi::CreateFile(Path("a.txt").c_str(), GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Win32FileApi::GetFileSize(file), 10u);
  char buffer[16] = {};
  uint32_t read = 0;
  // SetFilePointer returns 0 for success and -1 for failure, not the new position. From offset 4,
  // three bytes give "456", and the zeroed buffer ends the string.
  EXPECT_EQ(Win32FileApi::SetFilePointer(file, 4, nullptr, FILE_BEGIN), 0);
  EXPECT_EQ(Win32FileApi::ReadFile(file, buffer, 3, &read), 1);
  EXPECT_EQ(read, 3u);
  EXPECT_STREQ(buffer, "456");
  // Two bytes before the end is offset 8. Asking for 16 bytes there still succeeds and reports the
  // 2 that exist, so callers must use the count and not only the result.
  EXPECT_EQ(Win32FileApi::SetFilePointer(file, -2, nullptr, FILE_END), 0);
  EXPECT_EQ(Win32FileApi::ReadFile(file, buffer, 16, &read), 1);
  EXPECT_EQ(read, 2u);
  // The position is now 10, so going back 100 would land before the start of the file, which is
  // refused.
  EXPECT_EQ(Win32FileApi::SetFilePointer(file, -100, nullptr, FILE_CURRENT), -1);
  Win32FileApi::CloseHandle(file);

  EXPECT_EQ(Win32FileApi::CreateFile(Path("missing").c_str(), GENERIC_READ), INVALID_HANDLE_VALUE);
  // An existing file is refused as well when no access is asked for.
  EXPECT_EQ(Win32FileApi::CreateFile(Path("a.txt").c_str(), 0), INVALID_HANDLE_VALUE);
  // Opening for writing empties an existing file: after two bytes are written, the ten old ones
  // are gone.
  FileHandle out = Win32FileApi::CreateFile(Path("a.txt").c_str(), GENERIC_WRITE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(out, "xy", 2));
  Win32FileApi::CloseHandle(out);
  EXPECT_EQ(Read("a.txt"), "xy");
  Win32FileApi::CloseHandle(INVALID_HANDLE_VALUE);  // ignored
  EXPECT_EQ(Win32FileApi::GetFileSize(INVALID_HANDLE_VALUE), 0u);
}

// Something that is not a regular file, found where a file was listed (a
// named pipe may appear between the listing and the open), is refused at
// once with its reason; the open is made in a child so that a hang ends in a
// failure, not a stuck test.
TEST_F(PlatformFiles, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("pipe.html").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(Path("folder.html").c_str(), 0755), 0);
  // error is the errno value that both ways of opening must leave behind for this path.
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {Path("pipe.html"), EINVAL},
      {"/dev/null", EINVAL},
      {Path("folder.html"), EISDIR},
      {Path("missing.html"), ENOENT},
  };
  for (const Case& c : cases) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(20);  // a blocked open ends the child by the alarm signal
      FileHandle file = Win32FileApi::CreateFile(c.path.c_str(), GENERIC_READ);
      // errno is saved at once, before another call can change it.
      int error = errno;
      bool refused = file == INVALID_HANDLE_VALUE && error == c.error;
      // The && matters here: the open is made first, and errno is read only after it has failed.
      bool viaHelper = OpenRegularFileForReading(c.path.c_str()) == nullptr && errno == c.error;
      // _exit ends the child without running exit handlers or flushing output buffers copied from
      // the parent, so test output is not printed twice. The exit code carries the verdict back.
      _exit(refused && viaHelper ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by the alarm signal did not exit normally, so a blocked open fails here, apart
    // from a wrong error code, which fails on the next line.
    EXPECT_TRUE(WIFEXITED(status)) << c.path << " blocked the open";
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.path;
  }
  // A regular file reached through the same call still reads in full.
  Write("page.html", "abc");
  FILE* file = OpenRegularFileForReading(Path("page.html").c_str());
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 3u);
  std::fclose(file);
}

TEST_F(PlatformFiles, SizesBeyondFourGigabytesDoNotWrap) {
  std::string name = Path("sparse.bin");
  FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // 4294967296 + 5 bytes: a size cut to 32 bits would come out as 5.
  const off_t size = (off_t{1} << 32) + 5;
  // ftruncate sets the length without writing data, so the file takes up almost no disk space
  // where sparse files are supported.
  if (ftruncate(fileno(f), size) != 0) GTEST_SKIP() << "no sparse files here";
  std::fclose(f);
  FileHandle file = Win32FileApi::CreateFile(name.c_str(), GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Win32FileApi::GetFileSize(file), static_cast<uint64_t>(size));
  Win32FileApi::CloseHandle(file);
}

TEST_F(PlatformFiles, ExistenceChecks) {
  Write("f.txt", "x");
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  Write("secret", "x");
  // With mode 0 the file cannot be opened by an ordinary user, but it must still count as
  // existing: the checks look the name up and do not open it.
  chmod(Path("secret").c_str(), 0);
  // One path with the expected answers of the three checks. FileExists is also true for a folder,
  // so it cannot be used to tell files from folders.
  struct Case {
    std::string path;
    bool pathFileExists;
    bool isDirectory;
    bool fileExists;
  } cases[] = {
      {Path("f.txt"), true, false, true},
      {Path("dir"), true, true, true},
      {root_ + "\\dir", false, false, false},  // a name of its own, not root/dir
      {Path("secret"), true, false, true},
      {Path("missing"), false, false, false},
      {Path("missing/deeper"), false, false, false},
      {Path("f.txt/below"), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Win32FileApi::PathFileExists(c.path.c_str()), c.pathFileExists) << c.path;
    EXPECT_EQ(Win32FileApi::PathIsDirectory(c.path.c_str()), c.isDirectory) << c.path;
    EXPECT_EQ(FileExists(c.path.c_str()), c.fileExists) << c.path;
  }
}

TEST_F(PlatformFiles, FolderListing) {
  // The entries are created out of alphabetical order on purpose, because the listing is expected
  // to come back sorted by name.
  ASSERT_EQ(mkdir(Path("b_sub").c_str(), 0755), 0);
  Write("c_file.txt", "x");
  Write("a.html", "x");
  Write(".hidden", "x");
  // A link back to the folder that holds it would send a recursive walk round in circles. The
  // listing reports it as a folder and also as a link, so a caller can tell it from a real folder.
  ASSERT_EQ(symlink(root_.c_str(), Path("d_loop").c_str()), 0);
  ASSERT_EQ(symlink(Path("a.html").c_str(), Path("e_link.html").c_str()), 0);
  auto all = List(root_ + "/*");
  // Six entries were made, but "*" does not match names that start with a dot, which leaves five.
  // Each name comes back as a full path.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], std::make_pair(Path("a.html"), 0u));
  EXPECT_EQ(all[1], std::make_pair(Path("b_sub"), FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(all[2], std::make_pair(Path("c_file.txt"), 0u));
  EXPECT_EQ(all[3], std::make_pair(Path("d_loop"),
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(all[4], std::make_pair(Path("e_link.html"), FILE_ATTRIBUTE_REPARSE_POINT));

  auto html = List(root_ + "/*.html");
  ASSERT_EQ(html.size(), 2u);
  EXPECT_EQ(html[0].first, Path("a.html"));
  auto hidden = List(root_ + "/.*");
  ASSERT_EQ(hidden.size(), 1u);  // never "." or ".."
  EXPECT_EQ(hidden[0].first, Path(".hidden"));
  EXPECT_EQ(List(root_ + "/*.none").size(), 0u);
  EXPECT_EQ(List(Path("missing") + "/*").size(), 0u);
  // A pattern without wildcards finds just the entry of that name.
  auto exact = List(Path("c_file.txt"));
  ASSERT_EQ(exact.size(), 1u);

  FindData data;
  // The invalid handle is tolerated: there is no next entry, and closing it returns 0.
  EXPECT_FALSE(Win32FileApi::FindNextFile(INVALID_FIND_HANDLE, &data));
  EXPECT_EQ(Win32FileApi::FindClose(INVALID_FIND_HANDLE), 0);
}

// A '\' is a character of a name: each call reaches the entry of that name,
// never the one that the name would give with '\' read as '/'.
TEST_F(PlatformFiles, NamesWithABackslashAreUsedAsTheyAre) {
  // These folders exist so that a '\' wrongly read as '/' would lead to a real place. The mistake
  // then shows as wrong content or a file in the wrong folder and not merely as a failed open.
  for (const char* folder : {"a", "c", "w", "x"}) ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
  Write("a/b.txt", "wrong");
  Write("a\\b.txt", "right");
  ASSERT_EQ(mkdir(Path("x\\y").c_str(), 0755), 0);
  Write("x\\y/in.txt", "x");

  FileHandle file = Win32FileApi::CreateFile(Path("a\\b.txt").c_str(), GENERIC_READ);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[8] = {};
  uint32_t read = 0;
  // Reading one byte less than the buffer holds keeps a zero at the end for the string comparison.
  Win32FileApi::ReadFile(file, buffer, sizeof buffer - 1, &read);
  Win32FileApi::CloseHandle(file);
  EXPECT_STREQ(buffer, "right");
  FILE* opened = OpenFileRetry(Path("a\\b.txt").c_str(), "rb");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(std::fgetc(opened), 'r');
  std::fclose(opened);

  FileHandle out = Win32FileApi::CreateFile(Path("w\\new.txt").c_str(), GENERIC_WRITE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  Win32FileApi::CloseHandle(out);
  EXPECT_TRUE(FileExists(Path("w\\new.txt").c_str()));
  // The new file must be a single entry in the root, not a file inside the folder w.
  EXPECT_FALSE(FileExists(Path("w/new.txt").c_str()));

  EXPECT_TRUE(Win32FileApi::PathFileExists(Path("x\\y").c_str()));
  EXPECT_TRUE(Win32FileApi::PathIsDirectory(Path("x\\y").c_str()));
  auto inside = List(Path("x\\y") + "/*");
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].first, Path("x\\y/in.txt"));
  // "a*" matches both the folder a and the file whose name continues with a backslash, each as an
  // entry of its own.
  auto top = List(root_ + "/a*");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], std::make_pair(Path("a"), FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(top[1], std::make_pair(Path("a\\b.txt"), 0u));

  ASSERT_TRUE(CopyFileA(Path("a\\b.txt").c_str(), Path("c\\d.txt").c_str()));
  EXPECT_EQ(Read("c\\d.txt"), "right");
  ASSERT_TRUE(MoveFileA(Path("c\\d.txt").c_str(), Path("c\\e.txt").c_str()));
  EXPECT_EQ(Read("c\\e.txt"), "right");
  EXPECT_TRUE(DeleteFileA(Path("c\\e.txt").c_str()));
  EXPECT_FALSE(FileExists(Path("c\\e.txt").c_str()));
  EXPECT_EQ(Read("a/b.txt"), "wrong");  // never touched
}

TEST_F(PlatformFiles, FolderPartIsLiteral) {
  // Wildcard characters in the folder part are part of its name.
  ASSERT_EQ(mkdir(Path("x[1]").c_str(), 0755), 0);
  // As a wildcard, "x[1]" would match x1, so this second folder catches a listing that expands the
  // folder part.
  ASSERT_EQ(mkdir(Path("x1").c_str(), 0755), 0);
  Write("x[1]/inside.txt", "x");
  Write("x1/other.txt", "x");
  auto found = List(Path("x[1]") + "/*");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, Path("x[1]/inside.txt"));
}

TEST_F(PlatformFiles, CopyMoveDelete) {
  Write("tool.cgi", "#!/bin/sh\necho hi\n");
  ASSERT_EQ(chmod(Path("tool.cgi").c_str(), 0755), 0);
  // The old target is much longer than the source, so bytes left over from it would show in the
  // comparison after the copy.
  Write("dest.cgi", std::string(50000, 'z'));
  ASSERT_EQ(chmod(Path("dest.cgi").c_str(), 0600), 0);
  ASSERT_TRUE(CopyFileA(Path("tool.cgi").c_str(), Path("dest.cgi").c_str()));
  EXPECT_EQ(Read("dest.cgi"), "#!/bin/sh\necho hi\n");
  struct stat st;
  ASSERT_EQ(stat(Path("dest.cgi").c_str(), &st), 0);
  // The copy takes over the source's permissions, even where the target existed with 0600, so a
  // copied script stays executable.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_TRUE(CopyFileA(Path("tool.cgi").c_str(), Path("new.cgi").c_str()));
  ASSERT_EQ(stat(Path("new.cgi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::string big(100000, '\0');
  // 31 is odd, so every 256 consecutive bytes hold each byte value once, zeros included. A copy
  // that treated the data as text would fail.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  Write("big.bin", big);
  ASSERT_TRUE(CopyFileA(Path("big.bin").c_str(), Path("big2.bin").c_str()));
  EXPECT_EQ(Read("big2.bin"), big);

  EXPECT_FALSE(CopyFileA(Path("missing").c_str(), Path("x").c_str()));
  // A copy whose source is missing must not leave an empty target behind.
  EXPECT_FALSE(FileExists(Path("x").c_str()));
  EXPECT_FALSE(CopyFileA(Path("tool.cgi").c_str(), Path("no/such/dir").c_str()));
  // Copying a file onto itself is refused. Opening it as the target would empty the source before
  // it was read, so the content is checked again below.
  EXPECT_FALSE(CopyFileA(Path("tool.cgi").c_str(), Path("tool.cgi").c_str()));
  EXPECT_EQ(Read("tool.cgi"), "#!/bin/sh\necho hi\n");

  ASSERT_TRUE(MoveFileA(Path("new.cgi").c_str(), Path("moved.cgi").c_str()));
  EXPECT_FALSE(FileExists(Path("new.cgi").c_str()));
  EXPECT_TRUE(DeleteFileA(Path("moved.cgi").c_str()));
  // A second delete reports failure, because the file is already gone.
  EXPECT_FALSE(DeleteFileA(Path("moved.cgi").c_str()));
  EXPECT_FALSE(MoveFileA(Path("moved.cgi").c_str(), Path("again").c_str()));
}

TEST_F(PlatformFiles, LockAndRetry) {
  Write("lock.dat", "x");
  FILE* f = std::fopen(Path("lock.dat").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The lock is taken on a stream opened only for reading.
  EXPECT_TRUE(LockFileExclusive(f));
  EXPECT_TRUE(UnlockFileExclusive(f));
  std::fclose(f);

  FILE* opened = OpenFileRetry(Path("lock.dat").c_str(), "rb");
  ASSERT_NE(opened, nullptr);
  std::fclose(opened);

  // A file that cannot be opened is tried again for about two seconds before null is returned, so
  // a caller with a missing file is held up that long. The limit of 1900 ms leaves a little room
  // for timing.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenFileRetry(Path("missing.dat").c_str(), "rb"), nullptr);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
}

TEST(PlatformPaths, SplitAndMake) {
  // Only '/' separates folders, and the extension starts at the last dot of the name: "log.tar.gz"
  // gives "log.tar" and ".gz", while the dot in "/a/b.d/log" belongs to the folder. The folder
  // comes back without its closing '/', except for the root itself.
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"/a/b/log.txt", "/a/b", "log", ".txt"},
      {"/a/b.d/log", "/a/b.d", "log", ""},
      {"log.tar.gz", "", "log.tar", ".gz"},
      {"/root.txt", "/", "root", ".txt"},
      {"C:\\dir\\f.doc", "", "C:\\dir\\f", ".doc"},
      {"/site/a\\b.c\\d.html", "/site", "a\\b.c\\d", ".html"},
  };
  for (const auto& c : cases) {
    char folder[kMaxPath];
    char name[kMaxPath];
    char extension[kMaxPath];
    SplitPath(c.path, nullptr, folder, name, extension);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
  char out[kMaxPath];
  ASSERT_TRUE(MakePath(out, nullptr, "/a/b", "log", ".txt"));
  EXPECT_STREQ(out, "/a/b/log.txt");
  // A '/' already there is not doubled, and a missing dot before the extension is added.
  ASSERT_TRUE(MakePath(out, nullptr, "/a/b/", "log", "txt"));
  EXPECT_STREQ(out, "/a/b/log.txt");
  // An empty folder adds no '/', since that would turn a relative name into one at the root.
  ASSERT_TRUE(MakePath(out, nullptr, "", "log", ""));
  EXPECT_STREQ(out, "log");
  // A '\' at the end of the folder is part of its name, so the '/' is still added after it.
  ASSERT_TRUE(MakePath(out, nullptr, "/a\\", "b", ".c"));
  EXPECT_STREQ(out, "/a\\/b.c");
  std::string longName(300, 'n');
  // A name that is too long makes the call fail, so the result must be checked before out is used.
  EXPECT_FALSE(MakePath(out, nullptr, "/a", longName.c_str(), ".txt"));
  char onlyName[kMaxPath];
  // Parts that the caller does not want may be passed as null.
  SplitPath("/x/y.z", nullptr, nullptr, onlyName, nullptr);
  EXPECT_STREQ(onlyName, "y");
}

TEST(PlatformMemory, ReserveCommitRelease) {
  // 64 MiB of addresses are reserved, and memory in them is used only after it has been committed.
  const size_t reserve = size_t{64} << 20;
  char* base = static_cast<char*>(ReserveAddressSpace(nullptr, reserve));
  ASSERT_NE(base, nullptr);
  // 100000 is not a multiple of the usual 4096-byte page, so the second commit starts within a
  // page that is already in use and must not clear it.
  ASSERT_EQ(CommitAddressSpace(base, 100000), base);
  std::memset(base, 0x5A, 100000);
  // Committing more keeps what is already there.
  ASSERT_EQ(CommitAddressSpace(base + 100000, 1 << 20), base + 100000);
  EXPECT_EQ(base[99999], 0x5A);
  // Writes the last byte of the second range, offset 1148575, to show that the commit reaches its
  // full length.
  base[100000 + (1 << 20) - 1] = 1;
  EXPECT_EQ(ReleaseAddressSpace(base, reserve), 0);
  // An empty reservation and a commit without a base both give null, whereas releasing null counts
  // as success.
  EXPECT_EQ(ReserveAddressSpace(nullptr, 0), nullptr);
  EXPECT_EQ(CommitAddressSpace(nullptr, 10), nullptr);
  EXPECT_EQ(ReleaseAddressSpace(nullptr, 10), 0);
}

}  // namespace
