// File-type mapping (MIME types, extensions, display names) and the table of
// installed converters.
//
// Plain functions without state, apart from FileTypeSupport and its pending
// support probe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/platform/codes.h"

// One byte per FileType code: 1 when the converter for that type is
// installed. Plugin detection clears and fills it; AddUnsupportedExtension
// clears a type's byte.
extern uint8_t FileTypeSupport[kFileTypeCodeCount];

// Type of a Content-Type text ("text/html; charset=utf-8"). Comparisons
// ignore case. Null, empty or unknown texts give FILETYPE_UNKNOWN_TEXT (2);
// types that only a file name's extension can resolve give
// FILETYPE_UNSUPPORTED (27). The caller's text is not changed.
FileType GetFileTypeFromMime(const char* mime);

// Type of an extension with its leading dot (".htm"), compared without
// regard to case. Null, empty, dot-less or unknown extensions give
// FILETYPE_UNKNOWN_TEXT (2).
FileType GetFileTypeFromExtension(const char* extension);

// True for the e-mail archive types 20 to 23.
bool IsEmailArchiveType(int32_t type);

// Writes the display name of a type ("HTML text") into buffer (at least
// kFileTypeNameSize bytes). True for 0 to 18, 20, 21 and 28; any other code
// writes "Unknown" and gives false. A null buffer gives false.
constexpr size_t kFileTypeNameSize = 28;
bool GetFileTypeName(int32_t type, char* buffer);

// True for FILETYPE_MP3 and FILETYPE_ZIP (built-in readers), else the type's FileTypeSupport
// byte. Codes outside 0 to 32 give false. A type with a pending support probe
// is probed first (once, whichever thread asks first; the others wait).
bool IsFileTypeSupported(int32_t type);

// A converter that must be started to know whether it works is started only
// when a run first asks about its type: probe returns whether the type is
// supported and fills in what its converter needs. One type at a time has a
// probe; a null probe (or type -1) drops a pending one. Set up while no
// other thread asks.
void SetFileTypeSupportProbe(int32_t type, bool (*probe)());

// Writes the usual extension of a converted type (".doc", ".pdf", ".ppt",
// ".xls", ".wpd", ".swf", ".rtf", ".djvu", ".mp3", ".dwf") into buffer (at
// least 6 bytes). Any other type, or a null buffer, gives false and writes
// nothing.
bool GetDefaultExtension(int32_t type, char* buffer);
