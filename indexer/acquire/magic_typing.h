// Typing a file by its content: the first bytes of a file whose extension
// leaves its type open go through the run's MagicWrapper
// (platform/magic_wrapper.h).
#pragma once

#include <cstddef>

#include "indexer/platform/codes.h"
#include "indexer/platform/magic_wrapper.h"

// Types the file at path by its content with the run's analyser and read
// buffer (both from InitIndexDataTable). Reads at most the analyser's
// largest offset (or kMagicDefaultReadSize) bytes, never more than the read
// buffer holds. A file that cannot be opened is reported, reason
// SKIP_OPEN_FAILED is set and FILETYPE_UNKNOWN_TEXT returned; so is every
// file that nothing decides.
FileType IdentifyUnknownFileType(const char* path);
// The same with an explicit analyser and buffer (bufferSize >= 2).
FileType IdentifyUnknownFileTypeWith(MagicWrapper& magic, const char* path, char* buffer,
                                     size_t bufferSize);
