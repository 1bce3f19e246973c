// A readable listing of the settings g_Config holds, one "#KEY:value" line
// per key in the reader's key order, with the sections' contents. Passwords
// are never shown: only whether one is set.
#pragma once

#include <cstdio>

void DumpConfig(FILE* out);
