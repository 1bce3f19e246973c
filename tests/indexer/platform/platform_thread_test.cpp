// Sleeping, events and detached threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>

#include "indexer/platform/platform_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(PlatformThread, SleepWaitsAtLeastItsTime) {
  auto start = Clock::now();
  Sleep(0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  // Only a lower bound is checked for the longer sleep, because a busy machine may wake the thread
  // late.
  start = Clock::now();
  Sleep(250);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
}

// One object on the test's stack serves several threads, so the test must not return before they
// have finished with it.
struct Waiter {
  EventObject* event;
  std::atomic<int>* released;
};

void WaitThenCount(void* argument) {
  auto* waiter = static_cast<Waiter*>(argument);
  WaitForEvent(waiter->event);
  waiter->released->fetch_add(1);
}

// Polls for about five seconds at most, so a lost wake-up fails the test instead of hanging it.
bool WaitUntil(const std::atomic<int>& value, int expected) {
  for (int i = 0; i < 500 && value.load() != expected; ++i) Sleep(10);
  return value.load() == expected;
}

TEST(PlatformThread, OneSetEventReleasesEveryWaiter) {
  EventObject* event = CreateEvent(1, 0);
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  Waiter waiter{event, &released};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(_beginthread(WaitThenCount, 0, &waiter), kThreadStartFailed);
  }
  Sleep(100);
  EXPECT_EQ(released.load(), 0);
  SetEvent(event);
  EXPECT_TRUE(WaitUntil(released, 3));
  // Still signalled: a later wait returns at once.
  EXPECT_EQ(WaitForEvent(event), 0);
  // Without this the event stays signalled and the fourth thread would pass at once, making the
  // count 4 too early.
  ResetEvent(event);
  ASSERT_NE(_beginthread(WaitThenCount, 0, &waiter), kThreadStartFailed);
  Sleep(100);
  EXPECT_EQ(released.load(), 3);
  SetEvent(event);
  EXPECT_TRUE(WaitUntil(released, 4));
  // Destroyed only after the count of 4 shows that each thread has left WaitForEvent.
  DestroyEvent(event);
}

std::atomic<size_t> g_stackSize{0};

void RecordStack(void*) {
  pthread_attr_t attributes;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  // 0 means no report yet, so a failed query stores 1: that ends the polling and still fails the
  // size check.
  g_stackSize = size == 0 ? 1 : size;
}

TEST(PlatformThread, DefaultStackHoldsAtLeast256KiB) {
  g_stackSize = 0;
  ASSERT_NE(_beginthread(RecordStack, 0, nullptr), kThreadStartFailed);
  for (int i = 0; i < 500 && g_stackSize.load() == 0; ++i) Sleep(10);
  EXPECT_GE(g_stackSize.load(), size_t{0x40000});
}

}  // namespace
