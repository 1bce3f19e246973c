// Loading the engine's configuration file with the bookkeeping
// around it (converter detection, debug logging, the settings checksum).
#pragma once

// Resets the converter settings, detects the converters and reads the file
// into g_Config. A file that cannot be read ends the process with exit code
// 3 (the reader has logged why). Returns true.
bool LoadConfig(const char* path);

// Writes g_Config to path (WriteConfigFile); when the file was written, logs
// "Config file saved: PATH" and stores the settings checksum. Returns whether
// the file was written; a failure leaves an old file at path untouched.
bool SaveConfig(const char* path);

// Stores the checksum of the whole settings record in g_ConfigChecksum.
void StoreConfigChecksum();
