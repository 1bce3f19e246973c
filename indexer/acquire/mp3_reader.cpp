/*
 * Turns the start of an MP3 file, plus its last 128 bytes, into a small HTML page of tags and
 * technical data. The two entry points check their arguments, fill an Mp3Reader and pass it to
 * ReadLoaded, which checks the container, reads the tags, scans for the first MPEG frame and
 * writes the page, in that order. The steps share the reader's state: head_, tail_ and length_
 * hold the input, frames_ and v1_ the tags, frame_ and framesFound_ the audio header. Loading must
 * therefore come first and the page last.
 */
#include "indexer/acquire/mp3_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMinimumFileBytes = 24;
constexpr size_t kId3v1Size = 128;
constexpr size_t kMaxTagFrames = 100;
constexpr size_t kLongFieldLimit = 1023;  // title, artist, album, comment
constexpr size_t kShortFieldLimit = 255;  // year, genre, track
constexpr int32_t kGenreCount = 126;

// Indexed by the genre number in the tags, so the order is fixed: 0 is Blues, 17 is Rock, 125 is
// Dance Hall. The lookups test against kGenreCount before indexing.
const char* const kGenres[kGenreCount] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
};

// Bit rates in kbit/s by [MPEG 1 / MPEG 2 and 2.5][layer index][bitrate index].
const int32_t kBitrates[2][4][16] = {
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
};
const int32_t kMpeg1SampleRates[4] = {44100, 48000, 32000, 0};

// These tables are indexed by raw header bits, which run opposite to the layer numbers: layer
// index 1 is Layer III and 3 is Layer I, here and in kBitrates.
const char* const kVersionNames[4] = {"2.5", "reserved", "2", "1"};
const char* const kLayerNames[4] = {"reserved", "III", "II", "I"};
const char* const kChannelNames[4] = {"Stereo", "Joint Stereo", "Dual Channel", "Single Channel"};
const char* const kEmphasisNames[4] = {"None", "50/15ms", "reserved", "CCIT J.17"};

uint32_t BigEndian32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint32_t BigEndian24(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// The bytes up to the first zero byte, blanks trimmed at both ends and cut
// to limit bytes.
std::string Field(const char* bytes, size_t length, size_t limit) {
  const void* zero = std::memchr(bytes, '\0', length);
  if (zero != nullptr) length = static_cast<size_t>(static_cast<const char*>(zero) - bytes);
  size_t begin = 0;
  while (begin < length && (bytes[begin] == ' ' || bytes[begin] == '\t')) ++begin;
  while (length > begin && (bytes[length - 1] == ' ' || bytes[length - 1] == '\t' ||
                            bytes[length - 1] == '\r' || bytes[length - 1] == '\n')) {
    --length;
  }
  return std::string(bytes + begin, (length - begin) < limit ? length - begin : limit);
}
std::string Field(const std::string& text, size_t limit) {
  return Field(text.data(), text.size(), limit);
}

std::string CutAtSlash(const std::string& text) { return text.substr(0, text.find('/')); }

// "(n)" with n a genre number becomes the genre's name.
std::string GenreText(const std::string& genre) {
  if (genre.size() < 2 || genre[0] != '(') return genre;
  int32_t n = 0;
  size_t i = 1;
  // At most four digits are read, so n stays at or below 9999 and cannot overflow. "(17)" gives
  // Rock, and text after the number is dropped; "(RX)" has no digits and "(200)" is outside the
  // table, so both come back unchanged.
  while (i < genre.size() && i < 5 && genre[i] >= '0' && genre[i] <= '9')
    n = n * 10 + (genre[i++] - '0');
  if (i == 1 || n >= kGenreCount) return genre;
  return kGenres[n];
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf only measures, and it uses up the list it is given, so it works on a copy
  // and args stays fresh for the second call. The size + 1 there lets the terminating zero land on
  // the string's own terminator. An error or an empty result gives an empty string.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&out[0], out.size() + 1, format, args);
  va_end(args);
  return out;
}

}  // namespace

