// The built-in BitTorrent reader: a .torrent file's bencoded dictionary
// becomes a short HTML page (name as title, comment as description, total
// size and creation date as body text) that file scanning indexes as HTML.
//
// The bencode reading is our own, byte by byte from an open file. Outside
// data is never trusted: nesting deeper than kMaxBencodeDepth, integers
// beyond 64 bits, negative integers, strings running past the end of the
// file and any stray byte are format errors (kTorrentFormatError), and a
// format error anywhere gives no page at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Result codes of TorrentToHtml and the bencode readers.
constexpr int32_t kTorrentSuccess = 0;
constexpr int32_t kTorrentEmptyPath = 10002;
constexpr int32_t kTorrentOpenFailed = 10003;
constexpr int32_t kTorrentFormatError = 10004;

// Lists and dictionaries nested deeper than this are a format error (real
// torrents nest four or five levels), so crafted input cannot exhaust the
// stack.
constexpr int32_t kMaxBencodeDepth = 64;
// Texts kept from the file (name, comment) hold at most this many bytes;
// longer strings are skipped and leave the field empty.
constexpr size_t kMaxBencodeText = 999;

// What one torrent file tells; all empty or zero before each file.
struct TorrentFields {
  char name[kMaxBencodeText + 1] = {};     // "name" inside "info"
  char comment[kMaxBencodeText + 1] = {};  // top-level "comment"
  uint64_t totalLength = 0;                // "length" inside "info"
  uint64_t pieceLength = 0;                // "piece length" inside "info"
  uint32_t piecesSize = 0;                 // byte length of "pieces"
  uint64_t creationDate = 0;               // top-level "creation date", seconds since 1970
};

// Reads the bencoded values of one file and gathers TorrentFields. Keys are
// compared without regard to case. Depth counts open lists and
// dictionaries (the file itself is depth 0). Each reader returns
// kTorrentSuccess or kTorrentFormatError.
class TorrentReader {
 public:
  explicit TorrentReader(FILE* file) : file_(file) {}

  // Reads every top-level value to the end of the file (CR and LF between
  // values are ignored).
  int32_t ReadFile();
  const TorrentFields& Fields() const { return fields_; }

  // The readers of one value whose first byte was already read.
  int32_t ReadBencodeValue(int first, int32_t depth);
  // out (kMaxBencodeText + 1 bytes, or null) receives the string when it is
  // at most kMaxBencodeText bytes long; a longer one is skipped and leaves
  // out unchanged. *length (optional) receives the declared length.
  int32_t ReadBencodeString(int first, char* out, uint64_t* length);
  int32_t ReadBencodeInteger(uint64_t* value);
  int32_t ReadBencodeList(int32_t depth);
  int32_t ReadBencodeDict(int32_t depth);

 private:
  // Reads the value that begins with first and drops it, or, for the keys
  // that TorrentFields keeps, stores it.
  int32_t ReadDictValue(const char* key, int first, int32_t depth);
  int32_t SkipBytes(uint64_t count);

  FILE* file_;
  TorrentFields fields_;
  bool inInfo_ = false;
};

// Writes the page of fields into out (size bytes, always zero-ended, cut to
// fit). The size is shown in Bytes, KB, MB or GB and the date as
// "%d %b %Y" in local time.
void WriteTorrentHtml(const TorrentFields& fields, char* out, size_t size);

// Reads the torrent file at path and writes its page into out (size
// bytes). Returns a result code; on any failure out is left untouched.
int32_t TorrentToHtml(const char* path, char* out, size_t size);
// The same for an open file, read from its current position to its end.
int32_t TorrentFileToHtml(FILE* file, char* out, size_t size);
