// Files and folders with Windows-style calls on POSIX.
//
// Every path reaches the file system byte for byte: '/' is the only
// separator, and a '\' is a character of a name (a name read from a folder
// listing must open the file it names). Paths from the configuration are
// given '/' separators when it is loaded. Nothing here logs: failures are
// reported through the results and the callers word the messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "indexer/platform/limits.h"

// A file handle is an open stdio stream; the invalid handle has all bits set.
using FileHandle = FILE*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<FILE*>(~static_cast<uintptr_t>(0)))

constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t GENERIC_READ = 0x80000000u;

constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Attribute bits of FindData.
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
// A symbolic link (to a folder or a file). A walk must not descend into a
// folder that carries this bit: it may lead back to a folder above.
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// The two fields of a folder-search record that this layer fills.
struct FindData {
  uint32_t dwFileAttributes;   // FILE_ATTRIBUTE_DIRECTORY for a folder, else 0;
                               // plus FILE_ATTRIBUTE_REPARSE_POINT for a link
  char cFileName[kMaxPath];    // the match with its folder part, no trailing '/'
};

// One folder search: its matches and the position of the next to hand out.
struct FindSearch;
using FindHandle = FindSearch*;
#define INVALID_FIND_HANDLE (reinterpret_cast<FindSearch*>(~static_cast<uintptr_t>(0)))

// The process-wide file object. It has no state; its methods are static.
// Opens path for binary reading when it is a regular file, without waiting
// at open (see Win32FileApi::CreateFile); null with errno set otherwise.
FILE* OpenRegularFileForReading(const char* path);

class Win32FileApi {
 public:
  // access GENERIC_WRITE opens for binary writing (created or truncated),
  // GENERIC_READ for binary reading of a regular file only; the other
  // arguments are ignored. Reading never blocks at open: a named pipe,
  // device, socket or folder found in place of a file is refused with errno
  // EINVAL (EISDIR for a folder), even when it appeared after a check.
  // Returns INVALID_HANDLE_VALUE (never null) on failure or other access.
  static FileHandle CreateFile(const char* path, uint32_t access, uint32_t share = 0,
                               void* security = nullptr, uint32_t disposition = 0,
                               uint32_t attributes = 0, void* templateFile = nullptr);
  // Closes a handle; the invalid handle and null are ignored.
  static void CloseHandle(FileHandle handle);
  // Moves the position by distance from the start (FILE_BEGIN), the current
  // position (FILE_CURRENT) or the end (FILE_END). 0 on success, else -1.
  static int32_t SetFilePointer(FileHandle handle, int32_t distance, int32_t* high,
                                uint32_t method);
  // Reads up to count bytes; stores the number read in *bytesRead (optional).
  // Returns 1 (0 for an invalid handle or buffer).
  static int32_t ReadFile(FileHandle handle, void* buffer, uint32_t count,
                          uint32_t* bytesRead);
  // Size of the open file in bytes, 64-bit so that files of 4 GiB and more
  // never wrap below a size limit. 0 for an invalid handle.
  static uint64_t GetFileSize(FileHandle handle);
  // False only when the path does not exist; true otherwise (also for
  // folders and unreadable files).
  static bool PathFileExists(const char* path);
  // True when the path names an existing folder (links followed).
  static bool PathIsDirectory(const char* path);

  // Lists the matches of pattern: a folder part, taken literally, and a last
  // component with the shell's file-name rules (fnmatch: '*', '?', '[...]';
  // names beginning with '.' are not matched by a wildcard). Matches come in
  // byte order of their names; matches whose path would not fit cFileName
  // are left out. Returns INVALID_FIND_HANDLE when nothing matches (errno 0)
  // or the folder cannot be listed (errno says why), else the handle, with
  // the first match in *data.
  static FindHandle FindFirstFile(const char* pattern, FindData* data);
  // The next match; false when there is none or an argument is null/invalid.
  static bool FindNextFile(FindHandle handle, FindData* data);
  // The match ahead matches behind the one FindNextFile gives next (0: that
  // one), without moving on: its path, valid until FindClose, with its
  // attributes in *attributes; null past the last match.
  static const char* PeekFile(FindHandle handle, size_t ahead, uint32_t* attributes);
  // Releases the handle (invalid and null handles are ignored); returns 0.
  static int32_t FindClose(FindHandle handle);
};

// Copies source to destination (created or truncated) in blocks of 8,192
// bytes. The destination gets the source's permission bits (rwx for user,
// group, others), so a copied program stays executable. False when either
// cannot be opened, a read or write fails, or both name the same file.
bool CopyFileA(const char* source, const char* destination);
// Renames (replacing an existing destination); true on success.
bool MoveFileA(const char* oldPath, const char* newPath);
// Removes the file; true on success.
bool DeleteFileA(const char* path);
// Waits for / releases an exclusive advisory lock (flock) on the stream's
// file; true on success.
bool LockFileExclusive(FILE* stream);
bool UnlockFileExclusive(FILE* stream);
// Writes count bytes; true when all were written.
bool WriteFile(FILE* stream, const void* buffer, size_t count);
// Opens path with mode; on failure waits 2,000 ms and tries once more.
// Returns the stream or null.
FILE* OpenFileRetry(const char* path, const char* mode);
// True when a file or folder exists at the path.
bool FileExists(const char* path);

// Splits a path at its '/' separators. Each output is optional and holds
// kMaxPath bytes (cut to fit): folder = the directory part without its
// trailing separator ("/" for a file in the root, "" when there is none),
// name = the last component without its extension, extension = from the
// last '.' of the last component, dot included ("" when there is none).
// drive is not used.
void SplitPath(const char* path, char* drive, char* folder, char* name, char* extension);
// out (kMaxPath bytes) = folder, '/', name, extension; no '/' when folder is
// empty or already ends in one, a '.' before an extension that lacks it.
// False (and out empty) when the result does not fit. drive is not used.
bool MakePath(char* out, const char* drive, const char* folder, const char* name,
              const char* extension);
