// The settings checks and settings log lines that spider and offline runs
// share. Each check shows its message box and throws the run's failure text.
#pragma once

// #BASEURL empty.
void CheckBaseUrlSet();
// #OUTDIR empty or not an existing folder.
void CheckOutputFolder();
// The run's limits and scan extensions (LOG_INIT): maximum words (when
// limited), files and file size, then "Will scan files with extensions" and
// one line per extension.
void LogRunLimits();
