// Extraction of package members into the current folder.
//
// A member is written only under the bare name of the member name the
// converter asks for (the part after the last '/' or '\'), never under a
// name taken from the archive, so no member can write outside the folder.
// Extraction is bounded: one member is cut at kMaxMemberBytes, and all
// members of one run together at kMaxExtractedBytes; a member asked for
// after that is refused. Every extracted file is recorded, so that the
// converter removes them all on every way out. Members are found through an
// index of the archive's directory, read once, so that a package of many
// members costs one pass over its directory, not one per member asked for.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <unzip.h>

#include "converters/pennmoor/office_xml.h"

// Names (package, output folder, output file, member) are held in buffers of
// this size: at most kNameBufferBytes - 1 bytes.
constexpr size_t kNameBufferBytes = 256;
// All members extracted by one run together.
constexpr uint64_t kMaxExtractedBytes = 4 * static_cast<uint64_t>(kMaxMemberBytes);
// Blocks in which member data is copied.
constexpr size_t kExtractBlockBytes = 8192;

// The member files a run has written into the current folder, and the
// index of the archive's members by full name (the first of equal names),
// made on the first extraction.
struct ExtractedMembers {
  std::unordered_set<std::string> names;
  uint64_t bytesLeft = kMaxExtractedBytes;
  bool indexed = false;
  std::unordered_map<std::string, unz64_file_pos> positions;
};

// Forgets name (after it was removed or renamed by the caller).
void ForgetMember(ExtractedMembers* members, const std::string& name);
// Removes name from the folder and forgets it.
void RemoveMember(ExtractedMembers* members, const std::string& name);
// Removes every recorded member file.
void RemoveAllMembers(ExtractedMembers* members);

// The bare name of a member name: the part after the last '/' or '\'.
std::string BareMemberName(const char* memberName);

// Locates memberName (full name, case-sensitive) and extracts it. 0 done,
// 1 an error (message printed, no file left), 2 the member does not exist.
int do_extract_onefile(unzFile archive, const char* memberName, ExtractedMembers* members);

// Extracts the current member under bareName. 0 done (also for an empty
// bare name, which writes nothing), 1 an error.
int do_extract_currentfile(unzFile archive, const char* bareName, ExtractedMembers* members);

// Sets the access and modification times of path to the member date,
// taken as local time.
void change_file_date(const char* path, const tm_unz& date);
