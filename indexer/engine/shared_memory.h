// The engine's side of the control protocol: the key files, creation and
// removal of the shared-memory segments, the two cross-process locks and the
// publication of the run statistics. Layouts are in shared_status.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexer/engine/shared_status.h"

struct IndexStatistics;

// Builds the three key paths in ProgramFolder and creates the two marker
// files empty. On failure prints the reason on standard output and ends the
// process with exit code 10.
void CreateSharedMemoryKeyFiles();

// Removes every segment on the engine's three keys (current ProjectId) that
// no process is attached to. True when it removed at least one.
bool RemoveUnattachedSegments();

// Create (exclusive, owner-only), attach and zero-fill the status block and
// the log buffer. On failure print the reason and end the process (exit 10,
// or 4 when the status block cannot be attached).
void CreateSharedStatus(int32_t projectId);
bool CreateSharedLogBuffer(int32_t projectId, size_t size);

// Creates the page-data segment under the status lock when none is attached
// yet (true); logs an error and returns false when one is. A key, creation or
// attach failure ends the process with exit code 10.
bool CreateSharedPageData(int32_t projectId, size_t size);

// Detach and remove the segment; false when it was not attached (a second
// call) or the removal failed.
bool ReleaseSharedStatus();
bool ReleaseSharedLogBuffer();

// The attached segments, or nullptr.
SharedStatusBlock* SharedStatus();
// Processes attached to the status segment, this engine included; -1 when
// it is not there or cannot be asked.
int32_t SharedStatusAttachCount();
uint8_t* SharedLogArea();
uint8_t* SharedPageDataArea();
size_t SharedPageDataSize();

// Status lock. LockSharedStatus blocks (10 ms retries) and returns false only
// when the block is gone (the process is ending). TryLockSharedStatus returns
// false at once when the word is held. Unlock releases only a lock this
// process holds.
bool LockSharedStatus();
bool TryLockSharedStatus();
void UnlockSharedStatus();
// True while this process holds the status lock.
bool OwnsSharedStatus();

// Log lock, taken by the logger around each record.
bool LockSharedLogBuffer();
void UnlockSharedLogBuffer();

// For an exit that removes the segments: when no front end is attached,
// prints the log records nobody has read on standard output (one line each)
// and marks them read, so that a front end that comes too late, or the
// console, still gets the reason. Takes the log lock.
void PrintUnreadLogWhenAlone();

// Only while this process holds the status lock: prints "Status: %d" on
// standard output and writes every statistics field into the block.
bool UpdateSharedStatus(const IndexStatistics& statistics);

// For the page and file indexers: copies the URL or path into the block's
// current-page field when the status lock is free at once, else skips.
void PublishCurrentPage(const char* page);
