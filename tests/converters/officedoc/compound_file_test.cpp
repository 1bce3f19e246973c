// The compound-file reader on real documents (every stream compared with
// what python3-olefile reads) and on damaged copies of them, which must be
// refused at open.
#include "converters/officedoc/compound_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "converters/officedoc/compound_file_format.h"
#include "tests/converters/support/cfb_layout.h"
#include "tests/converters/support/converter_run.h"

namespace vesk::cfb {
namespace {

using vesk::testing::ReadFixture;

using Layout = vesk::testing::CfbLayout;

// The comparison runs both ways: each path olefile lists must open here with the same bytes, and
// the count at the end must equal StreamPaths(), so a stream seen by only one of the two readers
// fails the test.
TEST(CompoundFileTest, StreamsMatchWhatOlefileReads) {
  vesk::testing::ScratchFolder scratch;
  for (const char* fixture : {"word_fields.doc", "word_fields_v4.doc", "slides.ppt", "word95.doc"}) {
    SCOPED_TRACE(fixture);
    // olefile writes each stream to s<n> and lists "n<TAB>path in hex".
    const char* script =
        "import olefile,sys\n"
        "o=olefile.OleFileIO(sys.argv[1])\n"
        "for i,p in enumerate(o.listdir()):\n"
        "  open(sys.argv[2]+'/s%d'%i,'wb').write(o.openstream(p).read())\n"
        "  print('%d\\t%s'%(i,('/'+'/'.join(p)).encode('utf-8').hex()))\n";
    auto run = vesk::testing::RunProgram({"/usr/bin/python3", "-c", script, vesk::testing::FixturePath(fixture),
                                          scratch.path()},
                                         scratch);
    // GTEST_SKIP returns from the whole test, so the fixtures after this one are not read either.
    if (run.exitCode != 0) GTEST_SKIP() << "python3-olefile not available: " << run.err;
    Storage storage(vesk::testing::FixturePath(fixture));
    ASSERT_TRUE(storage.Open()) << storage.Error();
    EXPECT_EQ(storage.Result(), 0);
    std::istringstream lines(run.out);
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
      size_t tab = line.find('\t');
      std::string hex = line.substr(tab + 1), path;
      // Stream names can hold control characters such as \005, so the path travels as hex and
      // cannot break the line format: "2f05" turns back into a slash and the byte 5.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) path.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      std::string expected = vesk::testing::ReadWholeFile(scratch.File("s" + line.substr(0, tab)));
      Stream stream(&storage, path);
      ASSERT_FALSE(stream.Fail()) << path;
      EXPECT_EQ(stream.Size(), expected.size()) << path;
      // Read in pieces that straddle sector and mini-sector ends.
      std::string got;
      // 1000 is a multiple of neither 64 nor 512: the second read starts 488 bytes into the second
      // 512-byte sector, or 40 bytes into the sixteenth mini sector.
      uint8_t piece[1000];
      size_t n;
      while ((n = stream.Read(piece, sizeof piece)) > 0) got.append(reinterpret_cast<char*>(piece), n);
      EXPECT_EQ(got, expected) << path;
      EXPECT_EQ(stream.Read(piece, 1), 0u) << "past the end";
      // The stream has just been read to its end, so this also checks that Seek makes it readable
      // again and that a request for 1000 bytes returns just the 10 that are left. The size check
      // keeps the subtraction from wrapping below zero.
      if (expected.size() > 100) {
        stream.Seek(expected.size() - 10);
        EXPECT_EQ(stream.Read(piece, sizeof piece), 10u);
        EXPECT_EQ(std::memcmp(piece, expected.data() + expected.size() - 10, 10), 0);
      }
      ++count;
    }
    EXPECT_EQ(count, storage.StreamPaths().size());
  }
}

TEST(CompoundFileTest, NamesAreFoundWithoutRegardToCaseAndMissingOnesFail) {
  Storage storage(vesk::testing::FixturePath("word_fields.doc"));
  ASSERT_TRUE(storage.Open());
  EXPECT_FALSE(Stream(&storage, "/worddocument").Fail());
  // The leading byte 5 is part of the stream's name; the same name without it must not match.
  EXPECT_FALSE(Stream(&storage, "/\005SummaryInformation").Fail());
  EXPECT_TRUE(Stream(&storage, "/SummaryInformation").Fail());
  EXPECT_TRUE(Stream(&storage, "/NoSuchStream").Fail());
  Stream open(&storage, "/WordDocument");
  // The stream was opened successfully before this call, so it has to notice that its storage was
  // closed under it.
  storage.Close();
  EXPECT_TRUE(open.Fail()) << "a stream of a closed storage is empty";
  uint8_t b;
  EXPECT_EQ(open.Read(&b, 1), 0u);
}

// A damage that changes one directory entry of the named stream.
using EntryEdit = void (*)(DirectoryEntry& e, uint32_t id, size_t fileSize);
// Wraps the read, edit and write-back of one entry. The Layout is built when the damage runs, on
// the copy handed in, not when the case table is built. Only the pointer to the name is captured,
// so the name must outlive the returned function; the callers pass string literals.
std::function<void(std::vector<uint8_t>&)> EditEntry(const char* name, EntryEdit edit) {
  return [name, edit](std::vector<uint8_t>& b) {
    Layout l(&b);
    uint32_t id = l.Find(name);
    DirectoryEntry e = l.Entry(id);
    edit(e, id, b.size());
    l.SetEntry(id, e);
  };
}

TEST(CompoundFileTest, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case breaks one rule and leaves the rest of the file as it was. The two size cases test
  // different limits: 0x7FFFFFF0 is more than the file holds, while the file size less 1024 would
  // fit in the file but not in the stream's own chain. A sector shift of 10 means 1 << 10 = 1024
  // bytes, and a name length of 66 is one UTF-16 unit beyond the 64-byte field.
  const std::vector<Case> cases = {
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"only a header", [](std::vector<uint8_t>& b) { b.resize(512); }},
      {"cut after two sectors", [](std::vector<uint8_t>& b) { b.resize(1536); }},
      {"bad signature", [](std::vector<uint8_t>& b) { b[3] ^= 0xFF; }},
      {"sector size 1024",
       [](std::vector<uint8_t>& b) { Layout l(&b); l.header.sector_shift = 10; l.SetHeader(); }},
      {"no FAT sectors", [](std::vector<uint8_t>& b) { Layout l(&b); l.header.fat_sectors = 0; l.SetHeader(); }},
      {"FAT sector past the end",
       [](std::vector<uint8_t>& b) { Layout l(&b); l.header.difat[0] = 0x00FFFFF0; l.SetHeader(); }},
      {"directory chain loops",
       [](std::vector<uint8_t>& b) { Layout l(&b); l.SetFat(l.dirSectors.back(), l.dirSectors.front()); }},
      {"stream chain loops",
       [](std::vector<uint8_t>& b) {
         Layout l(&b);
         DirectoryEntry e = l.Entry(l.Find("WordDocument"));
         // The first sector names itself as its successor, so following the chain would never
         // reach an end mark.
         l.SetFat(e.start_sector, e.start_sector);
       }},
      {"two streams share a sector",
       [](std::vector<uint8_t>& b) {
         Layout l(&b);
         DirectoryEntry word = l.Entry(l.Find("WordDocument"));
         uint32_t id = l.Find("1Table");
         DirectoryEntry table = l.Entry(id);
         // A stream below the cutoff lives in the mini stream, where start_sector counts mini
         // sectors. Raising the size makes the number refer to the ordinary FAT, so that both
         // chains really begin at the same sector.
         if (table.size < kMiniStreamCutoff) table.size = kMiniStreamCutoff;
         table.start_sector = word.start_sector;
         l.SetEntry(id, table);
       }},
      {"stream starts past the end",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t) { e.start_sector = 0x00FFFFFF; })},
      {"stream larger than the file",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t) { e.size = 0x7FFFFFF0; })},
      {"stream longer than its chain",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t fileSize) { e.size = fileSize - 1024; })},
      {"mini stream chain loops",
       [](std::vector<uint8_t>& b) {
         Layout l(&b);
         DirectoryEntry e = l.Entry(l.Find("\005SummaryInformation"));
         // The mini sector after the first points back to the first, a loop of two where the
         // stream's mini sectors follow one another.
         l.SetMiniFat(e.start_sector + 1, e.start_sector);
       }},
      {"root child outside the directory",
       [](std::vector<uint8_t>& b) {
         Layout l(&b);
         DirectoryEntry root = l.Entry(0);
         // Directory entries take 128 bytes, so an entry with id 5000 would need a directory of
         // more than 640,000 bytes.
         root.child = 5000;
         l.SetEntry(0, root);
       }},
      {"sibling points at itself",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t id, size_t) { e.right_sibling = id; })},
      {"sibling points back at the root",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t) { e.left_sibling = 0; })},
      {"unknown entry type",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t) { e.type = 7; })},
      {"name longer than 64 bytes",
       EditEntry("WordDocument", [](DirectoryEntry& e, uint32_t, size_t) { e.name_bytes = 66; })},
  };
  // The same document with 512-byte and with 4,096-byte sectors.
  for (const char* fixture : {"word_fields.doc", "word_fields_v4.doc"}) {
    const std::vector<uint8_t> original = ReadFixture(fixture);
    // The undamaged file must open first, or the refusals below would prove nothing. The braces
    // matter: with parentheses this line would declare a function.
    Storage sound{std::vector<uint8_t>(original)};
    ASSERT_TRUE(sound.Open()) << sound.Error();
    for (const Case& c : cases) {
      // A fresh copy for each case keeps the damages from adding up.
      std::vector<uint8_t> bytes = original;
      c.damage(bytes);
      Storage storage(std::move(bytes));
      EXPECT_FALSE(storage.Open()) << fixture << ": " << c.what;
      EXPECT_NE(storage.Result(), 0) << c.what;
      EXPECT_TRUE(Stream(&storage, "/WordDocument").Fail()) << c.what;
    }
  }
}

