/*
 * Copies single members of an open zip archive into the current folder and keeps the record needed
 * to clean them up. A request by full name goes through a name-to-position index, built on the
 * first request, which moves the archive's cursor; the current member is then unpacked under its
 * bare name. The shared ExtractedMembers carries the index, the names written and the remaining
 * byte budget from one call to the next. Names are recorded relative, so the working folder must
 * stay the same between extraction and removal.
 */
#include "converters/pennmoor/package_members.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void ForgetMember(ExtractedMembers* members, const std::string& name) {
  members->names.erase(name);
}

void RemoveMember(ExtractedMembers* members, const std::string& name) {
  remove(name.c_str());
  ForgetMember(members, name);
}

// Deletes the files first and clears the set afterwards; calling RemoveMember inside the loop
// would erase the element being visited and invalidate the iteration.
void RemoveAllMembers(ExtractedMembers* members) {
  for (const std::string& name : members->names) remove(name.c_str());
  members->names.clear();
}

// Moves bare past each separator, so "xl/worksheets/sheet1.xml" gives "sheet1.xml". A name ending
// in a separator gives an empty string, which do_extract_currentfile accepts without writing.
std::string BareMemberName(const char* memberName) {
  const char* bare = memberName;
  for (const char* p = memberName; *p; ++p) {
    if (*p == '/' || *p == '\\') bare = p + 1;
  }
  return bare;
}

namespace {

// Reads the archive's directory once into members->positions. Names of
// kNameBufferBytes or more are left out: no member asked for is that long.
void IndexMembers(unzFile archive, ExtractedMembers* members) {
  // Set before the walk, so a directory that fails partway is not read again; the positions
  // gathered up to then stay in use.
  members->indexed = true;
  char name[kNameBufferBytes];
  for (int err = unzGoToFirstFile(archive); err == UNZ_OK; err = unzGoToNextFile(archive)) {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof(name), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
      break;
    if (info.size_filename >= kNameBufferBytes) continue;
    unz64_file_pos position;
    // The explicit length takes the name exactly as stored, and emplace leaves an existing entry
    // alone, so the first of equal names wins.
    if (unzGetFilePos64(archive, &position) == UNZ_OK)
      members->positions.emplace(std::string(name, info.size_filename), position);
  }
}

}  // namespace

int do_extract_onefile(unzFile archive, const char* memberName, ExtractedMembers* members) {
  if (!members->indexed) IndexMembers(archive, members);
  auto found = members->positions.find(memberName);
  // A failure to move to the stored position is reported like an absent name, with 2. On success
  // the cursor stands on the member, which the next call relies on.
  if (found == members->positions.end() || unzGoToFilePos64(archive, &found->second) != UNZ_OK) {
    printf("file %s not found in the zipfile\n", memberName);
    return 2;
  }
  return do_extract_currentfile(archive, BareMemberName(memberName).c_str(), members);
}

namespace {

// Writes all of data to fd; false on a write error.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    // An interrupted write is repeated with the same data; a short write advances the pointer and
    // continues with the rest.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the open current member into fd, at most limit bytes. 0 done, 1 an
// error (message printed). *copied receives the bytes written.
int CopyCurrentMember(unzFile archive, int fd, const char* bareName, uint64_t limit,
                      uint64_t* copied) {
  char* buffer = static_cast<char*>(malloc(kExtractBlockBytes));
  if (!buffer) {
    printf("Error allocating memory\n");
    return 1;
  }
  int result = 0;
  *copied = 0;
  while (true) {
    int got = unzReadCurrentFile(archive, buffer, kExtractBlockBytes);
    if (got < 0) {
      printf("error %d with zipfile in unzReadCurrentFile\n", got);
      result = 1;
      break;
    }
    if (got == 0) break;
    size_t take = static_cast<size_t>(got);
    // Only data beyond the limit counts as a cut; a member of exactly limit bytes ends normally at
    // the zero read. With a limit of 10,000, the first block writes 8,192 bytes and a second full
    // one is trimmed to 1,808.
    bool cut = *copied + take > limit;
    if (cut) take = static_cast<size_t>(limit - *copied);
    if (!WriteAll(fd, buffer, take)) {
      printf("error in writing extracted file\n");
      result = 1;
      break;
    }
    *copied += take;
    if (cut) {
      printf(" %s cut at %llu bytes: the member is larger than the converter's limit\n",
             bareName, static_cast<unsigned long long>(*copied));
      break;
    }
  }
  free(buffer);
  return result;
}

}  // namespace

