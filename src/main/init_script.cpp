#include "src/main/init_script.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace ovela::shell {
namespace {

bool needs_unicode_escape(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        case U_SPACE_SEPARATOR:
            return c != ' ';
        default:
            return false;
    }
}

void append_unicode_escape(std::string& out, UChar32 c) {
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    auto value = static_cast<std::uint32_t>(c);
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    out += "\\u{";
    while (n > 0) out += buffer[--n];
    out += '}';
}

}  // namespace

std::string quoted_js_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                if (needs_unicode_escape(c)) {
                    append_unicode_escape(out, c);
                } else if (c == 0xFFFD && (i - start != 3 || bytes[start] != 0xEF)) {
                    // An invalid sequence stands for the replacement character.
                    out += "\xEF\xBF\xBD";
                } else {
                    out.append(text.substr(static_cast<std::size_t>(start),
                                           static_cast<std::size_t>(i - start)));
                }
        }
    }
    out += '"';
    return out;
}

std::string init_script(std::string_view panel_url, std::optional<std::string_view> boot_lang,
                        std::string_view bridge_script) {
    std::string script = "window.__OV_PANEL_URL=";
    script += quoted_js_literal(panel_url);
    if (boot_lang) {
        script += ";\nwindow.__OV_BOOT_LANG=";
        script += quoted_js_literal(*boot_lang);
    }
    script += ";\n";
    script += bridge_script;
    return script;
}

}  // namespace ovela::shell
