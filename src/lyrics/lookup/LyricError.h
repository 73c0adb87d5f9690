#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <string>

/// A lookup's error as a value of the lyric notification's "error".
class LyricError final : public plat::Object {
public:
    explicit LyricError(plat::Error error) : error_(std::move(error)) {}
    const plat::Error& error() const { return error_; }
    std::string description() const override {
        return error_.domain() + " " + std::to_string(error_.code()) + " " + error_.localizedDescription().value_or("");
    }

private:
    const plat::Error error_;
};
