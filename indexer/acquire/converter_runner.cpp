/*
 * Turns a binary document into text, mostly by running an external converter as a child process.
 * ConvertToText checks that the input opens, finds the row for its type and calls RunCase, which
 * clears old output, dispatches to the type's function and logs the outcome. Most of those
 * functions build an argument list, run it through RunPluginCommand and translate the exit code by
 * table into g_ErrorText, which RunCase reads back. MP3 and BitTorrent files are read in-process
 * into the shared text buffer instead. InitPluginSupport has to run first, because it fills in the
 * program paths.
 */
#include "indexer/acquire/converter_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "indexer/acquire/file_scanning.h"
#include "indexer/acquire/filters.h"
#include "indexer/acquire/mp3_reader.h"
#include "indexer/acquire/thumbnails.h"
#include "indexer/acquire/torrent_reader.h"
#include "indexer/core/index_setup.h"
#include "indexer/core/page_records.h"
#include "indexer/engine/config_lists.h"
#include "indexer/engine/engine_state.h"
#include "indexer/engine/index_statistics.h"
#include "indexer/engine/indexer_config.h"
#include "indexer/engine/logging.h"
#include "indexer/engine/run_hooks.h"
#include "indexer/platform/file_types.h"
#include "indexer/platform/url_path.h"

namespace {

constexpr size_t kErrorTextSize = 2200;
// Text of the latest failure or warning, shared by the functions below and cut to fit by
// vsnprintf. An empty text means that no detail is known. There is no lock, so conversions must
// not run at the same time.
char g_ErrorText[kErrorTextSize];

// The converters of the plugins folder and their paths (empty: not found).
struct ConverterProgram {
  const char* name;
  std::string path;
};
// The order is fixed: other code addresses pdftotext as entry 0, swf2html as entry 4 and wpd2text
// as entry 8. New programs belong at the end.
ConverterProgram g_Programs[] = {
    {"pdftotext", {}}, {"odt2txt", {}}, {"pennmoor", {}}, {"exiftool", {}}, {"swf2html", {}},
    {"druvel", {}},    {"slankor", {}}, {"gralix", {}},   {"wpd2text", {}},
};

// The reference points into g_Programs, so its content changes when InitPluginSupport or ProbeWpd
// sets a path. An unknown name gives the same empty string as a program that was not found.
const std::string& ProgramPath(const char* name) {
  for (const ConverterProgram& program : g_Programs) {
    if (std::strcmp(program.name, name) == 0) return program.path;
  }
  static const std::string none;
  return none;
}

void SetErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_ErrorText, sizeof g_ErrorText, format, args);
  va_end(args);
}

// What an exit code of one converter means: its text (formatted with the
// input path, the output path or the code, by `argument`), and whether it
// marks a PDF whose security settings forbid extraction.
enum class TextArgument { kNone, kInput, kOutput, kCode };
// One row of an exit code table. The text is used as a printf format, so `argument` has to agree
// with it: %s for kInput and kOutput, %d for kCode, and no placeholder for kNone.
struct ExitText {
  int32_t code;  // 0: the default for every code not listed
  const char* text;
  TextArgument argument;
  bool pdfProtected;
};

// An exact match wins wherever the default row stands. With kPdfExits, code 3 picks the protection
// text, while code 99 matches nothing and falls to the row with code 0.
void SetExitText(const ExitText* table, size_t count, int32_t code, const char* input,
                 const char* output) {
  const ExitText* chosen = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code == code) {
      chosen = &table[i];
      break;
    }
    if (table[i].code == 0) chosen = &table[i];
  }
  // A table without a default row, such as kDocExits, sets no text for an unlisted code; RunCase
  // then logs its general "Failed to scan" line.
  if (chosen == nullptr) return;
  // The formats come from tables, so the compiler cannot check them against these arguments. A
  // text without an argument is printed through "%s", which keeps a percent sign in it harmless.
  switch (chosen->argument) {
    case TextArgument::kNone: SetErrorText("%s", chosen->text); break;
    case TextArgument::kInput: SetErrorText(chosen->text, input); break;
    case TextArgument::kOutput: SetErrorText(chosen->text, output); break;
    case TextArgument::kCode: SetErrorText(chosen->text, code); break;
  }
  if (chosen->pdfProtected) SetSkipReason(SKIP_PDF_PROTECTED);
}

// The table is taken by reference to an array so that N, its row count, is deduced and cannot
// disagree with it.
template <size_t N>
bool Finish(bool ran, int32_t code, const ExitText (&table)[N], const char* input,
            const char* output) {
  // RunPluginCommand has already set the text for a program that did not exit normally; looking up
  // the code here would replace it.
  if (!ran) return false;
  if (code == 0) return true;
  SetExitText(table, N, code, input, output);
  return false;
}

