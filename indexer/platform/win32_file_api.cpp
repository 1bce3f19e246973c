/*
 * Puts Windows-style file calls on top of stdio streams and POSIX calls, and turns failures into
 * return values. A folder search lists, filters and sorts when it starts; stepping and peeking
 * afterwards only walk the stored matches, so later changes on disk do not show until a new
 * search. A search handle has to be released with FindClose, and paths obtained by peeking die
 * with it. Streams opened here belong to the caller, and the locking and writing helpers work on
 * such streams.
 */
#include "indexer/platform/win32_file_api.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "indexer/platform/platform_thread.h"

// Snapshot of one search. next counts the matches already handed out and stays at or below
// matches.size(), which the subtraction in PeekFile relies on.
struct FindSearch {
  struct Match {
    std::string path;
    uint32_t attributes;
  };
  std::vector<Match> matches;
  size_t next = 0;
};

namespace {

bool Valid(FileHandle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

bool HasWildcard(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

// Attributes of an existing path (lstat: a link is reported as a link);
// false when it does not exist.
bool PathAttributes(const std::string& path, uint32_t* attributes) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  uint32_t value = 0;
  // A link to a folder gets both bits (0x400 | 0x10 = 0x410); a link whose target is missing keeps
  // 0x400 alone, because stat fails on it.
  if (S_ISLNK(st.st_mode)) {
    value |= FILE_ATTRIBUTE_REPARSE_POINT;
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      value |= FILE_ATTRIBUTE_DIRECTORY;
    }
  } else if (S_ISDIR(st.st_mode)) {
    value |= FILE_ATTRIBUTE_DIRECTORY;
  }
  *attributes = value;
  return true;
}

void HandOut(const FindSearch::Match& match, FindData* data) {
  data->dwFileAttributes = match.attributes;
  // The extra byte is the terminator. The path fits because FindFirstFile stores none of kMaxPath
  // characters or more.
  std::memcpy(data->cFileName, match.path.c_str(), match.path.size() + 1);
}

}  // namespace

FILE* OpenRegularFileForReading(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  int refused = 0;
  // The type is checked on the open descriptor, so the object tested is the one that will be read,
  // even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    refused = errno;
  } else if (S_ISDIR(st.st_mode)) {
    refused = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    refused = EINVAL;
  } else {
    // Non-blocking mode serves the open alone and is cleared before stdio reads from the
    // descriptor.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refused = errno;
  }
  FILE* file = refused == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    // close may change errno, so the reason is kept in refused and put back afterwards. On success
    // the stream owns the descriptor.
    if (refused == 0) refused = errno;
    close(fd);
    errno = refused;
  }
  return file;
}

FileHandle Win32FileApi::CreateFile(const char* path, uint32_t access, uint32_t, void*, uint32_t,
                                    uint32_t, void*) {
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  FILE* file = nullptr;
  // Writing wins when both access bits are set.
  if (access & GENERIC_WRITE) {
    file = std::fopen(path, "wb");
  } else if (access & GENERIC_READ) {
    file = OpenRegularFileForReading(path);
  }
  return file != nullptr ? file : INVALID_HANDLE_VALUE;
}

void Win32FileApi::CloseHandle(FileHandle handle) {
  if (Valid(handle)) std::fclose(handle);
}

int32_t Win32FileApi::SetFilePointer(FileHandle handle, int32_t distance, int32_t*,
                                     uint32_t method) {
  if (!Valid(handle)) return -1;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  // Values above FILE_END were mapped to SEEK_END just before, so they must be turned away ahead
  // of the seek.
  if (method > FILE_END) return -1;
  return fseeko(handle, static_cast<off_t>(distance), whence) == 0 ? 0 : -1;
}

int32_t Win32FileApi::ReadFile(FileHandle handle, void* buffer, uint32_t count,
                               uint32_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (!Valid(handle) || (buffer == nullptr && count > 0)) return 0;
  // End of file still returns 1: with 10 bytes left and a count of 64, *bytesRead is 10, then 0 on
  // the next call. Loops must stop on *bytesRead, not on the result.
  size_t n = std::fread(buffer, 1, count, handle);
  if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(n);
  return 1;
}