// Each byte carries seven bits, so the four groups join into 28. For example 0x00000201 is 2 << 7
// | 1 = 257, not 513.
uint32_t DecodeSyncsafeInteger(uint32_t value) {
  return ((value >> 24) & 0x7F) << 21 | ((value >> 16) & 0x7F) << 14 | ((value >> 8) & 0x7F) << 7 |
         (value & 0x7F);
}

// Each pair goes through a temporary, so input and output may be the same buffer. An odd length is
// refused before anything is written.
int32_t SwapUtf16Bytes(const unsigned char* input, unsigned char* output, size_t length) {
  if ((length & 1) != 0) return kMp3Utf16OddLength;
  for (size_t i = 0; i + 1 < length; i += 2) {
    unsigned char first = input[i];
    output[i] = input[i + 1];
    output[i + 1] = first;
  }
  return 0;
}

const char* Id3GenreName(int32_t n) { return (n >= 0 && n < kGenreCount) ? kGenres[n] : nullptr; }

int32_t Mp3Reader::Load(const char* path, uint64_t readLimit) {
  // Non-blocking, so that a named pipe given by mistake cannot hold the run.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kMp3OpenFailed;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return kMp3StatFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return kMp3OpenFailed;
  }
  const uint64_t length = static_cast<uint64_t>(info.st_size);
  // At most readLimit bytes of the head come into memory, but the full length goes on to
  // LoadBytes, so that the duration can be worked out for the whole file.
  const uint64_t wanted = length < readLimit ? length : readLimit;
  std::string head, tail;
  try {
    head.resize(static_cast<size_t>(wanted));
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return kMp3NoMemory;
  }
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, &head[got], head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  int32_t result = 0;
  // Tested before the short-read case, so a file of 10 bytes counts as too short and not as a
  // failed read. The same answer comes when readLimit is below 24.
  if (got < kMinimumFileBytes) {
    result = kMp3TooShort;
  } else if (got < head.size()) {
    result = kMp3ReadFailed;
  } else if (length > wanted && length >= kId3v1Size) {
    // The head stops before the end of the file, so the last 128 bytes are fetched by absolute
    // offset. When the whole file was read they are copied from the head instead, and a file under
    // 128 bytes has no tail.
    tail.resize(kId3v1Size);
    if (::pread(fd, &tail[0], kId3v1Size, static_cast<off_t>(length - kId3v1Size)) !=
        static_cast<ssize_t>(kId3v1Size)) {
      result = kMp3ReadFailed;
    }
  } else if (length >= kId3v1Size) {
    tail = head.substr(head.size() - kId3v1Size);
  }
  ::close(fd);
  if (result == 0) LoadBytes(std::move(head), length, std::move(tail));
  return result;
}

void Mp3Reader::LoadBytes(std::string head, uint64_t length, std::string tail) {
  head_ = std::move(head);
  length_ = length < head_.size() ? head_.size() : length;
  tail_ = std::move(tail);
  // From here tail_ is either empty or exactly 128 bytes, so ReadId3v1 can use fixed offsets once
  // HasTagTail is true.
  if (tail_.size() != kId3v1Size) tail_.clear();
}

int32_t Mp3Reader::SniffAudioContainer() const {
  if (head_.size() < kMinimumFileBytes) return kMp3TooShort;
  const char* b = head_.data();
  if (std::memcmp(b, "RIFF", 4) == 0) {
    return std::memcmp(b + 8, "WAVE", 4) == 0 ? AUDIO_WAV_OR_AIFF : AUDIO_RIFF_OR_FORM;
  }
  if (std::memcmp(b, "FORM", 4) == 0) {
    return std::memcmp(b + 8, "AIFF", 4) == 0 ? AUDIO_WAV_OR_AIFF : AUDIO_RIFF_OR_FORM;
  }
  if (std::memcmp(b + 4, "ftyp", 4) == 0 && std::memcmp(b + 8, "M4A", 3) == 0) return AUDIO_MPEG4;
  static const unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (std::memcmp(b, kAsfHeader, sizeof kAsfHeader) == 0) return AUDIO_ASF;
  return AUDIO_MPEG;
}

