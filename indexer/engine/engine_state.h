// Process-wide engine state: the engine status, the stop, pause and
// maximum-files machinery that every run thread consults, the program folder
// and the paths derived from it, and the engine's mutexes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "indexer/platform/codes.h"
#include "indexer/platform/limits.h"
#include "indexer/platform/platform_thread.h"

// Size of the local path fields.
constexpr int32_t kEnginePathSize = static_cast<int32_t>(kMaxPath);

// The folder the engine runs from: argv[0] up to its last '/', or, when
// argv[0] holds no '/', the folder of the running executable.
extern char ProgramFolder[kEnginePathSize];
// The engine log file in ProgramFolder/temp, stamped with the start time.
extern char LogFilePath[kEnginePathSize];
// The magic database "vesk.mg" in ProgramFolder.
extern char MagicFilePath[kEnginePathSize];
// The configuration file named on the command line; "" when none.
extern char ConfigFilePath[kEnginePathSize];
// ftok project id of the shared-memory keys (-p); 0 by default.
extern int32_t ProjectId;

// An EngineStatus value; published in the status block at every poll.
extern std::atomic<uint32_t> CurrentEngineStatus;
// 1 while a stop of the run is requested. Raised when the process starts,
// lowered by the start command. Write it only through SetStopFlag; run loops
// read it directly.
extern std::atomic<uint8_t> StopRequested;
// 1 after the front end's stop command; index set-up clears it.
extern std::atomic<uint8_t> UserStopped;
// 1 after ReportMaxFilesReached; the indexing loops stop taking files.
extern std::atomic<uint32_t> MaxFilesReached;
// Identifier of the running indexing thread (from _beginthread); 0 while no
// run is active. The thread starters set it; the indexing thread clears it
// as the last thing it does.
extern std::atomic<uintptr_t> IndexThreadHandle;
// Number of download-thread records in use in a spider run; lower it to 0
// before the records are freed.
extern std::atomic<int32_t> StartedDownloadThreads;
// Outcome code of a run (ExitCode run outcomes); does not end the process.
extern std::atomic<int32_t> EngineExitCode;

// Manual-reset event on which the run threads wait while paused: reset by
// PauseIndexing, set by ResumeIndexing. Created at start-up.
extern EventObject* PauseEvent;

// StopMutex guards StopRequested writes. DataWriteMutex is held by the
// buffered index writers while they flush. PauseMutex guards the pause flag.
// UrlHistoryMutex guards the spider's URL histories. Pause and resume take
// StopMutex, DataWriteMutex, PauseMutex in this order.
extern std::mutex StopMutex;
extern std::mutex DataWriteMutex;
extern std::mutex UrlHistoryMutex;
extern std::mutex PauseMutex;
// Held by finalisation while it replaces the index files with the new ones;
// the quit command takes it before the process ends, so a quit never leaves
// an index half replaced.
extern std::mutex FinalizeMutex;

// Pauses the run: resets PauseEvent, raises the pause flag and, in spider
// mode, pauses the download threads.
void PauseIndexing();
// Resumes the run: in spider mode resumes the download threads, lowers the
// pause flag and sets PauseEvent.
void ResumeIndexing();
// True while the run is paused. A run thread that sees true waits on
// PauseEvent (WaitForEvent).
bool IsPaused();
// Writes StopRequested under StopMutex.
void SetStopFlag(uint8_t value);

// thread 0 sets CurrentEngineStatus to code; thread n > 0 with enable set
// sets download thread n's state. The text is not used.
void SetStatus(int32_t thread, int32_t code, const char* text = nullptr, bool enable = true);

// Called by the indexing loops when the configured maximum number of files
// is reached: raises MaxFilesReached, logs it and records
// EXIT_LIMIT_REACHED in EngineExitCode.
void ReportMaxFilesReached();

// Starts the run's indexing thread through _beginthread and records it in
// IndexThreadHandle (set before the thread can run, so that the thread's own
// clearing of the handle at its end is never overwritten). False, with the
// handle 0, when the thread cannot be created.
bool BeginIndexThread(void (*run)(void*), void* argument);

// The end-of-run hand-over of an indexing thread: logs a non-zero
// EngineExitCode as the run-outcome record (kRunOutcomeLogPrefix of
// shared_status.h), publishes status 14 and asks the command loop to finish
// (command 7) without overwriting a command the front end has written and
// the loop has not read yet. Blocks until it gets the status lock.
void HandOverRunEnd();

// True once a run has handed over its end (or command 7 arrived); the command
// loop then finishes after the poll.
bool FinishRequested();
void RequestFinish();
