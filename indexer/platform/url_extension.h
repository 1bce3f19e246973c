// The extension of a URL or of a local file's name.
#pragma once

#include <cstddef>

#include "indexer/platform/limits.h"

// Room for an extension with its dot and terminator; a longer extension is
// cut to fit (it then matches no scan-extension row).
constexpr size_t kUrlExtensionSize = kMaxPath;

// The extension of text: from the last '.' of the part before the first '?'
// (the whole text without '?') to the end of that part, dot included. False
// (out = "") for an empty or null text, a text without '.', or when a '/',
// '\' or '#' follows that '.'. out must hold outSize >= 1 bytes.
bool GetUrlExtension(const char* text, char* out, size_t outSize);
// As above, and the extension ends at its first ';', '=' or ','. For a text
// without '?' the cut is also made in text itself, which then ends there.
bool GetUrlExtensionCut(char* text, char* out, size_t outSize);

// The extension of a local file: from the last '.' of its own name (after
// the last '/') to the end, dot included; '?' and '#' are letters of the
// name here. False (out = "") when the name has no '.'.
bool GetFileExtension(const char* path, char* out, size_t outSize);
