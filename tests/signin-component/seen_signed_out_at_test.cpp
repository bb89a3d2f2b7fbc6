// The process-wide sign-out stamp this process has seen.
#include "shared-signin/seen_signed_out_at.hpp"

#include <gtest/gtest.h>

namespace ovela::signin {
namespace {

TEST(SeenSignedOutAt, StartsAtZeroAndTakesExchanges) {
    EXPECT_EQ(load_seen_signed_out_at(), 0);
    EXPECT_EQ(exchange_seen_signed_out_at(123), 0);
    EXPECT_EQ(load_seen_signed_out_at(), 123);
    exchange_seen_signed_out_at(0);
}

}  // namespace
}  // namespace ovela::signin
