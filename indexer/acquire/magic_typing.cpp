/*
 * Types a file by handing its first bytes to a MagicWrapper and mapping the description that comes
 * back to a FileType. The short entry point takes analyser and buffer from g_IndexSetup and calls
 * the explicit one, which opens, reads, closes and analyses in that order. The g_IndexSetup buffer
 * is reused, so each call overwrites the bytes left by the one before.
 */
#include "indexer/acquire/magic_typing.h"

#include "indexer/acquire/file_scanning.h"
#include "indexer/core/index_setup.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/win32_file_api.h"

FileType IdentifyUnknownFileTypeWith(MagicWrapper& magic, const char* path, char* buffer,
                                     size_t bufferSize) {
  if (path == nullptr || buffer == nullptr || bufferSize < 2) return FILETYPE_UNKNOWN_TEXT;
  int32_t error = 0;
  FileHandle file = CreateFileWithRetry(path, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr, &error);
  if (file == INVALID_HANDLE_VALUE) {
    ReportOpenFailure(path, error);
    return FILETYPE_UNKNOWN_TEXT;
  }
  uint64_t count = magic.GetMaxOffset() != 0 ? magic.GetMaxOffset() : kMagicDefaultReadSize;
  uint64_t size = Win32FileApi::GetFileSize(file);
  if (count > size) count = size;
  // One byte of the buffer stays for the terminator.
  if (count > bufferSize - 1) count = bufferSize - 1;
  uint32_t got = 0;
  Win32FileApi::ReadFile(file, buffer, static_cast<uint32_t>(count), &got);
  Win32FileApi::CloseHandle(file);
  buffer[got] = '\0';

  FileType type = FILETYPE_UNKNOWN_TEXT;
  int32_t result = magic.AnalyseBuffer(buffer, got, 0);
  // A result of zero or less covers two cases: an empty error string means the analyser reached no
  // answer, any other text that the analysis failed, which is logged as a warning.
  if (result <= 0) {
    if (*magic.GetError() == '\0') {
      LogPrintf(LOG_SKIPPED, "Could not determine unknown file type %s", path);
    } else {
      LogPrintf(LOG_WARNING, "Failed to identify unknown file type %s (%s)", path,
                magic.GetError());
    }
  } else {
    type = MapMagicDescription(magic.GetDescription());
  }
  magic.ClearError();
  magic.ClearDescription();
  return type;
}

FileType IdentifyUnknownFileType(const char* path) {
  if (g_IndexSetup.magic == nullptr || g_IndexSetup.readBuffer == nullptr) {
    return FILETYPE_UNKNOWN_TEXT;
  }
  return IdentifyUnknownFileTypeWith(*g_IndexSetup.magic, path, g_IndexSetup.readBuffer,
                                     g_IndexSetup.scanBufferSize);
}
