// The GTK layer's parts that need no display.
#include <gtest/gtest.h>

#include "framework/gtk/web_error_status.hpp"

namespace {
TEST(WebErrorStatus, Placeholder) { EXPECT_EQ(ovela::fw::gtk::web_error_status(nullptr), 0); }
}  // namespace
