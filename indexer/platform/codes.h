// The code values that every part of the indexer shares: document types,
// skip reasons, engine statuses and commands, process exit codes, log message
// types and output platforms. The numbers travel through files, shared memory
// and exit statuses, so they never change.
//
// Note: the LOG_* names collide with the macros of <syslog.h>; the indexer
// never includes that header.
#pragma once

#include <cstdint>

// The type of a document; stored as a 32-bit code in every page record.
enum FileType : int32_t {
  FILETYPE_HTML = 0,
  FILETYPE_TEXT = 1,
  FILETYPE_UNKNOWN_TEXT = 2,
  FILETYPE_BINARY = 3,
  FILETYPE_DOC = 4,
  FILETYPE_PDF = 5,
  FILETYPE_PPT = 6,
  FILETYPE_XLS = 7,
  FILETYPE_WPD = 8,
  FILETYPE_SWF = 9,
  FILETYPE_RTF = 10,
  FILETYPE_DJVU = 11,
  FILETYPE_IMAGE = 12,
  FILETYPE_MP3 = 13,
  FILETYPE_DWF = 14,
  FILETYPE_OFFICE2007 = 15,
  FILETYPE_TORRENT = 16,
  FILETYPE_MHT = 17,
  FILETYPE_ZIP = 18,
  FILETYPE_MEDIA = 19,
  FILETYPE_PST = 20,
  FILETYPE_MBOX = 21,
  FILETYPE_DBX = 22,
  FILETYPE_MSF = 23,
  FILETYPE_ODT = 24,
  // 25 and 26 are not used.
  FILETYPE_UNSUPPORTED = 27,  // a MIME type that only the file name can resolve
  FILETYPE_FILENAME_ONLY = 28,
  FILETYPE_RECYCLE_BIN = 29,
  FILETYPE_PST_ATTACHMENT = 30,
  FILETYPE_MBOX_ATTACHMENT = 31,
  FILETYPE_DBX_ATTACHMENT = 32,
};

// Number of FileType codes (0 to 32); the size of the converter-support table.
constexpr int32_t kFileTypeCodeCount = 33;

// Why a page or file was skipped; selects the wording of its skip line.
enum SkipReason : int32_t {
  SKIP_NONE = 0,
  SKIP_PAGE_LIST = 1,
  SKIP_EXTENSION = 2,
  SKIP_DUPLICATE = 3,
  SKIP_MAX_FILE_SIZE = 4,
  // 5 is not used.
  SKIP_EXTERNAL_SITE = 6,
  SKIP_FILE_ATTRIBUTES = 7,
  SKIP_UNDERSCORE = 8,
  SKIP_PLUGIN_INPUT = 9,
  SKIP_PLUGIN_FAILED = 10,
  SKIP_OPEN_FAILED = 11,
  SKIP_IMAGE_TOO_SMALL = 12,
  SKIP_ROBOTS_TXT = 13,
  SKIP_PDF_PROTECTED = 14,
  SKIP_PST_READER_MISSING = 15,
  SKIP_CONTENT_FILTER = 16,
};

// The engine state published in the status block.
enum EngineStatus : uint32_t {
  STATUS_READY = 0,
  STATUS_INDEXING = 1,
  STATUS_SPIDERING = 2,
  STATUS_CONVERTING = 3,
  STATUS_WRITING_INDEX = 4,
  STATUS_CLEANUP = 5,
  STATUS_FREEING_MEMORY = 6,
  STATUS_STOPPING = 7,
  STATUS_FLUSHING = 9,
  STATUS_MERGING = 11,
  STATUS_PARTIAL = 13,
  STATUS_COMPLETED = 14,
  STATUS_OUT_OF_MEMORY = 15,
  STATUS_PAUSED = 16,
  STATUS_WAITING_QUIT = 17,
  STATUS_BUSY = 18,
  STATUS_DONE = 19,
  STATUS_FAILED = 20,
};

// The command word a front end writes into the status block.
enum EngineCommand : uint32_t {
  CMD_NONE = 0,
  CMD_PAUSE = 1,
  CMD_RESUME = 2,
  CMD_STOP = 3,
  CMD_QUIT = 4,
  CMD_START = 5,
  CMD_FINISH = 7,
  CMD_LOAD_PAGE_DATA = 8,
  CMD_DELETE_PAGES = 9,
};

// Process exit codes of the engine, and the outcome codes a run records in
// EngineExitCode without ending the process (several share a number).
enum ExitCode : int32_t {
  EXIT_OK = 0,
  EXIT_USAGE = 1,
  EXIT_CONFIG_FAILED = 3,
  EXIT_STATUS_ATTACH_FAILED = 4,
  EXIT_SHARED_MEMORY = 10,
  // Run outcomes.
  EXIT_OUT_OF_MEMORY = 1,
  EXIT_LIMIT_REACHED = 2,
  EXIT_NOTHING_TO_INDEX = 4,
  EXIT_FINALISE_FAILED = 5,
};

// The kind of a log message; carried by every log record and log-file line.
enum LogType : int32_t {
  LOG_INDEXED = 0,
  LOG_SKIPPED = 1,
  LOG_INIT = 2,
  LOG_FILEIO = 3,
  LOG_DOWNLOAD = 4,
  LOG_UPLOAD = 5,
  LOG_PLUGIN = 6,
  LOG_INFO = 7,
  LOG_ERROR = 8,
  LOG_WARNING = 9,
  LOG_MILESTONE = 10,
  LOG_QUEUE = 11,
  LOG_SUMMARY = 12,
  LOG_DEBUG = 13,
  LOG_THREAD = 14,
  LOG_FILTERED = 15,
  LOG_BROKEN = 16,
};

// The search platform a run writes its index for (#OUTPUT).
enum OutputPlatform : int32_t {
  OUTPUT_PHP = 0,
  OUTPUT_ASP = 1,
  OUTPUT_JS = 2,
  OUTPUT_CGI = 3,
};
