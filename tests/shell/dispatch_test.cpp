// The dispatcher against the shell's command table: every name reaches its own command, in its
// own mode, and every other name is left to the bridge.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "src/main/dispatcher.hpp"
#include "src/main/download_slot.hpp"
#include "src/main/speech.hpp"
#include "tests/support/fake_app.hpp"

namespace ovela::shell {
namespace {

using testing::FakeApp;
using testing::FakeWindow;

enum class Mode { Sync, Async };

// What the page gets for one call, and on which thread and when it was delivered.
struct Delivery {
    fw::CommandResult result;
    std::thread::id thread;
};

struct Call {
    bool handled = false;
    bool untouched = false;  // name and body still in the request after the dispatcher returned
    bool answered_on_return = false;
    std::optional<Delivery> delivery;  // empty: nothing delivered within the bound
};

// Dispatches name with a raw byte body from a window that is not the main one, so that each
// command stops at its first check and does nothing else: the first argument it reads (a byte
// body holds none), or the own-page test, or the empty download.
Call dispatch(FakeApp& app, const std::shared_ptr<FakeWindow>& window, const std::string& name) {
    auto promise = std::make_shared<std::promise<Delivery>>();
    auto delivered = promise->get_future();
    fw::Request request;
    request.name = name;
    request.payload = fw::RawBody{'x'};
    request.caller.webview_label = window->label();
    request.caller.window = window;
    request.caller.page_address = "https://lexmora.ovela.io/app/lexmora";
    request.app = &app;
    request.resolver = fw::Resolver([promise](fw::CommandResult result) {
        promise->set_value({std::move(result), std::this_thread::get_id()});
    });

    Call call;
    call.handled = dispatch_command(request);
    const auto* body = std::get_if<fw::RawBody>(&request.payload);
    call.untouched = request.name == name && body != nullptr && *body == fw::RawBody{'x'};
    call.answered_on_return =
        delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!call.handled) return call;  // the request, and with it the resolver, is still ours
    // A bound that only a hang reaches.
    if (delivered.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        call.delivery = delivered.get();
    return call;
}

std::string bytes_refused(std::string_view key, std::string_view command) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: command ");
    text.append(command).append(" expected a value for key ").append(key);
    text.append(" but the IPC call used a bytes payload");
    return text;
}

fw::CommandResult refused(std::string text) { return std::unexpected(std::move(text)); }

// An answer as text, so that a wrong one shows what it was.
std::string shown(const fw::CommandResult& result) {
    return result ? "value " + result->dump() : "error " + result.error();
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.state().add_if_absent<DownloadSlot>();
        // Sign-out commands then answer at once, with no vault touched.
        setenv("OVELA_SHARED_SIGNIN", "0", 1);
    }
    void TearDown() override { unsetenv("OVELA_SHARED_SIGNIN"); }

    FakeApp app_;
    std::shared_ptr<FakeWindow> other_ =
        app_.add_window("other", "https://lexmora.ovela.io/app/lexmora");
};

TEST_F(Dispatch, EveryNameOfTheTableReachesItsCommandInItsMode) {
    const std::string not_own_gate = "gate: not the application's own page";
    const struct {
        const char* name;
        Mode mode;
        fw::CommandResult answer;
    } table[] = {
        {"tts_stop", Mode::Sync, fw::Json(nullptr)},
        {"tts_speak", Mode::Sync, refused(bytes_refused("text", "tts_speak"))},
        {"tts_available", Mode::Sync, fw::Json(tts_engine().has_value())},
        {"ovela_gate_open", Mode::Sync, refused(not_own_gate)},
        {"ovela_gate_show", Mode::Sync, refused(not_own_gate)},
        {"ovela_app_ready", Mode::Sync, refused("ready: not the application's own page")},
        {"ovela_window_ctl", Mode::Async, refused(bytes_refused("op", "ovela_window_ctl"))},
        {"ovela_open_window", Mode::Async, refused(bytes_refused("url", "ovela_open_window"))},
        {"ovela_signin_mint", Mode::Async, refused(bytes_refused("access", "ovela_signin_mint"))},
        {"ovela_update_begin", Mode::Sync,
         refused(bytes_refused("filename", "ovela_update_begin"))},
        {"ovela_update_chunk", Mode::Sync, refused(bytes_refused("data", "ovela_update_chunk"))},
        {"ovela_signin_share", Mode::Async, refused(bytes_refused("ticket", "ovela_signin_share"))},
        {"ovela_signin_state", Mode::Sync, refused("no")},
        {"ovela_signin_forget", Mode::Async, fw::Json(false)},
        {"ovela_update_install", Mode::Sync, refused("no download in progress")},
        {"ovela_open_app_window", Mode::Sync,
         refused(bytes_refused("url", "ovela_open_app_window"))},
        {"ovela_signin_forget_here", Mode::Async, refused("no")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const Call call = dispatch(app_, other_, row.name);
        EXPECT_TRUE(call.handled);
        ASSERT_TRUE(call.delivery.has_value()) << "no answer";
        EXPECT_EQ(shown(call.delivery->result), shown(row.answer));
        if (row.mode == Mode::Sync) {
            // Answered in place, before the dispatcher returned.
            EXPECT_TRUE(call.answered_on_return);
            EXPECT_EQ(call.delivery->thread, std::this_thread::get_id());
        } else {
            // Started as a task on the run time and answered from there.
            EXPECT_NE(call.delivery->thread, std::this_thread::get_id());
        }
    }
    // No command did more than its first check.
    EXPECT_TRUE(app_.built.empty());
    EXPECT_EQ(other_->recorded(), std::vector<std::string>{});
}

TEST_F(Dispatch, NearMissesAreLeftToTheBridgeUnanswered) {
    for (std::string name :
         {std::string(), std::string("TTS_STOP"), std::string("tts_stop "),
          std::string(" tts_stop"), std::string("tts_sto"), std::string("ovela_gate"),
          std::string("ovela_gate_opeN"), std::string("ovela_signin_forget_her"),
          std::string("ovela_signin_forget_here_"), std::string("vesk_devtools"),
          std::string("vesk_private_window"), std::string("vesk_set_options"),
          std::string("plugin:app|name"), std::string("tts_stop\0", 9), std::string(300, 'x')}) {
        SCOPED_TRACE(name);
        const Call call = dispatch(app_, other_, name);
        EXPECT_FALSE(call.handled);
        EXPECT_TRUE(call.untouched);
        EXPECT_FALSE(call.answered_on_return);
    }
}

}  // namespace
}  // namespace ovela::shell