constexpr TextArgument kIn = TextArgument::kInput;
constexpr TextArgument kOut = TextArgument::kOutput;
constexpr TextArgument kCode = TextArgument::kCode;
constexpr TextArgument kNoArg = TextArgument::kNone;

const ExitText kDocExits[] = {
    {1, "Could not open DOC file (error reading from: %s)", kIn, false},
    {2, "Could not open DOC file (error reading from: %s)", kIn, false},
    {3, "Error processing DOC file", kNoArg, false},
    {4, "File is password protected", kNoArg, false},
};
// Code 3 is the one row in these tables that also sets a skip reason, so protected files can be
// told apart from broken ones.
const ExitText kPdfExits[] = {
    {1, "Failed to read or parse PDF file", kNoArg, false},
    {2, "Failed to write output file %s", kOut, false},
    {3,
     "This file is protected by Acrobat Security settings which prohibit content from being "
     "extracted.",
     kNoArg, true},
    {0, "Error while converting PDF file. Exit code: %d", kCode, false},
};
const ExitText kPptExits[] = {
    {1, "Could not open PPT file (error reading from: %s)", kIn, false},
    {2, "Could not open PPT file (error reading from: %s)", kIn, false},
    {3, "Could not recognise PPT file format", kNoArg, false},
    {4, "OLE object error", kNoArg, false},
    {5, "File may be corrupted", kNoArg, false},
    {6, "Unknown error", kNoArg, false},
    {7, "PPT file created with PowerPoint 2007 is not currently supported", kNoArg, false},
    {8, "PPT file appears to be corrupted. Root list is empty.", kNoArg, false},
    {9, "PPT file appears to be corrupted. Root list is invalid.", kNoArg, false},
    {0, "Error while converting PPT file. Exit code: %d", kCode, false},
};
const ExitText kXlsExits[] = {
    {1, "Could not recognise XLS file format. File may be password protected.", kNoArg, false},
    {0, "Failed to convert XLS file due to format or read error. Exit code: %d", kCode, false},
};
const ExitText kWpdExits[] = {
    {1, "Could not open WPD file (error reading from: %s)", kIn, false},
    {2, "Could not open WPD file (error reading from: %s)", kIn, false},
    {3, "Could not recognise WPD file format", kNoArg, false},
    {0, "Error while converting WPD file. Exit code: %d", kCode, false},
};
const ExitText kSwfExits[] = {
    {1, "Could not open SWF file (error reading from: %s)", kIn, false},
    {2, "Could not open SWF file (error reading from: %s)", kIn, false},
    {3, "Could not recognise SWF file format", kNoArg, false},
};
const ExitText kOfficeExits[] = {
    {1, "Could not open Office 2007 file (error reading from: %s)", kIn, false},
    {2, "Unable to write temporary files required (%s)", kIn, false},
    {3, "Could not recognise Office 2007 file format", kNoArg, false},
    {0, "Error while converting Office 2007 file (error code: %d)", kCode, false},
};
const ExitText kOpenDocumentExits[] = {
    {1, "Could not open OpenDocument file (error reading from: %s)", kIn, false},
    {2, "Unable to write temporary files required (%s)", kIn, false},
    {3, "Could not recognise OpenDocument file format", kNoArg, false},
    {0, "Error while converting OpenDocument file (error code: %d)", kCode, false},
};

// Runs program with the input and output arguments in the given order
// ("in", "out") and maps its exit code through table.
template <size_t N>
bool RunInOut(const char* program, const char* input, const char* output,
              const ExitText (&table)[N]) {
  // Stays 0 when the program does not exit normally, which is why Finish looks at `ran` before the
  // code.
  int32_t code = 0;
  bool ran = RunPluginCommand({ProgramPath(program), FileArgument(input), FileArgument(output)},
                              output, nullptr, &code);
  return Finish(ran, code, table, input, output);
}

// The output of a run that exited 0: none at all is an empty output ("no
// text"); one of #MAXFILESIZE_LIMIT bytes or more is refused before anything
// reads it.
bool CheckOutput(const char* output) {
  struct stat info;
  if (stat(output, &info) != 0) {
    // Leaves an empty file where the converter wrote none, so a later reader finds a file to open.
    // A failure to create it is not reported.
    int file = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
    return true;
  }
  // A file of exactly the limit is refused too: with a limit of 1000, 999 bytes pass and 1000 do
  // not. RunPluginCommand watches the size during the run; this looks at the finished file.
  if (static_cast<uint64_t>(info.st_size) >= g_Config.MaxFileSizeLimit) {
    SetErrorText("Converter output exceeds the maximum file size limit of %u bytes (check "
                 "configuration settings)",
                 g_Config.MaxFileSizeLimit);
    SetSkipReason(SKIP_MAX_FILE_SIZE);
    return false;
  }
  return true;
}

