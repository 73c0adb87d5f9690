#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

/// An error record: a domain text, a signed code and user information.
class Error {
public:
    /// User-information key of the readable message.
    static constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

    Error() = default;
    Error(std::string domain, std::int64_t code, Value userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    /// A dictionary, or absent when the error carries none.
    const Value& userInfo() const { return userInfo_; }
    /// The message under the localised-description key, if any.
    std::optional<std::string> localizedDescription() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string domain_;
    std::int64_t code_ = 0;
    Value userInfo_;
};

}  // namespace plat
