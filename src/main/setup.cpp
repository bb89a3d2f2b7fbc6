#include "src/main/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bridge/assets.hpp"
#include "config/app_context.hpp"
#include "framework/url/url.hpp"
#include "src/main/boot_lang.hpp"
#include "src/main/display_name.hpp"
#include "src/main/download_slot.hpp"
#include "src/main/init_script.hpp"
#include "src/main/offline_page.hpp"
#include "src/main/process.hpp"
#include "src/main/start_address.hpp"
#include "src/signin/enabled.hpp"
#include "src/signin/log.hpp"
#include "src/signin/start.hpp"
#include "src/signin/watchers.hpp"

namespace ovela::shell {
namespace {

BootLangIdentity boot_lang_identity() {
    const auto& identity = config::app_identity();
    return {identity.publisher, identity.identifier, identity.product_name};
}

// `reg` with an empty standard input, both output streams captured, waited for without limit.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv) {
    auto finished =
        run_and_wait(argv, {StreamUse::Discard, StreamUse::Capture, StreamUse::Capture});
    if (!finished) return std::nullopt;
    return std::move(finished->out);
}

}  // namespace

std::expected<std::shared_ptr<fw::Window>, std::string> build_main_window(
    fw::App& app, const std::string& display_name, const std::string& load_address,
    const std::string& start_address, const std::string& boot_lang) {
    fw::WindowSpec spec;
    spec.label = "main";
    if (begins_with_http(load_address)) {
        auto parsed = url::parse_url(load_address);
        if (!parsed) {
            std::fprintf(stderr, "invalid start address%s%s\n", ": ", parsed.error().c_str());
            std::abort();
        }
        spec.content_kind = fw::WindowSpec::Content::External;
        spec.content = url::href(*parsed);
    } else {
        spec.content_kind = fw::WindowSpec::Content::Local;
        spec.content = "index.html";
    }
    spec.title = display_name;
    spec.width = 1280;
    spec.height = 800;
    spec.min_width = 480;
    spec.min_height = 360;
    spec.maximized = true;
    spec.visible = true;
    spec.drag_drop = false;
    spec.init_scripts.push_back(init_script(start_address, boot_lang, BRIDGE_SCRIPT()));
    return app.build_window(std::move(spec));
}

fw::Status setup_app(fw::App& app, std::string display_name, std::string start_address) {
    app.state().add_if_absent<DownloadSlot>();

    std::string load_address;
    if (shared_signin_enabled()) {
        load_address = start_shared_session(start_address);
    } else {
        signin_log("start: off");
        load_address = start_address;
    }

    const std::string boot_lang = read_boot_lang(boot_lang_identity(), run_for_output);

    auto main_window = build_main_window(app, display_name, load_address, start_address, boot_lang);
    if (!main_window) return std::unexpected(main_window.error());

    if (begins_with_http(start_address)) {
        (*main_window)
            ->with_native_webview(
                [name = app_display_name(), start = start_address](fw::NativeWebView& web_view) {
                    install_offline_page_hook(web_view, name, start);
                });
    }

    if (shared_signin_enabled()) install_signout_watchers(app, *main_window, start_address);
    return {};
}

}  // namespace ovela::shell
