#include "framework/json_parse.hpp"

#include <simdjson.h>

namespace ovela::fw {
namespace {

// Element by element into the layer's JSON type. Objects keep their order; a name given twice
// keeps its last value, as the general reader does.
bool convert(simdjson::dom::element element, Json& out, int depth) {
    // The general reader has no depth limit of its own; this bound only keeps deep nesting
    // from exhausting the stack, and such texts go to the general reader instead.
    if (depth > 512) return false;
    switch (element.type()) {
        case simdjson::dom::element_type::OBJECT: {
            out = Json::object();
            for (auto field : simdjson::dom::object(element)) {
                Json value;
                if (!convert(field.value, value, depth + 1)) return false;
                out[std::string(field.key)] = std::move(value);
            }
            return true;
        }
        case simdjson::dom::element_type::ARRAY: {
            out = Json::array();
            for (auto item : simdjson::dom::array(element)) {
                Json value;
                if (!convert(item, value, depth + 1)) return false;
                out.push_back(std::move(value));
            }
            return true;
        }
        case simdjson::dom::element_type::STRING:
            out = std::string(std::string_view(element));
            return true;
        case simdjson::dom::element_type::INT64:
            out = std::int64_t(element);
            return true;
        case simdjson::dom::element_type::UINT64:
            out = std::uint64_t(element);
            return true;
        case simdjson::dom::element_type::DOUBLE:
            out = double(element);
            return true;
        case simdjson::dom::element_type::BOOL:
            out = bool(element);
            return true;
        case simdjson::dom::element_type::NULL_VALUE:
            out = nullptr;
            return true;
    }
    return false;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    // The fast reader handles ordinary texts; whatever it declines (numbers beyond 64 bits,
    // very deep nesting, errors) is judged by the general reader, so answers never differ.
    thread_local simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) == simdjson::SUCCESS) {
        Json value;
        if (convert(root, value, 0)) return value;
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ovela::fw
