#include "src/main/offline_page.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "bridge/assets.hpp"

namespace ovela::shell {
namespace {

constexpr int web_error_operation_canceled = 14;

void append_u_escape(std::string& out, unsigned code) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string js_string_body(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto c = base::next_scalar(text, pos);
        // U+2028 and U+2029 end a line in older JavaScript; everything else that is not ASCII
        // (ill-formed bytes too) stays as it is.
        if (c && (*c == 0x2028 || *c == 0x2029)) {
            append_u_escape(out, static_cast<unsigned>(*c));
            continue;
        }
        if (!c || *c >= 0x80) {
            out.append(text, start, pos - start);
            continue;
        }
        const auto byte = static_cast<unsigned char>(*c);
        switch (byte) {
            case '<':
            case '>':
            case '&':
            case '"':
            case '\'':
            case '\\':
                append_u_escape(out, byte);
                break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    append_u_escape(out, byte);
                else
                    out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string offline_status_line(int status) { return "کدِ خطا · error " + std::to_string(status); }

std::string fill_offline_page(std::string_view display_name, int status,
                              std::string_view start_address) {
    const std::string fields[] = {escape_html(display_name),
                                  escape_html(offline_status_line(status)),
                                  js_string_body(start_address)};
    const std::string_view page = offline_page_template();
    std::string out;
    out.reserve(page.size() + 2 * fields[0].size() + fields[1].size() + fields[2].size());
    // One pass over the template, so a field's own text is never read as a field.
    std::size_t i = 0;
    while (i < page.size()) {
        if (page[i] == '{' && i + 2 < page.size() && page[i + 2] == '}' && page[i + 1] >= '0' &&
            page[i + 1] <= '2') {
            out += fields[page[i + 1] - '0'];
            i += 3;
        } else {
            out += page[i++];
        }
    }
    return out;
}

void install_offline_page_hook(fw::NativeWebView& view, std::string display_name,
                               std::string start_address) {
    view.disable_builtin_error_page();
    view.on_navigation_completed(
        [view = &view, display_name = std::move(display_name),
         start_address = std::move(start_address)](bool success, int status) {
            if (success || status == web_error_operation_canceled) return;
            view->navigate_to_string(fill_offline_page(display_name, status, start_address));
        });
}

}  // namespace ovela::shell
