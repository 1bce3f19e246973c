// MagicWrapper: the file-type analyser of a run. It holds one libmagic
// handle with the magic database "vesk.mg" of the program folder loaded, and
// maps libmagic's description of a file's first bytes to a FileType for
// files whose extension leaves their type open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "indexer/platform/codes.h"

class MagicWrapper {
 public:
  // Opens a libmagic handle (no flags) and loads the database at path
  // (libmagic loads "<path>.mgc" when it exists, else the text database at
  // path). Throws (const char*) "Failed to initialize MG module." when no
  // handle can be opened and "Error: Could not open .mg file for unknown
  // file type analysis." when loading fails; the handle is closed first.
  explicit MagicWrapper(const char* databasePath);
  virtual ~MagicWrapper();

  MagicWrapper(const MagicWrapper&) = delete;
  MagicWrapper& operator=(const MagicWrapper&) = delete;

  // Analyses the bytes (soft magic, then the text and encoding classifier).
  // -1 error (GetError holds the library's text), 0 nothing recognised
  // ("data", "empty" or no description), > 0 a description was produced.
  int32_t AnalyseBuffer(const void* bytes, size_t length, int32_t flags = 0);

  // The last description with every byte below 32, 127 and every byte from
  // 128 up replaced by '?'.
  const char* GetDescription();
  const char* GetError() const { return error_.c_str(); }
  void ClearDescription() { description_.clear(); }
  void ClearError() { error_.clear(); }
  // The largest test offset of the loaded database; libmagic does not
  // report it, so this is 0 and callers read their default amount.
  uint32_t GetMaxOffset() const { return maxOffset_; }

 private:
  struct magic_set* handle_ = nullptr;
  std::string description_;
  std::string error_;
  uint32_t maxOffset_ = 0;
};

// Bytes read from the start of a file for typing when the database gives
// no largest offset.
constexpr uint32_t kMagicDefaultReadSize = 0x40000;

// The FileType of a libmagic description (the fixed list of substring
// tests, first hit wins); FILETYPE_UNKNOWN_TEXT when none holds.
FileType MapMagicDescription(const char* description);
