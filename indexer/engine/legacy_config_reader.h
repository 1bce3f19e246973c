// Reader of the older configuration files (versions 2 and 3).
#pragma once

// Reads a legacy file into g_Config (the caller has run ResetConfig). True
// when the file was read; false after the reason was logged.
bool ReadLegacyConfigFile(const char* path);