// The built-in readers of MP3 and BitTorrent files write their page into
// the text buffer (#MAXFILESIZE_LIMIT bytes of it). The MP3 reader's
// result: below 1000 success (1 to 3 with a warning).
bool Mp3Result(int32_t result, const char* name) {
  // Negative results take the error path as well and end in its default text.
  if (result >= 0 && result < 1000) {
    static const char* const kWarnings[] = {nullptr, "Could not find meta information.",
                                            "Could not find technical data.",
                                            "Could not find meta and technical information."};
    // The text is set although the result is a success; RunCase logs it as a warning. Results 0
    // and 4 to 999 leave it empty.
    if (result >= 1 && result <= 3) SetErrorText("%s", kWarnings[result]);
    return true;
  }
  switch (result) {
    case 2001: SetErrorText("Failed to allocate memory for plugin"); break;
    case 2002: SetErrorText("Unrecognized file type"); break;
    case 5001: SetErrorText("Failed to open file for reading (Error reading from: %s)", name); break;
    case 5002: SetErrorText("Invalid or corrupted MP3 file (Cannot locate file header)"); break;
    case 5003: SetErrorText("Invalid or corrupted MP3 file (Cannot find any audio frame)"); break;
    case 5004: SetErrorText("Incomplete MP3 file (Cannot read full file data)"); break;
    case 5005: SetErrorText("Invalid or corrupted MP3 file (Cannot get file statistics)"); break;
    default: SetErrorText("Plugin incompatibility error"); break;
  }
  return false;
}

bool ConvertMp3File(const char* input, const char* name) {
  // Without a text buffer there is nowhere to put the page. No text is set, so the failure is
  // logged in general terms.
  if (g_IndexSetup.textBuffer == nullptr) return false;
  int32_t result = Mp3ToHtml(input, g_Config.PluginMp3Meta != 0, g_Config.PluginMp3Technical != 0,
                             g_IndexSetup.textBuffer, g_Config.MaxFileSizeLimit);
  return Mp3Result(result, name);
}

bool ConvertTorrentFile(const char* input, const char* name) {
  if (g_IndexSetup.textBuffer == nullptr) return false;
  int32_t result = TorrentToHtml(input, g_IndexSetup.textBuffer, g_Config.MaxFileSizeLimit);
  // Everything up to and including 10000 is a success. Of the higher values, three have their own
  // text and the rest, 10001 for example, are reported by number.
  if (result <= 10000) return true;
  switch (result) {
    case 10002: SetErrorText("Failed to call torrent plugin (%s)", name); break;
    case 10003: SetErrorText("File I/O error (%s)", name); break;
    case 10004: SetErrorText("File format error"); break;
    default: SetErrorText("Error while converting Torrent file (error code: %d)", result); break;
  }
  return false;
}

// Types read by a built-in reader rather than a program.
bool IsBuiltInReaderType(int32_t type) {
  return type == FILETYPE_MP3 || type == FILETYPE_TORRENT;
}

// `output` is a file path for the external programs; the two in-process readers get `name`
// instead, which they need only for their messages.
bool RunDispatch(int32_t type, const char* input, const char* output, const char* name) {
  switch (type) {
    case FILETYPE_DOC: return ConvertDocFile(input, output);
    case FILETYPE_PDF: return ConvertPdfFile(input, output);
    case FILETYPE_PPT: return ConvertPptFile(input, output);
    case FILETYPE_XLS: return ConvertXlsFile(input, output);
    case FILETYPE_WPD: return ConvertWpdFile(input, output);
    case FILETYPE_SWF: return ConvertSwfFile(input, output);
    case FILETYPE_IMAGE:
    case FILETYPE_MEDIA: return RunExifTool(input, output);
    case FILETYPE_MP3: return ConvertMp3File(input, name);
    case FILETYPE_OFFICE2007: return ConvertOffice2007File(input, output);
    case FILETYPE_TORRENT: return ConvertTorrentFile(input, name);
    case FILETYPE_ODT: return ConvertOpenDocumentFile(input, output);
    // No converter on this platform: success without output.
    case FILETYPE_RTF:
    case FILETYPE_DJVU:
    case FILETYPE_DWF:
    case FILETYPE_MHT:
    // RunCase has removed any earlier output by now, so CheckOutput finds no file for these types
    // and creates an empty one.
    default: return true;
  }
}

