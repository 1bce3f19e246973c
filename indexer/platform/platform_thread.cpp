/*
 * Builds a monotonic clock, sleeping, events and detached threads on POSIX calls. Once an event is
 * created, its flag is read and written under its mutex, and a waiter tests the flag before it
 * blocks, so a signal sent before the wait is not lost. A new thread gets its function and
 * argument through a heap record, which belongs to the thread as soon as pthread_create succeeds.
 */
#include "indexer/platform/platform_thread.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

uint64_t MonotonicMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) return;
  timespec remaining;
  // nanosleep wants fewer than one billion nanoseconds, so 1500 ms is split into 1 s and
  // 500,000,000 ns.
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep reports what is left when a signal interrupts it; go on sleeping.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

EventObject* CreateEvent(uint8_t manualReset, uint8_t initiallySignalled) {
  EventObject* event = new (std::nothrow) EventObject;
  if (event == nullptr) return nullptr;
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    delete event;
    return nullptr;
  }
  if (pthread_cond_init(&event->condition, nullptr) != 0) {
    pthread_mutex_destroy(&event->mutex);
    delete event;
    return nullptr;
  }
  event->manualReset = manualReset;
  event->signalled = initiallySignalled ? 1 : 0;
  return event;
}

void SetEvent(EventObject* event) {
  if (event == nullptr) return;
  pthread_mutex_lock(&event->mutex);
  event->signalled = 1;
  pthread_mutex_unlock(&event->mutex);
  pthread_cond_broadcast(&event->condition);
}

void ResetEvent(EventObject* event) {
  if (event == nullptr) return;
  pthread_mutex_lock(&event->mutex);
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
}

int32_t WaitForEvent(EventObject* event) {
  if (event == nullptr) return 0;
  // The wait gives up the mutex while blocked and tests the flag again on waking, because
  // condition variables may wake without a signal.
  pthread_mutex_lock(&event->mutex);
  while (event->signalled == 0) pthread_cond_wait(&event->condition, &event->mutex);
  pthread_mutex_unlock(&event->mutex);
  return 0;
}

// No thread may still be waiting on the event or about to use it.
void DestroyEvent(EventObject* event) {
  if (event == nullptr) return;
  pthread_cond_destroy(&event->condition);
  pthread_mutex_destroy(&event->mutex);
  delete event;
}

namespace {

struct ThreadStart {
  void (*start)(void*);
  void* argument;
};

void* RunThread(void* raw) {
  // The record is copied and freed before the call, so it does not stay allocated while the
  // thread's function runs.
  ThreadStart launch = *static_cast<ThreadStart*>(raw);
  delete static_cast<ThreadStart*>(raw);
  launch.start(launch.argument);
  return nullptr;
}

}  // namespace

uintptr_t _beginthread(void (*start)(void*), uint32_t stackSize, void* argument) {
  if (start == nullptr) return kThreadStartFailed;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return kThreadStartFailed;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  size_t stack = stackSize;
  if (stack == 0) {
    size_t current = 0;
    pthread_attr_getstacksize(&attributes, &current);
    stack = current < kMinThreadStackSize ? kMinThreadStackSize : current;
  }
  bool ok = pthread_attr_setstacksize(&attributes, stack) == 0;
  ThreadStart* launch = ok ? new (std::nothrow) ThreadStart{start, argument} : nullptr;
  pthread_t thread;
  ok = launch != nullptr && pthread_create(&thread, &attributes, RunThread, launch) == 0;
  pthread_attr_destroy(&attributes);
  // Here no thread took over the record, so it is still ours to free; it may also be null.
  if (!ok) {
    delete launch;
    return kThreadStartFailed;
  }
  uintptr_t id = static_cast<uintptr_t>(thread);
  // An identifier of 0 or one equal to the failure value is reported as 1, so a started thread
  // never looks like a failed one.
  return id == 0 || id == kThreadStartFailed ? 1 : id;
}
