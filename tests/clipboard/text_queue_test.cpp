/*
 * Checks the queue that hands captured texts from the listener to a receiver. Unlike a refusal, a
 * full queue makes push wait until a pop frees room. Both the number of texts and their bytes are
 * bounded, and closing releases a waiting push while accepted texts can still be popped.
 */
#include "clipboard/text_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quorvelin::clipboard {
namespace {

TextCapture text(std::string content) {
  TextCapture capture;
  capture.text = std::move(content);
  return capture;
}

// Whether a push on another thread is still waiting after a while; it is let through by
// the pop that follows, which answers the oldest text.
struct WaitingPush {
  // Held by reference, so the queue must be declared before this object and outlive it.
  TextQueue& queue;
  std::atomic<bool> done{false};
  std::thread pusher;
  WaitingPush(TextQueue& q, std::string content) : queue(q) {
    pusher = std::thread([this, content = std::move(content)]() mutable {
      queue.push(text(std::move(content)));
      done = true;
    });
  }
  bool still_waiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !done;
  }
  // Returns only once the push has ended, so the test must pop enough to let it through before the
  // scope closes, or the join waits forever.
  ~WaitingPush() { pusher.join(); }
};

TEST(TextQueue, KeepsTheOrderAndMakesTheListenerWaitWhenFull) {
  struct Case {
    const char* what;
    std::size_t count;
    std::size_t bytes;  // of each text
  };
  const Case cases[] = {
      {"by count", TextQueue::kMaxTexts, 10},
      {"by bytes", TextQueue::kMaxBytes / 2'000'000, 2'000'000},
  };
  for (const auto& c : cases) {
    TextQueue queue;
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_TRUE(queue.push(text(std::to_string(i) + std::string(c.bytes, ' ')))) << c.what;
    }
    WaitingPush late(queue, "tarde" + std::string(c.bytes, ' '));
    EXPECT_TRUE(late.still_waiting()) << c.what;
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(queue.pop()->text, std::to_string(i) + std::string(c.bytes, ' ')) << c.what;
    }
    EXPECT_EQ(queue.pop()->text, "tarde" + std::string(c.bytes, ' ')) << c.what;
  }
}

TEST(TextQueue, ATextBeyondTheByteBoundWaitsAlone) {
  TextQueue queue;
  ASSERT_TRUE(queue.push(text("curto")));
  // One byte over the bound cannot fit even in an empty queue by size alone, so it is let in once
  // nothing else is queued.
  const std::string huge(TextQueue::kMaxBytes + 1, 'x');
  {
    WaitingPush late(queue, huge);
    EXPECT_TRUE(late.still_waiting());
    EXPECT_EQ(queue.pop()->text, "curto");
  }
  EXPECT_EQ(queue.pop()->text.size(), huge.size());
}

TEST(TextQueue, ClosingEndsTheWaitOnBothSides) {
  TextQueue queue;
  for (std::size_t i = 0; i < TextQueue::kMaxTexts; ++i) ASSERT_TRUE(queue.push(text("a")));
  std::atomic<bool> pushed{true};
  // Starts as true, so a false afterwards can only be the answer of push.
  std::thread pusher([&] { pushed = queue.push(text("perdido")); });
  queue.close();
  pusher.join();
  EXPECT_FALSE(pushed);
  for (std::size_t i = 0; i < TextQueue::kMaxTexts; ++i) ASSERT_TRUE(queue.pop());
  EXPECT_FALSE(queue.pop());
}

}  // namespace
}  // namespace quorvelin::clipboard