// One row per supported type. `start` is a printf format with exactly one %s, for the document's
// name, and `label` goes into the bracketed prefix of error and warning lines.
struct TypeCase {
  int32_t type;
  const char* start;  // the start message
  const char* label;
};
const TypeCase kTypeCases[] = {
    {FILETYPE_DOC, "Processing DOC file %s", "DOC"},
    {FILETYPE_PDF, "Processing PDF file %s", "PDF"},
    {FILETYPE_PPT, "Processing PPT file %s", "PPT"},
    {FILETYPE_XLS, "Processing XLS file %s", "XLS"},
    {FILETYPE_WPD, "Processing WPD file %s", "WPD"},
    {FILETYPE_SWF, "Processing SWF file %s", "SWF"},
    {FILETYPE_RTF, "Processing RTF file %s", "RTF"},
    {FILETYPE_DJVU, "Processing DjVu file %s", "DjVu"},
    {FILETYPE_IMAGE, "Processing image file %s", "Image"},
    {FILETYPE_MP3, "Processing MP3 file %s", "MP3"},
    {FILETYPE_DWF, "Processing DWF file %s", "DWF"},
    {FILETYPE_OFFICE2007, "Processing Office 2007 file %s", "Office 2007"},
    {FILETYPE_TORRENT, "Processing BitTorrent file %s", "Torrent"},
    {FILETYPE_MHT, "Processing MHT file %s", "MHT"},
    {FILETYPE_MEDIA, "Processing media file %s", "Media"},
    {FILETYPE_ODT, "Processing OpenDocument file %s", "OpenDocument"},
};

// Null for a type without a row, which ConvertToText reports as an unrecognized file type. A type
// added to RunDispatch therefore needs a row here as well.
const TypeCase* FindTypeCase(int32_t type) {
  for (const TypeCase& entry : kTypeCases) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

// Types whose converter is asked only when its meta-data or technical-data
// flag is on.
bool FlagsAllowConversion(int32_t type) {
  switch (type) {
    case FILETYPE_IMAGE:
    case FILETYPE_MEDIA: return g_Config.PluginImageMeta || g_Config.PluginImageTechnical;
    case FILETYPE_MP3: return g_Config.PluginMp3Meta || g_Config.PluginMp3Technical;
    case FILETYPE_DWF: return g_Config.PluginDwfMeta || g_Config.PluginDwfTechnical;
    default: return true;
  }
}

// One case of the dispatch: start message, runner, and the failure or
// warning line with the case's label.
bool RunCase(const TypeCase& entry, const char* input, const char* output, const char* name) {
  LogPrintf(LOG_PLUGIN, entry.start, name);
  // Switched off by configuration: the caller gets false, but no error line is logged.
  if (!FlagsAllowConversion(entry.type)) return false;
  // Cleared for each attempt, so that text left by a failed DOC attempt is not logged again for
  // the Office 2007 retry.
  g_ErrorText[0] = '\0';
  // The output path may still hold the text of an earlier document. If it stayed, a converter that
  // exits with 0 but writes nothing would pass that text off as its own. A file that is already
  // absent (ENOENT) is fine. The in-process readers do not write to this path.
  if (!IsBuiltInReaderType(entry.type) && unlink(output) != 0 && errno != ENOENT) {
    SetErrorText("Could not remove the previous converter output %s (%s)", output,
                 std::strerror(errno));
    LogPrintf(LOG_ERROR, "[%s plugin error] %s (%s)", entry.label, g_ErrorText, name);
    return false;
  }
  bool ok = RunDispatch(entry.type, input, output, name);
  // A size failure found here turns a successful run into a failed one and supplies its error
  // text.
  if (ok && !IsBuiltInReaderType(entry.type)) ok = CheckOutput(output);
  // The log line for images and media adds that only the file name is indexed.
  const bool byName = entry.type == FILETYPE_IMAGE || entry.type == FILETYPE_MEDIA;
  const char* tail = byName ? ". Only filename is indexed." : "";
  if (!ok) {
    if (g_ErrorText[0] != '\0') {
      LogPrintf(LOG_ERROR, "[%s plugin error] %s (%s)%s", entry.label, g_ErrorText, name, tail);
    } else {
      LogPrintf(LOG_ERROR, "[%s plugin error] Failed to scan %s%s", entry.label, name, tail);
    }
    return false;
  }
  // A success can still carry a text, as Mp3Result does for results 1 to 3. Other types with a
  // leftover text stay quiet.
  if (g_ErrorText[0] != '\0' &&
      (byName || entry.type == FILETYPE_DWF || entry.type == FILETYPE_MP3)) {
    LogPrintf(LOG_WARNING, "[%s plugin warning] %s (%s)", entry.label, g_ErrorText, name);
  }
  if (entry.type == FILETYPE_PPT) LogPrintf(LOG_PLUGIN, "Finished PPT file %s", name);
  return true;
}

// The command as the log shows it: arguments with blanks or quotes are
// quoted.
std::string CommandText(const std::vector<std::string>& argv) {
  // For reading only: quotes inside an argument are not escaped, and the program is started from
  // the vector itself, so this quoting has no effect on the run.
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    if (arg.find_first_of(" \t\"'") != std::string::npos) {
      text += '"';
      text += arg;
      text += '"';
    } else {
      text += arg;
    }
  }
  return text;
}

}  // namespace

