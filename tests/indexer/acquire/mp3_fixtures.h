// MP3 files for the acquisition tests, byte by byte: ID3v2.3 and ID3v2.2
// tags and frames, ID3v1 tags, MPEG audio frames with Xing or VBRI headers.
#pragma once

#include <cstdint>
#include <string>

namespace mp3_test {

inline std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string Syncsafe(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
          static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// An ID3v2.3 frame (4-byte ID, 32-bit size, two flag bytes, the data).
inline std::string Frame23(const std::string& id, const std::string& data) {
  return id + Be32(static_cast<uint32_t>(data.size())) + std::string(2, '\0') + data;
}
// An ID3v2.2 frame (3-byte ID, 24-bit size, the data).
inline std::string Frame22(const std::string& id, const std::string& data) {
  return id + Be32(static_cast<uint32_t>(data.size())).substr(1) + data;
}
inline std::string Tag(int version, const std::string& frames, int flags = 0, size_t padding = 16) {
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         Syncsafe(static_cast<uint32_t>(frames.size() + padding)) + frames +
         std::string(padding, '\0');
}
// A Latin-1 text frame's data.
inline std::string Text(const std::string& s) { return '\0' + s; }
// A UTF-16 text frame's data, big-endian with its mark (FE FF).
inline std::string Utf16Be(const std::string& ascii) {
  std::string out("\x01\xFE\xFF", 3);
  for (char c : ascii) out += std::string(1, '\0') + c;
  return out;
}

// ID3v1 (track > 0: version 1.1).
inline std::string Id3v1(const std::string& title, const std::string& artist,
                         const std::string& album, const std::string& year, int track, int genre) {
  auto fixed = [](const std::string& s, size_t n) {
    std::string out = s.substr(0, n);
    out.resize(n, '\0');
    return out;
  };
  std::string tag = "TAG" + fixed(title, 30) + fixed(artist, 30) + fixed(album, 30) +
                    fixed(year, 4) + fixed("", 28);
  tag += '\0';
  tag += static_cast<char>(track);
  tag += static_cast<char>(genre);
  return tag;
}

// An MPEG audio frame header; the frame is padded to its length.
// 0xFB: MPEG 1 layer III without CRC; b2 selects bitrate and sample rate.
inline std::string AudioFrame(uint8_t b1 = 0xFB, uint8_t b2 = 0x90, uint8_t b3 = 0x00,
                              const std::string& body = "", size_t length = 417) {
  std::string frame{'\xFF', static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
  frame += body;
  frame.resize(length, '\0');
  return frame;
}

// A Xing (or VBRI) header for a stereo MPEG 1 frame: both at byte 36.
inline std::string XingBody(const char* marker, uint32_t frames) {
  std::string body(32, '\0');
  body += marker;
  if (std::string(marker) == "VBRI") {
    body += std::string(10, '\0') + Be32(frames);
  } else {
    body += Be32(1) + Be32(frames);
  }
  return body;
}

}  // namespace mp3_test
