// Sleeping, events and threads with Windows-style contracts on POSIX threads.
// The rest of the engine creates threads and waits only through these.
#pragma once

#include <pthread.h>

#include <cstdint>

// An event: a flag with a mutex and a condition variable. Every event of this
// layer behaves as manual-reset: a wait never clears the flag.
struct EventObject {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  uint8_t manualReset;
  uint8_t signalled;
};

// Blocks the calling thread for at least `milliseconds`; a signal does not cut
// the wait short. Sleep(0) returns at once.
void Sleep(uint32_t milliseconds);

// Milliseconds of a clock that only moves forward (not the wall clock).
uint64_t MonotonicMilliseconds();

// Allocates an event; returns nullptr only when memory or the pthread objects
// cannot be obtained.
EventObject* CreateEvent(uint8_t manualReset, uint8_t initiallySignalled);
// Signals the event and wakes every waiter.
void SetEvent(EventObject* event);
// Clears the signalled flag.
void ResetEvent(EventObject* event);
// Waits until the event is signalled (no time-out); does not clear it.
// Returns 0.
int32_t WaitForEvent(EventObject* event);
// Destroys the event and frees it; a null event is ignored.
void DestroyEvent(EventObject* event);

// Result of _beginthread when no thread could be created.
constexpr uintptr_t kThreadStartFailed = static_cast<uintptr_t>(-1);
// Default stack of the engine's threads when 0 is given: at least 256 KiB.
constexpr uint32_t kMinThreadStackSize = 0x40000;

// Starts a detached thread running start(argument). A stack size of 0 means
// the default stack, raised to kMinThreadStackSize when it is smaller.
// Returns a non-zero thread identifier, or kThreadStartFailed.
uintptr_t _beginthread(void (*start)(void*), uint32_t stackSize, void* argument);