// Points at the shared buffer, so the text is valid only until the next conversion; copy it to
// keep it. It is empty when there was neither an error nor a warning.
const char* ConverterErrorText() { return g_ErrorText; }

std::string ConverterProgramPath(const char* name) { return ProgramPath(name); }

int64_t ConverterTimeLimitMs() {
  // A configured limit needs both the switch and a positive value. With the switch on and a value
  // of 0, the default applies rather than no limit or an instant stop.
  if (g_Config.PluginUseTimeout && g_Config.PluginTimeoutValue > 0) {
    return g_Config.PluginTimeoutValue;
  }
  return kDefaultConverterTimeLimitMs;
}

// Runs one converter under the configured time and size limits. True means only that the program
// exited by itself, whatever its code; the caller has to judge the code. In the other cases
// g_ErrorText gets the reason and exitCode is left untouched.
bool RunPluginCommand(const std::vector<std::string>& argv, const char* output,
                      const char* stdoutPath, int32_t* exitCode) {
  ChildRunOptions options;
  options.stdoutPath = stdoutPath;
  // The file being written is watched during the run, so a converter with runaway output is
  // stopped before it has finished.
  options.watchedPath = output;
  options.maxWatchedBytes = g_Config.MaxFileSizeLimit;
  options.timeLimitMs = ConverterTimeLimitMs();
  ChildResult result = RunChildProcess(argv, options);
  switch (result.end) {
    case ChildEnd::kExited:
      if (exitCode != nullptr) *exitCode = result.code;
      return true;
    case ChildEnd::kNotStarted:
      // Here result.code holds an errno value, in the next case a signal number; only after a
      // normal exit is it the program's own code.
      SetErrorText("Failed to start plugin program %s (%s)", argv.empty() ? "" : argv[0].c_str(),
                   std::strerror(result.code));
      return false;
    case ChildEnd::kSignaled:
      SetErrorText("Plugin program was ended by signal %d (%s)", result.code,
                   strsignal(result.code));
      return false;
    case ChildEnd::kTimedOut:
      SetErrorText("Plugin program did not finish within %lld ms and was stopped (time limit: "
                   "#PLUGINTIMEOUTVALUE)",
                   static_cast<long long>(options.timeLimitMs));
      return false;
    case ChildEnd::kTooLarge:
      SetErrorText("Converter output exceeds the maximum file size limit of %u bytes (check "
                   "configuration settings)",
                   g_Config.MaxFileSizeLimit);
      // The same skip reason as in CheckOutput, so both ways of exceeding the limit look alike to
      // the caller.
      SetSkipReason(SKIP_MAX_FILE_SIZE);
      return false;
  }
  return false;
}

bool ConvertDocFile(const char* input, const char* output) {
  return RunInOut("druvel", input, output, kDocExits);
}

// Builds its argument list by hand instead of using RunInOut, because the same list is logged
// before the run.
bool ConvertPptFile(const char* input, const char* output) {
  std::vector<std::string> argv = {ProgramPath("slankor"), FileArgument(input),
                                   FileArgument(output)};
  LogPrintf(LOG_PLUGIN, "About to send command %s", CommandText(argv).c_str());
  int32_t code = 0;
  bool ran = RunPluginCommand(argv, output, nullptr, &code);
  return Finish(ran, code, kPptExits, input, output);
}

bool ConvertXlsFile(const char* input, const char* output) {
  return RunInOut("gralix", input, output, kXlsExits);
}

