// The last step of an indexing run: deploy the search program (or script)
// and its template into the output folder, put the new index files and the
// settings file in place of the old ones, then write the sitemaps and copy
// the date-picker files.
//
// The new set goes live by one rename per file (each atomic, so no file is
// ever missing) while the index folder lock of settings_format.h is held
// exclusively, so a query that starts meanwhile sees either the old set or
// the new one. When a file of the new set is missing (its writer failed, or
// the settings file could not be written) nothing is replaced: the old index
// stays as it was and the run's exit code becomes EXIT_FINALISE_FAILED.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct SettingsRunValues;

// Finalises the run in #OUTDIR. A run that indexed no page replaces nothing:
// it removes the temporary files it left and keeps the old index (if any)
// with its settings file. Failures are logged and recorded in
// EngineExitCode.
void FinalizeIndexFiles(const SettingsRunValues& run);

// The record of an index swap in progress, in #OUTDIR: written (complete)
// before the first rename of the new set, removed after the last.
constexpr char kSwapJournalName[] = "vesk_pending_renames.txt";

// Finishes a swap that was cut off in #OUTDIR (the engine was killed between
// the renames of the new set): the renames the record lists that are still
// pending are made, rolling forward to the new set, and the record is
// removed. Logs what it did. True when nothing was pending or every pending
// rename was made. Called at engine start, before anything else uses #OUTDIR.
bool FinishInterruptedSwap();

// Test seam: when set, called after each rename of an index swap with the
// number of renames made so far (a test ends the process there). Null in the
// engine.
extern void (*g_AfterSwapRename)(size_t renamesDone);

// Removes the temporary index and settings files a run left in #OUTDIR
// (a run that failed or indexed nothing).
void RemoveRunTemporaryFiles();

// The search program or script to deploy for #OUTPUT and #OUTPUT_OS, in the
// custom script folder (#USESRCPATH_SCRIPT) or scripts/<platform folder>
// under the program folder.
std::string GetSearchScriptSource();
// The template in the output folder and its source in the program folder.
std::string GetTemplatePath();
std::string GetTemplateSourcePath();

// Copies a search program or script; the target keeps the source's
// permission bits (a program stays executable) and replaces an old target in
// one rename, so a running search never sees a half-copied file. 1 on
// success; a failure is logged and gives 0.
int32_t CopySearchScript(const char* source, const char* target);

// Creates the template from its source, the "<!--VESKINIT" line replaced by
// the charset line naming charset. 1 when written, else 0 (logged).
int32_t CopyTemplateWithCharset(const char* target, const char* source, const char* charset);

// 1 when the template's Content-Type META names the index's encoding (code
// page, or UTF-8 with utf8 set) or names none, 0 when it names another.
int32_t CheckTemplateCharset(const char* path, int32_t codePage, bool utf8);

// The path of a file name in #OUTDIR.
std::string OutputPath(const char* name);

// Renames tempName over finalName (both in #OUTDIR). Retries three times
// 500 ms apart while the final file is in use. Nonzero on success.
int32_t ReplaceFile(const char* tempName, const char* finalName);

// Appends the whole file at path to output (under the output's exclusive
// lock) and deletes it. 1 on success, 0 when it cannot be opened.
int32_t AppendFileToOutput(FILE* output, const char* path);
