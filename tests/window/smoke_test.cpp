/*
 * Creates and destroys one main window, with no further checks.
 */
#include <gtest/gtest.h>
#include "Unit1.h"
TEST(Window, Creates) { TForm1 f; }
