// The converter runner: binary documents become text through converter
// programs, and MP3 and BitTorrent files through the built-in readers.
//
// InitPluginSupport (declared in run_hooks.h, defined here) looks for the
// converters once per configuration load: the programs in the program
// folder's plugins/ (druvel, slankor, gralix, pennmoor, pdftotext, odt2txt,
// exiftool, swf2html) and wpd2text on the search path. It marks the file
// types of those it finds as supported (FileTypeSupport) and lists the
// extensions of the missing ones as unsupported. wpd2text counts only when
// it starts: it is started when a run first asks whether WPD files are
// supported (SetFileTypeSupportProbe), so a run without them never waits
// for it.
//
// ConvertToText runs one converter on one file; the caller then reads the
// output file back as text (or, for MP3 and BitTorrent, indexes the page the
// reader left in the text buffer). Converters are started without a shell,
// with exactly the arguments of their command line (a file name is always
// one argument, and one that begins with '-' gets "./" in front), standard
// input from /dev/null and their own output kept off the engine's console.
// Before each run the output file is removed (a converter that writes
// nothing can never leave the previous file's text behind); a run that is
// ended by a signal, outlives the time limit or writes an output of
// #MAXFILESIZE_LIMIT bytes or more fails with its own text.
//
// Indexing thread only: the error text and the temporary files are not
// shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "indexer/platform/child_process.h"

// Converts input into output (a path in #OUTDIR, "vesk_plugin.out"); name is
// used in messages only. True when the output file (or the built-in
// reader's page in the text buffer) is ready. False: the failure is logged;
// the pending reason may be SKIP_OPEN_FAILED or SKIP_PDF_PROTECTED.
bool ConvertToText(const char* input, const char* output, const char* name, int32_t type);

// The reason of the last failure (or a warning) of a runner; empty when
// none. Emptied at the start of each conversion.
const char* ConverterErrorText();

// One runner per converter: runs it on input, writing output; false with the
// error text set on failure.
bool ConvertDocFile(const char* input, const char* output);
bool ConvertPdfFile(const char* input, const char* output);
bool ConvertPptFile(const char* input, const char* output);
bool ConvertXlsFile(const char* input, const char* output);
bool ConvertWpdFile(const char* input, const char* output);
bool ConvertSwfFile(const char* input, const char* output);
bool ConvertOffice2007File(const char* input, const char* output);
bool ConvertOpenDocumentFile(const char* input, const char* output);
bool RunExifTool(const char* input, const char* output);

// Runs one converter command (argv[0] the program) with the time limit,
// standard output into stdoutPath when given, and the output file watched
// against #MAXFILESIZE_LIMIT. False (with the error text set) when the
// program could not be started, was ended by a signal, ran out of time or
// wrote too much; otherwise true with *exitCode its exit status.
bool RunPluginCommand(const std::vector<std::string>& argv, const char* output,
                      const char* stdoutPath, int32_t* exitCode);

// Milliseconds a converter may run: #PLUGINTIMEOUTVALUE when
// #PLUGINUSETIMEOUT is on and the value is set, else 60 seconds.
int64_t ConverterTimeLimitMs();
constexpr int64_t kDefaultConverterTimeLimitMs = 60000;

// The path a converter was found at by the last InitPluginSupport (empty when
// it was not found; for wpd2text, once it was probed). name is the program's bare name ("pdftotext",
// "wpd2text", ...).
std::string ConverterProgramPath(const char* name);
