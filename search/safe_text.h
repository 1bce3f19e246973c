// Text from the index files made safe for the page it is written into:
// stored texts keep their character references, raw markup is escaped, and
// nothing a browser or an XML parser would trip over gets through.
#pragma once

#include <cstddef>
#include <string>

// Escapes raw < > " ' as numeric references and a '&' that starts no
// reference as "&#38;"; control bytes become blanks. In XML mode a named
// reference other than the five XML ones is escaped too, and with utf8 a
// byte that starts no valid UTF-8 sequence, or a character XML 1.0 cannot
// carry (U+FFFE, U+FFFF), becomes '?'.
std::string SafeMarkup(const char* text, bool xml, bool utf8);
// The same, appended to *out.
void AppendSafeMarkup(std::string* out, const char* text, bool xml, bool utf8);
// Length of the character reference at text ("&#123;", "&#x1F;", "&name;"),
// or 0 when text starts none.
size_t CharacterReferenceLength(const char* text);

// SafeMarkup for the current request (its XML mode and encoding).
std::string SafeIndexText(const char* text);
void AppendSafeIndexText(std::string* out, const char* text);

// Appends text of any length to the results buffer.
void AppendResultsText(const std::string& text);
