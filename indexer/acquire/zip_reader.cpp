/*
 * Adapts minizip to one reader that takes an archive from a file name, an open FILE or memory and
 * extracts entries by index. Open must succeed first; after that GetItem describes an entry, and
 * UnzipItem goes through GetItem, MoveTo and OpenEntry before data flows to the target. All of
 * them share minizip's single position, mirrored in current_, and its single open entry, mirrored
 * in openIndex_, so any code that moves one must update the other. The handle functions at the end
 * wrap a reader and record each outcome in g_LastResult.
 */
#include "indexer/acquire/zip_reader.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <new>

namespace {

// Written through Store by the handle functions; calling a ZipReader directly leaves it unchanged.
uint32_t g_LastResult = kZipOk;

constexpr uint16_t kExtendedTimestampId = 0x5455;  // "UT"

uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Little32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
// An empty path counts as relative, and the test of path[0] keeps path[1] from being read past its
// terminator. "C:x" counts as absolute.
bool IsAbsolute(const char* path) {
  return IsSeparator(path[0]) || (path[0] != '\0' && path[1] == ':');
}

// The date is in the upper 16 bits (7 bits year since 1980, 4 month, 5 day), the time in the lower
// (5 hour, 6 minute, 5 for two-second steps). A year field of 44 gives 2024 and a seconds field of
// 29 gives 58. The fields carry no zone, so mktime reads them as local time and, with tm_isdst at
// -1, decides on summer time itself.
time_t DosTimeToLocal(uint32_t dos) {
  const uint32_t date = dos >> 16, time = dos & 0xFFFF;
  struct tm t = {};
  t.tm_year = static_cast<int>(1980 + (date >> 9)) - 1900;
  t.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  t.tm_mday = static_cast<int>(date & 31);
  t.tm_hour = static_cast<int>(time >> 11);
  t.tm_min = static_cast<int>((time >> 5) & 63);
  t.tm_sec = static_cast<int>(2 * (time & 31));
  t.tm_isdst = -1;
  return mktime(&t);
}

// Creates every missing folder of path (cut at kMaxPath characters) from
// the outermost down, with mode 0755.
void CreateFolders(const std::string& path) {
  std::string cut = path.substr(0, kMaxPath);
  const size_t last = cut.find_last_of("/\\");
  struct stat parent;
  if (last == std::string::npos || last == 0 ||
      (stat(cut.substr(0, last).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode))) {
    return;  // the usual case: the folder is there already
  }
  // Starting at 1 skips a leading separator. For "a/b/c.txt" this makes "a", then "a/b"; the last
  // component has no separator after it and is left to the caller. A failed mkdir is not reported
  // here, it shows when the file itself cannot be opened.
  for (size_t i = 1; i < cut.size(); ++i) {
    if (!IsSeparator(cut[i])) continue;
    const std::string folder = cut.substr(0, i);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) mkdir(folder.c_str(), 0755);
  }
}

struct ResultText {
  uint32_t code;
  const char* text;
};
// Searched by exact code in ZipResultText. Some rows, such as 0x20000, have no constant in the
// header.
const ResultText kResultTexts[] = {
    {0, "Success"},
    {0x100, "Culdn't duplicate handle"},
    {0x200, "Couldn't create/open file"},
    {0x300, "Failed to allocate memory"},
    {0x400, "Error writing to file"},
    {0x500, "File not found in the zipfile"},
    {0x600, "Still more data to unzip"},
    {0x700, "Zipfile is corrupt or not a zipfile"},
    {0x800, "Error reading file"},
    {0x1000, "Correct password required"},
    {0x10000, "Caller: faulty arguments"},
    {0x20000, "Caller: can only get memory of a memory zipfile"},
    {0x30000, "Caller: not enough space allocated for memory zipfile"},
    {0x40000, "Caller: there was a previous error"},
    {0x50000, "Caller: additions to the zip have already been ended"},
    {0x60000, "Zip-bug: the anticipated size turned out wrong"},
    {0x70000, "Caller: the file had already been partially unzipped"},
    {0x80000, "Caller: mixing creation and opening of zip"},
    {0x1000000, "Zip-bug: internal initialisation not completed"},
    {0x2000000, "Zip-bug: trying to seek the unseekable"},
    {0x4000000, "Zip-bug: tried to change mind, but not allowed"},
    {0x5000000, "Zip-bug: an internal error during flation"},
};

}  // namespace

