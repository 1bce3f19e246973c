// The one failure type of the indexer: a failure that ends the indexing run.
// Whatever layer fails throws an IndexFailure; the run's thread catches it,
// logs its text followed by "Indexing failed" and ends the run with its
// status. (A file that is only refused is no failure: see PageRefused,
// acquire/file_scanning.h.)
#pragma once

#include <cstdint>

// How the failed run ends besides "Indexing failed".
enum RunFailureStatus : int32_t {
  RUN_FAILED = 0,         // the run's status is that of a failed run
  RUN_OUT_OF_MEMORY = 1,  // the run reports that memory ran out
};

struct IndexFailure {
  const char* text;  // the error line; a static text
  RunFailureStatus status;
};
