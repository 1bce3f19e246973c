/*
 * Reads an OLE2 compound file held wholly in memory and serves its streams by path. Open runs
 * ReadHeader, ReadFat, ReadDirectory and WalkTree in that fixed order, since each builds on fields
 * the earlier ones set. A failed check in any of them ends in Fail, which drops the parsed tables.
 * WalkTree resolves each stream's sector chain in advance, so ReadEntry only maps positions to
 * file offsets. A generation counter ties each Stream to the Open it was made under.
 */
#include "converters/officedoc/compound_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "converters/officedoc/code_page.h"
#include "converters/officedoc/compound_file_format.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the compound-file structures are read in place as little-endian");

namespace vesk::cfb {
namespace {

// Lower-cases ASCII letters only: stream names compare that way.
std::string FoldPath(const std::string& path) {
  std::string folded = path;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The entry's name as UTF-8.
std::string EntryName(const DirectoryEntry& e) {
  std::wstring name;
  for (size_t i = 0; i < e.name_bytes / 2u && i < 32 && e.name[i] != 0; ++i) {
    name.push_back(static_cast<wchar_t>(e.name[i]));
  }
  return officedoc::WideToUtf8(name);
}

// Rounds up to whole units: 65 bytes at shift 6 make 2 units, and 0 bytes make none.
uint64_t Units(uint64_t bytes, uint32_t shift) {
  return (bytes + (uint64_t{1} << shift) - 1) >> shift;
}

}  // namespace

// Nothing is read until Open, which loads the file anew each time it is called.
Storage::Storage(std::string filename) : filename_(std::move(filename)) {}

// Leaves filename_ empty, which tells Open to parse bytes_ as they are. Close discards those
// bytes, so a later Open fails for want of a header.
Storage::Storage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

// Returns false in every case, so that a check can end with "return Fail(...)". ForgetStructure
// leaves error_ alone, so the message outlives the cleanup.
bool Storage::Fail(const char* why) {
  error_ = why;
  ForgetStructure();
  return false;
}

// Sets result_ to 1, the state in which the Stream constructor refuses the storage; only the end
// of a successful Open sets it back to 0.
void Storage::ForgetStructure() {
  result_ = 1;
  fat_.clear();
  miniFat_.clear();
  directory_.clear();
  miniStreamChain_.clear();
  streams_.clear();
  byPath_.clear();
}

bool Storage::Open() {
  // Raised even if opening then fails, so that Streams made earlier detach instead of indexing
  // into rebuilt tables.
  ++generation_;
  ForgetStructure();
  error_.clear();
  if (!filename_.empty()) {
    bytes_.clear();
    FILE* f = std::fopen(filename_.c_str(), "rb");
    if (!f) return Fail("cannot open the file");
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes_.insert(bytes_.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error. ferror tells them apart and must be asked
    // before fclose ends the use of f.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return Fail("cannot read the file");
  }
  if (!ReadHeader() || !ReadFat() || !ReadDirectory() || !WalkTree()) return false;
  result_ = 0;
  return true;
}

void Storage::Close() {
  ++generation_;
  ForgetStructure();
  bytes_.clear();
  bytes_.shrink_to_fit();
}

bool Storage::ReadHeader() {
  if (bytes_.size() < sizeof(Header)) return Fail("shorter than a header");
  Header h;
  std::memcpy(&h, bytes_.data(), sizeof h);
  if (std::memcmp(h.signature, kSignature, sizeof kSignature) != 0) return Fail("no signature");
  if (h.byte_order != kByteOrderMark) return Fail("bad byte order mark");
  if (h.sector_shift != kSectorShiftV3 && h.sector_shift != kSectorShiftV4) {
    return Fail("bad sector size");
  }
  if (h.mini_sector_shift != kMiniSectorShift) return Fail("bad mini sector size");
  sectorShift_ = h.sector_shift;
  uint64_t sectorSize = uint64_t{1} << sectorShift_;
  // The header fills sector -1; a last sector cut short is padded with zeros
  // (bounded by one sector), so that every sector in range reads in full.
  if (bytes_.size() <= sectorSize) return Fail("no sectors");
  // With 512-byte sectors, a file of 1,300 bytes has 788 after the header, which makes 2 sectors,
  // and bytes_ grows to 1,536.
  uint64_t sectors = Units(bytes_.size() - sectorSize, sectorShift_);
  if (sectors > kMaxRegularSector) return Fail("too many sectors");
  sectorCount_ = static_cast<uint32_t>(sectors);
  // From here on, sector s starts at (s + 1) << sectorShift_. The code below relies on s <
  // sectorCount_ being enough to copy a full sector.
  bytes_.resize(static_cast<size_t>((sectors + 1) << sectorShift_), 0);
  miniCutoff_ = kMiniStreamCutoff;
  return true;
}

bool Storage::ReadFat() {
  Header h;
  std::memcpy(&h, bytes_.data(), sizeof h);
  const uint32_t perSector = (1u << sectorShift_) / 4;
  // Bounds the size of fat_ by the size of the file before anything is allocated for it.
  if (h.fat_sectors == 0 || h.fat_sectors > sectorCount_) return Fail("bad FAT sector count");
  std::vector<uint32_t> fatSectors;
  for (size_t i = 0; i < kHeaderDifatSlots && fatSectors.size() < h.fat_sectors; ++i) {
    if (h.difat[i] > kMaxRegularSector) break;
    fatSectors.push_back(h.difat[i]);
  }
  // Further FAT sectors are listed in the DIFAT chain; it cannot be longer
  // than the file has sectors.
  uint32_t difat = h.first_difat_sector;
  std::vector<uint8_t> seen(sectorCount_, 0);
  for (uint32_t steps = 0; fatSectors.size() < h.fat_sectors && difat <= kMaxRegularSector; ++steps) {
    if (difat >= sectorCount_) return Fail("DIFAT sector past the end");
    if (seen[difat]) return Fail("DIFAT chain loops");
    seen[difat] = 1;
    const uint8_t* p = bytes_.data() + ((uint64_t{difat} + 1) << sectorShift_);
    // The last slot of a DIFAT sector is the link to the next one. A 512-byte sector thus lists
    // 127 FAT sectors, with the link at byte 508.
    for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < h.fat_sectors; ++i) {
      uint32_t s;
      std::memcpy(&s, p + 4 * i, 4);
      if (s > kMaxRegularSector) break;
      fatSectors.push_back(s);
    }
    std::memcpy(&difat, p + 4 * (perSector - 1), 4);
  }
  // Finding fewer FAT sectors than the header announces is accepted as long as there is one.
  // Sectors that the shorter table does not cover fail later, when a chain reaches them.
  if (fatSectors.empty()) return Fail("no FAT");
  fat_.assign(fatSectors.size() * perSector, kFreeSector);
  for (size_t i = 0; i < fatSectors.size(); ++i) {
    if (fatSectors[i] >= sectorCount_) return Fail("FAT sector past the end");
    std::memcpy(&fat_[i * perSector], bytes_.data() + ((uint64_t{fatSectors[i]} + 1) << sectorShift_),
                perSector * 4);
  }
  return true;
}

// For chains whose length is not recorded: it runs until the end mark, and seen stops a loop. A
// start equal to the end mark succeeds with an empty chain, so callers that need a sector must
// check for that.
bool Storage::FollowWholeChain(uint32_t start, std::vector<uint32_t>* chain) {
  chain->clear();
  std::vector<uint8_t> seen(sectorCount_, 0);
  for (uint32_t s = start; s != kEndOfChain;) {
    if (s >= sectorCount_ || s >= fat_.size()) return Fail("chain runs past the end");
    if (seen[s]) return Fail("chain loops");
    seen[s] = 1;
    chain->push_back(s);
    s = fat_[s];
  }
  return true;
}

// For chains whose byte size is known: it takes exactly as many units as the size needs and does
// not look for an end mark. owned has one flag per unit and is shared across calls, so two streams
// cannot claim the same unit. With 0 bytes, start is not looked at.
bool Storage::FollowChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t bytes,
                          uint32_t unitShift, std::vector<uint8_t>* owned,
                          std::vector<uint32_t>* chain) {
  chain->clear();
  uint64_t needed = Units(bytes, unitShift);
  // Comes before reserve, which is then limited to one slot per existing unit.
  if (needed > owned->size()) return Fail("stream larger than the file");
  chain->reserve(static_cast<size_t>(needed));
  uint32_t s = start;
  for (uint64_t i = 0; i < needed; ++i) {
    if (s >= owned->size() || s >= table.size()) return Fail("stream chain runs past the end");
    if ((*owned)[s]) return Fail("stream chain loops or shares a sector");
    (*owned)[s] = 1;
    chain->push_back(s);
    s = table[s];
  }
  return true;
}

bool Storage::ReadDirectory() {
  Header h;
  std::memcpy(&h, bytes_.data(), sizeof h);
  std::vector<uint32_t> chain;
  if (!FollowWholeChain(h.first_directory_sector, &chain)) return false;
  if (chain.empty()) return Fail("no directory");
  const size_t sectorSize = size_t{1} << sectorShift_;
  // The directory's sectors may be scattered, so they are copied into one block where entry id
  // times the entry size is the offset.
  directory_.resize(chain.size() * sectorSize);
  for (size_t i = 0; i < chain.size(); ++i) {
    std::memcpy(&directory_[i * sectorSize], bytes_.data() + ((uint64_t{chain[i]} + 1) << sectorShift_),
                sectorSize);
  }
  DirectoryEntry root;
  std::memcpy(&root, directory_.data(), sizeof root);
  if (root.type != static_cast<uint8_t>(EntryType::kRoot)) return Fail("first entry is not the root");

  // The mini stream is the root entry's stream, in regular sectors.
  miniStreamSize_ = sectorShift_ == kSectorShiftV3 ? (root.size & 0xFFFFFFFFu) : root.size;
  std::vector<uint8_t> owned(sectorCount_, 0);
  // Marks the directory's own sectors as taken, so a mini stream that runs into them is refused.
  for (uint32_t s : chain) owned[s] = 1;
  if (!FollowChain(fat_, root.start_sector, miniStreamSize_, sectorShift_, &owned, &miniStreamChain_)) {
    return false;
  }
  // The mini FAT, when the file has one.
  miniFat_.clear();
  // Without a mini FAT the table stays empty, and any non-empty stream below the cutoff then fails
  // in FollowChain.
  if (h.first_mini_fat_sector <= kMaxRegularSector) {
    std::vector<uint32_t> miniFatChain;
    if (!FollowWholeChain(h.first_mini_fat_sector, &miniFatChain)) return false;
    miniFat_.resize(miniFatChain.size() * sectorSize / 4);
    for (size_t i = 0; i < miniFatChain.size(); ++i) {
      std::memcpy(&miniFat_[i * sectorSize / 4],
                  bytes_.data() + ((uint64_t{miniFatChain[i]} + 1) << sectorShift_), sectorSize);
    }
  }
  return true;
}

// Visits the directory with an explicit work list, so long sibling chains do not use up the call
// stack. Siblings keep the parent path and depth of the entry that names them; children get its
// path and one level more.
bool Storage::WalkTree() {
  const uint32_t entryCount = static_cast<uint32_t>(directory_.size() / sizeof(DirectoryEntry));
  std::vector<uint8_t> visited(entryCount, 0);
  std::vector<uint8_t> ownedSectors(sectorCount_, 0);
  // The mini stream's sectors count as taken from the start, so no regular stream may overlap
  // them. Mini sectors have a separate map, as their numbers count a different unit.
  for (uint32_t s : miniStreamChain_) ownedSectors[s] = 1;
  std::vector<uint8_t> ownedMini(static_cast<size_t>(Units(miniStreamSize_, kMiniSectorShift)), 0);

  struct Pending {
    uint32_t id;
    std::string parent;  // path of the storage that holds the entry, without trailing '/'
    int depth;
  };
  DirectoryEntry root;
  std::memcpy(&root, directory_.data(), sizeof root);
  visited[0] = 1;
  std::vector<Pending> work;
  if (root.child != kNoStream) work.push_back({root.child, "", 1});
  while (!work.empty()) {
    Pending p = std::move(work.back());
    work.pop_back();
    if (p.id >= entryCount) return Fail("directory entry id past the directory");
    // Each entry may be reached once only. This also catches a link back to the root, which was
    // marked before the loop.
    if (visited[p.id]) return Fail("directory tree has a cycle");
    visited[p.id] = 1;
    DirectoryEntry e;
    std::memcpy(&e, directory_.data() + size_t{p.id} * sizeof e, sizeof e);
    if (e.name_bytes > 64 || e.name_bytes % 2 != 0) return Fail("bad entry name length");
    std::string path = p.parent + "/" + EntryName(e);
    // The list is last in, first out: a storage's children are visited before its siblings, and
    // right siblings before left ones. streams_ is filled in that order.
    if (e.left_sibling != kNoStream) work.push_back({e.left_sibling, p.parent, p.depth});
    if (e.right_sibling != kNoStream) work.push_back({e.right_sibling, p.parent, p.depth});
    if (e.type == static_cast<uint8_t>(EntryType::kStorage)) {
      if (e.child != kNoStream) {
        if (p.depth + 1 > kMaxDirectoryDepth) return Fail("storages nested too deep");
        work.push_back({e.child, path, p.depth + 1});
      }
      continue;
    }
    if (e.type != static_cast<uint8_t>(EntryType::kStream)) return Fail("bad directory entry type");
    Entry stream;
    stream.path = path;
    stream.size = sectorShift_ == kSectorShiftV3 ? (e.size & 0xFFFFFFFFu) : e.size;
    if (stream.size > bytes_.size()) return Fail("stream larger than the file");
    // Decides both the table and the unit size; a stream of exactly miniCutoff_ bytes lies in
    // regular sectors.
    stream.inMiniStream = stream.size < miniCutoff_;
    bool ok = stream.inMiniStream
                  ? FollowChain(miniFat_, e.start_sector, stream.size, kMiniSectorShift, &ownedMini,
                                &stream.chain)
                  : FollowChain(fat_, e.start_sector, stream.size, sectorShift_, &ownedSectors,
                                &stream.chain);
    if (!ok) return false;
    std::string key = FoldPath(path);
    // When two paths differ only in ASCII case, the first one visited keeps the key. The other
    // stays in streams_ and is listed, but Find does not return it.
    if (byPath_.count(key) == 0) byPath_[key] = streams_.size();
    streams_.push_back(std::move(stream));
  }
  return true;
}

// Paths keep their original case and start with "/", the form Find expects apart from case.
std::vector<std::string> Storage::StreamPaths() const {
  std::vector<std::string> paths;
  for (const Entry& e : streams_) paths.push_back(e.path);
  return paths;
}

long Storage::Find(const std::string& path) const {
  auto it = byPath_.find(FoldPath(path));
  return it == byPath_.end() ? -1 : static_cast<long>(it->second);
}

size_t Storage::ReadEntry(const Entry& e, uint64_t pos, uint8_t* out, size_t n) const {
  if (pos >= e.size) return 0;
  // pos is below the size here, so the subtraction cannot wrap.
  n = static_cast<size_t>(std::min<uint64_t>(n, e.size - pos));
  const uint32_t shift = e.inMiniStream ? kMiniSectorShift : sectorShift_;
  const uint64_t unit = uint64_t{1} << shift;
  size_t done = 0;
  while (done < n) {
    uint64_t at = pos + done;
    uint64_t index = at >> shift;
    uint64_t within = at & (unit - 1);
    // A piece stops at the end of its unit, because the next unit may lie elsewhere. Reading 100
    // bytes at 500 with 512-byte sectors copies 12 and then 88.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(unit - within, n - done));
    uint64_t fileOffset;
    if (e.inMiniStream) {
      // Mini sector -> offset in the mini stream -> regular sector.
      uint64_t miniOffset = (uint64_t{e.chain[index]} << kMiniSectorShift) + within;
      // Mini sector 10 starts at byte 640 of the mini stream, which is byte 128 of its second
      // 512-byte sector. A piece never leaves its mini sector, so it stays within one regular
      // sector too.
      uint64_t sector = miniOffset >> sectorShift_;
      if (sector >= miniStreamChain_.size()) break;
      fileOffset = ((uint64_t{miniStreamChain_[sector]} + 1) << sectorShift_) +
                   (miniOffset & ((uint64_t{1} << sectorShift_) - 1));
    } else {
      fileOffset = ((uint64_t{e.chain[index]} + 1) << sectorShift_) + within;
    }
    // Leaving the loop early returns the bytes copied so far, so callers must use the returned
    // count.
    if (fileOffset + piece > bytes_.size()) break;
    std::memcpy(out + done, bytes_.data() + fileOffset, piece);
    done += piece;
  }
  return done;
}

// An unopened storage or an unknown path leaves storage_ null, and the Stream then acts as empty.
// Only the pointer is kept, so the Storage must outlive the Stream.
Stream::Stream(const Storage* storage, const std::string& path) : storage_(storage) {
  if (storage_ == nullptr || storage_->Result() != 0) {
    storage_ = nullptr;
    return;
  }
  long index = storage_->Find(path);
  if (index < 0) {
    storage_ = nullptr;
    return;
  }
  index_ = static_cast<size_t>(index);
  generation_ = storage_->generation_;
}

// Looks the entry up afresh on each call and gives null once the storage has been reopened or
// closed.
const Storage::Entry* Stream::Current() const {
  if (storage_ == nullptr || storage_->generation_ != generation_ || index_ >= storage_->streams_.size()) {
    return nullptr;
  }
  return &storage_->streams_[index_];
}

uint64_t Stream::Size() const {
  const Storage::Entry* e = Current();
  return e ? e->size : 0;
}

// Continues from where the last read ended. A result of 0 can mean the end of the stream or a
// detached Stream; Size is 0 in the second case.
size_t Stream::Read(uint8_t* out, size_t n) {
  const Storage::Entry* e = Current();
  if (e == nullptr) return 0;
  size_t got = storage_->ReadEntry(*e, pos_, out, n);
  pos_ += got;
  return got;
}

}  // namespace vesk::cfb