// Works on the raw name in two passes: first p is moved past prefixes, then the rest is rebuilt
// component by component. "C:\docs\..\a//.\b.txt" loses "C:" and "\", then everything through
// "\..\", which leaves "a//.\b.txt" and finally "a/b.txt". The result can be empty, for instance
// for "../".
std::string CleanZipEntryName(const char* raw) {
  const char* p = raw;
  while (p[0] != '\0' && p[1] == ':') p += 2;  // drive letters
  while (IsSeparator(*p)) ++p;
  // Everything up to and including the last parent-folder step goes.
  static const char* const kSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
  // The search restarts after each hit because another step may follow; every hit moves p forward
  // by four, so the loop ends.
  for (bool found = true; found;) {
    found = false;
    for (const char* step : kSteps) {
      if (const char* at = std::strstr(p, step)) {
        p = at + 4;
        found = true;
        break;
      }
    }
  }
  // One separator, and no component that names the folder itself or its
  // parent, so the name reads the same as a URL fragment.
  std::string clean;
  const char* part = p;
  // The terminator is handled like a separator so that the last component is added too.
  for (const char* q = p;; ++q) {
    if (*q == '\0' || IsSeparator(*q)) {
      std::string component(part, static_cast<size_t>(q - part));
      if (!component.empty() && component != "." && component != "..") {
        if (!clean.empty()) clean += '/';
        clean += component;
      }
      if (*q == '\0') break;
      part = q + 1;
    }
  }
  if (clean.size() > kMaxPath) clean.resize(kMaxPath);
  return clean;
}

// A FILE (from its position at open) or a memory block as minizip's input.
struct ZipReader::Source {
  // With data null the bytes come from file, else from data. size and pos count from base, so
  // minizip sees an archive that starts at 0 even when the FILE stood further in.
  FILE* file = nullptr;
  int64_t base = 0;
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;

  // The opaque pointer is the Source itself and serves as the stream; the file name minizip passes
  // is ignored.
  static voidpf Open(voidpf opaque, const void*, int) { return opaque; }
  static uLong Read(voidpf, voidpf stream, void* buffer, uLong size) {
    Source* s = static_cast<Source*>(stream);
    uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
    uLong n = static_cast<uLong>(left < size ? left : size);
    if (n == 0) return 0;
    if (s->data != nullptr) {
      std::memcpy(buffer, s->data + s->pos, n);
    } else {
      // pread leaves the caller's FILE position alone. A failed read becomes 0 bytes, which
      // minizip sees as a short read.
      ssize_t got = pread(fileno(s->file), buffer, n, static_cast<off_t>(s->base + s->pos));
      n = got > 0 ? static_cast<uLong>(got) : 0;
    }
    s->pos += n;
    return n;
  }
  static uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<Source*>(stream)->pos; }
  static long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Source* s = static_cast<Source*>(stream);
    uint64_t from = origin == ZLIB_FILEFUNC_SEEK_CUR   ? s->pos
                    : origin == ZLIB_FILEFUNC_SEEK_END ? s->size
                                                       : 0;
    // Compared by subtraction because from + offset could wrap around. With size 100 and from 90,
    // an offset of 10 is accepted (the end is a valid position) and 20 is refused.
    if (offset > s->size || from > s->size - offset) return -1;
    s->pos = from + offset;
    return 0;
  }
  // Nothing is closed: the FILE or memory stays the caller's, and the Source is deleted in
  // ZipReader::Close.
  static int CloseStream(voidpf, voidpf) { return 0; }
  static int Error(voidpf, voidpf) { return 0; }
};

ZipReader::ZipReader(const char* password) {
  if (password != nullptr) {
    // Kept apart from password_ so that an empty password differs from none.
    hasPassword_ = true;
    password_ = password;
  }
}

ZipReader::~ZipReader() { Close(); }

