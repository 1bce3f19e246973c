// Offline runs from end to end: `veskctl run` starts the real VeskEngine over
// a fixture tree in a private copy of the program folder; the tests read the
// engine's log file and the page data it wrote.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/indexer/acquire/acquire_fixtures.h"
#include "tests/indexer/engine/engine_harness.h"
#include "tests/indexer/acquire/offline_run.h"

namespace {

namespace fs = std::filesystem;
using engine_test::ProgramFolderCopy;
using engine_test::RunToEnd;
using ::EngineProcess;
using acquire_test::Count;
using acquire_test::OfflineRun;
using vesk_test::ReadWholeFile;

// Shared scan list that most tests here pass to the run. It ends in a newline so that further `#`
// lines can be appended directly. `.png` is left out on purpose: the tests that expect "Blocked by
// extensions list" depend on that.
constexpr const char kExtensions[] =
    "#EXTENSIONS_START\n"
    ".html|FILETYPE:0\n"
    ".htm|FILETYPE:0\n"
    ".txt|FILETYPE:1\n"
    ".pdf|FILETYPE:5\n"
    "#EXTENSIONS_END\n";

// The title ends up after the `|` of a page data line, which is how the tests tell pages apart.
// Neither argument is escaped, so pass plain text or finished markup.
std::string Html(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n";
}

// Puts a zero byte after each character, so "hi" becomes 68 00 69 00, with FF FE in front when
// `mark` is set. The result is valid UTF-16LE only for ASCII input, since each byte is widened on
// its own.
std::string Utf16Le(const std::string& ascii, bool mark) {
  std::string out = mark ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// One tree holds an entry for each walk rule under test, and a single run is then checked from
// four sides: skip lines in the log, URLs in the page data, record sizes in the page info and
// words in the dictionary. A new fixture file can change all four.
TEST(OfflineRunTest, FixtureTreeIsIndexedWithEverySkipLine) {
  OfflineRun run;
  // Must come before the run. With no converter in the copy, report.pdf can only be indexed by its
  // name, which the log check below expects.
  run.WithoutConverters();
  run.Write("index.html", Html("Welcome home", "alpha bravo"));
  run.Write("docs/about.htm", Html("About us", "charlie"));
  run.Write("copy of notes.txt", "delta echo\n");
  run.Write("notes.txt", "delta echo\n");  // walked second: a duplicate
  // The literal is split because a hex escape takes every hex digit that follows: `\xBF` directly
  // before the "f" of foxtrot would be read as one longer escape.
  run.Write("bom.txt", "\xEF\xBB\xBF" "foxtrot golf\n");
  run.Write("wide.txt", Utf16Le("hotel india", true));
  run.Write("wide-nomark.txt", Utf16Le("juliett kilo", false));
  run.Write("_hidden.html", Html("Hidden", "secret"));
  run.Write("_private/inner.html", Html("Inner", "secret"));
  run.Write("skipme/page.html", Html("Skipped", "secret"));
  run.Write("report.pdf", acquire_test::SamplePdf());
  // Supplies the word "annual" that the dictionary check looks for; the PDF itself is indexed by
  // name only, so the word has no other source in the tree.
  run.Write("report.pdf.desc", "<html><head><title>Annual report</title></head></html>\n");
  run.Write("picture.png", acquire_test::SamplePng());
  // The leading control bytes make the engine treat this extensionless file as binary. Its name is
  // then indexed ("mystery") while its text ("lima") must stay out of the dictionary.
  run.Write("mystery", acquire_test::Bytes({2, 3, 4}) + "lima mike\n");
  run.Write("plainfile", "november oscar papa\n");
  run.Write("odd $name #1 %41 'q'.txt", "quebec romeo\n");
  run.Write("-dash.txt", "sierra tango\n");
  run.Write("na\xC3\xAFve.txt", "uniform\n");
  run.Write("empty.txt", "");
  // 9000 bytes against the 4096 set by `#MAXFILESIZE_LIMIT` below.
  run.Write("big.txt", std::string(9000, 'x'));
  // C3 opens a two-byte UTF-8 sequence but 28 cannot continue it, and FF never occurs in UTF-8.
  // The words on both sides of the bad bytes must still be indexed.
  run.Write("bad-utf8.txt", "victor \xC3\x28 whiskey \xFF\n");
  run.Write("docs/.hidden.html", Html("Dot file", "secret"));
  // The target is relative to the folder holding the link, so docs/loop leads back to the site
  // root. A walk that followed it would meet the same tree again below itself.
  fs::create_directory_symlink("..", fs::path(run.Site()) / "docs" / "loop");

  // Each setting serves particular fixtures: the CRC for the duplicate notes.txt, the
  // extensionless scan for mystery and plainfile, the description setting for report.pdf.desc, the
  // size limit for big.txt.
  int code = run.Run(std::string(kExtensions) +
                     "#SKIPUNDERSCORE:1\n"
                     "#USE-CRC:1\n"
                     "#SCAN_NOEXTENSION:1\n"
                     "#BINUSEDESC:1\n"
                     "#MAXFILESIZE_LIMIT:4096\n"
                     "#SKIPPAGES_START\nskipme\n#SKIPPAGES_END\n");
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;

  const std::string site = run.Site();
  EXPECT_NE(log.find("Start indexing (offline mode)"), std::string::npos);
  EXPECT_NE(log.find("Search root directory: " + site), std::string::npos);
  EXPECT_NE(log.find("Skipping " + site + "/_hidden.html (File begins with an underscore)"),
            std::string::npos);
  EXPECT_NE(log.find("Skipping directory " + site + "/_private (Blocked by beginning underscore)"),
            std::string::npos);
  EXPECT_NE(log.find("Skipping directory " + site + "/skipme (Blocked by page skip list)"),
            std::string::npos);
  EXPECT_NE(log.find("Skipping " + site + "/picture.png (Blocked by extensions list)"),
            std::string::npos);
  // `.desc` is not in the extensions list either, yet unlike picture.png the companion file must
  // not produce a blocked line.
  EXPECT_EQ(log.find("report.pdf.desc (Blocked"), std::string::npos) << "companions are silent";
  EXPECT_NE(log.find("Skipping " + site + "/notes.txt (Identical page found: CRC signature matched)"),
            std::string::npos);
  // An empty file has no text to index: its skip line says so.
  EXPECT_NE(log.find("Skipping " + site + "/empty.txt (File is empty)\n"), std::string::npos);
  EXPECT_NE(log.find("Skipping " + site + "/big.txt (Max. file size limit reached)"),
            std::string::npos);
  EXPECT_NE(log.find("Indexing filename only for binary file " + site + "/report.pdf"),
            std::string::npos);
  EXPECT_NE(log.find("Using .desc file found for " + site + "/report.pdf"), std::string::npos);
  EXPECT_NE(log.find("Treating as binary file: " + site + "/mystery"), std::string::npos);
  EXPECT_NE(log.find("Skipping directory " + site + "/docs/loop (Folder link: not followed)"),
            std::string::npos);
  EXPECT_NE(log.find("Indexing completed"), std::string::npos);
  EXPECT_EQ(log.find("Indexing failed"), std::string::npos);

  std::string pages = run.PageData();
  // The closing `|` pins the end of the URL, so a longer name with the same beginning cannot
  // satisfy the check.
  for (const char* expected :
       {"http://localhost/index.html|Welcome home", "http://localhost/docs/about.htm|About us",
        "http://localhost/copy%20of%20notes.txt|", "http://localhost/bom.txt|", "http://localhost/wide.txt|",
        "http://localhost/report.pdf|", "http://localhost/mystery|", "http://localhost/plainfile|",
        "http://localhost/-dash.txt|", "http://localhost/wide-nomark.txt|",
        "http://localhost/bad-utf8.txt|"}) {
    EXPECT_NE(pages.find(expected), std::string::npos) << expected << "\n" << pages;
  }
  // "localhost/notes.txt" needs its host part: the page "copy%20of%20notes.txt", which must be
  // present, also contains "notes.txt".
  for (const char* absent : {"_hidden", "_private", "skipme", "picture.png", "big.txt",
                             "localhost/notes.txt", "empty.txt", ".desc", ".hidden", "/loop/"}) {
    EXPECT_EQ(pages.find(absent), std::string::npos) << absent << "\n" << pages;
  }
  // One 17-byte page record (no categories, no meta fields) per page line.
  std::string info = run.IndexFile("vesk_pageinfo");
  // The leading newline counts only URLs that start a line, not a URL elsewhere in a record.
  int lines = Count(pages, "\nhttp://localhost/");
  // The thirteen pages expected from this tree give 13 * 17 = 221 bytes. This has to be an ASSERT,
  // because the loop below indexes `info` by that size.
  ASSERT_EQ(info.size(), 17u * static_cast<size_t>(lines)) << pages;
  for (int i = 0; i < lines; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(info[17 * i]), 17) << i;  // record size
  }
  // Names with blanks, '$', '#', '%', quotes and non-ASCII bytes are escaped.
  EXPECT_EQ(Count(pages, "localhost/odd"), 1) << pages;
  EXPECT_EQ(Count(pages, "localhost/na"), 1) << pages;
  // Words of the texts, whatever their byte-order mark or UTF-16 form; none
  // from refused files or from the bytes of a file indexed by name.
  std::string dictionary = run.IndexFile("vesk_dictionary");
  for (const char* word : {"alpha", "charlie", "delta", "foxtrot", "hotel", "india", "juliett",
                           "kilo", "november", "quebec", "sierra", "uniform", "victor", "whiskey",
                           "annual", "mystery"}) {
    // A dictionary word starts its line and ends at a blank or a newline. Checking both ends keeps
    // a longer word with the same beginning from counting as a match.
    bool found = dictionary.find(std::string("\n") + word + " ") != std::string::npos ||
                 dictionary.find(std::string("\n") + word + "\n") != std::string::npos;
    EXPECT_TRUE(found) << word;
  }
  for (const char* word : {"secret", "lima", "xxxx"}) {
    // Only the start of the word is matched here, which is stricter for an absence check: "xxxx"
    // also catches the 9000-letter word of big.txt if it were stored cut short.
    EXPECT_EQ(dictionary.find(std::string("\n") + word), std::string::npos) << word;
  }
  for (const char* stem : {"vesk_pagedata", "vesk_pageinfo", "vesk_pagetext", "vesk_dictionary",
                           "vesk_wordmap"}) {
    EXPECT_TRUE(run.HasIndexFile(stem)) << stem;
  }
}

// Both folders hold twenty files and the limit is ten, so exactly ten pages from each show that
// the count starts afresh at a start point instead of running on over the whole run.
TEST(OfflineRunTest, PerStartPointLimitAppliesToEachStartFolder) {
  OfflineRun run;
  for (int i = 0; i < 20; ++i) {
    run.Write("one/page" + std::to_string(100 + i) + ".txt", "word" + std::to_string(i) + "\n");
    run.Write("two/page" + std::to_string(100 + i) + ".txt", "term" + std::to_string(i) + "\n");
  }
  const std::string site = run.Site();
  // Additional start points come as pairs of lines, a folder and then its base URL. The list holds
  // /two, a folder that does not exist, and /one with an empty URL line; the missing one must be
  // reported without failing the run.
  int code = run.Run(std::string(kExtensions) + "#MAXPAGES_PER_STARTPT_LIMIT:10\n" +
                     "#ADDSTARTDIRS_START\n" + site + "/two\nhttp://localhost/two/\n" + site +
                     "/nothing-here\nhttp://localhost/x/\n" + site +
                     "/one\n\n#ADDSTARTDIRS_END\n");
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;
  EXPECT_EQ(Count(log, "Max. number of files to be indexed for this start point (10) has been "
                       "reached"),
            2)
      << log;
  EXPECT_NE(log.find("Moving on to next start point: " + site + "/two"), std::string::npos);
  EXPECT_NE(log.find("Unable to find start point: " + site + "/nothing-here"), std::string::npos);
  std::string pages = run.PageData();
  EXPECT_EQ(Count(pages, "http://localhost/one/page"), 10) << pages;
  EXPECT_EQ(Count(pages, "http://localhost/two/page"), 10) << pages;
}

// The run-wide limit of 3 is reached inside a/, which has five files, so the walk must end there
// and never move on to b/.
TEST(OfflineRunTest, MaximumFilesStopsBeforeFurtherStartFolders) {
  OfflineRun run;
  // All five files have the same text. This test does not switch on `#USE-CRC`, and it expects
  // three pages from them, so duplicate detection must stay off here.
  for (int i = 0; i < 5; ++i) run.Write("a/f" + std::to_string(i) + ".txt", "text\n");
  run.Write("b/other.txt", "other\n");
  const std::string site = run.Site();
  int code = run.Run(std::string(kExtensions) + "#STARTDIR:" + site + "/a\n#MAXPAGES_LIMIT:3\n" +
                     "#ADDSTARTDIRS_START\n" + site + "/b\nhttp://localhost/b/\n" +
                     "#ADDSTARTDIRS_END\n");
  std::string log = run.Log();
  // The exact exit code is left open; the test is about where the walk stopped.
  ASSERT_NE(code, -1) << run.Output();
  EXPECT_NE(log.find("The maximum number of files to be indexed has been reached"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Moving on to next start point"), std::string::npos);
  // Counts every URL under the host, so a page from b/ would push the number above 3 as well.
  EXPECT_EQ(Count(run.PageData(), "http://localhost/"), 3);
}

TEST(OfflineRunTest, EmptyAndMissingStartFoldersCompleteWithTheWarnings) {
  OfflineRun run;
  int code = run.Run(kExtensions);
  std::string log = run.Log();
  // The engine completes the run, but a run that indexed nothing is no success.
  EXPECT_EQ(code, 1) << run.Output() << log;
  EXPECT_NE(run.Output().find("veskctl: run failed: nothing was found to index"), std::string::npos)
      << run.Output();
  EXPECT_NE(log.find("No files found to index in " + run.Site()), std::string::npos) << log;
  EXPECT_NE(log.find("Check that the path exists and that files satisfies configuration settings"),
            std::string::npos);
  EXPECT_NE(log.find("Indexing completed"), std::string::npos);

  // A second program folder copy, so that the log read next holds nothing from the first run.
  OfflineRun missing;
  std::string gone = missing.Site() + "/gone";
  // The exit code is not checked here, only the two log lines that name the missing folder.
  missing.Run(std::string(kExtensions) + "#STARTDIR:" + gone + "\n");
  std::string log2 = missing.Log();
  EXPECT_NE(log2.find("Invalid folder (does not exist): " + gone), std::string::npos) << log2;
  EXPECT_NE(log2.find("No files found to index in " + gone), std::string::npos);
}

// One readable page stands among five entries that must be skipped, each with its own reason. The
// page is needed because a run that indexes nothing ends with exit code 1.
TEST(OfflineRunTest, FilesWithoutTextOrNotRegularAreSkippedWithTheirReason) {
  OfflineRun run;
  run.Write("a.html", Html("Page", "alpha"));
  run.Write("empty.html", "");
  // The length is given explicitly because a string built from the bare literal would end at its
  // first zero byte and be empty, which would test the "File is empty" case again.
  run.Write("nul.html", std::string("\0\1abc", 5));
  const std::string site = run.Site();
  // A named pipe would block its reader until a writer comes; a device may
  // never end; a socket cannot be read as a file at all.
  ASSERT_EQ(mkfifo((site + "/fifo.html").c_str(), 0644), 0);
  // A link to a device that delivers zero bytes without end. The engine has to judge the link's
  // target, not the link, to report "device".
  fs::create_symlink("/dev/zero", fs::path(site) / "zero.html");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sockPath = site + "/sock.html";
  // `sun_path` is a fixed array and the copy below includes the terminating zero, so the path must
  // be strictly shorter. A deeply nested temporary folder makes the test fail here instead of
  // writing past the array.
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sockPath.c_str(), sockPath.size() + 1);
  // Binding is what creates the socket entry in the site folder; nothing has to listen on it.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Calls `RunToEnd` directly to pass 60000 where `OfflineRun::Run` passes 120000. The output
  // therefore goes to the local string, and `run.Output()` stays empty in this test.
  std::string config = run.Copy().WriteConfig("site.vcfg", kExtensions);
  std::string output;
  int code = RunToEnd(run.Copy().Veskctl(), {"run", config, "-p", run.Copy().IdText()}, &output, 60000);
  close(sock);
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << output << log;
  struct Expected {
    const char* name;
    const char* reason;
  } skipped[] = {
      {"empty.html", "File is empty"},
      {"nul.html", "No text found: the file begins with a zero byte"},
      {"fifo.html", "Not a regular file: named pipe"},
      {"zero.html", "Not a regular file: device"},
      {"sock.html", "Not a regular file: socket"},
  };
  for (const Expected& e : skipped) {
    // The closing parenthesis and newline are part of the match, so the reason must be the whole
    // text and not just its beginning.
    EXPECT_NE(log.find("Skipping " + site + "/" + e.name + " (" + e.reason + ")\n"),
              std::string::npos)
        << e.name << "\n" << log;
  }
  // Equals the number of entries in `skipped`; a case added there must raise it.
  EXPECT_NE(log.find("Files skipped: 5"), std::string::npos) << log;
  std::string pages = run.PageData();
  EXPECT_NE(pages.find("http://localhost/a.html|Page"), std::string::npos) << pages;
  EXPECT_EQ(Count(pages, "\nhttp://localhost/"), 1) << pages;
}

// The extension is what follows the last dot of the whole name. If `?` cut the name off as in a
// URL, e.png?x.html would be blocked as a .png and f.html?x.png scanned as a .html; the test
// expects the reverse.
TEST(OfflineRunTest, QuestionMarksInLocalNamesAreLettersOfTheName) {
  OfflineRun run;
  run.Write("c?d.html", Html("Asked", "alpha"));
  run.Write("dir?y/p.html", Html("Below", "bravo"));
  run.Write("e.png?x.html", Html("Odd", "charlie"));
  run.Write("f.html?x.png", "not scanned\n");
  int code = run.Run(kExtensions);
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;
  const std::string site = run.Site();
  EXPECT_EQ(log.find("c?d.html (Blocked"), std::string::npos) << log;
  EXPECT_EQ(log.find("p.html (Blocked"), std::string::npos) << log;
  EXPECT_NE(log.find("Skipping " + site + "/f.html?x.png (Blocked by extensions list)"),
            std::string::npos)
      << log;
  std::string pages = run.PageData();
  // The `?` must be written as %3F, or a browser would take the rest of the link as a query.
  for (const char* expected : {"http://localhost/c%3Fd.html|Asked", "http://localhost/dir%3Fy/p.html|Below",
                               "http://localhost/e.png%3Fx.html|Odd"}) {
    EXPECT_NE(pages.find(expected), std::string::npos) << expected << "\n" << pages;
  }
}

// The file a URL path names on a server that maps it onto the site folder:
// the path below base, percent escapes decoded.
std::string FileOfUrl(const std::string& url, const std::string& base, const std::string& site) {
  // A URL outside `base`, or shorter than it, gives an empty string, which then fails the caller's
  // comparison with the expected file.
  if (url.compare(0, base.size(), base) != 0) return "";
  std::string path = site + "/";
  for (size_t i = base.size(); i < url.size(); ++i) {
    // A `%` counts as an escape only when two hex digits follow: "a%5Cb" gives `a\b`, since 5C is
    // the backslash, while a "%5" at the end is copied as it stands. The casts are needed because
    // `isxdigit` is undefined for negative `char` values.
    if (url[i] == '%' && i + 2 < url.size() && isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits; the loop's own increment steps over the `%`.
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

// The first result link of a search page.
std::string FirstResultLink(const std::string& page) {
  size_t title = page.find("class=\"result_title\"");
  // Searching from the title's position passes over links earlier in the page. The 0 only keeps
  // the call well defined when there is no title; the next line discards that result.
  size_t href = page.find("href=\"", title == std::string::npos ? 0 : title);
  if (title == std::string::npos || href == std::string::npos) return "";
  // Steps over the six characters of `href="`, so the link runs from here to the closing quote.
  href += 6;
  return page.substr(href, page.find('"', href) - href);
}

// A '\' in a file or folder name is a letter of the name: the file is read
// under its own name (not as a/b.html), and its link leads back to it.
TEST(OfflineRunTest, BackslashesInLocalNamesAreLettersOfTheName) {
  OfflineRun run;
  auto withImage = [](const std::string& title, const std::string& word) {
    return "<html><head><title>" + title + "</title><meta name=\"VESKIMAGE\" content=\"pic.gif\">"
           "</head><body>" + word + "</body></html>\n";
  };
  run.Write("a\\b.html", withImage("Back", "alpha"));
  // A real a/b.html beside the file named `a\b.html`. If the backslash were turned into a slash,
  // both would lead to the same path and one text would be lost.
  run.Write("a/b.html", Html("Sub", "bravo"));
  run.Write("x\\y/in.html", withImage("Inside", "charlie"));
  run.Write("d\\_e.html", Html("Under", "delta"));  // its own name begins with 'd'
  // A single file name. With its backslashes read as separators it would climb out of a folder g
  // and name f.html instead.
  run.Write("g\\..\\f.html", Html("Dots", "echo"));
  // `#SKIPUNDERSCORE` is on for the sake of `d\_e.html`: split at the backslash, its last part
  // would begin with an underscore and the file would be skipped.
  int code = run.Run(std::string(kExtensions) + "#SKIPUNDERSCORE:1\n#VESKIMAGE:1\n");
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;
  EXPECT_EQ(log.find("Skipping"), std::string::npos) << log;
  EXPECT_EQ(log.find("Invalid folder"), std::string::npos) << log;
  std::string pages = run.PageData();
  for (const char* expected :
       {"http://localhost/a%5Cb.html|Back", "http://localhost/a/b.html|Sub",
        "http://localhost/x%5Cy/in.html|Inside", "http://localhost/d%5C_e.html|Under",
        "http://localhost/g%5C..%5Cf.html|Dots"}) {
    EXPECT_EQ(Count(pages, expected), 1) << expected << "\n" << pages;
  }
  // Page images resolve against the page's own folder.
  EXPECT_EQ(Count(pages, "http://localhost/pic.gif"), 1) << pages;
  EXPECT_EQ(Count(pages, "http://localhost/x%5Cy/pic.gif"), 1) << pages;
  const struct {
    const char* word;
    const char* link;
    const char* file;
  } searches[] = {
      {"alpha", "http://localhost/a%5Cb.html", "a\\b.html"},
      {"charlie", "http://localhost/x%5Cy/in.html", "x\\y/in.html"},
      {"echo", "http://localhost/g%5C..%5Cf.html", "g\\..\\f.html"},
  };
  // Goes the whole way round: search for a word found in one page only, take the first link, map
  // it back to a file and find the word in that file.
  for (const auto& s : searches) {
    std::string page = run.Copy().QuerySearch(s.word);
    std::string link = FirstResultLink(page);
    EXPECT_EQ(link, s.link) << page;
    std::string file = FileOfUrl(link, "http://localhost/", run.Site());
    EXPECT_EQ(file, run.Site() + "/" + s.file);
    EXPECT_NE(ReadWholeFile(file).find(s.word), std::string::npos) << file;
  }
}

TEST(OfflineRunTest, EntriesWhosePathIsTooLongAreReported) {
  OfflineRun run;
  // No single name exceeds 250 characters, so the files can be created; it is the whole path that
  // gets too long. Beyond the site folder the paths add 212 (fits.html), 251 (the long name) and
  // 263 (the folder below) characters. The limit must fall between the first two, so the length of
  // the temporary folder's path matters.
  const std::string deep = "d" + std::string(200, 'x');
  const std::string below = std::string(60, 'y');
  const std::string longName = std::string(245, 'n') + ".html";
  run.Write("short.html", Html("Short", "alpha"));
  run.Write(deep + "/fits.html", Html("Fits", "bravo"));
  run.Write(deep + "/" + below + "/lost.html", Html("Lost", "charlie"));
  run.Write(longName, Html("Long", "delta"));
  int code = run.Run(kExtensions);
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;
  const std::string site = run.Site();
  EXPECT_NE(log.find("Invalid folder found, path name too long: " + site + "/" + deep + "/" + below),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Skipping " + site + "/" + longName + " (Path name too long)"),
            std::string::npos)
      << log;
  // The folder that is too long is reported but not counted as a skipped file, and neither is
  // lost.html inside it.
  EXPECT_NE(log.find("Files skipped: 1"), std::string::npos) << log;
  std::string pages = run.PageData();
  EXPECT_NE(pages.find("http://localhost/short.html|Short"), std::string::npos) << pages;
  EXPECT_NE(pages.find("/fits.html|Fits"), std::string::npos) << pages;
  EXPECT_EQ(Count(pages, "\nhttp://localhost/"), 2) << pages;
}

// The output folder lies inside the site, so a second run walks over what the first one wrote. It
// must leave those files out and still index notes.html, which belongs to the site though it sits
// in the same folder.
TEST(OfflineRunTest, OutputFolderInsideTheSiteLeavesItsOwnFilesOut) {
  OfflineRun run;
  run.Write("index.html", Html("Home", "alpha"));
  run.Write("search/notes.html", Html("Notes", "bravo"));  // a page of the site
  const std::string site = run.Site();
  // Even with the extensions of the output files scanned.
  const std::string extra = "#OUTDIR:" + site + "/search\n" +
                            "#EXTENSIONS_START\n.html|FILETYPE:0\n.vdat|FILETYPE:1\n"
                            ".tmp|FILETYPE:1\n.cgi|FILETYPE:1\n#EXTENSIONS_END\n";
  std::string first;
  ASSERT_EQ(RunToEnd(run.Copy().Veskctl(), {"run", run.Copy().WriteConfig("site.vcfg", extra), "-p", run.Copy().IdText()},
                     &first, 120000),
            0)
      << first;
  // Without this the second run might have nothing of its own to meet, and the absence checks
  // below would prove nothing.
  ASSERT_TRUE(fs::exists(site + "/search/search_template.html"));
  // The second run finds the first one's template, index files and program.
  std::string second;
  ASSERT_EQ(RunToEnd(run.Copy().Veskctl(), {"run", run.Copy().WriteConfig("site.vcfg", extra), "-p", run.Copy().IdText()},
                     &second, 120000),
            0)
      << second;
  std::string log = run.Log();
  // The log text covers both runs, so the last start line marks where the second one begins.
  size_t secondRun = log.rfind("Start indexing (offline mode)");
  ASSERT_NE(secondRun, std::string::npos) << log;
  // The walk of the second run: up to the writing of the index files.
  std::string walk = log.substr(secondRun);
  // Cut here because later lines may rightly name the output files as they are written.
  walk = walk.substr(0, walk.find("All index files will be written to"));
  for (const char* own : {"/search/search_template.html", "/search/vesk_", "/search/settings.vdat",
                          "/search/search.cgi"}) {
    EXPECT_EQ(walk.find(own), std::string::npos) << own << "\n" << walk;
  }
  EXPECT_NE(walk.find("Indexing " + site + "/search/notes.html"), std::string::npos) << walk;
  // Read by its path, since `PageData()` looks in `Out()` and this run writes elsewhere.
  std::string pages = ReadWholeFile(site + "/search/vesk_pagedata.vdat");
  EXPECT_NE(pages.find("http://localhost/search/notes.html|Notes"), std::string::npos) << pages;
  EXPECT_EQ(Count(pages, "\nhttp://localhost/"), 2) << pages;
}

// A run whose settings would lack texts (a language file missing one, or
// one that cannot be opened) deploys nothing: every search over such an
// index would answer only an error.
TEST(OfflineRunTest, LanguageFileWithoutEveryTextFailsTheRunAndKeepsTheOldIndex) {
  OfflineRun run;
  run.Write("page.html", Html("First", "alpha"));
  ASSERT_EQ(run.Run(kExtensions), 0) << run.Output() << run.Log();
  const std::string pages = run.PageData();
  const std::string settings = ReadWholeFile(run.Out() + "/settings.vdat");
  // Makes sure there is a real index to compare with; `IndexFile` returns an empty string for a
  // missing file, and two empty strings would also be equal.
  ASSERT_NE(pages.find("First"), std::string::npos);

  std::string english = ReadWholeFile(std::string(VESK_SOURCE_DIR) + "/lang/English.vlang");
  // "STR_OR=or" and its newline are ten characters. If the entry is not in the file, `erase`
  // throws, so the test cannot go on with a complete language file.
  english.erase(english.find("STR_OR=or\n"), 10);
  // `Write` works relative to the site folder, so "../" puts the file beside it, out of the walk.
  // The returned path keeps the "..", which is also the form expected in the log.
  const std::string shortFile = run.Write("../short.vlang", english);
  struct Case {
    std::string file;
    std::string logged;
  } cases[] = {
      {shortFile, "Missing text in VLANG file selected (" + shortFile + "): STR_OR"},
      {run.Site() + "/../none.vlang", "Could not open language file: " + run.Site() + "/../none.vlang"},
  };
  // The page changes before the failing runs, so an index deployed by mistake would differ from
  // the saved one.
  run.Write("page.html", Html("Second", "bravo"));
  for (const Case& c : cases) {
    int code = run.Run(std::string(kExtensions) + "#VLANGFILE:" + c.file + "\n");
    std::string log = run.Log();
    EXPECT_EQ(code, 1) << c.file << run.Output() << log;
    EXPECT_NE(run.Output().find("veskctl: run failed"), std::string::npos) << run.Output();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("the index in " + run.Out() + " was left unchanged"), std::string::npos)
        << log;
    EXPECT_EQ(run.PageData(), pages);
    EXPECT_EQ(ReadWholeFile(run.Out() + "/settings.vdat"), settings);
  }
}

// None of the three names has an extension, so only the content can decide: the GIF is indexed by
// name, the letter as text and the MP3 through its own reader. All three must still become pages.
TEST(OfflineRunTest, UnknownFilesAreTypedByContent) {
  OfflineRun run;
  run.WithoutConverters();
  run.Write("picture", acquire_test::SampleGif());
  run.Write("letter", "Dear reader, these are plain words.\n");
  run.Write("tune", acquire_test::SampleMp3());
  int code = run.Run(std::string(kExtensions) + "#SCAN_NOEXTENSION:1\n#SCAN_UNKNOWNEXTENSIONS:1\n");
  std::string log = run.Log();
  ASSERT_EQ(code, 0) << run.Output() << log;
  const std::string site = run.Site();
  EXPECT_NE(log.find("Indexing filename only for binary file " + site + "/picture"),
            std::string::npos)
      << log;
  // MP3 files have their built-in reader, whatever the plugins folder holds.
  EXPECT_NE(log.find("Processing MP3 file " + site + "/tune"), std::string::npos) << log;
  std::string pages = run.PageData();
  EXPECT_NE(pages.find("http://localhost/tune|"), std::string::npos) << pages;
  EXPECT_NE(pages.find("http://localhost/letter|"), std::string::npos) << pages;
  EXPECT_NE(pages.find("http://localhost/picture|"), std::string::npos);
}

TEST(OfflineRunTest, StopRequestEndsThePartialRunWithItsIndexFiles) {
  OfflineRun run;
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) {
    // Starting at 10000 gives every name five digits, so the files sort in the order of their
    // numbers.
    run.Write("many/f" + std::to_string(10000 + i) + ".txt", "word" + std::to_string(i) + "\n");
  }
  // Set well above the 20000 files, so that the page limit cannot end the run before the stop
  // does.
  std::string config = run.Copy().WriteConfig("site.vcfg", std::string(kExtensions) +
                                                               "#MAXPAGES_LIMIT:100000\n");
  EngineProcess session;
  // The copy's own project id keeps its keys clear of segments other
  // engines on this machine may have left behind.
  const std::string id = run.Copy().IdText();
  ASSERT_TRUE(session.Start(run.Copy().Veskctl(), {"run", config, "-p", id}));
  // "f1001" matches f10010 to f10019, so the wait ends once one of those is logged. It also ends
  // when the process exits, so an engine that dies early does not hold the test up.
  ASSERT_TRUE(engine_test::WaitUntil([&] {
    session.ReadLines();
    // Some pages first: a run that indexed none replaces no index files.
    return run.Log().find("|Indexing " + run.Site() + "/many/f1001") != std::string::npos ||
           session.Exited();
  }));
  // Pause first: a paused walk cannot reach its end however busy the
  // machine, so the stop always finds the run still going.
  std::string said;
  ASSERT_EQ(RunToEnd(run.Copy().Veskctl(), {"pause", "-p", id}, &said), 0) << said;
  // The pause command returning is not enough: the status is polled until the engine reports the
  // paused state. The blank after 16 keeps longer numbers from matching.
  ASSERT_TRUE(engine_test::WaitUntil([&] {
    session.ReadLines();
    RunToEnd(run.Copy().Veskctl(), {"status", "-p", id}, &said);
    return said.find("status: 16 ") != std::string::npos;
  }, 60000)) << said;
  // Confirms that the run had not already finished before the pause took hold.
  ASSERT_EQ(run.Log().find("Indexing completed"), std::string::npos) << run.Log();
  EXPECT_EQ(RunToEnd(run.Copy().Veskctl(), {"stop", "-p", id}, &said), 0) << said;
  ASSERT_TRUE(engine_test::WaitUntil([&] {
    session.ReadLines();
    return session.Exited();
  }, 60000));
  std::string log = run.Log();
  // A stopped run has an exit code of its own, apart from the 0 of a full run and the 1 that other
  // tests here expect of a failed one.
  EXPECT_EQ(session.ExitCode(), 2) << log;
  EXPECT_NE(log.find("Partial indexing completed (stopped by user)"), std::string::npos) << log;
  EXPECT_TRUE(run.HasIndexFile("vesk_pagedata"));
  EXPECT_LT(Count(run.PageData(), "http://localhost/many/"), kFiles);
}

// Typing files by content needs the magic database, so asking for it without one must fail the
// run, even though a.txt could be indexed by its extension.
TEST(OfflineRunTest, UnknownExtensionsWithoutMagicDatabaseFailTheRun) {
  OfflineRun run;
  run.Write("a.txt", "text\n");
  for (const char* name : {"vesk.mg", "vesk.mg.mgc"}) {
    // Takes back what the `OfflineRun` constructor copied. A file that was not there to begin with
    // is no error for `fs::remove`.
    fs::remove(fs::path(run.Copy().Folder()) / name);
  }
  int code = run.Run(std::string(kExtensions) + "#SCAN_UNKNOWNEXTENSIONS:1\n");
  std::string log = run.Log();
  EXPECT_NE(code, 0);
  EXPECT_NE(log.find("Unable to initialize .mg file to scan unknown extensions"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Indexing failed"), std::string::npos);
}

}  // namespace
