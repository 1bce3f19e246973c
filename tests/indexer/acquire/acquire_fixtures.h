// Sample files for the acquisition tests, built byte by byte in a private
// temporary folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace acquire_test {

namespace fs = std::filesystem;

// Takes ints so that values above 0x7F can be listed without a narrowing error.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Low byte first, as these formats store numbers: 0xFFFE becomes FE FF.
inline void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small OLE2 compound file with a summary-information stream naming the
// creating application (none when app is empty) and one content stream.
inline std::string CompoundFile(const std::string& app, const std::string& streamName) {
  // Gives exactly 128 bytes: 64 of name, 4 of length, type and color, 12 of links, 36 zeros, 12
  // for start and size.
  auto dirEntry = [](const std::string& name, uint8_t type, uint32_t child, uint32_t start,
                     uint32_t size) {
    std::string e;
    for (char c : name) Put16(e, static_cast<uint8_t>(c));
    if (!name.empty()) Put16(e, 0);
    // Taken before the padding, and counts the terminator: "Root Entry" gives 22, an empty name 0.
    uint16_t nameBytes = static_cast<uint16_t>(e.size());
    e.resize(64, '\0');
    Put16(e, nameBytes);
    e += static_cast<char>(type);
    e += static_cast<char>(1);
    Put32(e, 0xFFFFFFFF);
    Put32(e, 0xFFFFFFFF);
    Put32(e, child);
    e.append(16 + 4 + 16, '\0');
    Put32(e, start);
    Put32(e, size);
    Put32(e, 0);
    return e;
  };
  // Summary information: one section with the code page and the app name.
  std::string props;
  std::vector<std::pair<uint32_t, std::string>> values;
  {
    std::string v;
    Put32(v, 2);
    Put16(v, 1252);
    Put16(v, 0);
    values.push_back({1, v});
  }
  if (!app.empty()) {
    std::string v;
    Put32(v, 0x1E);
    Put32(v, static_cast<uint32_t>(app.size() + 1));
    v += app;
    v += '\0';
    while (v.size() % 4 != 0) v += '\0';
    values.push_back({0x12, v});
  }
  // Offsets count from the start of the section, past its 8-byte head and 8 bytes of table per
  // value. With two values the code page lies at 24 and the application name at 32; after the loop
  // offset is the size of the section.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(values.size());
  std::string table, body;
  for (auto& [id, v] : values) {
    Put32(table, id);
    Put32(table, offset);
    body += v;
    offset += static_cast<uint32_t>(v.size());
  }
  std::string section;
  Put32(section, offset);
  Put32(section, static_cast<uint32_t>(values.size()));
  section += table + body;
  std::string summary;
  Put16(summary, 0xFFFE);
  Put16(summary, 0);
  Put32(summary, 0x00020006);
  summary.append(16, '\0');
  Put32(summary, 1);
  summary += Bytes({0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B,
                    0x27, 0xB3, 0xD9});
  // Where the section begins: 28 bytes so far, 16 of format identifier and these 4 make 48.
  Put32(summary, 48);
  summary += section;
  // Filled up to the 4096 bytes the directory entry states. That equals the cutoff in the header,
  // so the stream lies in ordinary sectors and no mini FAT is needed.
  summary.resize(4096, '\0');
  std::string content(4096, '\x11');

  std::string header = Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
  header.append(16, '\0');
  Put16(header, 0x3E);
  Put16(header, 3);
  Put16(header, 0xFFFE);
  Put16(header, 9);
  Put16(header, 6);
  header.append(6, '\0');
  for (uint32_t v : {0u, 1u, 1u, 0u, 4096u, 0xFFFFFFFEu, 0u, 0xFFFFFFFEu, 0u}) Put32(header, v);
  // The one FAT sector is sector 0; the 108 unused slots after it bring the header to 512 bytes.
  Put32(header, 0);
  for (int i = 0; i < 108; ++i) Put32(header, 0xFFFFFFFF);

  std::string fat;
  // One entry per sector: 0 is the FAT itself, 1 the directory, 2 to 9 the summary and 10 to 17
  // the content, each stream being 8 sectors of 512 bytes.
  std::vector<uint32_t> chain = {0xFFFFFFFD, 0xFFFFFFFE};
  for (uint32_t s = 3; s < 10; ++s) chain.push_back(s);
  chain.push_back(0xFFFFFFFE);
  for (uint32_t s = 11; s < 18; ++s) chain.push_back(s);
  chain.push_back(0xFFFFFFFE);
  // Unused entries are marked free, and 128 of them fill the sector exactly.
  chain.resize(128, 0xFFFFFFFF);
  for (uint32_t v : chain) Put32(fat, v);

  // Four entries make one full sector. Their start sectors, 2 and 10, must agree with the chains
  // above.
  std::string dir = dirEntry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                    dirEntry(app.empty() ? "Dummy" : std::string("\x05") + "SummaryInformation",
                             2, 0xFFFFFFFF, 2, 4096) +
                    dirEntry(streamName, 2, 0xFFFFFFFF, 10, 4096) +
                    dirEntry("", 0, 0xFFFFFFFF, 0, 0);
  // The order of the parts is what gives the sectors their numbers, so it cannot change without
  // the FAT and the directory.
  return header + fat + dir + summary + content;
}

// Sample contents by the kind of file they stand for.
inline std::string SampleGif() {
  return "GIF89a" + Bytes({1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C, 0, 0, 0, 0,
                           1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
}
inline std::string SamplePng() {
  return Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R', 0,
                0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE});
}
inline std::string SampleJpeg() {
  return Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0,
                0, 0xFF, 0xD9});
}
inline std::string SampleMp3() {
  std::string frame = Bytes({0xFF, 0xFB, 0x90, 0x64});
  // 4 + 413 bytes is the 417-byte length this frame header implies, so each of the three frames
  // begins where the one before it ends.
  frame.append(413, '\0');
  return frame + frame + frame;
}
inline std::string SamplePdf() { return "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"; }
inline std::string SampleBmp() {
  std::string s = "BM";
  // The file size: 14 bytes of file header, 40 of image header and 16 of pixel data, which start
  // at 54.
  Put32(s, 70);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, 1);
  Put32(s, 1);
  Put16(s, 1);
  Put16(s, 24);
  s.append(24 + 16, '\0');
  return s;
}

using vesk_test::TempFolder;

}  // namespace acquire_test
