// Any command name and argument text: the argument reader answers every key with the value of
// the asked type or with one error in the reader's own wording, and never with a value of the
// wrong kind. Input: the command name, a line feed, then the argument text; text that is not
// JSON is sent as a raw byte body.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.hpp"

namespace {

using ovela::fw::Json;
using ovela::fw::Request;

// Aborting, unlike assert, also works in builds that define NDEBUG, and the fuzzer reports it as a
// crash.
void require(bool ok) {
    if (!ok) std::abort();
}

std::string prefix(const Request& request, std::string_view key) {
    return "invalid args `" + std::string(key) + "` for command `" + request.name + "`: ";
}

// A text shorter than head compares unequal, so it answers false without reading past the end.
bool starts_with(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// The value under key as the reader should see it: absent and null are the same.
const Json* present(const Request& request, std::string_view key) {
    // std::get throws if the payload is a raw body, so check_key must deal with that case before
    // it calls this. The pointer returned refers into the request and lives no longer than its
    // payload.
    const Json& body = std::get<Json>(request.payload);
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return nullptr;
    return &*it;
}

// Whether the reader should accept value as a T. The last branch serves std::uint64_t: 5 fits,
// while -1 and 5.0 do not, the latter because it is stored as a floating-point number. A double
// accepts integers too.
template <class T>
bool fits(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>)
        return value.is_string();
    else if constexpr (std::is_same_v<T, double>)
        return value.is_number();
    else if constexpr (std::is_same_v<T, bool>)
        return value.is_boolean();
    else
        return value.is_number_unsigned() ||
               (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Compares only values that fits has passed. That is why the cast of a signed integer below cannot
// wrap a negative number into a large one.
template <class T>
bool same(const T& got, const Json& value) {
    if constexpr (std::is_same_v<T, double>) {
        const double want = value.get<double>();
        return got == want || (std::isnan(got) && std::isnan(want));
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        if (value.is_number_unsigned()) return got == value.get<std::uint64_t>();
        return got == static_cast<std::uint64_t>(value.get<std::int64_t>());
    } else {
        return got == value.get<T>();
    }
}

// Runs both readers on one key and sorts the outcome into four cases: raw body, absent or null,
// right type, wrong type. The two readers must agree in all but the second, where the required one
// fails and the optional one succeeds with no value.
template <class T>
void check_key(const Request& request, std::string_view key) {
    const auto required = ovela::fw::required_arg<T>(request, key);
    const auto optional = ovela::fw::optional_arg<T>(request, key);
    const std::string head = prefix(request, key);

    if (std::holds_alternative<ovela::fw::RawBody>(request.payload)) {
        const std::string detail = "command " + request.name + " expected a value for key " +
                                   std::string(key) + " but the IPC call used a bytes payload";
        require(!required && required.error() == head + detail);
        require(!optional && optional.error() == head + detail);
        return;
    }
    const Json* value = present(request, key);
    // A JSON body that is not an object, such as [1], also lands here, so it must be reported as a
    // missing key and not as a wrong type.
    if (value == nullptr) {
        require(!required && required.error() == head + "command " + request.name +
                                                     " missing required key " + std::string(key));
        require(optional && !optional->has_value());
        return;
    }
    if (fits<T>(*value)) {
        require(required && same<T>(*required, *value));
        require(optional && optional->has_value() && same<T>(**optional, *value));
        return;
    }
    // The wording after "invalid type: " is left open; it need only be the same from both readers.
    require(!required && starts_with(required.error(), head + "invalid type: "));
    require(!optional && optional.error() == required.error());
}

// Asking for one key as every type exercises the refusals as well: a string value must pass the
// first check as a value and the other three as a type error.
void check_all_types(const Request& request, std::string_view key) {
    check_key<std::string>(request, key);
    check_key<double>(request, key);
    check_key<std::uint64_t>(request, key);
    check_key<bool>(request, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    Request request;
    // Without a line feed the whole input serves as argument text under this fixed name, so short
    // inputs still reach the JSON cases.
    request.name = newline == std::string_view::npos ? "ovela_update_begin"
                                                     : std::string(input.substr(0, newline));
    const std::string_view body =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    // The last argument turns exceptions off, so bad text yields a discarded value. An empty body
    // is no JSON text either and becomes a raw body of zero bytes.
    Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded()) {
        request.payload = ovela::fw::RawBody(body.begin(), body.end());
    } else {
        request.payload = std::move(parsed);
    }

    // The fixed keys are tried on every input, whether or not the body has them. The limit of 12
    // below leaves room for nine keys from the object, which bounds the work for a body with very
    // many members.
    std::vector<std::string> keys = {"filename", "total", "no such key"};
    if (const Json* object = std::get_if<Json>(&request.payload); object && object->is_object()) {
        for (const auto& item : object->items()) {
            if (keys.size() >= 12) break;
            keys.push_back(item.key());
        }
    }
    for (const auto& key : keys) check_all_types(request, key);
    return 0;
}
