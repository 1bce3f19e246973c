// Reader of the older configuration files (versions 2.1 and 3.0).
//
// Such a file begins with "__2_1" or "__3_0"; the rest of the first line is
// the first section header. Sections follow in one fixed order: a header
// line that holds the section's name ("[STARTDIR]"; matched without regard
// to the case of a-z) and then the section's value lines. A section whose
// name the current header does not hold is absent: it takes its default and
// the same header is tested for the next section. Lists (extensions, start
// points, skip pages, skip words) run up to a line that begins with '['.
// Only 8-bit files are read; lines end with LF or CR LF and are at most
// 4,365 bytes long. Settings the format does not carry keep their defaults.
#pragma once

// Reads a legacy file into g_Config (the caller has run ResetConfig). True
// when the file was read to its end; false when it could not be opened
// (nothing logged) or after the reason was logged (type 8 and 9).
bool ReadLegacyConfigFile(const char* path);