// Options have to come before the two file names. With meta data on and method 1, and no password
// set, the arguments are -htmlmeta -enc UTF-8 -raw, input, output.
bool ConvertPdfFile(const char* input, const char* output) {
  std::vector<std::string> argv = {ProgramPath("pdftotext")};
  if (g_Config.PluginPdfMeta) argv.push_back("-htmlmeta");
  // The password is an argument of its own and never part of a logged text.
  if (g_Config.PluginPdfUsePassword && g_Config.PluginPdfPassword[0] != '\0') {
    argv.push_back("-opw");
    argv.push_back(g_Config.PluginPdfPassword);
  }
  argv.push_back("-enc");
  argv.push_back("UTF-8");
  // Method 1 asks for raw order, method 2 adds no option and keeps the program's default, and any
  // other value gives -layout.
  if (g_Config.PluginPdfMethod == 1) {
    argv.push_back("-raw");
  } else if (g_Config.PluginPdfMethod != 2) {
    argv.push_back("-layout");
  }
  argv.push_back(FileArgument(input));
  argv.push_back(FileArgument(output));
  int32_t code = 0;
  bool ran = RunPluginCommand(argv, output, nullptr, &code);
  return Finish(ran, code, kPdfExits, input, output);
}

bool ConvertWpdFile(const char* input, const char* output) {
  // The return value is not needed; the call is made for its side effect. If the probe has not
  // succeeded, the program path is still empty.
  IsFileTypeSupported(FILETYPE_WPD);  // wpd2text's path is known once probed
  int32_t code = 0;
  // The program writes to standard output, so `output` is passed twice: as the file whose size is
  // watched and as the target of the redirection.
  bool ran = RunPluginCommand({ProgramPath("wpd2text"), FileArgument(input)}, output, output, &code);
  return Finish(ran, code, kWpdExits, input, output);
}

bool ConvertSwfFile(const char* input, const char* output) {
  int32_t code = 0;
  // This program takes the output, behind -o, ahead of the input.
  bool ran = RunPluginCommand({ProgramPath("swf2html"), "-o", FileArgument(output),
                               FileArgument(input)},
                              output, nullptr, &code);
  return Finish(ran, code, kSwfExits, input, output);
}

bool ConvertOffice2007File(const char* input, const char* output) {
  // The letters are appended to a single dash: both settings on give "-is", and both off leave a
  // lone "-", which is still passed as the last argument.
  std::string flags = "-";
  if (g_Config.PluginOfficeMeta) flags += 'i';
  if (g_Config.PluginOfficeTextOnly) flags += 's';
  int32_t code = 0;
  bool ran = RunPluginCommand(
      {ProgramPath("pennmoor"), FileArgument(input), FileArgument(output), flags}, output, nullptr,
      &code);
  return Finish(ran, code, kOfficeExits, input, output);
}

bool ConvertOpenDocumentFile(const char* input, const char* output) {
  int32_t code = 0;
  // The output path is joined to its option and so is not an argument of its own; only the input
  // goes through FileArgument.
  bool ran = RunPluginCommand({ProgramPath("odt2txt"), "--encoding=UTF-8",
                               std::string("--output=") + output, FileArgument(input)},
                              output, nullptr, &code);
  return Finish(ran, code, kOpenDocumentExits, input, output);
}

// False only when the program did not exit by itself: not started, ended by a signal, timed out or
// stopped for too much output. The exit code is fetched but ignored.
bool RunExifTool(const char* input, const char* output) {
  int32_t code = 0;
  // Every exit code counts as success: exiftool reports what it could read.
  return RunPluginCommand({ProgramPath("exiftool"), FileArgument(input)}, output, output, &code);
}