int do_extract_currentfile(unzFile archive, const char* bareName, ExtractedMembers* members) {
  char nameInZip[kNameBufferBytes];
  unz_file_info64 info;
  int err = unzGetCurrentFileInfo64(archive, &info, nameInZip, sizeof(nameInZip), nullptr, 0,
                                    nullptr, 0);
  if (err != UNZ_OK) {
    printf("error %d with zipfile in unzGetCurrentFileInfo\n", err);
    return 1;
  }
  if (info.size_filename >= kNameBufferBytes) {
    printf("member name longer than %zu bytes: not extracted\n", kNameBufferBytes - 1);
    return 1;
  }
  if (bareName[0] == '\0') return 0;
  if (strlen(bareName) >= kNameBufferBytes) {
    printf("member name longer than %zu bytes: not extracted\n", kNameBufferBytes - 1);
    return 1;
  }
  // The budget is four times the member cap, so four members of 128 MiB use it up and a fifth is
  // refused before any file is created.
  if (members->bytesLeft == 0) {
    printf("%s not extracted: the package's members reached the converter's limit of %llu "
           "bytes\n", bareName, static_cast<unsigned long long>(kMaxExtractedBytes));
    return 1;
  }
  err = unzOpenCurrentFilePassword(archive, nullptr);
  if (err != UNZ_OK) {
    printf("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
    return 1;
  }
  printf(" extracting: %s\n", bareName);
  // A file or link of that name is replaced, never written through.
  unlink(bareName);
  // O_EXCL makes the open fail if the name still exists, for instance as a directory that unlink
  // cannot remove.
  int fd = open(bareName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    printf("error opening %s\n", bareName);
    unzCloseCurrentFile(archive);
    return 1;
  }
  // Recorded before the copy, so that a partly written file is already known to the cleanup.
  members->names.insert(bareName);
  uint64_t limit = std::min<uint64_t>(kMaxMemberBytes, members->bytesLeft);
  uint64_t copied = 0;
  int result = CopyCurrentMember(archive, fd, bareName, limit, &copied);
  // Bytes of a failed copy are charged too. The subtraction cannot wrap, because limit is never
  // above bytesLeft.
  members->bytesLeft -= copied;
  // The descriptor is closed whatever the copy returned; an error is reported here only if none
  // was before.
  if (close(fd) != 0 && result == 0) {
    printf("error in writing extracted file\n");
    result = 1;
  }
  err = unzCloseCurrentFile(archive);
  // minizip reports a checksum mismatch at this point, and only once the member has been read to
  // its end, so a cut member does not fail for it.
  if (err != UNZ_OK && result == 0) {
    printf("error %d with zipfile in unzCloseCurrentFile\n", err);
    result = 1;
  }
  if (result != 0) {
    RemoveMember(members, bareName);
    return 1;
  }
  // Done after the close, since later writes would move the modification time again.
  change_file_date(bareName, info.tmu_date);
  return 0;
}

void change_file_date(const char* path, const tm_unz& date) {
  struct tm local = {};
  local.tm_sec = static_cast<int>(date.tm_sec);
  local.tm_min = static_cast<int>(date.tm_min);
  local.tm_hour = static_cast<int>(date.tm_hour);
  local.tm_mday = static_cast<int>(date.tm_mday);
  local.tm_mon = static_cast<int>(date.tm_mon);
  int year = static_cast<int>(date.tm_year);
  // struct tm counts years from 1900: 2024 becomes 124, while a value of 1900 or less is taken as
  // already counted that way. Months run from 0 in both structures and need no shift.
  local.tm_year = year > 1900 ? year - 1900 : year;
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  struct utimbuf times;
  times.actime = times.modtime = mktime(&local);
  utime(path, &times);
}
