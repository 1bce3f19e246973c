/*
 * Defines the single shared run state and its reset to defaults.
 */
#include "indexer/core/index_run.h"

IndexRunFiles g_IndexRun;

void ResetIndexRun() { g_IndexRun = IndexRunFiles(); }