bool Mp3Reader::HasTagTail() const {
  return tail_.size() == kId3v1Size && std::memcmp(tail_.data(), "TAG", 3) == 0;
}

// Turns one tag text into a trimmed string of at most 1023 bytes. Text that is not UTF-16 keeps
// its bytes as they are; UTF-16 must start with a byte order mark and becomes UTF-8. Empty input
// is a valid empty text, while a single UTF-16 byte or a missing mark is an error that ends the
// reading of the tag.
int32_t Mp3Reader::DecodeText(const unsigned char* data, size_t length, bool utf16,
                              std::string* out) const {
  out->clear();
  if (!utf16) {
    *out = Field(reinterpret_cast<const char*>(data), length, kLongFieldLimit);
    return 0;
  }
  if (length < 2) return length == 0 ? 0 : kMp3Utf16WithoutMark;
  // The copy leaves out the mark and ends up little-endian: after FE FF the pairs are swapped,
  // after FF FE they are already in order. So one converter serves both.
  std::string little(reinterpret_cast<const char*>(data + 2), length - 2);
  if (data[0] == 0xFE && data[1] == 0xFF) {
    int32_t swapped =
        SwapUtf16Bytes(data + 2, reinterpret_cast<unsigned char*>(&little[0]), little.size());
    if (swapped != 0) return swapped;
  } else if (!(data[0] == 0xFF && data[1] == 0xFE)) {
    return kMp3Utf16WithoutMark;
  }
  iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return kMp3NoMemory;
  // A two-byte unit needs at most three bytes in UTF-8, so twice the input size is enough: 100
  // bytes are 50 units and at most 150 bytes, with 204 available.
  std::string utf8(little.size() * 2 + 4, '\0');
  char* in = &little[0];
  size_t inLeft = little.size() & ~static_cast<size_t>(1);
  char* target = &utf8[0];
  size_t outLeft = utf8.size();
  // An invalid unit ends the text: what came before it is kept.
  iconv(converter, &in, &inLeft, &target, &outLeft);
  iconv_close(converter);
  utf8.resize(utf8.size() - outLeft);
  *out = Field(utf8, kLongFieldLimit);
  return 0;
}

