// On-disk layout of an OLE2 compound file, the container of the binary Office
// formats. This header is the one place the layout lives; the reader
// (compound_file.cpp) and the test writer of damaged files both include it.
//
// A compound file is a 512-byte header followed by sectors of 512 bytes
// (version 3) or 4,096 bytes (version 4). Sector n starts at byte
// (n + 1) << sector_shift. Sectors are chained through the FAT: fat[n] is the
// sector after n, or one of the markers below. The FAT's own sectors are listed
// in the header's first 109 DIFAT slots and, beyond those, in a chain of DIFAT
// sectors (each holding sector-size / 4 - 1 slots and the next DIFAT sector in
// its last word). Streams shorter than the mini-stream cutoff live in the mini
// stream (the root entry's stream), in 64-byte mini sectors chained through
// the mini FAT. The directory is a chain of 128-byte entries; entry 0 is the
// root storage, and each storage's children form a tree through the
// left/right sibling fields, rooted at the storage's child field.
// All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint16_t kByteOrderMark = 0xFFFE;
inline constexpr uint16_t kSectorShiftV3 = 9;   // 512-byte sectors
inline constexpr uint16_t kSectorShiftV4 = 12;  // 4,096-byte sectors
inline constexpr uint16_t kMiniSectorShift = 6; // 64-byte mini sectors
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr size_t kHeaderDifatSlots = 109;

// Sector-chain markers (values of FAT, mini-FAT and DIFAT slots).
inline constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// Directory entry ids.
inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

enum class EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

#pragma pack(push, 1)
struct Header {
  uint8_t signature[8];
  uint8_t clsid[16];
  uint16_t minor_version;
  uint16_t major_version;      // 3 or 4
  uint16_t byte_order;         // kByteOrderMark
  uint16_t sector_shift;       // 9 (version 3) or 12 (version 4)
  uint16_t mini_sector_shift;  // 6
  uint8_t reserved[6];
  uint32_t directory_sectors;  // 0 for version 3
  uint32_t fat_sectors;
  uint32_t first_directory_sector;
  uint32_t transaction_signature;
  uint32_t mini_stream_cutoff; // 4096
  uint32_t first_mini_fat_sector;
  uint32_t mini_fat_sectors;
  uint32_t first_difat_sector;
  uint32_t difat_sectors;
  uint32_t difat[kHeaderDifatSlots];
};

struct DirectoryEntry {
  uint16_t name[32];         // UTF-16LE, NUL-terminated
  uint16_t name_bytes;       // including the terminator; at most 64
  uint8_t type;              // EntryType
  uint8_t color;             // red-black tree colour, not used for reading
  uint32_t left_sibling;
  uint32_t right_sibling;
  uint32_t child;
  uint8_t clsid[16];
  uint32_t state_bits;
  uint64_t created;
  uint64_t modified;
  uint32_t start_sector;
  uint64_t size;             // version 3 files use only the low 32 bits
};
#pragma pack(pop)

static_assert(sizeof(Header) == 512, "compound-file header is 512 bytes");
static_assert(offsetof(Header, sector_shift) == 30, "sector shift at byte 30");
static_assert(offsetof(Header, fat_sectors) == 44, "FAT sector count at byte 44");
static_assert(offsetof(Header, first_directory_sector) == 48, "directory start at byte 48");
static_assert(offsetof(Header, mini_stream_cutoff) == 56, "mini-stream cutoff at byte 56");
static_assert(offsetof(Header, first_difat_sector) == 68, "DIFAT start at byte 68");
static_assert(offsetof(Header, difat) == 76, "header DIFAT slots from byte 76");
static_assert(sizeof(DirectoryEntry) == 128, "directory entry is 128 bytes");
static_assert(offsetof(DirectoryEntry, name_bytes) == 64, "name length at byte 64");
static_assert(offsetof(DirectoryEntry, type) == 66, "entry type at byte 66");
static_assert(offsetof(DirectoryEntry, left_sibling) == 68, "left sibling at byte 68");
static_assert(offsetof(DirectoryEntry, child) == 76, "child at byte 76");
static_assert(offsetof(DirectoryEntry, start_sector) == 116, "start sector at byte 116");
static_assert(offsetof(DirectoryEntry, size) == 120, "stream size at byte 120");

}  // namespace vesk::cfb
