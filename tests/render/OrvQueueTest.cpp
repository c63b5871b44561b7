/*
 * Checks OrvQueue as a first-in, first-out list: dequeue returns an optional that is nullopt when
 * empty, enqueue takes values by move so move-only types fit, and clear destroys what the queue
 * holds.
 */
#include <memory>

#include <gtest/gtest.h>

#include "src/http/model/OrvQueue.h"

namespace tzsdk {
namespace {

TEST(OrvQueue, TakesElementsOldestFirstAndNothingFromAnEmptyList) {
  OrvQueue<int> queue;
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_EQ(queue.dequeue(), std::nullopt);
  EXPECT_TRUE(queue.isEmpty()) << "an empty list stays empty";
  for (int i = 1; i <= 3; ++i) queue.enqueue(i);
  EXPECT_EQ(queue.dequeue(), 1);
  // An element added between dequeues goes behind those already waiting.
  queue.enqueue(4);
  EXPECT_EQ(queue.dequeue(), 2);
  EXPECT_EQ(queue.dequeue(), 3);
  EXPECT_EQ(queue.dequeue(), 4);
  EXPECT_EQ(queue.dequeue(), std::nullopt);
}

TEST(OrvQueue, HoldsWhatItKeepsUntilTakenOrCleared) {
  OrvQueue<std::shared_ptr<int>> queue;
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  queue.enqueue(std::move(value));
  EXPECT_FALSE(watch.expired());
  EXPECT_FALSE(queue.isEmpty());
  queue.clear();
  EXPECT_TRUE(queue.isEmpty());
  // clear dropped the last reference, so the value was destroyed.
  EXPECT_TRUE(watch.expired());

  OrvQueue<std::unique_ptr<int>> moveOnly;
  moveOnly.enqueue(std::make_unique<int>(5));
  // The outer * unwraps the optional, the inner one the unique_ptr.
  EXPECT_EQ(**moveOnly.dequeue(), 5);
}

}  // namespace
}  // namespace tzsdk
