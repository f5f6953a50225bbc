#include <gtest/gtest.h>
#include "base/format.h"
TEST(Format, Smoke) { EXPECT_EQ(PL_Format("%s=%d", "a", 1), "a=1"); }
