// The engine's main thread after start-up: the command loop that takes the
// front end's commands from the status block within a few milliseconds of
// their writing and every 300 ms publishes the engine status, the download
// threads and the run statistics, and the final shutdown.
#pragma once

#include <cstdint>

class OutputLogger;

// Milliseconds between two periodic polls of the status block (status,
// heartbeat, statistics).
constexpr uint32_t kCommandPollMilliseconds = 300;
// Milliseconds between two looks at the command word.
constexpr uint32_t kCommandCheckMilliseconds = 2;
// An engine waiting for quit with no other process attached to its status
// segment for this long quits by itself (its front end was killed).
constexpr uint32_t kAloneQuitMilliseconds = 60000;

// Runs until a finish (command 7, or a run's end hand-over) has been
// handled. Command 4 ends the process from inside the loop.
void CommandLoop();

// Ends the process with exit code 0. With waitForQuit, first publishes
// status 17 every 300 ms until the front end writes command 4 (taken within
// a few milliseconds), or until no other process has been attached to the
// status segment for kAloneQuitMilliseconds (logged). While a run
// is still active, the process ends without releasing anything the run
// threads use and without running exit handlers.
[[noreturn]] void ShutdownEngine(bool waitForQuit);
