// The sign-out watchers: the check, the focus listener and the watcher thread, with the
// sign-out made by another process or by this one's commands.
#include "src/signin/watchers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "config/settings.hpp"
#include "framework/url/url.hpp"
#include "shared-signin/seen_signed_out_at.hpp"
#include "src/signin/commands.hpp"
#include "tests/signin-flows/fixture.hpp"
#include "tests/signin-flows/program.hpp"

namespace ovela::flows_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a test waits for something the watchers do before it calls them hung: many times
// any period they are given here.
constexpr auto HANG_BOUND = 30s;

// Waits until done holds; false when it still does not after HANG_BOUND.
bool wait_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + HANG_BOUND;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

const char* const WALL_LINE =
    "[ovela-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in "
    "wall\n";

// A main window that can be made to stop answering, and that can be watched from the test
// while a watcher thread uses it.
class MainWindow : public ovela::testing::FakeWindow {
  public:
    explicit MainWindow(std::string address) : FakeWindow("main", std::move(address)) {}

    fw::Status navigate(const std::string& address) override {
        if (gone) return std::unexpected(std::string("window gone"));
        {
            std::lock_guard lock(mutex_);
            if (loads_.empty()) asks_before_first_load = address_asks.load();
            loads_.push_back(address);
        }
        return FakeWindow::navigate(address);
    }
    std::expected<std::string, std::string> current_address() override {
        ++address_asks;
        if (gone) return std::unexpected(std::string("window gone"));
        return FakeWindow::current_address();
    }
    std::size_t clears() {
        const auto done = recorded();
        return static_cast<std::size_t>(
            std::count(done.begin(), done.end(), "clear_all_browsing_data"));
    }
    std::vector<std::string> loads() {
        std::lock_guard lock(mutex_);
        return loads_;
    }

    std::atomic<bool> gone{false};
    // A check that found nothing new asks for the address: one per such check.
    std::atomic<int> address_asks{0};
    std::atomic<int> asks_before_first_load{-1};

  private:
    std::mutex mutex_;
    std::vector<std::string> loads_;
};

class WatchersTest : public SigninFlowTest {
  protected:
    void SetUp() override {
        SigninFlowTest::SetUp();
        start_address = config::panel_address() + "&room=3";
        start_href = url::href(*url::parse_url(start_address));
        window = std::make_shared<MainWindow>(start_address);
    }

    std::string start_address;
    std::string start_href;
    std::shared_ptr<MainWindow> window;
};

TEST_F(WatchersTest, OnlyANewerStampActs) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> stamp;  // nothing: no stamp file
        std::int64_t seen;
        bool acts;
    };
    const Case cases[] = {
        {"no stamp file", std::nullopt, 0, false},
        {"equal", 500, 500, false},
        {"older (a clock behind)", 499, 500, false},
        {"negative against zero", -5, 0, false},
        {"newer", 501, 500, true},
        {"first ever", 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "signed-out-at");
        if (c.stamp) write_stamp(*c.stamp);
        signin::exchange_seen_signed_out_at(c.seen);
        window = std::make_shared<MainWindow>(start_address);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(shell::check_signed_out_elsewhere(*window, start_address));
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.acts) {
            EXPECT_EQ(log, WALL_LINE);
            EXPECT_EQ(window->clears(), 1u);
            EXPECT_EQ(window->loads(), std::vector<std::string>{start_href});
            EXPECT_EQ(signin::load_seen_signed_out_at(), *c.stamp);
        } else {
            EXPECT_EQ(log, "");
            EXPECT_EQ(window->clears(), 0u);
            EXPECT_TRUE(window->loads().empty());
            EXPECT_EQ(signin::load_seen_signed_out_at(), c.seen);
        }
    }
}

