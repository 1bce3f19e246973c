// ZIP archives as pages: every entry of an archive that the filters allow
// becomes a page of its own, published as the archive's name, '#' and the
// entry's cleaned path, and an entry that is itself an archive is opened in
// turn, up to kMaxZipNesting levels below the outermost one.
//
// Entries are extracted only into the run's fixed work files in #OUTDIR:
// each entry into the work file the caller names ("vesk_zip.out"), a nested
// archive first copied to "vesk_zip<level>.in". An entry is extracted up to
// #MAXFILESIZE_LIMIT bytes at most, whatever size the archive declares; a
// larger one is skipped with the size-limit line and the next entries are
// still indexed. The archive's own page (title, description, size, date,
// image, categories) is the same after its entries as before.
//
// Indexing thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Archives nested inside an archive that are opened, each in its own work
// copy "vesk_zip0.in" ... "vesk_zip15.in".
constexpr int32_t kMaxZipNesting = 16;

// Indexes the entries of the archive at archivePath as pages named
// archiveName#entry (archiveName: the local path in offline mode, the URL in
// spider mode). sourceKind is handed to the file scanner and written into
// each entry's page record. False when the archive cannot be opened or
// listed; the reason is then in ZipArchiveErrorText().
bool ProcessZipArchive(const char* archiveName, const char* archivePath, const char* workFile,
                       int32_t sourceKind);
// The reason of the last failed ProcessZipArchive; empty after a success.
const char* ZipArchiveErrorText();

// ProcessZipArchive in the form of file scanning's archive reader
// (file_scanning.h): the reason of a failure goes into error.
bool ScanZipArchive(const char* path, const char* name, const char* workFile, int32_t sourceKind,
                    char* error, size_t errorSize);
