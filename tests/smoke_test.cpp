/*
 * Links one conversion function and checks that 1000 gives 1.0.
 */
#include <gtest/gtest.h>

#include "conv.h"

TEST(Smoke, Links) { EXPECT_EQ(MagnificationFactor(1000), 1.0); }
