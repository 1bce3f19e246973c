// Character conversions shared by the OLE2 readers: single-byte code pages
// to wide characters, UTF-16LE units to wide characters, and wide text to
// UTF-8. None of them depends on the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::officedoc {

// The character of byte b in Windows-1252. The five bytes that code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code points of
// the same value.
wchar_t Windows1252ToWide(uint8_t b);

// count bytes through Windows-1252, one wide character each; a 0 byte gives a
// NUL character (all count characters are kept).
std::wstring AnsiToWide(const uint8_t* bytes, size_t count);

// count UTF-16LE units (2 * count bytes), one wide character each, up to the
// first NUL unit. Surrogates are kept as they are, paired or not.
std::wstring Utf16ToWide(const uint8_t* bytes, size_t count);

// count bytes of text in a Windows code page: 65001 is UTF-8 (malformed
// sequences give U+FFFD), 1252 uses the table above, any other number the
// system's conversion named "CP" and the number ("CP1251"). A code page the
// system does not know gives an empty text (so does code page 0). The text
// ends at the first NUL character.
std::wstring MultiByteToWide(const uint8_t* bytes, size_t count, uint32_t codePage);

// UTF-8 of wide text, written by this code and not by the C library: a
// high surrogate followed by a low one becomes the one character they encode;
// an unpaired surrogate and a value beyond U+10FFFF become U+FFFD.
std::string WideToUtf8(const std::wstring& text);

}  // namespace vesk::officedoc
