/*
 * Checks the bounded job queue from both ends: a push into a full or closed queue is refused at
 * once, and accepted jobs come out in order, told apart by their generation.
 */
#include "clipboard/ocr_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorvelin::clipboard {
namespace {

OcrJob job(std::uint64_t generation) {
  OcrJob made;
  made.generation = generation;
  return made;
}

TEST(OcrQueue, RefusesBeyondFourWithoutWaitingAndKeepsOrder) {
  OcrQueue queue;
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_TRUE(queue.try_push(job(i)));
  EXPECT_FALSE(queue.try_push(job(99)));
  EXPECT_EQ(queue.pop()->generation, 0u);
  EXPECT_TRUE(queue.try_push(job(4)));
  for (std::uint64_t i = 1; i <= 4; ++i) EXPECT_EQ(queue.pop()->generation, i);
}

TEST(OcrQueue, AClosedQueueRefusesJobsAndEndsTheWaitingReceiver) {
  OcrQueue queue;
  ASSERT_TRUE(queue.try_push(job(7)));
  std::optional<OcrJob> first, second;
  // The close may come before or after either pop, and the outcome must be the same: job 7, then
  // an empty answer.
  std::thread receiver([&] {
    first = queue.pop();
    second = queue.pop();
  });
  queue.close();
  receiver.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->generation, 7u);
  EXPECT_FALSE(second);
  EXPECT_FALSE(queue.try_push(job(8)));
}

}  // namespace
}  // namespace quorvelin::clipboard
