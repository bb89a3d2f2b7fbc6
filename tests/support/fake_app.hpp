/*
 * Commands under test reach a FakeApp through the fw::App interface, look up or build windows
 * there, and act on them through fw::Window. Each FakeWindow call notes its operation name, and
 * most then either return an error planted by the test or change plain fields that the test can
 * inspect. FakeApp likewise keeps the windows built, events emitted and exit statuses requested.
 * Each object has its own non-recursive mutex, held only inside its methods, so a test that reads
 * the public fields directly must do so when no other thread is using the object.
 */
#pragma once
// A window system without a display: records what commands ask of it and can be told to fail
// an operation, so command bodies can be tested as plain functions.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"

namespace ovela::testing {

class FakeWindow : public fw::Window {
public:
    explicit FakeWindow(std::string label, std::string address = "")
        : label_(std::move(label)), address_(std::move(address)) {}

    // Returned by reference without the lock, which works because label_ is not changed after
    // construction.
    const std::string& label() const override { return label_; }

    fw::Status show() override { return op("show", [&] { visible = true; }); }
    fw::Status set_focus() override { return op("set_focus", [&] { focused = true; }); }
    // Only sets a flag: the window stays in FakeApp::windows, so window_by_label() still finds it.
    fw::Status close() override { return op("close", [&] { closed = true; }); }
    fw::Status set_inner_size(double w, double h) override {
        return op("set_inner_size", [&] { width = w; height = h; });
    }
    fw::Status center() override { return op("center", [] {}); }
    fw::Status maximize() override { return op("maximize", [&] { maximized = true; }); }
    fw::Status unmaximize() override { return op("unmaximize", [&] { maximized = false; }); }
    fw::Status set_fullscreen(bool on) override {
        // Each direction has its own name, so a test can make leaving fail while entering still
        // succeeds.
        return op(on ? "enter_fullscreen" : "leave_fullscreen", [&] { fullscreen = on; });
    }
    fw::Status set_decorations(bool on) override {
        return op(on ? "decorations_on" : "decorations_off", [&] { decorated = on; });
    }
    // Does not go through op(), so an entry for "info" in failures has no effect. The lock makes
    // the snapshot consistent.
    std::expected<fw::WindowInfo, std::string> info() override {
        std::lock_guard lock(mutex_);
        ops.push_back("info");
        fw::WindowInfo i;
        i.inner_width = width;
        i.inner_height = height;
        i.maximized = maximized;
        i.fullscreen = fullscreen;
        i.focused = focused;
        i.decorated = decorated;
        i.visible = visible;
        return i;
    }
    fw::Status toggle_devtools() override { return op("toggle_devtools", [] {}); }
    fw::Status navigate(const std::string& address) override {
        return op("navigate", [&] { address_ = address; navigations.push_back(address); });
    }
    fw::Status clear_all_browsing_data() override { return op("clear_all_browsing_data", [] {}); }
    // Follows the order of op() by hand, because its result carries a string: record first, then
    // look for a planted failure.
    std::expected<std::string, std::string> current_address() override {
        std::lock_guard lock(mutex_);
        ops.push_back("current_address");
        if (auto it = failures.find("current_address"); it != failures.end())
            return std::unexpected(it->second);
        return address_;
    }
    // Returns false without running the callback.
    bool with_native_webview(std::function<void(fw::NativeWebView&)>) override {
        std::lock_guard lock(mutex_);
        ops.push_back("with_native_webview");
        return false;
    }
    fw::Status on_event(std::function<void(fw::WindowEvent)> listener) override {
        return op("on_event", [&] { listeners.push_back(std::move(listener)); });
    }

    // Changes the address as if the page had moved by itself: nothing is added to ops or
    // navigations.
    void set_address(std::string address) {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
    }
    void fire(fw::WindowEvent event) {
        // Runs without the lock, so a listener may call methods such as show(), which take mutex_
        // themselves.
        for (auto& listener : listeners) listener(event);
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex_);
        return ops;
    }

    // Test knobs and observations.
    std::map<std::string, std::string> failures;  // operation name -> error text
    std::vector<std::string> ops;
    std::vector<std::string> navigations;
    std::vector<std::function<void(fw::WindowEvent)>> listeners;
    bool visible = true, focused = false, closed = false, maximized = false, fullscreen = false,
         decorated = true;
    double width = 0, height = 0;

private:
    template <class F>
    fw::Status op(const std::string& name, F&& apply) {
        // The lock is held while apply runs, so apply must touch fields directly and not call
        // another locking method. With failures["show"] = "no", show() still adds "show" to ops,
        // returns "no" and leaves visible as it was.
        std::lock_guard lock(mutex_);
        ops.push_back(name);
        if (auto it = failures.find(name); it != failures.end())
            return std::unexpected(it->second);
        apply();
        return {};
    }

    std::mutex mutex_;
    std::string label_;
    std::string address_;
};

class FakeApp : public fw::App {
public:
    FakeApp() : runtime_(2, 2) {}

    std::shared_ptr<fw::Window> window_by_label(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second;
    }
    std::expected<std::shared_ptr<fw::Window>, std::string> build_window(fw::WindowSpec spec) override {
        std::lock_guard lock(mutex_);
        // A refused build leaves no trace in windows or built.
        if (!build_error.empty()) return std::unexpected(build_error);
        auto window = std::make_shared<FakeWindow>(spec.label, spec.content);
        // A repeated label replaces the earlier entry in the map, while built keeps both specs.
        windows[spec.label] = window;
        // Moved last, since the lines above still read label and content from spec.
        built.push_back(std::move(spec));
        return window;
    }
    void emit(std::string_view event, const fw::Json& payload) override {
        std::lock_guard lock(mutex_);
        events.emplace_back(std::string(event), payload);
    }
    bool run_on_main(std::function<void()> f) override {
        // Runs f at once on the calling thread, with no lock held, so f may call back into the
        // app.
        f();
        return true;
    }
    bool request_exit(int status) override {
        std::lock_guard lock(mutex_);
        exit_requests.push_back(status);
        return loop_running;
    }
    std::function<bool(int)> exit_requester() override {
        // Captures this, so the returned function must not be called after the app is gone.
        return [this](int status) { return request_exit(status); };
    }
    fw::StateMap& state() override { return state_; }
    fw::Runtime& runtime() override { return runtime_; }

    // Places a window directly, ignoring build_error and leaving built alone. It returns the
    // concrete type, so the test can reach failures and ops.
    std::shared_ptr<FakeWindow> add_window(std::string label, std::string address) {
        auto window = std::make_shared<FakeWindow>(label, std::move(address));
        std::lock_guard lock(mutex_);
        windows[label] = window;
        return window;
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<fw::Window>> windows;
    std::vector<fw::WindowSpec> built;
    std::vector<std::pair<std::string, fw::Json>> events;
    std::vector<int> exit_requests;
    std::string build_error;
    bool loop_running = true;

private:
    fw::StateMap state_;
    fw::Runtime runtime_;
};

}  // namespace ovela::testing
