#pragma once
// What the in-process sign-in tests share: one platform stand-in per process (the test variant
// of the settings reads its host once), a private sign-in directory per test, an empty vault,
// and helpers to call the commands as the dispatcher does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "framework/command.hpp"
#include "shared-signin/record.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "shared-signin/signin_dir.hpp"
#include "shared-signin/vault.hpp"
#include "tests/signin-flows/common.hpp"
#include "tests/signin-flows/stand_in.hpp"
#include "tests/support/fake_app.hpp"

namespace ovela::flows_test {

// Set up by main() before any test runs.
PlatformStandIn& stand_in();

class SigninFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = temp.path() / "signin";
        setenv("OVELA_SIGNIN_DIR", dir.c_str(), 1);
        unsetenv("OVELA_SHARED_SIGNIN");
        ASSERT_TRUE(signin::clear_vault(signin::vault_identity()));
        stand_in().reset();
        signin::exchange_seen_signed_out_at(0);
    }
    void TearDown() override { (void)signin::clear_vault(signin::vault_identity()); }

    static void store_record(const std::string& user = USER, const std::string& token = TOKEN) {
        auto record = signin::new_shared_record(user, token);
        ASSERT_TRUE(record);
        ASSERT_TRUE(
            signin::write_vault(signin::vault_identity(), signin::shared_record_to_json(*record)));
    }
    static std::optional<signin::SharedRecord> stored_record() {
        auto read = signin::read_shared_record(signin::vault_identity());
        EXPECT_TRUE(read) << "the vault cannot be read";
        return read ? *read : std::nullopt;
    }
    // A lock file as another shell leaves it while it works: fresh, for the rest of the test.
    void hold_fresh_lock() const {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "device.lock") << "999999\n";
    }
    void write_stamp(std::int64_t stamp) const {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "signed-out-at") << stamp << "\n";
    }

    fw::Request request(const std::string& name, fw::Json args, std::shared_ptr<fw::Window> window,
                        const std::string& page_address) {
        fw::Request r;
        r.name = name;
        r.payload = std::move(args);
        r.caller.webview_label = window ? window->label() : "";
        r.caller.window = std::move(window);
        r.caller.page_address = page_address;
        r.app = &app;
        return r;
    }

    // Runs a command's task on the task pool, as the dispatcher does, and waits for its answer.
    fw::CommandResult run(asio::awaitable<fw::CommandResult> task) {
        return asio::co_spawn(app.runtime().tasks(), std::move(task), asio::use_future).get();
    }

    TempDir temp;
    std::filesystem::path dir;
    ovela::testing::FakeApp app;
};

}  // namespace ovela::flows_test
