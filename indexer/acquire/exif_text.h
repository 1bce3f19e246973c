// EXIF text: the "Key: value" lines that exiftool prints for an image or a
// media file become a small HTML page (title, author, description and
// keywords as META tags, the technical data as body text) that page
// indexing then indexes like any page.
//
// A key matches only at the start of a line, so "Title: " is never found
// inside "XPTitle: "; its value runs to the end of that line. Every value
// written into the page is escaped for HTML text and attributes (&, <, >
// and '"'), so no value can end a tag or an attribute early.
// Indexing thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest value taken from a line (longer values are cut).
constexpr size_t kExifValueLimit = 20000;

// The value of the first line of text that begins with key (key includes
// its ": ") into *value, cut at kExifValueLimit characters; its length, or 0
// when no line has the key or its value is empty.
size_t GetExifValue(const char* text, const char* key, std::string* value);

// Replaces the exiftool output in text (capacity bytes, zero-ended) with
// the page for a file of type FILETYPE_IMAGE or FILETYPE_MEDIA and stores
// its length in *length. Empties the current page's title, description and
// keywords first (the page's own META tags fill them again). Parts that do
// not fit below #MAXFILESIZE_LIMIT are left out with a warning naming name.
// Always true.
bool ParseExifOutput(char* text, size_t capacity, size_t* length, const char* name, int32_t type);
