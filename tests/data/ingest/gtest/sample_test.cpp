// A small GoogleTest program whose XML report is a parser fixture.
#include <gtest/gtest.h>

#include <iostream>

TEST(Arith, Adds) { EXPECT_EQ(2 + 2, 4); }

TEST(Arith, Fails) {
  std::cout << "some stdout from the test" << std::endl;
  // The message holds characters that XML must escape, and EXPECT lets the test go on to record a
  // second failure.
  EXPECT_EQ(2 + 2, 5) << "math is <broken> & so on";
  EXPECT_TRUE(false);
}

TEST(Arith, Skips) { GTEST_SKIP() << "needs a GPU"; }

TEST(Arith, DISABLED_NotReady) { FAIL(); }

class Param : public ::testing::TestWithParam<int> {};
TEST_P(Param, Positive) { EXPECT_GT(GetParam(), 0); }
// Value 1 passes and -1 fails, giving one suite with both outcomes.
INSTANTIATE_TEST_SUITE_P(Values, Param, ::testing::Values(1, -1));

TEST(Crash, Throws) { throw std::runtime_error("unexpected"); }