uint32_t ZipReader::Open(const void* source, uint64_t length, int32_t kind) {
  // A reader that is open must be closed before it can be opened again.
  if (zip_ != nullptr || openIndex_ >= 0) return kZipNotInitialised;
  if (source == nullptr || kind < kZipOpenFile || kind > kZipMemory) return kZipBadArguments;
  char cwd[kMaxPath];
  // When the working folder cannot be determined, the root becomes "/".
  root_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  if (root_.empty() || !IsSeparator(root_.back())) root_ += '/';
  if (kind == kZipFileName) {
    zip_ = unzOpen64(source);
  } else {
    source_ = new (std::nothrow) Source();
    if (source_ == nullptr) return kZipNoMemory;
    if (kind == kZipOpenFile) {
      FILE* file = static_cast<FILE*>(const_cast<void*>(source));
      struct stat info;
      off_t at = ftello(file);
      // Pipes and other unseekable input end here, since a ZIP's directory is at its end and must
      // be reached by seeking.
      if (at < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        return kZipNotSeekable;
      }
      source_->file = file;
      source_->base = at;
      // Only the part behind the current position counts: a 1000-byte file standing at 100 gives a
      // size of 900.
      source_->size = static_cast<uint64_t>(info.st_size > at ? info.st_size - at : 0);
    } else {
      source_->data = static_cast<const unsigned char*>(source);
      source_->size = length;
    }
    zlib_filefunc64_def io = {};
    io.zopen64_file = Source::Open;
    io.zread_file = Source::Read;
    io.zwrite_file = Source::Write;
    io.ztell64_file = Source::Tell;
    io.zseek64_file = Source::Seek;
    io.zclose_file = Source::CloseStream;
    io.zerror_file = Source::Error;
    io.opaque = source_;
    zip_ = unzOpen2_64("", &io);
  }
  if (zip_ == nullptr) return kZipCannotOpenFile;
  unz_global_info64 global;
  // Indexes are int32_t, so an archive with more entries than that type can count is refused.
  if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
    unzClose(zip_);
    zip_ = nullptr;
    return kZipCannotOpenFile;
  }
  count_ = static_cast<int32_t>(global.number_entry);
  current_ = 0;
  return kZipOk;
}

// The result of the close, which includes the checksum test, is dropped here; CopyEntry closes a
// completely read entry itself to get it.
void ZipReader::CloseEntry() {
  if (openIndex_ >= 0) unzCloseCurrentFile(zip_);
  openIndex_ = -1;
}

// minizip only steps forward, so an earlier index means a rewind: from 5, index 7 takes two steps,
// while index 3 goes back to the first entry and takes three. Reading entries in ascending order
// therefore costs one step each. Index 0 rewinds in any case.
uint32_t ZipReader::MoveTo(int32_t index) {
  if (index < current_ || index == 0) {
    if (unzGoToFirstFile(zip_) != UNZ_OK) return kZipCorrupt;
    current_ = 0;
  }
  while (current_ < index) {
    if (unzGoToNextFile(zip_) != UNZ_OK) return kZipCorrupt;
    ++current_;
  }
  return kZipOk;
}