// Entry point for one document. `input` is the file that is read, while `name` is what logs and
// status show and what the retry takes the extension from; a null `name` falls back to `input`.
bool ConvertToText(const char* input, const char* output, const char* name, int32_t type) {
  if (name == nullptr) name = input;
  int32_t error = 0;
  // Opened here first, so that a locked or unreadable file is reported as such instead of by a
  // converter's vaguer exit code.
  FileHandle file =
      CreateFileWithRetry(input, GENERIC_READ, 0, nullptr, 3, 0x80, nullptr, &error);
  if (file == INVALID_HANDLE_VALUE) {
    if (error == kErrorSharingViolation || error == kErrorLockViolation) {
      LogPrintf(LOG_ERROR,
                "Error: File has been locked by external application. Could not open file: %s",
                name);
    } else {
      LogNamedSystemError("Failed to read plugin supported binary file: %s (Error: %s)", name,
                          error, LOG_ERROR);
    }
    SetSkipReason(SKIP_OPEN_FAILED);
    return false;
  }
  // Counted before conversion starts, so a document that is tried a second time as Office 2007
  // adds its size only once.
  g_Stats.bytesScanned += Win32FileApi::GetFileSize(file);
  // The handle is closed before the converter starts, since that program opens the file itself.
  Win32FileApi::CloseHandle(file);

  SetStatus(0, STATUS_CONVERTING, name);
  // RunCase clears the text too, but not when the type has no row or its flags are off; without
  // this, the previous document's text would remain.
  g_ErrorText[0] = '\0';
  const TypeCase* entry = FindTypeCase(type);
  if (entry == nullptr) {
    LogPrintf(LOG_ERROR, "Error: Could not recognize file type %s (File not indexed)", name);
    return false;
  }
  bool ok = RunCase(*entry, input, output, name);
  // A document can be labelled as DOC while its name says otherwise. If report.docx arrives as
  // FILETYPE_DOC and that conversion fails, its extension leads to a second attempt with the
  // Office 2007 converter. The first failure has already been logged by then, and the result of
  // the second attempt is returned.
  if (!ok && type == FILETYPE_DOC) {
    char extension[kUrlExtensionSize];
    if (GetUrlExtension(name, extension, sizeof extension) &&
        GetFileTypeFromExtension(extension) == FILETYPE_OFFICE2007) {
      LogPrintf(LOG_PLUGIN,
                "Re-trying file as Office 2000 file in case of incorrect file type specified (%s)",
                name);
      ok = RunCase(*FindTypeCase(FILETYPE_OFFICE2007), input, output, name);
    }
  }
  return ok;
}

namespace {

// wpd2text as found on the search path by InitPluginSupport.
std::string g_WpdCandidate;

// Starts wpd2text without arguments (its usage text goes to /dev/null): it
// counts when it ran and did not end with 127 (a wrapper whose program is
// missing).
bool ProbeWpd() {
  ChildRunOptions options;
  // Ten seconds, separate from the configured plugin limit, so a program that hangs holds up the
  // run only briefly.
  options.timeLimitMs = 10000;
  ChildResult probe = RunChildProcess({g_WpdCandidate}, options);
  // Other nonzero codes are accepted, because a program started without arguments may well end
  // with a usage error such as 1 or 2.
  if (probe.end != ChildEnd::kExited || probe.code == 127) return false;
  // Entry 8 is wpd2text. Its path stays empty until this point, so ConvertWpdFile depends on the
  // probe having run.
  g_Programs[8].path = g_WpdCandidate;
  LogMessage("Plugin for WPD files found. WPD file support enabled.", LOG_DEBUG);
  return true;
}

}  // namespace

