/*
 * Parses bencode by recursive descent over a FILE stream and renders the few kept fields as HTML.
 * ReadFile loops over the top-level values, and ReadBencodeValue picks a reader from a value's
 * first byte; lists and dictionaries call back into it with a raised depth. A reader gets that
 * byte from its caller and, on success, leaves the stream just past its value. ReadDictValue
 * decides what lands in fields_, using depth and inInfo_ to tell which dictionary a key belongs
 * to. The page is written after the whole stream has parsed.
 */
#include "indexer/acquire/torrent_reader.h"

#include <cstring>
#include <ctime>

#include "indexer/platform/text_utils.h"
#include "indexer/platform/win32_file_api.h"

namespace {

// Nine digits cap a declared length at 999,999,999, which fits the 32-bit piecesSize.
constexpr int kMaxLengthDigits = 9;  // the first digit and up to 8 more
constexpr int kMaxIntegerDigits = 19;
constexpr uint64_t kMaxInteger = 9223372036854775807ull;  // largest signed 64-bit value
// BitTorrent stores one 20-byte SHA-1 hash per piece in "pieces".
constexpr uint32_t kPieceHashSize = 20;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t TorrentReader::SkipBytes(uint64_t count) {
  // Seek when the file can tell its size, so a declared length of a
  // gigabyte costs nothing; a string running past the end is an error.
  long here = std::ftell(file_);
  if (here >= 0 && std::fseek(file_, 0, SEEK_END) == 0) {
    long end = std::ftell(file_);
    // The remaining bytes are compared first because fseek may succeed beyond the end and hide a
    // truncated string. With here at 100 and end at 150, a count of 60 fails.
    if (end < here || static_cast<uint64_t>(end - here) < count) return kTorrentFormatError;
    return std::fseek(file_, here + static_cast<long>(count), SEEK_SET) == 0 ? kTorrentSuccess
                                                                             : kTorrentFormatError;
  }
  // A stream that cannot seek, such as a pipe, is read byte by byte instead, so its end still
  // shows up as an error.
  for (uint64_t i = 0; i < count; ++i) {
    if (std::fgetc(file_) == EOF) return kTorrentFormatError;
  }
  return kTorrentSuccess;
}

// Reads length, colon, bytes: for "4:spam" the caller passes '4', and four bytes follow the colon.
int32_t TorrentReader::ReadBencodeString(int first, char* out, uint64_t* length) {
  if (!IsDigit(first)) return kTorrentFormatError;
  uint64_t declared = static_cast<uint64_t>(first - '0');
  int digits = 1;
  int c = std::fgetc(file_);
  while (IsDigit(c)) {
    if (++digits > kMaxLengthDigits) return kTorrentFormatError;
    declared = declared * 10 + static_cast<uint64_t>(c - '0');
    c = std::fgetc(file_);
  }
  if (c != ':') return kTorrentFormatError;
  // The length is reported before the body is read, so the caller learns it even for a string that
  // is then skipped.
  if (length != nullptr) *length = declared;
  if (declared < 1) {
    if (out != nullptr) out[0] = '\0';
    return kTorrentSuccess;
  }
  if (declared > kMaxBencodeText) return SkipBytes(declared);
  char scratch[kMaxBencodeText + 1];
  char* target = out != nullptr ? out : scratch;
  size_t n = static_cast<size_t>(declared);
  // The bytes land in scratch first, so a short read leaves out as it was.
  if (std::fread(scratch, 1, n, file_) != n) return kTorrentFormatError;
  std::memcpy(target, scratch, n);
  target[n] = '\0';
  return kTorrentSuccess;
}

// The caller has already consumed the 'i'. A minus sign is not a digit, so "i-5e" fails at the
// test for the closing 'e'.
int32_t TorrentReader::ReadBencodeInteger(uint64_t* value) {
  uint64_t result = 0;
  int digits = 0;
  int c = std::fgetc(file_);
  while (IsDigit(c)) {
    if (++digits > kMaxIntegerDigits) return kTorrentFormatError;
    result = result * 10 + static_cast<uint64_t>(c - '0');
    // 19 digits fit 64 unsigned bits; the value must fit the signed range.
    if (result > kMaxInteger) return kTorrentFormatError;
    c = std::fgetc(file_);
  }
  if (c != 'e') return kTorrentFormatError;
  if (value != nullptr) *value = result;
  return kTorrentSuccess;
}

int32_t TorrentReader::ReadBencodeValue(int first, int32_t depth) {
  if (IsDigit(first)) return ReadBencodeString(first, nullptr, nullptr);
  switch (first) {
    case 'd':
      return ReadBencodeDict(depth + 1);
    case 'l':
      return ReadBencodeList(depth + 1);
    case 'i':
      return ReadBencodeInteger(nullptr);
    case '\r':
    case '\n':
      return kTorrentSuccess;
    default:
      return kTorrentFormatError;
  }
}

int32_t TorrentReader::ReadBencodeList(int32_t depth) {
  if (depth > kMaxBencodeDepth) return kTorrentFormatError;
  for (;;) {
    int c = std::fgetc(file_);
    if (c == EOF) return kTorrentFormatError;
    if (c == 'e') return kTorrentSuccess;
    int32_t result = ReadBencodeValue(c, depth);
    if (result != kTorrentSuccess) return result;
  }
}

int32_t TorrentReader::ReadDictValue(const char* key, int first, int32_t depth) {
  // The flag is up just while the value of "info" is read. Without it, a "name" in some other
  // second-level dictionary would be taken for the torrent's name.
  if (depth == 1 && _stricmp(key, "info") == 0) {
    inInfo_ = true;
    int32_t result = ReadBencodeValue(first, depth);
    inInfo_ = false;
    return result;
  }
  // Here depth is the level of the dictionary holding the key. In a multi-file torrent the file
  // sizes lie at depth 4 (info 2, files list 3, file 4), so they are dropped and totalLength stays
  // 0. A key whose value has an unexpected type falls through to the plain reader below.
  if (inInfo_ && depth == 2) {
    if (_stricmp(key, "length") == 0 && first == 'i')
      return ReadBencodeInteger(&fields_.totalLength);
    if (_stricmp(key, "piece length") == 0 && first == 'i') {
      return ReadBencodeInteger(&fields_.pieceLength);
    }
    if (_stricmp(key, "name") == 0 && IsDigit(first)) {
      return ReadBencodeString(first, fields_.name, nullptr);
    }
    if (_stricmp(key, "pieces") == 0 && IsDigit(first)) {
      uint64_t length = 0;
      // The hashes themselves are not kept; their byte count is enough to work out the number of
      // pieces.
      int32_t result = ReadBencodeString(first, nullptr, &length);
      fields_.piecesSize = static_cast<uint32_t>(length);  // at most 999,999,999
      return result;
    }
  } else if (!inInfo_ && depth == 1) {
    if (_stricmp(key, "creation date") == 0 && first == 'i') {
      return ReadBencodeInteger(&fields_.creationDate);
    }
    if (_stricmp(key, "comment") == 0 && IsDigit(first)) {
      return ReadBencodeString(first, fields_.comment, nullptr);
    }
  }
  return ReadBencodeValue(first, depth);
}

int32_t TorrentReader::ReadBencodeDict(int32_t depth) {
  // The limit matters most here, as each open dictionary holds a 1,000-byte key buffer on the
  // stack.
  if (depth > kMaxBencodeDepth) return kTorrentFormatError;
  char key[kMaxBencodeText + 1];
  for (;;) {
    int c = std::fgetc(file_);
    if (c == EOF) return kTorrentFormatError;
    if (c == 'e') return kTorrentSuccess;
    // An overlong key is skipped without touching the buffer. Clearing it keeps the previous key
    // from matching again for the wrong value.
    key[0] = '\0';
    int32_t result = ReadBencodeString(c, key, nullptr);
    if (result != kTorrentSuccess) return result;
    int first = std::fgetc(file_);
    if (first == EOF) return kTorrentFormatError;
    result = ReadDictValue(key, first, depth);
    if (result != kTorrentSuccess) return result;
  }
}

int32_t TorrentReader::ReadFile() {
  fields_ = TorrentFields();
  inInfo_ = false;
  for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
    int32_t result = ReadBencodeValue(c, 0);
    if (result != kTorrentSuccess) return result;
  }
  return kTorrentSuccess;
}

