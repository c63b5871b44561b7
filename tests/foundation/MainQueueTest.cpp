/*
 * Tests the main dispatch queue, one-shot timers and serial queues. Most MainQueue tests run
 * inside a ManualClockScope, whose fastForward moves the time seen by queue.now(), so timers and
 * delayed work fire without real waiting. The threaded tests drive the shared MainQueue with
 * runUntil or run on the test thread while other threads post to it. SerialQueue tests check order
 * and thread on the queue's own thread, and with a ManualClock they check that delayed work waits
 * for advance. They wait for the serial queue by spinning the main queue under a time limit.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/OneShotTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using test::ManualClockScope;

TEST(MainQueue, RepeatingTimerFiresOnTheManualClockWithoutWaiting) {
  ManualClockScope scope;
  auto& queue = scope.queue();
  std::vector<std::chrono::seconds> fired;
  const auto start = queue.now();
  // The tick measures elapsed time on the queue's own clock, so each recorded value is an exact
  // multiple of the interval; the returned handle is kept so the timer can be invalidated later.
  auto timer = queue.scheduleRepeating(5s, [&] {
    fired.push_back(std::chrono::duration_cast<std::chrono::seconds>(queue.now() - start));
  });

  // 4999ms leaves the first tick 1ms away; the next 10001ms brings the total to 15000ms, covering
  // the ticks at 5, 10 and 15 seconds.
  scope.fastForward(4999ms);
  EXPECT_TRUE(fired.empty()) << "the first tick comes one interval after scheduling";
  scope.fastForward(10001ms);
  EXPECT_EQ(fired, (std::vector<std::chrono::seconds>{5s, 10s, 15s}));

  // A further minute passes with no tick, and scheduledTimerCount falls to zero, so the queue no
  // longer holds the invalidated timer.
  timer->invalidate();
  scope.fastForward(60s);
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_EQ(queue.scheduledTimerCount(), 0u);
}

TEST(MainQueue, InvalidateReleasesTheTickAndWorksFromInsideIt) {
  ManualClockScope scope;
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  int ticks = 0;
  std::shared_ptr<dispatch::RepeatingTimer> timer;
  // owned is captured by value, so once owned is reset below, the closure holds the only reference
  // and watch expires only if the queue drops the closure; timer is captured by reference because
  // it is assigned only after scheduleRepeating returns.
  timer = scope.queue().scheduleRepeating(1s, [&ticks, &timer, owned] {
    // Invalidating from inside the tick on its second run; without this, ten seconds would give
    // ten ticks.
    if (++ticks == 2) timer->invalidate();
  });
  owned.reset();
  scope.fastForward(10s);
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(watch.expired()) << "an invalidated timer lets go of what its tick holds";
}

TEST(MainQueue, DelayedWorkRunsInTimeOrderAndPostedWorkInPostOrder) {
  ManualClockScope scope;
  auto& queue = scope.queue();
  std::vector<int> order;
  // Posted against time order, the 3s item first; the expected order 1 then 3 shows that delayed
  // work runs by due time, not by posting order.
  queue.postAfter(3s, [&] { order.push_back(3); });
  queue.postAfter(1s, [&] { order.push_back(1); });
  queue.post([&] { order.push_back(10); });
  queue.post([&] { order.push_back(11); });
  // runPending runs only work that is due now, so the two delayed items wait until fastForward
  // passes 1s and 3s.
  queue.runPending();
  EXPECT_EQ(order, (std::vector<int>{10, 11}));
  scope.fastForward(5s);
  EXPECT_EQ(order, (std::vector<int>{10, 11, 1, 3}));
}

TEST(MainQueue, AOneShotTimerHoldsOnePlaceHoweverOftenItIsArmed) {
  ManualClockScope scope;
  auto& queue = scope.queue();
  std::vector<std::chrono::milliseconds> fired;
  const auto start = queue.now();
  dispatch::OneShotTimer timer(
      [&] { fired.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(queue.now() - start)); });
  EXPECT_FALSE(timer.isArmed());

  // Each arm replaces the earlier deadline instead of adding one, so a thousand arms leave one
  // timed entry.
  for (int i = 0; i < 1000; ++i) timer.arm(2s);
  EXPECT_EQ(queue.timedWorkCount(), 1u);
  EXPECT_EQ(queue.armedTimerCount(), 1u);
  EXPECT_EQ(queue.scheduledTimerCount(), 0u) << "a deadline, not a timer that runs on";
  scope.fastForward(1s);
  // Rearming at 1s restarts the two-second delay from now, moving the due time from 2s to 3s after
  // start; so 1999ms more fires nothing and 1ms after that fires at 3000ms.
  timer.arm(2s);  // moved: now due three seconds from the start
  scope.fastForward(1999ms);
  EXPECT_TRUE(fired.empty());
  scope.fastForward(1ms);
  EXPECT_EQ(fired, (std::vector<std::chrono::milliseconds>{3000ms}));
  EXPECT_FALSE(timer.isArmed());
  EXPECT_EQ(queue.timedWorkCount(), 0u) << "once fired, it holds no place";

  scope.fastForward(10s);
  EXPECT_EQ(fired.size(), 1u) << "once per arming";
  // After firing, the timer is idle until armed again; each arm gives exactly one run.
  timer.arm(1s);
  scope.fastForward(1s);
  EXPECT_EQ(fired.size(), 2u) << "and again when armed again";
}

TEST(MainQueue, ACancelledOrDestroyedOneShotTimerGivesItsPlaceBackAndNeverRuns) {
  ManualClockScope scope;
  auto& queue = scope.queue();
  int runs = 0;
  dispatch::OneShotTimer cancelled([&] { ++runs; });
  // Cancelling straight after arming gives the timed entry back at once, as the zero count shows.
  cancelled.arm(1s);
  cancelled.cancel();
  EXPECT_EQ(queue.timedWorkCount(), 0u);
  {
    // Destroying an armed timer at the end of this scope removes its entry too.
    dispatch::OneShotTimer destroyed([&] { ++runs; });
    destroyed.arm(1s);
    EXPECT_EQ(queue.timedWorkCount(), 1u);
  }
  EXPECT_EQ(queue.timedWorkCount(), 0u);

  // Both due at once: the first to run takes the second back, which then does not run.
  auto second = std::make_unique<dispatch::OneShotTimer>([&] { runs += 100; });
  // first and second share one due time; runs can stay 0 only if first runs before second and its
  // cancel stops second even though it is already due in the same fastForward.
  dispatch::OneShotTimer first([&] { second->cancel(); });
  first.arm(1s);
  second->arm(1s);
  scope.fastForward(5s);
  EXPECT_EQ(runs, 0);

  // Timers that postAfter would leave in place until due: gone at once.
  for (int i = 0; i < 100; ++i) queue.postAfter(1h, [] {});
  EXPECT_EQ(queue.timedWorkCount(), 100u);
  EXPECT_EQ(queue.armedTimerCount(), 0u) << "delayed work is not a timer";
}

TEST(MainQueue, WorkPostedFromOtherThreadsRunsOnTheDrivingThread) {
  // No manual clock here: the shared queue runs on real time, and the thread that calls runUntil
  // is the one that runs the posted work.
  auto& queue = dispatch::MainQueue::shared();
  std::atomic<int> done{0};
  bool allOnMain = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        queue.post([&] {
          allOnMain = allOnMain && queue.isMainThread();
          ++done;
        });
      }
    });
  }
  // Four threads post 100 items each, so runUntil returns true at 400; the joins come afterwards
  // because the threads may still be posting while the queue drains.
  EXPECT_TRUE(queue.runUntil([&] { return done.load() == 400; }));
  for (auto& t : threads) t.join();
  EXPECT_TRUE(allOnMain);
}

TEST(MainQueue, RunReturnsAfterStop) {
  auto& queue = dispatch::MainQueue::shared();
  // The posted item calls stop on the test thread, which is the only thing that lets run return.
  std::thread other([&] { queue.post([&] { queue.stop(); }); });
  queue.run();
  other.join();
  SUCCEED();
}

TEST(SerialQueue, RunsItsWorkInOrderOnItsOwnThread) {
  std::vector<int> order;
  std::atomic<bool> everyOnQueue{true};
  {
    dispatch::SerialQueue queue("test.serial");
    for (int i = 0; i < 50; ++i) {
      // i is captured by value so each item records its own index; the destructor at the scope end
      // waits for all 50.
      queue.post([&, i] {
        everyOnQueue = everyOnQueue && queue.isCurrent();
        order.push_back(i);
      });
    }
  }  // the destructor runs what was posted, then joins
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(everyOnQueue);
}

TEST(SerialQueue, DelayedWorkFollowsAManualClock) {
  // The queue shares this clock, so advance on the test thread moves its delayed work.
  auto clock = std::make_shared<dispatch::ManualClock>();
  dispatch::SerialQueue queue("test.delayed", clock);
  std::atomic<int> ran{0};
  queue.postAfter(2s, [&] { ran = 1; });
  queue.post([] {});
  EXPECT_EQ(ran.load(), 0);
  clock->advance(2s);
  auto& main = dispatch::MainQueue::shared();
  // The delayed item runs on the serial queue's thread, hence the atomic; the main queue is spun
  // only as a wait with a 30s limit.
  EXPECT_TRUE(main.runUntil([&] { return ran.load() == 1; }, 30s));
}

TEST(SerialQueue, WorkAtAPointInTimeRunsOnceTheClockIsThereAndAtOnceWhenItWas) {
  auto clock = std::make_shared<dispatch::ManualClock>();
  dispatch::SerialQueue queue("test.at", clock);
  // start is read before the clock moves 3s, so start + 5s lies 2s ahead and start + 1s is already
  // past.
  const auto start = clock->now();
  clock->advance(3s);
  std::atomic<int> ran{0};
  queue.postAt(start + 5s, [&] { ran += 10; });
  queue.postAt(start + 1s, [&] { ran += 1; });  // already past: runs without the clock moving
  auto& main = dispatch::MainQueue::shared();
  EXPECT_TRUE(main.runUntil([&] { return ran.load() == 1; }, 30s));
  clock->advance(1s);
  // At 4s the +5s item is still a second away; spinning 20ms with a predicate that never holds
  // gives the serial thread time to run it if it wrongly would, and the result is ignored.
  main.runUntil([] { return false; }, 20ms);
  EXPECT_EQ(ran.load(), 1) << "the other one is a second away";
  clock->advance(1s);
  // The second advance reaches 5s, so ran becomes 1 + 10 = 11.
  EXPECT_TRUE(main.runUntil([&] { return ran.load() == 11; }, 30s));
}

}  // namespace
}  // namespace tzsdk
