/*
 * Exception text gains a dot after a letter but not after ")", which sorts below the dot.
 */
#include <gtest/gtest.h>
#include "platform/Application.h"
TEST(Application, ExceptionTextAppendsDotAboveDot)
{
    EXPECT_EQ(Application::ExceptionText("abc"), "abc.");
    EXPECT_EQ(Application::ExceptionText("(-1)"), "(-1)");
}
