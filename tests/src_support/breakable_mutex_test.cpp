/*
 * Checks when a BreakableMutex becomes broken and how it counts waiting threads. Guards from
 * lock() give access to the value and report whether an earlier holder left by an exception. A
 * broken mutex can still be locked and its value read.
 */
#include "support/breakable_mutex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace quorvelin {
namespace {

TEST(BreakableMutex, HolderLeavingByExceptionBreaksItForEveryLaterUser) {
  BreakableMutex<int> mutex(1);
  // The temporary guard is released at the end of the statement, so the next lock does not block.
  EXPECT_FALSE(mutex.lock().broken());
  try {
    auto guard = mutex.lock();
    *guard = 2;
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.lock().broken());
  std::thread other([&] { EXPECT_TRUE(mutex.lock().broken()); });
  other.join();
  EXPECT_EQ(*mutex.lock(), 2);
}

TEST(BreakableMutex, CountsTheThreadsWaitingForIt) {
  BreakableMutex<int> mutex(0);
  std::optional<BreakableMutex<int>::Guard> held;
  held.emplace(mutex);
  // The holder itself is not counted as waiting.
  EXPECT_EQ(mutex.waiting(), 0);
  std::thread first([&] { *mutex.lock() += 1; });
  std::thread second([&] { *mutex.lock() += 1; });
  while (mutex.waiting() != 2) std::this_thread::yield();
  held.reset();
  first.join();
  second.join();
  EXPECT_EQ(mutex.waiting(), 0);
  EXPECT_EQ(*mutex.lock(), 2);
}

TEST(BreakableMutex, ExceptionCaughtInsideTheHoldDoesNotBreakIt) {
  BreakableMutex<int> mutex(0);
  {
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled while holding");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(mutex.lock().broken());
}

TEST(BreakableMutex, GuardTakenDuringUnwindingBreaksOnlyWhenItsOwnScopeThrows) {
  BreakableMutex<int> mutex(0);
  struct LocksInDestructor {
    BreakableMutex<int>* m;
    // This lock is taken and released while an exception is already in flight, so the mere
    // presence of one must not count as a break.
    ~LocksInDestructor() { auto g = m->lock(); }
  };
  try {
    LocksInDestructor guard{&mutex};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.lock().broken());
}

}  // namespace
}  // namespace quorvelin