TEST(CompoundFileTest, StoragesNestedTooDeepAreRefused) {
  // A directory of one root and 40 storages, each the only child of the one
  // before; kMaxDirectoryDepth (32) levels are allowed.
  auto build = [](uint32_t levels) {
    const uint32_t entries = levels + 1;
    // Four entries fit in a sector, rounded up: 32 levels make 33 entries, 4224 bytes, hence 9
    // sectors.
    const uint32_t dirSectors = (entries * 128 + 511) / 512;
    // The header takes the first 512 bytes, so sector n starts at (n + 1) * 512: the FAT is sector
    // 0 at 512 and the directory starts with sector 1 at 1024.
    std::vector<uint8_t> file(512 + 512 + dirSectors * 512, 0);
    Header h{};
    std::memcpy(h.signature, kSignature, 8);
    h.major_version = 3;
    h.minor_version = 0x3E;
    h.byte_order = kByteOrderMark;
    h.sector_shift = kSectorShiftV3;
    h.mini_sector_shift = kMiniSectorShift;
    h.fat_sectors = 1;
    h.first_directory_sector = 1;
    h.mini_stream_cutoff = kMiniStreamCutoff;
    h.first_mini_fat_sector = kEndOfChain;
    h.first_difat_sector = kEndOfChain;
    for (uint32_t& d : h.difat) d = kFreeSector;
    h.difat[0] = 0;
    std::memcpy(file.data(), &h, sizeof h);
    // 128 entries of four bytes fill the one FAT sector. Entry 0 marks the FAT itself, and the
    // directory chain runs from 1 to dirSectors, with 9 sectors 1, 2 and so on to 9, then the end
    // mark.
    std::vector<uint32_t> fat(128, kFreeSector);
    fat[0] = kFatSector;
    for (uint32_t s = 1; s <= dirSectors; ++s) fat[s] = s == dirSectors ? kEndOfChain : s + 1;
    std::memcpy(file.data() + 512, fat.data(), 512);
    for (uint32_t id = 0; id < entries; ++id) {
      DirectoryEntry e{};
      const char* name = id == 0 ? "Root Entry" : "Level";
      for (size_t i = 0; name[i]; ++i) e.name[i] = static_cast<uint16_t>(name[i]);
      // The length is in bytes of UTF-16 and includes the closing zero: "Level" gives 2 * (5 + 1)
      // = 12.
      e.name_bytes = static_cast<uint16_t>(2 * (std::strlen(name) + 1));
      e.type = static_cast<uint8_t>(id == 0 ? EntryType::kRoot : EntryType::kStorage);
      e.left_sibling = e.right_sibling = kNoStream;
      // Ids follow the nesting, so each entry's child is the next id and the last one has none.
      // With no siblings, the repeated name never occurs twice in one storage.
      e.child = id + 1 < entries ? id + 1 : kNoStream;
      e.start_sector = kEndOfChain;
      std::memcpy(file.data() + 1024 + id * 128, &e, sizeof e);
    }
    return file;
  };
  // The two files differ by a single level. That the first one opens shows that the second is
  // refused for its depth and not for a mistake in how the file is built.
  Storage shallow(build(kMaxDirectoryDepth));
  EXPECT_TRUE(shallow.Open()) << shallow.Error();
  Storage deep(build(kMaxDirectoryDepth + 1));
  EXPECT_FALSE(deep.Open());
}

}  // namespace
}  // namespace vesk::cfb
