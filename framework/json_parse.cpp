#include "framework/json_parse.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string>

namespace ovela::fw {
namespace {

// Element by element into the layer's JSON type; depth is the element's level, the root's 1.
// Objects keep their order; a name given twice keeps its last value, as the general reader
// does.
bool convert(simdjson::dom::element element, Json& out, std::size_t depth) {
    switch (element.type()) {
        case simdjson::dom::element_type::OBJECT: {
            if (depth > MAX_JSON_DEPTH) return false;
            out = Json::object();
            for (auto field : simdjson::dom::object(element)) {
                Json value;
                if (!convert(field.value, value, depth + 1)) return false;
                out[std::string(field.key)] = std::move(value);
            }
            return true;
        }
        case simdjson::dom::element_type::ARRAY: {
            if (depth > MAX_JSON_DEPTH) return false;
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

// Walks a text with the general reader's event interface, which keeps its own stack, and
// builds nothing: true when it is a JSON text no deeper than the bound.
class DepthCheck final : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth_ <= MAX_JSON_DEPTH; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_ <= MAX_JSON_DEPTH; }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::size_t depth_ = 0;
};

simdjson::dom::parser& fast_reader() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser p;
        // Room grows with the texts; the depth stays. This reader counts a value inside the
        // deepest array as one more level; an empty one that is too deep is left to
        // convert(), which refuses it, as it does every array or object beyond the bound
        // should the reader have to take its default depth.
        [[maybe_unused]] const auto error =
            p.allocate(simdjson::SIMDJSON_PADDING, MAX_JSON_DEPTH + 1);
        return p;
    }();
    return parser;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    // The fast reader handles ordinary texts. Too deep is refused at once; whatever else it
    // declines (numbers beyond 64 bits, errors) is judged by the general reader, so answers
    // never differ, but only once a walk that builds nothing has found the text shallow
    // enough: the general reader's values copy and compare themselves recursively.
    simdjson::padded_string padded(text);
    simdjson::dom::element root;
    const auto error = fast_reader().parse(padded).get(root);
    if (error == simdjson::SUCCESS) {
        Json value;
        if (convert(root, value, 1)) return value;
    } else if (error == simdjson::DEPTH_ERROR) {
        return std::nullopt;
    }
    DepthCheck check;
    if (!Json::sax_parse(text.begin(), text.end(), &check)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace ovela::fw
