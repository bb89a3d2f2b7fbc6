#include "framework/args.hpp"

#include <string>

namespace ovela::fw {
namespace {

std::string invalid(const Request& request, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(request.name).append("`: ").append(detail);
    return text;
}

std::string_view json_kind(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_float:
            return "a floating-point number";
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() < 0 ? "a negative integer" : "an integer";
        case Json::value_t::number_unsigned:
            return "an integer";
        default:
            return "a value of another kind";
    }
}

template <class T>
constexpr std::string_view expected_kind() {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
        return "a string";
    else if constexpr (std::is_same_v<T, double>)
        return "a number";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "an unsigned 64-bit integer";
    else
        return "a boolean";
}

template <class T>
std::optional<T> convert(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string()) return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        if (value.is_string()) return std::string_view(value.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.is_number()) return value.get<double>();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (value.is_number_unsigned()) return value.get<std::uint64_t>();
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(value.get<std::int64_t>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean()) return value.get<bool>();
    }
    return std::nullopt;
}

// Answers the value under key (nullptr when absent or null), or the error for a bytes body.
std::expected<const Json*, std::string> lookup(const Request& request, std::string_view key) {
    const Json* body = std::get_if<Json>(&request.payload);
    if (body == nullptr) {
        return std::unexpected(invalid(request, key,
                                       "command " + request.name + " expected a value for key " +
                                           std::string(key) +
                                           " but the IPC call used a bytes payload"));
    }
    if (!body->is_object()) return nullptr;
    auto it = body->find(key);
    if (it == body->end() || it->is_null()) return nullptr;
    return &*it;
}

template <class T>
std::expected<std::optional<T>, std::string> read(const Request& request, std::string_view key) {
    auto found = lookup(request, key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::optional<T>{};
    if (auto value = convert<T>(**found)) return value;
    return std::unexpected(invalid(request, key,
                                   "invalid type: " + std::string(json_kind(**found)) +
                                       ", expected " + std::string(expected_kind<T>())));
}

}  // namespace

template <class T>
std::expected<T, std::string> required_arg(const Request& request, std::string_view key) {
    auto value = read<T>(request, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) {
        return std::unexpected(invalid(
            request, key, "command " + request.name + " missing required key " + std::string(key)));
    }
    return std::move(**value);
}

template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const Request& request,
                                                          std::string_view key) {
    return read<T>(request, key);
}

std::expected<std::shared_ptr<Window>, std::string> calling_window(const Request& request) {
    if (!request.caller.window)
        return std::unexpected(std::string("current webview is not a WebviewWindow"));
    return request.caller.window;
}

template std::expected<std::string, std::string> required_arg<std::string>(const Request&,
                                                                           std::string_view);
template std::expected<std::string_view, std::string> required_arg<std::string_view>(
    const Request&, std::string_view);
template std::expected<double, std::string> required_arg<double>(const Request&, std::string_view);
template std::expected<std::uint64_t, std::string> required_arg<std::uint64_t>(const Request&,
                                                                               std::string_view);
template std::expected<bool, std::string> required_arg<bool>(const Request&, std::string_view);
template std::expected<std::optional<std::string>, std::string> optional_arg<std::string>(
    const Request&, std::string_view);
template std::expected<std::optional<double>, std::string> optional_arg<double>(const Request&,
                                                                                std::string_view);
template std::expected<std::optional<std::uint64_t>, std::string> optional_arg<std::uint64_t>(
    const Request&, std::string_view);
template std::expected<std::optional<bool>, std::string> optional_arg<bool>(const Request&,
                                                                            std::string_view);

}  // namespace ovela::fw
