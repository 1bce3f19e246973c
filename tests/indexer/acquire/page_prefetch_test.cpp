// The page prefetcher's queue and a file's preparation: which files give a
// usable preparation, and that the window, the order of the walk and the
// files the walk passes over are kept.
#include "indexer/acquire/page_prefetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "indexer/platform/file_types.h"
#include "tests/support/test_files.h"

namespace {

using vesk_test::TempFolder;
using vesk_test::WriteWholeFile;

PrefetchSettings Settings() {
  PrefetchSettings settings;
  settings.page.utf8 = true;
  settings.page.headingWeight = 2;
  settings.maxFileSize = 4096;
  std::snprintf(settings.page.joinChars, sizeof settings.page.joinChars, "'-");
  return settings;
}

struct PreparationCase {
  const char* name;
  std::string bytes;
  bool usable;
};

TEST(PagePrefetchTest, OnlyFilesTheIndexingThreadWouldReadQuietlyArePrepared) {
  const std::vector<PreparationCase> cases = {
      {"page", "<html><head><title>T</title></head><body>alpha</body></html>", true},
      {"utf-8 mark", "\xEF\xBB\xBF<html><body>beta</body></html>", true},
      {"plain text", "gamma delta\n", true},
      {"empty", "", false},
      {"zero byte first", std::string("\0abc", 4), false},
      {"utf-16 mark", std::string("\xFF\xFEh\0i\0", 6), false},
      {"utf-16 without mark", std::string("h\0e\0l\0l\0o\0", 10), false},
      {"at the size limit", std::string(4096, 'x'), false},
      {"below the size limit", std::string(4095, 'x'), true},
      // The Content-Type lookup would warn of the tag's odd quotes.
      {"odd quotes in content type",
       "<head><meta http-equiv=\"Content-Type\" content=\"text/html></head>x", false},
      // No head and a control byte first: indexed by name, by the walk.
      {"binary-looking", std::string("\x03\x04 echo", 7), false},
  };
  TempFolder folder;
  for (const PreparationCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedFile file;
    file.path = folder.File("case.html");
    file.type = FILETYPE_HTML;
    WriteWholeFile(file.path, c.bytes);
    PrepareFile(Settings(), &file);
    EXPECT_EQ(file.usable, c.usable);
    if (file.usable) {
      EXPECT_EQ(file.size, c.bytes.size());
      EXPECT_EQ(file.got, c.bytes.size());
    }
  }
}

TEST(PagePrefetchTest, MissingFilesAndNamedPipesAreNeverRead) {
  TempFolder folder;
  PreparedFile missing;
  missing.path = folder.File("missing.html");
  PrepareFile(Settings(), &missing);
  EXPECT_FALSE(missing.usable);
  // A pipe without a writer would hold a blocking open for ever.
  PreparedFile pipe;
  pipe.path = folder.File("pipe.html");
  ASSERT_EQ(mkfifo(pipe.path.c_str(), 0600), 0);
  PrepareFile(Settings(), &pipe);
  EXPECT_FALSE(pipe.usable);
}

TEST(PagePrefetchTest, TakeFollowsTheWalkAndDropsWhatItPassed) {
  TempFolder folder;
  std::vector<std::string> paths;
  for (const char* name : {"a.html", "b.html", "c.html", "d.html"}) {
    paths.push_back(folder.File(name));
    WriteWholeFile(paths.back(), std::string("<html><body>") + name + "</body></html>");
  }
  PagePrefetcher prefetcher(Settings(), 2, 3);
  for (const std::string& path : paths) prefetcher.Offer(path.c_str(), FILETYPE_HTML);
  // The window holds three: the fourth offer is ignored.
  EXPECT_FALSE(prefetcher.HasRoom());
  // A path never offered leaves the queue as it is.
  EXPECT_EQ(prefetcher.Take(folder.File("other.html").c_str(), FILETYPE_HTML), nullptr);
  PreparedFile* b = prefetcher.Take(paths[1].c_str(), FILETYPE_HTML);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->path, paths[1]);
  EXPECT_NE(std::string(b->text.data()).find("b.html"), std::string::npos);
  prefetcher.Release(b);
  // a.html was passed over with b.html's turn: it is gone.
  EXPECT_EQ(prefetcher.Take(paths[0].c_str(), FILETYPE_HTML), nullptr);
  // A type that differs from the offer's is read by the walk.
  EXPECT_EQ(prefetcher.Take(paths[2].c_str(), FILETYPE_TEXT), nullptr);
  EXPECT_TRUE(prefetcher.HasRoom());
  prefetcher.Offer(paths[3].c_str(), FILETYPE_HTML);
  PreparedFile* d = prefetcher.Take(paths[3].c_str(), FILETYPE_HTML);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->path, paths[3]);
  prefetcher.Release(d);
}

TEST(PagePrefetchTest, StoppingWithQueuedFilesJoinsTheWorkers) {
  TempFolder folder;
  std::string path = folder.File("page.html");
  WriteWholeFile(path, "<html><body>alpha</body></html>");
  for (int round = 0; round < 20; ++round) {
    PagePrefetcher prefetcher(Settings(), 3, 4);
    for (int i = 0; i < 4; ++i) prefetcher.Offer(path.c_str(), FILETYPE_HTML);
  }
}

}  // namespace
