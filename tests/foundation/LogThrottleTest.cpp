#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/LogThrottle.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;

class LogThrottleTest : public ::testing::Test {
 protected:
  void writeLines(int n) {
    for (int i = 0; i < n; ++i) {
      throttle.write([&] {
        ++built;
        return "line " + std::to_string(i);
      });
    }
  }

  test::ManualClockScope clock;
  std::vector<std::string> lines;
  int built = 0;
  LogThrottle throttle{"Test: frames dropped", [this](const std::string& line) { lines.push_back(line); },
                       LogThrottle::Limits{3, 10s}};
};

TEST_F(LogThrottleTest, WritesTheFirstLinesOfAnIntervalThenOnlyTheirCount) {
  writeLines(1000);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  EXPECT_EQ(built, 3) << "a line held back is not even built";
  EXPECT_EQ(throttle.heldBack(), 997u);

  clock.fastForward(9999ms);
  writeLines(1);
  EXPECT_EQ(lines.size(), 3u) << "still the same interval";

  clock.fastForward(1ms);
  writeLines(5);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "Test: frames dropped: 998 more in 10 s, not logged one by one");
  EXPECT_EQ(lines[4], "line 0") << "a new interval starts with its own first lines";
  EXPECT_EQ(throttle.heldBack(), 2u);
}

TEST_F(LogThrottleTest, FlushWritesWhatIsHeldBackOnceAndStartsAfresh) {
  throttle.flush();
  EXPECT_TRUE(lines.empty()) << "nothing held back, nothing written";
  writeLines(4);
  throttle.flush();
  throttle.flush();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "Test: frames dropped: 1 more in 10 s, not logged one by one");
  writeLines(1);
  EXPECT_EQ(lines.size(), 5u) << "after a flush the first lines go out again";
  EXPECT_TRUE(throttle.admit());
  EXPECT_TRUE(throttle.admit());
  EXPECT_FALSE(throttle.admit());
  EXPECT_EQ(throttle.heldBack(), 1u);
}

}  // namespace
}  // namespace tzsdk
