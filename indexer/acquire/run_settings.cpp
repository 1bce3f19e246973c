/*
 * Stops a run early when the base URL or the output folder is missing, and logs the limits it will
 * work with; a failed check shows its message and then throws, so a caller's next step runs only
 * when the check passed.
 */
#include "indexer/acquire/run_settings.h"

#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/platform/index_failure.h"
#include "indexer/platform/win32_file_api.h"

void CheckBaseUrlSet() {
  if (g_Config.BaseURL[0] != '\0') return;
  MessageBox(nullptr,
             "No base URL specified. Please enter the base URL of your website\n"
             "or refer to the Help file for more information.",
             "No base URL specified");
  // The message box has to come first, since nothing after the throw is reached.
  throw IndexFailure{"No base URL specified for indexing", RUN_FAILED};
}

void CheckOutputFolder() {
  if (g_Config.OutDir[0] == '\0') {
    MessageBox(nullptr, "No output directory specified.\nPlease select a directory for indexer output.",
               "No output directory");
    throw IndexFailure{"No output directory specified for generating data files", RUN_FAILED};
  }
  // Tested after the empty case, so that an unset folder gets its own message. The folder is not
  // created here.
  if (!Win32FileApi::PathFileExists(g_Config.OutDir)) {
    MessageBox(nullptr,
               "Output directory specified can not be found.\n"
               "Please specify a directory that already exists.",
               "Output directory does not exist");
    throw IndexFailure{"Output directory does not exist", RUN_FAILED};
  }
}

void LogRunLimits() {
  if (g_Config.UseMaxWordsLimit) {
    LogPrintf(LOG_INIT, "Maximum number of words: %d", g_Config.MaxWordsLimit);
  }
  LogPrintf(LOG_INIT, "Maximum number of files: %d", g_Config.MaxPagesLimit);
  LogPrintf(LOG_INIT, "Maximum file size: %u", g_Config.MaxFileSizeLimit);
  LogMessage("Will scan files with extensions", LOG_INIT);
  // Goes through all slots instead of stopping at an empty one, as used slots may follow it.
  for (int32_t i = 0; i < kMaxScanExtensions; ++i) {
    const char* extension = g_Config.ScanExtensions[i].Extension;
    if (extension[0] != '\0') LogPrintf(LOG_INIT, "     %s", extension);
  }
}