// Walks the frames from pos to the tag's end and appends text, link and comment frames to frames_.
// Version 2.3 has a 10-byte header with a four-letter id, 2.2 a 6-byte header with three letters
// and a 24-bit size. The first decoding error is returned at once; frames stored before it stay in
// frames_.
int32_t Mp3Reader::ReadId3v2Frames(uint64_t pos, uint64_t end, int32_t version) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(head_.data());
  const uint64_t limit = end < head_.size() ? end : head_.size();
  const uint64_t headerSize = version == 3 ? 10 : 6;
  const size_t idLength = version == 3 ? 4 : 3;
  while (pos + headerSize < end && pos + headerSize <= limit) {
    const unsigned char* h = b + pos;
    if (h[0] == 0) break;                              // padding
    if (h[0] == 0xFF && (h[1] & 0xF0) == 0xF0) break;  // audio without padding
    const uint64_t size = version == 3 ? BigEndian32(h + 4) : BigEndian24(h + 3);
    const uint64_t data = pos + headerSize;
    // The loop test keeps data at or below limit, so the subtraction cannot wrap. Comparing size
    // with what is left also avoids adding an unchecked size to a position.
    if (size > limit - data) break;  // a frame running past the tag or the file
    // The position moves before any continue, so a skipped frame still advances the loop.
    pos = data + size;
    if (frames_.size() >= kMaxTagFrames) continue;
    TagFrame frame;
    std::memcpy(frame.id, h, idLength);
    const unsigned char* d = b + data;
    const size_t n = static_cast<size_t>(size);
    const bool comment = std::strcmp(frame.id, version == 3 ? "COMM" : "COM") == 0;
    // Matches TXXX and WXXX, or TXX and WXX, from the second letter on. These user-defined frames
    // hold a description before the value, so the plain text path does not fit them and they are
    // skipped.
    const bool user = std::strcmp(frame.id + 1, version == 3 ? "XXX" : "XX") == 0;
    int32_t result = 0;
    // The first byte of a text frame gives the encoding, so the text starts at d + 1. Link frames
    // have no such byte and are decoded from d.
    if (frame.id[0] == 'T' && !user) {
      if (n > 1) result = DecodeText(d + 1, n - 1, version == 3 && d[0] == 1, &frame.text);
    } else if (frame.id[0] == 'W' && !user) {
      result = DecodeText(d, n, false, &frame.text);
    } else if (comment) {
      if (n >= 5) {
        const unsigned char* rest = d + 4;
        const size_t restLength = n - 4;
        // The split is sought two bytes at a time, since 41 00 00 01 holds two neighbouring zero
        // bytes that belong to different units.
        if (version == 3 && d[0] == 1) {
          // Description and text are each UTF-16 with their own mark,
          // separated by a zero unit.
          size_t split = 0;
          while (split + 1 < restLength && (rest[split] != 0 || rest[split + 1] != 0)) split += 2;
          result =
              DecodeText(rest, split < restLength ? split : restLength, true, &frame.description);
          if (result == 0 && split + 2 < restLength) {
            result = DecodeText(rest + split + 2, restLength - split - 2, true, &frame.text);
          }
        } else {
          // For the data 00 'eng' 'A' 00 'B', n is 7, rest holds three bytes and split is 1, so
          // the description is A and the text B. With no zero byte everything is description.
          const void* zero = std::memchr(rest, '\0', restLength);
          size_t split = zero != nullptr
                             ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - rest)
                             : restLength;
          frame.description = Field(reinterpret_cast<const char*>(rest), split, kLongFieldLimit);
          if (split + 1 < restLength) {
            frame.text = Field(reinterpret_cast<const char*>(rest + split + 1),
                               restLength - split - 1, kLongFieldLimit);
          }
        }
      }
    } else {
      continue;
    }
    if (result != 0) return result;
    frames_.push_back(std::move(frame));
  }
  return 0;
}

// Call it only when HasTagTail is true: the offsets reach 127 and tail_ is not checked here.
void Mp3Reader::ReadId3v1() {
  const char* t = tail_.data();
  v1_.read = true;
  v1_.title = Field(t + 3, 30, kLongFieldLimit);
  v1_.artist = Field(t + 33, 30, kLongFieldLimit);
  v1_.album = Field(t + 63, 30, kLongFieldLimit);
  v1_.year = Field(t + 93, 4, kShortFieldLimit);
  // A zero at offset 125 followed by a non-zero byte marks the 1.1 layout, where the comment gives
  // up its last two bytes for the track number. Otherwise all 30 bytes are comment.
  v1_.v11 = t[125] == 0 && t[126] != 0;
  v1_.comment = Field(t + 97, v1_.v11 ? 28 : 30, kLongFieldLimit);
  v1_.track = v1_.v11 ? static_cast<unsigned char>(t[126]) : 0;
  v1_.genre = static_cast<unsigned char>(t[127]);
}