// Finds out which converters are installed and records it in the program paths, the
// FileTypeSupport table and the list of unsupported extensions. Paths and table are reset first,
// so what an earlier call found does not linger there.
void InitPluginSupport() {
  LogMessage("Enabling plugins", LOG_INIT);
  for (ConverterProgram& program : g_Programs) {
    program.path.clear();
    // This one is looked up on the search path below, not in the plugins folder.
    if (std::strcmp(program.name, "wpd2text") == 0) continue;
    program.path = std::string(ProgramFolder) + "/plugins/" + program.name;
  }
  // Must come before the checks below, which only ever set entries to 1.
  std::memset(FileTypeSupport, 0, sizeof FileTypeSupport);
  SetThumbnailResolver(ResolveThumbnail);

  // wpd2text is found on the search path and counts only when it starts;
  // it is started when a run first asks about WPD files (ProbeWpd).
  g_WpdCandidate = FindProgramOnPath("wpd2text");
  // With no candidate there is nothing to start, so no probe is installed. ProbeWpd takes no
  // arguments and reads the candidate from g_WpdCandidate, which therefore has to be set first.
  SetFileTypeSupportProbe(FILETYPE_WPD, g_WpdCandidate.empty() ? nullptr : ProbeWpd);

  auto found = [](const char* name) {
    const std::string& path = ProgramPath(name);
    return !path.empty() && Win32FileApi::PathFileExists(path.c_str());
  };
  // Registers the extensions as unsupported and empties the program's path, so that ProgramPath
  // returns an empty string for it from then on.
  auto missing = [](const char* name, std::initializer_list<const char*> extensions,
                    int32_t type) {
    for (const char* extension : extensions) AddUnsupportedExtension(extension, type);
    for (ConverterProgram& program : g_Programs) {
      if (std::strcmp(program.name, name) == 0) program.path.clear();
    }
  };

  if (found("odt2txt")) {
    FileTypeSupport[FILETYPE_ODT] = 1;
    LogMessage("Plugin for OpenDocument Text files found. ODT file support enabled.", LOG_DEBUG);
  } else {
    missing("odt2txt", {".odt", ".sxw", ".ods", ".odp"}, FILETYPE_ODT);
  }
  if (found("pennmoor")) {
    FileTypeSupport[FILETYPE_OFFICE2007] = 1;
    LogMessage("Plugin for Office 2007 files found. DOCX, XLSX, and PPTX file support enabled.",
               LOG_DEBUG);
  } else {
    // The message shows the path that was tried, so it has to be logged before missing() clears
    // that path.
    LogPrintf(LOG_INIT, "Plugin for Office 2007 (%s) files not found",
              ProgramPath("pennmoor").c_str());
    missing("pennmoor", {".docx", ".xlsx", ".pptx", ".ppsx"}, FILETYPE_OFFICE2007);
  }
  // One program serves two types, so its absence is recorded once per type. The second call finds
  // the path already empty, which does no harm.
  if (found("exiftool")) {
    FileTypeSupport[FILETYPE_IMAGE] = 1;
    FileTypeSupport[FILETYPE_MEDIA] = 1;
    LogMessage("Plugin for image files found. Image file support enabled. (Using Exif)", LOG_DEBUG);
    LogMessage("Plugin for video files found. Video file support enabled.", LOG_DEBUG);
  } else {
    missing("exiftool",
            {".avi", ".wmv", ".mpg", ".mpeg", ".rmv", ".rmvb", ".flv", ".mov", ".qt", ".wav"},
            FILETYPE_MEDIA);
    missing("exiftool", {".jpg", ".jpeg", ".jpe", ".gif", ".png", ".tiff", ".tif"},
            FILETYPE_IMAGE);
  }
  struct OfficeConverter {
    const char* name;
    int32_t type;
    const char* foundText;
    const char* missingText;
    // The null entry takes one of the four places, so at most three extensions fit; the loop below
    // relies on it to stop.
    const char* extensions[4];  // ended by a null entry
  };
  const OfficeConverter office[] = {
      {"druvel", FILETYPE_DOC, "Plugin for DOC files found. DOC file support enabled.",
       "Plugin for DOC files not found (%s)", {".doc", ".dot", nullptr}},
      {"slankor", FILETYPE_PPT, "Plugin for PPT files found. PPT file support enabled.",
       "Plugin for PPT files not found (%s)", {".ppt", ".pps", ".pot", nullptr}},
      {"gralix", FILETYPE_XLS, "Plugin for XLS files found. XLS file support enabled.",
       "Plugin for XLS files not found (%s)", {".xls", ".xlt", nullptr}},
  };
  for (const OfficeConverter& converter : office) {
    if (found(converter.name)) {
      FileTypeSupport[converter.type] = 1;
      LogMessage(converter.foundText, LOG_DEBUG);
      // Logged at two levels, so the message also appears among the start-up lines.
      LogMessage(converter.foundText, LOG_INIT);
    } else {
      LogPrintf(LOG_INIT, converter.missingText, ProgramPath(converter.name).c_str());
      // Walks the array up to its null entry, because missing() takes an initializer_list, which
      // cannot be built from an array at run time.
      for (const char* const* extension = converter.extensions; *extension != nullptr; ++extension) {
        AddUnsupportedExtension(*extension, converter.type);
      }
      // Called with an empty list, since the extensions are registered already; what remains is
      // clearing the path. It comes after the log line that prints it.
      missing(converter.name, {}, converter.type);
    }
  }
  // PDF and Flash are supported when their converter is there; a missing
  // one leaves such files to be indexed by their names.
  if (found("pdftotext")) {
    FileTypeSupport[FILETYPE_PDF] = 1;
    LogMessage("Plugin for PDF files found. PDF file support enabled.", LOG_DEBUG);
  } else {
    LogPrintf(LOG_INIT, "Plugin for PDF files not found (%s)", ProgramPath("pdftotext").c_str());
    // Entry 0 is pdftotext. The path is cleared directly instead of through missing(), so no
    // extension is registered as unsupported.
    g_Programs[0].path.clear();
  }
  if (found("swf2html")) {
    FileTypeSupport[FILETYPE_SWF] = 1;
    LogMessage("Plugin for SWF files found. SWF file support enabled.", LOG_DEBUG);
  } else {
    // Entry 4 is swf2html. Unlike the PDF case, its absence is not logged.
    g_Programs[4].path.clear();
  }
  // BitTorrent files are read by the built-in reader (MP3 files always are).
  FileTypeSupport[FILETYPE_TORRENT] = 1;
}