uint32_t ZipReader::GetItem(int32_t index, ZipEntry* entry) {
  if (zip_ == nullptr || entry == nullptr || index < -1 || index >= count_) return kZipBadArguments;
  // This also ends a memory extraction in progress; the next UnzipItem for that entry starts again
  // from its first byte.
  CloseEntry();
  if (index == -1) {
    *entry = ZipEntry();
    entry->index = count_;
    return kZipOk;
  }
  // A hit does not move minizip's position, which is why OpenEntry calls MoveTo itself.
  if (index == cachedIndex_) {
    *entry = cached_;
    return kZipOk;
  }
  uint32_t moved = MoveTo(index);
  if (moved != kZipOk) return moved;
  unz_file_info64 info;
  // minizip gets kMaxPath + 1 bytes of this and adds no terminator when the name fills them; the
  // extra byte is for the terminator set below. A longer name loses its tail.
  char raw[kMaxPath + 2];
  if (unzGetCurrentFileInfo64(zip_, &info, raw, kMaxPath + 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return kZipCorrupt;
  }
  raw[info.size_filename < kMaxPath + 1 ? info.size_filename : kMaxPath + 1] = '\0';
  // The local header, opened raw (nothing is inflated or decrypted), holds
  // the extra field with the extended timestamps.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK) return kZipCorrupt;
  // The first call, with no buffer, only asks for the size; the second one fetches the data.
  int extraSize = unzGetLocalExtrafield(zip_, nullptr, 0);
  extra_.assign(extraSize > 0 ? static_cast<size_t>(extraSize) : 0, 0);
  int got = extra_.empty()
                ? 0
                : unzGetLocalExtrafield(zip_, extra_.data(), static_cast<unsigned>(extra_.size()));
  unzCloseCurrentFile(zip_);
  if (extraSize < 0 || got < 0) return kZipReadError;
  extra_.resize(static_cast<size_t>(got));

  ZipEntry e;
  e.index = index;
  std::string clean = CleanZipEntryName(raw);
  // Fits with its terminator because CleanZipEntryName cuts at kMaxPath.
  std::memcpy(e.name, clean.c_str(), clean.size() + 1);
  const uint32_t external = static_cast<uint32_t>(info.external_fa);
  // The high byte of the version field names the system that made the entry, and it decides how
  // the external attributes are read.
  const uint32_t host = static_cast<uint32_t>(info.version >> 8) & 0xFF;
  bool folder, readOnly;
  // For these hosts the low DOS bits count: 0x10 folder, 0x01 read-only. For the others the Unix
  // mode is in the upper 16 bits, so 0x40000000 is mode bit 0x4000 and 0x800000 is the owner's
  // write bit 0x80. An external value of 0x41ED0000 is mode 0755 on a folder that can be written.
  if (host == 0 || host == 7 || host == 11 || host == 14) {
    folder = (external & 0x10) != 0;
    readOnly = (external & 0x01) != 0;
  } else {
    folder = (external & 0x40000000) != 0;
    readOnly = (external & 0x800000) == 0;
  }
  // A name that ends in a separator can only be a folder.
  const size_t rawLength = std::strlen(raw);
  if (rawLength > 0 && IsSeparator(raw[rawLength - 1])) folder = true;
  e.attr = external >> 16;
  if (folder) e.attr |= 0x4000;
  if (readOnly) e.attr &= ~0x80u;
  // The DOS time stands for all three until an extended timestamp replaces it.
  e.atime = e.ctime = e.mtime = DosTimeToLocal(static_cast<uint32_t>(info.dosDate));
  // Extended timestamps: each record is read only within its own size.
  for (size_t pos = 0; pos + 4 <= extra_.size();) {
    const uint16_t id = Little16(&extra_[pos]);
    const size_t size = Little16(&extra_[pos + 2]);
    // No underflow here: the loop condition guarantees pos + 4 <= extra_.size().
    if (size > extra_.size() - pos - 4) break;
    if (id == kExtendedTimestampId) {
      const unsigned char* data = &extra_[pos + 4];
      if (size >= 1) {
        const uint8_t flags = data[0];
        size_t at = 1;
        time_t* targets[3] = {&e.mtime, &e.atime, &e.ctime};
        // Times follow the flag byte in the order of the bits, and an absent one takes no room.
        // Flags 3 with size 9 put mtime at 1 and atime at 5, and ctime keeps the DOS time. Flags
        // may announce more times than the record holds; the size test stops there.
        for (int bit = 0; bit < 3; ++bit) {
          if ((flags & (1 << bit)) == 0) continue;
          if (at + 4 > size) break;
          *targets[bit] = static_cast<time_t>(Little32(data + at));
          at += 4;
        }
      }
      break;
    }
    pos += 4 + size;
  }
  e.compressedSize = static_cast<int64_t>(info.compressed_size);
  e.size = static_cast<int64_t>(info.uncompressed_size);
  e.encrypted = (info.flag & 1) != 0;
  // Stored only once everything was read, so a failed call never leaves a half-filled entry in the
  // cache. UnzipItem followed by OpenEntry asks for the same entry twice and is served from here.
  cached_ = e;
  cachedIndex_ = index;
  *entry = e;
  return kZipOk;
}

uint32_t ZipReader::FindItem(const char* name, bool ignoreCase, int32_t* index, ZipEntry* entry) {
  if (zip_ == nullptr || name == nullptr) return kZipBadArguments;
  CloseEntry();
  unz64_file_pos pos;
  // minizip's 1 compares with case, 2 without. It compares stored names, not cleaned ones: an
  // entry stored as "../a.txt" is not found as "a.txt", although GetItem reports it so.
  if (unzLocateFile(zip_, name, ignoreCase ? 2 : 1) == UNZ_OK &&
      unzGetFilePos64(zip_, &pos) == UNZ_OK) {
    current_ = static_cast<int32_t>(pos.num_of_file);
    if (index != nullptr) *index = current_;
    return entry != nullptr ? GetItem(current_, entry) : kZipOk;
  }
  // The search moved minizip's position: start over next time.
  current_ = count_;
  if (index != nullptr) *index = -1;
  if (entry != nullptr) *entry = ZipEntry();
  return kZipNotFound;
}

uint32_t ZipReader::SetBaseDir(const char* folder) {
  if (folder == nullptr) return kZipBadArguments;
  // The cut leaves room for the separator added next. Open sets root_ anew, so this must be called
  // after it.
  root_ = std::string(folder).substr(0, kMaxPath - 1);
  if (root_.empty() || !IsSeparator(root_.back())) root_ += '/';
  return kZipOk;
}

uint32_t ZipReader::OpenEntry(int32_t index) {
  ZipEntry entry;
  uint32_t result = GetItem(index, &entry);
  if (result != kZipOk) return result;
  if (entry.encrypted && !hasPassword_) return kZipPasswordRequired;
  result = MoveTo(index);
  if (result != kZipOk) return result;
  int opened = unzOpenCurrentFilePassword(zip_, hasPassword_ ? password_.c_str() : nullptr);
  if (opened != UNZ_OK) return opened == UNZ_BADZIPFILE ? kZipCorrupt : kZipInflateError;
  openIndex_ = index;
  if (buffer_.empty()) buffer_.resize(kZipTransferSize);
  return kZipOk;
}

uint32_t ZipReader::CopyEntry(FILE* out, uint64_t limit, uint64_t* total) {
  uint64_t& written = *total;
  written = 0;
  for (;;) {
    int n = unzReadCurrentFile(zip_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (n < 0) return kZipInflateError;
    if (n == 0) break;
    size_t keep = static_cast<size_t>(n);
    // With a limit of 20000 and an entry of 30000 bytes, the first read keeps 16384, the second
    // keeps 3616 of its 13616 and kZipMoreData is returned. An entry of exactly 20000 bytes
    // passes, because the next read gives 0.
    if (limit != 0 && written + keep > limit) keep = static_cast<size_t>(limit - written);
    if (keep > 0 && std::fwrite(buffer_.data(), 1, keep, out) != keep) return kZipWriteError;
    written += keep;
    if (keep < static_cast<size_t>(n)) return kZipMoreData;
  }
  // The whole entry was read: a checksum that does not match means the
  // data is damaged.
  openIndex_ = -1;
  return unzCloseCurrentFile(zip_) == UNZ_OK ? kZipOk : kZipInflateError;
}

std::string ZipReader::TargetPath(const char* target) const {
  return IsAbsolute(target) ? std::string(target) : root_ + target;
}

uint32_t ZipReader::UnzipItem(int32_t index, void* target, uint64_t length, int32_t kind) {
  if (zip_ == nullptr || target == nullptr || kind < kZipOpenFile || kind > kZipMemory ||
      index < 0 || index >= count_) {
    return kZipBadArguments;
  }
  if (kind == kZipMemory) {
    // An entry still open from the previous call is continued. 250 bytes fetched with length 100
    // give kZipMoreData twice and then kZipOk with the last 50.
    if (openIndex_ != index) {
      CloseEntry();
      uint32_t opened = OpenEntry(index);
      if (opened != kZipOk) return opened;
    }
    unsigned char* out = static_cast<unsigned char*>(target);
    uint64_t filled = 0;
    while (filled < length) {
      uint64_t want = length - filled;
      int n = unzReadCurrentFile(zip_, out + filled,
                                 static_cast<unsigned>(want < 0x40000000u ? want : 0x40000000u));
      if (n <= 0) {
        CloseEntry();
        return n < 0 ? kZipInflateError : kZipOk;
      }
      filled += static_cast<uint64_t>(n);
    }
    // The room is exactly filled; without this test an entry that ends here would be reported as
    // having more.
    if (unzeof(zip_) == 1) {
      CloseEntry();
      return kZipOk;
    }
    return kZipMoreData;
  }
  CloseEntry();
  ZipEntry entry;
  uint32_t result = GetItem(index, &entry);
  if (result != kZipOk) return result;
  // A folder entry creates nothing: no entry name becomes a path.
  if (entry.IsFolder()) return kZipOk;
  if (entry.encrypted && !hasPassword_) return kZipPasswordRequired;
  // Only right for kZipOpenFile; for a file name it is replaced below before use.
  FILE* out = static_cast<FILE*>(target);
  std::string path;
  if (kind == kZipFileName) {
    path = TargetPath(static_cast<const char*>(target));
    CreateFolders(path);
    // The file is overwritten in place and cut to its new length at the
    // end: emptying it first costs far more than the write when one work
    // file receives entry after entry.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
      if (fd >= 0) ::close(fd);
      return kZipCannotOpenFile;
    }
  }
  uint64_t written = 0;
  result = OpenEntry(index);
  if (result == kZipOk) result = CopyEntry(out, length, &written);
  CloseEntry();
  if (kind == kZipFileName) {
    // Cuts off what a longer predecessor left: 300 bytes written over 900 leave 300. This also
    // happens after a failure, and when OpenEntry fails, written is 0 and the file ends up empty.
    // An earlier error is kept over one from here.
    if (std::fflush(out) != 0 || ftruncate(fileno(out), static_cast<off_t>(written)) != 0) {
      if (result == kZipOk) result = kZipWriteError;
    }
    if (std::fclose(out) != 0 && result == kZipOk) result = kZipWriteError;
    // Set after fclose, since a later write would change the modification time again.
    struct utimbuf times;
    times.actime = entry.atime;
    times.modtime = entry.mtime;
    utime(path.c_str(), &times);
  }
  return result;
}

void ZipReader::Close() {
  if (zip_ != nullptr) {
    CloseEntry();
    unzClose(zip_);
    zip_ = nullptr;
  }
  // Deleted after unzClose, as minizip holds this pointer as its stream.
  delete source_;
  source_ = nullptr;
  // Otherwise an archive opened next could be answered with this one's entry.
  cachedIndex_ = -1;
}

// ---- handle functions ------------------------------------------------------

struct ZipHandle {
  int32_t kind = 1;  // an archive opened for reading
  // Owned by the handle; ZipClose deletes both.
  ZipReader* reader = nullptr;
};

namespace {
uint32_t Store(uint32_t result) {
  g_LastResult = result;
  return result;
}
// kZipOk for a reading handle, else its error.
uint32_t CheckHandle(const ZipHandle* handle) {
  if (handle == nullptr || handle->reader == nullptr) return kZipBadArguments;
  return handle->kind == 1 ? kZipOk : kZipMixedUse;
}
}  // namespace

// Null on failure, with the reason in ZipLastResult. The reader is opened before the handle is
// allocated, and its destructor releases whatever Open had set up.
ZipHandle* ZipOpen(const void* source, uint64_t length, int32_t kind, const char* password) {
  ZipReader* reader = new (std::nothrow) ZipReader(password);
  if (reader == nullptr) {
    Store(kZipNoMemory);
    return nullptr;
  }
  if (Store(reader->Open(source, length, kind)) != kZipOk) {
    delete reader;
    return nullptr;
  }
  ZipHandle* handle = new (std::nothrow) ZipHandle();
  if (handle == nullptr) {
    delete reader;
    Store(kZipNoMemory);
    return nullptr;
  }
  handle->reader = reader;
  return handle;
}

uint32_t ZipGetItem(ZipHandle* handle, int32_t index, ZipEntry* entry) {
  uint32_t checked = CheckHandle(handle);
  return Store(checked != kZipOk ? checked : handle->reader->GetItem(index, entry));
}

uint32_t ZipFindItem(ZipHandle* handle, const char* name, bool ignoreCase, int32_t* index,
                     ZipEntry* entry) {
  uint32_t checked = CheckHandle(handle);
  return Store(checked != kZipOk ? checked
                                 : handle->reader->FindItem(name, ignoreCase, index, entry));
}

uint32_t ZipUnzipItem(ZipHandle* handle, int32_t index, void* target, uint64_t length,
                      int32_t kind) {
  uint32_t checked = CheckHandle(handle);
  return Store(checked != kZipOk ? checked
                                 : handle->reader->UnzipItem(index, target, length, kind));
}

uint32_t ZipSetBaseDir(ZipHandle* handle, const char* folder) {
  uint32_t checked = CheckHandle(handle);
  return Store(checked != kZipOk ? checked : handle->reader->SetBaseDir(folder));
}

uint32_t ZipClose(ZipHandle* handle) {
  uint32_t checked = CheckHandle(handle);
  // A handle that fails the check is not freed.
  if (checked != kZipOk) return Store(checked);
  delete handle->reader;
  delete handle;
  return Store(kZipOk);
}

bool IsZipHandle(const ZipHandle* handle) { return handle != nullptr && handle->kind == 1; }

uint32_t ZipLastResult() { return g_LastResult; }

// A null buffer only asks for the length. With size 4, "Success" is stored as "Suc" and 7 is
// returned. The last result stays as it was.
size_t ZipResultText(uint32_t code, char* buffer, size_t size) {
  if (code == kZipLastResult) code = g_LastResult;
  const char* text = "unknown zip result code";
  for (const ResultText& entry : kResultTexts) {
    if (entry.code == code) text = entry.text;
  }
  size_t length = std::strlen(text);
  if (buffer != nullptr && size > 0) {
    size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return length;
}
