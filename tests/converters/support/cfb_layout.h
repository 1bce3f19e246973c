// Where the parts of a well-formed compound file lie, so that a test can
// damage it at known places (a FAT entry, a directory entry, the header).
// Files with at most 109 FAT sectors, as the fixtures are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converters/officedoc/compound_file_format.h"

namespace vesk::testing {

using vesk::cfb::DirectoryEntry;
using vesk::cfb::Header;
using vesk::cfb::kEndOfChain;

// Reads the header, the FAT and the directory chain once from the intact file, then offers setters
// that patch the bytes in place. The vector is borrowed and must outlive this object. Build it
// before doing any damage: the constructor follows the chains it finds.
struct CfbLayout {
  explicit CfbLayout(std::vector<uint8_t>* file) : bytes(file) {
    std::memcpy(&header, bytes->data(), sizeof header);
    shift = header.sector_shift;
    for (uint32_t i = 0; i < header.fat_sectors; ++i) {
      const uint8_t* p = bytes->data() + Offset(header.difat[i]);
      // A sector of 512 bytes (shift 9) holds 128 entries of 4 bytes, so entry s of fat gives the
      // sector after s.
      for (uint32_t k = 0; k < (1u << shift) / 4; ++k) fat.push_back(Word(p + 4 * k));
    }
    for (uint32_t s = header.first_directory_sector; s != kEndOfChain; s = fat[s]) dirSectors.push_back(s);
  }
  static uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  // The header fills the place of one sector, hence the + 1: with shift 9, sector 0 starts at byte
  // 512.
  uint64_t Offset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift; }
  // With 512-byte sectors there are 4 entries in each, so id 5 is the second entry of the second
  // directory sector.
  size_t EntryOffset(uint32_t id) const {
    uint32_t perSector = (1u << shift) / 128;
    return Offset(dirSectors[id / perSector]) + (id % perSector) * 128;
  }
  DirectoryEntry Entry(uint32_t id) const {
    DirectoryEntry e;
    std::memcpy(&e, bytes->data() + EntryOffset(id), sizeof e);
    return e;
  }
  void SetEntry(uint32_t id, const DirectoryEntry& e) { std::memcpy(bytes->data() + EntryOffset(id), &e, sizeof e); }
  // The directory entry named name (ASCII).
  uint32_t Find(const std::string& name) const {
    for (uint32_t id = 0; id < dirSectors.size() * (1u << shift) / 128; ++id) {
      DirectoryEntry e = Entry(id);
      std::string n;
      for (int i = 0; i < 32 && e.name[i]; ++i) n.push_back(static_cast<char>(e.name[i]));
      if (n == name) return id;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  // Changes the file only; the fat member keeps the old value.
  void SetFat(uint32_t sector, uint32_t next) {
    uint32_t perSector = (1u << shift) / 4;
    std::memcpy(bytes->data() + Offset(header.difat[sector / perSector]) + 4 * (sector % perSector), &next, 4);
  }
  // Reaches the first mini FAT sector only, so miniSector must be below 128 with 512-byte sectors.
  void SetMiniFat(uint32_t miniSector, uint32_t next) {
    std::memcpy(bytes->data() + Offset(header.first_mini_fat_sector) + 4 * miniSector, &next, 4);
  }
  // Edits to the header member reach the file only through this call.
  void SetHeader() { std::memcpy(bytes->data(), &header, sizeof header); }

  std::vector<uint8_t>* bytes;
  Header header;
  uint32_t shift;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> dirSectors;
};

}  // namespace vesk::testing
