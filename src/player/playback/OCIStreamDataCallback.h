#pragma once

#include <cstdint>

namespace PlimoPlayer {
class NetStreamObject;
}

/// What hears that more of a download-engine stream has become valid.
/// Called on a download-engine thread with the stream's observer lock held:
/// return quickly, and never add or remove that stream's observers.
class OCIStreamDataCallback {
public:
    virtual ~OCIStreamDataCallback() = default;
    virtual void OnDataValid(PlimoPlayer::NetStreamObject* stream, std::int64_t offset, std::int64_t size) = 0;
};
