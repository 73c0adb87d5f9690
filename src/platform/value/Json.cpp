/*
 * Reads JSON text into Value and writes Value back as JSON. For reading, the parser's events drive
 * ValueBuilder, which assembles the result from the inside out: a container is stored in its
 * parent only when it closes. For writing, toJson first copies the value into an ordered JSON
 * tree, which is then dumped.
 */
#include "platform/value/Json.h"

#include "platform/text/Base64.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

namespace plat::json {
namespace {

// Builds the Value directly from parser events, without an intermediate tree.
// The parser itself keeps no call stack per level; the depth is bounded here.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(Value::null()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t n) override { return add(Value(static_cast<std::int64_t>(n))); }
    bool number_unsigned(number_unsigned_t n) override {
        // The parser reports integers without a minus sign here, so 42 becomes signed and only
        // values from 9223372036854775808 up stay unsigned.
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(Value(static_cast<std::int64_t>(n)));
        }
        return add(Value(static_cast<std::uint64_t>(n)));
    }
    // Integers too large for 64 bits arrive here as well, with the precision of a double.
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t& b) override { return add(Value(Bytes(b.begin(), b.end()))); }
    bool start_object(std::size_t) override { return open(Value(Dictionary{})); }
    bool key(string_t& k) override {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        failure_ = error.what();
        return false;
    }

    Value take() { return std::move(result_); }
    const std::string& failure() const { return failure_; }

private:
    bool open(Value container) {
        // With kMaxNesting containers already open, one more is refused. Returning false stops the
        // parser without a parse_error call, so the failure text is set here.
        if (stack_.size() == kMaxNesting) {
            std::fprintf(stderr, "json: input nested deeper than %zu levels refused\n", kMaxNesting);
            failure_ = "nested deeper than " + std::to_string(kMaxNesting) + " levels";
            return false;
        }
        stack_.push_back(std::move(container));
        return true;
    }
    bool close() {
        // Taken off the stack first, so that add sees the parent, or an empty stack for the
        // outermost container.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(done));
    }
    bool add(Value v) {
        if (stack_.empty()) {
            result_ = std::move(v);
        } else if (stack_.back().isArray()) {
            stack_.back().arrayRef().push_back(std::move(v));
        } else {
            // The last key is the innermost object's: keys of outer objects wait below it until
            // their own values close. In {"a":{"b":1}} the keys are a, b when 1 arrives.
            stack_.back().dictionaryRef().set(std::move(keys_.back()), std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    // Open containers, outermost first; the parent of a new value is at the back.
    std::vector<Value> stack_;
    std::string failure_;
    std::vector<std::string> keys_;
    Value result_;
};

nlohmann::ordered_json toJson(const Value& value) {
    using Type = Value::Type;
    switch (value.type()) {
        case Type::Absent:
        case Type::Null: return nullptr;
        case Type::Boolean: return value.toBool();
        case Type::Integer: return value.toInt();
        case Type::Unsigned: return value.toUInt();
        case Type::Real: return value.toDouble();
        case Type::String: return value.stringRef();
        // Bytes and dates lose their kind: parse reads them back as a string and a number.
        case Type::Bytes: return base64Encode(value.bytes());
        case Type::Date: return value.toDate().secondsSince1970;
        case Type::Array: {
            auto out = nlohmann::ordered_json::array();
            for (const auto& item : value.array()) out.push_back(toJson(item));
            return out;
        }
        case Type::Dictionary: {
            auto out = nlohmann::ordered_json::object();
            for (const auto& [key, item] : value.dictionary()) out[key] = toJson(item);
            return out;
        }
        case Type::Object: return value.description();
    }
    return nullptr;
}

}  // namespace

std::optional<Value> parse(std::string_view text) {
    ValueBuilder builder;
    if (!nlohmann::json::sax_parse(text, &builder)) return std::nullopt;
    return builder.take();
}

std::string whyNotJson(std::string_view text) {
    ValueBuilder builder;
    if (nlohmann::json::sax_parse(text, &builder)) return {};
    return builder.failure();
}

std::string serialize(const Value& value, bool pretty) {
    // Indent -1 means one line. The replace handler matters, since the default one throws on
    // invalid UTF-8.
    return toJson(value).dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plat::json
