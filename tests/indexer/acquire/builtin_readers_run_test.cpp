// The built-in MP3 and BitTorrent readers in offline runs from end to end:
// `veskctl run` over MP3 files, torrents and a WAV file, also inside a ZIP
// archive; the search program finds the pages by the words the readers
// wrote, and refused or damaged files leave their lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/indexer/acquire/mp3_fixtures.h"
#include "tests/indexer/acquire/offline_run.h"
#include "tests/indexer/acquire/zip_fixtures.h"
#include "tests/search/search_fixture.h"

namespace {

using acquire_test::OfflineRun;
using mp3_test::AudioFrame;
using mp3_test::Frame23;
using mp3_test::Tag;
using mp3_test::Text;
using search_test::CgiRun;
using search_test::GetEnv;
using search_test::RunSearchProgram;

// Writes sound and damaged inputs into one site folder, indexes them in a single run and then
// reads three results of it: page records, log lines and answers of the search program over the
// output folder. The checks depend on that run, so a nonzero exit code ends the test before them.
// The .wav row carries the same FILETYPE number as .mp3, which sends the WAV file to the MP3
// reader and makes it refuse the file.
constexpr const char kConfig[] =
    "#EXTENSIONS_START\n"
    ".mp3|FILETYPE:13\n"
    ".wav|FILETYPE:13\n"
    ".torrent|FILETYPE:16\n"
    ".zip|FILETYPE:18\n"
    "#EXTENSIONS_END\n";

TEST(BuiltinReadersRunTest, Mp3AndTorrentPagesAreFoundByTheirWords) {
  OfflineRun run;
  const std::string song =
      Tag(3, Frame23("TIT2", Text("Lighthouse Ballad")) + Frame23("TPE1", Text("Harbour Band")) +
                 Frame23("TCON", Text("(17)"))) +
      AudioFrame() + std::string(20000, '\0');
  run.Write("music/song.mp3", song);
  run.Write("music/sound.wav", "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(40, '\0'));
  // Bencoded strings carry their byte count, so a changed text needs a new number: "Seaside
  // footage" is 15 bytes, "seaside-films" 13.
  run.Write("films.torrent",
            "d7:comment15:Seaside footage13:creation datei1700000000e4:infod6:lengthi1572864e4:"
            "name13:seaside-filmsee");
  // The bencoding is balanced; what remains to refuse is a negative length and the absent name.
  run.Write("broken.torrent", "d4:infod6:lengthi-5eee");
  const std::string copy = run.Copy().Root() + "/one.mp3";
  // The temporary stream closes at the end of this statement, so the archive script below reads a
  // complete file.
  std::ofstream(copy, std::ios::binary) << song;
  ASSERT_TRUE(zip_test::MakeZip(run.Site() + "/album.zip",
                                "add('tracks/one.mp3', open('" + copy + "', 'rb').read())\n"));
  ASSERT_EQ(run.Run(kConfig), 0) << run.Output() << run.Log();

  const std::string log = run.Log();
  const std::string pages = run.PageData();
  for (const char* line : {"http://localhost/music/song.mp3|Lighthouse Ballad|",
                           "http://localhost/films.torrent|seaside-films|Seaside footage",
                           "http://localhost/album.zip#tracks/one.mp3|Lighthouse Ballad|",
                           "http://localhost/music/sound.wav|sound.wav|"}) {
    // The leading newline ties the match to the start of a record.
    EXPECT_NE(pages.find(std::string("\n") + line), std::string::npos) << line << "\n" << pages;
  }
  EXPECT_EQ(pages.find("broken.torrent"), std::string::npos) << pages;
  for (const std::string& line :
       {"[MP3 plugin error] Invalid or corrupted MP3 file (Cannot find any audio frame) (" +
            run.Site() + "/music/sound.wav)",
        "[Torrent plugin error] File format error (" + run.Site() + "/broken.torrent)"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // "rock" appears in no input: the tag holds "(17)", the ID3 genre number for Rock, so this hit
  // needs the number translated.
  for (const auto& [word, url] :
       std::vector<std::pair<std::string, std::string>>{{"lighthouse", "music/song.mp3"},
                                                        {"lighthouse", "album.zip#tracks/one.mp3"},
                                                        {"rock", "music/song.mp3"},
                                                        {"seaside", "films.torrent"}}) {
    CgiRun search = RunSearchProgram(run.Out(), GetEnv("vesk_query=" + word));
    EXPECT_NE(search.out.find(url), std::string::npos) << word << "\n" << search.out;
  }
}

}  // namespace