void WriteTorrentHtml(const TorrentFields& fields, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  double bytes = static_cast<double>(fields.totalLength);
  // Without a single length, the size is estimated as pieces times piece length: 2,000 hash bytes
  // are 100 pieces, and at 262,144 bytes each that shows as 25.00MB. The last piece may be
  // shorter, so this is an upper estimate.
  if (fields.totalLength == 0 && fields.pieceLength > 0 && fields.piecesSize > 0) {
    bytes = static_cast<double>(fields.piecesSize / kPieceHashSize) *
            static_cast<double>(fields.pieceLength);
  }
  static const char* const kUnits[] = {"Bytes", "KB", "MB", "GB"};
  int unit = 0;
  // 1,536 bytes become 1.50KB. The loop stops at GB, so larger sizes just show a bigger number.
  while (unit < 3 && bytes >= 1024.0) {
    bytes /= 1024.0;
    ++unit;
  }
  char date[50] = "";
  time_t when = fields.creationDate <= kMaxInteger ? static_cast<time_t>(fields.creationDate) : 0;
  struct tm local;
  // localtime_r gives null when the year does not fit struct tm; falling back to time 0 gives
  // strftime a filled-in date.
  if (localtime_r(&when, &local) == nullptr) {
    when = 0;
    localtime_r(&when, &local);
  }
  std::strftime(date, sizeof date, "%d %b %Y", &local);
  std::snprintf(out, size,
                "<HTML>\n\r<HEAD>\n\r<TITLE>%s</TITLE>\n\r<meta name=\"description\" "
                "content=\"%s\">\n\r</HEAD>\n\r<BODY>\n\rSize: %.2f%s, Date: %s \n\r</BODY>\n\r"
                "</HTML>\n\r",
                fields.name, fields.comment, bytes, kUnits[unit], date);
}

int32_t TorrentFileToHtml(FILE* file, char* out, size_t size) {
  TorrentReader reader(file);
  int32_t result = reader.ReadFile();
  if (result == kTorrentSuccess) WriteTorrentHtml(reader.Fields(), out, size);
  return result;
}

int32_t TorrentToHtml(const char* path, char* out, size_t size) {
  if (path == nullptr || path[0] == '\0') return kTorrentEmptyPath;
  FILE* file = OpenRegularFileForReading(path);
  if (file == nullptr) return kTorrentOpenFailed;
  int32_t result = TorrentFileToHtml(file, out, size);
  std::fclose(file);
  return result;
}
