// The converter (plugin) settings of IndexerConfig: defaults, the reader of
// their configuration lines and the writer of their block.
#pragma once

#include <cstdio>

class ConfigLineReader;

// Sets every converter setting to its default (PDF password emptied).
void ResetPluginSettings();

// Handles one configuration line that no other key took. May read one more
// line (the PDF password). True when the line held a converter key; other
// lines are ignored (false).
bool ReadPluginSetting(ConfigLineReader& reader, const char* line);

// Writes the converter block of a configuration file (lines end with LF).
void WritePluginSettings(FILE* file);
// The same block for display: the PDF password line becomes a note that a
// password is set, so that the password itself is never shown.
void WritePluginSettingsForDisplay(FILE* file);