// Looks for an ID3v2 header at the start and falls back on the ID3v1 trailer when there is none. A
// header of a version other than 2.2 or 2.3 is refused without trying the trailer.
int32_t Mp3Reader::ReadId3Tags(uint64_t* tagEnd) {
  *tagEnd = 0;
  v1_ = Id3v1();
  const unsigned char* b = reinterpret_cast<const unsigned char*>(head_.data());
  const size_t n = head_.size();
  if (n >= 10 && std::memcmp(b, "ID3", 3) == 0 && b[3] != 0xFF && b[4] != 0xFF && b[6] < 0x80 &&
      b[7] < 0x80 && b[8] < 0x80 && b[9] < 0x80) {
    const uint64_t end = static_cast<uint64_t>(DecodeSyncsafeInteger(BigEndian32(b + 6))) + 10;
    const uint8_t flags = b[5];
    if (b[3] == 3) {
      tagVersion_ = 3;
      *tagEnd = end;
      // tagEnd is already set, so the frame scan can skip the tag even though its content is
      // refused.
      if (flags & 0x80) return kMp3Id3v23Unsynchronised;
      uint64_t pos = 10;
      if (flags & 0x40) {
        if (n < 14) return 0;
        // The stored size does not count its own four bytes: a value of 6 puts the first frame at
        // 10 + 6 + 4 = 20.
        pos += static_cast<uint64_t>(BigEndian32(b + 10)) + 4;
      }
      return ReadId3v2Frames(pos, end, 3);
    }
    if (b[3] == 2) {
      tagVersion_ = 2;
      if (flags & 0xC0) return kMp3Id3v22Unsynchronised;
      return ReadId3v2Frames(10, end, 2);
    }
    return kMp3UnsupportedTag;
  }
  if (HasTagTail()) {
    ReadId3v1();
    return 0;
  }
  return kMp3UnsupportedTag;
}

int32_t Mp3Reader::ParseMpegFrameHeader(uint64_t pos, MpegFrameInfo* info, bool first) const {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(head_.data());
  const uint64_t n = head_.size();
  if (pos + 4 > n) return 0;
  const uint32_t h = BigEndian32(b + pos);
  MpegFrameInfo f;
  f.versionIndex = (h >> 19) & 3;
  f.layerIndex = (h >> 17) & 3;
  f.protection = (h >> 16) & 1;
  f.bitrateIndex = (h >> 12) & 15;
  f.sampleRateIndex = (h >> 10) & 3;
  f.padding = (h >> 9) & 1;
  f.privateBit = (h >> 8) & 1;
  f.channelMode = (h >> 6) & 3;
  f.modeExtension = (h >> 4) & 3;
  f.copyright = (h >> 3) & 1;
  f.original = (h >> 2) & 1;
  f.emphasis = h & 3;
  if (f.versionIndex == 1 || f.layerIndex == 0 || f.bitrateIndex == 15 || f.sampleRateIndex == 3 ||
      f.emphasis == 2) {
    return 0;
  }
  if (!first && (f.versionIndex != frame_.versionIndex || f.layerIndex != frame_.layerIndex ||
                 f.sampleRateIndex != frame_.sampleRateIndex || f.emphasis != frame_.emphasis ||
                 f.channelMode != frame_.channelMode)) {
    return 0;
  }
  const bool mpeg1 = f.versionIndex == 3;
  f.samplesPerFrame = f.layerIndex == 3 ? 384 : (f.layerIndex == 2 || mpeg1) ? 1152 : 576;
  const int32_t divisor = mpeg1 ? 1 : f.versionIndex == 2 ? 2 : 4;
  f.sampleRate = kMpeg1SampleRates[f.sampleRateIndex] / divisor;
  f.bitrate = kBitrates[mpeg1 ? 0 : 1][f.layerIndex][f.bitrateIndex];
  if (f.samplesPerFrame == 0 || f.sampleRate == 0) return 0;
  // Bytes per frame are samples times bit rate, divided by eight and by the sample rate. The
  // header FF FB 90 64 is MPEG 1 Layer III at 128 kbit/s and 44100 Hz: 1152 * 128000 / 8 / 44100
  // gives 417 after truncation, with no padding.
  f.frameLength = f.padding + static_cast<int32_t>(
                                  (static_cast<int64_t>(f.samplesPerFrame) * f.bitrate * 1000 / 8) /
                                  f.sampleRate);
  if (f.protection == 0) f.frameLength += 2;
  if (f.frameLength <= 0) return 0;
  if (first) {
    // A Xing or Info mark follows the side information, whose size depends on version and channel
    // mode: for MPEG 1 it lies at pos + 36 in stereo and pos + 21 in mono. VBRI has a fixed place
    // at pos + 36.
    const uint64_t side = mpeg1 ? (f.channelMode == 3 ? 17 : 32) : (f.channelMode == 3 ? 9 : 17);
    const uint64_t xing = pos + side + 4;
    const uint64_t vbri = pos + 36;
    if (xing + 16 <= n &&
        (std::memcmp(b + xing, "Xing", 4) == 0 || std::memcmp(b + xing, "Info", 4) == 0)) {
      f.vbr = true;
      f.vbrFrameCount = BigEndian32(b + xing + 8);
    } else if (vbri + 18 <= n && std::memcmp(b + vbri, "VBRI", 4) == 0) {
      // Version (2), delay (2), quality (2), bytes (4), then the frame count.
      f.vbr = true;
      f.vbrFrameCount = BigEndian32(b + vbri + 14);
    }
  }
  *info = f;
  return f.frameLength;
}