// A pipe in place of the stamp is no stamp, and the check does not wait on it: a check that
// waited would stop the watcher thread for good.
TEST_F(WatchersTest, APipeInPlaceOfTheStampIsNoStamp) {
    std::filesystem::create_directories(dir);
    const auto stamp = dir / "signed-out-at";
    ASSERT_EQ(::mkfifo(stamp.c_str(), 0600), 0);
    auto check = std::async(std::launch::async, [&] {
        return shell::check_signed_out_elsewhere(*window, start_address);
    });
    const bool ended = check.wait_for(10s) == std::future_status::ready;
    if (!ended) {
        // Let a reader that waits for a writer go, so the test can end.
        const int fd = ::open(stamp.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(check.get());
    EXPECT_EQ(window->clears(), 0u);
    EXPECT_EQ(signin::load_seen_signed_out_at(), 0);
}

// The directory the user names may be a link: its stamp is seen like any other.
TEST_F(WatchersTest, AStampBehindANamedLinkIsSeen) {
    const auto real = temp.path() / "real";
    std::filesystem::create_directory(real);
    std::ofstream(real / "signed-out-at") << "777\n";
    std::filesystem::create_directory_symlink(real, temp.path() / "link");
    setenv("OVELA_SIGNIN_DIR", (temp.path() / "link").c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(shell::check_signed_out_elsewhere(*window, start_address));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), WALL_LINE);
    EXPECT_EQ(window->clears(), 1u);
    EXPECT_EQ(signin::load_seen_signed_out_at(), 777);
}

TEST_F(WatchersTest, TheCheckAnswersWhetherTheWindowStillAnswers) {
    // Nothing new: the window's address decides.
    window->gone = true;
    EXPECT_FALSE(shell::check_signed_out_elsewhere(*window, start_address));
    // A new stamp and a refused navigation: false, but the stamp is noted and data cleared.
    write_stamp(10);
    EXPECT_FALSE(shell::check_signed_out_elsewhere(*window, start_address));
    EXPECT_EQ(signin::load_seen_signed_out_at(), 10);
    EXPECT_EQ(window->clears(), 1u);

    // A start address that does not parse: noted, logged, cleared, nothing loaded; then the
    // window's address decides.
    window->gone = false;
    write_stamp(11);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(shell::check_signed_out_elsewhere(*window, "not an address"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), WALL_LINE);
    EXPECT_EQ(signin::load_seen_signed_out_at(), 11);
    EXPECT_EQ(window->clears(), 2u);
    EXPECT_TRUE(window->loads().empty());
}

TEST_F(WatchersTest, TheFocusListenerActsOnFocusGainedOnly) {
    // The watcher thread is let go first, so that the listener is tested alone however slowly
    // this test runs: with the window not answering and no stamp yet, its first check ends it.
    // Until it has ended, it would also read the next test's sign-in directory and take that
    // test's stamp as seen. It lets go of its window handle when it ends.
    window->gone = true;
    shell::install_signout_watchers(app, window, start_address);
    ASSERT_EQ(window->listeners.size(), 1u);
    ASSERT_TRUE(wait_until([&] { return window->address_asks > 0 && window.use_count() == 1; }))
        << "the watcher thread did not check, or did not end";
    EXPECT_EQ(window->address_asks, 1) << "one check, which found the window gone";
    EXPECT_EQ(window->clears(), 0u);
    window->gone = false;

    write_stamp(42);
    for (auto event : {fw::WindowEvent::FocusLost, fw::WindowEvent::Moved, fw::WindowEvent::Resized,
                       fw::WindowEvent::CloseRequested}) {
        window->fire(event);
    }
    EXPECT_EQ(window->clears(), 0u);
    EXPECT_EQ(signin::load_seen_signed_out_at(), 0);
    window->fire(fw::WindowEvent::FocusGained);
    EXPECT_EQ(window->clears(), 1u);
    EXPECT_EQ(window->loads(), std::vector<std::string>{start_href});
    window->fire(fw::WindowEvent::FocusGained);
    EXPECT_EQ(window->clears(), 1u) << "the same stamp acts once";
}

TEST_F(WatchersTest, TheThreadEndsWhenTheMainWindowStopsAnswering) {
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        shell::signed_out_watcher(window, start_address, 20ms);
        ended = true;
    });
    // No stamp file: it keeps checking, however many checks it has made.
    EXPECT_TRUE(wait_until([&] { return window->address_asks >= 3; }));
    EXPECT_FALSE(ended);
    window->gone = true;
    EXPECT_TRUE(wait_until([&] { return ended.load(); }));
    watcher.join();
    EXPECT_EQ(window->clears(), 0u);
}

#ifdef OVELA_SHELL_EXECUTABLE
// "Within a period" is counted in checks, not measured: the first check that begins after the
// sign-out has ended acts on it. A check that found nothing asks for the window's address, so
// at most one such check (one that read the stamp before it was written) may come after it.
TEST_F(WatchersTest, ASignOutByAnotherProcessClearsAndReloadsWithinAPeriod) {
    store_record();
    std::thread watcher([this] { shell::signed_out_watcher(window, start_address); });

    auto signed_out =
        run_program(OVELA_SHELL_EXECUTABLE, {OVELA_SHELL_EXECUTABLE, "--ovela-signout"},
                    {{"OVELA_SIGNIN_DIR", dir.string()}});
    const int asks_before = window->address_asks;
    EXPECT_EQ(signed_out.status, 0) << signed_out.err;
    EXPECT_EQ(signed_out.out, "shared sign-in: signed out (record removed)\n");

    EXPECT_TRUE(wait_until([&] { return !window->loads().empty(); }))
        << "the sign-out was never noticed";
    EXPECT_LE(window->asks_before_first_load - asks_before, 1) << "checks went by without acting";
    EXPECT_EQ(window->clears(), 1u);
    EXPECT_EQ(window->loads(), std::vector<std::string>{start_href});
    EXPECT_EQ(signin::load_seen_signed_out_at(), signin::read_signed_out_at(dir));

    window->gone = true;
    watcher.join();
}
#endif

TEST_F(WatchersTest, OwnForgetIsNoticedAndForgetHereIsNot) {
    app.windows["main"] = window;
    auto own = [&](const char* name) {
        return request(name, fw::Json::object(), window, config::panel_address());
    };

    store_record();
    auto here = run(shell::ovela_signin_forget_here(own("ovela_signin_forget_here")));
    ASSERT_TRUE(here) << here.error();
    EXPECT_EQ(window->clears(), 1u);  // its own clear
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(shell::check_signed_out_elsewhere(*window, start_address));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(window->clears(), 1u) << "the watchers leave forget_here's stamp alone";

    auto forgot = run(shell::ovela_signin_forget(own("ovela_signin_forget")));
    ASSERT_TRUE(forgot) << forgot.error();
    EXPECT_EQ(window->clears(), 1u) << "forget itself clears nothing";
    EXPECT_TRUE(shell::check_signed_out_elsewhere(*window, start_address));
    EXPECT_EQ(window->clears(), 2u);
    EXPECT_EQ(window->loads().back(), start_href) << "the watchers load the start address";
}

}  // namespace
}  // namespace ovela::flows_test
