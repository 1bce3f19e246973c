// Reader of OLE2 compound files (layout in compound_file_format.h).
//
// Storage::Open checks the whole structure before it reports success: the
// header, the FAT and DIFAT, the mini FAT, the directory and every sector
// chain of every reachable stream. A chain with a loop, a sector number past
// the end of the file, a stream larger than its chain (or than the file), a
// directory entry of an unknown type or pointing outside the directory, and a
// directory tree with a cycle or deeper than kMaxDirectoryDepth all make the
// open fail; nothing is allocated by a size the file declares, only by what
// the file holds. After a successful open every stream can be read in full.
//
// Streams are named by absolute path from the root, "/WordDocument" or
// "/\005SummaryInformation"; names compare without regard to ASCII case, as
// the format prescribes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk::cfb {

// Storages nested deeper than this below the root make the file invalid.
inline constexpr int kMaxDirectoryDepth = 32;

class Storage {
 public:
  // Remembers the file name; nothing is read before Open.
  explicit Storage(std::string filename);
  // A storage over bytes already in memory (tests and fuzz targets).
  explicit Storage(std::vector<uint8_t> bytes);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // Reads and checks the file. True when it is a sound compound file.
  bool Open();
  // 0 after a successful Open, non-zero otherwise (also before Open).
  int Result() const { return result_; }
  // Why the last Open failed (for tests and diagnostics).
  const std::string& Error() const { return error_; }
  // Forgets the file's contents; streams opened on it become empty.
  void Close();

  // The absolute paths of every stream, in directory order.
  std::vector<std::string> StreamPaths() const;

 private:
  friend class Stream;
  struct Entry {
    std::string path;
    uint64_t size = 0;
    bool inMiniStream = false;
    std::vector<uint32_t> chain;  // sector (or mini sector) numbers, exactly enough for size
  };

  // Records why the open failed and forgets what was read; returns false.
  bool Fail(const char* why);
  void ForgetStructure();
  bool ReadHeader();
  bool ReadFat();
  bool ReadDirectory();
  bool WalkTree();
  // The first ceil(bytes / unit) sectors of the chain from start through
  // table; fails on a number past units, a marker inside the chain, or a
  // sector that another chain (or this one, a loop) already holds.
  bool FollowChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t bytes,
                   uint32_t unitShift, std::vector<uint8_t>* owned, std::vector<uint32_t>* chain);
  // A chain of unknown length (directory, mini FAT), up to its end marker.
  bool FollowWholeChain(uint32_t start, std::vector<uint32_t>* chain);
  // Copies up to n bytes of entry e from offset pos; returns the count.
  size_t ReadEntry(const Entry& e, uint64_t pos, uint8_t* out, size_t n) const;
  // Index into streams_ of path, or -1.
  long Find(const std::string& path) const;

  std::string filename_;
  std::vector<uint8_t> bytes_;
  int result_ = 1;
  std::string error_;
  uint32_t sectorShift_ = 9;
  uint32_t sectorCount_ = 0;  // whole or partial sectors after the header
  uint64_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<uint8_t> directory_;  // the directory chain's bytes
  std::vector<uint32_t> miniStreamChain_;
  uint64_t miniStreamSize_ = 0;
  std::vector<Entry> streams_;
  std::unordered_map<std::string, size_t> byPath_;  // lower-cased path -> streams_ index
  uint64_t generation_ = 0;  // advanced by every Open and Close
};

class Stream {
 public:
  // The stream at path in storage; Fail() is true when there is none.
  Stream(const Storage* storage, const std::string& path);
  bool Fail() const { return Current() == nullptr; }
  // Size in bytes; 0 when the stream does not exist.
  uint64_t Size() const;
  // Copies up to n bytes from the current position and advances it; returns
  // the count (fewer at the end, 0 past it).
  size_t Read(uint8_t* out, size_t n);
  void Seek(uint64_t pos) { pos_ = pos; }
  uint64_t Tell() const { return pos_; }

 private:
  const Storage::Entry* Current() const;

  const Storage* storage_;
  size_t index_ = 0;
  uint64_t generation_ = 0;  // the storage's open count when the stream was made
  uint64_t pos_ = 0;
};

}  // namespace vesk::cfb