int32_t Mp3Reader::ScanMpegFrames(uint64_t* start) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(head_.data());
  const uint64_t n = head_.size();
  for (uint64_t p = *start; p + 4 <= n; ++p) {
    if (b[p] != 0xFF || (b[p + 1] & 0xE0) != 0xE0) continue;
    MpegFrameInfo info;
    int32_t length = ParseMpegFrameHeader(p, &info, true);
    if (length <= 0) continue;
    frame_ = info;
    framesFound_ = 1;
    const uint64_t after = p + static_cast<uint64_t>(length);
    // Works from the length of the whole file, not of the head, so audio beyond the bytes read is
    // counted too. With a length of 4,801,545, a trailer and a first frame ending at 1,417, the
    // size is 4,800,000.
    const uint64_t end = length_ - (HasTagTail() ? kId3v1Size : 0);
    frame_.audioDataSize = end > after ? end - after : 0;
    *start = after;
    return 0;
  }
  return kMp3NoAudioFrame;
}

// Builds the page in memory and copies as much as fits before the terminator, so size must be at
// least 1. A completed call empties frames_, so a second one would find no tag frames.
int32_t Mp3Reader::WriteMp3Html(char* out, size_t size) {
  // Each part asked for starts as missing, 1 for tags and 2 for technical data, and its bit is
  // cleared once something of that part is written. With both asked and just an audio frame found,
  // the result is 1.
  int32_t result = (meta_ ? 1 : 0) | (technical_ ? 2 : 0);
  std::string page;
  try {
    page.reserve(4096);
    // Page fields from the first kept frame of each kind.
    auto take = [&](const char* id23, const char* id22, size_t limit) -> std::string {
      const char* id = tagVersion_ == 2 ? id22 : id23;
      for (const TagFrame& f : frames_) {
        if (std::strcmp(f.id, id) == 0) return Field(f.text, limit);
      }
      return std::string();
    };
    std::string title = take("TIT2", "TT2", kLongFieldLimit);
    std::string artist = take("TPE1", "TP1", kLongFieldLimit);
    std::string album = take("TALB", "TAL", kLongFieldLimit);
    std::string year = take("TYER", "TYE", kShortFieldLimit);
    std::string genre = take("TCON", "TCO", kShortFieldLimit);
    std::string track = take("TRCK", "TRK", kShortFieldLimit);
    std::string comment;
    for (const TagFrame& f : frames_) {
      if (std::strcmp(f.id, tagVersion_ == 2 ? "COM" : "COMM") != 0) continue;
      if (f.description.empty()) {
        comment = f.text;
      } else {
        comment = f.text.empty() ? f.description : f.description + ": " + f.text;
      }
      comment = Field(comment, kLongFieldLimit);
      break;
    }
    if (v1_.read) {
      if (title.empty()) title = v1_.title;
      if (artist.empty()) artist = v1_.artist;
      if (album.empty()) album = v1_.album;
      if (year.empty()) year = v1_.year;
      if (comment.empty()) comment = v1_.comment;
      if (track.empty() && v1_.v11) track = Format("%d", v1_.track);
      if (genre.empty() && v1_.genre < kGenreCount) genre = kGenres[v1_.genre];
    }

    // The technical description, when the first frame tells enough.
    const MpegFrameInfo& f = frame_;
    const bool frame = framesFound_ > 0;
    const double kHz = f.sampleRate / 1000.0;
    bool durationKnown = false;
    int64_t duration = 0;
    // With a variable rate the first frame's bit rate says little about the length, so the frame
    // count is used: 2297 * 1152 / 44100 gives 60 seconds. The 64-bit product holds any 32-bit
    // count.
    if (frame && f.vbr && f.sampleRate > 0) {
      durationKnown = true;
      duration = static_cast<int64_t>(static_cast<uint64_t>(f.vbrFrameCount) *
                                      static_cast<uint64_t>(f.samplesPerFrame) /
                                      static_cast<uint64_t>(f.sampleRate));
    } else if (frame && f.bitrate > 0) {
      durationKnown = true;
      duration = static_cast<int64_t>(f.audioDataSize / (static_cast<uint64_t>(f.bitrate) * 125));
    }
    std::string technical;
    if (frame && f.vbr && f.sampleRate > 0) {
      technical = Format(
          "<meta name=\"DESCRIPTION\" content=\"VBR MP3 file sampled at %.1f kHz, "
          "duration %d secs\">\n",
          kHz, static_cast<int>(duration));
    } else if (frame && f.bitrate > 0) {
      technical = Format(
          "<meta name=\"DESCRIPTION\" content=\"%d kbps MP3 file sampled at %.1f "
          "kHz, duration %d secs\">\n",
          f.bitrate, kHz, static_cast<int>(duration));
    }

    page = "<html>\n";
    if (meta_) {
      bool metaWritten = false;
      page += "<head>\n";
      if (!title.empty()) {
        page += "<title>" + title + "</title>\n";
        metaWritten = true;
      }
      if (!artist.empty()) {
        page += "<meta name=\"AUTHOR\" content=\"" + artist + "\">\n";
        metaWritten = true;
      }
      const char* by = artist.empty() ? "" : " by ";
      const char* who = artist.c_str();
      std::string description;
      // One description is chosen: the comment wins, then album with track and year, and so on
      // down to the year alone. A track or an artist by itself gives none.
      if (!comment.empty()) {
        description = "<meta name=\"DESCRIPTION\" content=\"" + comment + "\">\n";
      } else if (!album.empty() && !year.empty() && !track.empty()) {
        description = Format(
            "<meta name=\"DESCRIPTION\" content=\"Track %s from the album "
            "&quot;%s&quot; (%s)%s%s\">\n",
            track.c_str(), album.c_str(), year.c_str(), by, who);
      } else if (!album.empty() && !track.empty()) {
        description = Format(
            "<meta name=\"DESCRIPTION\" content=\"Track %s from the album "
            "&quot;%s&quot;%s%s\">\n",
            CutAtSlash(track).c_str(), album.c_str(), by, who);
      } else if (!album.empty() && !year.empty()) {
        description = Format(
            "<meta name=\"DESCRIPTION\" content=\"From the album &quot;%s&quot; "
            "(%s)%s%s\">\n",
            album.c_str(), year.c_str(), by, who);
      } else if (!album.empty()) {
        description = Format(
            "<meta name=\"DESCRIPTION\" content=\"From the album "
            "&quot;%s&quot;%s%s\">\n",
            album.c_str(), by, who);
      } else if (!year.empty()) {
        description = Format("<meta name=\"DESCRIPTION\" content=\"From the year %s%s%s\">\n",
                             year.c_str(), by, who);
      }
      if (!description.empty()) {
        page += description;
        metaWritten = true;
      } else if (technical_) {
        // The technical text stands in when the tags gave no description. It does not count as tag
        // data, so metaWritten stays as it was.
        page += technical;
      }
      if (!genre.empty()) {
        page += "<meta name=\"VESKWORDS\" content=\"" + GenreText(genre) + "\">\n";
        metaWritten = true;
      }
      page += "</head>\n";
      if (metaWritten) result &= ~1;
    } else if (technical_) {
      page += "<head>\n" + technical + "</head>\n";
    }
    page += "<body>\n";
    if (meta_ && !frames_.empty()) {
      if (!album.empty()) page += "Album:" + album + "<br>\n";
      if (!track.empty()) page += "Track:" + CutAtSlash(track) + "<br>\n";
      if (!year.empty()) page += "Year:" + year + "<br>\n";
    }
    if (technical_ && frame) {
      page += Format(
          "MPEG:%s, <br>\nLayer:%s, <br>\nBitrate:%dkpbs, <br>\nSampling:%.1fkHz, "
          "<br>\nChannel:%s, <br>\nEmphasis:%s, <br>\nFrameSize:%d, <br>\nFrameLen:%d, "
          "<br>\n",
          kVersionNames[f.versionIndex], kLayerNames[f.layerIndex], f.bitrate, kHz,
          kChannelNames[f.channelMode], kEmphasisNames[f.emphasis], f.samplesPerFrame,
          f.frameLength);
      if (durationKnown) {
        // 300 seconds give 05:00; minutes are not folded into hours, so 4000 seconds give 66:40.
        page += Format("Duration:%.2d:%.2d<br>\n", static_cast<int>(duration / 60),
                       static_cast<int>(duration % 60));
      }
      result &= ~2;
    }
    page += "</body>\n</html>\n";
  } catch (const std::bad_alloc&) {
    return kMp3PageNoMemory;
  }
  size_t n = page.size() < size - 1 ? page.size() : size - 1;
  std::memcpy(out, page.data(), n);
  out[n] = '\0';
  frames_.clear();
  return result;
}

