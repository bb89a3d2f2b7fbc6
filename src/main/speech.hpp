#pragma once
// Native text-to-speech for the pages through the speech program "spd-say".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command.hpp"

namespace ovela::shell {

// "spd-say" when `which spd-say` finds it, else none. Probes afresh on every call.
std::optional<std::string> tts_engine();

// Page commands (synchronous, main thread).
fw::CommandResult tts_available(const fw::Request& request);
fw::CommandResult tts_stop(const fw::Request& request);
fw::CommandResult tts_speak(const fw::Request& request);

// The pieces of tts_speak that shape the speech program's arguments.

// The first max_chars Unicode scalar values of text (UTF-8); a shorter text is kept whole.
std::string cut_to_chars(std::string_view text, std::size_t max_chars);

// True when text is empty or holds only Unicode White_Space.
bool is_blank(std::string_view text);

// The text of the speech program's rate option for a page rate (1.0 is the normal speed).
std::string tts_rate_argument(float rate);

// The language part of a language tag: the text before its first "-" or "_".
std::string_view tts_language_part(std::string_view lang);

}  // namespace ovela::shell