uint64_t Win32FileApi::GetFileSize(FileHandle handle) {
  if (!Valid(handle)) return 0;
  struct stat st;
  if (fstat(fileno(handle), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool Win32FileApi::PathFileExists(const char* path) {
  if (path == nullptr) return false;
  FILE* file = std::fopen(path, "rb");
  if (file != nullptr) {
    std::fclose(file);
    return true;
  }
  // A failed open still counts as existing unless the path or a folder on the way is missing;
  // EACCES, for example, gives true.
  return errno != ENOENT && errno != ENOTDIR;
}

bool Win32FileApi::PathIsDirectory(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

FindHandle Win32FileApi::FindFirstFile(const char* pattern, FindData* data) {
  if (pattern == nullptr || data == nullptr) return INVALID_FIND_HANDLE;
  std::string full = pattern;
  size_t slash = full.rfind('/');
  // The folder part is taken literally; only the last component is a pattern.
  std::string folder = slash == std::string::npos ? "" : full.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? full : full.substr(slash + 1);
  if (last.empty()) return INVALID_FIND_HANDLE;

  auto search = new FindSearch;
  auto addMatch = [&](const std::string& path) {
    uint32_t attributes = 0;
    // A path of kMaxPath characters would leave no room for the terminator. The attribute lookup
    // also drops names that vanished after the listing.
    if (path.size() >= kMaxPath || !PathAttributes(path, &attributes)) return;
    search->matches.push_back({path, attributes});
  };
  int listingError = 0;
  // Without a wildcard the path is looked up directly, so the folder need not be readable.
  if (!HasWildcard(last)) {
    addMatch(full);
  } else if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // FNM_NOESCAPE makes a backslash an ordinary character, in line with the byte-for-byte rule
      // for paths.
      if (fnmatch(last.c_str(), entry->d_name, FNM_PERIOD | FNM_NOESCAPE) == 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
    // readdir promises no order; the byte order comes from this sort.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) addMatch(folder + name);
  } else {
    listingError = errno;
  }
  if (search->matches.empty()) {
    delete search;
    // Set after the clean-up, so that callers can tell no match (0) from a folder that could not
    // be opened.
    errno = listingError;
    return INVALID_FIND_HANDLE;
  }
  HandOut(search->matches[0], data);
  search->next = 1;
  return search;
}

bool Win32FileApi::FindNextFile(FindHandle handle, FindData* data) {
  if (handle == nullptr || handle == INVALID_FIND_HANDLE || data == nullptr) return false;
  if (handle->next >= handle->matches.size()) return false;
  HandOut(handle->matches[handle->next++], data);
  return true;
}

const char* Win32FileApi::PeekFile(FindHandle handle, size_t ahead, uint32_t* attributes) {
  if (handle == nullptr || handle == INVALID_FIND_HANDLE) return nullptr;
  // Written as a subtraction so that a huge ahead cannot overflow next + ahead. With 5 matches and
  // next at 1, ahead may be 0 to 3.
  if (ahead >= handle->matches.size() - handle->next) return nullptr;
  const FindSearch::Match& match = handle->matches[handle->next + ahead];
  if (attributes != nullptr) *attributes = match.attributes;
  return match.path.c_str();
}

int32_t Win32FileApi::FindClose(FindHandle handle) {
  if (handle != nullptr && handle != INVALID_FIND_HANDLE) delete handle;
  return 0;
}

bool CopyFileA(const char* source, const char* destination) {
  if (source == nullptr || destination == nullptr) return false;
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return false;
  }
  struct stat existing;
  // Comparing device and inode also recognises a hard or symbolic link to the source. This must
  // stay ahead of the open with O_TRUNC.
  if (stat(destination, &existing) == 0 && existing.st_dev == st.st_dev &&
      existing.st_ino == st.st_ino) {
    close(in);  // copying a file onto itself would truncate it
    return false;
  }
  mode_t mode = st.st_mode & 0777;
  int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    close(in);
    return false;
  }
  // The mode given to open is reduced by the umask and ignored for an existing file, so the bits
  // are set explicitly.
  bool ok = fchmod(out, mode) == 0;
  char block[8192];
  while (ok) {
    ssize_t n = read(in, block, sizeof(block));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than asked: after 3,000 of 8,192 the next round sends the other
    // 5,192.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
  }
  close(in);
  // Some file systems report a failed write only at close, so this result counts. A failed copy
  // leaves the partial destination in place.
  if (close(out) != 0) ok = false;
  return ok;
}

bool MoveFileA(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr) return false;
  // rename does not cross file systems; such a move returns false and leaves the source where it
  // was.
  return rename(oldPath, newPath) == 0;
}

bool DeleteFileA(const char* path) {
  if (path == nullptr) return false;
  return unlink(path) == 0;
}

bool LockFileExclusive(FILE* stream) {
  if (!Valid(stream)) return false;
  // A signal can interrupt the wait, which is then resumed.
  while (flock(fileno(stream), LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool UnlockFileExclusive(FILE* stream) {
  if (!Valid(stream)) return false;
  return flock(fileno(stream), LOCK_UN) == 0;
}

bool WriteFile(FILE* stream, const void* buffer, size_t count) {
  if (!Valid(stream)) return false;
  if (count == 0) return true;
  // True means that stdio took all the bytes; some may still sit in its buffer, so a disk error
  // can surface later, at fflush or fclose.
  return buffer != nullptr && std::fwrite(buffer, 1, count, stream) == count;
}

FILE* OpenFileRetry(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  FILE* file = std::fopen(path, mode);
  if (file != nullptr) return file;
  // Blocks the calling thread, also when the file is simply missing.
  Sleep(2000);
  return std::fopen(path, mode);
}

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  return stat(path, &st) == 0;
}

namespace {

void CopyBounded(char* out, const std::string& text) {
  if (out == nullptr) return;
  // One byte is kept for the terminator, so longer text is cut at kMaxPath - 1.
  size_t n = std::min(text.size(), kMaxPath - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void SplitPath(const char* path, char* drive, char* folder, char* name, char* extension) {
  std::string text = path != nullptr ? path : "";
  if (drive != nullptr) drive[0] = '\0';
  size_t sep = text.rfind('/');
  std::string dir;
  std::string file = text;
  if (sep != std::string::npos) {
    dir = text.substr(0, sep);
    if (dir.empty()) dir = text.substr(0, 1);  // a file in the root
    file = text.substr(sep + 1);
  }
  // /a/b.tar.gz gives /a, b.tar and .gz. The only dot of .profile is its first character, so the
  // name is empty and the extension is .profile.
  size_t dot = file.rfind('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  CopyBounded(folder, dir);
  CopyBounded(name, base);
  CopyBounded(extension, ext);
}

bool MakePath(char* out, const char*, const char* folder, const char* name,
              const char* extension) {
  if (out == nullptr) return false;
  std::string result = folder != nullptr ? folder : "";
  if (!result.empty() && result.back() != '/') result += '/';
  if (name != nullptr) result += name;
  if (extension != nullptr && extension[0] != '\0') {
    if (extension[0] != '.') result += '.';
    result += extension;
  }
  // An overlong result is refused whole, because a shortened path could name another file.
  if (result.size() >= kMaxPath) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}
