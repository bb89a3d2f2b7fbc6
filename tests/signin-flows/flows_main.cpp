// One platform stand-in for the whole process: the test variant's settings read the panel host
// and the CA file from the environment once, at their first use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "tests/signin-flows/fixture.hpp"

namespace ovela::flows_test {
namespace {
std::unique_ptr<PlatformStandIn> the_stand_in;
}

PlatformStandIn& stand_in() { return *the_stand_in; }

}  // namespace ovela::flows_test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ovela::flows_test::the_stand_in = std::make_unique<ovela::flows_test::PlatformStandIn>();
    setenv("OVELA_TEST_PANEL_HOST", ovela::flows_test::stand_in().host().c_str(), 1);
    setenv("OVELA_TEST_CA_FILE", ovela::flows_test::stand_in().cert_path().c_str(), 1);
    const int status = RUN_ALL_TESTS();
    ovela::flows_test::the_stand_in.reset();
    return status;
}
