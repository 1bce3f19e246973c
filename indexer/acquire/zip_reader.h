// A small ZIP reader over minizip: lists an archive's entries with cleaned
// names, Unix attributes and times, and extracts one entry at a time into a
// file, an open FILE or memory. Behind it the handle functions ZipOpen ...
// ZipClose keep the result of their last call in one process-wide word
// (meaningful on the indexing thread only).
//
// Entry names are outside data: the reader never uses one as a path. A
// folder entry creates nothing; a file entry is written only to the target
// its caller names. Extraction stops at the caller's byte limit whatever
// size the archive declares, and encrypted entries (flag bit 0) are
// refused before any byte is read unless a password was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "indexer/platform/win32_file_api.h"

// Result codes; ZipResultText gives their texts.
constexpr uint32_t kZipOk = 0;
constexpr uint32_t kZipDuplicateFailed = 0x100;
constexpr uint32_t kZipCannotOpenFile = 0x200;
constexpr uint32_t kZipNoMemory = 0x300;
constexpr uint32_t kZipWriteError = 0x400;
constexpr uint32_t kZipNotFound = 0x500;
constexpr uint32_t kZipMoreData = 0x600;
constexpr uint32_t kZipCorrupt = 0x700;
constexpr uint32_t kZipReadError = 0x800;
constexpr uint32_t kZipPasswordRequired = 0x1000;
constexpr uint32_t kZipBadArguments = 0x10000;
constexpr uint32_t kZipMixedUse = 0x80000;
constexpr uint32_t kZipNotInitialised = 0x1000000;
constexpr uint32_t kZipNotSeekable = 0x2000000;
constexpr uint32_t kZipInflateError = 0x5000000;
// ZipResultText's stand-in for the last result.
constexpr uint32_t kZipLastResult = 1;

// Source and target kinds.
constexpr int32_t kZipOpenFile = 1;  // an open FILE
constexpr int32_t kZipFileName = 2;  // a file name
constexpr int32_t kZipMemory = 3;    // a memory block

// Bytes copied per read while extracting.
constexpr size_t kZipTransferSize = 16384;

// One entry's description.
struct ZipEntry {
  int32_t index = -1;  // in the central directory; for the request -1 the entry count
  // The path inside the archive, cleaned of drive letters, leading
  // separators and parent-folder steps, with '/' as separator; at most
  // kMaxPath characters and the terminator.
  char name[kMaxPath + 1] = {};
  uint32_t attr = 0;  // Unix mode; 0x4000 marks a folder, 0x80 is cleared when read-only
  time_t atime = 0, ctime = 0, mtime = 0;
  int64_t compressedSize = 0, size = 0;  // as the archive declares them
  bool encrypted = false;                // flag bit 0 of the entry
  bool IsFolder() const { return (attr & 0xF000) == 0x4000; }
};

// The cleaned form of an entry name (see ZipEntry::name).
std::string CleanZipEntryName(const char* raw);

// One open archive. At most one entry is open for reading at a time.
class ZipReader {
 public:
  // password may be null; the reader keeps its own copy.
  explicit ZipReader(const char* password);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens source: a FILE (from its current position; it must be a regular
  // file), a file name, or length bytes of memory that must outlive the
  // reader. The root folder becomes the current working folder.
  uint32_t Open(const void* source, uint64_t length, int32_t kind);
  // index -1: entry->index receives the entry count.
  uint32_t GetItem(int32_t index, ZipEntry* entry);
  uint32_t FindItem(const char* name, bool ignoreCase, int32_t* index, ZipEntry* entry);
  // Relative file-name targets are taken below this folder.
  uint32_t SetBaseDir(const char* folder);
  // Extracts entry index. Memory target: length bytes of room, kZipMoreData
  // while data remains (call again for the next part). File and file-name
  // targets: at most length bytes are written (0: no limit); kZipMoreData
  // when the entry holds more. A file written here gets the entry's times.
  uint32_t UnzipItem(int32_t index, void* target, uint64_t length, int32_t kind);
  void Close();

 private:
  struct Source;
  uint32_t MoveTo(int32_t index);
  uint32_t OpenEntry(int32_t index);
  void CloseEntry();
  // Copies the open entry into out, at most limit bytes (0: all); *written
  // receives the bytes written.
  uint32_t CopyEntry(FILE* out, uint64_t limit, uint64_t* written);
  std::string TargetPath(const char* target) const;

  void* zip_ = nullptr;       // minizip's handle
  Source* source_ = nullptr;  // FILE and memory sources
  int32_t count_ = 0;
  int32_t current_ = 0;     // minizip's current entry
  int32_t openIndex_ = -1;  // entry open for reading
  ZipEntry cached_;
  int32_t cachedIndex_ = -1;
  bool hasPassword_ = false;
  std::string password_;
  std::vector<char> buffer_;  // transfer buffer, allocated on first use
  std::vector<unsigned char> extra_;
  std::string root_;  // ends in '/'
};

// The handle functions. Each checks its handle (none: kZipBadArguments; a
// handle of another kind: kZipMixedUse) and stores its result as the last
// result.
struct ZipHandle;
ZipHandle* ZipOpen(const void* source, uint64_t length, int32_t kind, const char* password);
uint32_t ZipGetItem(ZipHandle* handle, int32_t index, ZipEntry* entry);
uint32_t ZipFindItem(ZipHandle* handle, const char* name, bool ignoreCase, int32_t* index,
                     ZipEntry* entry);
uint32_t ZipUnzipItem(ZipHandle* handle, int32_t index, void* target, uint64_t length,
                      int32_t kind);
uint32_t ZipSetBaseDir(ZipHandle* handle, const char* folder);
uint32_t ZipClose(ZipHandle* handle);
bool IsZipHandle(const ZipHandle* handle);
// The result of the last handle call.
uint32_t ZipLastResult();
// Copies the text of code (kZipLastResult: the last result) into buffer,
// cut to size - 1 characters and zero-ended; returns the text's full length.
size_t ZipResultText(uint32_t code, char* buffer, size_t size);
