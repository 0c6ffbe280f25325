/*
 * Checks when an exception breaks the mutex: only when it leaves the scope of a guard that was
 * taken before it was thrown.
 */
#include "support/breakable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quorvelin {
namespace {

TEST(BreakableMutex, HolderLeavingByExceptionBreaksItForEveryLaterUser) {
  BreakableMutex<int> mutex(1);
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
  // Breaking does not undo or hide the value: the 2 written before the throw is still readable.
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
    // One exception is already in flight when this guard is taken and still one when it is
    // released, so merely testing for an exception in flight would wrongly break the mutex.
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
