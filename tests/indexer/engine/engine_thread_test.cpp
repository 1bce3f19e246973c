// Sleep, events and _beginthread: the waits the run threads rely on.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "indexer/platform/platform_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, so 249.9 ms reads as 249 and a wait that is slightly
// short cannot pass as 250.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(EngineThread, SleepWaitsAtLeastItsTime) {
  Clock::time_point start = Clock::now();
  Sleep(0);
  EXPECT_LT(ElapsedMs(start), 50);
  start = Clock::now();
  Sleep(250);
  EXPECT_GE(ElapsedMs(start), 250);
}

// Both pointers are borrowed from the test, and one Waiter is handed to several threads at once.
struct Waiter {
  EventObject* event;
  std::atomic<int>* released;
};

// Counts only after the wait has returned, so the counter tells how many threads the event has let
// through.
void WaitAndCount(void* raw) {
  Waiter* waiter = static_cast<Waiter*>(raw);
  WaitForEvent(waiter->event);
  ++*waiter->released;
}

TEST(EngineThread, OneSetEventReleasesEveryWaiterAndStaysSignalled) {
  EventObject* event = CreateEvent(1, 0);
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  Waiter waiter{event, &released};
  ASSERT_NE(_beginthread(WaitAndCount, 0, &waiter), kThreadStartFailed);
  ASSERT_NE(_beginthread(WaitAndCount, 0, &waiter), kThreadStartFailed);
  // Gives both threads time to reach the wait; a count still at 0 then shows that the new event
  // starts out blocking.
  Sleep(100);
  EXPECT_EQ(released.load(), 0);
  SetEvent(event);
  Clock::time_point start = Clock::now();
  while (released.load() < 2 && ElapsedMs(start) < 5000) Sleep(5);
  EXPECT_EQ(released.load(), 2);
  // Still signalled: a later wait returns at once; a reset makes it block again.
  EXPECT_EQ(WaitForEvent(event), 0);
  // Without this reset the third thread would pass straight through, and the count would be 3
  // instead of 2 at the check below.
  ResetEvent(event);
  ASSERT_NE(_beginthread(WaitAndCount, 0, &waiter), kThreadStartFailed);
  Sleep(100);
  EXPECT_EQ(released.load(), 2);
  SetEvent(event);
  start = Clock::now();
  while (released.load() < 3 && ElapsedMs(start) < 5000) Sleep(5);
  EXPECT_EQ(released.load(), 3);
  DestroyEvent(event);
}

// Reports the calling thread's stack size through the atomic behind raw. 0 means "not reported
// yet" to the polling test, so a size that could not be read is stored as 1, which ends the
// polling and then fails the size check.
void MeasureStack(void* raw) {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  static_cast<std::atomic<size_t>*>(raw)->store(size == 0 ? 1 : size);
}

TEST(EngineThread, DefaultStackIsAtLeast256KiB) {
  // A request of 0 must give at least kMinThreadStackSize; an explicit request of 512 KiB must
  // give at least 524288 bytes.
  for (uint32_t requested : {0u, 512u * 1024u}) {
    std::atomic<size_t> size{0};
    ASSERT_NE(_beginthread(MeasureStack, requested, &size), kThreadStartFailed);
    Clock::time_point start = Clock::now();
    while (size.load() == 0 && ElapsedMs(start) < 5000) Sleep(5);
    EXPECT_GE(size.load(), requested == 0 ? kMinThreadStackSize : requested);
  }
  // A missing thread function is refused with the failure value instead of starting a thread.
  EXPECT_EQ(_beginthread(nullptr, 0, nullptr), kThreadStartFailed);
}

}  // namespace