namespace {

// The steps after loading, shared by the file and the memory entry points.
int32_t ReadLoaded(Mp3Reader* reader, bool meta, bool technical, char* out, size_t size) {
  int32_t kind = reader->SniffAudioContainer();
  if (kind > 1000) return kind;
  if (kind != AUDIO_MPEG) return kMp3NoAudioFrame;
  uint64_t tagEnd = 0;
  int32_t last = 0;
  if (meta) last = reader->ReadId3Tags(&tagEnd);
  if (technical) {
    uint64_t start = tagEnd;
    // A file without an audio frame still gives its tags; the page result
    // then says that the technical data is missing.
    int32_t scanned = reader->ScanMpegFrames(&start);
    // The scan's outcome replaces that of the tags, so with both parts asked an unsupported tag
    // does not stop the page; with tags alone its code reaches the test below.
    last = scanned == kMp3NoAudioFrame ? 0 : scanned;
  }
  if (last >= 2000) return last;
  return reader->WriteMp3Html(out, size);
}

}  // namespace

// size limits both the page and the bytes read for the head, since it is also passed to Load as
// readLimit. Asking for neither part is refused.
int32_t Mp3ToHtml(const char* path, bool meta, bool technical, char* out, size_t size) {
  if (path == nullptr || out == nullptr || size < 1 || (!meta && !technical)) {
    return kMp3BadArguments;
  }
  Mp3Reader reader(meta, technical);
  int32_t loaded = reader.Load(path, size);
  if (loaded != 0) return loaded;
  return ReadLoaded(&reader, meta, technical, out, size);
}

int32_t Mp3BytesToHtml(const std::string& bytes, bool meta, bool technical, char* out,
                       size_t size) {
  if (out == nullptr || size < 1 || (!meta && !technical)) return kMp3BadArguments;
  if (bytes.size() < kMinimumFileBytes) return kMp3TooShort;
  Mp3Reader reader(meta, technical);
  reader.LoadBytes(bytes, bytes.size(),
                   bytes.size() >= kId3v1Size ? bytes.substr(bytes.size() - kId3v1Size) : "");
  return ReadLoaded(&reader, meta, technical, out, size);
}
