#include "src/main/speech.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/args.hpp"
#include "src/main/process.hpp"

namespace ovela::shell {
namespace {

constexpr std::string_view ENGINE = "spd-say";
constexpr std::size_t MAX_SPOKEN_CHARS = 400;

// Answered by the first tts_available call for the life of the process. Only the main thread
// runs the speech commands (the dispatcher calls them in place), so plain values need no lock.
bool TTS_PROBED = false;
bool TTS_AVAILABLE = false;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the scalar value starting at text[i] and advances i; a malformed sequence gives
// U+FFFD and advances by one byte.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        ++i;
        return U'\uFFFD';
    }
    if (i + length > text.size()) {
        ++i;
        return U'\uFFFD';
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if (!is_continuation(byte)) {
            ++i;
            return U'\uFFFD';
        }
        value = (value << 6) | (byte & 0x3F);
    }
    i += length;
    return value;
}

// The Unicode White_Space property (a small, stable set).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The page's rate as a 32-bit float: the nearest value, and beyond the float range the
// infinity of that sign (a plain cast would be undefined there).
float to_f32(double rate) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (rate > largest) return std::numeric_limits<float>::infinity();
    if (rate < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(rate);
}

void silence() { (void)run_and_wait({std::string(ENGINE), "-C"}); }

std::string without_nul(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text)
        if (c != '\0') kept += c;
    return kept;
}

}  // namespace

std::optional<std::string> tts_engine() {
    auto probe = run_and_wait({"which", std::string(ENGINE)},
                              Streams{StreamUse::Inherit, StreamUse::Discard, StreamUse::Discard});
    if (probe && probe->succeeded()) return std::string(ENGINE);
    return std::nullopt;
}

std::string cut_to_chars(std::string_view text, std::size_t max_chars) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte begins a character.
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (kept == max_chars) return std::string(text.substr(0, i));
            ++kept;
        }
    }
    return std::string(text);
}

bool is_blank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_white_space(next_scalar(text, i))) return false;
    }
    return true;
}

std::string tts_rate_argument(float rate) {
    const float r = std::clamp(rate, 0.1f, 2.0f);
    const float v = std::round((r - 1.0f) * 100.0f);
    std::int32_t whole = 0;
    if (std::isnan(v)) {
        whole = 0;
    } else if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else {
        whole = static_cast<std::int32_t>(v);
    }
    return std::to_string(std::clamp(whole, -100, 100));
}

std::string_view tts_language_part(std::string_view lang) {
    return lang.substr(0, lang.find_first_of("-_"));
}

fw::CommandResult tts_available(const fw::Request&) {
    if (!TTS_PROBED) {
        TTS_AVAILABLE = tts_engine().has_value();
        TTS_PROBED = true;
    }
    return fw::Json(TTS_AVAILABLE);
}

fw::CommandResult tts_stop(const fw::Request&) {
    if (tts_engine()) silence();
    return fw::Json(nullptr);
}

fw::CommandResult tts_speak(const fw::Request& request) {
    auto text = fw::required_arg<std::string>(request, "text");
    if (!text) return std::unexpected(text.error());
    auto lang = fw::optional_arg<std::string>(request, "lang");
    if (!lang) return std::unexpected(lang.error());
    auto rate_arg = fw::optional_arg<double>(request, "rate");
    if (!rate_arg) return std::unexpected(rate_arg.error());
    const float rate = to_f32(rate_arg->value_or(1.0));

    auto engine = tts_engine();
    if (!engine) return std::unexpected(std::string("no tts backend"));

    // A program argument ends at its first NUL, which would silently cut the text there. The
    // NUL characters are left out first, so the cut counts and the blank test judges only what
    // is spoken; a text without NUL goes through both unchanged.
    std::string spoken = cut_to_chars(without_nul(*text), MAX_SPOKEN_CHARS);
    if (is_blank(spoken)) return fw::Json(nullptr);

    silence();

    std::vector<std::string> argv{*engine, "-r", tts_rate_argument(rate)};
    if (*lang) {
        argv.emplace_back("-l");
        argv.emplace_back(tts_language_part(**lang));
    }
    // The text comes from the page: after "--" it is never taken for an option, even when it
    // begins with "-".
    argv.emplace_back("--");
    argv.push_back(std::move(spoken));

    auto started =
        spawn_detached(argv, Streams{StreamUse::Inherit, StreamUse::Discard, StreamUse::Discard});
    if (!started) return std::unexpected(started.error());
    return fw::Json(nullptr);
}

}  // namespace ovela::shell
