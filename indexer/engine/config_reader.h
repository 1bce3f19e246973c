// Reader of .vcfg configuration files (versions 4 to 7) into g_Config.
#pragma once

#include <cstdio>

// Reads the file into g_Config (ResetConfig first), then gives its local
// paths '/' separators (NormalizeConfigFilePaths). True when the file was
// read; false after the reason was logged (type 8/9). A false result leaves
// the record partly filled: the caller must not run with it (the engine ends
// with exit code 3).
bool ReadConfigFile(const char* path);

// When the line begins with key (byte for byte, case-sensitive, over the
// key's whole length), the first character behind the key; otherwise null.
const char* MatchConfigKey(const char* line, const char* key);

struct ConfigKeyDef;
// Stores a number into the row's field by the row's bound rule (a refused
// value of a limit is logged and leaves the setting as it was).
void SetConfigInt(const ConfigKeyDef& key, const char* value);

// The three lines that report a file that failed to load: the path (type 8),
// the reason and the pointer to the documentation (type 9).
void LogConfigLoadFailure(const char* path, const char* message);

// Scrambling of stored passwords: each byte is combined by exclusive-or with
// one fixed byte. Scrambling and unscrambling are the same operation; a byte
// that unscrambles to 0 ends the text. The constant maps printable ASCII
// (0x20..0x7E) onto 0x20..0x7F, never onto 0, CR or LF, so every printable
// password survives a write and read in any of the three file encodings.
constexpr unsigned char kPasswordScrambleByte = 0x1F;
void ScramblePassword(char* text);
