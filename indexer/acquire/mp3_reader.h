// The built-in MP3 reader: the ID3 tags (version 2.3, 2.2, 1 and 1.1) and
// the first MPEG audio frame of an MP3 file become a small HTML page (title,
// artist, a description, the genre as VESKWORDS and a technical block) that
// file scanning indexes as HTML. WAV, AIFF, MPEG-4 audio and ASF files are
// refused.
//
// The file is opened once and read at most once: its first bytes up to the
// read limit, and, when the file is longer, its last 128 bytes for an
// ID3v1 tag. Every size found in the file (tag, frame, extended header,
// Xing frame count) is checked against what was read; the page never
// exceeds the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Result codes of Mp3ToHtml.
constexpr int32_t kMp3Success = 0;
constexpr int32_t kMp3NoMeta = 1;       // meta asked for, none found
constexpr int32_t kMp3NoTechnical = 2;  // technical data asked for, none found
constexpr int32_t kMp3NoMetaNorTechnical = 3;
constexpr int32_t kMp3UnsupportedTag = 1101;
constexpr int32_t kMp3NoMemory = 2001;
constexpr int32_t kMp3Utf16WithoutMark = 3001;
constexpr int32_t kMp3Utf16OddLength = 3002;
constexpr int32_t kMp3Id3v23Unsynchronised = 3003;
constexpr int32_t kMp3Id3v22Unsynchronised = 3004;
constexpr int32_t kMp3OpenFailed = 5001;
constexpr int32_t kMp3TooShort = 5002;
constexpr int32_t kMp3NoAudioFrame = 5003;
constexpr int32_t kMp3ReadFailed = 5004;
constexpr int32_t kMp3StatFailed = 5005;
constexpr int32_t kMp3PageNoMemory = 6001;
constexpr int32_t kMp3BadArguments = 10002;

// What SniffAudioContainer finds at the start of a file; only plain MPEG
// audio is read further.
enum AudioContainer : int32_t {
  AUDIO_RIFF_OR_FORM = 0,  // RIFF or FORM without WAVE / AIFF
  AUDIO_WAV_OR_AIFF = 1,
  AUDIO_ASF = 3,
  AUDIO_MPEG4 = 4,
  AUDIO_MPEG = 5,
};

// The header fields of an MPEG audio frame and what follows from them.
struct MpegFrameInfo {
  int32_t versionIndex = 0;  // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
  int32_t layerIndex = 0;    // 1 layer III, 2 layer II, 3 layer I
  int32_t protection = 0;    // 0: a CRC follows the header
  int32_t bitrateIndex = 0;
  int32_t sampleRateIndex = 0;
  int32_t padding = 0;
  int32_t privateBit = 0;
  int32_t channelMode = 0;  // 0 stereo, 1 joint, 2 dual, 3 single channel
  int32_t modeExtension = 0;
  int32_t copyright = 0;
  int32_t original = 0;
  int32_t emphasis = 0;
  int32_t samplesPerFrame = 0;
  int32_t sampleRate = 0;      // Hz
  int32_t bitrate = 0;         // kbit/s; 0 for the free format
  int32_t frameLength = 0;     // bytes, header included
  uint64_t audioDataSize = 0;  // bytes of audio after the first frame
  bool vbr = false;
  uint32_t vbrFrameCount = 0;
};

// Reads one MP3 file; one instance per file (all state starts empty).
class Mp3Reader {
 public:
  // meta: read the tags; technical: read the first audio frame.
  Mp3Reader(bool meta, bool technical) : meta_(meta), technical_(technical) {}

  // Opens path and reads it (see the file comment); readLimit bytes at most
  // from its start. A result code: 0 or an error of 5001, 5002, 5004, 5005.
  int32_t Load(const char* path, uint64_t readLimit);
  // The same for bytes already in memory: head is the file's start, length
  // the whole file's length (at least head.size()), tail its last 128 bytes
  // when it is at least that long (else empty).
  void LoadBytes(std::string head, uint64_t length, std::string tail);

  // The container kind of the loaded bytes, or kMp3TooShort.
  int32_t SniffAudioContainer() const;
  // Reads the ID3v2 tag at the start or else the ID3v1 tag at the end;
  // *tagEnd receives where the audio starts (version 2.3 only, else 0).
  int32_t ReadId3Tags(uint64_t* tagEnd);
  // Finds the first audio frame at or after *start; 0 or kMp3NoAudioFrame.
  int32_t ScanMpegFrames(uint64_t* start);
  // The length of the frame whose header is at pos (0: not a frame). first:
  // the first frame (VBR headers are looked for); later frames must match
  // it.
  int32_t ParseMpegFrameHeader(uint64_t pos, MpegFrameInfo* info, bool first) const;
  // Writes the page into out (size bytes, zero-ended); 0 to 3 or 6001.
  int32_t WriteMp3Html(char* out, size_t size);

  const MpegFrameInfo& FrameInfo() const { return frame_; }
  int32_t FramesFound() const { return framesFound_; }

 private:
  struct TagFrame {
    char id[5] = {};
    std::string text;         // the frame's text (UTF-8 for UTF-16 frames)
    std::string description;  // comments only: the short description
  };
  int32_t ReadId3v2Frames(uint64_t pos, uint64_t end, int32_t version);
  int32_t DecodeText(const unsigned char* data, size_t length, bool utf16, std::string* out) const;
  void ReadId3v1();
  bool HasTagTail() const;

  bool meta_;
  bool technical_;
  std::string head_;
  uint64_t length_ = 0;
  std::string tail_;
  std::vector<TagFrame> frames_;
  int32_t tagVersion_ = 0;
  struct Id3v1 {
    bool read = false;
    bool v11 = false;
    std::string title, artist, album, year, comment;
    int32_t track = 0;
    int32_t genre = 255;
  } v1_;
  MpegFrameInfo frame_;
  int32_t framesFound_ = 0;
};

// Reads the MP3 file at path and writes its page into out (size bytes, at
// least 1). The file is read up to size bytes (the caller's buffer is
// #MAXFILESIZE_LIMIT bytes and so is the read limit). Returns a result
// code; below 1000 the page is in out (1 to 3 tell what was missing), from
// 1000 on out holds nothing.
int32_t Mp3ToHtml(const char* path, bool meta, bool technical, char* out, size_t size);
// The same over bytes in memory (see Mp3Reader::LoadBytes); for the tests
// and the fuzz target.
int32_t Mp3BytesToHtml(const std::string& bytes, bool meta, bool technical, char* out, size_t size);

// The 28-bit value of four 7-bit bytes (big-endian, high bits ignored).
uint32_t DecodeSyncsafeInteger(uint32_t value);
// Swaps each byte pair of input into output; kMp3Utf16OddLength for an odd
// length, else 0.
int32_t SwapUtf16Bytes(const unsigned char* input, unsigned char* output, size_t length);
// The name of ID3v1 genre number n (0 to 125), or null.
const char* Id3GenreName(int32_t n);
